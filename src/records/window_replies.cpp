/*
 * Gives the window events and the size and monitor answers their JSON form, with one key table per
 * struct. The tables only name the keys; units and permitted words are up to the code that fills
 * the records.
 */
#include "records/window_replies.h"

namespace zv {

const rec::Schema<ShowAnimationEvent>& ShowAnimationEvent::schema() {
  using R = ShowAnimationEvent;
  static const rec::Schema<R> s("ShowAnimationEvent", rec::field("x", &R::x), rec::field("y", &R::y));
  return s;
}

const rec::Schema<DragDoneEvent>& DragDoneEvent::schema() {
  using R = DragDoneEvent;
  static const rec::Schema<R> s("DragDoneEvent", rec::field("dropped", &R::dropped));
  return s;
}

const rec::Schema<WindowDropEvent>& WindowDropEvent::schema() {
  using R = WindowDropEvent;
  static const rec::Schema<R> s("WindowDropEvent", rec::field("kind", &R::kind), rec::field("paths", &R::paths));
  return s;
}

const rec::Schema<WindowSizeReply>& WindowSizeReply::schema() {
  using R = WindowSizeReply;
  static const rec::Schema<R> s("WindowSizeReply", rec::field("width", &R::width), rec::field("height", &R::height));
  return s;
}

// `scaleFactor` is the one key here that differs from its member's name. Pages depend on the
// string, so the member can be renamed freely but the key cannot.
const rec::Schema<WindowMonitorReply>& WindowMonitorReply::schema() {
  using R = WindowMonitorReply;
  static const rec::Schema<R> s("WindowMonitorReply",
                                rec::field("width", &R::width),
                                rec::field("height", &R::height),
                                rec::field("scaleFactor", &R::scale_factor));
  return s;
}

}  // namespace zv
