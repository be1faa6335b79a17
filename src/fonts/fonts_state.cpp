/*
 * Answers what the fonts code asks of its surroundings: a function set in FontsEnv goes first, and
 * an empty one falls back to the clock, client or address used by default.
 */
#include "fonts/fonts_state.h"

#include "core/service_clients.h"

namespace zv::fonts {

std::int64_t FontsState::now_s() const {
  if (env.unix_seconds) return env.unix_seconds();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s;
}

const HttpClient& FontsState::client() const { return env.http_client ? env.http_client() : fonts_http_client(); }

std::string FontsState::service_url() const { return env.base_url ? env.base_url() : service_base_url(); }

}  // namespace zv::fonts
