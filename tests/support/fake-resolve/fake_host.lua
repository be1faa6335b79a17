-- A Resolve host for our scripts: runs them as Resolve's script host does. Each script runs in a
-- thread of its own (a coroutine); bmd.wait hands the time to the others. RunScript actions start
-- a script; Fusion configuration files (Config/*.fu) are read at start and their actions listed.
--
--   local host = require("fake_host").new{ env = { os = my_os } }  -- after fake.load{...}
--   host:read_configs()                 -- evaluates <user data>/Config/*.fu (Zelvo.fu runs autostart)
--   host:run_script(path)               -- or a RunScript action through Fusion:DoAction
--   host:run{ seconds = 10 }            -- virtual clock: until 10 s have passed or nothing is left
--   host.errors                         -- { {script=, error=} } of scripts that raised
--
-- With the scenario's virtual clock the host jumps from one wake-up to the next; without it the
-- host sleeps in real time (the stand-in Resolve process, resolve_host.lua).
local fake = require("resolve")
local ffi = require("ffi")
pcall(ffi.cdef, [[
typedef struct { long tv_sec; long tv_nsec; } zv_timespec;
int clock_gettime(int clk, zv_timespec *ts);
int poll(void *fds, unsigned long nfds, int timeout);
]])

local M = {}
local Host = {}
Host.__index = Host

local function mono()
  local ts = ffi.new("zv_timespec")
  ffi.C.clock_gettime(1, ts)
  return tonumber(ts.tv_sec) + tonumber(ts.tv_nsec) / 1e9
end

function M.new(opts)
  opts = opts or {}
  local h = setmetatable({
    threads = {}, errors = {}, started = {}, seq = 0, current = nil,
    extra = opts.env or {}, virtual = fake.world().clock ~= nil,
  }, Host)
  fake.set_action_handler(function(name, args) return h:action(name, args) end)
  return h
end

function Host:now()
  if self.virtual then return fake.now() end
  return mono()
end

-- A fresh environment with Resolve's globals, bmd.wait yielding to the other scripts.
function Host:new_env()
  local env = setmetatable({}, { __index = _G })
  fake.install_globals(env)
  local host = self
  local blocking_wait = env.bmd.wait
  env.bmd.wait = function(seconds)
    if host.current and coroutine.running() == host.current.co then
      coroutine.yield(tonumber(seconds) or 0)
    else
      blocking_wait(seconds)
    end
  end
  for k, v in pairs(self.extra) do env[k] = v end
  return env
end

function Host:spawn(chunk, name)
  local env = self:new_env()
  setfenv(chunk, env)
  self.seq = self.seq + 1
  local th = { co = coroutine.create(chunk), wake = self:now(), order = self.seq, name = name, env = env }
  self.threads[#self.threads + 1] = th
  self.started[#self.started + 1] = name
  return th
end

function Host:run_script(path)
  local chunk, err = loadfile(path)
  if not chunk then
    self.errors[#self.errors + 1] = { script = path, error = tostring(err) }
    return nil
  end
  return self:spawn(chunk, path)
end

function Host:action(name, args)
  if name == "RunScript" and type(args) == "table" and type(args.filename) == "string" then
    return self:run_script(fake.map_path(args.filename)) ~= nil
  end
  return true
end

-- Evaluates every Config/*.fu of the user data folder as Fusion does when it starts; the actions
-- they declare are what fu.ActionManager:GetActions() lists. `hide` names globals whose reading
-- raises (a host where they are missing while configurations are read).
function Host:read_configs(hide)
  local dir = fake.world().fusion.user_data_dir .. "/Config"
  local p = io.popen("ls -1 '" .. dir:gsub("'", "'\\''") .. "' 2>/dev/null")
  local names = {}
  for line in p:lines() do if line:match("%.fu$") then names[#names + 1] = line end end
  p:close()
  table.sort(names)
  local found = {}
  for _, n in ipairs(names) do
    for _, a in ipairs(M.eval_config(dir .. "/" .. n, self:new_env(), hide)) do found[#found + 1] = a end
  end
  return found
end

-- One configuration file evaluated in `env`; its Action tables are added to Fusion's actions.
function M.eval_config(path, env, hide)
  local f = assert(io.open(path, "rb"))
  local text = f:read("*a")
  f:close()
  local chunk = assert(loadstring("return " .. text, "@" .. path))
  local actions = {}
  env.Action = function(t) t.__kind = "Action"; actions[#actions + 1] = t; return t end
  if hide then
    local plain = env
    env = setmetatable({}, {
      __index = function(_, k)
        if hide[k] then error("no " .. k .. " here") end
        return plain[k]
      end,
    })
  end
  setfenv(chunk, env)
  chunk()
  local list = fake.world().fusion.actions
  for _, a in ipairs(actions) do list[#list + 1] = a end
  return actions
end

-- Runs the scripts until `seconds` have passed (default: until none is left), `until_fn()` holds
-- or `idle` (called between steps in real time) asks to stop by returning true.
function Host:run(opts)
  opts = opts or {}
  local deadline = opts.seconds and (self:now() + opts.seconds)
  while true do
    if opts.until_fn and opts.until_fn() then return true end
    local best, bi
    for i, th in ipairs(self.threads) do
      if not best or th.wake < best.wake or (th.wake == best.wake and th.order < best.order) then best, bi = th, i end
    end
    if not best then
      if not opts.idle then return false end
      if opts.idle() then return false end
      if not self.virtual then ffi.C.poll(nil, 0, 50) end
    else
      local now = self:now()
      if deadline and best.wake > deadline then
        if self.virtual and deadline > now then fake.advance(deadline - now) end
        return false
      end
      if best.wake > now then
        if self.virtual then
          fake.advance(best.wake - now)
        else
          ffi.C.poll(nil, 0, math.max(1, math.min(50, math.floor((best.wake - now) * 1000))))
          if opts.idle and opts.idle() then return false end
          goto continue
        end
      end
      self.current = best
      local ok, res = coroutine.resume(best.co)
      self.current = nil
      if not ok then
        self.errors[#self.errors + 1] = { script = best.name, error = debug.traceback(best.co, tostring(res)) }
      end
      if coroutine.status(best.co) == "dead" then
        table.remove(self.threads, bi)
      else
        self.seq = self.seq + 1
        best.wake, best.order = self:now() + (tonumber(res) or 0), self.seq
      end
    end
    ::continue::
  end
end

return M
