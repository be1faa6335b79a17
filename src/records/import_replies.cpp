/*
 * Maps the replies and the progress event of the sound library's drop scan and import to JSON
 * keys. Each schema is built once, on first call, and returned by reference afterwards. Field
 * order is key order, which tests compare as text, so a new field's place matters as much as its
 * name.
 */
#include "records/import_replies.h"

namespace zv {

const rec::Schema<ImportReply>& ImportReply::schema() {
  using R = ImportReply;
  static const rec::Schema<R> s("ImportReply",
                                rec::field("dir", &R::dir),
                                rec::field("added", &R::added),
                                rec::field("same", &R::same),
                                rec::field("failed", &R::failed),
                                rec::field("new_paths", &R::new_paths),
                                rec::field("paths", &R::paths),
                                rec::field("source_added", &R::source_added));
  return s;
}

const rec::Schema<ImportProgressEvent>& ImportProgressEvent::schema() {
  using R = ImportProgressEvent;
  static const rec::Schema<R> s("ImportProgressEvent",
                                rec::field("done", &R::done),
                                rec::field("total", &R::total));
  return s;
}

// Serves as the element form of the drop report's `folders` list, so its keys appear once per
// dropped folder in that report.
const rec::Schema<DropScanFolder>& DropScanFolder::schema() {
  using R = DropScanFolder;
  static const rec::Schema<R> s("DropScanFolder",
                                rec::field("path", &R::path),
                                rec::field("name", &R::name),
                                rec::field("n", &R::n),
                                rec::field("known", &R::known));
  return s;
}

// The last two keys differ from their members because `long` and `short` are reserved words in
// C++. Renaming a member is harmless to the pages, while changing a quoted key alters the reply
// they read.
const rec::Schema<DropScanReport>& DropScanReport::schema() {
  using R = DropScanReport;
  static const rec::Schema<R> s("DropScanReport",
                                rec::field("folders", &R::folders),
                                rec::field("files", &R::files),
                                rec::field("videos", &R::videos),
                                rec::field("known_files", &R::known_files),
                                rec::field("skipped", &R::skipped),
                                rec::field("sources", &R::sources),
                                rec::field("import_on", &R::import_on),
                                rec::field("import_dir", &R::import_dir),
                                rec::field("long", &R::long_count),
                                rec::field("short", &R::short_count));
  return s;
}

}  // namespace zv
