#pragma once
// The relay to the local endpoint beside Resolve that answers questions about Resolve's live
// state ("/now", "/page", "/save", "/tc", "/frame", "/seek"). The endpoint is no part of the
// program: it announces itself in resolve_bridge.json in the app data folder (port, token, the
// time it last wrote the file); a file 7 s old or older is a stopped endpoint.
//
// Every request carries the token in "x-zv-token" and goes to 127.0.0.1 without any proxy. The
// token is a secret: it is never logged nor answered to the pages.
//
// Threads: the caller's (a command body on the blocking pool), blocked for the exchange; no state
// between calls.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "records/json.h"
#include "records/result.h"

namespace zv::bridge {

// What the relay reads of the machine; tests give their own folder, clock and time limit.
struct RelayEnv {
  std::function<std::optional<std::filesystem::path>()> app_dir;  // empty: app_data_dir
  std::function<std::uint64_t()> unix_seconds;                    // empty: the system clock
  std::chrono::milliseconds timeout = std::chrono::seconds(8);     // one whole request
};

// Not empty, starting with "/" but not "//", of ASCII letters, digits and "/_-.?=&" only.
bool is_relay_path(std::string_view path);

// The endpoint's JSON answer. Errors: "bad path", "offline" (no folder, no valid fresh file, no
// response within the limit), the endpoint's `error` text for a status outside 200..299, else
// "ошибка моста", and the decoding error of a body that is no JSON.
Result<json::Value> relay_to_resolve_bridge(const RelayEnv& env, std::string_view path, const json::Value* body);

}  // namespace zv::bridge
