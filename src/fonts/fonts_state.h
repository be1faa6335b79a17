#pragma once
// The Fonts section's run state, made once by start-up (tests make their own): the chosen
// catalogue behind its own lock, the families whose install runs, the lock over installed.json
// and the font files, and what the section asks of the machine (clock, HTTP client, Resolve).
//
// Threads: any; each member says which lock guards it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "bridge/resolve_process.h"
#include "bridge/task_runner.h"
#include "core/http.h"
#include "records/json.h"

namespace zv::fonts {

struct FontsEnv {
  // Whole seconds since 1970; empty: the system clock (0 before 1970).
  std::function<std::int64_t()> unix_seconds;
  // The client of catalogue and font downloads; empty: fonts_http_client().
  std::function<const HttpClient&()> http_client;
  // The service's base URL, without a trailing slash; empty: service_base_url().
  std::function<std::string()> base_url;
  // Where a running Resolve is looked for, and how the bridge is asked to load new fonts.
  bridge::ProcessSource processes = bridge::process_snapshot;
  bridge::TaskOptions bridge_options{};
  // The fontconfig cache refresh run after an install; empty: none.
  std::filesystem::path fc_cache = "fc-cache";
  std::chrono::milliseconds fc_cache_deadline{60000};
  // The catalogue's built-in text; empty: the one linked into the program.
  std::function<std::string_view()> builtin_text;
  // The root under which the system's font folders (usr/share/fonts, usr/local/share/fonts) are
  // looked for; tests point it at a fixture tree.
  std::filesystem::path system_root = "/";
};

struct FontsState {
  FontsEnv env;

  // The catalogue chosen by load_font_catalog, shared read-only; null until the first load and
  // after a successful refresh.
  std::mutex catalog_mutex;
  std::shared_ptr<const json::Value> catalog;
  // The served text of `catalog` with its "from", made on the first fonts_catalog after a choice.
  std::shared_ptr<const std::string> catalog_text;

  // The built-in catalogue, parsed once; whether it is its text's own value (not the empty
  // catalogue that stands in for a text that did not parse).
  std::once_flag builtin_once;
  std::shared_ptr<const json::Value> builtin;
  bool builtin_is_text = false;

  // Families whose install runs now.
  std::mutex install_mutex;
  std::set<std::string> installing;

  // Every read-modify-write of installed.json and the font-file work tied to it.
  std::mutex fonts_lock;

  std::int64_t now_s() const;
  const HttpClient& client() const;
  std::string service_url() const;
};

}  // namespace zv::fonts
