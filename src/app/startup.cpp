#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "build_settings.h"
#include "commands/builtin_commands.h"
#include "commands/dispatcher.h"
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

platform::ShellConfig shell_config(bool automation) {
  platform::ShellConfig c;
  c.app_name = "Zelvo Studio";
  c.version = build::version;
  c.windows = window_configs();
  c.tray_menu = tray_menu();
  c.content_security_policy = content_security_policy(service_base_url());
  c.automation = automation;
  // The pages' own storage (local storage, caches) beside the settings.
  if (const auto dir = app_data_dir()) c.web_data_dir = (*dir / "webview").string();
  return c;
}

int run_program(const std::vector<std::string>& args, std::shared_ptr<platform::Shell> shell) {
  const bool autostart = has_autostart_flag(args);
  if (autostart) {
    commands::launched_by_autostart_flag().store(true);
    skip_next_show().store(true);
  }

  // One instance per user. Without a home folder the program runs unprotected.
  const auto app_dir = app_data_dir();
  if (app_dir) {
    const InstanceLock lock = acquire_instance_lock(*app_dir);
    if (lock == InstanceLock::held_elsewhere) {
      if (autostart) return 0;
      post_show_request(*app_dir);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return 0;
    }
    if (lock == InstanceLock::acquired) {
      start_show_listener(*app_dir, [shell] { shell->post_to_main([shell] { request_reopen(*shell); }); });
    }
  }

  static commands::App app;
  app.windows = shell.get();
  static commands::Dispatcher dispatcher(app, Runtime::instance());
  commands::register_all_commands(dispatcher);
  set_event_sink(shell);

  platform::ShellHandlers handlers;
  handlers.setup = [shell] { app_setup(*shell); };
  handlers.tray = [shell](const platform::TrayEvent& e) { tray_event_handler(*shell, e); };
  handlers.window = [shell](platform::Window& w, platform::WindowEvent& e) { window_event_handler(*shell, w, e); };
  handlers.invoke = [](std::string name, json::Value call_args, std::shared_ptr<platform::Window> window,
                       platform::Respond respond, platform::RespondText respond_text) {
    dispatcher.invoke(commands::Call{std::move(name), std::move(call_args), std::move(window),
                                     commands::ReplyHandle(std::move(respond), std::move(respond_text))});
  };

  auto status = shell->run(shell_config(has_automation_flag(args)), std::move(handlers));
  if (!status) {
    std::fprintf(stderr, "%s\n", fmt::format("Критическая ошибка: не удалось запустить Zelvo Studio: {}", status.error()).c_str());
    return 1;
  }
  return *status;
}

}  // namespace zv
