/*
 * Turns the JSON text of a page's message into a PageRequest and carries out the requests that
 * concern a window. parse_page_request finds which of the four forms the message has and copies
 * out its name and arguments; run_window_request maps an operation name to a ShellWindow call and
 * wraps the outcome as JSON. No state is kept between calls, and failures come back as the error
 * text of the Result.
 */
#include "platform/gtk/page_requests.h"

#include <cmath>

#include <fmt/format.h>

#include "records/json_cursor.h"
#include "records/window_replies.h"

namespace zv::platform::gtk {
namespace {

constexpr std::string_view kBadMessage = "bad message: expected an object with cmd, emit, win or shell";

// A message the reader refused for its nesting or its text says so; any other unreadable message
// is simply not one of the forms.
std::string unreadable_message(const std::string& reader_error) {
  const auto starts = [&](std::string_view m) { return reader_error.starts_with(m); };
  // Matched by prefix, so whatever the reader's error text holds after its fixed message does not
  // change the outcome.
  if (starts(json::msg::recursion_limit)) return std::string(page_message_too_deep);
  if (starts(json::msg::lone_surrogate) || starts(json::msg::unexpected_end_of_hex) ||
      starts(json::msg::invalid_unicode)) {
    return std::string(page_message_invalid_text);
  }
  return std::string(kBadMessage);
}

// An operation with no result of its own answers JSON null, so success still carries a value.
Result<json::Value> from_status(const Status& s) {
  if (!s) return error(s.error());
  return json::Value(nullptr);
}

Result<json::Value> from_bool(const Result<bool>& r) {
  if (!r) return error(r.error());
  return json::Value(*r);
}

// A positive, finite number argument.
Result<double> positive_number(const json::Value& args, const char* key) {
  if (!args.is_object()) return error("arguments must be an object");
  const auto it = args.find(key);
  // A missing key and a value of another type, such as the string "800", give the same error.
  if (it == args.end() || !it->is_number()) return error(fmt::format("missing number {}", key));
  const double v = it->get<double>();
  // The finite check is needed beside the sign check: NaN <= 0 is false, so NaN would pass the
  // second test alone.
  if (!std::isfinite(v) || v <= 0) return error(fmt::format("{} must be a positive number", key));
  return v;
}

}  // namespace

Result<PageRequest> parse_page_request(std::string_view message_json) {
  auto parsed = json::parse_json_bytes(message_json);
  if (!parsed) return error(unreadable_message(parsed.error()));
  if (!parsed->is_object()) return error(std::string(kBadMessage));
  const json::Value& message = *parsed;

  // The order decides when a message holds several of these keys: {"win": "show", "cmd": "x"} is a
  // command, because cmd is tried first.
  static const std::pair<const char*, PageRequestKind> kForms[] = {
      {"cmd", PageRequestKind::command},
      {"emit", PageRequestKind::emit},
      {"win", PageRequestKind::window},
      {"shell", PageRequestKind::shell},
  };
  for (const auto& [key, kind] : kForms) {
    const auto it = message.find(key);
    if (it == message.end()) continue;
    // A known key with a value of the wrong type ends the search; the later forms are not tried.
    if (!it->is_string()) return error(fmt::format("bad message: {} must be a string", key));
    PageRequest request;
    request.kind = kind;
    request.name = it->get<std::string>();
    const char* args_key = kind == PageRequestKind::emit ? "payload" : "args";
    const auto args = message.find(args_key);
    if (args != message.end()) {
      // Taken as it is, whatever its type, which is why positive_number checks for an object
      // itself.
      request.args = *args;
    } else if (kind == PageRequestKind::emit) {
      request.args = nullptr;
    } else {
      request.args = json::Value::object();
    }
    return request;
  }
  return error(std::string(kBadMessage));
}

Result<json::Value> run_window_request(ShellWindow& window, std::string_view op, const json::Value& args) {
  if (op == "show") return from_status(window.show());
  if (op == "hide") return from_status(window.hide());
  if (op == "setFocus") return from_status(window.focus());
  if (op == "isVisible") return from_bool(window.is_visible());
  if (op == "isFocused") return from_bool(window.is_focused());
  if (op == "isMaximized") return from_bool(window.is_maximized());
  if (op == "setSize") {
    // Both numbers are checked before the window is touched: {"width": 800, "height": 0} changes
    // nothing and answers that height must be a positive number.
    const auto width = positive_number(args, "width");
    if (!width) return error(width.error());
    const auto height = positive_number(args, "height");
    if (!height) return error(height.error());
    return from_status(window.set_logical_size(*width, *height));
  }
  if (op == "innerSize") {
    const auto size = window.inner_size();
    if (!size) return error(size.error());
    return rec::to_value(WindowSizeReply{size->width_px, size->height_px});
  }
  if (op == "scaleFactor") {
    const auto scale = window.scale_factor();
    if (!scale) return error(scale.error());
    return json::json_f64(*scale);
  }
  if (op == "currentMonitor") {
    const auto monitor = window.current_monitor();
    // No monitor to report is a success with null, while the size and scale queries pass their
    // error on.
    if (!monitor) return json::Value(nullptr);
    return rec::to_value(WindowMonitorReply{monitor->width_px, monitor->height_px, monitor->scale_factor});
  }
  return error(fmt::format("unknown window operation {}", op));
}

}  // namespace zv::platform::gtk
