/*
 * Pins the JSON forms of saved presets, plugin version entries and the modules progress state.
 * Presets go from text to a list and back, so defaults, refusals and key order show in the text
 * itself. Plugin versions are read from an already parsed value and may be objects or arrays. The
 * progress state comes from one helper, is written by two routes that must agree, and is copied
 * into snapshots that must not follow the live state.
 */
#include <gtest/gtest.h>

#include "records/modules.h"
#include "records/presets.h"

namespace zv {
namespace {

// The keys stand in the order the writer uses, so the text can be compared whole after a round
// trip. installed, use_count and last_used_ts differ from their defaults, so a skipped field would
// show.
constexpr const char* kFull =
    R"({"id":"preset_1700000000000","name":"Glow","description":"d","folder":"Mine",)"
    R"("preset_type":"titles","code":"Blur1 = Blur {}","created_at":"2024-03-05",)"
    R"("installed":false,"use_count":3,"last_used_ts":1700000100})";

TEST(MyPresetRecord, FullRecordRoundTripsInKeyOrder) {
  auto list = read_my_preset(std::string("[") + kFull + "]");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const MyPreset& p = list->front();
  EXPECT_EQ(p.preset_type, "titles");
  EXPECT_FALSE(p.installed);
  EXPECT_EQ(p.use_count, 3u);
  EXPECT_EQ(p.last_used_ts, 1700000100u);
  EXPECT_EQ(rec::to_text(p), kFull);
}

TEST(MyPresetRecord, MissingOptionalKeysTakeTheirDefaults) {
  auto list = read_my_preset(
      R"([{"id":"p","name":"n","folder":"f","preset_type":"effects","code":"c","created_at":"2024-01-01"}])");
  ASSERT_TRUE(list) << list.error();
  const MyPreset& p = list->front();
  EXPECT_EQ(p.description, "");
  EXPECT_TRUE(p.installed);  // missing counts as installed
  EXPECT_EQ(p.use_count, 0u);
  EXPECT_EQ(p.last_used_ts, 0u);
}

TEST(MyPresetRecord, OneRefusedRecordRefusesTheList) {
  struct Case {
    const char* second;
    const char* error_part;
  };
  // Each second record has one defect and follows a valid one, so the refusal must come from it.
  // 4294967296 is 2^32, one more than use_count holds, and the number 1 is not taken for true.
  const Case cases[] = {
      {R"({"id":"q","name":"n","folder":"f","preset_type":"t","created_at":"x"})", "missing field `code`"},
      {R"({"id":"q","name":"n","folder":"f","preset_type":"t","code":"c"})", "missing field `created_at`"},
      {R"({"name":"n","folder":"f","preset_type":"t","code":"c","created_at":"x"})", "missing field `id`"},
      {R"({"id":"q","name":"n","folder":"f","preset_type":"t","code":"c","created_at":"x","use_count":4294967296})",
       "invalid value"},
      {R"({"id":"q","name":"n","folder":"f","preset_type":"t","code":"c","created_at":"x","last_used_ts":-1})",
       "invalid value"},
      {R"({"id":"q","id":"r","name":"n","folder":"f","preset_type":"t","code":"c","created_at":"x"})",
       "duplicate field `id`"},
      {R"({"id":"q","name":"n","folder":"f","preset_type":"t","code":"c","created_at":"x","installed":1})",
       "invalid type"},
  };
  for (const auto& c : cases) {
    auto list = read_my_preset(std::string("[") + kFull + "," + c.second + "]");
    ASSERT_FALSE(list) << c.second;
    EXPECT_NE(list.error().find(c.error_part), std::string::npos) << list.error();
  }
}

TEST(MyPresetRecord, LargestUseCountAndUnknownKeysAccepted) {
  auto list = read_my_preset(
      R"([{"id":"p","extra":[1,2],"name":"n","folder":"f","preset_type":"t","code":"c","created_at":"x",)"
      R"("use_count":4294967295}])");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->front().use_count, 4294967295u);
}

TEST(MyPresetRecord, FileFormIsIndentedByTwoSpaces) {
  MyPreset p{"preset_1", "n", "", "f", "effects", "c", "2024-01-01", true, 0, 0};
  const std::string text = my_presets_to_text({p});
  // With position 0 rfind can match at the start alone, so this is a prefix test: items sit two
  // spaces in, their keys four.
  EXPECT_EQ(text.rfind("[\n  {\n    \"id\": \"preset_1\",", 0), 0u) << text;
  auto back = read_my_preset(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->front(), p);
  EXPECT_EQ(my_presets_to_text({}), "[]");
}

TEST(PluginVersions, ObjectsArraysAndMissingKeys) {
  // The empty object takes the default for each key, the array gives version, archive_url and
  // is_latest by position, and the last object has its keys out of order. Writing turns them into
  // one object form.
  auto v = json::parse_json(
      R"([{}, ["1.2", "https://x/p.zip", true], {"is_latest":false,"version":"1.0","archive_url":"u"}])");
  ASSERT_TRUE(v);
  auto list = read_plugin_versions(*v);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (PluginVersionEntry{"", "", false}));
  EXPECT_EQ((*list)[1], (PluginVersionEntry{"1.2", "https://x/p.zip", true}));
  EXPECT_EQ((*list)[2], (PluginVersionEntry{"1.0", "u", false}));
  EXPECT_EQ(json::to_json_text(plugin_versions_to_json(*list)),
            R"([{"version":"","archive_url":"","is_latest":false},)"
            R"({"version":"1.2","archive_url":"https://x/p.zip","is_latest":true},)"
            R"({"version":"1.0","archive_url":"u","is_latest":false}])");
}

TEST(PluginVersions, BadEntryIsAnError) {
  // Each text is valid JSON, so the refusal comes from the reader: a string for a boolean, an
  // object for the list, a number for the version.
  for (const char* text : {R"([{"is_latest":"yes"}])", R"({"version":"1"})", R"([[1]])"}) {
    auto v = json::parse_json(text);
    ASSERT_TRUE(v);
    EXPECT_FALSE(read_plugin_versions(*v)) << text;
  }
}

ModulesProgress sample_state() {
  ModulesProgress p;
  p.running = true;
  p.net = "ok";
  p.dir = "/d/modules";
  p.gen_dir = "/d/gen";
  p.ver = "3";
  p.disk = 1234;
  // 5000000000 is above 2^32, so a size cut to 32 bits would come out as 705032704 and fail the
  // text comparison.
  p.mods = {{"engine", "ok", 100, 100, 0, "", 0}, {"gen_fast", "err", 5000000000ull, 10, 7, "space", 99}};
  return p;
}

TEST(ModulesState, JsonFormKeysInOrder) {
  const ModulesProgress p = sample_state();
  const char* expected =
      R"({"running":true,"net":"ok","dir":"/d/modules","gen_dir":"/d/gen","ver":"3","disk":1234,"mods":[)"
      R"({"id":"engine","status":"ok","size":100,"done":100,"speed":0,"error":"","need":0},)"
      R"({"id":"gen_fast","status":"err","size":5000000000,"done":10,"speed":7,"error":"space","need":99}]})";
  EXPECT_EQ(json::to_json_text(modules_progress_to_json(p)), expected);
  EXPECT_EQ(modules_progress_to_text(p), expected);
}

TEST(ModulesState, EmptyListIsAnEmptyArray) {
  json::Value obj = json::Value::object();
  // x stays in place and mods is added after it, so mods_to_json extends the object it is given.
  obj["x"] = 1;
  mods_to_json({}, obj);
  EXPECT_EQ(json::to_json_text(obj), R"({"x":1,"mods":[]})");
  EXPECT_EQ(modules_progress_to_text(ModulesProgress{}),
            R"({"running":false,"net":"","dir":"","gen_dir":"","ver":"","disk":0,"mods":[]})");
}

TEST(ModulesState, SnapshotsAreEqualAndIndependent) {
  ModulesProgress live = sample_state();
  const ModulesProgress a = modules_snapshot(live);
  const ModulesProgress b = modules_snapshot(live);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, live);
  // The changes touch an element, the list length, a string and a flag, so a snapshot that shared
  // one of these with the live state would fail below.
  live.mods[0].status = "load";
  live.mods.push_back({"subs", "wait", 1, 0, 0, "", 0});
  live.dir = "/elsewhere";
  live.running = false;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.mods.size(), 2u);
  EXPECT_EQ(a.mods[0].status, "ok");
  EXPECT_EQ(a.dir, "/d/modules");
  EXPECT_TRUE(a.running);
}

}  // namespace
}  // namespace zv
