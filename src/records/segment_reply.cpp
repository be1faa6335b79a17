/*
 * Holds the field table that pairs each member of the reply with its JSON key, built once on the
 * first call and returned by reference afterwards.
 */
#include "records/segment_reply.h"

namespace zv {

const rec::Schema<SegmentReply>& SegmentReply::schema() {
  using R = SegmentReply;
  static const rec::Schema<R> s("SegmentReply",
                                rec::field("out", &R::out),
                                rec::field("start", &R::start),
                                rec::field("end", &R::end),
                                rec::field("bpm", &R::bpm),
                                rec::field("bars", &R::bars));
  return s;
}

}  // namespace zv
