// Feeds random command names and JSON arguments to the dispatcher with every binding in place.
// Each input is "<name>\n<arguments>"; a name of one byte picks a command of the table by index,
// so the fuzzer reaches real bodies quickly. Every call must be answered exactly once within a
// few seconds (no hang), every answer must keep to its command's row (reply form, never-failing
// rows), and nothing may crash or leak.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <unistd.h>

#include "account/account_state.h"
#include "app/app_state.h"
#include "app/registration.h"
#include "bridge/commands.h"
#include "commands/dispatcher.h"
#include "engines/engines_state.h"
#include "core/runtime.h"
#include "core/service_clients.h"
#include "fonts/fonts_state.h"
#include "library/commands.h"
#include "subs/subs_state.h"
#include "linkdl/store.h"
#include "music/music_state.h"
#include "records/json.h"

namespace {

zv::commands::Dispatcher* make_dispatcher() {
  // All settings land in a throw-away home; links open nothing.
  static char home[] = "/tmp/zv-fuzz-XXXXXX";
  if (!mkdtemp(home)) std::abort();
  setenv("HOME", home, 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("DISPLAY");
  setenv("ZV_OPEN_TOOL", "/bin/true", 1);
  // Account calls go to a port nothing listens on: the fuzzer never reaches the vendor service.
  setenv("ZV_SERVICE_URL", "http://127.0.0.1:9", 1);
  // So do the download tools' releases.
  setenv("ZV_YTDLP_RELEASE_URL", "http://127.0.0.1:9/", 1);
  setenv("ZV_DENO_RELEASE_URL", "http://127.0.0.1:9/", 1);
  static zv::commands::App app;
  static zv::Runtime runtime(2, 8);
  static zv::commands::Dispatcher d(app, runtime, {.check_replies = true});
  static zv::AppState state;
  // The audio finder looks only in the throw-away home: no mounted volumes.
  static const zv::library::LibraryEnv library{
      .trim = {},
      .listing = {},
      .finder = {.stop = &state.builtins.audio_find_stop,
                 .roots = {.home = {}, .user_dir = {}, .volume_folders = std::vector<std::filesystem::path>{}},
                 .now = {},
                 .progress = {}},
      .probe = {},
      .media = {}};
  static const zv::bridge::BridgeEnv bridge;
  static zv::account::AccountState account{state.builtins.login_generation};
  // The browser sign-in waits for a person by design; here it gives up at once.
  account.browser_wait = std::chrono::milliseconds(0);
  static zv::subs::SubsState subs;
  // The link downloader's store lives in the throw-away home too.
  static zv::linkdl::Linkdl linkdl;
  // Fonts: a catalogue whose one file the https-only downloads refuse before any connection (no
  // TLS state is made, which the leak check would count), no fontconfig run, no Resolve.
  static zv::fonts::FontsState fonts;
  fonts.env.builtin_text = [] {
    return std::string_view(R"({"v":"1","families":[{"id":"f","name":"F","files":[{"style":"Regular",)"
                            R"("url":"http://127.0.0.1:9/f.ttf","sha256":""}]}]})");
  };
  fonts.env.fc_cache.clear();
  fonts.env.processes = [] { return std::optional<std::vector<zv::bridge::ProcessEntry>>(std::in_place); };
  // Made here, on the thread that ends the process: the TLS library's start-up leaves per-thread
  // state on the thread that first builds a client, which a pool thread alive at exit would keep.
  (void)zv::fonts_http_client();
  static zv::music::MusicState music{subs};
  // No helper or models in the home: every engine call fails before anything starts.
  static zv::engines::EnginesState engines;
  zv::register_all_commands(d, zv::Subsystems{state, library, bridge, account, subs, linkdl, fonts, music, engines});
  return &d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static zv::commands::Dispatcher* d = make_dispatcher();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  std::string name = input.substr(0, nl);
  const std::string rest = nl == std::string::npos ? std::string() : input.substr(nl + 1);
  const auto table = zv::commands::command_table();
  if (name.size() == 1) name = std::string(table[static_cast<unsigned char>(name[0]) % table.size()].name);

  auto parsed = zv::json::parse_json(rest);
  zv::json::Value args = parsed ? std::move(parsed).value() : zv::json::Value(rest);

  auto promise = std::make_shared<std::promise<void>>();
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto done = promise->get_future();
  auto breach = std::make_shared<std::string>();
  zv::commands::ReplyHandle reply([promise, answers, breach](bool ok, zv::json::Value v) {
    if (!ok && v.is_string() && v.get<std::string>().starts_with("reply check:")) *breach = v.get<std::string>();
    if (answers->fetch_add(1) == 0) promise->set_value();
  });
  d->invoke(zv::commands::Call{std::move(name), std::move(args), nullptr, std::move(reply)});
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "a call was never answered\n");
    std::abort();
  }
  if (answers->load() != 1) std::abort();
  if (!breach->empty()) {
    std::fprintf(stderr, "%s\n", breach->c_str());
    std::abort();
  }
  return 0;
}
