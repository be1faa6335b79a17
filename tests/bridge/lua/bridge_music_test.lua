-- The music task commands: fitted pieces spread over lanes on music tracks of their own, track
-- reuse, source-frame lengths, removal, and the timeline's segments leaving our music out.
local fake = require("resolve")
local Rig = require("bridge_rig")

local OWN = "Zelvo Автомонтаж"

-- The project "Фильм", its 24 fps timeline with the user's clip on "Audio 1"; WAV pieces
-- /fit/p1.wav … /fit/p6.wav importable at 25 fps (600 frames each).
local function film(opts)
  opts = opts or {}
  local files = {}
  for i = 1, 6 do files["/fit/p" .. i .. ".wav"] = { fps = opts.wav_fps or 25, frames = opts.wav_frames or 600, type = "Audio" } end
  local audio = { { name = "Audio 1", items = { { clip = "A.mov", start = 86400, duration = 1000 } } } }
  for _, extra in ipairs(opts.audio or {}) do audio[#audio + 1] = extra end
  return {
    files = files,
    projects = { {
      name = "Фильм", fps = 24,
      media = { name = "Master", clips = {
        { name = "A.mov", path = "/m/A.mov", fps = 24, frames = 2000 },
        { name = "B.wav", path = "/m/B.wav", fps = 24, frames = 2000, type = "Audio" },
      }, folders = { { name = OWN, clips = {} } } },
      timelines = { { name = "Монтаж 1", start_frame = 86400, tracks = {
        video = { { name = "Video 1", items = { { clip = "A.mov", start = 86400, duration = 1000 } } } },
        audio = audio,
      } } },
    } },
  }
end

local function clip_line(frame, frames, file) return string.format("CLIP=%d\t%d\t%s", frame, frames, file) end

return function(t)
  local function started(scenario)
    local rig = Rig.new(t, scenario)
    local th = rig:start()
    rig:run(1)
    return th.env
  end

  local seq = 500
  local function run(env, cmd, lines)
    seq = seq + 1
    local all = { "ID=" .. seq, "CMD=" .. cmd }
    for _, l in ipairs(lines or {}) do all[#all + 1] = l end
    all[#all + 1] = "END=1"
    local task = assert(env.amParse(table.concat(all, "\n") .. "\n"))
    return env.amRun(task)
  end

  local function tl_of() return fake.world().projects[1].current_timeline end
  local function track(i) return tl_of().tracks.audio[i] end
  local function pieces(specs)
    local lines = { "NAME=Музыка" }
    for i, s in ipairs(specs) do lines[#lines + 1] = clip_line(s[1], s[2], "/fit/p" .. i .. ".wav") end
    return lines
  end
  local function starts(ti)
    local out = {}
    for i, it in ipairs(track(ti).items) do out[i] = it.start end
    return table.concat(out, ",")
  end

  t.case("cross-fading pieces alternate between two music tracks, sound only and violet", function()
    local env = started(film())
    local ok, r = run(env, "audio_place", pieces({ { 0, 240 }, { 228, 240 }, { 456, 240 } }))
    t.ok(ok, tostring(r))
    t.eq(r.track, "Музыка", "first track"); t.eq(r.index, 2, "after the user's track")
    t.eq(#r.tracks, 2, "two lanes")
    t.eq(r.tracks[2].track, "Музыка 2", "second name"); t.eq(r.tracks[2].index, 3, "second index")
    t.eq(r.tracks[1].items, 2, "pieces one and three"); t.eq(r.tracks[2].items, 1, "piece two")
    t.eq(r.items, 3, "all laid"); t.eq(r.missing, 0, "none missing"); t.eq(r.uid, tl_of().id, "uid")
    t.eq(starts(2), "86400,86856", "lane one at the timeline start plus the frames")
    t.eq(starts(3), "86628", "lane two")
    t.eq(track(2).subtype, "stereo", "stereo")
    t.eq(track(2).items[1].color, "Violet", "coloured")
    t.eq(#tl_of().tracks.video[1].items, 1, "no video laid")
    t.eq(#track(1).items, 1, "the user's track untouched")
  end)

  t.case("five pieces at one frame are too many lanes; four land on four tracks", function()
    local env = started(film())
    local five = {}
    for i = 1, 5 do five[i] = { 0, 100 } end
    local ok, code, msg = run(env, "audio_place", pieces(five))
    t.eq(ok, false, "refused"); t.eq(code, "bad_args", "code"); t.eq(msg, "Куски перекрываются больше чем по два.", "msg")
    t.eq(#tl_of().tracks.audio, 1, "no track added")
    five[5] = nil
    local ok2, r = run(env, "audio_place", pieces(five))
    t.ok(ok2, tostring(r))
    t.eq(#r.tracks, 4, "four tracks")
    t.eq(r.tracks[4].track, "Музыка 4", "named in turn")
    local ok3, c3, m3 = run(env, "audio_place", { "NAME=Музыка" })
    t.eq(ok3, false); t.eq(c3, "bad_args"); t.eq(m3, "Нет клипов.")
  end)

  t.case("emptied music tracks are reused; locked, mono or busy ones are not", function()
    local env = started(film({ audio = {
      { name = "Музыка", locked = true }, { name = "Музыка 2", subtype = "mono" }, { name = "Музыка 3" },
    } }))
    local ok, r = run(env, "audio_place", pieces({ { 0, 240 }, { 228, 240 } }))
    t.ok(ok, tostring(r))
    t.eq(r.tracks[1].index, 4, "the free stereo one"); t.eq(r.tracks[1].track, "Музыка 3", "its name")
    t.eq(r.tracks[2].index, 5, "a new one"); t.eq(r.tracks[2].track, "Музыка 4", "the first free name")
    local ok2, rr = run(env, "audio_remove", { "TRACK=Музыка 3" })
    t.ok(ok2, tostring(rr)); t.eq(rr.removed, 1, "one piece off")
    ok2, rr = run(env, "audio_remove", { "TRACK=Музыка 4" })
    t.ok(ok2, tostring(rr))
    t.eq(#track(4).items, 0, "emptied"); t.eq(track(5).name, "Музыка 4", "the track stays")
    local ok3, r3 = run(env, "audio_place", pieces({ { 0, 240 }, { 228, 240 } }))
    t.ok(ok3, tostring(r3))
    t.eq(#tl_of().tracks.audio, 5, "no new track")
    t.eq(r3.tracks[1].index, 4, "reused"); t.eq(r3.tracks[2].index, 5, "reused")
    t.eq(#track(2).items, 0, "the locked one stays empty"); t.eq(#track(3).items, 0, "the mono one too")
  end)

  t.case("lengths are in the file's own frames, cut to its end when rounding runs past it", function()
    local env = started(film())
    local ok, r = run(env, "audio_place", pieces({ { 0, 240 } }))
    t.ok(ok, tostring(r))
    local calls = fake.calls("MediaPool.AppendToTimeline")
    local info = calls[#calls].args[1][1]
    t.eq(info.endFrame, 250, "240 frames at 24 fps from 25 fps"); t.eq(info.startFrame, 0, "from the start")
    t.eq(info.mediaType, 2, "sound only"); t.eq(info.recordFrame, 86400, "at the start")
    t.eq(track(2).items[1].duration, 240, "lasting its 240 timeline frames")

    local env2 = started(film({ wav_frames = 249 }))
    ok, r = run(env2, "audio_place", pieces({ { 0, 240 } }))
    t.ok(ok, tostring(r))
    calls = fake.calls("MediaPool.AppendToTimeline")
    t.eq(calls[#calls].args[1][1].endFrame, 249, "cut to the file's 249 frames")
    t.eq(r.items, 1, "placed")
  end)

  t.case("failures: no file imported, no track added, nothing laid, a removed track", function()
    local env = started(film())
    local ok, code = run(env, "audio_place", { clip_line(0, 24, "/nowhere/x.wav") })
    t.eq(ok, false); t.eq(code, "import", "nothing imported")
    local ok2, code2 = run(env, "audio_remove", { "TRACK=Музыка" })
    t.eq(ok2, false); t.eq(code2, "no_track", "a name that is not there")
    local env3 = started(film({ wav_frames = 10 }))
    local ok3, code3 = run(env3, "audio_place", pieces({ { 0, 240 } }))
    t.eq(ok3, false); t.eq(code3, "place", "Resolve refused the only piece")
  end)

  t.case("removing from a track of foreign clips removes none; names are found from the last track", function()
    local env = started(film({ audio = { { name = "Музыка", items = { { clip = "B.wav", start = 86400, duration = 100 } } } } }))
    local ok, r = run(env, "audio_remove", { "TRACK=Музыка" })
    t.ok(ok, tostring(r))
    t.eq(r.removed, 0, "none of ours"); t.eq(r.index, 2, "the track"); t.eq(#track(2).items, 1, "foreign clip kept")
    t.eq(r.tracks[1].track, "Музыка", "recorded")
    local ok2, r2 = run(env, "audio_remove", { "TRACK=1" })
    t.ok(ok2, tostring(r2)); t.eq(r2.index, 1, "by number")
  end)

  t.case("segments leave out our music, muted tracks and disabled clips", function()
    local env = started(film({ audio = {
      { name = "Muted", enabled = false, items = { { clip = "B.wav", start = 86400, duration = 100 } } },
      { name = "Off", items = { { clip = "B.wav", start = 86500, duration = 100, enabled = false } } },
      { name = "On", items = { { clip = "B.wav", start = 86600, duration = 48, source_start = 24 } } },
    } }))
    local ok, r = run(env, "audio_place", pieces({ { 0, 240 } }))
    t.ok(ok, tostring(r))
    local ok2, tl = run(env, "timeline")
    t.ok(ok2, tostring(tl))
    t.eq(#tl.segments, 2, "the user's clip and the enabled one")
    t.eq(tl.segments[1].file, "/m/A.mov", "first"); t.eq(tl.segments[2].file, "/m/B.wav", "second")
    t.eq(tl.segments[2].rec, 200 / 24, "rec"); t.eq(tl.segments[2].src_in, 1, "src_in"); t.eq(tl.segments[2].src_out, 3, "src_out")
    t.eq(#tl.music_tracks, 1, "our music is counted as such"); t.eq(tl.music_tracks[1].name, "Музыка", "its track")
  end)
end
