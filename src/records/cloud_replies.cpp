/*
 * Maps three shapes of cloud music data to JSON keys, each through its own table that is built on
 * first use and then shared.
 */
#include "records/cloud_replies.h"

namespace zv {

const rec::Schema<CloudMusicRow>& CloudMusicRow::schema() {
  using R = CloudMusicRow;
  static const rec::Schema<R> s("CloudMusicRow",
                                rec::field("file", &R::file),
                                rec::field("title", &R::title),
                                rec::field("en", &R::en),
                                rec::field("dur", &R::dur),
                                rec::field("url", &R::url));
  return s;
}

// The same three keys exist in the other two rows, but the order here differs, with the title
// first.
const rec::Schema<CloudMusicFolderRow>& CloudMusicFolderRow::schema() {
  using R = CloudMusicFolderRow;
  static const rec::Schema<R> s("CloudMusicFolderRow",
                                rec::field("title", &R::title),
                                rec::field("file", &R::file),
                                rec::field("url", &R::url));
  return s;
}

// Repeats the five entries of CloudMusicRow and adds `tags`. The two tables are separate, so a key
// changed in one must be changed in the other by hand.
const rec::Schema<CloudMusicInfo>& CloudMusicInfo::schema() {
  using R = CloudMusicInfo;
  // `tags` is the one optional member, and omit_when_empty() leaves its key out when there is no
  // value.
  static const rec::Schema<R> s("CloudMusicInfo",
                                rec::field("file", &R::file),
                                rec::field("title", &R::title),
                                rec::field("en", &R::en),
                                rec::field("dur", &R::dur),
                                rec::field("url", &R::url),
                                rec::field("tags", &R::tags).omit_when_empty());
  return s;
}

}  // namespace zv
