/*
 * Keeps a copy of each event handed to the sink, so a test can run code and then look at what it
 * emitted. The scope object installs the recorder when built and passes null to set_event_sink
 * when destroyed, rather than restoring an earlier sink.
 */
#pragma once
// Records every event emitted while it is installed.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.h"

namespace zv::testing {

struct RecordedEvent {
  std::string target;  // empty: all windows
  std::string event;
  json::Value payload;
};

class FakeEvents : public EventSink {
 public:
  void deliver(std::string_view target, std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(target), std::string(event), payload});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RecordedEvent> named(std::string_view event) const {
    std::vector<RecordedEvent> out;
    // Works on the snapshot from events(), which takes mutex_ itself; locking here as well would
    // deadlock, since the mutex is not recursive.
    for (auto& e : events()) {
      if (e.event == event) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// Installs a FakeEvents for the scope of a test.
class ScopedFakeEvents {
 public:
  ScopedFakeEvents() : fake_(std::make_shared<FakeEvents>()) { set_event_sink(fake_); }
  ~ScopedFakeEvents() { set_event_sink(nullptr); }
  FakeEvents& operator*() { return *fake_; }
  FakeEvents* operator->() { return fake_.get(); }

 private:
  std::shared_ptr<FakeEvents> fake_;
};

}  // namespace zv::testing
