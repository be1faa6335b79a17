-- The task channel: task.txt parsing, the JSON writer, the commands, answers and recovery.
local fake = require("resolve")
local Rig = require("bridge_rig")

local function trip()
  return {
    version = "19.1.4.11", product = "DaVinci Resolve Studio",
    projects = { {
      name = "Trip", fps = 25,
      media = {
        name = "Master",
        clips = {
          { name = "A.mov", path = "/m/A.mov", fps = 25, frames = 500, type = "Video + Audio" },
          { name = "B.wav", path = "/m/B.wav", fps = 25, frames = 500, type = "Audio" },
          { name = "C.wav", path = "/m/C.wav", fps = 50, frames = 500, type = "Audio" },
        },
        folders = { { name = "Zelvo Автомонтаж", clips = {
          { name = "sub1.png", path = "/own/sub1.png", frames = 1, type = "Still" },
          { name = "sub2.png", path = "/own/sub2.png", frames = 1, type = "Still" },
          { name = "music.wav", path = "/own/music.wav", fps = 25, frames = 1000, type = "Audio" },
        } } },
      },
      timelines = {
        { name = "Main", start_frame = 90000, width = 1920, height = 1080, playhead = 90010, tracks = {
          video = {
            { name = "Video 1", items = { { clip = "A.mov", start = 90000, duration = 250 } } },
            { name = "Субтитры", items = {
              { clip = "sub1.png", start = 90000, duration = 50 }, { clip = "sub2.png", start = 90100, duration = 50 },
            } },
            { name = "Zelvo Titles" },
          },
          audio = {
            { name = "Audio 1", items = {
              { clip = "A.mov", start = 90000, duration = 250, source_start = 50 },
              { clip = "B.wav", start = 90250, duration = 25, enabled = false },
            } },
            { name = "Музыка", items = {
              { clip = "music.wav", start = 90100, duration = 100 },
              { clip = "C.wav", start = 90001, duration = 50, source_start = 100 },
            } },
            { name = "Muted", enabled = false, items = { { clip = "A.mov", start = 90300, duration = 100 } } },
          },
        } },
        { name = "Empty", start_frame = 86400, tracks = { video = { {} }, audio = { {} } } },
      },
    } },
  }
end

return function(t)
  local function started(scenario)
    local rig = Rig.new(t, scenario)
    local th = rig:start()
    rig:run(1)
    return rig, th
  end

  t.case("the JSON writer", function()
    local env = Rig.functions(t)
    local cases = {
      { 24, "24" }, { 29.97, "29.9700" }, { -3, "-3" }, { 0.04, "0.0400" }, { 1e15, "1000000000000000.0000" },
      { 0 / 0, "0" }, { math.huge, "0" }, { -math.huge, "0" }, { true, "true" }, { false, "false" },
      { {}, "{}" }, { env.jarr(), "[]" }, { { 1, "a" }, '[1,"a"]' },
      { { b = 1, a = 2, B = 3, ["_"] = 4 }, '{"B":3,"_":4,"a":2,"b":1}' },
      { { list = env.jarr(), obj = {} }, '{"list":[],"obj":{}}' },
      { 'q"b\\s\nr\rt\t\1\31\127é', '"q\\"b\\\\s\\nr\\rt\\t\\u0001\\u001f\\u007fé"' },
      { { [1] = "x", [2] = "y" }, '["x","y"]' },
      { { [5] = "x" }, '{"5":"x"}' },
    }
    for i, c in ipairs(cases) do t.eq(env.jenc(c[1]), c[2], "case " .. i) end
    t.eq(env.jenc(print):sub(1, 10), '"function:', "other values as their text")
  end)

  t.case("task.txt parsing", function()
    local env = Rig.functions(t)
    t.eq(env.amParse("ID=1\nCMD=ping\n"), nil, "no END")
    t.eq(env.amParse("CMD=ping\nEND=1\n"), nil, "no ID")
    t.eq(env.amParse(nil), nil, "no file")
    local task = env.amParse(table.concat({
      "ID=7\r", "CMD=timeline", "NAME=first", "NAME=second", "name=lower", "TL=tl-1", "PATH=/a=b",
      "CLIP=10\t25\t/m/a.png", "CLIP=10\t0\t/m/zero.png", "CLIP=10\t5\t", "CLIP=x\t5\t/m/x.png",
      "REMOVE=/m/old.png", "FONT=/f/a.ttf", "FONT=",
      "TITLE=100\t50\t1\t\tx\t0.5\t\t0.2\tg\t1\tline\\none\tacc\tthree",
      "TITLE=1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12", "TITLE=1\t0\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13",
      "FOO=bar", "END=1",
    }, "\n"))
    t.eq(task.id, "7", "CR removed")
    t.eq(task.cmd, "timeline", "cmd")
    t.eq(task.name, "first", "first NAME wins")
    t.eq(task.path, "/a=b", "value after the first =")
    t.eq(task.foo, "bar", "other keys lower-cased")
    t.eq(#task.clips, 1, "clips kept")
    t.eq(task.clips[1].frame, 10, "frame"); t.eq(task.clips[1].frames, 25, "frames"); t.eq(task.clips[1].file, "/m/a.png", "file")
    t.eq(#task.remove, 1, "remove"); t.eq(#task.fonts, 2, "fonts as they are")
    t.eq(#task.titles, 1, "titles kept")
    local ti = task.titles[1]
    t.eq(ti.frame, 100, "t frame"); t.eq(ti.frames, 50, "t frames")
    t.eq(ti.d_l1, 1, "d_l1"); t.eq(ti.d_acc, 0, "empty -> 0"); t.eq(ti.d_l3, 0, "text -> 0")
    t.eq(ti.l1_size, 0.5, "l1_size"); t.eq(ti.acc_size, nil, "acc_size absent")
    t.eq(ti.r, 0.2, "r"); t.eq(ti.g, 1, "g defaults to 1"); t.eq(ti.b, 1, "b")
    t.eq(ti.l1, "line\none", "line feeds back"); t.eq(ti.acc, "acc", "acc"); t.eq(ti.l3, "three", "l3")
    local lists = env.amParse("ID=2\nEND=1")
    t.eq(#lists.clips + #lists.remove + #lists.fonts + #lists.titles, 0, "empty lists without a line feed at the end")
  end)

  t.case("ping without a project answers the bridge, its tag, version and product", function()
    local rig, th = started({ current_project = false, projects = { { name = "Closed" } } })
    rig:task({ "ID=5", "CMD=ping", "END=1" })
    local answer = rig:answer("5")
    t.eq(answer, '{"data":{"bridge":10,"inst":"' .. th.env.ME
      .. '","product":"DaVinci Resolve Studio","version":"19.1.4.11"},"id":"5","ok":true,"state":"done"}', "answer")
    t.ok(rig:log():find("Автомонтаж ID=5 ping клипов=0\n", 1, true), "first log line")
    t.ok(rig:log():find("Автомонтаж ID=5: ok , 0 с\n", 1, true), "second log line")
  end)

  t.case("ping with a project names the project and timeline", function()
    local rig = started(trip())
    rig:task({ "ID=6", "CMD=ping", "END=1" })
    local answer = rig:answer("6")
    t.ok(answer:find('"project":"Trip"', 1, true) and answer:find('"timeline":"Main"', 1, true), answer)
  end)

  t.case("timeline on a scenario timeline", function()
    local rig = started(trip())
    local uid = fake.world().projects[1].timelines[1].id
    rig:task({ "ID=7", "CMD=timeline", "TL=" .. uid, "END=1" })
    t.eq(rig:answer("7"), '{"data":{"dur":16,"fps":25,"frames":400,"h":1080,'
      .. '"music_tracks":[{"index":2,"items":1,"name":"Музыка"}],"name":"Main","project":"Trip",'
      .. '"segments":[{"file":"/m/A.mov","rec":0,"src_in":2,"src_out":12,"track":1},'
      .. '{"file":"/m/C.wav","rec":0.0400,"src_in":2,"src_out":4,"track":2}],"start":90000,'
      .. '"subs_tracks":[{"index":2,"items":2,"name":"Субтитры"},{"index":3,"items":0,"name":"Zelvo Titles"}],'
      .. '"tc":"01:00:00:10","uid":"' .. uid .. '","w":1920},"id":"7","ok":true,"state":"done"}', "answer")
  end)

  t.case("timeline on an empty timeline writes empty lists as []", function()
    local sc = trip()
    sc.projects[1].current_timeline = "Empty"
    local rig = started(sc)
    rig:task({ "ID=8", "CMD=timeline", "END=1" })
    local answer = rig:answer("8")
    t.ok(answer:find('"music_tracks":[],', 1, true) and answer:find('"segments":[],', 1, true)
      and answer:find('"subs_tracks":[],', 1, true) and answer:find('"frames":0,', 1, true), answer)
  end)

  t.case("frame exports the still under the playhead", function()
    local rig = started(trip())
    local still = rig.home .. "/still.png"
    rig:task({ "ID=9", "CMD=frame", "PATH=" .. still, "END=1" })
    t.eq(rig:answer("9"), '{"data":{"path":"' .. still .. '","tc":"01:00:00:10"},"id":"9","ok":true,"state":"done"}', "answer")
    t.eq(t.read(still), "FAKE STILL\n", "still written")
  end)

  t.case("failures answer their code and message", function()
    local no_tl = trip()
    no_tl.projects[1].current_timeline = false
    local cases = {
      { { current_project = false }, { "CMD=timeline" }, "no_project", "В DaVinci не открыт проект." },
      { no_tl, { "CMD=zzz" }, "no_timeline", "В проекте не открыт таймлайн." },
      { trip(), { "CMD=zzz" }, "bad_args", "Нет такой команды: zzz" },
      { trip(), { "CMD=frame" }, "bad_args", "нет пути" },
      { trip(), { "CMD=timeline", "TL=another" }, "timeline_changed", "В DaVinci открыт другой таймлайн." },
      { (function() local s = trip(); s.fail = { ["Project.ExportCurrentFrameAsStill"] = { "false" } }; return s end)(),
        { "CMD=frame", "PATH=/x.png" }, "frame", "Кадр не получился" },
    }
    for i, c in ipairs(cases) do
      local rig = started(c[1])
      local lines = { "ID=" .. (20 + i) }
      for _, l in ipairs(c[2]) do lines[#lines + 1] = l end
      lines[#lines + 1] = "END=1"
      rig:task(lines)
      t.eq(rig:answer(tostring(20 + i)), string.format('{"error":"%s","id":"%d","msg":"%s","ok":false,"state":"done"}',
        c[3], 20 + i, c[4]), "case " .. i)
    end
  end)

  t.case("a Lua error inside a command answers resolve with its text and the bridge goes on", function()
    local sc = trip()
    sc.fail = { ["Timeline.GetTrackName"] = { "pass", "pass", "pass", "raise" } }  -- the first unprotected call
    local rig = started(sc)
    rig:task({ "ID=30", "CMD=timeline", "END=1" })
    local answer = rig:answer("30")
    t.ok(answer:find('^{"error":"resolve","id":"30","msg":"[^"]*injected failure","ok":false,"state":"done"}$'), answer)
    rig:task({ "ID=31", "CMD=ping", "END=1" })
    t.ok(rig:answer("31"):find('"ok":true', 1, true), "next task served")
  end)

  t.case("a task is run once: not the one present at start, not the same id again", function()
    local rig = Rig.new(t, trip())
    rig:task({ "ID=40", "CMD=ping", "END=1" })
    rig:start()
    rig:run(2)
    t.eq(rig:file("task_result.json"), nil, "the task found at start is not run")
    rig:task({ "ID=41", "CMD=ping", "END=1" })
    t.ok(rig:answer("41"):find('"ok":true', 1, true), "a new id runs")
    rig:put("task_result.json", "kept")
    rig:task({ "ID=41", "CMD=frame", "END=1" })
    rig:run(2)
    t.eq(rig:file("task_result.json"), "kept", "same id not run again")
    rig:put("task.txt", "ID=42\nCMD=ping\n")
    rig:run(2)
    t.eq(rig:file("task_result.json"), "kept", "half-written task ignored")
    rig:put("task.txt", "ID=42\nCMD=ping\nEND=1\n")
    t.ok(rig:answer("42"):find('"ok":true', 1, true), "complete now")
  end)

  t.case("a task written as soon as the heartbeat appears is served, also during a slow warm-up", function()
    local sc = trip()
    sc.fusion = { load_seconds = 3 }
    local rig = Rig.new(t, sc)
    os.execute("mkdir -p " .. t.sh_quote(rig.dir .. "effect_comps"))
    rig:put("effect_comps/big.comp", "{ Tools = ordered() { } }")
    rig:put("task.txt", "ID=60\nCMD=ping\nEND=1\n")  -- left by an earlier run: never served
    rig:start()
    rig.host:run({ seconds = 10, until_fn = function() return rig:file("heartbeat.txt") ~= nil end })
    t.ok(not rig:log():find("Прогрев движка", 1, true), "still warming up")
    rig:task({ "ID=61", "CMD=ping", "END=1" })
    t.ok(rig:answer("61"):find('"ok":true', 1, true), "served")
    t.ok(rig:log():find("Прогрев движка: ок (big.comp), 3с", 1, true), rig:log())
  end)

  t.case("a copy started while the answer says run closes that task with timeout once", function()
    local rig = Rig.new(t, trip())
    rig:put("task_result.json", '{"done":3,"id":"77","stage":"import","state":"run","total":9}')
    rig:start()
    rig:run(2)
    t.eq(rig:file("task_result.json"),
      '{"error":"timeout","id":"77","msg":"Мост перезапустился посреди команды.","ok":false,"state":"done"}', "answer")
    rig:stop()
    rig:put("task_result.json", '{"error":"timeout","id":"77","msg":"seen","ok":false,"state":"done"}')
    rig:put("heartbeat.txt", "0")
    rig:start()
    rig:run(2)
    t.eq(rig:alive(), 1, "second copy runs")
    t.eq(rig:file("task_result.json"), '{"error":"timeout","id":"77","msg":"seen","ok":false,"state":"done"}', "left alone")
  end)

  t.case("fonts are added through Fusion's font manager, also without a project", function()
    local rig = started({ current_project = false })
    rig:task({ "ID=50", "CMD=fonts", "FONT=/f/a.ttf", "FONT=/f/b.otf", "END=1" })
    t.eq(rig:answer("50"), '{"data":{"n":2},"id":"50","ok":true,"state":"done"}', "answer")
    t.eq(fake.world().fonts[1], "/f/a.ttf", "first"); t.eq(fake.world().fonts[2], "/f/b.otf", "second")
  end)

  t.case("media-pool and track routines work in batches with progress", function()
    local sc = trip()
    sc.files = {}
    local files, clips = {}, {}
    for i = 1, 60 do
      local p = string.format("/new/s%02d.png", i)
      sc.files[p] = { frames = 1, type = "Still" }
      files[i] = p
      clips[i] = { frame = i * 10, frames = 5, file = p }
    end
    files[61] = "/m/A.mov"  -- already in another folder of the pool
    local rig, th = started(sc)
    local env = th.env
    local project = fake.world().projects[1]
    local tl = project.current_timeline
    local map = env.amImport("90", project, env.AM_BIN, files)
    t.eq(#fake.calls("MediaPool.ImportMedia"), 2, "two batches")
    t.eq(rig:file("task_result.json"), '{"done":61,"id":"90","stage":"import","state":"run","total":61}', "progress")
    t.ok(map["/m/A.mov"] ~= nil and map["/new/s60.png"] ~= nil, "all found")
    t.eq(#project.root.subs[1].clips, 63, "imported into the bin")
    t.eq(project.current_folder, project.root, "current folder restored")

    local ti, name = env.amNewTrack(tl, env.AM_TRACK)
    t.eq(ti, 4, "a new track on top"); t.eq(name, "Субтитры 2", "named after the taken base")
    local placed, missing = env.amAppend("90", project, tl, ti, clips, map)
    t.eq(placed, 60, "placed"); t.eq(missing, 0, "missing")
    t.eq(tl.tracks.video[4].items[1].color, "Violet", "coloured")
    t.eq(tl.tracks.video[4].items[1].start, 90010, "at the timeline start plus the frame")
    t.eq(env.amFindTrack(tl, "Субтитры 2"), 4, "found by name"); t.eq(env.amFindTrack(tl, "2"), 2, "by number")
    t.eq(env.amFindTrack(tl, "9"), nil, "no such track")

    local removed = env.amDelete("90", project, tl, 4, env.AM_BIN, { ["/new/s01.png"] = true })
    t.eq(removed, 1, "only the listed own clip")
    removed = env.amDelete("90", project, tl, 4, env.AM_BIN)
    t.eq(removed, 59, "the rest")
    t.eq(rig:file("task_result.json"), '{"done":59,"id":"90","stage":"remove","state":"run","total":59}', "remove progress")
    t.eq(env.amDelete("90", project, tl, 1, env.AM_BIN), 0, "foreign clips never touched")
    t.eq(#tl.tracks.video[1].items, 1, "still there")
    local again = env.amNewTrack(tl, env.AM_TRACK)
    t.eq(again, 4, "the emptied own track is reused, not another added")
    t.eq(#tl.tracks.video, 4, "no track added")
  end)
end
