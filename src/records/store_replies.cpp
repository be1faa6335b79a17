/*
 * Defines the field tables that give the two store replies their JSON keys, in the order listed.
 * Each is a function-local static, so it is built on the first call and the returned reference
 * stays valid afterwards.
 */
#include "records/store_replies.h"

namespace zv {

const rec::Schema<LibraryStoreInfo>& LibraryStoreInfo::schema() {
  using R = LibraryStoreInfo;
  static const rec::Schema<R> s("LibraryStoreInfo",
                                rec::field("path", &R::path),
                                rec::field("missing", &R::missing),
                                rec::field("bytes", &R::bytes));
  return s;
}

const rec::Schema<CloudSwitchReply>& CloudSwitchReply::schema() {
  using R = CloudSwitchReply;
  static const rec::Schema<R> s("CloudSwitchReply",
                                rec::field("enabled", &R::enabled),
                                rec::field("count", &R::count));
  return s;
}

}  // namespace zv
