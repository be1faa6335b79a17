#include "records/trims.h"

namespace zv {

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

json::Value trim_to_json(const TrimInfo& t) {
  json::Value v = json::Value::object();
  if (t.path) v["path"] = *t.path;
  v["lead"] = json::json_f64(t.lead);
  v["tail"] = json::json_f64(t.tail);
  v["dur"] = json::json_f64(t.dur);
  return v;
}

}  // namespace zv
