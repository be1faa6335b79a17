/*
 * Checks usage scoring at two levels: apply_sfx_event and apply_sfx_impressions change an
 * SfxStatsDB in memory, while log_sfx_event and log_sfx_impressions load a JSON file, change it
 * and save it. The time is passed in as kNow, so decayed scores can be worked out by hand. Tests
 * that touch a file work in their own ScratchDir and compare raw text where the exact bytes
 * matter. The closing fixture test drives the same store through named commands, which take the
 * time themselves.
 */
#include "library/usage_stats_store.h"

#include <cmath>

#include <gtest/gtest.h>

#include "records/files.h"
#include "tests/library/library_fixture.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::read_text;
using zv::testing::ScratchDir;

// A fixed time in seconds, so the age of an entry is exactly what a test writes, such as kNow - 14
// * kDay.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::uint64_t kDay = 86'400;

// Leaves ai_config at its defaults, so the usual weights (hover 1, favorite 20, decay over 14
// days) apply unless a test changes them afterwards.
SfxStatsDB with(std::initializer_list<std::pair<const std::string, SfxStatEntry>> entries) {
  SfxStatsDB db;
  db.stats = entries;
  return db;
}

TEST(UsageStats, FirstEventCreatesTheCompactFile) {
  ScratchDir dir;
  const fs::path file = dir.path() / "sfx_stats.json";
  log_sfx_event(file, {"kick.wav", "drag", std::nullopt, std::nullopt}, kNow);
  // Comparing the whole text pins the key order, the compact layout, the number form (8.0, not 8)
  // and the default weights. The score is the drag weight added to a new entry that starts at 0,
  // and the type falls to "sound" because the event names none.
  EXPECT_EQ(read_text(file),
            R"({"stats":{"kick.wav":{"score":8.0,"last_used":1700000000,"type":"sound"}},)"
            R"("ai_config":{"hover":1.0,"play_short":2.0,"play_long":3.0,"drag":8.0,"favorite":20.0,)"
            R"("apply":15.0,"copy":10.0,"decay_days":14.0,"impression":0.0}})");
  EXPECT_FALSE(fs::exists(dir.path() / "sfx_stats.json.tmp"));

  // The second event loads the file just written and adds to it. A new key takes the kind the
  // event names at once, and 15 is the apply weight.
  log_sfx_event(file, {"fx", "apply", "effect", std::nullopt}, kNow);
  EXPECT_EQ(load_sfx_stats(file).stats.at("fx"), (SfxStatEntry{15.0, kNow, "effect"}));
}

// One row: the store before, one event, and the score and type expected under key. The time has no
// column because each row must end with last_used at kNow.
struct EventCase {
  const char* name;
  SfxStatsDB before;
  SfxEvent event;
  const char* key;          // the entry to check afterwards
  double score;
  const char* type;
};

TEST(UsageStats, EventArithmetic) {
  // With decay_days 14, an entry 14 days old keeps exp(-14 / 14) of its score: 10 becomes about
  // 3.679, and a hover brings it to about 4.679.
  const double e1 = std::exp(-1.0);
  // Used as a divisor, 0 days would send the exponent to minus infinity and wipe out the old
  // score, so this row must give the same result as the plain 14-day one.
  SfxStatsDB slow_decay = with({{"a", {10, kNow - 14 * kDay, "sound"}}});
  slow_decay.ai_config.decay_days = 0;  // not above 0: 14 days
  // SfxEvent is filled by position: key, event, kind, legacy key. The cap row adds 20 to 9990 and
  // expects 10000, not 10010. In the carry-over row "new" starts from the decayed score of "old";
  // once "new" exists, its own 2 + 1 = 3 counts and the 10 under "old" is ignored. A legacy entry
  // whose kind differs from the event's is ignored too, so that score starts from 0.
  const EventCase cases[] = {
      {"14 days decay by e^-1", with({{"a", {10, kNow - 14 * kDay, "sound"}}}), {"a", "hover", {}, {}}, "a",
       10 * e1 + 1, "sound"},
      {"decay_days 0 means 14", slow_decay, {"a", "hover", {}, {}}, "a", 10 * e1 + 1, "sound"},
      {"same second: no decay", with({{"a", {10, kNow, "sound"}}}), {"a", "hover", {}, {}}, "a", 11, "sound"},
      {"capped at 10,000", with({{"a", {9990, kNow, "sound"}}}), {"a", "favorite", {}, {}}, "a", 10000, "sound"},
      {"NaN becomes the cap", with({{"a", {NAN, kNow, "sound"}}}), {"a", "hover", {}, {}}, "a", 10000, "sound"},
      {"unknown event only decays", with({{"a", {10, kNow - 14 * kDay, "sound"}}}), {"a", "hovr", {}, {}}, "a",
       10 * e1, "sound"},
      {"sound takes a later kind", with({{"a", {0, kNow, "sound"}}}), {"a", "copy", "effect", {}}, "a", 10,
       "effect"},
      {"other kinds never change", with({{"a", {0, kNow, "effect"}}}), {"a", "copy", "sound", {}}, "a", 10,
       "effect"},
      {"legacy carry-over", with({{"old", {10, kNow - 14 * kDay, "sound"}}}), {"new", "hover", {}, "old"}, "new",
       10 * e1 + 1, "sound"},
      {"legacy of another kind ignored", with({{"old", {10, kNow, "effect"}}}), {"new", "hover", {}, "old"},
       "new", 1, "sound"},
      {"legacy ignored when the key exists", with({{"old", {10, kNow, "sound"}}, {"new", {2, kNow, "sound"}}}),
       {"new", "hover", {}, "old"}, "new", 3, "sound"},
  };
  for (const EventCase& c : cases) {
    // The update works in place, so each case runs on its own copy.
    SfxStatsDB db = c.before;
    apply_sfx_event(db, c.event, kNow);
    const SfxStatEntry& e = db.stats.at(c.key);
    // Decayed scores go through exp, so the last bits may differ from the expected sum.
    EXPECT_NEAR(e.score, c.score, 1e-9) << c.name;
    EXPECT_EQ(e.type, c.type) << c.name;
    // This holds for the unknown event too: its score has already been decayed, and an old
    // last_used would make the next event decay it again for the same 14 days.
    EXPECT_EQ(e.last_used, kNow) << c.name;
  }
}

// Carry-over copies the old score and does not move it: "new" gets 4 + 1 = 5, while "old" keeps
// both its score and its time.
TEST(UsageStats, LegacyKeyStaysAfterCarryOver) {
  SfxStatsDB db = with({{"old", {4, kNow, "sound"}}});
  apply_sfx_event(db, {"new", "hover", std::nullopt, "old"}, kNow);
  EXPECT_EQ(db.stats.at("old"), (SfxStatEntry{4, kNow, "sound"}));
  EXPECT_EQ(db.stats.at("new"), (SfxStatEntry{5, kNow, "sound"}));
}

// The first event stores the default "sound", the second replaces it with a more specific kind,
// and the third shows that "sound" cannot take that back.
TEST(UsageStats, TypeUpgradesOnce) {
  SfxStatsDB db;
  apply_sfx_event(db, {"a", "hover", std::nullopt, std::nullopt}, kNow);
  apply_sfx_event(db, {"a", "hover", "effect", std::nullopt}, kNow);
  apply_sfx_event(db, {"a", "hover", "sound", std::nullopt}, kNow);
  EXPECT_EQ(db.stats.at("a").type, "effect");
}

TEST(UsageStats, Impressions) {
  // The entries have old times on purpose: "a" is a day old and "b" far older, yet neither may
  // lose score to age here.
  SfxStatsDB db = with({{"a", {10, kNow - kDay, "sound"}}, {"b", {1, 5, "effect"}}});
  // True means at least one name matched. The unknown name is skipped without creating an entry,
  // and 10 becomes 10 * 0.97 = 9.7.
  EXPECT_TRUE(apply_sfx_impressions(db, {"a", "ghost"}));
  EXPECT_DOUBLE_EQ(db.stats.at("a").score, 9.7);
  // Being shown is not being used, so last_used stays and later decay still counts from the last
  // real event.
  EXPECT_EQ(db.stats.at("a").last_used, kNow - kDay);
  EXPECT_FALSE(db.stats.contains("ghost"));
  EXPECT_TRUE(apply_sfx_impressions(db, {"b", "b"}));  // each mention counts
  EXPECT_DOUBLE_EQ(db.stats.at("b").score, 1 * 0.97 * 0.97);
  // A large negative weight would pull the score far below 0, so the result must stop at the
  // floor.
  db.ai_config.impression = -100;
  EXPECT_TRUE(apply_sfx_impressions(db, {"a"}));
  EXPECT_EQ(db.stats.at("a").score, 0.0) << "floored at 0";
  // False is what lets the file version skip the save.
  EXPECT_FALSE(apply_sfx_impressions(db, {"ghost"}));
}

TEST(UsageStats, ImpressionsSaveOnlyWhenSomethingMatched) {
  ScratchDir dir;
  const fs::path file = dir.path() / "sfx_stats.json";
  // Spaced-out text: any save would rewrite it compact.
  const std::string text = R"({ "stats": { "a": { "score": 10, "last_used": 5 } } })";
  ASSERT_TRUE(files::write_file(file, text));
  log_sfx_impressions(file, {"ghost", "other"});
  EXPECT_EQ(read_text(file), text);
  log_sfx_impressions(file, {});
  EXPECT_EQ(read_text(file), text);
  // The file has neither ai_config nor a type, so this also relies on the loader filling in
  // defaults: 10 * 0.97 = 9.7.
  log_sfx_impressions(file, {"a"});
  EXPECT_DOUBLE_EQ(load_sfx_stats(file).stats.at("a").score, 9.7);

  // A missing file loads as an empty store, so no name can match and no file may appear.
  const fs::path none = dir.path() / "none.json";
  log_sfx_impressions(none, {"a"});
  EXPECT_FALSE(fs::exists(none)) << "an empty store is not saved";
}

// Loading is all or nothing: one broken rule anywhere gives the plain default store, so the
// failing texts are compared with defaults as a whole.
TEST(UsageStats, LoaderRules) {
  ScratchDir dir;
  const fs::path file = dir.path() / "sfx_stats.json";
  const auto load = [&](const std::string& text) {
    // EXPECT is needed here because an ASSERT macro returns without a value, which a lambda
    // returning a store cannot do.
    EXPECT_TRUE(files::write_file(file, text));
    return load_sfx_stats(file);
  };
  // Only impression may be absent from ai_config, and it then reads as 0; the text without drag
  // further down is refused.
  const std::string weights_no_impression =
      R"("hover":1,"play_short":2,"play_long":3,"drag":4,"favorite":5,"apply":6,"copy":7,"decay_days":8)";
  SfxStatsDB db = load(R"({"stats":{"a":{"score":1.5,"last_used":3}},"ai_config":{)" + weights_no_impression + "}}");
  EXPECT_EQ(db.stats.at("a"), (SfxStatEntry{1.5, 3, "sound"}));
  EXPECT_EQ(db.ai_config, (SfxAiWeights{1, 2, 3, 4, 5, 6, 7, 8, 0}));

  const SfxStatsDB defaults;
  EXPECT_EQ(defaults.ai_config, SfxAiWeights::defaults());
  // hover, play_short and play_long equal the defaults, but favorite 5 and those after it do not,
  // so a partly kept ai_config would show up as a difference.
  EXPECT_EQ(load(R"({"stats":{},"ai_config":{"hover":1,"play_short":2,"play_long":3,"favorite":5,"apply":6,"copy":7,"decay_days":8}})"),
            defaults)
      << "ai_config without drag";
  EXPECT_EQ(load(R"({"stats":{},"stats":{}})"), defaults) << "repeated key";
  EXPECT_EQ(load(R"({"ai_config":{}})"), defaults) << "stats required";
  EXPECT_EQ(load(R"({"stats":{"a":{"score":1}}})"), defaults) << "last_used required";
  EXPECT_EQ(load(R"({"stats":{"a":{"score":1,"last_used":-1}}})"), defaults) << "negative time";
  EXPECT_EQ(load(R"({"stats":{}} x)"), defaults) << "trailing text";
  EXPECT_EQ(load("[]"), defaults);
  EXPECT_EQ(load(R"({"stats":{}}  )" "\n").stats.size(), 0u);
  EXPECT_EQ(load_sfx_stats(dir.path() / "missing.json"), defaults);
}

// The damaged text loads as an empty store, and saving that would destroy the old bytes. They must
// be copied or moved to the ".bad" name first; the new file then holds just the entry for "b".
TEST(UsageStats, DamagedFileIsKeptBeforeReplacement) {
  ScratchDir dir;
  const fs::path file = dir.path() / "sfx_stats.json";
  const std::string damaged = R"({"stats":{"a":{"score":3,"last_us)";
  ASSERT_TRUE(files::write_file(file, damaged));
  log_sfx_event(file, {"b", "hover", std::nullopt, std::nullopt}, kNow);
  EXPECT_EQ(read_text(dir.path() / "sfx_stats.json.bad"), damaged);
  EXPECT_EQ(load_sfx_stats(file).stats.size(), 1u);
}

TEST(UsageStats, AFailedSaveIsLoggedWithItsReason) {
  ScratchDir dir;
  // A plain file where the parent folder should be makes the write fail whatever rights the user
  // has.
  ASSERT_TRUE(files::write_file(dir.path() / "blocker", "a file, not a folder"));
  const fs::path file = dir.path() / "blocker" / "sfx_stats.json";
  // The same write done directly supplies the system's reason, so the expected log line need not
  // spell out a platform message.
  const Status direct = files::write_file_atomic(file, "{}");
  ASSERT_FALSE(direct);
  ::testing::internal::CaptureStdout();
  save_sfx_stats(file, with({{"kick.wav", SfxStatEntry{1.0, kNow, "sound"}}}));
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("sfx_stats.json not saved: " + direct.error() + "\n"), std::string::npos) << log;
}

// A save cut short by a kill leaves the previous statistics whole.
TEST(UsageStats, KillDuringSaveKeepsAWholeFile) {
  ScratchDir dir;
  const fs::path file = dir.path() / "sfx_stats.json";
  // The two versions differ by 1 in each score, so their texts can be told apart and a mixture
  // matches neither.
  SfxStatsDB versions[2];
  for (int v = 0; v < 2; ++v) {
    // Long keys: the file is large, so a good share of each save is spent writing it.
    for (int i = 0; i < 4000; ++i) {
      // 4000 keys of about 4000 characters make roughly 16 MB of text for each save.
      versions[v].stats[std::string(4000, 'k') + std::to_string(i) + ".wav"] =
          SfxStatEntry{i * 0.5 + v, kNow + static_cast<std::uint64_t>(i), "sound"};
    }
  }
  // Version 0 must be on disk before the kills begin, so that even the first interrupted save has
  // a whole file to fall back on.
  save_sfx_stats(file, versions[0]);
  // Version 1 is turned into text in memory, so the file still holds version 0 when the kills
  // start.
  const std::string texts[2] = {read_text(file), rec::to_text(versions[1])};
  testing::expect_whole_after_kills(
      file, [&](int i) { save_sfx_stats(file, versions[i % 2]); }, [&](int v) { return texts[v]; });
}

class StatsCommands : public testing::LibraryCommands {};

TEST_F(StatsCommands, CommandsUseTheAppDataStore) {
  const fs::path file = data_dir() / "sfx_stats.json";
  // With no store yet the name matches nothing, so the command succeeds and still creates no file.
  EXPECT_EQ(ok_value("log_sfx_impressions", {{"filenames", {"a"}}}), nullptr);
  EXPECT_FALSE(fs::exists(file));
  // A null itemType is accepted like an absent one, and the score of 3 checked below is the
  // play_long weight.
  EXPECT_EQ(ok_value("log_sfx_event", {{"filename", "Boom.wav"}, {"eventType", "play_long"}, {"itemType", nullptr}}),
            nullptr);
  const SfxStatsDB db = load_sfx_stats(file);
  EXPECT_EQ(db.stats.at("Boom.wav").score, 3.0);
  // The command reads the real clock, so the exact time cannot be checked here.
  EXPECT_GT(db.stats.at("Boom.wav").last_used, 0u);
  EXPECT_EQ(ok_value("log_sfx_impressions", {{"filenames", {"Boom.wav"}}}), nullptr);
  EXPECT_DOUBLE_EQ(load_sfx_stats(file).stats.at("Boom.wav").score, 3.0 * 0.97);
  EXPECT_FALSE(call("log_sfx_event", {{"filename", "x"}}).ok) << "eventType is required";
}

}  // namespace
}  // namespace zv::library
