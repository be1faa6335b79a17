// Download jobs through the dispatcher: linkdl_start's checks and job record, the job itself with
// the fake yt-dlp and a mux helper, retry, cancel and remove.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <set>

#include "linkdl/linkmux.h"
#include "linkdl/placement.h"
#include "tests/linkdl/job_fixture.h"
#include "tests/support/fake_events.h"

namespace zv::linkdl {
namespace {

using testing::eventually;
using testing::format;
using testing::JobRig;
using testing::ScopedEnvVar;
using zv::testing::ScopedFakeEvents;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kLink = "https://site.example/watch?v=1";

// Separate H.264 picture in three heights and an AAC sound.
json::Value split_formats() {
  // The sound is listed first and the 720 picture sits at index 2, which the direct-cut test
  // relies on when it adds a header to formats[2]. Height 0 makes format() leave out both height
  // and width, as for a real sound-only entry.
  return json::Value::array({format("140", "m4a", "none", "mp4a.40.2", 0), format("134", "mp4", "avc1.4d401e", "none", 360),
                             format("136", "mp4", "avc1.4d401f", "none", 720),
                             format("137", "mp4", "avc1.640028", "none", 1080)});
}

// With no quality in the options the stored wish is 0 and the label comes from the tallest
// picture, here 1080. The cut fields stay null when no cut is asked for, so they can be told apart
// from a cut starting at 0.
TEST(LinkdlStart, ChoosesTheLabelAndKeepsTheWantedQuality) {
  JobRig rig;
  const auto key = rig.put_link(kLink, json::Value::array({format("1", "mp4", "avc1.64", "none", 1080),
                                                           format("2", "mp4", "avc1.64", "none", 480)}));
  auto whole = rig.start(key);
  ASSERT_TRUE(whole.ok) << whole.value;
  EXPECT_EQ(whole.value["quality"], 0);
  EXPECT_EQ(whole.value["label"], quality_label(1080, 1920));
  EXPECT_TRUE(whole.value["from"].is_null());
  EXPECT_TRUE(whole.value["to"].is_null());
  EXPECT_EQ(whole.value["state"], "queued");
  EXPECT_EQ(whole.value["stage"], "В очереди");
  EXPECT_EQ(whole.value["url"], kLink);
  EXPECT_EQ(whole.value["title"], "Клип");

  // The choice is the tallest picture not above the wish, else the smallest one: 720 gives 480
  // because 1080 is too tall, 240 lies below both and also gives 480, and 1080 matches exactly.
  // The expected width repeats the integer arithmetic of format(), so 480 gives 853.
  for (const auto& [wanted, height] : std::vector<std::pair<unsigned, unsigned>>{{720, 480}, {240, 480}, {1080, 1080}}) {
    auto a = rig.start(key, {{"quality", wanted}});
    ASSERT_TRUE(a.ok);
    // The answer keeps the number that was asked for, not the height that was found, so a wish of
    // 720 stays 720 while its label names 480.
    EXPECT_EQ(a.value["quality"], wanted);
    EXPECT_EQ(a.value["label"], quality_label(height, height * 16 / 9)) << wanted;
  }
  // Trimming has to cover the no-break space U+00A0 as well as plain spaces. A name of spaces
  // alone ends up empty rather than being refused.
  auto sound = rig.start(key, {{"audio_only", true}, {"name", "  Моё имя \u00a0"}});
  EXPECT_EQ(sound.value["label"], "Звук");
  EXPECT_EQ(sound.value["name"], "Моё имя");
  EXPECT_EQ(rig.start(key, {{"name", "   "}}).value["name"], "");
}

// The cut is fitted into the video before it is judged: the ends are clamped to 0 and the length,
// a missing end becomes the length, and only then must the end lie far enough after the start.
TEST(LinkdlStart, ChecksTheCutAgainstTheLength) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats(), 12);
  // A duration of 0 stands for an unknown length, so there is nothing to clamp to and nothing to
  // fill a missing end with.
  const auto untimed = rig.put_link("https://site.example/live", split_formats(), 0);
  struct Case {
    std::string key;
    json::Value opts;
    std::optional<std::pair<double, double>> range;  // none: refused
  };
  // On the 12 s video, a start of 10 alone gives 10 to 12, while 11.96 leaves only 0.04 s and is
  // refused. An end of 30 drops to 12 and a start of -3 rises to 0. Without a length, a start
  // alone has no end and is refused, but an end of 40 is taken as it is.
  const std::vector<Case> cases = {
      {key, {{"from", 10}}, std::pair(10.0, 12.0)},
      {key, {{"from", 11.96}}, std::nullopt},
      {key, {{"from", 5}, {"to", 30}}, std::pair(5.0, 12.0)},
      {key, {{"from", -3}, {"to", 4}}, std::pair(0.0, 4.0)},
      {key, {{"from", 10}, {"to", 5}}, std::nullopt},
      {untimed, {{"from", 3}}, std::nullopt},
      {untimed, {{"to", 40}}, std::pair(0.0, 40.0)},
  };
  for (const auto& c : cases) {
    auto a = rig.start(c.key, c.opts);
    if (!c.range) {
      ASSERT_FALSE(a.ok) << c.opts;
      // The refusal is a string that holds JSON text, not an object, so the order of its keys and
      // its spacing count in this comparison.
      EXPECT_EQ(a.value, R"({"err":"unknown","err_text":"Конец отрезка должен быть позже начала"})") << c.opts;
      continue;
    }
    ASSERT_TRUE(a.ok) << c.opts << a.value;
    EXPECT_DOUBLE_EQ(a.value["from"].get<double>(), c.range->first) << c.opts;
    EXPECT_DOUBLE_EQ(a.value["to"].get<double>(), c.range->second) << c.opts;
  }
}

TEST(LinkdlStart, AnswersGoneForBadKeysAndMissingDescriptions) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats());
  // A 15-character key whose 16-character form has a description: the key alone is refused.
  const fs::path decoy = probe_cache_path(rig.w, key.substr(0, 15));
  (void)files::write_file(decoy, "{}");
  // The keys fail in different ways: 15 characters, 17 characters, 16 characters with a non-hex
  // "g", and a well-formed key that has no description in the cache. All of them get the same
  // answer, which asks for the link again.
  for (const std::string& bad : {key.substr(0, 15), key + "0", std::string(15, 'a') + "g", std::string("ffffffffffffffff")}) {
    auto a = rig.start(bad);
    ASSERT_FALSE(a.ok) << bad;
    EXPECT_EQ(testing::error_object(a)["err"], "gone") << bad;
    EXPECT_EQ(testing::error_object(a)["err_text"], "Разбор ссылки устарел — вставьте ссылку ещё раз");
  }
  // The proper key still starts a job in the same rig, so the refusals above come from the keys
  // and not from a broken setup.
  EXPECT_TRUE(rig.start(key).ok);
}

TEST(LinkdlStart, TwoStartsMakeTwoJobsWithDifferentIdsAndFindTheThumbnail) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats());
  fs::create_directories(rig.w / "thumbs");
  (void)files::write_file(rig.w / "thumbs" / (key + ".png"), "png");
  // A set drops duplicates, so its size counts distinct ids. All twenty starts share one key, and
  // an id made from the key alone would leave a single entry.
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    auto a = rig.start(key);
    ids.insert(a.value["id"].get<std::string>());
    EXPECT_EQ(a.value["thumb"], (rig.w / "thumbs" / (key + ".png")).string());
  }
  EXPECT_EQ(ids.size(), 20u);
}

TEST(LinkdlJob, JoinsPictureAndSoundThroughTheHelperAndPlacesTheFile) {
  JobRig rig;
  // The event capture must be in place before the job starts, or the first "queued" event would be
  // missing from the state list checked at the end.
  ScopedFakeEvents events;
  const auto key = rig.put_link(kLink, split_formats());
  const LdItem done = rig.run(key, {{"quality", 720u}});
  ASSERT_EQ(done.state, "done") << done.err << " " << done.why;
  EXPECT_EQ(fs::path(done.path).filename(), "Клип.mp4");
  EXPECT_EQ(fs::path(done.path).parent_path(), rig.download_dir());
  EXPECT_FALSE(fs::exists(rig.download_dir() / (".linkdl-" + done.id))) << "the job folder goes after success";

  // yt-dlp got the fixed argument table with the chosen formats.
  const auto calls = rig.calls();
  // The description is already in the cache, so the job needs no probe and its download is the
  // last recorded call. That is what makes calls.back() the right one to inspect.
  ASSERT_EQ(rig.downloads(), 1u);
  const auto& args = calls.back();
  const auto f = std::find(args.begin(), args.end(), "-f");
  ASSERT_NE(f, args.end());
  // The picture comes before the sound, although split_formats() lists the sound first. The
  // helper's input files below follow the same order.
  EXPECT_EQ(*(f + 1), "136,140");
  const fs::path job_folder = rig.download_dir() / (".linkdl-" + done.id);
  const auto table = ytdlp_download_args(std::nullopt, probe_cache_path(rig.w, key), "136,140", job_folder);
  // This has to stop the test when the call is too short, because the next check steps back from
  // args.end() by the table's size and would otherwise leave the vector.
  ASSERT_GE(args.size(), table.size());
  // Only the tail is compared, since the command may begin with arguments that are not part of the
  // download table.
  EXPECT_EQ(std::vector<std::string>(args.end() - static_cast<long>(table.size()), args.end()), table);

  // The helper got exactly build_linkmux_args.
  const auto runs = rig.mux_runs();
  ASSERT_EQ(runs.size(), 1u);
  // The job folder is already gone at this point; its paths are compared as text only. The
  // downloaded files are named by format id and extension, such as 136.mp4.
  EXPECT_EQ(runs[0]["args"].get<std::vector<std::string>>(),
            build_linkmux_args(job_folder / "out.mp4", {(job_folder / "136.mp4").string(), (job_folder / "140.m4a").string()},
                               false, false, false, 0, 0));

  // States in order: queued, download, mux, done.
  std::vector<std::string> states;
  // A job may send several events in one state, for example for progress, so repeats in a row are
  // folded into one. Only the last state is compared, so a job that fell back to an earlier state
  // would still show up as an extra entry.
  for (const auto& e : events->named("linkdl-item")) {
    if (e.payload["id"] != done.id) continue;
    const std::string s = e.payload["state"].get<std::string>();
    if (states.empty() || states.back() != s) states.push_back(s);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"queued", "download", "mux", "done"}));
}

TEST(LinkdlJob, DirectH264Mp4SkipsTheHelperWhichNeedNotExist) {
  JobRig rig;
  // This must be declared after the rig, whose constructor sets the same variable. Destruction
  // runs in reverse, so the rig's value is put back first and the outer one after it.
  ScopedEnvVar no_script("ZV_LINK_SCRIPT", "/nonexistent/linkmux.py");
  const auto key = rig.put_link(kLink, json::Value::array({format("18", "mp4", "avc1.42001E", "mp4a.40.2", 360)}));
  const LdItem done = rig.run(key);
  ASSERT_EQ(done.state, "done") << done.err;
  // The bytes are just what the fake yt-dlp wrote, which shows that the file was put in place
  // without being rewritten.
  EXPECT_EQ(zv::testing::read_text(done.path), "fake media 18");
  EXPECT_TRUE(rig.mux_runs().empty());

  // The same format over HLS needs the helper, and without it the job stops before yt-dlp.
  const std::string hls = "https://site.example/hls";
  const auto hls_key = rig.put_link(hls, json::Value::array({format("18", "mp4", "avc1.42001E", "mp4a.40.2", 360, "m3u8_native")}));
  // Taken between the two jobs, so that an unchanged count proves the second one failed before any
  // download began.
  const std::size_t before = rig.downloads();
  const LdItem failed = rig.run(hls_key);
  EXPECT_EQ(failed.state, "error");
  EXPECT_EQ(failed.err, "no_engine");
  EXPECT_EQ(rig.downloads(), before);
}

// A 403 can mean that the media links in the cached description have expired, so the job throws
// the description away, probes the link again and downloads once more. It does this a single time
// per job.
TEST(LinkdlJob, A403ProbesAgainOnceAndASecond403EndsTheJob) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats());
  rig.plan_download({{"fail", json::Value::array({"403"})}});
  const LdItem retried = rig.run(key);
  EXPECT_EQ(retried.state, "done") << retried.err;
  EXPECT_EQ(rig.downloads(), 2u);
  std::size_t probes = 0;
  for (const auto& args : rig.calls()) probes += std::count(args.begin(), args.end(), "-J");
  // put_link() had already filled the cache, so the first attempt needed no probe. The one "-J"
  // call is the fresh probe after the 403, answered by the description that put_link() also
  // serves.
  EXPECT_EQ(probes, 1u) << "the cache was deleted and the link probed again";

  // The fake counts downloads over the whole life of the rig. The two nulls cover the two
  // downloads of the first job, so the failures hit the third and fourth, which are both attempts
  // of this job.
  rig.plan_download({{"fail", {nullptr, nullptr, "403", "403"}}});
  const LdItem failed = rig.run(key);
  EXPECT_EQ(failed.state, "error");
  // Two downloads from the first job plus two from this one: the second 403 leads to no further
  // attempt.
  EXPECT_EQ(rig.downloads(), 4u);
}

TEST(LinkdlJob, DirectCutHandsTheLinksToTheHelperWithPrivateHeaders) {
  JobRig rig;
  json::Value formats = split_formats();
  // Index 2 is format 136, the picture chosen for a quality of 720, so this header belongs to one
  // of the two links that the helper opens.
  formats[2]["http_headers"] = {{"Cookie", "secret=1"}};
  const auto key = rig.put_link(kLink, formats, 200, "Интервью");
  const LdItem done = rig.run(key, {{"quality", 720u}, {"from", 65.4}, {"to", 130.2}});
  ASSERT_EQ(done.state, "done") << done.err;
  // The name keeps whole seconds and widens the range: 65.4 s is rounded down to 1-05 and 130.2 s
  // is rounded up to 2-11. Dashes stand in for the colons of a clock time.
  EXPECT_EQ(fs::path(done.path).filename(), "Интервью 1-05\u20132-11.mp4");
  EXPECT_EQ(rig.downloads(), 0u) << "no yt-dlp for a direct cut";
  const auto runs = rig.mux_runs();
  ASSERT_EQ(runs.size(), 1u);
  const auto args = runs[0]["args"].get<std::vector<std::string>>();
  const fs::path job_folder = rig.download_dir() / (".linkdl-" + done.id);
  // The inputs are the media links themselves instead of files in the job folder, and the third
  // flag is true here while it is false when downloaded files are joined. The two numbers are the
  // exact ends of the cut, not the rounded ones of the file name.
  auto expected = build_linkmux_args(job_folder / "out.mp4", {"https://media.example/136", "https://media.example/140"},
                                     false, false, true, 65.4, 130.2);
  expected.push_back("--headers");
  expected.push_back((job_folder / "headers.json").string());
  EXPECT_EQ(args, expected);
  // The headers can carry a session cookie, so the file must be readable and writable by its owner
  // only. The fake records the mode while it runs, as the file no longer exists afterwards.
  EXPECT_EQ(runs[0]["headers_mode"], "0o600");
  EXPECT_FALSE(fs::exists(job_folder / "headers.json"));
}

// After a success the whole job folder goes and takes the headers with it. A failed job keeps its
// folder, so this case shows that the headers file is deleted on its own.
TEST(LinkdlJob, HeadersGoEvenWhenTheHelperFails) {
  JobRig rig;
  ScopedEnvVar crash("ZV_FAKE_LINKMUX", "disk");
  const auto key = rig.put_link(kLink, split_formats(), 100);
  const LdItem failed = rig.run(key, {{"from", 5}, {"to", 10}});
  EXPECT_EQ(failed.state, "error");
  EXPECT_EQ(failed.err, "disk");
  const fs::path job_folder = rig.download_dir() / (".linkdl-" + failed.id);
  EXPECT_TRUE(fs::exists(job_folder)) << "kept for a retry";
  EXPECT_FALSE(fs::exists(job_folder / "headers.json"));
}

// The helper's own error code reaches the job, as "disk" does in the test above, but a run that
// yields no usable code ends as "unknown".
TEST(LinkdlJob, HelperOutcomes) {
  struct Case {
    std::string mode;
    std::string state;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{{"ok_exit1", "done", ""},
                                         {"missing", "error", "unknown"},
                                         {"crash", "error", "unknown"}}) {
    // Each case gets a rig of its own, and the variable is restored at the end of every pass, so
    // no mode or leftover file carries over to the next case.
    JobRig rig;
    ScopedEnvVar mode("ZV_FAKE_LINKMUX", c.mode);
    const auto key = rig.put_link(kLink, split_formats());
    const LdItem item = rig.run(key);
    EXPECT_EQ(item.state, c.state) << c.mode;
    EXPECT_EQ(item.err, c.err) << c.mode;
  }
}

TEST(LinkdlJob, TheJobsOwnRangeRules) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats(), 60);
  // Puts the item straight into the queue and so passes by linkdl_start, whose clamping and
  // refusal would otherwise change the range before the job sees it. Ids are passed in by the
  // caller and must differ within the rig.
  const auto queue = [&](const std::string& id, double from, double to) {
    LdItem item = testing::job(id, "queued");
    item.key = key;
    item.url = kLink;
    item.title = "Клип";
    item.from = from;
    item.to = to;
    (void)rig.store().linkdl_enqueue(item, true);
    EXPECT_TRUE(eventually([&] { return is_finished_state(rig.store().linkdl_find_item(id)->state); }, 20s));
    return *rig.store().linkdl_find_item(id);
  };
  // The range is 0.04 s long, the same length that linkdl_start refuses for a start of 11.96 in a
  // 12 s video.
  const LdItem empty = queue("e1", 10, 10.04);
  EXPECT_EQ(empty.err, "unknown") << "пустой отрезок";
  EXPECT_EQ(empty.state, "error");
  // A range covering the whole video within 0.05 s at both ends is no cut.
  const LdItem whole = queue("e2", 0.02, 59.97);
  // The start is 0.02 s from 0 and the end 0.03 s from 60, both within 0.05 s. The job therefore
  // treats it as a whole video, and the file name carries no range.
  EXPECT_EQ(whole.state, "done");
  EXPECT_EQ(fs::path(whole.path).filename(), "Клип.mp4");
  // The single download belongs to the second job. The empty range failed without calling yt-dlp,
  // and a real cut would have gone to the helper by link with no download at all.
  EXPECT_EQ(rig.downloads(), 1u);
}

TEST(LinkdlJob, AFractionAboveOneShowsAsOne) {
  JobRig rig;
  ScopedEnvVar mode("ZV_FAKE_LINKMUX", "p15");
  const auto key = rig.put_link(kLink, split_formats());
  auto a = rig.start(key);
  const std::string id = a.value["id"].get<std::string>();
  // The value has to be seen while the job is still in "mux", so the item is polled instead of
  // being read once after the end.
  EXPECT_TRUE(eventually([&] {
    const auto item = rig.store().linkdl_find_item(id);
    return item->state == "mux" && item->pct == 1.0;
  }));
  EXPECT_TRUE(eventually([&] { return rig.store().linkdl_find_item(id)->state == "done"; }, 20s));
}

TEST(LinkdlJob, NetworkSilenceOfMoreThan90SecondsIsSlow) {
  JobRig rig;
  ScopedEnvVar mode("ZV_FAKE_LINKMUX", "silent");
  // The cut matters: it makes the helper read from the network itself, as in the direct-cut test,
  // and the limit on silence concerns that kind of run.
  const auto key = rig.put_link(kLink, split_formats(), 100);
  auto a = rig.start(key, {{"from", 5}, {"to", 10}});
  const std::string id = a.value["id"].get<std::string>();
  // The helper has started (it logs its arguments first), so the silence is counted from before.
  ASSERT_TRUE(eventually([&] { return rig.mux_runs().size() == 1; }));
  // Shifts the steady clock that the job reads instead of waiting for real. 89 s is still under
  // the limit, and the short sleep gives the job time to look at the clock and stay in "mux".
  rig.f.steady_offset_ms += 89'000;
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(rig.store().linkdl_find_item(id)->state, "mux");
  // The shift is now 91 s in total, past the limit of 90 s, so the job must end by itself within
  // the next few seconds.
  rig.f.steady_offset_ms += 2'000;
  ASSERT_TRUE(eventually([&] { return is_finished_state(rig.store().linkdl_find_item(id)->state); }, 10s));
  EXPECT_EQ(rig.store().linkdl_find_item(id)->err, "slow");
}

TEST(LinkdlJob, AFinishedFileNeverReplacesOneOfTheUser) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats());
  fs::create_directories(rig.download_dir());
  (void)files::write_file(rig.download_dir() / "Клип.mp4", "mine");
  const LdItem first = rig.run(key);
  // Numbering starts at 2, because the file without a number counts as the first.
  EXPECT_EQ(fs::path(first.path).filename(), "Клип 2.mp4");
  EXPECT_EQ(zv::testing::read_text(rig.download_dir() / "Клип.mp4"), "mine");

  // A file that appears under the chosen name while the job runs stays as well.
  rig.plan_download({{"hold_s", 1.5}});
  // Holding the download for 1.5 s leaves time to create a file in the middle of the job.
  // "Клип.mp4" and "Клип 2.mp4" are taken by now, so 3 is the next free number and the one worth
  // occupying.
  auto a = rig.start(key);
  const std::string id = a.value["id"].get<std::string>();
  ASSERT_TRUE(eventually([&] { return rig.store().linkdl_find_item(id)->stage == "Скачиваю"; }));
  (void)files::write_file(rig.download_dir() / "Клип 3.mp4", "also mine");
  ASSERT_TRUE(eventually([&] { return is_finished_state(rig.store().linkdl_find_item(id)->state); }, 20s));
  const LdItem second = *rig.store().linkdl_find_item(id);
  EXPECT_EQ(second.state, "done");
  EXPECT_EQ(zv::testing::read_text(rig.download_dir() / "Клип 3.mp4"), "also mine");
  // The job moves on to 4, so a name that was free at the start is not relied on when the file is
  // finally placed.
  EXPECT_EQ(fs::path(second.path).filename(), "Клип 4.mp4");
}

TEST(LinkdlRetry, RetriesResetFailedJobsAndCopyFinishedOnes) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats());
  const LdItem done = rig.run(key);
  ASSERT_EQ(done.state, "done");
  // Retrying a finished job adds a new one with an empty path and leaves the old entry and its
  // file alone. Two retries give two separate jobs.
  auto r1 = rig.h.call("linkdl_retry", {{"id", done.id}});
  auto r2 = rig.h.call("linkdl_retry", {{"id", done.id}});
  ASSERT_TRUE(r1.ok && r2.ok);
  EXPECT_NE(r1.value["id"], r2.value["id"]);
  EXPECT_NE(r1.value["id"], done.id);
  EXPECT_EQ(r1.value["path"], "");
  const auto items = rig.store().linkdl_state_snapshot().items;
  ASSERT_GE(items.size(), 3u);
  // The newest job stands first, so the second retry comes before the first one.
  EXPECT_EQ(items[0].id, r2.value["id"]);
  EXPECT_EQ(items[1].id, r1.value["id"]);
  EXPECT_EQ(rig.store().linkdl_find_item(done.id)->state, "done");

  // A failed job is reset in place, keeping when it was queued.
  ScopedEnvVar no_script("ZV_LINK_SCRIPT", "/nonexistent/linkmux.py");
  const LdItem failed = rig.run(key);
  ASSERT_EQ(failed.err, "no_engine");
  // The helper is still missing, so the job would fail again if it ran. Only the answer to the
  // retry is checked: same id, state back to "queued", error cleared and the original time kept.
  auto again = rig.h.call("linkdl_retry", {{"id", failed.id}});
  EXPECT_EQ(again.value["id"], failed.id);
  EXPECT_EQ(again.value["state"], "queued");
  EXPECT_EQ(again.value["err"], "");
  EXPECT_EQ(again.value["at"], failed.at);
  EXPECT_EQ(rig.h.call("linkdl_retry", {{"id", "nojob"}}).value, "no_item");
}

TEST(LinkdlCancel, RefusesBadIdsAndCancelsAQueuedJobWithOneEvent) {
  JobRig rig;
  // An empty id, 33 hex digits, which is too long, and an id with a non-hex "g". They are refused
  // for their form, before it matters whether such a job exists.
  for (const std::string& bad : {std::string(), std::string(33, 'a'), std::string("abcg")}) {
    auto a = rig.h.call("linkdl_cancel", {{"id", bad}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "bad_args") << bad;
  }
  const auto key = rig.put_link(kLink, split_formats());
  // The held download keeps the worker busy, so the job started next is certain to be waiting in
  // the queue when it is cancelled.
  rig.plan_download({{"hold_s", 3}});
  auto running = rig.start(key);
  const std::string running_id = running.value["id"].get<std::string>();
  ASSERT_TRUE(eventually([&] { return rig.store().linkdl_find_item(running_id)->stage == "Скачиваю"; }));

  ScopedFakeEvents events;
  auto queued = rig.start(key);
  const std::string id = queued.value["id"].get<std::string>();
  EXPECT_TRUE(rig.h.call("linkdl_cancel", {{"id", id}}).ok);
  std::size_t cancel_events = 0;
  for (const auto& e : events->named("linkdl-item")) {
    // The running job may send events of its own, so both the id and the state are matched before
    // an event is counted.
    if (e.payload["id"] != id || e.payload["state"] != "canceled") continue;
    ++cancel_events;
    EXPECT_EQ(e.payload["stage"], "");
    EXPECT_EQ(e.payload["err"], "canceled");
    EXPECT_EQ(e.payload["err_text"], "Отменено");
  }
  EXPECT_EQ(cancel_events, 1u);
  // Cancelling it again changes and sends nothing.
  const auto before = events->named("linkdl-item").size();
  // The count covers the events of every job, so this also relies on the held download sending
  // nothing between the two readings.
  EXPECT_TRUE(rig.h.call("linkdl_cancel", {{"id", id}}).ok);
  EXPECT_EQ(events->named("linkdl-item").size(), before);
}

TEST(LinkdlCancel, StopsARunningJobWithItsWholeProcessTree) {
  JobRig rig;
  const fs::path pid_file = rig.f.scratch.path() / "grandchild.pid";
  const auto key = rig.put_link(kLink, split_formats());
  // The 30 s hold is longer than either wait below, so the processes cannot seem to have been
  // stopped when they merely finished.
  rig.plan_download({{"hold_s", 30}, {"grandchild_pid", pid_file.string()}});
  auto a = rig.start(key);
  const std::string id = a.value["id"].get<std::string>();
  // The file can exist a moment before the number is written, and std::stoi throws on empty text,
  // so both conditions are awaited.
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file) && !zv::testing::read_text(pid_file).empty(); }));
  const pid_t grandchild = std::stoi(zv::testing::read_text(pid_file));
  EXPECT_TRUE(rig.h.call("linkdl_cancel", {{"id", id}}).ok);
  ASSERT_TRUE(eventually([&] { return rig.store().linkdl_find_item(id)->state == "canceled"; }, 15s));
  // Signal 0 delivers nothing and only asks whether the process exists. A killed process still
  // counts until it has been reaped, hence the polling.
  EXPECT_TRUE(eventually([&] { return ::kill(grandchild, 0) != 0; }, 10s)) << "the grandchild was killed too";
  // A cancelled job loses its folder, unlike a failed one, which keeps it for a retry.
  EXPECT_FALSE(fs::exists(rig.download_dir() / (".linkdl-" + id)));
}

TEST(LinkdlCancel, AJobCanceledAsTheWorkerTakesItNeverEndsDone) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats());
  // The worker is busy, so the next job waits in the queue.
  rig.plan_download({{"hold_s", 2}});
  auto busy = rig.start(key);
  const std::string busy_id = busy.value["id"].get<std::string>();
  ASSERT_TRUE(eventually([&] { return rig.store().linkdl_find_item(busy_id)->stage == "Скачиваю"; }));
  // The item is queued by hand to give it a known id, which the test then takes out of the queue
  // in the worker's place.
  LdItem item = testing::job("abc123", "queued");
  item.key = key;
  item.url = kLink;
  item.title = "Клип";
  (void)rig.store().linkdl_enqueue(item, true);
  // The worker's take: the id has left the queue while the job still reads "queued".
  ASSERT_TRUE(rig.store().take_out_of_queue("abc123"));
  EXPECT_TRUE(rig.h.call("linkdl_cancel", {{"id", "abc123"}}).ok);
  EXPECT_EQ(rig.store().linkdl_find_item("abc123")->state, "canceled");
  EXPECT_TRUE(rig.store().is_cancel_marked("abc123"));
  // Runs the job on the test's own thread, as the worker would after its take. The cancel mark has
  // to win here, or the job would go on and overwrite the "canceled" state.
  EXPECT_EQ(linkdl_run_job(rig.store(), "abc123").error.code, "canceled");
}

TEST(LinkdlRemove, TakesJobsOffLeavingFoldersAndAnswersBeforeTheProcessEnds) {
  JobRig rig;
  const auto key = rig.put_link(kLink, split_formats());
  const LdItem done = rig.run(key);
  ASSERT_EQ(done.state, "done");
  // A finished job whose path is a folder: the folder stays.
  const fs::path folder = rig.download_dir() / "a folder";
  fs::create_directories(folder);
  // The item now points at a folder, so deleteFiles meets a path that is not a regular file and
  // must leave it alone.
  rig.store().update_item(done.id, [&](LdItem& i) { i.path = folder.string(); });
  const LdItem other = rig.run(key);

  rig.plan_download({{"hold_s", 20}});
  auto a = rig.start(key);
  const std::string running = a.value["id"].get<std::string>();
  ASSERT_TRUE(eventually([&] { return rig.store().linkdl_find_item(running)->stage == "Скачиваю"; }));

  const auto t0 = std::chrono::steady_clock::now();
  // "zz" is not hex and "0123" belongs to no job, yet the call succeeds and handles the rest.
  // Cancel, by contrast, answers "bad_args" to an id of the wrong form.
  auto removed = rig.h.call("linkdl_remove",
                            {{"ids", {done.id, other.id, running, "zz", "0123"}}, {"deleteFiles", true}});
  EXPECT_TRUE(removed.ok);
  // The download is held for 20 s, so an answer within 10 s cannot have waited for it to end by
  // itself.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "no wait for the running process";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(other.path)) << "a finished file goes with deleteFiles";
  EXPECT_TRUE(rig.store().linkdl_state_snapshot().items.empty());
  // The worker ends the job in its own time. Either the mark is still set for it to find, or the
  // item is already gone; both are correct at this moment.
  EXPECT_TRUE(rig.store().is_cancel_marked(running) || !rig.store().linkdl_find_item(running));

  // Only unknown ids: linkdl.json is still saved.
  fs::remove(rig.f.store_file());
  EXPECT_TRUE(rig.h.call("linkdl_remove", {{"ids", json::Value::array({"abcdef"})}, {"deleteFiles", false}}).ok);
  EXPECT_TRUE(fs::exists(rig.f.store_file()));
}

}  // namespace
}  // namespace zv::linkdl
