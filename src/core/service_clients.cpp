/*
 * Holds the settings of the HTTP clients and builds the clients from them. The three shared
 * clients are function-local statics, built by the first call and handed out by reference, while
 * the service client is built anew for each caller. The service URL and the account token are
 * looked up on every call.
 */
#include "core/service_clients.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "build_settings.h"
#include "core/settings_store.h"

namespace zv {

using namespace std::chrono_literals;

HttpSettings app_http_settings() { return {"ZelvoApp/1.0", 6s, 40s}; }

HttpSettings fonts_http_settings() {
  HttpSettings s{"ZelvoStudio-Fonts", 15s, 120s};
  s.https_only = true;
  return s;
}

// The empty last field leaves out the whole-request limit, so a long transfer is not cut off.
HttpSettings browser_http_settings() {
  return {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 "
          "Safari/537.36",
          15s, std::nullopt};
}

HttpSettings service_http_settings() { return {"ZelvoApp/1.0", 5s, 15s}; }

HttpSettings default_http_settings() { return {}; }

HttpSettings default_blocking_http_settings() { return {"", std::nullopt, 30s}; }

HttpClient build_client_or_fallback(const HttpSettings& wanted, const HttpSettings& fallback) {
  auto client = HttpClient::create(wanted);
  if (client) return std::move(client).value();
  auto default_client = HttpClient::create(fallback);
  if (default_client) return std::move(default_client).value();
  // Both attempts failed; the return type has no room for an error, so the process ends here.
  std::fprintf(stderr, "fatal: cannot build an HTTP client: %s\n", default_client.error().c_str());
  std::abort();
}

const HttpClient& app_http_client() {
  static const HttpClient client = build_client_or_fallback(app_http_settings(), default_http_settings());
  return client;
}

const HttpClient& fonts_http_client() {
  HttpSettings fallback = default_http_settings();
  // Carried over so that falling back does not drop the https_only setting.
  fallback.https_only = true;
  static const HttpClient client = build_client_or_fallback(fonts_http_settings(), fallback);
  return client;
}

const HttpClient& browser_http_client() {
  static const HttpClient client =
      build_client_or_fallback(browser_http_settings(), default_blocking_http_settings());
  return client;
}

HttpClient service_http_client() {
  return build_client_or_fallback(service_http_settings(), default_blocking_http_settings());
}

std::string service_base_url() {
  const char* from_environment = std::getenv("ZV_SERVICE_URL");
  // A variable that is set but empty counts as unset.
  std::string url = from_environment != nullptr && *from_environment != '\0' ? from_environment : build::service_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string account_token() { return load_config().auth_token.value_or(""); }

}  // namespace zv
