#include "library/listing.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>

#include "commands/dispatcher.h"
#include "library/commands.h"
#include "library/durations_cache.h"
#include "library/listing_commands.h"
#include "library/sound_files.h"
#include "library/trim_store.h"
#include "library/usage_stats_store.h"
#include "core/data_dirs.h"
#include "core/runtime.h"
#include "core/settings_store.h"
#include "tests/support/temp_home.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// In seconds. The clock stands still here so that last_used values can be written into the
// expected text exactly, as kNow minus whole days.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::uint64_t kDay = 86'400;

// The trim and duration stores are keyed this way, so a row planted by a test is found by the scan
// only under this form of the path.
std::string key(const fs::path& p) { return sfx_path_key(p); }

// The stream is a temporary and closes at the end of its statement, so a stamp taken afterwards
// sees the final size. The default text is 4 bytes long, a size that the cache and trim checks
// below count on.
void touch(const fs::path& p, const std::string& bytes = "RIFF") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> names(const std::vector<SoundEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.name);
  return out;
}

// The reference points into `list`, which must outlive it. A missing name throws, which fails the
// test with that name instead of reading a wrong entry.
const SoundEntry& by_name(const std::vector<SoundEntry>& list, const std::string& name) {
  for (const auto& e : list) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

// Gives each test its own home, settings and probe. The probe in options_ captures `this`, so no
// scan may still be using those options once the fixture is gone.
class Listing : public ::testing::Test {
 protected:
  Listing() {
    root_ = home_.path() / "lib";
    options_.manifest.service_base = "http://127.0.0.1:9";  // never reached: the manifests are fresh
    options_.now_s = [] { return kNow; };
    // Answers by bare file name, whatever the folder. A name without a prepared answer gives
    // nullopt, which is how a test plays a file that cannot be measured. The lock keeps probed_
    // whole if probes run on several threads.
    options_.probe = [this](const fs::path& p) -> std::optional<double> {
      std::lock_guard hold(probe_lock_);
      probed_.push_back(p.filename().string());
      const auto it = probe_answers_.find(p.filename().string());
      if (it == probe_answers_.end()) return std::nullopt;
      return it->second;
    };
  }

  // Sets all five values on every call, so nothing from an earlier call stays behind. The split
  // folders are given in addition to the section lists: the split test names its folder in all
  // three.
  void settings(std::vector<std::string> sfx, std::vector<std::string> music, std::vector<std::string> split,
                bool cloud_sfx = false, bool cloud_music = false) {
    update_config([&](Config& c) {
      c.sfx_paths = sfx;
      c.music_paths = music;
      c.split_paths = split;
      c.sfx_cloud_sfx = cloud_sfx;
      c.sfx_cloud_lib = cloud_music;
    });
  }
  // Only builds the path and creates nothing, which is why dir("missing") can stand for a
  // configured folder that is not there.
  std::string dir(const std::string& name) const { return (root_ / name).string(); }

  zv::testing::TempHome home_;
  fs::path root_;
  ListingOptions options_;
  std::mutex probe_lock_;
  // File names in the order they were probed. Tests clear it between scans to see what the second
  // scan measured again.
  std::vector<std::string> probed_;
  std::map<std::string, double> probe_answers_;
};

TEST_F(Listing, NothingConfigured) {
  settings({}, {}, {});
  // Statistics that cannot be parsed must not break the scan; it still gives an empty list.
  touch(*app_data_dir() / "sfx_stats.json", "{broken");
  // The first flag picks the music section, the second asks for usage order instead of name order.
  EXPECT_TRUE(sfx_library_scan(false, false, options_).empty());
  EXPECT_TRUE(sfx_library_scan(true, true, options_).empty());
  EXPECT_EQ(sound_entries_to_json({}).dump(), "[]");
}

TEST_F(Listing, SplitFolderThirtySecondRule) {
  for (const char* n : {"two.wav", "short.wav", "thirty.wav", "long.wav", "broken.wav"}) touch(root_ / "Split" / n);
  touch(root_ / "Plain" / "plain.wav");
  probe_answers_ = {{"two.wav", 2.0}, {"short.wav", 29.9}, {"thirty.wav", 30.0}, {"long.wav", 95.0}};
  settings({dir("Split"), dir("Plain")}, {dir("Split")}, {dir("Split")});

  const auto sfx = sfx_library_scan(false, false, options_);
  EXPECT_EQ(names(sfx), (std::vector<std::string>{"broken", "plain", "short", "two"}));
  EXPECT_DOUBLE_EQ(by_name(sfx, "short").dur, 29.9);
  EXPECT_DOUBLE_EQ(by_name(sfx, "broken").dur, 0.0);
  // Its folder is not split, so the length decides nothing: the file is not probed, is missing
  // from probed_ below and shows 0.
  EXPECT_DOUBLE_EQ(by_name(sfx, "plain").dur, 0.0);
  // Sorted because the order of probing is not part of what is checked, only that each file was
  // measured once.
  std::sort(probed_.begin(), probed_.end());
  EXPECT_EQ(probed_, (std::vector<std::string>{"broken.wav", "long.wav", "short.wav", "thirty.wav", "two.wav"}));

  // Everything measured is cached, the failed probe as 0; nothing is probed again.
  const DurationCache cache = load_durations();
  EXPECT_EQ(cache.size(), 5u);
  EXPECT_DOUBLE_EQ(cache.at(key(root_ / "Split" / "broken.wav")).duration_s, 0.0);
  EXPECT_EQ(cache.at(key(root_ / "Split" / "long.wav")).size_bytes, 4u);
  // Emptied so that the check after the music scan sees only that scan's probes. The 95.0 for
  // "long" then has to come from the cache, and the 0 stored for "broken" has to count as an
  // answer too.
  probed_.clear();
  const auto music = sfx_library_scan(true, false, options_);
  EXPECT_EQ(names(music), (std::vector<std::string>{"long", "thirty"}));
  EXPECT_DOUBLE_EQ(by_name(music, "long").dur, 95.0);
  EXPECT_TRUE(probed_.empty());
}

// "Alpha" and "alpha" are equal when case is ignored, so they keep the order of their folders, F2
// before F3. "Ärger" comes after "zeta": letters outside ASCII are not sorted as in a dictionary.
TEST_F(Listing, CaseInsensitiveStableOrderAndDuplicates) {
  touch(root_ / "F1" / "beta.wav");
  touch(root_ / "F2" / "Alpha.wav");
  touch(root_ / "F3" / "alpha.ogg");
  touch(root_ / "F3" / "Ärger.flac");
  touch(root_ / "F3" / "zeta.mp3");
  // F3 twice and F1's parent as well: each file once, the first folder wins.
  settings({dir("F1"), dir("F2"), dir("F3"), dir("F3") + "/", root_.string(), dir("missing")}, {}, {});
  const auto list = sfx_library_scan(false, false, options_);
  EXPECT_EQ(names(list), (std::vector<std::string>{"Alpha", "alpha", "beta", "zeta", "Ärger"}));
  EXPECT_EQ(by_name(list, "beta").rel, "beta.wav");  // from F1, not from the whole tree
  EXPECT_EQ(by_name(list, "alpha").ext, "ogg");
}

TEST_F(Listing, StatisticsTrimsAndTheExactReply) {
  const fs::path a = root_ / "A";
  touch(a / "Hits" / "Boom.WAV");
  touch(a / "beta.wav", "12345678");
  touch(a / "gone.wav");
  touch(a / "changed.wav");
  touch(a / "off.wav");
  touch(root_ / "M" / "song.mp3");
  // Done before any stamp is read, because the trim and duration rows below copy the modification
  // time and would no longer match if it moved later.
  for (const auto& p : {a / "Hits" / "Boom.WAV", a / "beta.wav"}) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - 48h);
  }
  // Folder A is in both sections, so the same files can be compared with trims (sounds) and
  // without (music). The cloud is on for sounds only.
  settings({a.string()}, {dir("M"), a.string()}, {}, true, false);

  SfxStatsDB stats;
  // The key is the path inside the library folder in lower case, while the file itself is
  // Hits/Boom.WAV. The score must come out as 3.0, not the 99.0 stored under the bare name.
  stats.stats["hits/boom.wav"] = SfxStatEntry{3.0, kNow - kDay, "sound"};
  stats.stats["Boom"] = SfxStatEntry{99.0, kNow, "sound"};       // the rel key wins
  // There is no row for "beta.wav", so the lookup falls back to the name without its ending.
  stats.stats["beta"] = SfxStatEntry{2.0, kNow - 2 * kDay, "sound"};
  stats.stats["gone"] = SfxStatEntry{50.0, kNow, "effect"};      // a bare name counts only for sounds
  // Cloud sounds use the rel key "zelvo/" plus the manifest's file name. Whoosh, in the next row,
  // is found by its shown name instead.
  stats.stats["zelvo/hit.mp3"] = SfxStatEntry{7.0, kNow, "sound"};
  stats.stats["Whoosh"] = SfxStatEntry{1.0, kNow - 400 * kDay, "sound"};
  save_sfx_stats(stats);

  const std::string copy = (home_.path() / "copies" / "beta.wav").string();
  touch(copy);
  TrimDb trims;
  trims.folders = {a.string()};
  const auto stamp = [](const fs::path& p) { return *file_stamp(p); };
  // A trim holds only while size and modification time match the file. This row matches and its
  // copy exists, so the reply carries the copy's path.
  trims.items[key(a / "beta.wav")] = TrimEntry{stamp(a / "beta.wav").size_bytes, stamp(a / "beta.wav").mtime_s, copy, 0.5, 0.25, 1.5, false};
  // No copy is named here, yet the trim is still reported, just without a "path".
  trims.items[key(a / "Hits" / "Boom.WAV")] = TrimEntry{stamp(a / "Hits" / "Boom.WAV").size_bytes,
                                                       stamp(a / "Hits" / "Boom.WAV").mtime_s, std::nullopt, 0, 0, 2.0, false};
  // The stamp is right, but the copy it names was never written, so the entry must come out
  // without a trim.
  trims.items[key(a / "gone.wav")] = TrimEntry{stamp(a / "gone.wav").size_bytes, stamp(a / "gone.wav").mtime_s,
                                               (home_.path() / "copies" / "missing.wav").string(), 1, 1, 1, false};
  // Stored size 99 against the real 4 bytes: the file counts as changed and the trim is dropped.
  trims.items[key(a / "changed.wav")] = TrimEntry{99, stamp(a / "changed.wav").mtime_s, std::nullopt, 1, 1, 1, false};
  trims.items[key(a / "off.wav")] = TrimEntry{stamp(a / "off.wav").size_bytes, stamp(a / "off.wav").mtime_s, std::nullopt, 1, 1, 1, false};
  // The stamp of this file's row matches, so being listed in `off` is the only thing that holds
  // its trim back.
  trims.off = {key(a / "off.wav")};
  ASSERT_TRUE(save_trims(trims));

  DurationCache cache;
  // 8 is the length of "12345678", so the row is current and gives beta its 4.25 s although the
  // folder is not split.
  cache[key(a / "beta.wav")] = DurationCacheEntry{8, stamp(a / "beta.wav").mtime_s, 4.25};
  cache[key(a / "off.wav")] = DurationCacheEntry{5, stamp(a / "off.wav").mtime_s, 9.0};  // another size: stale
  save_durations(cache);

  const fs::path cloud = *cloud_sound_dir();
  touch(cloud / "manifest.txt",
        "BASE\thttps://cdn.example/sfx/\n"
        "whoosh\tx\tWhoosh\tAir\t1.5\t\t\t\tWhoosh EN\tA swish\tpk1\n"
        "hit.mp3\tx\tHit\tImpacts\t0.75\t\t\t\t\t\t\t\n");
  // Only this cloud file is on disk, so Hit is cached and Whoosh is not.
  touch(cloud / "files" / "hit.mp3");

  const auto list = sfx_library_scan(false, false, options_);
  EXPECT_EQ(names(list), (std::vector<std::string>{"beta", "Boom", "changed", "gone", "Hit", "off", "Whoosh"}));
  std::map<std::string, std::string> text;
  for (const auto& e : list) {
    json::Value one = sound_entries_to_json({e})[0];
    // A local file's creation time differs from run to run, so it is checked to be above zero and
    // then set to 1 to let the whole text be compared. Cloud entries keep their 0.
    if (!e.cloud) {
      EXPECT_GT(one["added"].get<std::uint64_t>(), 0u);
      one["added"] = 1;  // the creation time of a file made now
    }
    text[e.name] = one.dump();
  }
  EXPECT_EQ(text["Boom"],
            fmt::format(R"({{"name":"Boom","path":"{}","ext":"wav","score":3.0,"last_used":{},"rel":"Hits/Boom.WAV",)"
                        R"("sub":"Hits","trim":{{"lead":0.0,"tail":0.0,"dur":2.0}},"added":1,"dur":0.0}})",
                        (a / "Hits" / "Boom.WAV").string(), kNow - kDay));
  EXPECT_EQ(text["beta"],
            fmt::format(R"({{"name":"beta","path":"{}","ext":"wav","score":2.0,"last_used":{},"rel":"beta.wav",)"
                        R"("sub":"","trim":{{"path":"{}","lead":0.5,"tail":0.25,"dur":1.5}},"added":1,"dur":4.25}})",
                        (a / "beta.wav").string(), kNow - 2 * kDay, copy));
  // The score stays 0.0 because the stored 50.0 belongs to an "effect" row. A missing trim leaves
  // its key out altogether rather than writing null.
  EXPECT_EQ(text["gone"], fmt::format(R"({{"name":"gone","path":"{}","ext":"wav","score":0.0,"last_used":0,)"
                                      R"("rel":"gone.wav","sub":"","added":1,"dur":0.0}})",
                                      (a / "gone.wav").string()));
  EXPECT_FALSE(by_name(list, "changed").trim);
  EXPECT_FALSE(by_name(list, "off").trim);
  // The cached 9.0 was stored for 5 bytes and the file has 4, so it must not show.
  EXPECT_DOUBLE_EQ(by_name(list, "off").dur, 0.0);
  EXPECT_EQ(text["Whoosh"],
            fmt::format(R"({{"name":"Whoosh","path":"{}","ext":"m4a","score":1.0,"last_used":{},"rel":"zelvo/whoosh",)"
                        R"("sub":"Air","cloud":{{"file":"whoosh","url":"https://cdn.example/sfx/whoosh","folder":"Air",)"
                        R"("dur":1.5,"peaks":"pk1","genres":"","cached":false,"moods":[],"bpm":0.0,"energy":0,)"
                        R"("descr":"A swish · Whoosh EN","kind":"sfx","src":"","en":"Whoosh EN"}},"added":0,"dur":0.0}})",
                        (cloud / "files" / "whoosh").string(), kNow - 400 * kDay));
  EXPECT_TRUE(by_name(list, "Hit").cloud->cached);
  EXPECT_DOUBLE_EQ(by_name(list, "Hit").score, 7.0);
  EXPECT_EQ(by_name(list, "Hit").ext, "mp3");

  // Usage order: Hit (7, today), Boom (3, yesterday), beta (2, two days), Whoosh (1, 400 days ago),
  // then the unused ones by name.
  EXPECT_EQ(names(sfx_library_scan(false, true, options_)),
            (std::vector<std::string>{"Hit", "Boom", "beta", "Whoosh", "changed", "gone", "off"}));

  // The music section: no cloud (switched off there), and never a trim.
  const auto music = sfx_library_scan(true, false, options_);
  EXPECT_EQ(names(music), (std::vector<std::string>{"beta", "Boom", "changed", "gone", "off", "song"}));
  for (const auto& e : music) EXPECT_FALSE(e.trim) << e.name;

  // The reply written as text is the value form's text, byte for byte, in every order and section.
  for (const auto& l : {list, sfx_library_scan(false, true, options_), music}) {
    EXPECT_EQ(sound_entries_json_text(l), json::to_json_text(sound_entries_to_json(l)));
  }
}

// The reply can be written straight to text or built as a JSON value first, and both must give the
// same bytes. The entries collect values on which two writers could easily differ: escapes,
// control characters, extreme numbers and empty or absent parts.
TEST(ListingText, EdgeEntriesMatchTheValueForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<SoundEntry> entries(4);
  entries[0].name = "Quote \" and \\ back\tslash\n\x01\x1f";
  entries[0].path = "/звуки/Ärger — 𝄞.wav";
  entries[0].rel = "a/b/c.wav";
  entries[0].sub = "a/b";
  entries[0].score = nan;
  entries[0].dur = -inf;
  // Too large for a signed 64-bit number and not exact as a double, so it must be written as an
  // unsigned integer.
  entries[0].last_used = std::numeric_limits<std::uint64_t>::max();
  entries[0].added = 0;
  // The minus sign of -0.0 and the exponent of 1e300 have to come out alike in both forms.
  entries[0].trim = TrimInfo{std::nullopt, inf, -0.0, 1e300};
  entries[1].name = "cloud";
  entries[1].score = 1e-7;
  // Doubles of this size are 16 apart, so the value held is 123456789012345680, and both writers
  // must print the same digits for it.
  entries[1].dur = 123456789012345678.0;
  CloudInfo c;
  c.file = "x\"y.m4a";
  c.dur = nan;
  c.bpm = -inf;
  c.energy = 255;
  c.moods = {"тихо", "", "a\"b"};
  c.cached = true;
  c.kind = "sfx";
  entries[1].cloud = c;
  entries[1].trim = TrimInfo{std::string("/t/\u00e9.wav"), 0.1, 0.2, 2.0 / 3.0};
  entries[2].cloud = CloudInfo{};  // empty moods, all defaults
  // The smallest double above zero.
  entries[3].score = 5e-324;
  entries[3].dur = 0.001234;
  // One entry at a time first, so that a difference shows in a short text; the check of the whole
  // list then covers the brackets and commas.
  for (const auto& e : entries) {
    std::string one;
    append_sound_entry_json(one, e);
    EXPECT_EQ(one, json::to_json_text(sound_entries_to_json({e})[0]));
  }
  EXPECT_EQ(sound_entries_json_text(entries), json::to_json_text(sound_entries_to_json(entries)));
  EXPECT_EQ(sound_entries_json_text({}), "[]");
  // Non-finite floats are null, and the text reads back.
  const auto back = json::parse_json(sound_entries_json_text(entries));
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(back.value()[0]["score"].is_null());
  EXPECT_TRUE(back.value()[1]["cloud"]["dur"].is_null());
  EXPECT_EQ(back.value()[0]["path"], "/звуки/Ärger — 𝄞.wav");
}

// "old" has ten times the score of "new" but was last used 365 days ago, about 26 times the 14-day
// decay, against ten minutes for "new". Age must outweigh the score. "never" has no row and comes
// last, though by name it would be first.
TEST_F(Listing, FrecencyExample) {
  touch(root_ / "S" / "old.wav");
  touch(root_ / "S" / "new.wav");
  touch(root_ / "S" / "never.wav");
  settings({dir("S")}, {}, {});
  SfxStatsDB stats;
  stats.stats["old.wav"] = SfxStatEntry{50.0, kNow - 365 * kDay, "sound"};
  stats.stats["new.wav"] = SfxStatEntry{5.0, kNow - 600, "sound"};
  stats.ai_config.decay_days = 14;
  save_sfx_stats(stats);
  EXPECT_EQ(names(sfx_library_scan(false, true, options_)), (std::vector<std::string>{"new", "old", "never"}));
  EXPECT_EQ(names(sfx_library_scan(false, false, options_)), (std::vector<std::string>{"never", "new", "old"}));
}

TEST_F(Listing, CommandSections) {
  touch(root_ / "S" / "Boom.WAV");
  touch(root_ / "M" / "Song.mp3");
  // One file in each section, so the first name in a reply tells which section was scanned.
  settings({dir("S")}, {dir("M")}, {});
  commands::App app;
  Runtime runtime(2, 4);
  commands::Dispatcher d(app, runtime, {.check_replies = true});
  const LibraryEnv env{{}, options_, {}, {}, {}};
  register_library_commands(d, env);
  auto call = [&](json::Value args) {
    // The reply may arrive on another thread after invoke returns. The promise is shared with the
    // reply handle, so it lives as long as either side needs it.
    auto promise = std::make_shared<std::promise<std::pair<bool, json::Value>>>();
    auto fut = promise->get_future();
    d.invoke(commands::Call{"get_sfx_files", std::move(args), nullptr,
                            commands::ReplyHandle([promise](bool ok, json::Value v) {
                              promise->set_value({ok, std::move(v)});
                            })});
    EXPECT_EQ(fut.wait_for(30s), std::future_status::ready);
    return fut.get();
  };
  auto first_name = [](const json::Value& v) { return v.at(0).at("name").get<std::string>(); };
  auto r = call(json::Value::parse(R"({"aiEnabled":false,"section":"music"})"));
  ASSERT_TRUE(r.first) << r.second.dump();
  EXPECT_EQ(first_name(r.second), "Song");
  // Only the exact word "music" selects music. Another case, null or no section at all gives the
  // sounds.
  for (const char* args : {R"({"aiEnabled":false,"section":"Music"})", R"({"aiEnabled":true,"section":null})",
                           R"({"aiEnabled":true})"}) {
    r = call(json::Value::parse(args));
    ASSERT_TRUE(r.first) << args << r.second.dump();
    ASSERT_EQ(r.second.size(), 1u);
    EXPECT_EQ(first_name(r.second), "Boom") << args;
  }
  // The text "true" is not taken as a boolean; the call is refused.
  r = call(json::Value::parse(R"({"aiEnabled":"true"})"));
  EXPECT_FALSE(r.first);

  // Where the shell takes text, the reply is handed over as the text written, nothing parsed.
  auto text = std::make_shared<std::promise<std::string>>();
  auto text_fut = text->get_future();
  // Either callback fulfils the promise, so a reply sent as a value fails the comparison through
  // its "value: " prefix instead of leaving the test waiting.
  d.invoke(commands::Call{"get_sfx_files", json::Value::parse(R"({"aiEnabled":false,"section":"music"})"), nullptr,
                          commands::ReplyHandle([text](bool, json::Value v) { text->set_value("value: " + v.dump()); },
                                                [text](std::string t) { text->set_value(std::move(t)); })});
  ASSERT_EQ(text_fut.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(text_fut.get(), sound_entries_json_text(sfx_library_scan(true, false, options_)));
}

}  // namespace
}  // namespace zv::library
