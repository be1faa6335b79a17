/*
 * Checks what the program says when it cannot get a graphical session. A table fixes the exact
 * wording of the message, then the real program is run as a child process and its error output is
 * compared with that same message function. The child runs share one temporary home, so a language
 * stored there between two runs changes the words of the later ones.
 */
#include "app/startup.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/data_dirs.h"
#include "platform/child_process.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(NoDisplayMessage, SaysWhatIsMissingInThePagesLanguage) {
  struct Case {
    UiLanguage language;
    const char* display;
    const char* wayland_display;
    const char* message;
  };
  // With neither variable set, or both empty, the message says so. Otherwise it says that the
  // display did not open and lists in brackets just the variables that have a value, DISPLAY
  // first.
  const Case cases[] = {
      {UiLanguage::russian, nullptr, nullptr,
       "Критическая ошибка: не удалось запустить Zelvo Studio: нужен графический сеанс, а не задан ни DISPLAY, ни "
       "WAYLAND_DISPLAY"},
      {UiLanguage::russian, "", "",  // empty is not set
       "Критическая ошибка: не удалось запустить Zelvo Studio: нужен графический сеанс, а не задан ни DISPLAY, ни "
       "WAYLAND_DISPLAY"},
      {UiLanguage::russian, ":5", nullptr,
       "Критическая ошибка: не удалось запустить Zelvo Studio: нужен графический сеанс, а дисплей не открылся "
       "(DISPLAY=:5)"},
      {UiLanguage::english, nullptr, nullptr,
       "Critical error: Zelvo Studio could not start: it needs a graphical session, and neither DISPLAY nor "
       "WAYLAND_DISPLAY is set"},
      {UiLanguage::english, ":5", "wayland-0",
       "Critical error: Zelvo Studio could not start: it needs a graphical session, and the display did not open "
       "(DISPLAY=:5, WAYLAND_DISPLAY=wayland-0)"},
      {UiLanguage::english, nullptr, "wayland-1",
       "Critical error: Zelvo Studio could not start: it needs a graphical session, and the display did not open "
       "(WAYLAND_DISPLAY=wayland-1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_display_message(c.language, c.display, c.wayland_display), c.message);
  }
}

// The real program under a temporary home with no graphical session: what it prints and its status.
struct ProgramRun {
  // Stays empty when the child could not be run, so a comparison with 1 fails then too.
  std::optional<int> exit_code;
  std::vector<std::string> errors;  // its standard error, by line
};

ProgramRun run_without_display(const zv::testing::TempHome& home, std::map<std::string, std::optional<std::string>> env) {
  platform::ChildSpec spec;
  spec.program = fs::path(ZV_BINARY_DIR) / "zelvo-studio";
  spec.env = std::move(env);
  // Set after the caller's map is taken over, so the temporary home wins over any value in it.
  // With XDG_DATA_HOME removed, the data directory is found from HOME.
  spec.env["HOME"] = home.path().string();
  spec.env["XDG_DATA_HOME"] = std::nullopt;
  // GTK reads this variable to choose its display backend, so a value from the developer's session
  // could change the result.
  spec.env["GDK_BACKEND"] = std::nullopt;
  spec.deadline = 60s;
  ProgramRun run;
  const auto exit = platform::run_child(spec, {}, [&](std::string_view line) { run.errors.emplace_back(line); });
  // An ASSERT cannot be used in a function that returns a value, so a failed run is noted here and
  // an unfilled result goes back.
  EXPECT_TRUE(exit) << (exit ? "" : exit.error());
  if (exit) run.exit_code = exit->exit_code;
  return run;
}

TEST(Startup, WithoutAGraphicalSessionSaysSoInThePagesLanguage) {
  zv::testing::TempHome home;
  const std::map<std::string, std::optional<std::string>> no_session{{"DISPLAY", std::nullopt},
                                                                     {"WAYLAND_DISPLAY", std::nullopt}};
  const ProgramRun russian = run_without_display(home, no_session);
  EXPECT_EQ(russian.exit_code, 1);
  // Comparing the whole list also shows that nothing else is printed to standard error. Russian is
  // what a home with no stored language gives.
  EXPECT_EQ(russian.errors, std::vector<std::string>{no_display_message(UiLanguage::russian, nullptr, nullptr)});

  // The pages chose English in an earlier run (they left the word through set_tray_lang).
  store_ui_language(*app_data_dir(), UiLanguage::english);
  // Same environment as the first run, so the stored language alone accounts for the different
  // text.
  const ProgramRun english = run_without_display(home, no_session);
  EXPECT_EQ(english.exit_code, 1);
  EXPECT_EQ(english.errors, std::vector<std::string>{no_display_message(UiLanguage::english, nullptr, nullptr)});

  // A display that is named but does not open (no X server listens on it).
  const ProgramRun unreachable = run_without_display(home, {{"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(unreachable.exit_code, 1);
  // The stored English still holds, and only DISPLAY is named because WAYLAND_DISPLAY is not set.
  EXPECT_EQ(unreachable.errors, std::vector<std::string>{no_display_message(UiLanguage::english, ":4093", nullptr)});
}

}  // namespace
}  // namespace zv
