/*
 * Maps the audio finder's reply and event structs to JSON keys. Each schema is a static built on
 * its first call and then shared, and the order of its fields is the key order the pages expect,
 * so reordering lines here changes the output.
 */
#include "records/finder_replies.h"

namespace zv {

const rec::Schema<FoundAudioFolder>& FoundAudioFolder::schema() {
  using R = FoundAudioFolder;
  static const rec::Schema<R> s("FoundAudioFolder",
                                rec::field("path", &R::path),
                                rec::field("name", &R::name),
                                rec::field("parent", &R::parent),
                                rec::field("count", &R::count),
                                rec::field("sample", &R::sample),
                                rec::field("likely", &R::likely));
  return s;
}

const rec::Schema<AudioFindProgressEvent>& AudioFindProgressEvent::schema() {
  using R = AudioFindProgressEvent;
  static const rec::Schema<R> s("AudioFindProgressEvent",
                                rec::field("dirs", &R::dirs),
                                rec::field("files", &R::files),
                                rec::field("at", &R::at));
  return s;
}

// The keys "short" and "long" are C++ keywords and cannot name members, hence the _count suffix on
// the members alone.
const rec::Schema<AudioFolderKind>& AudioFolderKind::schema() {
  using R = AudioFolderKind;
  static const rec::Schema<R> s("AudioFolderKind",
                                rec::field("kind", &R::kind),
                                rec::field("short", &R::short_count),
                                rec::field("long", &R::long_count));
  return s;
}

const rec::Schema<AudioFolderFile>& AudioFolderFile::schema() {
  using R = AudioFolderFile;
  static const rec::Schema<R> s("AudioFolderFile",
                                rec::field("path", &R::path),
                                rec::field("name", &R::name),
                                rec::field("rel", &R::rel));
  return s;
}

// `items` holds AudioFolderFile records, which have their own schema above, so a key changed there
// also changes inside every page.
const rec::Schema<AudioFolderPage>& AudioFolderPage::schema() {
  using R = AudioFolderPage;
  static const rec::Schema<R> s("AudioFolderPage",
                                rec::field("total", &R::total),
                                rec::field("items", &R::items));
  return s;
}

}  // namespace zv
