/*
 * Pins the text form of the settings record: what a missing key becomes, which texts are refused
 * and with what message, and the exact text that is written. Most checks compare whole texts or
 * whole records, so an added or reordered key shows up here. Values for missing keys and values of
 * a fresh record are two separate sets, and both are held in place.
 */
#include <gtest/gtest.h>

#include "records/config.h"

namespace zv {
namespace {

TEST(Config, EmptyObjectGivesTheWhenMissingValues) {
  auto c = config_from_text("{}");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->shortcut, "");  // the store turns it into "Alt+Q"
  EXPECT_EQ(c->delay, 0.0f);
  EXPECT_EQ(c->sfx_volume, 0.0f);
  EXPECT_EQ(c->quick_shortcut, "Alt+W");
  EXPECT_EQ(c->dock_edge, "left");
  EXPECT_EQ(c->ui_zoom, 1.0);
  EXPECT_TRUE(c->sfx_cloud_lib && c->sfx_cloud_sfx && c->dock_autohide && c->telemetry_enabled);
  EXPECT_FALSE(c->ai_enabled || c->dock_mode || c->usage_seen);
  EXPECT_FALSE(c->auth_token);
}

TEST(Config, DefaultRecordDiffersInThreeKeys) {
  // The three differing fields are copied over and then the whole records are compared, which
  // proves that the other 34 of the 37 agree without naming them.
  Config missing = *config_from_text("{}");
  Config d = Config::default_record();
  EXPECT_EQ(d.shortcut, "Alt+Q");
  EXPECT_EQ(d.delay, 0.5f);
  EXPECT_EQ(d.sfx_volume, 0.3f);
  missing.shortcut = d.shortcut;
  missing.delay = d.delay;
  missing.sfx_volume = d.sfx_volume;
  EXPECT_EQ(missing, d);
}

TEST(Config, WritesAll37KeysCompactInOrder) {
  // The order of the keys is part of the expectation. Unset optional values are written as null,
  // floating fields keep ".0" (ui_zoom, win_w) while integer ones do not (dock_w), and sfx_volume
  // must come out as 0.3 and not as the longer digits of the float widened to double.
  EXPECT_EQ(config_to_text(Config::default_record()),
            R"({"shortcut":"Alt+Q","user_email":null,"nickname":null,"delay":0.5,"sfx_paths":[],)"
            R"("export_path":null,"cutout_dir":null,"auth_token":null,"ai_config":null,"sfx_volume":0.3,)"
            R"("music_paths":[],"sfx_cloud_lib":true,"sfx_cloud_sfx":true,"ai_enabled":false,)"
            R"("center_on_screen":false,"ui_zoom":1.0,"quick_shortcut":"Alt+W","dock_to_resolve":false,)"
            R"("dock_off_x":0,"dock_off_y":0,"dock_w":0,"dock_h":0,"win_w":0.0,"win_h":0.0,)"
            R"("dock_mode":false,"dock_edge":"left","dock_autohide":true,"disabled_effects":[],)"
            R"("preset_folders":[],"onboarding_done":false,"telemetry_enabled":true,)"
            R"("last_panic_reported":"","resolve_templates_path":null,"ui_flags":{},"split_paths":[],)"
            R"("usage_seen":false,"last_run_version":""})");
  EXPECT_EQ(Config::schema().size(), 37u);
}

TEST(Config, RejectsBadTexts) {
  // Columns count from 1 and point at the last character read when the error is noticed. In the
  // first row the second "delay" takes columns 12 to 18, so the duplicate is reported at 18,
  // before its value is read. A list key may be missing, but null in its place is an error.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"delay":1,"delay":2})", "duplicate field `delay` at line 1 column 18"},
      {R"({"dock_off_x":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 17"},
      {R"({"dock_w":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {R"({"ui_zoom":"big"})", "invalid type: string \"big\", expected f64 at line 1 column 16"},
      {R"({"sfx_paths":null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"ui_flags":{"a":1}})", "invalid type: integer `1`, expected a boolean at line 1 column 18"},
      {"null", "invalid type: null, expected struct Config at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct Config at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, err] : cases) {
    auto c = config_from_text(text);
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error(), err) << text;
  }
}

TEST(Config, NumbersKeepTheirPrecision) {
  // win_w is given as a whole number and must still be read as floating point, so it is written
  // back as 800.0. delay is a float, and 0.1 has to survive with the same short digits.
  auto c = config_from_text(R"({"win_w":800,"win_h":600.5,"delay":0.1,"dock_off_y":-20})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->win_w, 800.0);
  EXPECT_EQ(c->dock_off_y, -20);
  const std::string text = config_to_text(*c);
  EXPECT_NE(text.find(R"("win_w":800.0,"win_h":600.5,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("delay":0.1,)"), std::string::npos) << text;
}

TEST(Config, OptionalNullUnknownKeyAndDuplicateSetEntries) {
  // The unknown key is skipped with its whole nested value, and the repeated "a" collapses,
  // leaving two of three entries. The weights are given as whole numbers and must equal the
  // floating defaults.
  auto c = config_from_text(
      R"({"auth_token":null,"mystery":{"x":[1,2]},"disabled_effects":["a","b","a"],"ai_config":{"hover":1,"play_short":2,"play_long":3,"drag":8,"favorite":20,"apply":15,"copy":10,"decay_days":14}})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(c->auth_token);
  EXPECT_EQ(c->disabled_effects.size(), 2u);
  ASSERT_TRUE(c->ai_config);
  EXPECT_EQ(*c->ai_config, SfxAiWeights::defaults());
  const std::string text = config_to_text(*c);
  // An unknown key is not carried along, so it is gone after the next save.
  EXPECT_EQ(text.find("mystery"), std::string::npos);
  EXPECT_NE(text.find(R"("ai_config":{"hover":1.0,)"), std::string::npos);
}

TEST(Config, SaveAndReadBackIsEqual) {
  // The values are picked to strain the writer: a quote and a line break inside a string, a path
  // outside ASCII, a negative offset, and 4000000000, which is above the signed 32-bit limit of
  // 2147483647 and fits only an unsigned field.
  Config c = Config::default_record();
  c.user_email = "a@b.c";
  c.auth_token = "tok\"en\n";
  c.sfx_paths = {"/m/Звуки", "/m/b"};
  c.ui_zoom = 1.23;
  c.win_w = 1336;
  c.dock_off_x = -5;
  c.dock_w = 4000000000u;
  c.disabled_effects = {"fx1", "fx2"};
  c.ui_flags = {{"intro_v2_seen", true}, {"mg_hint_v1", false}};
  c.ai_config = SfxAiWeights::defaults();
  auto back = config_from_text(config_to_text(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

}  // namespace
}  // namespace zv
