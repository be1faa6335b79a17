#pragma once
// The app's two URL schemes on a web context:
//   zv://app/<asset path>              the pages and their assets, from the built-in table; the
//                                      HTML pages carry the content-security policy
//   zv-file://local/<encoded path>     local media, image and font files the policy allows, with
//                                      byte ranges for seeking
//   zv://app/.reply/<id>               a large reply's JSON text, once (reply_texts.h)
// Both are secure and CORS-enabled, so the pages can fetch() from them. Look-ups, decompression
// and file reads happen off the main thread.

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace zv::platform::gtk {

inline constexpr const char* app_scheme = "zv";
inline constexpr const char* file_scheme = "zv-file";
inline constexpr const char* app_origin = "zv://app";

// Main thread, once per context, before any view loads.
void register_app_schemes(WebKitWebContext* context, std::string content_security_policy);

}  // namespace zv::platform::gtk
