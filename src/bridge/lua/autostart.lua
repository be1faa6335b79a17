-- autostart.lua: starts the Zelvo bridge when DaVinci Resolve starts.
--
-- This file lies in Fusion's user-data folder (UserData:Zelvo/), not in the Scripts menu, so the
-- user never runs it by hand. Zelvo.fu in Fusion's Config folder asks Fusion to run it when Resolve
-- starts; the program may also ask for it through fuscript when the bridge is silent. Fusion reads
-- its configurations several times, so several copies of this script may start at once: each
-- waits, looks at the bridge's heartbeat, and the bridge's own owner election ends any extra
-- copy. It waits until Resolve has a project manager and then runs bridge.lua inside this same
-- script, so the user no longer starts the bridge by hand.

local function separator()
  local ok, cfg = pcall(function() return package.config end)
  if ok and type(cfg) == "string" and #cfg > 0 then return cfg:sub(1, 1) end
  return "\\"
end

local function bridgeDir()
  local appdata = os.getenv("APPDATA")
  if separator() == "\\" and appdata and appdata ~= "" then
    return appdata .. "\\Blackmagic Design\\DaVinci Resolve\\Support\\Fusion\\Scripts\\Utility\\Zelvo\\"
  end
  return (os.getenv("HOME") or "") .. "/.local/share/DaVinciResolve/Fusion/Scripts/Utility/Zelvo/"
end

local DIR = bridgeDir()

local function log(m)
  local f = io.open(DIR .. "autostart_log.txt", "a")
  if not f then return end
  f:write(os.date("%d.%m %H:%M:%S "), tostring(m), "\n")
  f:close()
end

local function hbFresh()
  local f = io.open(DIR .. "heartbeat.txt", "rb")
  if not f then return false end
  local beat = tonumber(f:read("*a"))
  f:close()
  return beat ~= nil and os.time() - beat < 6
end

local function resolveObject()
  local r = rawget(_G, "resolve")
  if r then return r end
  if resolve then return resolve end
  if type(Resolve) == "function" then return Resolve() end
  return nil
end

local ready = false
for _ = 1, 180 do
  if hbFresh() then
    log("мост уже работает — выхожу")
    return
  end
  local ok, pm = pcall(function() return resolveObject():GetProjectManager() end)
  if ok and pm then
    ready = true
    break
  end
  bmd.wait(1)
end
if not ready then
  log("Resolve так и не ответил за 3 мин — не запускаю")
  return
end

bmd.wait(math.random() * 2)
if hbFresh() then
  log("мост уже работает — выхожу")
  return
end

local bridge, err = loadfile(DIR .. "bridge.lua")
if not bridge then
  log("нет bridge.lua: " .. tostring(err))
  return
end
if setfenv then setfenv(bridge, getfenv(1)) end
log("запускаю мост")
return bridge()
