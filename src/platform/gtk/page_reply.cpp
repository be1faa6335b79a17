#include "platform/gtk/page_reply.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "platform/gtk/reply_texts.h"
#include "platform/main_thread.h"

namespace zv::platform::gtk {

std::string page_answer_text(bool ok, const std::string& json_text, const std::string& url) {
  if (!ok) return json_text;
  std::string text(1, url.empty() ? page_answer_value : page_answer_url);
  text += url.empty() ? json_text : url;
  return text;
}

struct PageReply::State {
  WebKitScriptMessageReply* reply = nullptr;
  std::atomic<bool> answered{false};

  explicit State(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    // The last holder may be a worker thread that answered; WebKit's reply dies on the main one
    // (an unanswered one makes a script value as it goes).
    auto* r = reply;
    auto release = [r] { webkit_script_message_reply_unref(r); };
    if (on_main_thread()) release();
    else post_to_main_thread(release);
  }

  // A large success is fetched by the page from `url` (reply_texts.h), so that no reply's size
  // weighs on the main thread.
  void send(bool ok, const std::string& json_text, const std::string& url) {
    webkit_script_message_reply_return_error_message(reply, page_answer_text(ok, json_text, url).c_str());
  }
};

namespace {

// Where a success's text goes, decided on the answering thread: a large one into the table of
// texts to fetch (leaving only its URL to send), a small one as it is.
std::string park_if_large(bool ok, std::string& text) {
  if (!ok || text.size() <= direct_reply_max_bytes) return {};
  std::string url = reply_texts().put(std::move(text));
  text.clear();
  return url;
}

}  // namespace

PageReply::PageReply(WebKitScriptMessageReply* reply) : state_(std::make_shared<State>(reply)) {}

void PageReply::answer(bool ok, const json::Value& value) const {
  if (state_->answered.exchange(true)) return;
  std::string text = json::to_json_text(value);
  std::string url = park_if_large(ok, text);
  auto state = state_;
  auto deliver = [state, ok, text = std::move(text), url = std::move(url)] { state->send(ok, text, url); };
  if (on_main_thread()) deliver();
  else post_to_main_thread(std::move(deliver));
}

void PageReply::succeed_text(std::string json_text) const {
  if (state_->answered.exchange(true)) return;
  std::string url = park_if_large(true, json_text);
  auto state = state_;
  auto deliver = [state, text = std::move(json_text), url = std::move(url)] { state->send(true, text, url); };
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
