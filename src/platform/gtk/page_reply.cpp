#include "platform/gtk/page_reply.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "platform/main_thread.h"

namespace zv::platform::gtk {

struct PageReply::State {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  std::atomic<bool> answered{false};

  State(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    // The last holder may be a worker thread that answered; WebKit's objects die on the main one.
    auto* r = reply;
    auto* c = context;
    auto release = [r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    };
    if (on_main_thread()) release();
    else post_to_main_thread(release);
  }

  // Both forms travel as text: a success as the value's JSON text, which the page library parses
  // itself (a script value made here would not keep the order of object keys), a failure as the
  // error message.
  void send(bool ok, const std::string& json_text) {
    if (ok) {
      JSCValue* value = jsc_value_new_string(context, json_text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, json_text.c_str());
    }
  }
};

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : state_(std::make_shared<State>(reply, context)) {}

void PageReply::answer(bool ok, const json::Value& value) const {
  if (state_->answered.exchange(true)) return;
  std::string text = json::to_json_text(value);
  auto state = state_;
  auto deliver = [state, ok, text = std::move(text)] { state->send(ok, text); };
  if (on_main_thread()) deliver();
  else post_to_main_thread(std::move(deliver));
}

void PageReply::succeed_text(std::string json_text) const {
  if (state_->answered.exchange(true)) return;
  auto state = state_;
  auto deliver = [state, text = std::move(json_text)] { state->send(true, text); };
  if (on_main_thread()) deliver();
  else post_to_main_thread(std::move(deliver));
}

RespondText PageReply::respond_text() const {
  PageReply self = *this;
  return [self](std::string json_text) { self.succeed_text(std::move(json_text)); };
}

Respond PageReply::respond() const {
  PageReply self = *this;
  return [self](bool ok, json::Value value) { self.answer(ok, value); };
}

}  // namespace zv::platform::gtk
