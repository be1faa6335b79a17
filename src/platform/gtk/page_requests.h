#pragma once
// The messages the page library (ui/lib/zv-shell.js) posts on the command channel, and the
// window operations the shell answers itself. A message is one JSON object of one of four forms:
//
//   {"cmd": name, "args": {...}}     a command for the program's dispatcher
//   {"emit": event, "payload": v}    an event for every window's page (answers null)
//   {"win": op, "args": {...}}       an operation on the calling window (run_window_request)
//   {"shell": op, "args": {...}}     the shell itself: "version", "openDialog"
//
// A missing "args" is an empty object, a missing "payload" null.

#include <string>
#include <string_view>

#include "platform/shell.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::platform::gtk {

enum class PageRequestKind { command, emit, window, shell };

struct PageRequest {
  PageRequestKind kind = PageRequestKind::command;
  std::string name;  // command, event or operation name
  json::Value args;  // arguments, or the event's payload
};

// What a message is refused with when it nests deeper than the reader's limit (127 levels), or
// holds text that is not Unicode (a lone surrogate, bytes that are not UTF-8). The page library
// refuses such a message with the same text before posting it.
inline constexpr std::string_view page_message_too_deep = "bad message: nested too deep (more than 127 levels)";
inline constexpr std::string_view page_message_invalid_text =
    "bad message: invalid text (a lone surrogate or bytes that are not UTF-8)";

// The request in a message's JSON text; the error text when it has none of the forms above.
Result<PageRequest> parse_page_request(std::string_view message_json);

// One window operation: "show", "hide", "setFocus", "isVisible", "isFocused", "isMaximized",
// "setSize" ({width, height} in logical points), "innerSize" ({width, height} in physical
// pixels), "scaleFactor", "currentMonitor" ({width, height, scaleFactor} or null). Answers the
// JSON result or the error text. Main thread.
Result<json::Value> run_window_request(ShellWindow& window, std::string_view op, const json::Value& args);

}  // namespace zv::platform::gtk
