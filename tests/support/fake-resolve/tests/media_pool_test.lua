-- Importing media and appending it changes the timeline the way the scripts expect.
return function(t)
  local fake = require("resolve")
  local scen = t.here .. "/scenarios/edit_page.lua"

  local function open()
    fake.load_scenario(scen)
    local p = fake.resolve():GetProjectManager():GetCurrentProject()
    return p, p:GetMediaPool(), p:GetCurrentTimeline()
  end

  t.case("import skips files already in the pool and files that do not exist", function()
    local _, mp = open()
    local got = mp:ImportMedia({ "/media/new_shot.mov", "/media/A001.mov", "/nowhere/x.mov", "/media/whoosh.wav" })
    t.eq(#got, 2, "two new items")
    t.eq(got[1]:GetClipProperty("File Path"), "/media/new_shot.mov", "first")
    t.eq(got[2]:GetClipProperty("Type"), "Audio", "type from the scenario")
    t.eq(#mp:ImportMedia({ "/media/new_shot.mov" }), 0, "second import skipped")
    local root = mp:GetRootFolder()
    t.eq(#root:GetClipList(), 5, "root holds them")
  end)

  t.case("an existing file on disk imports with defaults", function()
    local _, mp = open()
    local d = t.tmpdir()
    t.write(d .. "/cap.png", "x")
    local got = mp:ImportMedia({ d .. "/cap.png" })
    t.eq(#got, 1, "imported")
    t.eq(got[1]:GetName(), "cap.png", "name from the file")
    t.eq(got[1]:GetClipProperty("Type"), "Still", "type from the extension")
    os.execute("rm -rf " .. t.sh_quote(d))
  end)

  t.case("import goes into the current folder; sub folders are found by walking", function()
    local _, mp = open()
    local root = mp:GetRootFolder()
    local bin = mp:AddSubFolder(root, "Zelvo Music")
    t.eq(bin:GetName(), "Zelvo Music", "new bin")
    t.eq(mp:SetCurrentFolder(bin), true, "select it")
    t.eq(mp:GetCurrentFolder(), bin, "current folder")
    mp:ImportMedia({ "/media/whoosh.wav" })
    t.eq(#bin:GetClipList(), 1, "imported into the bin")
    local subs = root:GetSubFolderList()
    t.eq(#subs, 2, "two sub folders")
    t.eq(subs[1]:GetClipList()[1]:GetName(), "Title Template", "scenario bin")
    t.eq(mp:SetCurrentFolder("x"), false, "not a folder")
  end)

  t.case("append places items at recordFrame with exclusive endFrame and returns them in order", function()
    local _, mp, tl = open()
    local shot, wav = unpack(mp:ImportMedia({ "/media/new_shot.mov", "/media/whoosh.wav" }))
    t.eq(tl:AddTrack("video"), true, "third video track")
    local placed = mp:AppendToTimeline({
      { mediaPoolItem = shot, startFrame = 0, endFrame = 50, trackIndex = 3, recordFrame = 90100, mediaType = 1 },
      { mediaPoolItem = wav, startFrame = 5, endFrame = 25, trackIndex = 1, recordFrame = 90400, mediaType = 2 },
    })
    t.eq(#placed, 2, "two items back")
    t.eq(placed[1]:GetStart(), 90100, "record frame")
    t.eq(placed[1]:GetDuration(), 50, "endFrame exclusive")
    t.eq(placed[1]:GetTrackTypeAndIndex()[2], 3, "on track 3")
    t.eq(placed[2]:GetTrackTypeAndIndex()[1], "audio", "mediaType 2 goes to audio")
    t.eq(placed[2]:GetSourceStartFrame(), 5, "source start")
    t.eq(#tl:GetItemListInTrack("video", 3), 1, "video track 3 has it")
    t.eq(#tl:GetItemListInTrack("audio", 1), 2, "audio track 1 has two")
    t.eq(tl:GetEndFrame(), 90420, "end moved")
    t.eq(placed[1]:SetClipColor("Violet"), true, "colour")
    t.eq(tl:GetItemListInTrack("video", 3)[1]:GetClipColor(), "Violet", "same item")
  end)

  t.case("append refuses missing tracks, locked tracks, empty ranges and refused clips", function()
    fake.load({ refuse = { append = { "b.mov" } }, files = {
      ["/m/a.mov"] = { frames = 10, type = "Video" }, ["/m/b.mov"] = { frames = 10, type = "Video" } },
      projects = { { name = "P", timelines = { { name = "T", tracks = { video = { { name = "V1" }, { name = "V2", locked = true } } } } } } } })
    local p = fake.resolve():GetProjectManager():GetCurrentProject()
    local mp = p:GetMediaPool()
    local a, b = unpack(mp:ImportMedia({ "/m/a.mov", "/m/b.mov" }))
    local placed = mp:AppendToTimeline({
      { mediaPoolItem = a, startFrame = 0, endFrame = 10, trackIndex = 5 },
      { mediaPoolItem = a, startFrame = 0, endFrame = 10, trackIndex = 2 },
      { mediaPoolItem = a, startFrame = 4, endFrame = 4, trackIndex = 1 },
      { mediaPoolItem = b, startFrame = 0, endFrame = 10, trackIndex = 1 },
      { mediaPoolItem = "junk" },
      { mediaPoolItem = a, startFrame = 0, endFrame = 10, trackIndex = 1 },
    })
    t.eq(#placed, 1, "only the last one placed")
    t.eq(placed[1]:GetStart(), 86400, "at the end of the empty track (timeline start)")
  end)

  t.case("bare media-pool items append back to back with their whole length", function()
    local _, mp = open()
    local tl = mp:CreateEmptyTimeline("Fresh")
    t.eq(mp:CreateEmptyTimeline("Fresh"), nil, "duplicate name")
    local clips = mp:GetRootFolder():GetClipList()
    local placed = mp:AppendToTimeline({ clips[1], clips[2] })
    t.eq(#placed, 2, "two")
    t.eq(placed[2]:GetStart(), 86400 + 250, "second follows the first")
    t.eq(#tl:GetItemListInTrack("audio", 1), 2, "video+audio clips bring audio")
  end)

  -- A 16-bit mono PCM WAV of `seconds` at 8 kHz.
  local function wav(seconds)
    local function le(n, bytes)
      local out = {}
      for i = 1, bytes do out[i] = string.char(n % 256); n = math.floor(n / 256) end
      return table.concat(out)
    end
    local size = math.floor(seconds * 16000)
    return "RIFF" .. le(36 + size, 4) .. "WAVE" .. "fmt " .. le(16, 4) .. le(1, 2) .. le(1, 2) .. le(8000, 4)
      .. le(16000, 4) .. le(2, 2) .. le(16, 2) .. "data" .. le(size, 4) .. string.rep("\0", size)
  end

  t.case("a WAV from disk takes the project's rate and its length; its range is in its own frames", function()
    local p, mp, tl = open()
    p:SetSetting("timelineFrameRate", "24")
    local d = t.tmpdir()
    t.write(d .. "/m.wav", wav(2))
    local item = mp:ImportMedia({ d .. "/m.wav" })[1]
    t.eq(item:GetClipProperty("FPS"), "24", "the project's rate")
    t.eq(item:GetClipProperty("Frames"), "48", "two seconds")
    local got = mp:AppendToTimeline({ { mediaPoolItem = item, startFrame = 0, endFrame = 48, trackIndex = 1,
      recordFrame = 86400, mediaType = 2 } })
    t.eq(#got, 1, "placed")
    t.eq(got[1]:GetDuration(), 50, "48 frames at 24 fps on a 25 fps timeline")
    t.eq(#mp:AppendToTimeline({ { mediaPoolItem = item, startFrame = 0, endFrame = 49, trackIndex = 1,
      recordFrame = 90000, mediaType = 2 } }), 0, "a range past the file's end is refused")
  end)
end
