/*
 * Checks how the two global shortcuts are registered, changed and rolled back, using a fake
 * registry in place of the desktop's. Id 1 is the main window's shortcut and id 2 the quick
 * menu's, with defaults Alt+Q and Alt+W. A failed registration is looked for in up to four places:
 * the returned list, the printed output, the app log and the `hotkey-failed` event. The update
 * tests also reload the config, since the saved text and the bound text must agree after success
 * and after a rollback.
 */
#include "app/hotkeys.h"

#include <gtest/gtest.h>

#include "app/app_state.h"

#include "core/log.h"
#include "core/settings_store.h"
#include "app/window_show.h"
#include "records/files.h"
#include "tests/app/placing_shell.h"
#include "tests/support/fake_events.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

// Sends the log to a file under the temporary home, so tests can search it. The log path lives
// outside the fixture, so it is reset before it is set and again in TearDown; otherwise the next
// test would inherit this one's path.
class HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = home_.path() / "app.log";
    zv::testing::reset_log_path();
    set_log_path(log_);
    shell_.add_placing("main");
    shell_.add_placing("quick");
  }
  void TearDown() override { zv::testing::reset_log_path(); }
  std::string log_text() const { return files::read_file(log_).value_or(""); }
  // Writes each failure as an id and text pair, such as `[[2,"Alt+W"]]`, the same form the event
  // payload has.
  std::string failures_json() const { return json::to_json_text(hotkey_failures_json(state_.hotkeys.failures())); }

  testing::TempHome home_;
  testing::ScopedFakeEvents events_;
  testing::PlacingShell shell_;
  std::filesystem::path log_;
  AppState state_;
};

TEST_F(HotkeysTest, BothRegisteredReportsNothing) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(register_hotkeys(state_, shell_).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(failures_json(), "[]");
  EXPECT_TRUE(events_->named("hotkey-failed").empty());
  EXPECT_EQ(shell_.keys.bound.size(), 2u);
  EXPECT_EQ(log_text().find("hotkey"), std::string::npos);
  // A press reaches the handler: the main window shows with the hotkey reason.
  shell_.keys.press("Alt+Q");
  EXPECT_EQ(shell_.shell_window("main")->is_visible().value(), true);
}

TEST_F(HotkeysTest, EmptyQuickShortcutFailsAndIsReported) {
  update_config([](Config& c) { c.quick_shortcut = ""; });
  ::testing::internal::CaptureStdout();
  const auto failures = register_hotkeys(state_, shell_);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(failures, (std::vector<HotkeyFailure>{{2, ""}}));
  // The print comes first; the log line is printed too.
  EXPECT_EQ(out.rfind("Hotkey 2 registration FAILED for '': empty shortcut\n", 0), 0u) << out;
  EXPECT_EQ(failures_json(), R"([[2,""]])");
  const auto sent = events_->named("hotkey-failed");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "");
  EXPECT_EQ(json::to_json_text(sent[0].payload), R"([[2,""]])");
  EXPECT_NE(log_text().find("hotkey 2: «» не зарегистрировалось (занято другой программой или не разобралось)"),
            std::string::npos);
  // Hotkey 1 is still registered.
  EXPECT_EQ(shell_.keys.bound.count("Alt+Q"), 1u);
}

// The comparison ignores letter case: "alt+q" collides with the main default Alt+Q, and "ALT+W"
// with the quick default Alt+W. The unregister count of zero shows that the refusal comes before
// the registry is touched.
TEST_F(HotkeysTest, UpdateRefusesTheOtherShortcutInAnyCase) {
  auto r = update_quick_shortcut(state_, shell_, "alt+q");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "это сочетание уже открывает всё окно Studio");
  r = update_shortcut(state_, shell_, "ALT+W");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "это сочетание уже открывает быстрое меню");
  EXPECT_EQ(load_config().quick_shortcut, "Alt+W");
  EXPECT_EQ(shell_.keys.unregisters, 0);  // nothing saved or registered
}

TEST_F(HotkeysTest, EmptyUpdateChangesNothing) {
  EXPECT_TRUE(update_shortcut(state_, shell_, ""));
  EXPECT_EQ(load_config().shortcut, "Alt+Q");
  EXPECT_EQ(shell_.keys.unregisters, 0);
}

// The fake registry matches text exactly, so finding the lower-case key shows that the text
// reached it without being normalised.
TEST_F(HotkeysTest, UpdateStoresTheTextUnchanged) {
  EXPECT_TRUE(update_shortcut(state_, shell_, "ctrl+shift+k"));
  EXPECT_EQ(load_config().shortcut, "ctrl+shift+k");
  EXPECT_EQ(shell_.keys.bound.count("ctrl+shift+k"), 1u);
}

// A refused new shortcut must leave the old one both saved and bound. The caller gets an error
// naming the requested text, while the failure list reflects only the final registration.
TEST_F(HotkeysTest, TakenShortcutRollsBack) {
  shell_.keys.taken = {"Ctrl+K"};
  ::testing::internal::CaptureStdout();
  const auto r = update_shortcut(state_, shell_, "Ctrl+K");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Ctrl+K занято другой программой — выберите другое");
  // `rfind` with position 0 tests for a prefix, so the log line printed afterwards does not
  // matter.
  EXPECT_EQ(out.rfind("Hotkey 1 registration FAILED for 'Ctrl+K': taken\n", 0), 0u) << out;
  EXPECT_NE(log_text().find("hotkey 1: «Ctrl+K»"), std::string::npos);
  EXPECT_EQ(load_config().shortcut, "Alt+Q");
  EXPECT_EQ(shell_.keys.bound.count("Alt+Q"), 1u);
  // The list describes the re-registration of the old value.
  EXPECT_EQ(failures_json(), "[]");
  // The same for the quick shortcut, when even the old value has been taken meanwhile.
  shell_.keys.taken = {"Alt+E", "Alt+W"};
  const auto q = update_quick_shortcut(state_, shell_, "Alt+E");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error(), "Alt+E занято другой программой — выберите другое");
  EXPECT_EQ(load_config().quick_shortcut, "Alt+W");
  EXPECT_EQ(failures_json(), R"([[2,"Alt+W"]])");
}

// Changing one shortcut registers both again, so id 2 can fail during an update of id 1. The
// update still succeeds and keeps Alt+Z, and the other failure shows up only in the list.
TEST_F(HotkeysTest, QuickFailureDoesNotFailTheMainUpdate) {
  shell_.keys.taken = {"Alt+W"};
  EXPECT_TRUE(update_shortcut(state_, shell_, "Alt+Z"));
  EXPECT_EQ(load_config().shortcut, "Alt+Z");
  EXPECT_EQ(failures_json(), R"([[2,"Alt+W"]])");
}

}  // namespace
}  // namespace zv
