/*
 * Maps the font install's reply and progress event to JSON keys, through statics built on first
 * use.
 */
#include "records/font_replies.h"

namespace zv {

const rec::Schema<FontsInstallReply>& FontsInstallReply::schema() {
  using R = FontsInstallReply;
  static const rec::Schema<R> s("FontsInstallReply", rec::field("ok", &R::ok), rec::field("files", &R::files),
                                rec::field("resolve_running", &R::resolve_running),
                                rec::field("resolve_live", &R::resolve_live));
  return s;
}

const rec::Schema<FontsProgress>& FontsProgress::schema() {
  using R = FontsProgress;
  // A false `end` counts as empty and its key is left out, so progress events before the last
  // carry just three keys.
  static const rec::Schema<R> s("FontsProgress", rec::field("id", &R::id), rec::field("done", &R::done),
                                rec::field("total", &R::total), rec::field("end", &R::end).omit_when_empty());
  return s;
}

}  // namespace zv
