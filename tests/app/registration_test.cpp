/*
 * Checks that the program's subsystems bind their commands to the command table, and that bound
 * settings commands reach the config file. Binding goes through `bind_commands`, which turns a
 * mismatch into an error status naming the command. The last test then calls commands by name with
 * JSON arguments through the harness and reads the saved file back.
 */
#include "app/registration.h"

#include "account/account_state.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/startup.h"
#include "bridge/commands.h"
#include "commands/command_table.h"
#include "engines/engines_state.h"
#include "library/commands.h"
#include "subs/subs_state.h"
#include "linkdl/store.h"
#include "music/music_state.h"
#include "core/data_dirs.h"
#include "fonts/fonts_state.h"
#include "core/settings_store.h"
#include "records/files.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

using commands::CallArgs;
using commands::command_table;
using commands::Context;
using commands::Dispatcher;

using zv::testing::Answer;
using zv::testing::args;
using Harness = zv::testing::CommandHarness;

// The program's own subsystems, as start-up makes them.
struct Program {
  // Members are built in the order written, so `app` must stay above `account` and `subs` above
  // `music`, whose initialisers use them.
  AppState app;
  library::LibraryEnv library;
  bridge::BridgeEnv bridge;
  account::AccountState account{app.builtins.login_generation};
  subs::SubsState subs;
  linkdl::Linkdl linkdl;
  fonts::FontsState fonts;
  music::MusicState music{subs};
  engines::EnginesState engines;
  Subsystems subsystems() { return Subsystems{app, library, bridge, account, subs, linkdl, fonts, music, engines}; }
};

TEST(Registration, EveryBindingFitsItsRowAndTheCountIsShown) {
  Harness h;
  Program p;
  ASSERT_TRUE(bind_commands(h.d(), [&](Dispatcher& d) { register_all_commands(d, p.subsystems()); }));
  std::printf("bound commands: %zu of %zu\n", h.d().bound_count(), command_table().size());
  // Puts the count into the test report as well as the printed output.
  RecordProperty("bound_commands", static_cast<int>(h.d().bound_count()));
  // Only bounds are checked, so binding another command does not break the test as long as the
  // table has a row for it.
  EXPECT_GT(h.d().bound_count(), 0u);
  EXPECT_LE(h.d().bound_count(), command_table().size());
}

TEST(Registration, ABindingThatDoesNotFitStopsStartUpNamingTheCommand) {
  Harness h;
  Program p;
  const auto value_body = [](Context&, const CallArgs&) -> Result<json::Value> { return nullptr; };
  // The body returns a JSON value while this command's row calls for a text body, so the kind of
  // body alone is enough to refuse the binding.
  const Status wrong_form = bind_commands(h.d(), [&](Dispatcher& d) { d.bind("get_sfx_files", value_body); });
  ASSERT_FALSE(wrong_form);
  EXPECT_EQ(wrong_form.error(),
            "binding get_sfx_files: its row runs it on the blocking pool with a JSON text answer, which takes a "
            "text body, not a value body");
  // A subsystem bound twice is refused on its first repeated name.
  const Status twice = bind_commands(h.d(), [&](Dispatcher& d) {
    register_all_commands(d, p.subsystems());
    register_all_commands(d, p.subsystems());
  });
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "binding audio_find_stop: bound twice");
}

TEST(Registration, SettingsCommandsChangeTheFileOnDisk) {
  zv::testing::TempHome home;
  Harness h;
  zv::testing::FakeWindowShell shell;
  auto main = shell.add("main");
  // The harness's own app state gets the window shell, which is how `set_ui_zoom` reaches the page
  // of `main`.
  h.app().windows = &shell;
  Program p;
  register_all_commands(h.d(), p.subsystems());

  // 0.5 is exact as a 32-bit float, so it compares equal; 0.3 is not, and its widened digits are
  // compared as text.
  EXPECT_EQ(h.call("get_delay").value, 0.5);
  EXPECT_TRUE(h.call("set_delay", args(R"({"value":0.3})")).ok);
  EXPECT_EQ(json::to_json_text(h.call("get_delay").value), "0.30000001192092896");  // a 32-bit float, widened
  // The zoom is rounded to two decimals, 1.234 to 1.23, and the same number must be answered,
  // applied to the page and saved.
  EXPECT_EQ(h.call("set_ui_zoom", args(R"({"zoom":1.234})")).value, 1.23);
  EXPECT_EQ(main->page_zooms, std::vector<double>{1.23});
  EXPECT_TRUE(h.call("set_ui_flag", args(R"({"key":"intro_v2_seen","value":true})")).ok);
  EXPECT_EQ(h.call("get_ui_flag", args(R"({"key":"intro_v2_seen"})")).value, true);
  EXPECT_TRUE(h.call("set_telemetry_enabled", args(R"({"enabled":false})")).ok);
  // The integer 1 is not accepted as a boolean. The call answers with the error text, and
  // `ai_enabled` is still false in the file below.
  EXPECT_EQ(h.call("set_ai_enabled", args(R"({"enabled":1})")).value,
            "invalid args `enabled` for command `set_ai_enabled`: invalid type: integer `1`, expected a boolean");

  main->size = platform::PhysicalSize{1000, 700};
  // The window is passed as the caller, and the command takes the size from it, as the arguments
  // are empty.
  EXPECT_TRUE(h.call("remember_window_size", json::Value::object(), main).ok);

  // Parsing the file itself, instead of asking the getters, shows that the changes were written to
  // disk and not just held in memory.
  const std::string text = files::read_file(*app_data_dir() / "config.json").value();
  const Config c = config_from_text(text).value();
  // Compared with a float literal, since the double 0.3 would not equal the stored value.
  EXPECT_EQ(c.delay, 0.3f);
  EXPECT_EQ(c.ui_zoom, 1.23);
  EXPECT_TRUE(c.ui_flags.at("intro_v2_seen"));
  EXPECT_FALSE(c.telemetry_enabled);
  EXPECT_FALSE(c.ai_enabled);
  EXPECT_EQ(c.win_w, 1000);
  EXPECT_EQ(h.call("get_current_shortcut").value, "Alt+Q");
}

}  // namespace
}  // namespace zv
