#pragma once
// The program's shared HTTP clients, each made once on first use and shared by all threads,
// and the vendor service's base URL.

#include <string>

#include "core/http.h"

namespace zv {

// The settings each client is built with.
HttpSettings app_http_settings();      // emoji packs
HttpSettings fonts_http_settings();    // font catalogue and fonts
HttpSettings browser_http_settings();  // the preview proxy; browser user agent

// What a client falls back to when its own settings cannot be built: no user agent, no time-outs,
// except the blocking client's usual whole-request time-out of 30 s.
HttpSettings default_http_settings();
HttpSettings default_blocking_http_settings();

// Builds with `wanted`, else with `fallback`; when neither can be built the program stops.
HttpClient build_client_or_fallback(const HttpSettings& wanted,
                                              const HttpSettings& fallback);

const HttpClient& app_http_client();
const HttpClient& fonts_http_client();
const HttpClient& browser_http_client();

// The build-time service URL, or ZV_SERVICE_URL when set and not empty (read on every call);
// without a trailing slash.
std::string service_base_url();

// The signed-in account's token from config.json, read afresh on every call; "" when nobody is
// signed in. Any thread.
std::string account_token();

}  // namespace zv
