/*
 * Lets a WebKit automation session drive the program. Once automation is allowed on the context,
 * each session that starts is given the program's name and version and a handler that supplies the
 * web view. One heap-allocated settings object passes through both signals as user data, so it
 * must outlive the sessions.
 */
#include "platform/gtk/automation.h"

#include <webkit2/webkit2.h>

#include <charconv>
#include <memory>

namespace zv::platform::gtk {
namespace {

struct AutomationSettings {
  std::string app_name;
  std::string version;
  std::function<WebKitWebView*()> session_view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer user) {
  return static_cast<AutomationSettings*>(user)->session_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
  auto* settings = static_cast<AutomationSettings*>(user);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, settings->app_name.c_str());
  const VersionParts v = version_parts(settings->version);
  webkit_application_info_set_version(info, v.major, v.minor, v.micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), settings);
}

}  // namespace

VersionParts version_parts(const std::string& version) {
  unsigned parts[3] = {0, 0, 0};
  const char* p = version.data();
  const char* end = p + version.size();
  for (unsigned& part : parts) {
    // Skipping the separator below can step past `end` when the text has run out, hence >= and not
    // ==.
    if (p >= end) break;
    const auto [next, ec] = std::from_chars(p, end, part);
    // Covers a part that doesn't start with a digit and one too large for unsigned; it and the
    // later parts stay 0.
    if (ec != std::errc()) {
      part = 0;
      break;
    }
    p = next;
    // "1.2-beta" stops here with 1, 2, 0.
    if (p < end && *p != '.') break;
    ++p;
  }
  return {parts[0], parts[1], parts[2]};
}

void allow_automation(WebKitWebContext* context, std::string app_name, std::string version,
                      std::function<WebKitWebView*()> session_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the context, that is, the program.
  auto* settings = new AutomationSettings{std::move(app_name), std::move(version), std::move(session_view)};
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), settings);
}

}  // namespace zv::platform::gtk
