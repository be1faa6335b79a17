/*
 * Defines the stored form of trims and the smaller form the pages get. TrimDb maps path keys to
 * TrimEntry values, so a change to the entry's table also changes the store.
 */
#include "records/trims.h"

namespace zv {

// `size` and `mtime` are required because they tell which state of the source was examined;
// without them the other values could not be tied to a file version.
const rec::Schema<TrimEntry>& TrimEntry::schema() {
  using E = TrimEntry;
  static const rec::Schema<E> s("TrimEntry",
                                rec::required("size", &E::size),
                                rec::required("mtime", &E::mtime),
                                rec::field("out", &E::out).omit_when_empty(),
                                rec::field("lead", &E::lead),
                                rec::field("tail", &E::tail),
                                rec::field("dur", &E::dur),
                                rec::field("err", &E::err).omit_when_empty());
  return s;
}

const rec::Schema<TrimDb>& TrimDb::schema() {
  using D = TrimDb;
  static const rec::Schema<D> s("TrimDb",
                                rec::field("folders", &D::folders),
                                rec::field("items", &D::items),
                                rec::field("files", &D::files),
                                rec::field("off", &D::off));
  return s;
}

// A trim without a copy has no `path` key, so a page must test for the key itself.
const rec::Schema<TrimInfo>& TrimInfo::schema() {
  using T = TrimInfo;
  static const rec::Schema<T> s("TrimInfo",
                                rec::field("path", &T::path).omit_when_empty(),
                                rec::field("lead", &T::lead),
                                rec::field("tail", &T::tail),
                                rec::field("dur", &T::dur));
  return s;
}

json::Value trim_to_json(const TrimInfo& t) { return rec::to_value(t); }

}  // namespace zv
