#pragma once
// The program's shared HTTP clients, each made once on first use and shared by all threads,
// and the vendor service's base URL.

#include <string>

#include "platform/http.h"

namespace zv {

// The settings each client is built with.
platform::HttpSettings app_http_settings();      // emoji packs
platform::HttpSettings fonts_http_settings();    // font catalogue and fonts
platform::HttpSettings browser_http_settings();  // the preview proxy; browser user agent

// What a client falls back to when its own settings cannot be built: no user agent, no time-outs,
// except the blocking client's usual whole-request time-out of 30 s.
platform::HttpSettings default_http_settings();
platform::HttpSettings default_blocking_http_settings();

// Builds with `wanted`, else with `fallback`; when neither can be built the program stops.
platform::HttpClient build_client_or_fallback(const platform::HttpSettings& wanted,
                                              const platform::HttpSettings& fallback);

const platform::HttpClient& app_http_client();
const platform::HttpClient& fonts_http_client();
const platform::HttpClient& browser_http_client();

// The build-time service URL, or ZV_SERVICE_URL when set and not empty (read on every call);
// without a trailing slash.
std::string service_base_url();

}  // namespace zv
