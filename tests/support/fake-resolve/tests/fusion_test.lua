-- Compositions: tools, inputs, connections, paste, and the composition text round trip.
return function(t)
  local fake = require("resolve")
  local setting = require("setting_text")
  local scen = t.here .. "/scenarios/edit_page.lua"

  local function title_item()
    fake.load_scenario(scen)
    local tl = fake.resolve():GetProjectManager():GetCurrentProject():GetCurrentTimeline()
    return tl:GetItemListInTrack("video", 2)[1], tl
  end

  t.case("tools by name and by RegID; inputs and data", function()
    local comp = fake.make_comp({ tools = {
      { name = "Bg", id = "Background", inputs = { TopLeftRed = 1 } },
      { name = "Macro1", id = "MacroOperator", inputs = { Opacity1 = 0.5 }, tools = {
        { name = "Inner", id = "TextPlus", inputs = { StyledText = "in" } } } },
    } }, "C")
    t.eq(#comp:GetToolList(false), 3, "inner tools listed too")
    t.eq(#comp:GetToolList(false, "TextPlus"), 1, "by RegID")
    local macro = comp:FindTool("Macro1")
    t.eq(macro:GetAttrs().TOOLS_RegID, "MacroOperator", "attrs")
    t.eq(macro:GetInput("Opacity1"), 0.5, "published control")
    t.eq(comp:FindTool("Inner"):GetInput("Opacity1"), nil, "inner tool lacks the macro's control")
    t.eq(comp:FindTool("Nope"), nil, "unknown tool")
    local bg = comp:FindTool("Bg")
    t.eq(bg:SetInput("TopLeftRed", 0.25), true, "set")
    t.eq(bg:GetInput("TopLeftRed"), 0.25, "get")
    t.eq(bg.TopLeftRed:GetAttrs("INPS_ID"), "TopLeftRed", "input as a field")
    t.eq(bg:SetData("zv_id", "fx-1"), true, "data")
    t.eq(bg:GetData("zv_id"), "fx-1", "data back")
    local added = comp:AddTool("Background", 0, 0)
    t.eq(added:GetAttrs("TOOLS_Name"), "Background1", "unique default name")
    t.eq(comp:AddTool("Background"):GetAttrs("TOOLS_Name"), "Background2", "next one")
  end)

  t.case("deleting a tool disconnects the inputs it fed", function()
    local item = title_item()
    local comp = item:GetFusionCompByIndex(1)
    local out = comp:FindTool("MediaOut1")
    t.eq(out.Input:GetConnectedOutput():GetTool(), comp:FindTool("Template"), "connected")
    t.eq(comp:FindTool("Template"):Delete(), true, "delete")
    t.eq(comp:FindTool("Template"), nil, "gone")
    t.eq(out.Input:GetConnectedOutput(), nil, "input stays, its connection is gone")
    local bg = comp:AddTool("Background")
    t.eq(out.Input:ConnectTo(bg.Output), true, "reconnect")
    t.eq(out.Input:GetConnectedOutput():GetTool(), bg, "fed by the new tool")
    t.eq(out.Input:ConnectTo("junk"), false, "not an output")
  end)

  t.case("paste adds tools, but a composition not loaded in the engine refuses", function()
    local comp = fake.make_comp({ tools = { { name = "Bg", id = "Background" } } })
    local tbl = assert(setting.parse('{ Tools = ordered() { Bg = Background { Inputs = { Gain = Input { Value = 2 } } } } }'))
    t.eq(comp:Paste(tbl), true, "paste")
    t.eq(#comp:GetToolList(false), 2, "renamed on clash, not replaced")
    t.eq(comp:FindTool("Background1"):GetInput("Gain"), 2, "pasted input")
    local cold = fake.make_comp({ loaded = false })
    t.eq(cold:Paste(tbl), false, "not loaded")
    t.eq(comp:Paste({}), false, "no Tools")
  end)

  t.case("export then import keeps tools, inputs and connections; import renames the clip", function()
    local item = title_item()
    local d = t.tmpdir()
    t.eq(item:ExportFusionComp(d .. "/a.comp", 1), true, "export")
    t.eq(item:ExportFusionComp(d .. "/b.comp", 2), false, "no second comp")
    local text = t.read(d .. "/a.comp")
    t.ok(text:find("MediaOut1 = MediaOut {", 1, true), "tool line")
    t.ok(text:find('Input = Input { SourceOp = "Template", Source = "Output", }', 1, true), "connection line")
    item:SetClipProperty("Clip Name", "ZV Title")
    t.eq(item:GetName(), "ZV Title", "renamed")
    local c = item:ImportFusionComp(d .. "/a.comp")
    t.ok(c, "imported")
    t.eq(item:GetFusionCompCount(), 2, "second comp")
    t.eq(item:GetName(), "Title Template", "import resets the name to the media name")
    t.eq(c:FindTool("Template"):GetInput("StyledText"), "Hello", "text survived")
    t.eq(c:FindTool("MediaOut1").Input:GetConnectedOutput():GetTool():GetAttrs("TOOLS_Name"), "Template", "link survived")
    t.write(d .. "/bad.comp", "{ Tools = ordered() { X = Background { }")
    t.eq(item:ImportFusionComp(d .. "/bad.comp"), nil, "unbalanced braces refused")
    t.eq(item:ImportFusionComp(d .. "/missing.comp"), nil, "missing file")
    os.execute("rm -rf " .. t.sh_quote(d))
  end)

  t.case("setting text parses macros and saver-style outputs", function()
    local tbl = assert(setting.parse([[
{
  Tools = ordered() {
    MediaOut1 = Saver { Inputs = { Input = Input { SourceOp = "Glow1", Source = "Output" } } },
    Fx = MacroOperator {
      Inputs = ordered() { MainInput1 = InstanceInput { SourceOp = "Glow1", Source = "Input" } },
      Outputs = { MainOutput1 = InstanceOutput { SourceOp = "Glow1", Source = "Output" } },
      Tools = ordered() { Glow1 = SoftGlow { Inputs = { Gain = Input { Value = 0.4 } } } },
    },
  },
}]]))
    t.eq(setting.ctor(tbl.Tools.MediaOut1), "Saver", "constructor")
    t.eq(setting.ctor(tbl.Tools.Fx.Outputs.MainOutput1), "InstanceOutput", "instance output")
    local comp = fake.make_comp({})
    t.eq(comp:Paste(tbl), true, "paste macro")
    t.eq(comp:FindTool("Glow1"):GetInput("Gain"), 0.4, "inner tool input")
    t.eq(comp:FindTool("Fx"):GetAttrs("TOOLS_RegID"), "MacroOperator", "macro")
    for _, bad in ipairs({ "{ Tools = {", "5", "os.exit(1)", "" }) do
      t.eq(setting.parse(bad), nil, "refused: " .. bad)
    end
  end)

  t.case("Fusion object: LoadComp, fonts, actions, UserData paths", function()
    fake.load({ fusion = { user_data_dir = "/ud", actions = { "Zelvo_Start" } } })
    local fu = fake.fusion()
    local d = t.tmpdir()
    t.write(d .. "/w.comp", fake.comp_to_text(fake.make_comp({ tools = { { name = "M", id = "MediaIn" } } })))
    local c = fu:LoadComp(d .. "/w.comp", true, true)
    t.eq(c:FindTool("M"):GetAttrs("TOOLS_RegID"), "MediaIn", "loaded")
    t.eq(c:Close(), true, "close")
    t.eq(fu:LoadComp(d .. "/none.comp"), nil, "missing comp")
    t.eq(fu.FontManager:AddFont("/f/a.ttf"), true, "font")
    t.eq(fake.world().fonts[1], "/f/a.ttf", "font recorded")
    t.eq(fu:DoAction("RunScript", { filename = "UserData:Zelvo/autostart.lua" }), true, "action")
    t.eq(fake.world().fusion.done[1].args.filename, "UserData:Zelvo/autostart.lua", "action recorded")
    t.eq(fu:MapPath("UserData:Zelvo/autostart.lua"), "/ud/Zelvo/autostart.lua", "MapPath")
    t.eq(fu.ActionManager:GetActions()[1], "Zelvo_Start", "actions")
    local run = fake.make_comp({ tools = { { name = "T", id = "TextPlus" } } })
    t.eq(run:Execute('comp:FindTool("T"):SetInput("Size", 3)'), true, "Execute sees comp")
    t.eq(run:FindTool("T"):GetInput("Size"), 3, "Execute effect")
    os.execute("rm -rf " .. t.sh_quote(d))
  end)

  t.case("animated inputs: values at a frame, BezierSpline assignment and keys", function()
    local comp = fake.make_comp({ tools = {
      { name = "F", id = "StyledTextFollower", inputs = { Opacity1 = { keys = { [0] = 0, [10] = 1 } }, Size = 2 } },
    } }, "C")
    local f = comp:FindTool("F")
    t.eq(f:GetInput("Opacity1", -1000), 0, "before the first key")
    t.eq(f:GetInput("Opacity1", 5), 0.5, "between keys")
    t.eq(f:GetInput("Opacity1", 1000), 1, "after the last key")
    t.eq(f.Opacity1[10], 1, "input[frame] reads too")
    t.eq(f:GetInput("Size", 77), 2, "a still input at any frame")
    f.Opacity1 = BezierSpline and BezierSpline({}) or fake.new_spline({})
    t.eq(f:GetInput("Opacity1", 3), nil, "a new spline has no keys")
    f.Opacity1[20] = 0.2
    f.Opacity1[30] = 0.8
    t.eq(fake.input_spline(f, "Opacity1").keys[20], 0.2, "key set through input[frame]")
    t.eq(f:GetInput("Opacity1", 25), 0.5, "read back")
    f.Size = 3
    t.eq(f:GetInput("Size"), 3, "tool.Input = value sets the value")
    f.Size[0] = 4
    t.eq(f:GetInput("Size"), 4, "input[frame] = v on a still input sets it")
    t.eq(fake.input_spline(f, "Size"), nil, "still")
    local ok = comp:Execute("local t = comp:FindTool('F'); t.Size = BezierSpline({}); t.Size[0] = 1; t.Size[8] = 9")
    t.ok(ok, "Execute ran")
    t.eq(f:GetInput("Size", 4), 5, "a spline made inside Execute")
    local sp = fake.input_spline(f, "Size")
    t.ok(sp:SetKeyFrames({ [1] = { 7 } }, true), "SetKeyFrames")
    t.eq(sp:GetKeyFrames()[1][1], 7, "GetKeyFrames"); t.eq(sp:GetValue(100), 7, "GetValue")
    f.deleted = false
    t.eq(f.inputs.deleted, nil, "lower-case fields are the model's own")
  end)

  t.case("titles appended from a template clip carry its composition and no media-pool item", function()
    local tpl = { tools = {
      { name = "ACC", id = "TextPlus", inputs = { StyledText = "x" } },
      { name = "FACC", id = "StyledTextFollower", inputs = { Text = "", Opacity1 = { keys = { [0] = 0, [5] = 1 } } } },
    } }
    fake.load({
      files = { ["/t/T.drb"] = { folder = { name = "Zelvo Субтитры", clips = {
        { name = "Base", fps = 30, frames = 300, type = "Fusion Title", comp = tpl } } } } },
      projects = { { name = "P", fps = 24, timelines = { { name = "T", start_frame = 0 } } } },
    })
    local project = fake.resolve():GetProjectManager():GetCurrentProject()
    local mp = project:GetMediaPool()
    t.eq(mp:ImportFolderFromFile("/t/none.drb"), false, "an unknown bin file")
    t.eq(mp:ImportFolderFromFile("/t/T.drb"), true, "the template bin")
    local bin = mp:GetRootFolder():GetSubFolderList()[1]
    t.eq(bin:GetName(), "Zelvo Субтитры", "bin named by the file's folder")
    local clip = bin:GetClipList()[1]
    local got = mp:AppendToTimeline({
      { mediaPoolItem = clip, startFrame = 0, endFrame = 60, recordFrame = 10, trackIndex = 1, mediaType = 1 },
      { mediaPoolItem = clip, startFrame = 0, endFrame = 1, recordFrame = 100, trackIndex = 1, mediaType = 1 },
    })
    t.eq(#got, 2, "two titles")
    t.eq(got[1]:GetMediaPoolItem(), nil, "no media-pool item")
    t.eq(got[1]:GetDuration(), 48, "60 template frames at 30 fps on a 24 fps timeline")
    t.eq(got[2]:GetDuration(), 1, "never shorter than a frame")
    t.eq(got[1]:GetName(), "Base", "named after the template")
    local c1, c2 = got[1]:GetFusionCompByIndex(1), got[2]:GetFusionCompByIndex(1)
    t.eq(c1:FindTool("ACC"):GetInput("StyledText"), "x", "the template's tools")
    c1:FindTool("FACC").Opacity1[5] = 0.5
    t.eq(c2:FindTool("FACC"):GetInput("Opacity1", 5), 1, "each title has its own copy")
    t.eq(#project.current_timeline.tracks.video[1].items, 2, "on the track")
  end)
end
