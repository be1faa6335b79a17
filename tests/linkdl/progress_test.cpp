/*
 * Checks how lines of tool output become job progress and, when a run stalls, a reason to stop it.
 * Each handler gets a state object plus one line or tick; it may change the job through the
 * publisher in the state, and it returns a reason string or nothing. Time comes from a clock the
 * tests move by hand, so limits are probed right at their edges. The last test goes through the
 * real store instead, to see which changes are sent as events, which wait and which reach the
 * saved file.
 */
#include "linkdl/progress.h"

#include <gtest/gtest.h>

#include "tests/linkdl/store_fixture.h"
#include "tests/support/fake_events.h"

namespace zv::linkdl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t MB = 1000000;

// A clock the test moves and the job the handlers publish into.
struct HandlerRig {
  // The real clock is read once, here. After that, time moves only through the offset, so the
  // elapsed time is exact however slowly the test runs.
  Clock::time_point t0 = Clock::now();
  Clock::duration offset{0};
  LdItem item;
  int publishes = 0;

  // The closure keeps a pointer to the rig, so a later change of offset reaches states that were
  // built earlier. The rig must outlive those states and must not be moved.
  SteadyNow now() {
    return [this] { return t0 + offset; };
  }
  ItemPublisher publisher() {
    return [this](const std::string& id, const std::function<void(LdItem&)>& change) {
      EXPECT_EQ(id, "job");
      change(item);
      ++publishes;
    };
  }
  // One expected size per format, in download order. An entry of 0 means no size is known yet, and
  // the total then comes from the progress line.
  YtdlpProgress ytdlp(std::vector<std::uint64_t> expected) {
    YtdlpProgress s;
    s.job_id = "job";
    s.expected = std::move(expected);
    s.start = t0;
    s.now = now();
    s.publish = publisher();
    return s;
  }
  MuxProgress mux(bool network) {
    MuxProgress s;
    s.job_id = "job";
    s.network = network;
    // Both times begin at t0, so silence is counted from the start of the run until a first line
    // arrives.
    s.start = s.last_line = t0;
    s.now = now();
    s.publish = publisher();
    return s;
  }
};

ToolLine out(std::string_view text) { return ToolLine{ToolLineKind::stdout_line, text}; }
ToolLine err(std::string_view text) { return ToolLine{ToolLineKind::stderr_line, text}; }
ToolLine tick() { return ToolLine{ToolLineKind::tick, {}}; }

TEST(YtdlpOutputParse, ProgressLineFields) {
  struct Case {
    std::string line;
    std::vector<std::uint64_t> sizes;
    std::uint64_t got, total;
    double pct, speed, eta;
  };
  // The fields after ZVP are bytes done, total, a fallback total and speed. In the first row the
  // total is NA, so 5242880 is used: 1048576 / 5242880 = 0.2, and the remaining 4194304 bytes at
  // 262144 per second give an eta of 16.
  const Case cases[] = {
      {"ZVP 1048576 NA 5242880 262144", {0}, 1048576, 5242880, 0.2, 262144, 16},
      {"ZVP 1000 NA NA 500", {4000}, 1000, 4000, 0.25, 500, 6},           // size kept, speed from field 4
      {"ZVP 1000 NA", {4000}, 1000, 4000, 0.25, 0, 0},                     // two fields: no speed, no eta
      {"ZVP 1000 0 9000 10", {4000}, 1000, 4000, 0.25, 10, 300},           // a 0 total does not fall back
      {"ZVP -5 2000 NA 1", {4000}, 0, 2000, 0, 1, 0},                      // negative got ignored; speed 1: no eta
      {"ZVP 3000 2000 NA inf", {0}, 3000, 3000, 1, 0, 0},                  // done past the size: total follows
      {"ZVP", {100}, 0, 100, 0, 0, 0},                                     // too short to read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A new rig per row, because the handler leaves values in the job and a short line such as a
    // bare ZVP would otherwise show those of the row before.
    HandlerRig rig;
    auto state = rig.ytdlp(c.sizes);
    EXPECT_FALSE(ytdlp_output_parse(state, out(c.line)));
    EXPECT_EQ(rig.item.got, c.got);
    EXPECT_EQ(rig.item.total, c.total);
    EXPECT_DOUBLE_EQ(rig.item.pct, c.pct);
    EXPECT_DOUBLE_EQ(rig.item.speed, c.speed);
    EXPECT_DOUBLE_EQ(rig.item.eta, c.eta);
  }
}

TEST(YtdlpOutputParse, FormatsFollowDestinationAndAlreadyDownloadedLines) {
  HandlerRig rig;
  auto two = rig.ytdlp({100 * MB, 5 * MB});
  ytdlp_output_parse(two, out("[download] Destination: a.f137.mp4"));
  ytdlp_output_parse(two, out("ZVP 60000000 NA NA 1000000"));
  EXPECT_EQ(rig.item.got, 60 * MB);
  // A second Destination line closes the first format. Its 60 MB seen so far gives way to the
  // expected 100 MB, so 1 MB of the next format makes 101 MB of 105 MB.
  ytdlp_output_parse(two, out("[download] Destination: a.f140.m4a"));
  ytdlp_output_parse(two, out("ZVP 1000000 5000000 NA 1000000"));
  EXPECT_EQ(rig.item.got, 101 * MB) << "the first format counts with its expected size";
  EXPECT_EQ(rig.item.total, 105 * MB);
  ytdlp_output_parse(two, err("WARNING: something"));
  EXPECT_EQ(rig.item.got, 101 * MB) << "error lines change nothing but still publish";

  HandlerRig again;
  auto done_before = again.ytdlp({7 * MB, 2 * MB});
  // No ZVP line comes for a file that is already there, so this line alone must credit the whole 7
  // MB.
  ytdlp_output_parse(done_before, out("[download] a.f137.mp4 has already been downloaded"));
  EXPECT_EQ(again.item.got, 7 * MB);
  EXPECT_EQ(again.item.total, 9 * MB);
}

TEST(YtdlpOutputParse, SlownessNeedsThirtySecondsAndTwentySecondsOfSamples) {
  for (auto [at, expect_slow] : {std::pair{29s, false}, std::pair{31s, true}}) {
    SCOPED_TRACE(at.count());
    HandlerRig rig;
    auto state = rig.ytdlp({100 * MB});
    // The first sample is taken at 9 s or 11 s, so both runs have the same 20 s span and the same
    // 75,000 B/s. Only the time since the start differs, and it decides the answer.
    rig.offset = at - 20s;
    EXPECT_FALSE(ytdlp_output_parse(state, out("ZVP 1000000 NA NA 75000")));
    rig.offset = at;
    const auto answer = ytdlp_output_parse(state, out("ZVP 2500000 NA NA 75000"));  // 1.5 MB in 20 s
    EXPECT_EQ(answer.has_value(), expect_slow);
    if (answer) {
      EXPECT_EQ(*answer, "slow");
    }
    EXPECT_EQ(rig.item.got, 2500000u) << "updated even when stopped";
  }

  HandlerRig fast;
  auto quick = fast.ytdlp({100 * MB});
  fast.offset = 11s;
  // The line reports a speed of 1, yet the download passes: slowness is judged from the bytes
  // gained, here 2,100,000 in 20 s, and not from the reported field.
  ytdlp_output_parse(quick, out("ZVP 1000000 NA NA 1"));
  fast.offset = 31s;
  EXPECT_FALSE(ytdlp_output_parse(quick, out("ZVP 3100000 NA NA 1"))) << "105,000 B/s is fast enough";
  fast.offset = 60s;
  EXPECT_EQ(ytdlp_output_parse(quick, tick()), "slow") << "a stall noticed on the tick";

  HandlerRig complete;
  auto finished = complete.ytdlp({2 * MB});
  complete.offset = 5s;
  ytdlp_output_parse(finished, out("ZVP 2000000 2000000 NA 1"));
  complete.offset = 90s;
  EXPECT_FALSE(ytdlp_output_parse(finished, tick())) << "a complete download is never slow";
}

TEST(LinkmuxOutputHandler, ProgressSlotsAndIdleRules) {
  HandlerRig rig;
  auto state = rig.mux(true);
  linkmux_output_handler(state, out("P 0.01"));
  EXPECT_DOUBLE_EQ(rig.item.pct, 0.01);
  EXPECT_DOUBLE_EQ(rig.item.eta, 0);
  rig.offset = 40s;
  // The eta extends the elapsed time: half done after 40 s leaves another 40 s. At the first line
  // no time had passed, which gives 0.
  linkmux_output_handler(state, out("P 0.5"));
  EXPECT_DOUBLE_EQ(rig.item.eta, 40);
  linkmux_output_handler(state, out("P 1.7"));
  EXPECT_DOUBLE_EQ(rig.item.pct, 1);
  linkmux_output_handler(state, out("P -3"));
  EXPECT_DOUBLE_EQ(rig.item.pct, 0);
  const int before = rig.publishes;
  linkmux_output_handler(state, out("P half"));
  linkmux_output_handler(state, out("x"));
  EXPECT_EQ(rig.publishes, before) << "not a number: ignored";
  // The final path and the error text are trimmed and kept in the state, where the caller reads
  // them after the run.
  linkmux_output_handler(state, out("OK  /tmp/out.mp4 "));
  linkmux_output_handler(state, out("ERR  ffmpeg failed "));
  EXPECT_EQ(state.result_path, "/tmp/out.mp4");
  EXPECT_EQ(state.error_text, "ffmpeg failed");

  // The last output line came at 40 s, so silence is counted from there and not from the start.
  // The limit itself still passes; only more than 90 s is slow.
  rig.offset = 40s + 90s;
  EXPECT_FALSE(linkmux_output_handler(state, tick())) << "exactly 90 s";
  rig.offset = 40s + 91s;
  EXPECT_EQ(linkmux_output_handler(state, tick()), "slow");
  linkmux_output_handler(state, err("noise"));
  EXPECT_EQ(linkmux_output_handler(state, tick()), "slow") << "error lines are not signs of life";

  // Without network work the allowed silence grows to 300 s and the reason becomes "unknown". The
  // extra millisecond shows that the comparison is not rounded to whole seconds.
  HandlerRig local;
  auto muxing = local.mux(false);
  local.offset = 299s;
  EXPECT_FALSE(linkmux_output_handler(muxing, tick()));
  local.offset = 300s;
  EXPECT_FALSE(linkmux_output_handler(muxing, tick()));
  local.offset = 300s + 1ms;
  EXPECT_EQ(linkmux_output_handler(muxing, tick()), "unknown");
}

TEST(CollectProbeOutput, GathersLinesAndGivesUpAfterTwoMinutes) {
  HandlerRig rig;
  ProbeOutput state;
  state.start = rig.t0;
  state.now = rig.now();
  collect_probe_output(state, out("{\"a\":"));
  collect_probe_output(state, err("WARNING: x"));
  collect_probe_output(state, out("1}"));
  // Each stdout line gets its newline back, and the stderr warning stays out, since it would break
  // the JSON.
  EXPECT_EQ(state.buffer, "{\"a\":\n1}\n");
  rig.offset = 120s;
  EXPECT_FALSE(collect_probe_output(state, tick()));
  rig.offset = 121s;
  EXPECT_EQ(collect_probe_output(state, tick()), "network");
}

TEST(FractionProgress, FractionOrZeroWithoutATotal) {
  std::vector<double> seen;
  auto progress = fraction_progress([&](double f) { seen.push_back(f); });
  progress(50, 200);
  // A total of 0 must give 0, because the plain division would yield infinity.
  progress(70, 0);
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.0}));
}

TEST(PublishItemThrottled, OneProgressEventPer200msButStateChangesAtOnceAndSaved) {
  testing::StoreFolders f;
  LinkdlStore store(f.env());
  zv::testing::ScopedFakeEvents events;
  store.linkdl_enqueue(testing::job("j", "download"), true);
  const auto saved_before = zv::testing::read_text(f.store_file());
  const auto count = [&] { return events->named("linkdl-item").size(); };
  // Counted after the enqueue, which sends an event of its own.
  const std::size_t base = count();

  store.publish_item_throttled("j", [](LdItem& i) { i.pct = 0.1; });
  store.publish_item_throttled("j", [](LdItem& i) { i.pct = 0.2; });
  EXPECT_EQ(count(), base + 1) << "the second within 200 ms";
  // The window runs from the last event sent, not from the last call: the update held back at 199
  // ms does not restart it, so the one at 200 ms goes out.
  f.steady_offset_ms += 199;
  store.publish_item_throttled("j", [](LdItem& i) { i.pct = 0.3; });
  EXPECT_EQ(count(), base + 1);
  f.steady_offset_ms += 1;
  store.publish_item_throttled("j", [](LdItem& i) { i.pct = 0.4; });
  EXPECT_EQ(count(), base + 2);
  EXPECT_EQ(zv::testing::read_text(f.store_file()), saved_before) << "progress is never saved";
  EXPECT_DOUBLE_EQ(store.linkdl_find_item("j")->pct, 0.4) << "the job holds the latest value all the same";

  // The clock has not moved since the last event, so only the changed stage can let this one
  // through, and it also rewrites the file.
  store.publish_item_throttled("j", [](LdItem& i) { i.stage = "mux"; });
  EXPECT_EQ(count(), base + 3) << "a stage change goes out at once";
  EXPECT_NE(zv::testing::read_text(f.store_file()), saved_before);
  // An unknown id is ignored without an event.
  store.publish_item_throttled("gone", [](LdItem& i) { i.pct = 1; });
  EXPECT_EQ(count(), base + 3);

  store.set_job_stage("j", "download", "merge", 0.5, 100u);
  ASSERT_EQ(count(), base + 4);
  EXPECT_EQ(events->named("linkdl-item").back().payload["stage"], "merge");
  EXPECT_EQ(store.linkdl_find_item("j")->total, 100u);
}

}  // namespace
}  // namespace zv::linkdl
