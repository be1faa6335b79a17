/*
 * Holds the key tables for the trim counts, progress and status records. `total` occurs in both
 * the counts and the progress event, but each row is bound to its own struct, so renaming one key
 * leaves the other as it was.
 */
#include "records/trim_replies.h"

namespace zv {

const rec::Schema<TrimCounts>& TrimCounts::schema() {
  using R = TrimCounts;
  static const rec::Schema<R> s("TrimCounts",
                                rec::field("total", &R::total),
                                rec::field("cut", &R::cut),
                                rec::field("failed", &R::failed),
                                rec::field("saved", &R::saved));
  return s;
}

const rec::Schema<TrimProgressEvent>& TrimProgressEvent::schema() {
  using R = TrimProgressEvent;
  static const rec::Schema<R> s("TrimProgressEvent",
                                rec::field("folder", &R::folder),
                                rec::field("done", &R::done),
                                rec::field("total", &R::total));
  return s;
}

// Neither list is marked to be omitted when empty, unlike the optional values in the trim store's
// entries.
const rec::Schema<TrimStatus>& TrimStatus::schema() {
  using R = TrimStatus;
  static const rec::Schema<R> s("TrimStatus",
                                rec::field("folders", &R::folders),
                                rec::field("off", &R::off),
                                rec::field("dir", &R::dir),
                                rec::field("bytes", &R::bytes));
  return s;
}

}  // namespace zv
