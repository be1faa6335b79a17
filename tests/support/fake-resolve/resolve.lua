-- A fake DaVinci Resolve scripting API for tests: one world (projects, timelines, media pool,
-- Fusion compositions) loaded from a scenario table, a journal of every method call, a virtual
-- clock and per-call failure injection. Scripts written for Resolve run against it unchanged.
local setting = require("setting_text")

local fake = {}

local world          -- the loaded scenario state
local journal = {}   -- every method call, in order
local journal_file   -- open append handle when a journal path is set
local real = { time = os.time, clock = os.clock, date = os.date }

---------------------------------------------------------------------------------------------
-- Journal and describing values

local function describe(v, depth)
  depth = depth or 0
  local t = type(v)
  if t == "string" then return (string.format("%q", v):gsub("\\\n", "\\n")) end
  if t ~= "table" then return tostring(v) end
  local mt = getmetatable(v)
  if mt and mt.__class then
    local n = rawget(v, "__label")
    return "<" .. mt.__class .. (n and (":" .. n) or "") .. ">"
  end
  if depth > 2 then return "{...}" end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) and (type(a) == "number" or type(a) == "string") then return a < b end
    return type(a) < type(b)
  end)
  local parts = {}
  for _, k in ipairs(keys) do
    local val = describe(v[k], depth + 1)
    if type(k) == "number" then parts[#parts + 1] = val
    else parts[#parts + 1] = tostring(k) .. "=" .. val end
  end
  return "{" .. table.concat(parts, ", ") .. "}"
end
fake.describe = describe

local journal_on = true

local function record(class, label, method, args, n)
  if not journal_on then return nil end
  local shown = {}
  for i = 1, n do shown[i] = describe(args[i]) end
  local entry = {
    seq = #journal + 1, class = class, object = label, method = method,
    args = { unpack(args, 1, n) }, nargs = n, text = class .. "." .. method .. "(" .. table.concat(shown, ", ") .. ")",
  }
  journal[#journal + 1] = entry
  if journal_file then
    journal_file:write(entry.seq, "\t", entry.text, "\n")
    journal_file:flush()  -- a killed script still leaves what it did
  end
  return entry
end

function fake.journal() return journal end

-- Off: method calls are no longer recorded (long runs such as a day of bridge ticks).
function fake.set_journal_enabled(on) journal_on = on and true or false end

-- The calls of one method ("Timeline.AddTrack"), in order.
function fake.calls(name)
  local out = {}
  for _, e in ipairs(journal) do
    if e.class .. "." .. e.method == name then out[#out + 1] = e end
  end
  return out
end

function fake.set_journal_path(path)
  if journal_file then journal_file:close(); journal_file = nil end
  if path and path ~= "" then
    journal_file = assert(io.open(path, "a"))
  end
end

---------------------------------------------------------------------------------------------
-- Virtual clock: on when the scenario has `clock`; bmd.wait and the os functions then use it.

local function clock_on() return world and world.clock end

function fake.now()
  if clock_on() then return world.clock.now end
  return real.time()
end

function fake.advance(seconds)
  if clock_on() then world.clock.now = world.clock.now + (tonumber(seconds) or 0) end
end

local function clock_step()
  local c = clock_on()
  if c and c.step > 0 then c.now = c.now + c.step end
end

local function virtual_time(t)
  if t ~= nil then return real.time(t) end
  if not clock_on() then return real.time() end
  clock_step()
  return math.floor(world.clock.now)
end

local function virtual_clock()
  if not clock_on() then return real.clock() end
  clock_step()
  return world.clock.now - world.clock.start
end

local function virtual_date(fmt, t)
  if t == nil and clock_on() then t = math.floor(world.clock.now) end
  return real.date(fmt, t)
end

local function real_sleep(seconds)
  local ok, ffi = pcall(require, "ffi")
  if ok then
    pcall(ffi.cdef, "int poll(void *fds, unsigned long nfds, int timeout);")
    ffi.C.poll(nil, 0, math.floor(seconds * 1000))
  else
    os.execute("sleep " .. tonumber(seconds))
  end
end

-- Points the process-wide os.time/os.clock/os.date at the fake clock (scripts call them bare).
function fake.install_clock()
  os.time, os.clock, os.date = virtual_time, virtual_clock, virtual_date
end

function fake.restore_clock()
  os.time, os.clock, os.date = real.time, real.clock, real.date
end

---------------------------------------------------------------------------------------------
-- Classes: every method call goes through the journal and the failure queue.

local classes = {}

local function fail_outcome(class, method)
  local q = world and world.fail[class .. "." .. method]
  if not q or #q == 0 then return nil end
  return table.remove(q, 1)
end

local function class(name, fields)
  local methods = {}
  local mt = { __class = name }
  mt.__index = function(self, key)
    local m = methods[key]
    if m then
      return function(selfarg, ...)
        local n = select("#", ...)
        record(name, rawget(self, "__label"), key, { ... }, n)
        if selfarg ~= self then error(name .. "." .. key .. ": call it with ':'", 2) end
        local outcome = fail_outcome(name, key)
        if outcome == "raise" then error(name .. "." .. key .. ": injected failure", 2)
        elseif outcome == "nil" then return nil
        elseif outcome == "false" then return false end
        return m(self, ...)
      end
    end
    if fields then return fields(self, key) end
    return nil
  end
  mt.__tostring = function(self) return describe(self) end
  classes[name] = { methods = methods, mt = mt }
  return methods
end

local function new(classname, obj, label)
  obj.__label = label
  return setmetatable(obj, classes[classname].mt)
end

-- Lists come back keyed 1..n; a scenario may ask for a stray non-numeric key as Resolve adds.
local function list(items)
  local t = {}
  for i, v in ipairs(items) do t[i] = v end
  if world and world.list_extra_field then t.__flags = 0 end
  return t
end

local function ordered_values(t)
  local out = {}
  if type(t) ~= "table" then return out end
  for i = 1, math.huge do
    if t[i] == nil then break end
    out[#out + 1] = t[i]
  end
  return out
end

local uid = 0
local function next_uid(prefix)
  uid = uid + 1
  return string.format("%s-%04d", prefix, uid)
end

---------------------------------------------------------------------------------------------
-- Timecode

local function fps_of(tl)
  local n = tonumber(tl.settings.timelineFrameRate) or 24
  return math.floor(n + 0.5)
end

local function frame_to_tc(frame, fps, sep)
  local f = frame % fps
  local s = math.floor(frame / fps)
  return string.format("%02d:%02d:%02d%s%02d", math.floor(s / 3600), math.floor(s / 60) % 60, s % 60, sep, f)
end

local function tc_to_frame(tc, fps)
  if type(tc) ~= "string" then return nil end
  local h, m, s, f = tc:match("^(%d+):(%d%d):(%d%d)[:;](%d%d)$")
  if not h then return nil end
  return ((tonumber(h) * 60 + tonumber(m)) * 60 + tonumber(s)) * fps + tonumber(f)
end
fake.frame_to_tc, fake.tc_to_frame = frame_to_tc, tc_to_frame

---------------------------------------------------------------------------------------------
-- Fusion: compositions, tools, inputs

local Tool, Input, Output, Comp, Fusion

local function tool_by_name(comp, name)
  for _, t in ipairs(comp.all) do
    if t.name == name then return t end
  end
end

-- An animation curve on an input: keys (frame -> value), read between keys along a straight line
-- (Fusion draws Bézier curves; the ends and the keys themselves are what tests look at).
local Spline

local function new_spline(keys)
  local sp = new("BezierSpline", { keys = {} }, "BezierSpline")
  for f, v in pairs(keys or {}) do
    if type(f) == "number" then sp.keys[f] = type(v) == "table" and v[1] or v end
  end
  return sp
end
fake.new_spline = new_spline

local function spline_at(sp, time)
  local frames = {}
  for f in pairs(sp.keys) do frames[#frames + 1] = f end
  if #frames == 0 then return nil end
  table.sort(frames)
  if time <= frames[1] then return sp.keys[frames[1]] end
  if time >= frames[#frames] then return sp.keys[frames[#frames]] end
  for i = 2, #frames do
    local a, b = frames[i - 1], frames[i]
    if time <= b then
      local va, vb = sp.keys[a], sp.keys[b]
      if type(va) ~= "number" or type(vb) ~= "number" then return va end
      return va + (vb - va) * (time - a) / (b - a)
    end
  end
end

local function is_spline(v)
  local mt = getmetatable(v)
  return mt ~= nil and mt.__class == "BezierSpline"
end

local function make_tool(comp, spec, parent)
  local t = new("Tool", {
    comp = comp, name = spec.name, regid = spec.id or spec.regid or "Background",
    inputs = {}, data = {}, parent = parent, inner = {},
  }, spec.name)
  for id, v in pairs(spec.inputs or {}) do
    if type(v) == "table" and v.source then
      t.inputs[id] = { source = v.source, output = v.output or "Output" }
    elseif type(v) == "table" and v.keys then
      t.inputs[id] = { spline = new_spline(v.keys) }
    else
      t.inputs[id] = { value = v }
    end
  end
  for k, v in pairs(spec.data or {}) do t.data[k] = v end
  comp.all[#comp.all + 1] = t
  for _, inner in ipairs(spec.tools or {}) do
    t.inner[#t.inner + 1] = make_tool(comp, inner, t)
  end
  return t
end

local function make_comp(spec, label)
  local c = new("Composition", {
    all = {}, locked = 0, loaded = spec.loaded ~= false, name = spec.name or label, closed = false,
  }, spec.name or label)
  for _, ts in ipairs(spec.tools or {}) do make_tool(c, ts, nil) end
  return c
end
fake.make_comp = make_comp

local function unique_tool_name(comp, regid)
  local i = 1
  while tool_by_name(comp, regid .. i) do i = i + 1 end
  return regid .. i
end

-- Settings text tables (from bmd.readfile or a .comp/.setting file) into tool specs.
local function specs_from_setting(tbl)
  local tools = type(tbl) == "table" and tbl.Tools
  if type(tools) ~= "table" then return nil end
  local specs = {}
  local function one(name, def)
    local s = { name = name, id = setting.ctor(def) or "Background", inputs = {}, tools = {} }
    for id, inp in pairs(type(def.Inputs) == "table" and def.Inputs or {}) do
      if type(inp) == "table" and inp.SourceOp then
        s.inputs[id] = { source = inp.SourceOp, output = inp.Source or "Output" }
      elseif type(inp) == "table" then
        s.inputs[id] = inp.Value
      else
        s.inputs[id] = inp
      end
    end
    if type(def.CustomData) == "table" then s.data = def.CustomData end
    for _, iname in ipairs(setting.keys(def.Tools)) do
      s.tools[#s.tools + 1] = one(iname, def.Tools[iname])
    end
    return s
  end
  for _, name in ipairs(setting.keys(tools)) do
    specs[#specs + 1] = one(name, tools[name])
  end
  return specs
end

local function comp_to_text(comp)
  local lines = { "{", "\tTools = ordered() {" }
  local function emit(t, indent)
    lines[#lines + 1] = indent .. t.name .. " = " .. t.regid .. " {"
    lines[#lines + 1] = indent .. "\tInputs = {"
    local ids = {}
    for id in pairs(t.inputs) do ids[#ids + 1] = id end
    table.sort(ids)
    for _, id in ipairs(ids) do
      local inp = t.inputs[id]
      if inp.source then
        lines[#lines + 1] = string.format("%s\t\t%s = Input { SourceOp = %q, Source = %q, },", indent, id, inp.source, inp.output)
      elseif inp.value ~= nil then
        lines[#lines + 1] = string.format("%s\t\t%s = Input { Value = %s, },", indent, id, setting.literal(inp.value))
      end
    end
    lines[#lines + 1] = indent .. "\t},"
    if #t.inner > 0 then
      lines[#lines + 1] = indent .. "\tTools = ordered() {"
      for _, inner in ipairs(t.inner) do emit(inner, indent .. "\t\t") end
      lines[#lines + 1] = indent .. "\t},"
    end
    lines[#lines + 1] = indent .. "},"
  end
  for _, t in ipairs(comp.all) do
    if not t.parent then emit(t, "\t\t") end
  end
  lines[#lines + 1] = "\t},"
  lines[#lines + 1] = "}"
  return table.concat(lines, "\n") .. "\n"
end
fake.comp_to_text = comp_to_text

local function read_all(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local s = f:read("*a")
  f:close()
  return s
end

local function comp_from_file(path)
  local text = read_all(path)
  if not text then return nil, "no file" end
  local tbl, err = setting.parse(text)
  if not tbl then return nil, err end
  local specs = specs_from_setting(tbl)
  if not specs then return nil, "no Tools" end
  return make_comp({ tools = specs }, path:match("[^/]*$"))
end

Input = class("Input", nil)
function Input:GetConnectedOutput()
  local inp = self.tool.inputs[self.id]
  if not inp or not inp.source then return nil end
  local src = tool_by_name(self.tool.comp, inp.source)
  if not src or src.deleted then return nil end
  return new("Output", { tool = src, id = inp.output }, src.name .. "." .. inp.output)
end
function Input:ConnectTo(out)
  if out == nil then self.tool.inputs[self.id] = nil; return true end
  local mt = getmetatable(out)
  if not mt or mt.__class ~= "Output" then return false end
  self.tool.inputs[self.id] = { source = out.tool.name, output = out.id }
  return true
end
function Input:GetAttrs(name)
  local a = { INPS_ID = self.id, INPS_DataType = self.id:match("^Input") and "Image" or "Number" }
  if name then return a[name] end
  return a
end
function Input:GetTool() return self.tool end
-- input[frame] reads the value at a frame; input[frame] = v sets a key on an animated input, the
-- value of a still one.
local input_mt = classes.Input.mt
local input_index = input_mt.__index
input_mt.__index = function(self, key)
  if type(key) == "number" then return self.tool:GetInput(self.id, key) end
  return input_index(self, key)
end
input_mt.__newindex = function(self, key, v)
  if type(key) ~= "number" then rawset(self, key, v); return end
  local inp = self.tool.inputs[self.id]
  if inp and inp.spline then inp.spline.keys[key] = v else self.tool.inputs[self.id] = { value = v } end
end

Spline = class("BezierSpline", nil)
function Spline:GetKeyFrames()
  local out = {}
  for f, v in pairs(self.keys) do out[f] = { v } end
  return out
end
function Spline:SetKeyFrames(keys, replace)
  if replace then self.keys = {} end
  for f, v in pairs(keys or {}) do
    if type(f) == "number" then self.keys[f] = type(v) == "table" and v[1] or v end
  end
  return true
end
function Spline:GetValue(time) return spline_at(self, tonumber(time) or 0) end

Output = class("Output", nil)
function Output:GetTool() return self.tool end
function Output:GetConnectedInputs()
  local out = {}
  for _, t in ipairs(self.tool.comp.all) do
    for id, inp in pairs(t.inputs) do
      if inp.source == self.tool.name and inp.output == self.id and not t.deleted then
        out[#out + 1] = new("Input", { tool = t, id = id }, t.name .. "." .. id)
      end
    end
  end
  return list(out)
end

Tool = class("Tool", function(self, key)
  -- Inputs and the main output read as fields: tool.Text, tool.Output
  if key == "Output" then return new("Output", { tool = self, id = "Output" }, self.name .. ".Output") end
  if type(key) == "string" and self.inputs[key] then
    return new("Input", { tool = self, id = key }, self.name .. "." .. key)
  end
  return nil
end)
function Tool:GetAttrs(name)
  local a = { TOOLS_Name = self.name, TOOLS_RegID = self.regid }
  if name then return a[name] end
  return a
end
function Tool:SetAttrs(a)
  if type(a) == "table" and type(a.TOOLS_Name) == "string" then self.name = a.TOOLS_Name end
  return true
end
function Tool:GetData(key) if key == nil then return self.data end return self.data[key] end
function Tool:SetData(key, v) self.data[key] = v; return true end
-- The value of an input, at `time` when it is animated (at frame 0 when no time is given).
function Tool:GetInput(id, time)
  local inp = self.inputs[id]
  if not inp then return nil end
  if inp.spline then return spline_at(inp.spline, tonumber(time) or 0) end
  return inp.value
end
-- The animation curve of an input; nil when it holds a still value.
function fake.input_spline(tool, id)
  local inp = tool.inputs[id]
  return inp and inp.spline
end
function Tool:SetInput(id, v)
  if self.deleted then return false end
  self.inputs[id] = { value = v }
  return true
end
-- tool.Input = value (or = BezierSpline({...})) sets an input, as in Fusion; input ids begin with a
-- capital letter, the model's own fields do not.
classes.Tool.mt.__newindex = function(self, key, v)
  if type(key) == "string" and key:match("^%u") then
    if is_spline(v) then self.inputs[key] = { spline = v } else self:SetInput(key, v) end
    return
  end
  rawset(self, key, v)
end
function Tool:GetInputList()
  local ids = {}
  for id in pairs(self.inputs) do ids[#ids + 1] = id end
  table.sort(ids)
  local out = {}
  for i, id in ipairs(ids) do out[i] = new("Input", { tool = self, id = id }, self.name .. "." .. id) end
  return list(out)
end
function Tool:GetOutputList()
  return list({ new("Output", { tool = self, id = "Output" }, self.name .. ".Output") })
end
function Tool:Delete()
  local comp = self.comp
  local gone = { [self] = true }
  for _, t in ipairs(self.inner) do gone[t] = true end
  local keep = {}
  for _, t in ipairs(comp.all) do
    if gone[t] then t.deleted = true else keep[#keep + 1] = t end
  end
  comp.all = keep
  -- Inputs fed by a deleted tool lose their connection, as in Fusion.
  for _, t in ipairs(keep) do
    for id, inp in pairs(t.inputs) do
      if inp.source then
        for g in pairs(gone) do
          if g.name == inp.source then t.inputs[id] = { value = nil } end
        end
      end
    end
  end
  return true
end

Comp = class("Composition", nil)
function Comp:Lock() self.locked = self.locked + 1; return true end
function Comp:Unlock() if self.locked > 0 then self.locked = self.locked - 1 end; return true end
function Comp:IsLocked() return self.locked > 0 end
function Comp:StartUndo() return true end
function Comp:EndUndo() return true end
function Comp:GetToolList(selected, regid)
  local out = {}
  for _, t in ipairs(self.all) do
    if (not selected or t.selected) and (regid == nil or t.regid == regid) then out[#out + 1] = t end
  end
  return list(out)
end
function Comp:FindTool(name)
  local t = tool_by_name(self, name)
  return t
end
function Comp:AddTool(regid, x, y)
  if type(regid) ~= "string" then return nil end
  return make_tool(self, { name = unique_tool_name(self, regid), id = regid }, nil)
end
function Comp:SetActiveTool(t) self.active = t; return true end
function Comp:GetActiveTool() return self.active end
-- A composition not loaded in the engine refuses pastes, as Resolve's do.
function Comp:Paste(tbl)
  if not self.loaded then return false end
  local specs = specs_from_setting(tbl)
  if not specs then return false end
  for _, s in ipairs(specs) do
    if tool_by_name(self, s.name) then s.name = unique_tool_name(self, s.id) end
    make_tool(self, s, nil)
  end
  return true
end
function Comp:Execute(text)
  local fn = loadstring(text)
  if not fn then return false end
  local env = setmetatable({ comp = self, BezierSpline = new_spline }, { __index = _G })
  setfenv(fn, env)
  return pcall(fn)
end
function Comp:GetAttrs(name)
  local a = { COMPS_Name = self.name, COMPS_FileName = self.file or "" }
  if name then return a[name] end
  return a
end
function Comp:Close() self.closed = true; return true end
function Comp:Save(path)
  local f = io.open(path, "wb")
  if not f then return false end
  f:write(comp_to_text(self))
  f:close()
  return true
end

local FontManager = class("FontManager", nil)
function FontManager:AddFont(path) world.fonts[#world.fonts + 1] = path; return true end

local ActionManager = class("ActionManager", nil)
function ActionManager:GetActions() return list(world.fusion.actions) end

Fusion = class("Fusion", function(self, key)
  if key == "FontManager" then return self.font_manager end
  if key == "ActionManager" then return self.action_manager end
  return nil
end)
function Fusion:GetCurrentComp() return world.fusion.current_comp end
function Fusion:LoadComp(path)
  -- A slow load lets the host run other scripts meanwhile, as Resolve's own loads do.
  if world.fusion.load_seconds and coroutine.running() then coroutine.yield(world.fusion.load_seconds) end
  local c = comp_from_file(path)
  if not c then return nil end
  c.file = path
  world.fusion.loaded[#world.fusion.loaded + 1] = c
  return c
end
local action_handler  -- set by a host that carries actions out (fake_host.lua, fuscript's live mode)

function fake.set_action_handler(fn) action_handler = fn end

function Fusion:DoAction(name, args)
  world.fusion.done[#world.fusion.done + 1] = { name = name, args = args }
  if action_handler then return action_handler(name, args) ~= false end
  return true
end

-- "UserData:x" -> <user data folder>/x; other paths unchanged.
function fake.map_path(p)
  if type(p) ~= "string" then return nil end
  local rest = p:match("^UserData:(.*)$")
  if rest then return world.fusion.user_data_dir .. "/" .. rest end
  return p
end
function Fusion:MapPath(p) return fake.map_path(p) end
function Fusion:GetAttrs(name)
  local a = { FUSIONS_Version = world.resolve.version }
  if name then return a[name] end
  return a
end

---------------------------------------------------------------------------------------------
-- Resolve side

local Resolve = class("Resolve", nil)
local ProjectManager = class("ProjectManager", nil)
local Project = class("Project", nil)
local MediaPool = class("MediaPool", nil)
local Folder = class("Folder", nil)
local MediaPoolItem = class("MediaPoolItem", nil)
local Timeline = class("Timeline", nil)
local TimelineItem = class("TimelineItem", nil)
local NodeGraph = class("Graph", nil)

local PAGES = { media = true, cut = true, edit = true, fusion = true, color = true, fairlight = true, deliver = true }
local KINDS = { video = "Video", audio = "Audio", subtitle = "Subtitle" }

local function media_type_of(path)
  local ext = (path:match("%.([%w]+)$") or ""):lower()
  if ext == "wav" or ext == "mp3" or ext == "aac" or ext == "flac" or ext == "m4a" then return "Audio" end
  if ext == "png" or ext == "jpg" or ext == "jpeg" or ext == "tif" or ext == "tiff" then return "Still" end
  return "Video + Audio"
end

local function make_clip(folder, spec)
  local path = spec.path or ""
  local c = new("MediaPoolItem", {
    name = spec.name or path:match("[^/]*$"), folder = folder, id = next_uid("clip"),
    props = {
      ["File Path"] = path,
      ["FPS"] = tostring(spec.fps or world.default_fps),
      ["Frames"] = tostring(spec.frames or 100),
      ["Type"] = spec.type or (path ~= "" and media_type_of(path)) or "Fusion Title",
    },
  }, spec.name or path:match("[^/]*$"))
  c.props["Clip Name"] = c.name
  c.template = spec.comp  -- a title template: its composition, copied into every title made from it
  folder.clips[#folder.clips + 1] = c
  return c
end

local function make_folder(spec, parent)
  local f = new("Folder", { name = spec.name or "Master", parent = parent, clips = {}, subs = {}, id = next_uid("bin") }, spec.name or "Master")
  for _, cs in ipairs(spec.clips or {}) do make_clip(f, cs) end
  for _, fs in ipairs(spec.folders or {}) do f.subs[#f.subs + 1] = make_folder(fs, f) end
  return f
end

local function each_clip(folder, fn)
  for _, c in ipairs(folder.clips) do fn(c) end
  for _, s in ipairs(folder.subs) do each_clip(s, fn) end
end

local function find_clip(project, name_or_path)
  local found
  each_clip(project.root, function(c)
    if not found and (c.name == name_or_path or c.props["File Path"] == name_or_path) then found = c end
  end)
  return found
end

local function make_item(tl, kind, track, spec, clip)
  local it = new("TimelineItem", {
    timeline = tl, kind = kind, track = track, name = spec.name or (clip and clip.name) or "Clip",
    start = spec.start or tl.start_frame, duration = spec.duration or 100,
    source_start = spec.source_start or 0, clip = clip, enabled = spec.enabled ~= false,
    color = spec.color or "", comps = {}, id = next_uid("item"), props = {},
    nodes = {},
  }, spec.name or (clip and clip.name) or "Clip")
  for i, cs in ipairs(spec.comps or {}) do it.comps[#it.comps + 1] = make_comp(cs, "Composition " .. i) end
  for _, ns in ipairs(spec.nodes or {}) do
    it.nodes[#it.nodes + 1] = { label = ns.label or "", lut = ns.lut or "", tools = ns.tools or {} }
  end
  track.items[#track.items + 1] = it
  table.sort(track.items, function(a, b) return a.start < b.start end)
  return it
end

local function add_track(tl, kind, spec)
  local tracks = tl.tracks[kind]
  local n = #tracks + 1
  local t = {
    name = spec.name or (KINDS[kind] .. " " .. n), enabled = spec.enabled ~= false, locked = spec.locked == true,
    subtype = spec.subtype or (kind == "audio" and "stereo" or ""), items = {},
  }
  tracks[n] = t
  return t
end

local function make_timeline(project, spec)
  local fps = spec.fps or project.settings.timelineFrameRate or world.default_fps
  local tl = new("Timeline", {
    project = project, name = spec.name or "Timeline 1", id = next_uid("tl"),
    start_frame = spec.start_frame or 86400, tracks = { video = {}, audio = {}, subtitle = {} },
    settings = {}, tc_sep = spec.tc_separator or ":",
  }, spec.name or "Timeline 1")
  for k, v in pairs(project.settings) do tl.settings[k] = v end
  for k, v in pairs(spec.settings or {}) do tl.settings[k] = tostring(v) end
  tl.settings.timelineFrameRate = tostring(fps)
  if spec.width then tl.settings.timelineResolutionWidth = tostring(spec.width) end
  if spec.height then tl.settings.timelineResolutionHeight = tostring(spec.height) end
  tl.playhead = spec.playhead or tl.start_frame
  local tracks = spec.tracks or {}
  for kind in pairs(KINDS) do
    for _, ts in ipairs(tracks[kind] or {}) do
      local t = add_track(tl, kind, ts)
      for _, is in ipairs(ts.items or {}) do
        make_item(tl, kind, t, is, is.clip and find_clip(project, is.clip))
      end
    end
  end
  if #tl.tracks.video == 0 and not spec.tracks then add_track(tl, "video", {}) end
  if #tl.tracks.audio == 0 and not spec.tracks then add_track(tl, "audio", {}) end
  return tl
end

local function make_project(spec)
  local p = new("Project", {
    name = spec.name or "Untitled Project", id = next_uid("proj"), settings = {}, timelines = {},
    saves = 0, render = spec.render or {}, stills = {},
  }, spec.name or "Untitled Project")
  for k, v in pairs(spec.settings or {}) do p.settings[k] = tostring(v) end
  if spec.fps then p.settings.timelineFrameRate = tostring(spec.fps) end
  p.settings.timelineFrameRate = p.settings.timelineFrameRate or tostring(world.default_fps)
  p.root = make_folder(spec.media or {}, nil)
  p.current_folder = p.root
  p.media_pool = new("MediaPool", { project = p }, p.name)
  for _, ts in ipairs(spec.timelines or {}) do p.timelines[#p.timelines + 1] = make_timeline(p, ts) end
  local cur = spec.current_timeline
  if cur == nil then cur = 1 end
  if type(cur) == "number" then p.current_timeline = p.timelines[cur]
  elseif type(cur) == "string" then
    for _, tl in ipairs(p.timelines) do if tl.name == cur then p.current_timeline = tl end end
  end
  return p
end

-- Resolve ----------------------------------------------------------------------------------
function Resolve:GetProjectManager() return world.pm end
function Resolve:GetVersionString() return world.resolve.version end
function Resolve:GetVersion()
  local parts = {}
  for n in world.resolve.version:gmatch("%d+") do parts[#parts + 1] = tonumber(n) end
  parts[#parts + 1] = ""
  return list(parts)
end
function Resolve:GetProductName() return world.resolve.product end
function Resolve:Fusion() return world.fusion.object end
function Resolve:GetCurrentPage() return world.resolve.page end
function Resolve:OpenPage(name)
  if not PAGES[name] then return false end
  world.resolve.page = name
  return true
end

-- ProjectManager ---------------------------------------------------------------------------
function ProjectManager:GetCurrentProject() return world.current_project end
function ProjectManager:GetProjectListInCurrentFolder()
  local names = {}
  for i, p in ipairs(world.projects) do names[i] = p.name end
  return list(names)
end
function ProjectManager:LoadProject(name)
  for _, p in ipairs(world.projects) do
    if p.name == name then world.current_project = p; return p end
  end
  return nil
end
function ProjectManager:CreateProject(name)
  for _, p in ipairs(world.projects) do if p.name == name then return nil end end
  local p = make_project({ name = name })
  world.projects[#world.projects + 1] = p
  world.current_project = p
  return p
end
function ProjectManager:CloseProject(p)
  if world.current_project ~= p then return false end
  world.current_project = nil
  return true
end
function ProjectManager:SaveProject()
  if not world.current_project then return false end
  world.current_project.saves = world.current_project.saves + 1
  return true
end

-- Project ----------------------------------------------------------------------------------
local function rendering(p)
  local r = p.render
  if r.until_time then return fake.now() < r.until_time end
  return r.in_progress == true
end

function Project:GetName() return self.name end
function Project:SetName(n) self.name = n; return true end
function Project:GetUniqueId() return self.id end
function Project:GetCurrentTimeline() return self.current_timeline end
function Project:SetCurrentTimeline(tl)
  for _, t in ipairs(self.timelines) do
    if t == tl then self.current_timeline = tl; return true end
  end
  return false
end
function Project:GetTimelineCount() return #self.timelines end
function Project:GetTimelineByIndex(i) return self.timelines[tonumber(i) or 0] end
function Project:GetSetting(name)
  if name == nil or name == "" then
    local all = {}
    for k, v in pairs(self.settings) do all[k] = v end
    return all
  end
  return self.settings[name] or ""
end
function Project:SetSetting(name, v) self.settings[name] = tostring(v); return true end
function Project:GetMediaPool() return self.media_pool end
function Project:IsRenderingInProgress() return rendering(self) end
function Project:GetRenderJobList()
  local out = {}
  for i, j in ipairs(self.render.jobs or {}) do
    out[i] = { JobId = j.id, TimelineName = j.timeline, TargetDir = j.target_dir, OutputFilename = j.file }
  end
  return list(out)
end
function Project:GetRenderJobStatus(id)
  for _, j in ipairs(self.render.jobs or {}) do
    if j.id == id then
      local busy = rendering(self) and j.status ~= "Complete"
      return { JobStatus = busy and "Rendering" or (j.status or "Ready"), CompletionPercentage = j.percent or (busy and 50 or 0) }
    end
  end
  return {}
end
function Project:StartRendering() self.render.in_progress = true; return true end
function Project:StopRendering() self.render.in_progress = false; self.render.until_time = nil; return true end
function Project:ExportCurrentFrameAsStill(path)
  local f = type(path) == "string" and io.open(path, "wb")
  if not f then return false end
  f:write("FAKE STILL\n")
  f:close()
  self.stills[#self.stills + 1] = path
  return true
end
function Project:RefreshLUTList() return true end

-- MediaPool --------------------------------------------------------------------------------
function MediaPool:GetRootFolder() return self.project.root end
function MediaPool:GetCurrentFolder() return self.project.current_folder end
function MediaPool:SetCurrentFolder(f)
  local mt = getmetatable(f)
  if not mt or mt.__class ~= "Folder" then return false end
  self.project.current_folder = f
  return true
end
function MediaPool:AddSubFolder(parent, name)
  local mt = getmetatable(parent)
  if not mt or mt.__class ~= "Folder" or type(name) ~= "string" then return nil end
  local f = make_folder({ name = name }, parent)
  parent.subs[#parent.subs + 1] = f
  return f
end

local function file_exists(path)
  local f = io.open(path, "rb")
  if f then f:close(); return true end
  return false
end

-- The length in seconds of a PCM WAV file on disk (its data chunk over its byte rate); nil for
-- anything else.
local function wav_seconds(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local head = f:read(65536) or ""
  f:close()
  local function u32(at)
    local a, b, c, d = head:byte(at, at + 3)
    if not d then return nil end
    return a + b * 256 + c * 65536 + d * 16777216
  end
  if head:sub(1, 4) ~= "RIFF" or head:sub(9, 12) ~= "WAVE" then return nil end
  local pos, byte_rate = 13, nil
  while pos + 8 <= #head + 1 do
    local id, size = head:sub(pos, pos + 3), u32(pos + 4)
    if not size then return nil end
    if id == "fmt " then byte_rate = u32(pos + 16) end
    if id == "data" then
      if not byte_rate or byte_rate == 0 then return nil end
      return size / byte_rate
    end
    pos = pos + 8 + size + (size % 2)
  end
  return nil
end

-- Known files come from the scenario's `files`; other paths must exist on disk. A file already
-- anywhere in the pool is skipped, as Resolve does. A sound file from disk takes the project's
-- rate, and a WAV its length in frames at that rate.
function MediaPool:ImportMedia(paths)
  local p = self.project
  local out = {}
  local wanted = type(paths) == "string" and { paths } or ordered_values(paths)
  for _, path in ipairs(wanted) do
    if type(path) == "string" and not find_clip(p, path) then
      local known = world.files[path]
      if known or file_exists(path) then
        local spec = { path = path }
        for k, v in pairs(known or {}) do spec[k] = v end
        if not known and media_type_of(path) == "Audio" then
          spec.fps = tonumber(p.settings.timelineFrameRate) or world.default_fps
          local secs = wav_seconds(path)
          if secs then spec.frames = math.floor(secs * spec.fps) end
        end
        out[#out + 1] = make_clip(p.current_folder, spec)
      end
    end
  end
  return list(out)
end

function MediaPool:ImportFolderFromFile(path)
  if type(path) ~= "string" or not (world.files[path] or file_exists(path)) then return false end
  local name = path:match("([^/]*)%.[^./]*$") or path:match("[^/]*$")
  local spec = world.files[path] and world.files[path].folder or { name = name }
  local f = make_folder(spec, self.project.current_folder)
  local cur = self.project.current_folder
  cur.subs[#cur.subs + 1] = f
  return true
end

function MediaPool:CreateEmptyTimeline(name)
  local p = self.project
  for _, t in ipairs(p.timelines) do if t.name == name then return nil end end
  local tl = make_timeline(p, { name = name })
  p.timelines[#p.timelines + 1] = tl
  p.current_timeline = tl
  return tl
end

local function refused(kind, name)
  for _, n in ipairs(world.refuse[kind] or {}) do if n == name then return true end end
  return false
end

local function track_end(track)
  local e = 0
  for _, it in ipairs(track.items) do e = math.max(e, it.start + it.duration) end
  return e
end

-- Each clip info (or bare media-pool item) becomes an item on the current timeline; endFrame is
-- exclusive. mediaType 1 = video only, 2 = audio only, absent = both (the video item is returned).
function MediaPool:AppendToTimeline(infos)
  local tl = self.project.current_timeline
  if not tl then return list({}) end
  local out = {}
  local given = ordered_values(infos)
  if #given == 0 and getmetatable(infos) then given = { infos } end
  for _, info in ipairs(given) do
    local mt = getmetatable(info)
    if mt and mt.__class == "MediaPoolItem" then info = { mediaPoolItem = info } end
    local clip = type(info) == "table" and info.mediaPoolItem
    local cmt = getmetatable(clip)
    if cmt and cmt.__class == "MediaPoolItem" and not refused("append", clip.name) then
      local s = tonumber(info.startFrame) or 0
      local e = tonumber(info.endFrame) or (tonumber(clip.props["Frames"]) or 100)
      local ti = tonumber(info.trackIndex) or 1
      local kinds = {}
      local ctype = clip.props["Type"]
      if info.mediaType == 1 then kinds = { "video" }
      elseif info.mediaType == 2 then kinds = { "audio" }
      elseif ctype == "Audio" then kinds = { "audio" }
      elseif ctype == "Video + Audio" then kinds = { "video", "audio" }
      else kinds = { "video" } end
      local placed
      for _, kind in ipairs(kinds) do
        local track = tl.tracks[kind][ti]
        if track and not track.locked and e > s then
          local rec = tonumber(info.recordFrame) or math.max(tl.start_frame, track_end(track))
          if clip.template then
            -- A title: no media-pool item of its own, the template's composition, its length
            -- taken from the template's rate to the timeline's.
            local rate = tonumber(clip.props["FPS"]) or fps_of(tl)
            local len = math.max(1, math.floor((e - s) * fps_of(tl) / rate + 0.5))
            local it = make_item(tl, kind, track, { start = rec, duration = len, source_start = s, name = clip.name,
              comps = { clip.template } }, nil)
            it.template = clip
            placed = placed or it
          elseif kind == "audio" and ctype == "Audio" then
            -- A sound file: the range is in its own frames, refused past the file's end; its
            -- length on the timeline is taken from its rate to the timeline's.
            local rate = tonumber(clip.props["FPS"]) or fps_of(tl)
            local total = tonumber(clip.props["Frames"]) or 0
            if e <= total then
              local len = math.max(1, math.floor((e - s) * fps_of(tl) / rate + 0.5))
              placed = placed or make_item(tl, kind, track, { start = rec, duration = len, source_start = s }, clip)
            end
          else
            local it = make_item(tl, kind, track, { start = rec, duration = e - s, source_start = s }, clip)
            placed = placed or it
          end
        end
      end
      if placed then out[#out + 1] = placed end
    end
  end
  return list(out)
end

function MediaPool:DeleteClips(clips)
  local gone = {}
  for _, c in ipairs(ordered_values(clips)) do gone[c] = true end
  local function sweep(f)
    local keep = {}
    for _, c in ipairs(f.clips) do if not gone[c] then keep[#keep + 1] = c end end
    f.clips = keep
    for _, s in ipairs(f.subs) do sweep(s) end
  end
  sweep(self.project.root)
  return true
end

-- Folder -----------------------------------------------------------------------------------
function Folder:GetName() return self.name end
function Folder:GetUniqueId() return self.id end
function Folder:GetSubFolderList() return list(self.subs) end
function Folder:GetClipList() return list(self.clips) end
function Folder:GetIsFolderStale() return false end

-- MediaPoolItem ----------------------------------------------------------------------------
function MediaPoolItem:GetName() return self.name end
function MediaPoolItem:GetUniqueId() return self.id end
function MediaPoolItem:GetMediaId() return self.id end
function MediaPoolItem:GetClipProperty(name)
  if name == nil or name == "" then
    local all = {}
    for k, v in pairs(self.props) do all[k] = v end
    return all
  end
  return self.props[name] or ""
end
function MediaPoolItem:SetClipProperty(name, v)
  self.props[name] = tostring(v)
  if name == "Clip Name" then self.name = tostring(v) end
  return true
end

-- Timeline ---------------------------------------------------------------------------------
local function track_of(tl, kind, i)
  local tracks = tl.tracks[kind]
  return tracks and tracks[tonumber(i) or 0]
end

function Timeline:GetName() return self.name end
function Timeline:SetName(n)
  if type(n) ~= "string" or n == "" then return false end
  self.name = n
  return true
end
function Timeline:GetUniqueId() return self.id end
function Timeline:GetStartFrame() return self.start_frame end
function Timeline:GetEndFrame()
  local e = self.start_frame
  for kind in pairs(KINDS) do
    for _, t in ipairs(self.tracks[kind]) do e = math.max(e, track_end(t)) end
  end
  return e
end
function Timeline:GetStartTimecode() return frame_to_tc(self.start_frame, fps_of(self), self.tc_sep) end
function Timeline:GetSetting(name)
  if name == nil or name == "" then
    local all = {}
    for k, v in pairs(self.settings) do all[k] = v end
    return all
  end
  return self.settings[name] or ""
end
function Timeline:SetSetting(name, v) self.settings[name] = tostring(v); return true end
function Timeline:GetTrackCount(kind) return self.tracks[kind] and #self.tracks[kind] or 0 end
function Timeline:GetTrackName(kind, i) local t = track_of(self, kind, i); return t and t.name or "" end
function Timeline:SetTrackName(kind, i, name)
  local t = track_of(self, kind, i)
  if not t or type(name) ~= "string" then return false end
  t.name = name
  return true
end
function Timeline:GetIsTrackEnabled(kind, i) local t = track_of(self, kind, i); return t and t.enabled or false end
function Timeline:SetTrackEnable(kind, i, on)
  local t = track_of(self, kind, i)
  if not t then return false end
  t.enabled = on and true or false
  return true
end
function Timeline:GetIsTrackLocked(kind, i) local t = track_of(self, kind, i); return t and t.locked or false end
function Timeline:SetTrackLock(kind, i, on)
  local t = track_of(self, kind, i)
  if not t then return false end
  t.locked = on and true or false
  return true
end
function Timeline:GetTrackSubType(kind, i) local t = track_of(self, kind, i); return t and t.subtype or "" end
function Timeline:AddTrack(kind, subtype)
  if not KINDS[kind] then return false end
  add_track(self, kind, { subtype = kind == "audio" and (subtype or "stereo") or nil })
  return true
end
function Timeline:DeleteTrack(kind, i)
  local tracks = self.tracks[kind]
  i = tonumber(i)
  if not tracks or not i or not tracks[i] then return false end
  table.remove(tracks, i)
  return true
end
function Timeline:GetItemListInTrack(kind, i)
  local t = track_of(self, kind, i)
  if not t then return nil end
  return list(t.items)
end
function Timeline:GetCurrentTimecode() return frame_to_tc(self.playhead, fps_of(self), self.tc_sep) end
function Timeline:SetCurrentTimecode(tc)
  local f = tc_to_frame(tc, fps_of(self))
  if not f then return false end
  self.playhead = f
  return true
end
-- The topmost enabled video item under the playhead.
function Timeline:GetCurrentVideoItem()
  for i = #self.tracks.video, 1, -1 do
    local t = self.tracks.video[i]
    if t.enabled then
      for _, it in ipairs(t.items) do
        if it.start <= self.playhead and self.playhead < it.start + it.duration then return it end
      end
    end
  end
  return nil
end
function Timeline:DeleteClips(items)
  local all_ok = true
  for _, it in ipairs(ordered_values(items)) do
    local mt = getmetatable(it)
    if not mt or mt.__class ~= "TimelineItem" or refused("delete", it.name) or it.track.locked then
      all_ok = false
    else
      local keep = {}
      for _, x in ipairs(it.track.items) do if x ~= it then keep[#keep + 1] = x end end
      it.track.items = keep
      it.deleted = true
    end
  end
  return all_ok
end

-- TimelineItem -----------------------------------------------------------------------------
function TimelineItem:GetName() return self.name end
function TimelineItem:SetName(n) self.name = tostring(n); return true end
function TimelineItem:GetUniqueId() return self.id end
function TimelineItem:GetStart() return self.start end
function TimelineItem:GetEnd() return self.start + self.duration end
function TimelineItem:GetDuration() return self.duration end
function TimelineItem:GetLeftOffset() return self.source_start end
function TimelineItem:GetSourceStartFrame() return self.source_start end
function TimelineItem:GetSourceEndFrame() return self.source_start + self.duration end
function TimelineItem:GetMediaPoolItem() return self.clip end
function TimelineItem:GetTrackTypeAndIndex()
  for i, t in ipairs(self.timeline.tracks[self.kind]) do
    if t == self.track then return list({ self.kind, i }) end
  end
  return nil
end
function TimelineItem:GetClipEnabled() return self.enabled end
function TimelineItem:SetClipEnabled(on) self.enabled = on and true or false; return true end
function TimelineItem:GetClipColor() return self.color end
function TimelineItem:SetClipColor(c) self.color = tostring(c); return true end
function TimelineItem:ClearClipColor() self.color = ""; return true end
function TimelineItem:GetProperty(name)
  if name == nil then return self.props end
  return self.props[name]
end
function TimelineItem:SetProperty(name, v) self.props[name] = v; return true end
function TimelineItem:SetClipProperty(name, v)
  if name == "Clip Name" then self.name = tostring(v) end
  self.props[name] = v
  return true
end
function TimelineItem:GetFusionCompCount() return #self.comps end
function TimelineItem:GetFusionCompByIndex(i) return self.comps[tonumber(i) or 0] end
function TimelineItem:GetFusionCompNameList()
  local names = {}
  for i, c in ipairs(self.comps) do names[i] = c.name end
  return list(names)
end
function TimelineItem:AddFusionComp()
  local c = make_comp({ name = "Composition " .. (#self.comps + 1), tools = {
    { name = "MediaIn1", id = "MediaIn" },
    { name = "MediaOut1", id = "MediaOut", inputs = { Input = { source = "MediaIn1" } } },
  } }, "Composition")
  self.comps[#self.comps + 1] = c
  return c
end
-- Importing resets the clip's name to its media name, as Resolve does.
function TimelineItem:ImportFusionComp(path)
  local c = type(path) == "string" and comp_from_file(path)
  if not c then return nil end
  c.name = "Composition " .. (#self.comps + 1)
  self.comps[#self.comps + 1] = c
  if self.clip then self.name = self.clip.name end
  return c
end
function TimelineItem:ExportFusionComp(path, i)
  local c = self.comps[tonumber(i) or 0]
  if not c or type(path) ~= "string" then return false end
  local f = io.open(path, "wb")
  if not f then return false end
  f:write(comp_to_text(c))
  f:close()
  return true
end
function TimelineItem:GetNodeGraph()
  return new("Graph", { item = self }, self.name)
end
function TimelineItem:SetLUT(n, path) return NodeGraph.SetLUT({ item = self }, n, path) end
function TimelineItem:SetCDL(cdl) self.cdl = cdl; return type(cdl) == "table" end

-- Node graph -------------------------------------------------------------------------------
function NodeGraph:GetNumNodes() return #self.item.nodes end
function NodeGraph:GetToolsInNode(n)
  local node = self.item.nodes[tonumber(n) or 0]
  if not node then return nil end
  return list(node.tools)
end
function NodeGraph:GetLUT(n) local node = self.item.nodes[tonumber(n) or 0]; return node and node.lut or "" end
function NodeGraph:SetLUT(n, path)
  local node = self.item.nodes[tonumber(n) or 0]
  if not node or type(path) ~= "string" then return false end
  node.lut = path
  return true
end
function NodeGraph:GetNodeLabel(n) local node = self.item.nodes[tonumber(n) or 0]; return node and node.label or "" end

---------------------------------------------------------------------------------------------
-- Scenario loading

-- A scenario is a Lua file returning a table (see scenarios/ and README.md).
function fake.load(sc)
  sc = sc or {}
  uid = 0
  action_handler = nil
  journal = {}
  world = {
    running = sc.running ~= false,
    default_fps = sc.default_fps or 24,
    resolve = {
      version = sc.version or "19.1.4.11", product = sc.product or "DaVinci Resolve Studio",
      page = sc.page or "edit",
    },
    projects = {}, fonts = {}, files = sc.files or {}, refuse = sc.refuse or {},
    fail = {}, list_extra_field = sc.list_extra_field == true, hidden = {},
  }
  for k, outcomes in pairs(sc.fail or {}) do
    local q = {}
    for i, o in ipairs(outcomes) do q[i] = o end
    world.fail[k] = q
  end
  for _, g in ipairs(sc.hide_globals or {}) do world.hidden[g] = true end
  if sc.clock then
    local start = sc.clock.start or 1700000000
    world.clock = { start = start, now = start, step = sc.clock.step or 0 }
  end
  if sc.seed then math.randomseed(sc.seed) end
  for _, ps in ipairs(sc.projects or {}) do world.projects[#world.projects + 1] = make_project(ps) end
  if sc.current_project ~= false then
    local cur = sc.current_project or 1
    for i, p in ipairs(world.projects) do
      if i == cur or p.name == cur then world.current_project = p end
    end
  end
  local fs = sc.fusion or {}
  local home = os.getenv("HOME") or ""
  world.fusion = {
    actions = fs.actions or {}, done = {}, loaded = {}, load_seconds = fs.load_seconds,
    user_data_dir = fs.user_data_dir or (home .. "/.local/share/DaVinciResolve/Fusion"),
  }
  world.fusion.current_comp = make_comp(fs.comp or {}, "Composition 1")
  world.fusion.object = new("Fusion", {
    font_manager = new("FontManager", {}, "FontManager"),
    action_manager = new("ActionManager", {}, "ActionManager"),
  }, "Fusion")
  world.pm = new("ProjectManager", {}, "ProjectManager")
  world.resolve_object = new("Resolve", {}, "Resolve")
  fake.set_journal_path(sc.journal)
  return world
end

function fake.load_scenario(path)
  local chunk, err = loadfile(path)
  if not chunk then error("scenario " .. tostring(path) .. ": " .. tostring(err), 2) end
  setfenv(chunk, {})
  local ok, sc = pcall(chunk)
  if not ok or type(sc) ~= "table" then
    error("scenario " .. tostring(path) .. ": must return a table (" .. tostring(sc) .. ")", 2)
  end
  return fake.load(sc)
end

-- The observable state, for tests: projects, timelines, tracks, items, comps, saves.
function fake.world() return world end

---------------------------------------------------------------------------------------------
-- What a script sees

function fake.resolve()
  if not world or not world.running then return nil end
  return world.resolve_object
end

function fake.fusion()
  if not world or not world.running then return nil end
  return world.fusion.object
end

local function list_dir(pattern)
  local dir, glob = pattern:match("^(.*)/([^/]*)$")
  if not dir then dir, glob = ".", pattern end
  if glob == "" then glob = "*" end
  local lua_pat = "^" .. glob:gsub("[%^%$%(%)%%%.%[%]%+%-]", "%%%0"):gsub("%*", ".*"):gsub("%?", ".") .. "$"
  local out = {}
  local quoted = "'" .. (dir == "" and "/" or dir):gsub("'", "'\\''") .. "'"
  local p = io.popen("find " .. quoted .. " -mindepth 1 -maxdepth 1 -printf '%f\\t%s\\t%y\\n' 2>/dev/null")
  if not p then return out end
  for line in p:lines() do
    local name, size, kind = line:match("^(.-)\t(%d+)\t(%a)$")
    if name and name:match(lua_pat) then
      out[#out + 1] = { Name = name, Size = tonumber(size), IsDir = kind == "d" }
    end
  end
  p:close()
  table.sort(out, function(a, b) return a.Name < b.Name end)
  return out
end

function fake.make_bmd()
  local bmd = {}
  function bmd.scriptapp(name)
    record("bmd", nil, "scriptapp", { name }, 1)
    if name == "Resolve" then return fake.resolve() end
    if name == "Fusion" then return fake.fusion() end
    return nil
  end
  function bmd.wait(seconds)
    record("bmd", nil, "wait", { seconds }, 1)
    if clock_on() then fake.advance(seconds) else real_sleep(tonumber(seconds) or 0) end
  end
  function bmd.fileexists(path) return type(path) == "string" and file_exists(path) end
  function bmd.readdir(pattern)
    if type(pattern) ~= "string" then return {} end
    return list(list_dir(pattern))
  end
  function bmd.readfile(path)
    local text = type(path) == "string" and read_all(path)
    if not text then return nil end
    return (setting.parse(text))
  end
  return bmd
end

-- Puts Resolve's script globals into env (a script's environment or _G). Resolve closed leaves
-- only bmd and the Resolve()/Fusion() functions, which then give nil.
function fake.install_globals(env)
  env.bmd = fake.make_bmd()
  env.Resolve = function() return fake.resolve() end
  env.Fusion = function() return fake.fusion() end
  local r, fu = fake.resolve(), fake.fusion()
  local values = { resolve = r, fusion = fu, fu = fu, app = fu, comp = fu and world.fusion.current_comp }
  for k, v in pairs(values) do
    if not world.hidden[k] then env[k] = v else env[k] = nil end
  end
  return env
end

fake.real_sleep = real_sleep
return fake
