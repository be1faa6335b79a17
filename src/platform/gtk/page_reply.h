#pragma once
// The answer to one message of a page: a value for the page's promise, or an error value that
// rejects it. WebKit's reply object may only be touched on the main thread; answering from any
// other thread hops there first. Only the first answer counts.
//
// Every answer travels as the text of WebKit's error reply, which the page library reads back
// (ui/lib/zv-shell.js): a success as `page_answer_value` and the value's compact JSON text (or
// `page_answer_url` and the address a large text waits at), a failure as the error value's JSON
// text. No script value is made for an answer: WebKit serializes a value answer into a buffer
// of its allocator, and under load (answers late by many seconds, e.g. under `strace -f`) such a
// buffer was released twice inside WebKit ("pas panic: ... Alloc bit not set"), although every
// call of ours was on the main thread. The text of an error answer takes no such path, and the
// script context of the message (which WebKit drops after ten idle seconds and makes anew) need
// not outlive the message.
// A promise holds exactly the value the program gave, object keys in the order it wrote them.

#include <memory>
#include <string>

#include "platform/shell.h"
#include "records/json.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace zv::platform::gtk {

// The first character of an answer's text: a success's JSON text follows, or the address of a
// large one. Neither starts any JSON text, which a failure's is.
inline constexpr char page_answer_value = '=';
inline constexpr char page_answer_url = '@';

// The text an answer travels as; `url` is set for a success whose text waits to be fetched.
std::string page_answer_text(bool ok, const std::string& json_text, const std::string& url);

class PageReply {
 public:
  // Takes a reference to the reply (main thread).
  explicit PageReply(WebKitScriptMessageReply* reply);

  void succeed(const json::Value& value) const { answer(true, value); }
  void fail(const json::Value& error) const { answer(false, error); }
  void answer(bool ok, const json::Value& value) const;  // any thread
  // A success given as the compact JSON text of its value, handed to the page as it is.
  void succeed_text(std::string json_text) const;  // any thread

  // The same answer slot as the program's Respond callback.
  Respond respond() const;
  RespondText respond_text() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zv::platform::gtk
