/*
 * Ties two small yes/no replies to their JSON keys through schema tables that are built on first
 * use and then shared by later calls.
 */
#include "records/system_replies.h"

namespace zv {

const rec::Schema<PeopleLiveReply>& PeopleLiveReply::schema() {
  using R = PeopleLiveReply;
  static const rec::Schema<R> s("PeopleLiveReply", rec::field("debug", &R::debug), rec::field("live", &R::live));
  return s;
}

const rec::Schema<AutoconnectStateReply>& AutoconnectStateReply::schema() {
  using R = AutoconnectStateReply;
  static const rec::Schema<R> s("AutoconnectStateReply", rec::field("available", &R::available),
                                rec::field("on", &R::on));
  return s;
}

}  // namespace zv
