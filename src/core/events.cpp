/*
 * Keeps one process-wide sink and forwards events to it. Each emit holds its own shared_ptr during
 * deliver, so a sink replaced on another thread stays alive until that call returns.
 */
#include "core/events.h"

#include <atomic>

namespace zv {

namespace {
std::atomic<std::shared_ptr<EventSink>>& sink_cell() {
  static std::atomic<std::shared_ptr<EventSink>> cell;
  return cell;
}
}  // namespace

void set_event_sink(std::shared_ptr<EventSink> sink) { sink_cell().store(std::move(sink)); }

bool has_event_sink() { return sink_cell().load() != nullptr; }

void emit_all(std::string_view event, const json::Value& payload) {
  if (auto sink = sink_cell().load()) sink->deliver({}, event, payload);
}

void emit_to(std::string_view window_label, std::string_view event, const json::Value& payload) {
  if (auto sink = sink_cell().load()) sink->deliver(window_label, event, payload);
}

}  // namespace zv
