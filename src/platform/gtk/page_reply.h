#pragma once
// The answer to one message of a page: a value for the page's promise, or an error value that
// rejects it. WebKit's reply object may only be touched on the main thread; answering from any
// other thread hops there first. Only the first answer counts.
//
// A success carries the value's compact JSON text as a string, a failure the error value's JSON
// text as the error message; the page library parses both back, so a promise holds exactly the
// value the program gave, object keys in the order the program wrote them.

#include <memory>
#include <string>

#include "platform/shell.h"
#include "records/json.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace zv::platform::gtk {

class PageReply {
 public:
  // Takes references to both (main thread).
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);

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
