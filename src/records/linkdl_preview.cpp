/*
 * Describes the preview reply to the generic record code, which writes its four keys in the order
 * given here.
 */
#include "records/linkdl_preview.h"

namespace zv {

const rec::Schema<LdPreviewReply>& LdPreviewReply::schema() {
  using R = LdPreviewReply;
  static const rec::Schema<R> s("LdPreviewReply", rec::field("url", &R::url), rec::field("w", &R::w),
                                rec::field("h", &R::h), rec::field("audio", &R::audio));
  return s;
}

}  // namespace zv
