-- Body of the stand-in Resolve process in host mode (resolve-standin --host): a running Resolve
-- that carries out what scripts ask of it, in real time. At start it reads Fusion's Config/*.fu
-- (Zelvo.fu then asks to run autostart.lua); RunScript actions start scripts in their own thread;
-- actions sent by fuscript runs (kick.lua) arrive as files in the live folder. It ends, like the
-- plain stand-in, when its pid file is removed or rewritten, or after its lifetime. Errors of the
-- scripts it ran go to host.log beside the pid file, and the paths its Fusion font manager was
-- given (FontManager:AddFont) to fonts.txt there, one a line, rewritten whole as they come. The
-- audio tracks of the current timeline go to audio.txt there whenever they change: per track a
-- line "track<TAB>index<TAB>name<TAB>subtype", then per item "item<TAB>start<TAB>duration<TAB>file".
--   arg: pidfile lifetime_s scenario live_dir
local here = (arg[0]:match("^(.*)/[^/]*$") or ".")
package.path = here .. "/?.lua;" .. package.path
local ffi = require("ffi")
ffi.cdef("int getpid(void);")
local fake = require("resolve")
local fake_host = require("fake_host")

local pidfile, lifetime_s, scenario, live = arg[1], tonumber(arg[2]) or 600, arg[3] or "", arg[4]
local pid = tostring(ffi.C.getpid())
local host_log = (pidfile:match("^(.*)/[^/]*$") or ".") .. "/host.log"
local fonts_file = (pidfile:match("^(.*)/[^/]*$") or ".") .. "/fonts.txt"
local audio_file = (pidfile:match("^(.*)/[^/]*$") or ".") .. "/audio.txt"

local function note(text)
  local f = io.open(host_log, "a")
  if f then f:write(text, "\n"); f:close() end
end

if scenario ~= "" then fake.load_scenario(scenario) else fake.load({}) end
fake.world().clock = nil  -- real time: the program reads the heartbeat against its own clock
fake.set_journal_enabled(false)
local host = fake_host.new({})

local still_mine = require("pid_file").claim(pidfile, pid)

local ok, err = pcall(function() host:read_configs() end)
if not ok then note("config: " .. tostring(err)) end

local started_at = os.time()
local last_poll, seen_errors, seen_fonts = 0, 0, 0

-- Whole, through a temporary name: a reader never sees half a list.
local function record_fonts()
  local fonts = fake.world().fonts
  if #fonts == seen_fonts then return end
  seen_fonts = #fonts
  local f = io.open(fonts_file .. ".tmp", "w")
  if not f then return end
  for _, p in ipairs(fonts) do f:write(tostring(p), "\n") end
  f:close()
  os.rename(fonts_file .. ".tmp", fonts_file)
end
local seen_audio
local function record_audio()
  local lines = {}
  for _, p in ipairs(fake.world().projects or {}) do
    local tl = p.current_timeline
    if tl and p == fake.world().current_project then
      for i, t in ipairs(tl.tracks.audio or {}) do
        lines[#lines + 1] = table.concat({ "track", i, t.name, t.subtype or "" }, "\t")
        for _, it in ipairs(t.items) do
          local fp = it.clip and it.clip.props["File Path"] or ""
          lines[#lines + 1] = table.concat({ "item", it.start, it.duration, fp }, "\t")
        end
      end
    end
  end
  local text = table.concat(lines, "\n") .. "\n"
  if text == seen_audio then return end
  seen_audio = text
  local f = io.open(audio_file .. ".tmp", "w")
  if not f then return end
  f:write(text)
  f:close()
  os.rename(audio_file .. ".tmp", audio_file)
end
local function idle()
  local now = host:now()
  if now - last_poll < 0.2 then return false end
  last_poll = now
  if not still_mine() or os.time() - started_at > lifetime_s then return true end
  if live then
    local p = io.popen("ls -1 '" .. live:gsub("'", "'\\''") .. "' 2>/dev/null")
    for name in p:lines() do
      if name:match("^action%.[%w%-]+$") then
        local path = live .. "/" .. name
        local h = io.open(path, "rb")
        local text = h and h:read("*a") or ""
        if h then h:close() end
        os.remove(path)
        local action, filename = text:match("^([^\n]*)\n([^\n]*)")
        if action then fake.fusion():DoAction(action, { filename = filename }) end
      end
    end
    p:close()
  end
  record_fonts()
  record_audio()
  for i = seen_errors + 1, #host.errors do note(host.errors[i].script .. ": " .. host.errors[i].error) end
  seen_errors = #host.errors
  return false
end

host:run({ idle = idle })
