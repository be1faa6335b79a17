#pragma once
// WebDriver control of the program (WebKitWebDriver starts it with "--automation"). The driver's
// session gets the main window's web view as its browsing context; the views must have been
// created as controlled by automation.

#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace zv::platform::gtk {

// "1.0.39" -> 1, 0, 39; parts that are missing or not numbers are 0.
struct VersionParts {
  unsigned major = 0, minor = 0, micro = 0;
};
VersionParts version_parts(const std::string& version);

// Allows automation on `context`. For each session: reports the program's name and version as
// the browser's, and answers the driver's request for a browsing context with `session_view()`
// (which also shows its window). Main thread.
void allow_automation(WebKitWebContext* context, std::string app_name, std::string version,
                      std::function<WebKitWebView*()> session_view);

}  // namespace zv::platform::gtk
