#pragma once
// Where a web view may go: only the app's own pages. Links out (web, mail) go to the user's
// default handler instead, and everything else is refused, so no outside page ever runs inside
// a window next to the command channel.

#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace zv::platform::gtk {

inline constexpr std::string_view app_page_prefix = "zv://app/";

enum class NavigationVerdict { stay, open_outside, refuse };

// stay for zv://app/ URLs; open_outside for http:, https: and mailto: (scheme in any case);
// refuse for anything else (zv-file:, file:, data:, blob:, javascript:, about:, ...).
NavigationVerdict classify_navigation(std::string_view uri);

// Whether a web view's current page is one of ours (its URI starts with zv://app/).
bool is_app_page(std::string_view uri);

// Applies the rule to the view's navigations and new-window requests (main thread).
void guard_navigation(WebKitWebView* view);

}  // namespace zv::platform::gtk
