#pragma once
// Named events to the pages: emit_all to every window, emit_to one window by its label. Payloads
// are JSON values (records through rec::to_value, so keys are the records' field names). Until
// the window shell installs its sink, events go nowhere. Any thread may emit.

#include <memory>
#include <string_view>

#include "core/event_sink.h"
#include "records/json.h"

namespace zv {

void set_event_sink(std::shared_ptr<EventSink> sink);
bool has_event_sink();

void emit_all(std::string_view event, const json::Value& payload);
void emit_to(std::string_view window_label, std::string_view event, const json::Value& payload);

}  // namespace zv
