-- The subtitle task commands: rendered clips and live titles on their own track, kept user edits,
-- letter keys, track reuse and removal, all on the fake Resolve.
local fake = require("resolve")
local Rig = require("bridge_rig")

local OWN = "Zelvo Автомонтаж"

-- A Text+ template with Followers whose opacity animates over frames 0..10 of the template.
local function template_comp()
  local function follower(name, text)
    return { name = name, id = "StyledTextFollower", inputs = {
      Text = text, Opacity1 = { keys = { [0] = 0, [10] = 1 } }, CharacterSizeX = { keys = { [0] = 2, [4] = 1 } },
      SoftnessX1 = 0.5,
    } }
  end
  return { tools = {
    { name = "L1", id = "TextPlus", inputs = { StyledText = "" } },
    { name = "ACC", id = "TextPlus", inputs = { StyledText = "" } },
    { name = "L3", id = "TextPlus", inputs = { StyledText = "" } },
    follower("FL1", ""), follower("FACC", ""), follower("FL3", ""),
  } }
end

local function film(opts)
  opts = opts or {}
  local own = {}
  for i = 1, 4 do own[i] = { name = "s" .. i .. ".png", path = "/own/s" .. i .. ".png", frames = 1, type = "Still" } end
  local files = {}
  for i = 5, 9 do files["/own/s" .. i .. ".png"] = { frames = 1, type = "Still" } end
  files["/tpl/Zelvo Субтитры.drb"] = { folder = { name = "Zelvo Субтитры", clips = {
    { name = "Base", fps = 30, frames = 300, type = "Fusion Title", comp = template_comp() },
  } } }
  local folders = { { name = OWN, clips = own } }
  if not opts.no_template then
    folders[2] = { name = "Zelvo Субтитры", clips = {
      { name = "Base", fps = 30, frames = 300, type = "Fusion Title", comp = opts.plain and { tools = {
        { name = "L1", id = "TextPlus" }, { name = "ACC", id = "TextPlus" }, { name = "L3", id = "TextPlus" },
      } } or template_comp() },
    } }
  end
  return {
    files = files,
    projects = { {
      name = "Фильм", fps = 24,
      media = { name = "Master", clips = { { name = "A.mov", path = "/m/A.mov", frames = 2000 } }, folders = folders },
      timelines = { { name = "Монтаж 1", start_frame = 86400, tracks = {
        video = { { name = "Video 1", items = { { clip = "A.mov", start = 86400, duration = 1000 } } } },
        audio = { { name = "Audio 1" } },
      } } },
    } },
  }
end

local function clip_line(frame, frames, file) return string.format("CLIP=%d\t%d\t%s", frame, frames, file) end

-- TITLE=frame frames d_l1 d_acc d_l3 l1_size acc_size r g b l1 acc l3 (texts with \n for line feeds)
local function title_line(frame, frames, l1, acc, l3, delays)
  delays = delays or { 0, 0, 0 }
  return string.format("TITLE=%d\t%d\t%s\t%s\t%s\t0.08\t0.1\t1\t0.5\t0\t%s\t%s\t%s", frame, frames,
    delays[1], delays[2], delays[3], l1, acc, l3)
end

return function(t)
  local function started(scenario)
    local rig = Rig.new(t, scenario)
    local th = rig:start()
    rig:run(1)
    return rig, th.env
  end

  local seq = 100
  -- Runs one task through the bridge's own dispatcher: ok, reply (or code), message.
  local function run(env, cmd, lines)
    seq = seq + 1
    local all = { "ID=" .. seq, "CMD=" .. cmd }
    for _, l in ipairs(lines or {}) do all[#all + 1] = l end
    all[#all + 1] = "END=1"
    local task = assert(env.amParse(table.concat(all, "\n") .. "\n"))
    return env.amRun(task)
  end

  local function tl_of() return fake.world().projects[1].current_timeline end
  local function items(ti) return tl_of().tracks.video[ti].items end

  local function three_clips(len2)
    return { clip_line(0, 24, "/own/s1.png"), clip_line(48, len2 or 24, "/own/s2.png"), clip_line(96, 24, "/own/s3.png") }
  end

  t.case("subs_sync twice keeps every clip; a lengthened clip alone is replaced", function()
    local _, env = started(film())
    local ok, r = run(env, "subs_sync", three_clips())
    t.ok(ok, tostring(r))
    t.eq(r.track, "Субтитры", "track"); t.eq(r.index, 2, "index"); t.eq(r.new, true, "new")
    t.eq(r.items, 3, "placed"); t.eq(r.kept, 0, "kept"); t.eq(r.removed, 0, "removed")
    t.eq(r.uid, tl_of().id, "uid")
    local first = items(2)[1]
    local again = { "TRACK=Субтитры" }
    for _, l in ipairs(three_clips()) do again[#again + 1] = l end
    ok, r = run(env, "subs_sync", again)
    t.ok(ok, tostring(r))
    t.eq(r.kept, 3, "second run keeps all"); t.eq(r.items, 0, "nothing placed"); t.eq(r.removed, 0, "nothing removed")
    t.eq(r.new, false, "same track")
    t.eq(items(2)[1], first, "the same item stays")
    local lines = { "TRACK=Субтитры" }
    for _, l in ipairs(three_clips(30)) do lines[#lines + 1] = l end
    ok, r = run(env, "subs_sync", lines)
    t.eq(r.kept, 2, "two kept"); t.eq(r.removed, 1, "the longer one removed"); t.eq(r.items, 1, "and placed again")
    t.eq(items(2)[2].duration, 30, "new length")
    t.eq(#items(1), 1, "the user's clip is untouched")
  end)

  t.case("live titles give way to clips, and clips to titles, on the same track", function()
    local _, env = started(film())
    local ok, r = run(env, "subs_titles", { "TPL=Base", title_line(0, 48, "раз", "два", "три"),
      title_line(48, 24, "a", "b", "c") })
    t.ok(ok, tostring(r))
    t.eq(r.items, 2, "titles placed"); t.eq(r.failed, 0, "filled"); t.eq(r.track, "Субтитры", "track")
    local ti = r.index
    t.eq(items(ti)[1]:GetMediaPoolItem(), nil, "a title has no media-pool item")
    t.eq(items(ti)[1].name, "два", "named after the accent"); t.eq(items(ti)[1].color, "Violet", "coloured")
    ok, r = run(env, "subs_sync", { "TRACK=" .. ti, clip_line(0, 24, "/own/s1.png") })
    t.ok(ok, tostring(r))
    t.eq(r.removed, 2, "titles removed"); t.eq(r.items, 1, "clip placed"); t.eq(r.index, ti, "same track")
    t.eq(#items(ti), 1, "only the clip")
    ok, r = run(env, "subs_titles", { "TPL=Base", "TRACK=Субтитры", title_line(10, 24, "x", "y", "z") })
    t.ok(ok, tostring(r))
    t.eq(r.removed, 1, "the rendered clip went"); t.eq(r.items, 1, "title placed"); t.eq(r.index, ti, "same track")
    t.eq(items(ti)[1].start, 86410, "at its frame")
    t.eq(#tl_of().tracks.video, ti, "no track added")
  end)

  t.case("keep carries the user's changed accent text; a moved phrase counts as lost", function()
    local _, env = started(film())
    local ok, r = run(env, "subs_titles", { "TPL=Base", title_line(0, 24, "l1", "old", "l3"), title_line(48, 24, "m1", "mid", "m3") })
    t.ok(ok, tostring(r))
    local comp = items(2)[1].comps[1]
    fake.world()  -- the user edits the accent line in Resolve
    comp:FindTool("FACC"):SetInput("Text", "правка")
    ok, r = run(env, "subs_titles", { "TPL=Base", "TRACK=Субтитры", "KEEP=1", title_line(0, 24, "l1", "new", "l3"),
      title_line(48, 24, "m1", "mid", "m3") })
    t.ok(ok, tostring(r))
    t.eq(r.kept_edits, 1, "kept"); t.eq(r.lost_edits, 0, "none lost"); t.eq(r.removed, 2, "old titles removed")
    local fresh = items(2)[1].comps[1]
    t.eq(env.amLineText(fresh, "ACC"), "правка", "the user's text")
    t.eq(fresh:FindTool("ACC"):GetData("ZVACC"), "new", "the mark holds the phrase's text")
    fresh:FindTool("FACC"):SetInput("Text", "снова")
    ok, r = run(env, "subs_titles", { "TPL=Base", "TRACK=Субтитры", "KEEP=1", title_line(5, 24, "l1", "new", "l3"),
      title_line(48, 24, "m1", "mid", "m3") })
    t.eq(r.kept_edits, 0, "the phrase moved"); t.eq(r.lost_edits, 1, "lost")
    t.eq(env.amLineText(items(2)[1].comps[1], "ACC"), "new", "the phrase's own text")
    items(2)[1].comps[1]:FindTool("FACC"):SetInput("Text", "ещё")
    ok, r = run(env, "subs_titles", { "TPL=Base", "TRACK=Субтитры", title_line(5, 24, "l1", "new", "l3") })
    t.eq(r.kept_edits, 0, "without keep nothing is carried"); t.eq(r.lost_edits, 0, "nor remembered")
  end)

  t.case("titles are filled: sizes, delays, colour, marks, letter keys shifted to each line's delay", function()
    local _, env = started(film())
    local ok, r = run(env, "subs_titles", { "TPL=Base", title_line(0, 48, "один", "два", "три", { 0, 0.5, 1 }) })
    t.ok(ok, tostring(r))
    local comp = items(2)[1].comps[1]
    local l1, acc, l3 = comp:FindTool("L1"), comp:FindTool("ACC"), comp:FindTool("L3")
    t.eq(l1:GetInput("Size"), 0.08, "l1 size"); t.eq(acc:GetInput("Size"), 0.1, "acc size")
    t.eq(acc:GetInput("Delay"), 0.5, "acc delay"); t.eq(l3:GetInput("Delay"), 1, "l3 delay")
    t.eq(acc:GetInput("Green1"), 0.5, "green"); t.eq(acc:GetInput("Blue1"), 0, "blue")
    t.eq(acc:GetData("ZVL1"), "один", "mark l1"); t.eq(acc:GetData("ZVL3"), "три", "mark l3")
    t.eq(comp:FindTool("FL1"):GetInput("Text"), "один", "follower text")
    t.eq(comp.locked, 0, "unlocked again")
    -- 24 fps: ACC starts at frame 12, L3 at 24; the opacity ends at 10 frames, the size at 4.
    local keys = fake.input_spline(comp:FindTool("FACC"), "Opacity1").keys
    t.eq(keys[12], 0, "first key at the delay"); t.eq(keys[22], 1, "last key after the length")
    local n = 0
    for _ in pairs(keys) do n = n + 1 end
    t.eq(n, 2, "two keys")
    keys = fake.input_spline(comp:FindTool("FL3"), "CharacterSizeX").keys
    t.eq(keys[24], 2, "l3 size from"); t.eq(keys[28], 1, "l3 size to")
    t.eq(fake.input_spline(comp:FindTool("FL1"), "Opacity1").keys[0], 0, "no delay: from frame 0")
    t.eq(fake.input_spline(comp:FindTool("FL1"), "Opacity2"), nil, "an input the Follower lacks stays absent")
    t.eq(comp:FindTool("FL1"):GetInput("SoftnessX1", 500), 0.5, "a still input keeps its value")
  end)

  t.case("template lengths follow the 30 fps template: 1 -> 1 and 48 -> 60 at 24 fps", function()
    local _, env = started(film())
    local ok, r = run(env, "subs_titles", { "TPL=Base", title_line(0, 1, "a", "b", "c"), title_line(10, 48, "d", "e", "f") })
    t.ok(ok, tostring(r))
    local infos = fake.calls("MediaPool.AppendToTimeline")[1].args[1]
    t.eq(infos[1].endFrame, 1, "one frame"); t.eq(infos[2].endFrame, 60, "48 frames")
    t.eq(infos[1].startFrame, 0, "from the start"); t.eq(infos[2].recordFrame, 86410, "at the frame")
    t.eq(items(2)[2].duration, 48, "two seconds on the timeline")
  end)

  t.case("a missing template comes from the bin file; none at all is no_template", function()
    local rig, env = started(film({ no_template = true }))
    local ok, r = run(env, "subs_titles", { "TPL=Base", "DRB=/tpl/Zelvo Субтитры.drb", title_line(0, 24, "a", "b", "c") })
    t.ok(ok, tostring(r))
    local project = fake.world().projects[1]
    t.eq(project.root.subs[2].name, "Zelvo Субтитры", "imported into the root folder")
    t.eq(project.current_folder, project.root, "current folder as it was")
    ok, r = run(env, "subs_titles", { "TPL=Other", "DRB=/tpl/none.drb", title_line(0, 24, "a", "b", "c") })
    t.eq(ok, false, "refused"); t.eq(r, "no_template", "code")
    t.ok(rig:log():find("шаблоны титров: ImportFolderFromFile не вышел: /tpl/none.drb", 1, true), rig:log())
    local _, msg
    ok, _, msg = run(env, "subs_titles", { "TPL=Other", title_line(0, 24, "a", "b", "c") })
    t.eq(msg, "Шаблон титра «Other» не найден в медиапуле.", "message")
  end)

  t.case("a title text holding ]] and line feeds reaches Resolve unchanged and runs nothing", function()
    local _, env = started(film())
    local evil = "]]; ZV_RAN = true; --[[ \"q\" %d \\"
    local ok, r = run(env, "subs_titles", { "TPL=Base",
      title_line(0, 24, evil .. "\\nвторая", "]==] os.exit(3) --", "x]]y", { 0.25, 0, 0 }) })
    t.ok(ok, tostring(r)); t.eq(r.failed, 0, "filled")
    local comp = items(2)[1].comps[1]
    t.eq(comp:FindTool("FL1"):GetInput("Text"), evil .. "\nвторая", "line 1 as given")
    t.eq(comp:FindTool("ACC"):GetData("ZVACC"), "]==] os.exit(3) --", "accent mark as given")
    t.eq(comp:FindTool("FL3"):GetInput("Text"), "x]]y", "line 3")
    t.eq(rawget(_G, "ZV_RAN"), nil, "nothing ran"); t.eq(env.ZV_RAN, nil, "nothing ran in the bridge either")
    t.eq(items(2)[1].name, "]==] os.exit(3) --", "name")
    local script = fake.calls("Composition.Execute")[1].args[1]
    t.ok(not script:find("ZV_RAN", 1, true) and not script:find("x]]y", 1, true), "no task text in the script")
    t.ok(script:find("local OFF = { L1 = 6, ACC = 0, L3 = 0 }", 1, true), script)
  end)

  t.case("plain templates without Followers get their text in StyledText and no script", function()
    local _, env = started(film({ plain = true }))
    local ok, r = run(env, "subs_titles", { "TPL=Base", title_line(0, 24, "a\\nb", "", "c") })
    t.ok(ok, tostring(r))
    local comp = items(2)[1].comps[1]
    t.eq(comp:FindTool("L1"):GetInput("StyledText"), "a\nb", "line 1")
    t.eq(#fake.calls("Composition.Execute"), 0, "no letter-key script")
    t.eq(items(2)[1].name, "a b", "named after line 1 without line feeds")
  end)

  t.case("a title Resolve refuses to fill counts as failed; the others are filled and the lock released", function()
    local sc = film()
    sc.fail = { ["Tool.SetInput"] = { "raise" } }
    local _, env = started(sc)
    local ok, r = run(env, "subs_titles", { "TPL=Base", title_line(0, 24, "a", "b", "c"), title_line(30, 24, "d", "e", "f") })
    t.ok(ok, tostring(r))
    t.eq(r.items, 2, "both placed"); t.eq(r.failed, 1, "one failed")
    t.eq(items(2)[1].comps[1].locked, 0, "the failed one is unlocked again")
    t.eq(items(2)[1].name, "b", "and still named")
    t.eq(items(2)[2].comps[1]:FindTool("ACC"):GetData("ZVACC"), "e", "the other is filled")
    t.eq(env.amOwnTitle(items(2)[1]), nil, "the failed one carries no mark")
  end)

  t.case("subs_remove: a deleted track is no_track, a name wins over the same number, tracks stay", function()
    local _, env = started(film())
    t.ok(run(env, "subs_place", { clip_line(0, 24, "/own/s1.png"), clip_line(30, 24, "/own/s2.png") }), "placed")
    local tl = tl_of()
    tl:SetTrackName("video", 1, "2")  -- the user's track named like the number of ours
    local ok, r = run(env, "subs_remove", { "TRACK=2" })
    t.ok(ok, tostring(r))
    t.eq(r.index, 1, "the track named 2"); t.eq(r.removed, 0, "the user's clip is no own clip")
    t.eq(#items(1), 1, "untouched")
    ok, r = run(env, "subs_remove", { "TRACK=Субтитры" })
    t.eq(r.removed, 2, "own clips removed"); t.eq(#tl.tracks.video, 2, "the track stays")
    local _, msg
    ok, r, msg = run(env, "subs_remove", { "TRACK=Пропала" })
    t.eq(ok, false, "refused"); t.eq(r, "no_track", "code"); t.eq(msg, "Дорожки нет — уже удалили?", "message")
  end)

  t.case("a second placement reuses an empty own track or adds Субтитры 2", function()
    local _, env = started(film())
    local ok, r = run(env, "subs_place", { clip_line(0, 24, "/own/s1.png") })
    t.eq(r.track, "Субтитры", "first"); t.eq(r.items, 1, "placed"); t.eq(r.missing, 0, "none missing")
    ok, r = run(env, "subs_place", { clip_line(0, 24, "/own/s2.png") })
    t.eq(r.track, "Субтитры 2", "a second track"); t.eq(r.index, 3, "on top")
    run(env, "subs_remove", { "TRACK=Субтитры 2" })
    ok, r = run(env, "subs_place", { clip_line(0, 24, "/own/s3.png") })
    t.eq(r.index, 3, "the emptied top track is reused"); t.eq(#tl_of().tracks.video, 3, "no track added")
    run(env, "subs_remove", { "TRACK=Субтитры 2" })
    run(env, "subs_remove", { "TRACK=Субтитры" })
    ok, r = run(env, "subs_place", { clip_line(0, 24, "/own/s4.png") })
    t.eq(r.index, 2, "the lowest empty own track with nothing above")
  end)

  t.case("subs_replace removes the listed clips and places the new ones", function()
    local _, env = started(film())
    run(env, "subs_place", { clip_line(0, 24, "/own/s1.png"), clip_line(30, 24, "/own/s2.png") })
    local ok, r = run(env, "subs_replace", { "TRACK=Субтитры", "REMOVE=/own/s2.png", clip_line(30, 20, "/own/s5.png") })
    t.ok(ok, tostring(r))
    t.eq(r.removed, 1, "one removed"); t.eq(r.items, 1, "one placed"); t.eq(r.new, false, "same track")
    t.eq(items(2)[2].clip.props["File Path"], "/own/s5.png", "the new clip")
    ok, r = run(env, "subs_replace", { "TRACK=Нет", clip_line(0, 24, "/own/s6.png") })
    t.eq(r.new, true, "a missing track with clips gets a new one"); t.eq(r.items, 1, "placed")
    local msg
    ok, r, msg = run(env, "subs_replace", { "TRACK=Нет" })
    t.eq(r, "no_track", "missing and nothing to place"); t.eq(msg, "Дорожки нет — уже удалили?", "message")
  end)

  t.case("refusals answer their codes and messages", function()
    local cases = {
      { "subs_place", {}, "bad_args", "Нет клипов." },
      { "subs_sync", {}, "bad_args", "Нет клипов." },
      { "subs_titles", { "TPL=Base" }, "bad_args", "Нет фраз." },
      { "subs_titles", { title_line(0, 24, "a", "b", "c") }, "bad_args", "Нет шаблона." },
      { "subs_place", { clip_line(0, 24, "/nowhere/x.png") }, "import", "Resolve не принял файлы." },
      { "subs_sync", { clip_line(0, 24, "/nowhere/x.png") }, "import", "Resolve не принял файлы." },
    }
    for i, c in ipairs(cases) do
      local _, env = started(film())
      local ok, code, msg = run(env, c[1], c[2])
      t.eq(ok, false, "case " .. i); t.eq(code, c[3], "code " .. i); t.eq(msg, c[4], "message " .. i)
    end
    local sc = film()
    sc.refuse = { append = { "s1.png" } }
    local _, env = started(sc)
    local ok, code, msg = run(env, "subs_place", { clip_line(0, 24, "/own/s1.png") })
    t.eq(code, "place", "nothing placed"); t.eq(msg, "Resolve не положил клипы на таймлайн.", "message")
    sc = film()
    sc.projects[1].timelines[1].tracks.video[2] = { name = "Субтитры", locked = true, items = {} }
    _, env = started(sc)
    ok, code, msg = run(env, "subs_titles", { "TPL=Base", "TRACK=Субтитры", title_line(0, 24, "a", "b", "c") })
    t.eq(code, "place", "a locked track takes no titles"); t.eq(msg, "Resolve не положил титры на таймлайн.", "message")
  end)

  t.case("through the task channel: progress in batches and every 10 titles, a JSON answer", function()
    local rig = Rig.new(t, film())
    rig:start()
    rig:run(1)
    local lines = { "ID=900", "CMD=subs_titles", "TPL=Base" }
    for i = 0, 59 do lines[#lines + 1] = title_line(i * 30, 24, "l" .. i, "a" .. i, "") end
    lines[#lines + 1] = "END=1"
    rig:task(lines)
    local answer = rig:answer("900")
    t.eq(answer, '{"data":{"failed":0,"index":2,"items":60,"kept_edits":0,"lost_edits":0,"new":true,"removed":0,'
      .. '"track":"Субтитры","uid":"' .. tl_of().id .. '"},"id":"900","ok":true,"state":"done"}', "answer")
    t.eq(#fake.calls("MediaPool.AppendToTimeline"), 2, "two batches of at most 50")
    t.eq(#fake.calls("Composition.Execute"), 60, "one letter-key script a title")
  end)
end
