/*
 * Sorts each address a web view is about to load into a verdict and carries it out in WebKit's
 * decide-policy signal. guard_navigation connects the handler, so it has to run before the view's
 * first load for that load to be checked. The handler keeps no state of its own: it asks
 * classify_navigation afresh for each request.
 */
#include "platform/gtk/navigation.h"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/open_with.h"
#include "records/text.h"

namespace zv::platform::gtk {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A page answer the view cannot show would otherwise start a download.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // FALSE leaves the decision to WebKit's default handling; TRUE means it was settled here.
    return FALSE;
  }
  // Responses have returned above, so this cast only meets navigation and new-window decisions.
  auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
  // A missing URI becomes empty text, which is classified as refuse.
  const std::string_view target = uri ? uri : "";
  const NavigationVerdict verdict = classify_navigation(target);
  if (verdict == NavigationVerdict::stay && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // New windows are never opened, not even for our own pages.
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::open_outside) open_with_default_handler(std::string(target));
  return TRUE;
}

}  // namespace

NavigationVerdict classify_navigation(std::string_view uri) {
  if (uri.starts_with(app_page_prefix)) return NavigationVerdict::stay;
  if (starts_with_ignoring_case(uri, "http://") || starts_with_ignoring_case(uri, "https://") ||
      starts_with_ignoring_case(uri, "mailto:")) {
    return NavigationVerdict::open_outside;
  }
  return NavigationVerdict::refuse;
}

bool is_app_page(std::string_view uri) { return uri.starts_with(app_page_prefix); }

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace zv::platform::gtk
