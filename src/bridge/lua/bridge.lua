-- Zelvo bridge: the resident listener inside DaVinci Resolve.
--
-- Zelvo Studio installs this file into Fusion/Scripts/Utility/Zelvo and keeps it up to date;
-- Resolve starts it through autostart.lua (at launch, or when the program asks through
-- fuscript) or by hand from Workspace > Scripts > Utility > Zelvo > bridge. It polls plain files
-- in its own folder about 12.5 times a second, carries out the requests it finds there and writes
-- a heartbeat that tells the program it is alive. One copy runs per Resolve: concurrent copies
-- elect an owner through owner.txt and the others end. A changed bridge.lua (a program update)
-- makes the running copy load the new text and run it in its place.
--
-- Everything runs in one loop between waits of 80 ms; every channel is run in protected mode, so
-- one failing Resolve call is logged and never stops the bridge.

BRIDGE_VER = 10

---------------------------------------------------------------------------------------------
-- Folder and files

local function envVar(name)
  local ok, v = pcall(os.getenv, name)
  if ok and type(v) == "string" then return v end
  return nil
end

local function hostSeparator()
  local ok, cfg = pcall(function() return package.config end)
  if ok and type(cfg) == "string" and #cfg > 0 then return cfg:sub(1, 1) end
  local appdata = envVar("APPDATA")
  if appdata and appdata ~= "" then return "\\" end
  return "/"
end

SEP = hostSeparator()

-- The bridge folder with a trailing separator, as the program computes it. Resolve for Linux keeps
-- its Fusion folder at ~/.local/share/DaVinciResolve/Fusion.
local function bridgeDir()
  local appdata = envVar("APPDATA")
  if SEP == "\\" and appdata and appdata ~= "" then
    return appdata .. "\\Blackmagic Design\\DaVinci Resolve\\Support\\Fusion\\Scripts\\Utility\\Zelvo\\"
  end
  return (envVar("HOME") or "") .. "/.local/share/DaVinciResolve/Fusion/Scripts/Utility/Zelvo/"
end

DIR = bridgeDir()

local F = {
  heartbeat = DIR .. "heartbeat.txt",
  owner = DIR .. "owner.txt",
  log = DIR .. "bridge_log.txt",
  stop = DIR .. "stop.txt",
  self = DIR .. "bridge.lua",
  comps = DIR .. "effect_comps",
  task = DIR .. "task.txt",
  task_result = DIR .. "task_result.json",
}
BRIDGE_FILES = F

function readall(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local s = f:read("*a")
  f:close()
  return s
end

function writeall(path, text)
  local f = io.open(path, "w")
  if not f then return end
  f:write(text)
  f:close()
end

function exists(path)
  local f = io.open(path, "r")
  if f then f:close(); return true end
  return false
end

-- The log of this run; a reloaded copy shares the environment and goes on with the same lines.
BRIDGE_LOG_LINES = BRIDGE_LOG_LINES or {}

function log(text)
  local lines = BRIDGE_LOG_LINES
  lines[#lines + 1] = os.date("%H:%M:%S ") .. tostring(text)
  while #lines > 60 do table.remove(lines, 1) end
  writeall(F.log, table.concat(lines, "\n") .. "\n")
end

local function unixNow() return math.floor(os.time()) end

local function writeHeartbeat() writeall(F.heartbeat, string.format("%d", unixNow())) end

local function heartbeatFresh()
  local beat = tonumber(readall(F.heartbeat) or "")
  return beat ~= nil and unixNow() - beat < 4
end

---------------------------------------------------------------------------------------------
-- Helpers shared by the channels

-- A call in protected mode: its first result, or nil when it raised.
local function try(f, ...)
  local ok, v = pcall(f, ...)
  if ok then return v end
  return nil
end
pcallValue = try

function toolName(tool)
  local ok, n = pcall(function() return tool:GetAttrs("TOOLS_Name") end)
  if ok and n ~= nil then return n end
  return tostring(tool)
end

function regID(tool)
  local ok, n = pcall(function() return tool:GetAttrs("TOOLS_RegID") end)
  if ok and n ~= nil then return n end
  return "?"
end

function isMacroTool(tool)
  local id = regID(tool)
  return id == "GroupOperator" or id == "MacroOperator"
end

function first(list)
  if type(list) ~= "table" then return nil end
  for _, v in pairs(list) do return v end
  return nil
end

function mainImageInput(tool)
  local inputs = try(function() return tool:GetInputList() end)
  if type(inputs) == "table" then
    for _, inp in ipairs(vals(inputs)) do
      if try(function() return inp:GetAttrs("INPS_DataType") end) == "Image" then return inp end
    end
  end
  return try(function() return tool.Input end)
end

function mainOutput(tool)
  local outputs = try(function() return tool:GetOutputList() end)
  local out = first(type(outputs) == "table" and vals(outputs) or nil)
  if out then return out end
  return try(function() return tool.Output end)
end

function touchComp(comp)
  pcall(function() comp:Lock() end)
  local ok = pcall(function()
    local t = comp:AddTool("Background", -32768, -32768)
    if t then t:Delete() end
  end)
  pcall(function() comp:Unlock() end)
  return ok
end

function commitProject(comp)
  local dirty = false
  if comp then dirty = touchComp(comp) end
  local ok, res = pcall(function() return RESOLVE:GetProjectManager():SaveProject() end)
  log("commit: dirty=" .. tostring(dirty) .. " SaveProject ok=" .. tostring(ok) .. " res=" .. tostring(res))
end

function timelineFps(project, tl)
  local v = num(try(function() return tl:GetSetting("timelineFrameRate") end))
  if not v then v = num(try(function() return project:GetSetting("timelineFrameRate") end)) end
  if not v or v <= 0 then return 24 end
  return math.floor(v + 0.5)
end

function playheadFrame(project, tl)
  local tc = try(function() return tl:GetCurrentTimecode() end)
  if type(tc) ~= "string" then return nil end
  local h, m, s, f = tc:match("^(%d+):(%d+):(%d+)[:;](%d+)$")
  if not h then return nil end
  local fps = timelineFps(project, tl)
  return ((tonumber(h) * 3600 + tonumber(m) * 60 + tonumber(s)) * fps) + tonumber(f)
end

function frameToTC(frame, rate)
  frame = math.floor(tonumber(frame) or 0)
  if frame < 0 then frame = 0 end
  rate = tonumber(rate) or 24
  if rate < 1 then rate = 24 end
  rate = math.floor(rate + 0.5)
  local f = frame % rate
  local secs = math.floor(frame / rate)
  return string.format("%02d:%02d:%02d:%02d", math.floor(secs / 3600), math.floor(secs / 60) % 60, secs % 60, f)
end

function clipOnTrackAt(tl, frame, track)
  track = tonumber(track)
  if not track or track == 0 then return try(function() return tl:GetCurrentVideoItem() end) end
  if not frame then return nil end
  for _, it in ipairs(vals(try(function() return tl:GetItemListInTrack("video", track) end))) do
    local s, e = try(function() return it:GetStart() end), try(function() return it:GetEnd() end)
    if s and e and s <= frame and frame < e then return it end
  end
  return nil
end

---------------------------------------------------------------------------------------------
-- JSON writer

local ARRAYS = setmetatable({}, { __mode = "k" })

-- Marks a table (a new one when none is given) as a JSON array, so an empty one is "[]".
function jarr(t)
  t = t or {}
  ARRAYS[t] = true
  return t
end

local function byteLess(a, b)
  local n = math.min(#a, #b)
  for i = 1, n do
    local x, y = a:byte(i), b:byte(i)
    if x ~= y then return x < y end
  end
  return #a < #b
end

local ESC = { ['"'] = '\\"', ["\\"] = "\\\\", ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t" }

local function jstr(s)
  return '"' .. s:gsub('[%c"\\\127]', function(c)
    return ESC[c] or string.format("\\u%04x", c:byte())
  end) .. '"'
end

function jenc(v)
  local t = type(v)
  if t == "nil" then return "null" end
  if t == "boolean" then return v and "true" or "false" end
  if t == "number" then
    if v ~= v or v == math.huge or v == -math.huge then return "0" end
    if v == math.floor(v) and math.abs(v) < 1e15 then return string.format("%d", v) end
    return string.format("%.4f", v)
  end
  if t == "string" then return jstr(v) end
  if t == "table" then
    local parts = {}
    if ARRAYS[v] or v[1] ~= nil then
      for i = 1, #v do parts[i] = jenc(v[i]) end
      return "[" .. table.concat(parts, ",") .. "]"
    end
    local keys, byKey = {}, {}
    for k, val in pairs(v) do
      local ks = tostring(k)
      keys[#keys + 1] = ks
      byKey[ks] = val
    end
    table.sort(keys, byteLess)
    for i, k in ipairs(keys) do parts[i] = jstr(k) .. ":" .. jenc(byKey[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  return jstr(tostring(v))
end

---------------------------------------------------------------------------------------------
-- Task processor: task.txt in, task_result.json out

AM_BIN = "Zelvo Автомонтаж"
AM_TRACK = "Субтитры"
AM_MUSIC = "Музыка"
AM_CHUNK = 50

-- Commands of the task channel: AM_CMDS[name] = function(task, ctx) -> true, reply | false, code, msg
-- ctx: project, tl (timeline), mp (media pool), bin (bin name), uid (timeline id).
AM_CMDS = {}

function vals(t)
  local out = {}
  if type(t) ~= "table" then return out end
  local keys = {}
  for k in pairs(t) do
    if type(k) == "number" then keys[#keys + 1] = k end
  end
  table.sort(keys)
  for i, k in ipairs(keys) do out[i] = t[k] end
  return out
end

function num(v)
  if v == nil then return nil end
  local s = tostring(v):match("%-?[%d%.]+")
  return s and tonumber(s) or nil
end

function pathKey(p)
  local k = tostring(p or ""):gsub("\\", "/")
  if SEP == "\\" then k = k:lower() end
  return k
end

function nativePath(p)
  p = tostring(p or "")
  if SEP == "\\" then return (p:gsub("/", "\\")) end
  return p
end

function amFps(project, tl)
  local v = num(try(function() return tl:GetSetting("timelineFrameRate") end))
  if not v then v = num(try(function() return project:GetSetting("timelineFrameRate") end)) end
  if not v or v <= 0 then return 24 end
  return v
end

function amOurTrack(name)
  name = tostring(name or "")
  return name:sub(1, #AM_TRACK) == AM_TRACK or name:sub(1, 5) == "Zelvo"
end

function amBinFind(mp, name)
  local root = mp:GetRootFolder()
  if not root then return nil end
  for _, f in ipairs(vals(root:GetSubFolderList())) do
    if f:GetName() == name then return f end
  end
  return nil
end

function amBin(mp, name)
  local found = amBinFind(mp, name)
  if found then return found end
  local root = mp:GetRootFolder()
  if not root then return nil end
  return mp:AddSubFolder(root, name)
end

function amBinKeys(bin, map)
  map = map or {}
  if not bin then return map end
  for _, clip in ipairs(vals(bin:GetClipList())) do
    local fp = clip:GetClipProperty("File Path")
    if type(fp) == "string" and fp ~= "" then map[pathKey(fp)] = clip end
  end
  return map
end

local function slice(list, from, count)
  local out = {}
  for i = from, math.min(from + count - 1, #list) do out[#out + 1] = list[i] end
  return out
end

function amImport(id, project, binName, files)
  local mp = project:GetMediaPool()
  local bin = amBin(mp, binName)
  local map = amBinKeys(bin, {})
  local todo, seen = {}, {}
  for _, f in ipairs(files) do
    local k = pathKey(f)
    if not map[k] and not seen[k] then
      seen[k] = true
      todo[#todo + 1] = nativePath(f)
    end
  end
  if #todo > 0 then
    local before = try(function() return mp:GetCurrentFolder() end)
    if bin then mp:SetCurrentFolder(bin) end
    local done = 0
    for i = 1, #todo, AM_CHUNK do
      local batch = slice(todo, i, AM_CHUNK)
      for _, item in ipairs(vals(mp:ImportMedia(batch))) do
        local fp = item:GetClipProperty("File Path")
        if type(fp) == "string" and fp ~= "" then map[pathKey(fp)] = item end
      end
      done = done + #batch
      amState(id, done, #todo, "import")
    end
    if before then pcall(function() mp:SetCurrentFolder(before) end) end
  end
  -- Files Resolve already holds in another folder are not imported again: find them there.
  local missing, anyMissing = {}, false
  for _, f in ipairs(files) do
    local k = pathKey(f)
    if not map[k] then missing[k] = true; anyMissing = true end
  end
  if anyMissing then
    local function search(folder, depth)
      if not folder or depth > 8 then return end
      for _, clip in ipairs(vals(folder:GetClipList())) do
        local fp = clip:GetClipProperty("File Path")
        local k = type(fp) == "string" and pathKey(fp)
        if k and missing[k] and not map[k] then map[k] = clip end
      end
      for _, sub in ipairs(vals(folder:GetSubFolderList())) do search(sub, depth + 1) end
    end
    search(mp:GetRootFolder(), 1)
  end
  return map
end

function amAppend(id, project, tl, ti, clips, map)
  local mp = project:GetMediaPool()
  local s0 = tonumber(tl:GetStartFrame()) or 0
  local infos, missing = {}, 0
  for _, c in ipairs(clips) do
    local item = map[pathKey(c.file)]
    if item then
      infos[#infos + 1] = {
        mediaPoolItem = item, startFrame = 0, endFrame = c.frames, trackIndex = ti,
        recordFrame = s0 + c.frame, mediaType = 1,
      }
    else
      missing = missing + 1
    end
  end
  local placed = 0
  for i = 1, #infos, AM_CHUNK do
    local got = vals(mp:AppendToTimeline(slice(infos, i, AM_CHUNK)))
    for _, it in ipairs(got) do pcall(function() it:SetClipColor("Violet") end) end
    placed = placed + #got
    amState(id, placed, #infos, "place")
  end
  return placed, missing + (#infos - placed)
end

local function isNumberedName(name, base)
  return name == base or (name:sub(1, #base + 1) == base .. " " and name:sub(#base + 2):match("^%d+$") ~= nil)
end

function amNewTrack(tl, base)
  local n = tonumber(tl:GetTrackCount("video")) or 0
  local reuse
  for i = n, 1, -1 do
    if #vals(tl:GetItemListInTrack("video", i)) > 0 then break end
    if isNumberedName(tostring(tl:GetTrackName("video", i) or ""), base) then reuse = i end
  end
  if reuse then return reuse, tl:GetTrackName("video", reuse) end
  local taken = {}
  for i = 1, n do taken[tostring(tl:GetTrackName("video", i) or "")] = true end
  local name = base
  if taken[base] then
    name = base .. " 99"
    for k = 2, 99 do
      if not taken[base .. " " .. k] then name = base .. " " .. k; break end
    end
  end
  if not tl:AddTrack("video") then return nil end
  local idx = tonumber(tl:GetTrackCount("video")) or (n + 1)
  pcall(function() tl:SetTrackName("video", idx, name) end)
  return idx, tl:GetTrackName("video", idx)
end

function amFindTrack(tl, track)
  if track == nil or track == "" then return nil end
  local n = tonumber(tl:GetTrackCount("video")) or 0
  for i = n, 1, -1 do
    if tl:GetTrackName("video", i) == track then return i end
  end
  local k = tonumber(track)
  if k and k >= 1 and k <= n and k == math.floor(k) then return k end
  return nil
end

function amDeleteItems(id, tl, items)
  local removed = 0
  for i = 1, #items, AM_CHUNK do
    local batch = slice(items, i, AM_CHUNK)
    if not tl:DeleteClips(batch, false) then return removed, "Resolve не дал убрать клипы." end
    removed = removed + #batch
    amState(id, removed, #items, "remove")
  end
  return removed
end

function amDelete(id, project, tl, ti, binName, only, kind)
  kind = kind or "video"
  local keys = amBinKeys(amBin(project:GetMediaPool(), binName), {})
  local items = {}
  for _, it in ipairs(vals(tl:GetItemListInTrack(kind, ti))) do
    local mpi = it:GetMediaPoolItem()
    local fp = mpi and mpi:GetClipProperty("File Path")
    local k = type(fp) == "string" and fp ~= "" and pathKey(fp)
    if k and keys[k] and (not only or only[k]) then items[#items + 1] = it end
  end
  return amDeleteItems(id, tl, items)
end

function amFonts(fonts)
  if #fonts == 0 then return end
  local ok, fu = pcall(function() return RESOLVE:Fusion() end)
  if not ok or not fu then return end
  local fm = try(function() return fu.FontManager end)
  if not fm then return end
  for _, p in ipairs(fonts) do pcall(function() fm:AddFont(nativePath(p)) end) end
end

-- The audible audio of the timeline: clips of enabled foreign tracks, not our own music.
function amSegments(tl, fps, own)
  local out = jarr()
  local s0 = tonumber(try(function() return tl:GetStartFrame() end)) or 0
  local n = tonumber(try(function() return tl:GetTrackCount("audio") end)) or 0
  for ti = 1, n do
    local enabled = try(function() return tl:GetIsTrackEnabled("audio", ti) end)
    local name = try(function() return tl:GetTrackName("audio", ti) end)
    if enabled ~= false and not amOurTrack(name) then
      for _, it in ipairs(vals(try(function() return tl:GetItemListInTrack("audio", ti) end))) do
        local mpi = try(function() return it:GetMediaPoolItem() end)
        local fp = mpi and try(function() return mpi:GetClipProperty("File Path") end)
        local on = try(function() return it:GetClipEnabled() end)
        if type(fp) == "string" and fp ~= "" and on ~= false and not own[pathKey(fp)] then
          local srcFps = num(try(function() return mpi:GetClipProperty("FPS") end))
          if not srcFps or srcFps <= 0 then srcFps = fps end
          local srcIn = (tonumber(it:GetSourceStartFrame()) or 0) / srcFps
          out[#out + 1] = {
            file = fp, src_in = srcIn, src_out = srcIn + (tonumber(it:GetDuration()) or 0) / fps,
            rec = ((tonumber(it:GetStart()) or 0) - s0) / fps, track = ti,
          }
        end
      end
    end
  end
  table.sort(out, function(a, b)
    if a.rec ~= b.rec then return a.rec < b.rec end
    return a.track < b.track
  end)
  return out
end

function amParse(text)
  if type(text) ~= "string" then return nil end
  local t = { clips = {}, remove = {}, fonts = {}, titles = {} }
  local complete = false
  local pos = 1
  while pos <= #text do
    local nl = text:find("\n", pos, true)
    local line = text:sub(pos, (nl or (#text + 1)) - 1)
    pos = (nl or #text) + 1
    if line:sub(-1) == "\r" then line = line:sub(1, -2) end
    local key, value = line:match("^([A-Z]+)=(.*)$")
    if key == "CLIP" then
      local a, b, p = value:match("^(%d+)\t(%d+)\t(.+)$")
      if a and tonumber(b) > 0 then
        t.clips[#t.clips + 1] = { frame = tonumber(a), frames = tonumber(b), file = p }
      end
    elseif key == "REMOVE" then
      t.remove[#t.remove + 1] = value
    elseif key == "FONT" then
      t.fonts[#t.fonts + 1] = value
    elseif key == "TITLE" then
      local f = {}
      local from = 1
      while true do
        local tab = value:find("\t", from, true)
        f[#f + 1] = value:sub(from, (tab or (#value + 1)) - 1)
        if not tab then break end
        from = tab + 1
      end
      local frames = tonumber(f[2])
      if #f >= 13 and frames and frames > 0 then
        local function unescape(s) return (s:gsub("\\n", "\n")) end
        t.titles[#t.titles + 1] = {
          frame = tonumber(f[1]) or 0, frames = frames,
          d_l1 = tonumber(f[3]) or 0, d_acc = tonumber(f[4]) or 0, d_l3 = tonumber(f[5]) or 0,
          l1_size = tonumber(f[6]), acc_size = tonumber(f[7]),
          r = tonumber(f[8]) or 1, g = tonumber(f[9]) or 1, b = tonumber(f[10]) or 1,
          l1 = unescape(f[11]), acc = unescape(f[12]), l3 = unescape(f[13]),
        }
      end
    elseif key == "END" then
      complete = true
    elseif key then
      local name = key:lower()
      if t[name] == nil then t[name] = value end
    end
  end
  if not t.id or not complete then return nil end
  return t
end

function writeAtomic(path, text)
  local tmp = path .. ".tmp"
  local f = io.open(tmp, "wb")
  if not f then
    writeall(path, text)
    return
  end
  f:write(text)
  f:close()
  os.remove(path)
  if not os.rename(tmp, path) then writeall(path, text) end
end

function amState(id, done, total, stage)
  writeHeartbeat()
  writeAtomic(F.task_result, jenc({
    id = tostring(id or ""), state = "run", done = tonumber(done) or 0, total = tonumber(total) or 0,
    stage = stage or "",
  }))
end

-- The current project and timeline; each call protected.
function amCurrent()
  local pm = try(function() return RESOLVE:GetProjectManager() end)
  local project = pm and try(function() return pm:GetCurrentProject() end)
  local tl = project and try(function() return project:GetCurrentTimeline() end)
  return project, tl
end

local function ping(project, tl)
  local reply = { bridge = BRIDGE_VER, inst = ME }
  reply.version = try(function() return RESOLVE:GetVersionString() end)
  reply.product = try(function() return RESOLVE:GetProductName() end)
  if project then reply.project = try(function() return project:GetName() end) end
  if tl then reply.timeline = try(function() return tl:GetName() end) end
  return reply
end

function amRun(t)
  local project, tl = amCurrent()
  if t.cmd == "ping" then return true, ping(project, tl) end
  if t.cmd == "fonts" then
    amFonts(t.fonts)
    return true, { n = #t.fonts }
  end
  if not project then return false, "no_project", "В DaVinci не открыт проект." end
  if not tl then return false, "no_timeline", "В проекте не открыт таймлайн." end
  local uid = try(function() return tl:GetUniqueId() end) or ""
  if t.tl and t.tl ~= "" and uid ~= "" and t.tl ~= uid then
    return false, "timeline_changed", "В DaVinci открыт другой таймлайн."
  end
  local ctx = {
    project = project, tl = tl, uid = uid, mp = project:GetMediaPool(),
    bin = (t.bin and t.bin ~= "") and t.bin or AM_BIN,
  }
  local handler = AM_CMDS[t.cmd or ""]
  if not handler then return false, "bad_args", "Нет такой команды: " .. tostring(t.cmd or "") end
  return handler(t, ctx)
end

AM_CMDS.timeline = function(_, c)
  local tl, project = c.tl, c.project
  local fps = amFps(project, tl)
  local s0 = num(try(function() return tl:GetStartFrame() end)) or 0
  local s1 = num(try(function() return tl:GetEndFrame() end)) or 0
  local own = {}
  local bin = amBinFind(c.mp, c.bin)
  if bin then amBinKeys(bin, own) end
  local reply = {
    project = try(function() return project:GetName() end), name = try(function() return tl:GetName() end),
    uid = c.uid, fps = fps, start = s0, frames = s1 - s0, dur = (s1 - s0) / fps,
    segments = amSegments(tl, fps, own), subs_tracks = jarr(), music_tracks = jarr(),
  }
  for i = 1, tonumber(tl:GetTrackCount("video")) or 0 do
    local name = tl:GetTrackName("video", i)
    if amOurTrack(name) then
      reply.subs_tracks[#reply.subs_tracks + 1] = {
        index = i, name = name, items = #vals(tl:GetItemListInTrack("video", i)),
      }
    end
  end
  for i = 1, tonumber(tl:GetTrackCount("audio")) or 0 do
    local count = 0
    for _, it in ipairs(vals(tl:GetItemListInTrack("audio", i))) do
      local mpi = try(function() return it:GetMediaPoolItem() end)
      local fp = mpi and try(function() return mpi:GetClipProperty("File Path") end)
      if type(fp) == "string" and fp ~= "" and own[pathKey(fp)] then count = count + 1 end
    end
    if count > 0 then
      reply.music_tracks[#reply.music_tracks + 1] = { index = i, name = tl:GetTrackName("audio", i), items = count }
    end
  end
  reply.w = num(try(function() return tl:GetSetting("timelineResolutionWidth") end))
  reply.h = num(try(function() return tl:GetSetting("timelineResolutionHeight") end))
  reply.tc = try(function() return tl:GetCurrentTimecode() end)
  return true, reply
end

AM_CMDS.frame = function(t, c)
  if not t.path or t.path == "" then return false, "bad_args", "нет пути" end
  local ok, res = pcall(function() return c.project:ExportCurrentFrameAsStill(t.path) end)
  if not ok or not res then return false, "frame", "Кадр не получился" end
  return true, { path = t.path, tc = try(function() return c.tl:GetCurrentTimecode() end) }
end

---------------------------------------------------------------------------------------------
-- Subtitles: rendered clips of the bin on a video track, or live titles made from a Text+
-- template. Only our own material is ever touched: clips whose file is in the task's bin and
-- titles whose composition carries our mark. Tracks are never deleted (deleting a track right
-- after appending made Resolve crash); an emptied own track is reused later.

AM_TITLE_BIN = "Zelvo Субтитры"
AM_TITLE_FPS = 30  -- the rate the title templates are recorded at
AM_LINES = { "L1", "ACC", "L3" }
AM_MARKS = { L1 = "ZVL1", ACC = "ZVACC", L3 = "ZVL3" }
AM_LETTER_INPUTS = { "Opacity1", "Opacity2", "Opacity3", "Opacity5", "CharacterSizeX", "CharacterSizeY", "SoftnessX1", "SoftnessY1" }

local function trackItems(tl, ti)
  return vals(try(function() return tl:GetItemListInTrack("video", ti) end))
end

local function trackBase(t)
  if t.name and t.name ~= "" then return t.name end
  return AM_TRACK
end

-- The path key of an item's media-pool file; nil for items without one (titles, generators).
local function itemKey(it)
  local mpi = try(function() return it:GetMediaPoolItem() end)
  local fp = mpi and try(function() return mpi:GetClipProperty("File Path") end)
  if type(fp) == "string" and fp ~= "" then return pathKey(fp) end
  return nil
end

-- The composition and "ACC" tool of one of our titles; nil for anything else.
function amOwnTitle(it)
  local comp = try(function() return it:GetFusionCompByIndex(1) end)
  local acc = comp and try(function() return comp:FindTool("ACC") end)
  if not acc then return nil end
  local l1 = try(function() return acc:GetData("ZVL1") end)
  local a = try(function() return acc:GetData("ZVACC") end)
  if l1 == nil and a == nil then return nil end
  return comp, acc
end

local function ownTitles(tl, ti)
  local out = {}
  for _, it in ipairs(trackItems(tl, ti)) do
    if amOwnTitle(it) then out[#out + 1] = it end
  end
  return out
end

-- The text of line N: the Follower "F"..N when the style has one, else the Text+ tool's own.
function amLineText(comp, n)
  local f = try(function() return comp:FindTool("F" .. n) end)
  if f then return tostring(try(function() return f:GetInput("Text") end) or "") end
  local tool = try(function() return comp:FindTool(n) end)
  if tool then return tostring(try(function() return tool:GetInput("StyledText") end) or "") end
  return ""
end

local function setLineText(comp, n, text)
  local f = comp:FindTool("F" .. n)
  if f then f:SetInput("Text", text); return end
  local tool = comp:FindTool(n)
  if tool then tool:SetInput("StyledText", text) end
end

local function clipFiles(clips)
  local files = {}
  for i, c in ipairs(clips) do files[i] = c.file end
  return files
end

local function anyImported(map, clips)
  for _, c in ipairs(clips) do
    if map[pathKey(c.file)] then return true end
  end
  return false
end

-- The task's track, or a new one (second result true) when there is none.
local function trackOrNew(t, tl)
  local ti = amFindTrack(tl, t.track)
  if ti then return ti, false end
  ti = amNewTrack(tl, trackBase(t))
  return ti, true
end

local function half_up(v) return math.floor(v + 0.5) end

AM_CMDS.subs_place = function(t, c)
  if #t.clips == 0 then return false, "bad_args", "Нет клипов." end
  local map = amImport(t.id, c.project, c.bin, clipFiles(t.clips))
  if not anyImported(map, t.clips) then return false, "import", "Resolve не принял файлы." end
  local ti, name = amNewTrack(c.tl, trackBase(t))
  if not ti then return false, "no_track", "Не удалось добавить видеодорожку." end
  local placed, missing = amAppend(t.id, c.project, c.tl, ti, t.clips, map)
  if placed == 0 then return false, "place", "Resolve не положил клипы на таймлайн." end
  return true, { track = name, index = ti, items = placed, missing = missing, uid = c.uid }
end

AM_CMDS.subs_sync = function(t, c)
  if #t.clips == 0 then return false, "bad_args", "Нет клипов." end
  local tl = c.tl
  local map = amImport(t.id, c.project, c.bin, clipFiles(t.clips))
  if not anyImported(map, t.clips) then return false, "import", "Resolve не принял файлы." end
  local ti, new = trackOrNew(t, tl)
  if not ti then return false, "no_track", "Не удалось добавить видеодорожку." end
  local s0 = tonumber(tl:GetStartFrame()) or 0
  local wanted = {}
  for _, cl in ipairs(t.clips) do
    local key = pathKey(cl.file) .. "@" .. cl.frame
    if not wanted[key] then wanted[key] = cl end
  end
  local own = amBinKeys(amBinFind(c.mp, c.bin), {})
  local matched, remove, kept = {}, {}, 0
  for _, it in ipairs(trackItems(tl, ti)) do
    local k = itemKey(it)
    if k and own[k] then
      local key = k .. "@" .. ((tonumber(it:GetStart()) or 0) - s0)
      local cl = wanted[key]
      if cl and not matched[key] and tonumber(it:GetDuration()) == cl.frames then
        matched[key] = true
        kept = kept + 1
      else
        remove[#remove + 1] = it
      end
    elseif not k and amOwnTitle(it) then
      remove[#remove + 1] = it
    end
  end
  local removed, err = amDeleteItems(t.id, tl, remove)
  if err then return false, "remove", err end
  local todo, taken = {}, {}
  for _, cl in ipairs(t.clips) do
    local key = pathKey(cl.file) .. "@" .. cl.frame
    if matched[key] and not taken[key] then
      taken[key] = true
    else
      todo[#todo + 1] = cl
    end
  end
  local placed, missing = 0, 0
  if #todo > 0 then
    placed, missing = amAppend(t.id, c.project, tl, ti, todo, map)
    if placed == 0 then return false, "place", "Resolve не положил клипы на таймлайн." end
  end
  return true, {
    track = tl:GetTrackName("video", ti), index = ti, items = placed, kept = kept, removed = removed,
    missing = missing, new = new, uid = c.uid,
  }
end

local function findTemplate(mp, binName, name)
  local bin = amBinFind(mp, binName)
  if not bin then return nil end
  for _, clip in ipairs(vals(bin:GetClipList())) do
    if try(function() return clip:GetName() end) == name then return clip end
  end
  return nil
end

-- The text of the letter-key script for one title. Only whole numbers are put into the text, each
-- through %d; the script's tool and input names are its own constants.
function amLetterScript(offsets)
  local head = string.format("local OFF = { L1 = %d, ACC = %d, L3 = %d }\n", offsets.L1, offsets.ACC, offsets.L3)
  local names = {}
  for i, n in ipairs(AM_LETTER_INPUTS) do names[i] = string.format("%q", n) end
  return head .. "local INPUTS = { " .. table.concat(names, ", ") .. " }\n" .. [==[
for _, line in ipairs({ "L1", "ACC", "L3" }) do
  local f = comp:FindTool("F" .. line)
  if f then
    local off = OFF[line]
    for _, id in ipairs(INPUTS) do
      local v0, v1 = f:GetInput(id, -1000), f:GetInput(id, 1000)
      if type(v0) == "number" and type(v1) == "number" then
        local len = 1
        for fr = 0, 90 do
          local v = f:GetInput(id, fr)
          if type(v) == "number" and math.abs(v - v1) <= 1e-6 then len = fr; break end
        end
        if len < 1 then len = 1 end
        f[id] = BezierSpline({})
        f[id][off] = v0
        f[id][off + len] = v1
      end
    end
  end
end
]==]
end

-- A name for the item: the accent text (line 1 when it is empty), line feeds as spaces, at most
-- 80 bytes and never a cut character.
local function titleName(acc, l1)
  local s = (acc ~= "" and acc or l1):gsub("[\r\n]", " ")
  if #s <= 80 then return s end
  local cut = 80
  while cut > 0 do
    local b = s:byte(cut + 1)
    if not b or b < 0x80 or b >= 0xC0 then break end
    cut = cut - 1
  end
  return s:sub(1, cut)
end

local function fillTitle(comp, p, text, fps)
  local L1, ACC, L3 = comp:FindTool("L1"), comp:FindTool("ACC"), comp:FindTool("L3")
  if not L1 or not ACC or not L3 then error("в шаблоне нет L1, ACC или L3") end
  comp:Lock()
  local ok, err = pcall(function()
    setLineText(comp, "L1", text.l1)
    if p.l1_size then L1:SetInput("Size", p.l1_size) end
    L1:SetInput("Delay", p.d_l1)
    setLineText(comp, "ACC", text.acc)
    if p.acc_size then ACC:SetInput("Size", p.acc_size) end
    ACC:SetInput("Delay", p.d_acc)
    ACC:SetInput("Red1", p.r)
    ACC:SetInput("Green1", p.g)
    ACC:SetInput("Blue1", p.b)
    setLineText(comp, "L3", text.l3)
    L3:SetInput("Delay", p.d_l3)
    if comp:FindTool("FL1") then
      comp:Execute(amLetterScript({
        L1 = half_up(p.d_l1 * fps), ACC = half_up(p.d_acc * fps), L3 = half_up(p.d_l3 * fps),
      }))
    end
    ACC:SetData("ZVL1", p.l1)
    ACC:SetData("ZVACC", p.acc)
    ACC:SetData("ZVL3", p.l3)
  end)
  pcall(function() comp:Unlock() end)
  if not ok then error(err, 0) end
end

-- Appends one title per phrase from the template and fills each; gives placed, failed, kept edits.
function amPlaceTitles(id, c, tpl, ti, phrases, edits)
  local tl = c.tl
  local fps = amFps(c.project, tl)
  local s0 = tonumber(tl:GetStartFrame()) or 0
  local infos = {}
  for i, p in ipairs(phrases) do
    infos[i] = {
      mediaPoolItem = tpl, mediaType = 1, startFrame = 0,
      endFrame = math.max(1, half_up(p.frames / fps * AM_TITLE_FPS)),
      recordFrame = s0 + p.frame, trackIndex = ti,
    }
  end
  local items = {}
  for i = 1, #infos, AM_CHUNK do
    local got = vals(c.mp:AppendToTimeline(slice(infos, i, AM_CHUNK)))
    for _, it in ipairs(got) do items[#items + 1] = it end
    amState(id, #items, #infos, "place")
  end
  local byStart = {}
  for _, it in ipairs(items) do
    local st = try(function() return it:GetStart() end)
    if st and byStart[st - s0] == nil then byStart[st - s0] = it end
  end
  local failed, used, kept = 0, {}, 0
  for i, p in ipairs(phrases) do
    local it = byStart[p.frame] or items[i]
    local edit = edits[p.frame]
    local text = edit or p
    if edit and it and not used[p.frame] then used[p.frame] = true; kept = kept + 1 end
    local ok = it ~= nil and pcall(function() fillTitle(it:GetFusionCompByIndex(1), p, text, fps) end)
    if not ok then failed = failed + 1 end
    if it then
      pcall(function() it:SetName(titleName(text.acc, text.l1)) end)
      pcall(function() it:SetClipColor("Violet") end)
    end
    if i % 10 == 0 then amState(id, i, #phrases, "text") end
  end
  return #items, failed, kept
end

AM_CMDS.subs_titles = function(t, c)
  if #t.titles == 0 then return false, "bad_args", "Нет фраз." end
  if not t.tpl or t.tpl == "" then return false, "bad_args", "Нет шаблона." end
  local tl, mp = c.tl, c.mp
  amFonts(t.fonts)
  local binName = (t.tbin and t.tbin ~= "") and t.tbin or AM_TITLE_BIN
  local tpl = findTemplate(mp, binName, t.tpl)
  if not tpl and t.drb and t.drb ~= "" then
    local before = try(function() return mp:GetCurrentFolder() end)
    local root = try(function() return mp:GetRootFolder() end)
    if root then pcall(function() mp:SetCurrentFolder(root) end) end
    local done = try(function() return mp:ImportFolderFromFile(nativePath(t.drb)) end)
    if before then pcall(function() mp:SetCurrentFolder(before) end) end
    if not done then log("шаблоны титров: ImportFolderFromFile не вышел: " .. t.drb) end
    tpl = findTemplate(mp, binName, t.tpl)
  end
  if not tpl then return false, "no_template", "Шаблон титра «" .. t.tpl .. "» не найден в медиапуле." end
  local ti, new = trackOrNew(t, tl)
  if not ti then return false, "no_track", "Не удалось добавить видеодорожку." end
  local s0 = tonumber(tl:GetStartFrame()) or 0
  local edits, remembered, old = {}, 0, {}
  for _, it in ipairs(trackItems(tl, ti)) do
    local comp, acc = amOwnTitle(it)
    if comp then
      old[#old + 1] = it
      if t.keep == "1" then
        local now, changed = {}, false
        for _, n in ipairs(AM_LINES) do
          now[n] = amLineText(comp, n)
          local mark = try(function() return acc:GetData(AM_MARKS[n]) end)
          if now[n] ~= tostring(mark or "") then changed = true end
        end
        local st = (tonumber(try(function() return it:GetStart() end)) or 0) - s0
        if changed and not edits[st] then
          edits[st] = { l1 = now.L1, acc = now.ACC, l3 = now.L3 }
          remembered = remembered + 1
        end
      end
    end
  end
  local removed, err = amDeleteItems(t.id, tl, old)
  if err then return false, "remove", err end
  local clips, err2 = amDelete(t.id, c.project, tl, ti, AM_BIN)
  if err2 then return false, "remove", err2 end
  removed = removed + clips
  local placed, failed, kept = amPlaceTitles(t.id, c, tpl, ti, t.titles, edits)
  if placed == 0 then return false, "place", "Resolve не положил титры на таймлайн." end
  return true, {
    track = tl:GetTrackName("video", ti), index = ti, items = placed, failed = failed, removed = removed,
    kept_edits = kept, lost_edits = remembered - kept, new = new, uid = c.uid,
  }
end

AM_CMDS.subs_replace = function(t, c)
  local tl = c.tl
  local ti, new, removed = amFindTrack(tl, t.track), false, 0
  if ti then
    if #t.remove > 0 then
      local only = {}
      for _, r in ipairs(t.remove) do only[pathKey(r)] = true end
      local err
      removed, err = amDelete(t.id, c.project, tl, ti, c.bin, only)
      if err then return false, "remove", err end
    end
  elseif #t.clips > 0 then
    ti = amNewTrack(tl, trackBase(t))
    if not ti then return false, "no_track", "Не удалось добавить видеодорожку." end
    new = true
  else
    return false, "no_track", "Дорожки нет — уже удалили?"
  end
  local placed, missing = 0, 0
  if #t.clips > 0 then
    local map = amImport(t.id, c.project, c.bin, clipFiles(t.clips))
    placed, missing = amAppend(t.id, c.project, tl, ti, t.clips, map)
  end
  return true, {
    track = tl:GetTrackName("video", ti), index = ti, removed = removed, items = placed, missing = missing, new = new,
  }
end

AM_CMDS.subs_remove = function(t, c)
  local tl = c.tl
  local ti = amFindTrack(tl, t.track)
  if not ti then return false, "no_track", "Дорожки нет — уже удалили?" end
  local clips, err = amDelete(t.id, c.project, tl, ti, c.bin)
  if err then return false, "remove", err end
  local titles, err2 = amDeleteItems(t.id, tl, ownTitles(tl, ti))
  if err2 then return false, "remove", err2 end
  return true, { track = tl:GetTrackName("video", ti), index = ti, removed = clips + titles }
end

---------------------------------------------------------------------------------------------
-- Music: fitted WAV pieces (fades and level baked in) on audio tracks of their own, sound only.
-- Neighbouring pieces overlap by their cross-fade, so overlapping pieces alternate between
-- tracks. The files go into the task's bin; foreign clips and video are never touched, and
-- tracks are never deleted: an emptied music track is reused by the next placement.

AM_MUSIC_TRACK = "Музыка"
AM_MAX_LANES = 4

-- Pieces sorted by start, then length, each in the first lane that has ended by its start.
function amLanes(pieces)
  local sorted = {}
  for i, p in ipairs(pieces) do sorted[i] = p end
  table.sort(sorted, function(a, b)
    if a.frame ~= b.frame then return a.frame < b.frame end
    return a.frames < b.frames
  end)
  local lanes = {}
  for _, p in ipairs(sorted) do
    local lane
    for _, l in ipairs(lanes) do
      if l.last <= p.frame then lane = l; break end
    end
    if not lane then
      lane = { pieces = {}, last = 0 }
      lanes[#lanes + 1] = lane
    end
    lane.pieces[#lane.pieces + 1] = p
    lane.last = p.frame + p.frames
  end
  local out = {}
  for i, l in ipairs(lanes) do out[i] = l.pieces end
  return out
end

local function audioCount(tl) return tonumber(try(function() return tl:GetTrackCount("audio") end)) or 0 end
local function audioName(tl, i) return tostring(try(function() return tl:GetTrackName("audio", i) end) or "") end
local function audioItems(tl, i) return vals(try(function() return tl:GetItemListInTrack("audio", i) end)) end

-- One track per lane: first our emptied music tracks (stereo or of no kind, unlocked), in track
-- order, then new stereo tracks under the first free music name. {index, name} each; nil when a
-- track cannot be added.
function amAudioTracks(tl, base, need)
  local out = {}
  for i = 1, audioCount(tl) do
    if #out >= need then break end
    local name = audioName(tl, i)
    local kind = try(function() return tl:GetTrackSubType("audio", i) end)
    local locked = try(function() return tl:GetIsTrackLocked("audio", i) end)
    if isNumberedName(name, base) and #audioItems(tl, i) == 0 and (kind == nil or kind == "" or kind == "stereo")
        and locked ~= true then
      out[#out + 1] = { index = i, name = name }
    end
  end
  while #out < need do
    local taken = {}
    for i = 1, audioCount(tl) do taken[audioName(tl, i)] = true end
    local name, k = base, 2
    while taken[name] do name = base .. " " .. k; k = k + 1 end
    local before = audioCount(tl)
    if not try(function() return tl:AddTrack("audio", "stereo") end) then return nil end
    local idx = audioCount(tl)
    if idx <= before then return nil end
    pcall(function() tl:SetTrackName("audio", idx, name) end)
    out[#out + 1] = { index = idx, name = audioName(tl, idx) }
  end
  return out
end

-- The audio track of that name (the highest one), else of that number.
function amFindAudio(tl, track)
  if track == nil or track == "" then return nil end
  local n = audioCount(tl)
  for i = n, 1, -1 do
    if audioName(tl, i) == track then return i end
  end
  local k = tonumber(track)
  if k and k >= 1 and k <= n and k == math.floor(k) then return k end
  return nil
end

-- A piece's length in source frames: its timeline frames at the item's own rate (an imported
-- WAV takes the project's), cut to the file's end when rounding ran past it by a frame or two.
local function sourceFrames(item, frames, fps)
  local rate = num(try(function() return item:GetClipProperty("FPS") end))
  if not rate or rate <= 0 then rate = fps end
  local len = math.max(1, math.floor(frames * rate / fps + 0.5))
  local total = num(try(function() return item:GetClipProperty("Frames") end))
  if total and total > 0 and len > total and len - total <= 2 then len = total end
  return len
end

-- Lays the lanes on their tracks; per lane {track, index, items}, the pieces laid and the pieces
-- missing (no item, or refused by Resolve).
function amAppendAudio(id, project, tl, lanes, tracks, map, fps)
  local mp = project:GetMediaPool()
  local s0 = tonumber(try(function() return tl:GetStartFrame() end)) or 0
  local total = 0
  for _, lane in ipairs(lanes) do total = total + #lane end
  local records, placed, missing = jarr(), 0, 0
  for k, lane in ipairs(lanes) do
    local ti = tracks[k].index
    local infos = {}
    for _, p in ipairs(lane) do
      local item = map[pathKey(p.file)]
      if item then
        infos[#infos + 1] = {
          mediaPoolItem = item, startFrame = 0, endFrame = sourceFrames(item, p.frames, fps), trackIndex = ti,
          recordFrame = s0 + p.frame, mediaType = 2,
        }
      else
        missing = missing + 1
      end
    end
    local laid = 0
    for i = 1, #infos, AM_CHUNK do
      local got = vals(try(function() return mp:AppendToTimeline(slice(infos, i, AM_CHUNK)) end))
      for _, it in ipairs(got) do pcall(function() it:SetClipColor("Violet") end) end
      laid = laid + #got
      amState(id, placed + laid, total, "place")
    end
    placed = placed + laid
    missing = missing + (#infos - laid)
    records[#records + 1] = { track = audioName(tl, ti), index = ti, items = laid }
  end
  return records, placed, missing
end

AM_CMDS.audio_place = function(t, c)
  if #t.clips == 0 then return false, "bad_args", "Нет клипов." end
  local lanes = amLanes(t.clips)
  if #lanes > AM_MAX_LANES then return false, "bad_args", "Куски перекрываются больше чем по два." end
  local map = amImport(t.id, c.project, c.bin, clipFiles(t.clips))
  if not anyImported(map, t.clips) then return false, "import", "Resolve не принял файлы." end
  local base = (t.name and t.name ~= "") and t.name or AM_MUSIC_TRACK
  local tracks = amAudioTracks(c.tl, base, #lanes)
  if not tracks then return false, "no_track", "Не удалось добавить звуковую дорожку." end
  local records, placed, missing = amAppendAudio(t.id, c.project, c.tl, lanes, tracks, map, amFps(c.project, c.tl))
  if placed == 0 then return false, "place", "Resolve не положил музыку на таймлайн." end
  return true, {
    track = records[1].track, index = records[1].index, tracks = records, items = placed, missing = missing,
    uid = c.uid,
  }
end

AM_CMDS.audio_remove = function(t, c)
  local tl = c.tl
  local records, removed = jarr(), 0
  for name in tostring(t.track or ""):gmatch("[^\t]+") do
    local ti = amFindAudio(tl, name)
    if ti then
      local n, err = amDelete(t.id, c.project, tl, ti, c.bin, nil, "audio")
      if err then return false, "remove", err end
      records[#records + 1] = { track = audioName(tl, ti), index = ti, removed = n }
      removed = removed + n
    end
  end
  if #records == 0 then return false, "no_track", "Дорожки нет — уже удалили?" end
  return true, { track = records[1].track, index = records[1].index, removed = removed, tracks = records }
end

function amHandle(t)
  log("Автомонтаж ID=" .. tostring(t.id) .. " " .. tostring(t.cmd) .. " клипов=" .. #t.clips)
  amState(t.id, 0, 0, "start")
  local started = unixNow()
  local ok, res, code, msg = pcall(amRun, t)
  local answer = { id = t.id, state = "done" }
  if not ok then
    answer.ok, answer.error, answer.msg = false, "resolve", tostring(res)
  elseif res then
    answer.ok, answer.data = true, code
  else
    answer.ok, answer.error, answer.msg = false, code or "resolve", msg or ""
  end
  writeAtomic(F.task_result, jenc(answer))
  writeHeartbeat()
  log("Автомонтаж ID=" .. tostring(t.id) .. ": " .. (answer.ok and "ok" or answer.error) .. " "
      .. (answer.msg or "") .. string.format(", %d с", unixNow() - started))
end

---------------------------------------------------------------------------------------------
-- Channels, in the order the loop serves them. Each has a start step (remember the request that
-- is already there, so it is never run) and a tick step (serve a request with a new key).

CHANNEL_ORDER = { "task", "command", "param", "list", "delete", "reorder" }
CHANNELS = {}
LAST = { task = "", command = "", param = "", list = "", delete = "", reorder = "" }

CHANNELS.task = {
  start = function()
    local t = amParse(readall(F.task))
    if t then LAST.task = t.id end
    local text = readall(F.task_result)
    if text and text:find('"state":"run"', 1, true) then
      local id = text:match('"id":"([^"]*)"')
      if id then
        writeAtomic(F.task_result, jenc({
          id = id, state = "done", ok = false, error = "timeout", msg = "Мост перезапустился посреди команды.",
        }))
      end
    end
  end,
  tick = function()
    local t = amParse(readall(F.task))
    if t and t.id ~= LAST.task then
      LAST.task = t.id
      amHandle(t)
    end
  end,
}

---------------------------------------------------------------------------------------------
-- Start-up and the loop

local function findResolve()
  local g = try(function() return rawget(_G, "resolve") end)
  if g then return g end
  g = try(function() return resolve end)
  if g then return g end
  if type(Resolve) == "function" then return try(Resolve) end
  return nil
end

local function warmUp()
  local entries = vals(bmd.readdir(F.comps .. SEP .. "*.comp"))
  local best, bestSize, any = nil, 0, false
  for _, e in ipairs(entries) do
    local name = tostring(e.Name or "")
    if not e.IsDir and name:sub(-5) == ".comp" then
      any = true
      local size = tonumber(e.Size) or 0
      if size > bestSize then best, bestSize = name, size end
    end
  end
  if not any or not best then return "нечего греть (эффектов нет)" end
  local fusion = type(Fusion) == "function" and Fusion() or nil
  if not fusion then return "нет Fusion" end
  local comp = fusion:LoadComp(F.comps .. SEP .. best, true, true)
  if not comp then return "LoadComp не сработал" end
  pcall(function() comp:Close() end)
  return "ок (" .. best .. ")"
end

local function runChannel(name, step)
  local ch = CHANNELS[name]
  local fn = ch and ch[step]
  if not fn then return end
  local ok, err = pcall(fn)
  if not ok then log("канал " .. name .. ": ошибка " .. tostring(err)) end
end

-- Runs the bridge; gives the compiled new bridge.lua when it should run in this one's place.
local function main()
  math.randomseed(unixNow())
  RESOLVE = findResolve()
  if not RESOLVE then
    writeall(F.log, "FATAL: нет объекта resolve\n")
    return nil
  end
  ME = tostring({}) .. "|" .. tostring(os.clock()) .. "|" .. tostring(math.random(1, 1000000000))
  if heartbeatFresh() then return nil end
  writeall(F.owner, ME)
  bmd.wait(0.6)
  if readall(F.owner) ~= ME or heartbeatFresh() then return nil end

  -- What is in the folder now was left by earlier runs and is never served. It is taken before the
  -- first heartbeat: the program writes a new request as soon as it sees the heartbeat, and that
  -- one must be served even when it lands during the warm-up.
  runChannel("task", "start")
  SELF_SRC = readall(F.self)
  for _, name in ipairs(CHANNEL_ORDER) do
    if name ~= "task" then runChannel(name, "start") end
  end
  writeHeartbeat()

  local warmStart = unixNow()
  local ok, res = pcall(warmUp)
  log("Прогрев движка: " .. (ok and tostring(res) or "ошибка") .. ", " .. (unixNow() - warmStart) .. "с")
  log("Zelvo Bridge v2 запущен. lastID=" .. LAST.command)

  local dead, reload = 0, nil
  for tick = 1, 1000000 do
    if exists(F.stop) then
      log("stop.txt — останавливаюсь")
      os.remove(F.stop)
      break
    end
    if tick % 100 == 0 then
      local alive, pm = pcall(function() return RESOLVE:GetProjectManager() end)
      if alive and pm then
        dead = 0
      else
        dead = dead + 1
        if dead >= 2 then
          log("Resolve недоступен — останавливаю мост (анти-зомби)")
          break
        end
      end
      local src = readall(F.self)
      if src and SELF_SRC and src ~= SELF_SRC then
        local chunk = loadfile(F.self)
        if chunk then
          log("новая версия bridge.lua — перезапускаюсь")
          reload = chunk
          break
        end
      end
    end
    if tick % 10 == 0 then
      local owner = readall(F.owner)
      if owner and owner ~= ME then
        log("хозяин моста — другая копия, выхожу")
        break
      end
    end
    writeHeartbeat()
    for _, name in ipairs(CHANNEL_ORDER) do runChannel(name, "tick") end
    bmd.wait(0.08)
  end
  log("Zelvo Bridge завершён")
  return reload
end

local nextCopy = main()
if nextCopy then
  writeall(F.heartbeat, "0")
  if setfenv and getfenv then setfenv(nextCopy, getfenv(1)) end
  return nextCopy()
end
