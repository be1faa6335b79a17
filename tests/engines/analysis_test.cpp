/*
 * Checks how an analysis run, the watch on Resolve's processor load and the user's own pause
 * affect each other. Analysis talks to a fake helper service, and the tests judge it by the
 * requests that service logged, the sfx-ai-busy events and the state getters. The load comes from
 * a script in WatchRig, from direct calls to set_helper_busy, or in one test from a real spinning
 * process. HelperHome is declared before the HelperService and the Analysis in each test, so its
 * folder outlives both.
 */
#include "engines/analysis.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "tests/engines/helper_fixture.h"
#include "tests/support/fake_events.h"

namespace zv::engines {
namespace {

using namespace std::chrono_literals;
using testing::HelperHome;

// Percentages handed out one per sample, then 0.
class ScriptedSampler : public CpuSampler {
 public:
  explicit ScriptedSampler(std::shared_ptr<std::deque<double>> script) : script_(std::move(script)) {}
  // The process id is ignored: values come out in the order of the calls, whichever process is
  // asked about.
  std::optional<double> sample(pid_t) override {
    std::lock_guard lock(mutex());
    // An exhausted script reports 0, a calm reading, and not nullopt, which is what ProcCpuSampler
    // gives for a process that is gone.
    if (script_->empty()) return 0.0;
    const double next = script_->front();
    script_->pop_front();
    return next;
  }
  // One lock serves all samplers and the rig, because the test's thread fills the script while a
  // watch takes values from it.
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }

 private:
  // Shared with the rig and with any other sampler made from it, so a new sampler goes on where
  // the last one stopped.
  std::shared_ptr<std::deque<double>> script_;
};

// Supplies a watch with scripted load, a made-up process list and a short period. The settings it
// builds point back to the rig, so the rig must be declared before the Analysis that uses them and
// stay where it is.
struct WatchRig {
  std::shared_ptr<std::deque<double>> script = std::make_shared<std::deque<double>>();
  // Read anew, without a lock, at each look at the processes, so change it only before a run
  // starts.
  std::vector<std::string> process_names{"resolve"};

  WatchSettings settings(unsigned threads = 1) {
    WatchSettings s;
    s.period = 20ms;
    s.make_sampler = [script = script] { return std::make_unique<ScriptedSampler>(script); };
    s.processes = [this] {
      std::vector<bridge::ProcessEntry> entries;
      // All entries share one pid; only the name tells Resolve from other processes.
      for (const auto& name : process_names) entries.push_back({.pid = 4242, .name = name, .exe = std::nullopt});
      return std::optional(entries);
    };
    // The sampled percentage counts one thread as 100 and is divided by this number: 80 on two
    // threads is a load of 40 %.
    s.hardware_threads = [threads] { return std::optional<unsigned>(threads); };
    s.default_roots = [] { return std::vector<std::string>{"/from/settings"}; };
    return s;
  }
  void feed(std::initializer_list<double> values) {
    std::lock_guard lock(ScriptedSampler::mutex());
    script->insert(script->end(), values);
  }
  // True as soon as the last value has been taken; the watch may not have acted on it yet.
  bool drained() {
    std::lock_guard lock(ScriptedSampler::mutex());
    return script->empty();
  }
};

// Reduces the logged requests to their commands, in order, for tests that do not care about ids
// and arguments.
std::vector<std::string> commands_sent(const HelperHome& h) {
  std::vector<std::string> cmds;
  for (const auto& line : h.requests()) cmds.push_back(json::parse_json(line).value()["cmd"].get<std::string>());
  return cmds;
}

std::vector<bool> busy_events(testing::FakeEvents& events) {
  std::vector<bool> out;
  for (const auto& e : events.named("sfx-ai-busy")) out.push_back(e.payload["busy"].get<bool>());
  return out;
}

// Runs an index over a folder long enough for the watch to act, and ends it with a cancel.
struct RunningIndex {
  RunningIndex(HelperHome& h, Analysis& analysis) : home_(h), analysis_(analysis) {
    std::vector<std::string> files;
    for (int i = 0; i < 400; ++i) files.push_back("sound " + std::to_string(i) + ".wav");
    const auto folder = h.sound_folder("many", files);
    // The task holds this object's address, so a RunningIndex must not be moved or copied while it
    // runs.
    run_ = std::async(std::launch::async, [this, folder] {
      return analysis_.index(std::vector<std::string>{folder.string()}, std::nullopt, false);
    });
  }
  // Cancels the run and returns its result. The result can be taken from the future only once, so
  // call this once per object.
  Result<json::Value> end() {
    // The cancel must come after the run began.
    const auto began = [this] {
      for (const auto& line : home_.requests()) {
        // The quotes make the match exact: a "music_index" request does not count as the start of
        // this run.
        if (line.find(R"("cmd":"index")") != std::string::npos) return true;
      }
      return false;
    };
    while (!began()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    (void)analysis_.cancel();
    return run_.get();
  }

 private:
  HelperHome& home_;
  Analysis& analysis_;
  // A future from std::async blocks in its destructor until the task returns, so a test that stops
  // early, before end(), still waits here for the run to finish.
  std::future<Result<json::Value>> run_;
};

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the limit, for a condition that came true during the final sleep.
  return condition();
}

TEST(Analysis, IndexWithoutRootsSendsTheSettingsFoldersAndOnlyNull) {
  HelperHome h;
  WatchRig rig;
  HelperService helper;
  Analysis analysis(helper, rig.settings());
  // No such folder: the run ends at once with nothing to do.
  Result<json::Value> done = analysis.index(std::nullopt, std::nullopt, true);
  ASSERT_TRUE(done) << done.error();
  ASSERT_EQ(h.requests().size(), 1u);
  // The third argument, true, selects the music command, and a missing "only" is sent as null
  // instead of being left out.
  EXPECT_EQ(h.requests()[0], R"({"cmd":"music_index","roots":["/from/settings"],"only":null,"id":1})");
}

TEST(Analysis, LoadPauseCancelAndForgetShapeTheirRequests) {
  HelperHome h;
  HelperService helper;
  Analysis analysis(helper);
  ASSERT_TRUE(analysis.load({"/a", "/b"}, false));
  ASSERT_TRUE(analysis.load({}, true));
  ASSERT_TRUE(analysis.pause(true));
  ASSERT_TRUE(analysis.pause(false));
  ASSERT_TRUE(analysis.cancel());
  ASSERT_TRUE(analysis.forget("/a/x.wav", false));
  // Ids start at 1 and rise by one per request, whatever the command. The flag picks load or
  // music_load, but forget keeps one command and carries it as a field.
  const std::vector<std::string> expected{
      R"({"cmd":"load","roots":["/a","/b"],"id":1})", R"({"cmd":"music_load","roots":[],"id":2})",
      R"({"cmd":"pause","id":3})",                    R"({"cmd":"resume","id":4})",
      R"({"cmd":"cancel","id":5})",                   R"({"cmd":"forget","path":"/a/x.wav","music":false,"id":6})"};
  EXPECT_EQ(h.requests(), expected);
}

TEST(Analysis, TwoBusySamplesPauseOnceAndThreeCalmOnesResume) {
  HelperHome h;
  testing::ScopedFakeEvents events;
  WatchRig rig;
  HelperService helper;
  Analysis analysis(helper, rig.settings(2));
  // The first look at Resolve starts its measurement; 80 % of one thread on two is 40 %.
  rig.feed({0, 80, 80, 10, 10});
  // The script is filled before the run starts; otherwise the watch could use up its first looks
  // on the zeros of an empty script.
  RunningIndex run(h, analysis);
  ASSERT_TRUE(eventually([&] { return busy_events(*events).size() == 1; }));
  EXPECT_EQ(busy_events(*events), std::vector<bool>{true});
  EXPECT_TRUE(analysis.resolve_busy());
  // The script holds just two calm values, 5 % each on two threads; the third calm sample is the 0
  // that follows its end.
  ASSERT_TRUE(eventually([&] { return busy_events(*events).size() == 2; }));
  EXPECT_EQ(busy_events(*events), (std::vector<bool>{true, false}));
  // About five periods of 20 ms, enough for a repeated resume or event to show up.
  std::this_thread::sleep_for(100ms);  // further calm samples change nothing
  EXPECT_EQ(run.end().error(), "cancelled");
  const auto cmds = commands_sent(h);
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "pause"), 1);
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "resume"), 1);
  EXPECT_EQ(busy_events(*events).size(), 2u);
}

TEST(Analysis, ResolveAtExactlyTheLimitOrUnderAnotherNameIsCalm) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    unsigned threads;
    double percent;
  };
  // 99 on three threads is exactly 33 %, which does not count as busy: the limit itself is still
  // calm. The longer names carry a load of 90 % and show that the process name must match in full.
  const std::vector<Case> cases{{"exactly 33 %", {"resolve"}, 3, 99.0},
                                {"a longer name", {"resolve-helper", "resolvex"}, 1, 90.0},
                                {"no Resolve at all", {}, 1, 90.0}};
  for (const Case& c : cases) {
    HelperHome h;
    testing::ScopedFakeEvents events;
    WatchRig rig;
    rig.process_names = c.names;
    HelperService helper;
    Analysis analysis(helper, rig.settings(c.threads));
    rig.feed({0});
    // Six equal samples, well beyond the two that would be enough for a pause.
    for (int i = 0; i < 6; ++i) rig.feed({c.percent});
    RunningIndex run(h, analysis);
    // Only a process named exactly "resolve" is sampled, so only then does the script run dry. The
    // other cases wait a fixed 200 ms, ten periods of the watch.
    if (!c.names.empty() && c.names[0] == "resolve") ASSERT_TRUE(eventually([&] { return rig.drained(); })) << c.what;
    else std::this_thread::sleep_for(200ms);
    (void)run.end();
    EXPECT_TRUE(busy_events(*events).empty()) << c.what;
    const auto cmds = commands_sent(h);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "pause"), 0) << c.what;
  }
}

TEST(Analysis, AUserPauseKeepsResolvesLoadFromChangingAnything) {
  HelperHome h;
  testing::ScopedFakeEvents events;
  HelperService helper;
  Analysis analysis(helper);
  ASSERT_TRUE(analysis.pause(true));
  // Takes the place of the watch reporting a busy Resolve. The user's pause already holds, so
  // neither the state nor the service may change.
  analysis.set_helper_busy(true);
  EXPECT_FALSE(analysis.resolve_busy());
  EXPECT_TRUE(busy_events(*events).empty());
  EXPECT_EQ(commands_sent(h), std::vector<std::string>{"pause"});
}

TEST(Analysis, ResolveCalmingDuringAUserPauseClearsTheStateWithoutAResume) {
  HelperHome h;
  testing::ScopedFakeEvents events;
  HelperService helper;
  Analysis analysis(helper);
  analysis.set_helper_busy(true);  // the watch paused the service
  ASSERT_TRUE(analysis.pause(true));
  analysis.set_helper_busy(false);
  EXPECT_FALSE(analysis.resolve_busy());
  EXPECT_EQ(busy_events(*events), (std::vector<bool>{true, false}));
  // The user's pause is sent although the service is already paused, and no resume follows the
  // calm because that pause is still in force.
  EXPECT_EQ(commands_sent(h), (std::vector<std::string>{"pause", "pause"}));
}

TEST(Analysis, AUserResumeDuringAResolvePauseOverridesTheWatchUntilTheNextRun) {
  HelperHome h;
  testing::ScopedFakeEvents events;
  WatchRig rig;
  HelperService helper;
  Analysis analysis(helper, rig.settings());
  analysis.set_helper_busy(true);
  // A resume by the user clears the busy state, reports it in an event and makes later busy
  // reports count for nothing.
  ASSERT_TRUE(analysis.pause(false));
  EXPECT_TRUE(analysis.busy_override());
  EXPECT_FALSE(analysis.resolve_busy());
  EXPECT_EQ(busy_events(*events), (std::vector<bool>{true, false}));
  EXPECT_EQ(commands_sent(h), (std::vector<std::string>{"pause", "resume"}));
  // With the override set this call is ignored, so the user's choice is not undone.
  analysis.set_helper_busy(true);
  EXPECT_FALSE(analysis.resolve_busy());
  // A new run clears the override.
  ASSERT_TRUE(analysis.index(std::vector<std::string>{}, std::nullopt, false));
  EXPECT_FALSE(analysis.busy_override());
  // The finished run's watch may still be on its way out, and its closing resume could undo the
  // busy state set next.
  ASSERT_TRUE(eventually([&] { return analysis.running_watches() == 0; }));  // its last resume is done
  analysis.set_helper_busy(true);
  EXPECT_TRUE(analysis.resolve_busy());
}

TEST(Analysis, TheEndOfARunWhileTheWatchHasPausedResumesTheService) {
  HelperHome h;
  testing::ScopedFakeEvents events;
  WatchRig rig;
  HelperService helper;
  Analysis analysis(helper, rig.settings());
  rig.feed({0, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90});
  RunningIndex run(h, analysis);
  // The long row of busy values keeps calm samples away until the cancel; after its end the zeros
  // would make the watch resume by itself.
  ASSERT_TRUE(eventually([&] { return analysis.resolve_busy(); }));
  // The cancel ends the paused run; the watch then ends and resumes.
  EXPECT_EQ(run.end().error(), "cancelled");
  // The state changes first; the resume, the log line and the event follow.
  ASSERT_TRUE(eventually([&] { return busy_events(*events).size() == 2; }));
  EXPECT_FALSE(analysis.resolve_busy());
  EXPECT_EQ(busy_events(*events), (std::vector<bool>{true, false}));
  const auto cmds = commands_sent(h);
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "resume"), 1);
}

TEST(Analysis, OverlappingWatchesChangeTheStateOnce) {
  HelperHome h;
  testing::ScopedFakeEvents events;
  HelperService helper;
  Analysis analysis(helper);
  std::vector<std::future<void>> calls;
  // Eight threads report the same change at once. One of them makes the transition, and the others
  // must find it done and send nothing.
  for (int i = 0; i < 8; ++i) calls.push_back(std::async(std::launch::async, [&] { analysis.set_helper_busy(true); }));
  for (auto& c : calls) c.get();
  EXPECT_EQ(busy_events(*events), std::vector<bool>{true});
  EXPECT_EQ(commands_sent(h), std::vector<std::string>{"pause"});
}

TEST(Analysis, ABusyProcessOfResolvesNameIsMeasuredFromProc) {
  platform::ChildSpec spec;
  spec.program = ZV_SPINNING_RESOLVE;
  Result<platform::ChildProcess> spinning = platform::spawn_child(spec);
  ASSERT_TRUE(spinning) << spinning.error();
  const pid_t pid = spinning->pid();
  ProcCpuSampler sampler;
  // A load is the processor time used between two readings, so the first sample has nothing to
  // compare with and gives 0.
  EXPECT_EQ(sampler.sample(pid), 0.0);
  std::this_thread::sleep_for(500ms);
  const std::optional<double> percent = sampler.sample(pid);
  ASSERT_TRUE(percent);
  // Two threads spin: well above zero even on a loaded machine.
  EXPECT_GT(*percent, 20.0);

  auto snapshot = bridge::process_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(std::any_of(snapshot->begin(), snapshot->end(), [&](const bridge::ProcessEntry& e) {
    return e.pid == pid && e.name == bridge::kResolveProcessName;
  }));

  HelperHome h;
  testing::ScopedFakeEvents events;
  HelperService helper;
  // The sampler and the process list keep their defaults, so from here the watch finds and
  // measures the real process.
  WatchSettings settings;
  settings.period = 300ms;
  // With one hardware thread the measured percentage is used undivided, which puts the spinning
  // process well over the limit.
  settings.hardware_threads = [] { return std::optional<unsigned>(1); };
  Analysis analysis(helper, settings);
  RunningIndex run(h, analysis);
  EXPECT_TRUE(eventually([&] { return !busy_events(*events).empty(); }, 15s));
  EXPECT_TRUE(analysis.resolve_busy());
  spinning->kill_tree();
  // A process that has ended has no reading, which is distinct from a load of 0.
  EXPECT_EQ(sampler.sample(pid), std::nullopt);
  (void)run.end();
  ASSERT_FALSE(busy_events(*events).empty());
  // Only the first event is certain: after the kill the watch or the end of the run may add a
  // false one.
  EXPECT_EQ(busy_events(*events).front(), true);
}

}  // namespace
}  // namespace zv::engines
