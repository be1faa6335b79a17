/*
 * Assembles one run of the program: it makes the long-lived state, settles whether this process is
 * the user's running instance, binds the commands to the dispatcher, then hands the window shell
 * its handlers and lets it run. Control goes through run_program, and the other functions supply
 * its settings and messages. The handlers refer to one Program that is never freed, so calls from
 * the pages reach its dispatcher, and tray, window and quit events reach its AppState. Order
 * counts: the instance lock is tried before the commands are bound, and the sound files' server
 * starts before the shell configuration that carries its origin.
 */
#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "build_settings.h"
#include "account/account_state.h"
#include "fonts/fonts_state.h"
#include "app/app_state.h"
#include "bridge/commands.h"
#include "commands/builtin_commands.h"
#include "commands/dispatcher.h"
#include "engines/engines_state.h"
#include "platform/assets.h"
#include "core/data_dirs.h"
#include "core/events.h"
#include "app/quit_reopen.h"
#include "app/registration.h"
#include "core/runtime.h"
#include "core/service_clients.h"
#include "app/setup_hook.h"
#include "app/shell_events.h"
#include "app/single_instance.h"
#include "app/window_show.h"
#include "library/commands.h"
#include "library/crop.h"
#include "library/readable_copy.h"
#include "subs/subs_state.h"
#include "linkdl/job.h"
#include "linkdl/store.h"
#include "music/music_state.h"

namespace zv {

namespace {
// An argument exactly equal to `flag` (case-sensitive, whole argument, anywhere in the list).
bool has_argument(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}
}  // namespace

bool has_autostart_flag(const std::vector<std::string>& args) { return has_argument(args, "--autostart"); }

bool has_automation_flag(const std::vector<std::string>& args) { return has_argument(args, "--automation"); }

std::vector<platform::WindowConfig> window_configs() {
  platform::WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Zelvo Studio";
  main.width = 1336;
  main.height = 829;
  main.min_size = std::pair{380.0, 320.0};
  main.decorations = false;
  main.transparent = true;
  main.file_drop = true;
  main.quit_key = true;

  // Fields left unset here, such as transparent, file_drop and quit_key, keep the defaults of
  // WindowConfig.
  platform::WindowConfig quick;
  quick.label = "quick";
  quick.page = "quick.html";
  quick.title = "Zelvo Studio";
  quick.width = 300;
  quick.height = 400;
  quick.decorations = false;
  quick.resizable = false;
  quick.always_on_top = true;
  quick.skip_taskbar = true;
  return {main, quick};
}

std::vector<platform::TrayMenuItem> tray_menu() {
  return {{"open", "Открыть Zelvo Studio"}, {"settings", "Настройки"}, {"", ""}, {"quit", "Выйти"}};
}

// Needs the final media_origin, because the content policy is built from it here. Without an app
// data folder web_data_dir keeps its default.
platform::ShellConfig shell_config(bool automation, std::string_view media_origin) {
  platform::ShellConfig c;
  c.app_name = "Zelvo Studio";
  c.version = build::version;
  c.windows = window_configs();
  c.tray_menu = tray_menu();
  c.content_security_policy = content_security_policy(service_base_url(), media_origin);
  c.automation = automation;
  // The pages' own storage (local storage, caches) beside the settings.
  if (const auto dir = app_data_dir()) c.web_data_dir = (*dir / "webview").string();
  return c;
}

namespace {

// Everything one run owns. Made once and never destroyed: the shell's handlers and detached
// threads refer to it until the process ends.
struct Program {
  // Members are built in declaration order, whatever an initialiser list says: app before the
  // dispatcher that receives it, state before library and account, which draw on its builtins, and
  // subs before music. Moving a member above one it uses would hand out an object not yet
  // constructed.
  explicit Program(commands::Dispatcher::Options options) : dispatcher(app, Runtime::instance(), options) {}
  commands::App app;
  AppState state;
  // The finder gets the address of the stop flag inside state.builtins, so a change made there is
  // what the finder sees; state must stay at a fixed address for as long as library is used.
  library::LibraryEnv library{.trim = {},
                              .listing = {.manifest = {}, .probe = {}, .now_s = {}, .memory = std::make_shared<library::ListingMemory>()},
                              .finder = {.stop = &state.builtins.audio_find_stop, .roots = {}, .now = {}, .progress = {}},
                              .probe = {},
                              .media = std::make_shared<library::LibraryMedia>()};
  bridge::BridgeEnv bridge;
  // The browser sign-in shares the counter that the dispatcher's browser_login_cancel moves.
  account::AccountState account{state.builtins.login_generation};
  subs::SubsState subs;
  linkdl::Linkdl linkdl{linkdl::linkdl_program_env()};
  fonts::FontsState fonts;
  music::MusicState music{subs};
  engines::EnginesState engines;
  // Lives in Program, so the lock is not dropped when run_program returns; it lasts until release
  // or the end of the process.
  InstanceLockFile instance_lock;
  commands::Dispatcher dispatcher;
};

// ZV_CHECK_REPLIES=1 makes the dispatcher check every answer against its command's row.
commands::Dispatcher::Options dispatcher_options() {
  // The null test must come first, since a string_view cannot be made from a null pointer. Only
  // the exact value "1" counts: "true" or "01" leaves the check off.
  const char* check = std::getenv("ZV_CHECK_REPLIES");
  return {.check_replies = check != nullptr && std::string_view(check) == "1"};
}

}  // namespace

// Turns a std::logic_error, or a type derived from it, into an error Status carrying its text;
// other exceptions pass through to the caller. Bindings made before the throw are not undone here,
// so the caller should not go on with this dispatcher.
Status bind_commands(commands::Dispatcher& d, const std::function<void(commands::Dispatcher&)>& registrations) {
  try {
    registrations(d);
  } catch (const std::logic_error& e) {
    return error(e.what());
  }
  return {};
}

// Lists the variables that are set, joined by commas. With display ":0" and a null wayland_display
// the message ends in "(DISPLAY=:0)"; with both null or empty it says that neither is set. Any
// language but English gets the Russian text.
std::string no_display_message(UiLanguage language, const char* display, const char* wayland_display) {
  std::string named;
  for (const auto& [name, value] : {std::pair{"DISPLAY", display}, std::pair{"WAYLAND_DISPLAY", wayland_display}}) {
    if (value == nullptr || *value == '\0') continue;
    if (!named.empty()) named += ", ";
    named += fmt::format("{}={}", name, value);
  }
  if (language == UiLanguage::english) {
    return "Critical error: Zelvo Studio could not start: it needs a graphical session, and " +
           (named.empty() ? std::string("neither DISPLAY nor WAYLAND_DISPLAY is set")
                          : fmt::format("the display did not open ({})", named));
  }
  return "Критическая ошибка: не удалось запустить Zelvo Studio: нужен графический сеанс, а " +
         (named.empty() ? std::string("не задан ни DISPLAY, ни WAYLAND_DISPLAY")
                        : fmt::format("дисплей не открылся ({})", named));
}

// Returns 0 when another process holds the lock, 1 when binding fails or the shell reports an
// error, and otherwise the status the shell gives.
int run_program(const std::vector<std::string>& args, std::shared_ptr<platform::Shell> shell) {
  auto* program = new Program(dispatcher_options());
  AppState& state = program->state;
  const bool autostart = has_autostart_flag(args);
  if (autostart) {
    // Both flags are set before the listener thread starts and before the shell runs its handlers,
    // so neither can read them too early.
    state.builtins.launched_by_autostart.store(true);
    state.show.skip_next_show.store(true);
  }

  prepare_data_folders();
  // One instance per user. Without a home folder the program runs unprotected.
  const auto app_dir = app_data_dir();
  if (app_dir) {
    // Only held_elsewhere ends the start. With unavailable the program goes on, but without a
    // listener, because replacing instance.sock is right only for the lock holder.
    const InstanceLock lock = program->instance_lock.acquire(*app_dir);
    if (lock == InstanceLock::held_elsewhere) {
      // A second copy started at login leaves quietly; only a start by hand asks the running
      // instance to show its window.
      if (autostart) return 0;
      post_show_request(*app_dir);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return 0;
    }
    if (lock == InstanceLock::acquired) {
      // The callback arrives on the listener's own thread, so the reopening is posted to the main
      // thread.
      start_show_listener(*app_dir,
                          [shell, &state] { shell->post_to_main([shell, &state] { request_reopen(state, *shell); }); });
    }
  }

  // A borrowed pointer: ownership stays with the shared_ptr and its copies in the lambdas below.
  program->app.windows = shell.get();
  // The sound library makes the files of a drag (a crop of the chosen part) and the readable-named
  // copies of downloaded cloud files.
  state.drag.make_files = [](const DragRequest& request) { return library::make_drag_files(request); };
  state.named_copies_check = [] { (void)library::readable_copy_check(); };  // its count is for tests
  const Status bound = bind_commands(program->dispatcher, [program](commands::Dispatcher& d) {
    register_all_commands(d, Subsystems{program->state, program->library, program->bridge, program->account,
                                        program->subs, program->linkdl, program->fonts, program->music, program->engines});
  });
  // A binding that does not fit ends the start here, before the shell has run.
  if (!bound) {
    std::fprintf(stderr, "%s\n", fmt::format("Критическая ошибка: не удалось запустить Zelvo Studio: {}", bound.error()).c_str());
    return 1;
  }
  set_event_sink(shell);

  platform::ShellHandlers handlers;
  handlers.setup = [shell, &state] { app_setup(state, *shell); };
  handlers.tray = [shell, &state](const platform::TrayEvent& e) { tray_event_handler(state, *shell, e); };
  handlers.window = [shell, &state](platform::Window& w, platform::WindowEvent& e) {
    window_event_handler(state, *shell, w, e);
  };
  handlers.quit = [shell, &state] { quit_program(state, *shell); };
  handlers.invoke = [program](std::string name, json::Value call_args, std::shared_ptr<platform::Window> window,
                              platform::Respond respond, platform::RespondText respond_text) {
    program->dispatcher.invoke(commands::Call{std::move(name), std::move(call_args), std::move(window),
                                              commands::ReplyHandle(std::move(respond), std::move(respond_text))});
  };

  // The sound files' server starts now: the pages' content policy names its port.
  std::string media_origin;
  // A server that did not start is not fatal: the origin stays empty and the start continues.
  if (const auto base = program->library.media->base_url(); base) media_origin = program->library.media->origin();
  else std::fprintf(stderr, "%s\n", fmt::format("the sound files' server did not start: {}", base.error()).c_str());
  auto status = shell->run(shell_config(has_automation_flag(args), media_origin), std::move(handlers));
  // This one error gets its own message; the others fall through to the general one below.
  if (!status && status.error() == platform::no_display_error) {
    // Said before any page runs, so in the language the pages last showed.
    const UiLanguage language = app_dir ? stored_ui_language(*app_dir) : UiLanguage::russian;
    std::fprintf(stderr, "%s\n",
                 no_display_message(language, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")).c_str());
    return 1;
  }
  if (!status) {
    std::fprintf(stderr, "%s\n", fmt::format("Критическая ошибка: не удалось запустить Zelvo Studio: {}", status.error()).c_str());
    return 1;
  }
  return *status;
}

}  // namespace zv
