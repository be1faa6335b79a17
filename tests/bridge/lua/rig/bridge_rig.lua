-- Sets up one bridge test: a temporary home whose Resolve folders hold the scripts of src/bridge/lua/,
-- the fake model loaded from a scenario with the virtual clock on, and a host that runs scripts
-- as Resolve does. Scripts see HOME as the temporary home.
local fake = require("resolve")
local fake_host = require("fake_host")

local R = {}
R.__index = R

local FUSION = "/.local/share/DaVinciResolve/Fusion"

function R.new(t, scenario, fast)
  scenario = scenario or {}
  local self = setmetatable({ t = t }, R)
  self.home = t.tmpdir(fast)
  self.fusion = self.home .. FUSION
  self.dir = self.fusion .. "/Scripts/Utility/Zelvo/"
  self.user = self.fusion .. "/Zelvo/"
  os.execute("mkdir -p " .. t.sh_quote(self.dir) .. " " .. t.sh_quote(self.user) .. " " .. t.sh_quote(self.fusion .. "/Config"))
  scenario.clock = scenario.clock or { start = 1700000000 }
  scenario.fusion = scenario.fusion or {}
  scenario.fusion.user_data_dir = self.fusion
  fake.load(scenario)
  fake.install_clock()
  local home = self.home
  local real_getenv = os.getenv
  self.os = setmetatable({
    getenv = function(k) if k == "HOME" then return home end return real_getenv(k) end,
  }, { __index = os })
  self.host = fake_host.new({ env = { os = self.os } })
  self.source = R.script_text("bridge.lua")
  t.write(self.dir .. "bridge.lua", self.source)
  t.write(self.user .. "autostart.lua", R.script_text("autostart.lua"))
  t.write(self.fusion .. "/Config/Zelvo.fu", R.script_text("Zelvo.fu"))
  return self
end

function R.script_path(name)
  local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$")
  return here .. "/../../../../src/bridge/lua/" .. name
end

function R.script_text(name)
  local f = assert(io.open(R.script_path(name), "rb"))
  local s = f:read("*a")
  f:close()
  return s
end

function R:file(name) return self.t.read(self.dir .. name) end
function R:put(name, text) self.t.write(self.dir .. name, text) end
function R:now() return math.floor(fake.now()) end

-- Starts a copy of the installed bridge.lua; gives its thread (with .env).
function R:start()
  local th = self.host:run_script(self.dir .. "bridge.lua")
  return th
end

function R:run(seconds) return self.host:run({ seconds = seconds }) end

function R:log() return self:file("bridge_log.txt") or "" end

function R:alive() return #self.host.threads end

-- The bridge's functions, loaded with no Resolve running (the script ends at once after defining
-- them), for testing them one by one.
function R.functions(t)
  local rig = R.new(t, { running = false })
  local env = rig.host:new_env()
  local chunk = assert(loadfile(rig.dir .. "bridge.lua"))
  setfenv(chunk, env)
  chunk()
  return env, rig
end

-- Writes task.txt as the program does (through a temporary name and a rename).
function R:task(lines)
  self:put("task.txt.zv_tmp", table.concat(lines, "\n") .. "\n")
  assert(os.rename(self.dir .. "task.txt.zv_tmp", self.dir .. "task.txt"))
end

-- Runs until task_result.json holds a finished answer for `id` (or `seconds` pass).
function R:answer(id, seconds)
  local want = '"id":"' .. id .. '"'
  local rig = self
  self.host:run({ seconds = seconds or 30, until_fn = function()
    local s = rig:file("task_result.json")
    return s and s:find(want, 1, true) and s:find('"state":"done"', 1, true)
  end })
  return self:file("task_result.json")
end

function R:stop(seconds)
  self:put("stop.txt", "")
  self:run(seconds or 5)
end

return R
