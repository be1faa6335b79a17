/*
 * Binds the JSON keys of the feedback and inbox request bodies to their struct members, one table
 * per type.
 */
#include "records/account_requests.h"

namespace zv {

// The table is a function-local static: built on the first call, even with several threads
// calling, and shared by reference afterwards.
const rec::Schema<FeedbackBody>& FeedbackBody::schema() {
  using R = FeedbackBody;
  static const rec::Schema<R> s("FeedbackBody",
                                rec::field("topic", &R::topic),
                                rec::field("message", &R::message),
                                rec::field("email", &R::email),
                                rec::field("token", &R::token),
                                rec::field("kind", &R::kind),
                                rec::field("version", &R::version),
                                rec::field("os", &R::os),
                                rec::field("context", &R::context),
                                rec::field("screenshot", &R::screenshot));
  return s;
}

const rec::Schema<InboxListBody>& InboxListBody::schema() {
  using R = InboxListBody;
  // The table binds only the member; the value "list" comes from the struct's initializer.
  static const rec::Schema<R> s("InboxListBody", rec::field("action", &R::action));
  return s;
}

const rec::Schema<InboxReadBody>& InboxReadBody::schema() {
  using R = InboxReadBody;
  // Here too "read" is just the initial value, while `ids` starts empty and is the caller's to
  // fill.
  static const rec::Schema<R> s("InboxReadBody", rec::field("action", &R::action), rec::field("ids", &R::ids));
  return s;
}

}  // namespace zv
