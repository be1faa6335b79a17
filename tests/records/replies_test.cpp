/*
 * Pins the exact JSON that pages receive for replies and events, and the body of an error report.
 * A helper turns each record into a value and then into text, and one table sets the results
 * against expected strings. A last test checks that writing a record straight to text gives the
 * same result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records/cloud_replies.h"
#include "records/error_report.h"
#include "records/import_replies.h"
#include "records/store_replies.h"
#include "records/system_replies.h"
#include "records/trim_replies.h"
#include "records/window_replies.h"

namespace zv {
namespace {

// The text a page receives: replies and events travel as values and are written once at the end.
template <class R>
std::string page_text(const R& r) {
  return json::to_json_text(rec::to_value(r));
}

TEST(Replies, KeysInTheFormsOrder) {
  // The table holds finished text rather than records, so records of different types fit in one
  // array.
  struct Case {
    std::string got;
    std::string expected;
  };
  // Records are filled by position, so reordering the members of a struct changes what lands under
  // each key. Empty lists stay as [], whole numbers in floating fields keep a decimal, as in 3.0,
  // and NaN becomes null. Absent tags leave the key out, while an empty en is still written. The
  // keys long and short are C++ keywords, so their members must carry other names.
  const Case cases[] = {
      {page_text(ImportReply{"/m/Добавленные звуки", 1, 2, 3, {"/m/a.wav"}, {"/m/a.wav", "/m/b.wav"}, true}),
       R"({"dir":"/m/Добавленные звуки","added":1,"same":2,"failed":3,"new_paths":["/m/a.wav"],)"
       R"("paths":["/m/a.wav","/m/b.wav"],"source_added":true})"},
      {page_text(ImportReply{}),
       R"({"dir":"","added":0,"same":0,"failed":0,"new_paths":[],"paths":[],"source_added":false})"},
      {page_text(ImportProgressEvent{2, 5}), R"({"done":2,"total":5})"},
      {page_text(DropScanReport{{{"/d/x", "x", 4, true}}, {"/d/a.mp4"}, 1, 2, 3, 4, true, "/m/i", 5, 6}),
       R"({"folders":[{"path":"/d/x","name":"x","n":4,"known":true}],"files":["/d/a.mp4"],"videos":1,)"
       R"("known_files":2,"skipped":3,"sources":4,"import_on":true,"import_dir":"/m/i","long":5,"short":6})"},
      {page_text(TrimCounts{4, 3, 1, 2.5}), R"({"total":4,"cut":3,"failed":1,"saved":2.5})"},
      {page_text(TrimCounts{0, 0, 0, 0}), R"({"total":0,"cut":0,"failed":0,"saved":0.0})"},
      {page_text(TrimProgressEvent{"/s", 1, 9}), R"({"folder":"/s","done":1,"total":9})"},
      {page_text(TrimStatus{{"a"}, {"b"}, "/t", 10}), R"({"folders":["a"],"off":["b"],"dir":"/t","bytes":10})"},
      {page_text(LibraryStoreInfo{"/mnt/disk", true, 7}), R"({"path":"/mnt/disk","missing":true,"bytes":7})"},
      {page_text(CloudSwitchReply{true, 3}), R"({"enabled":true,"count":3})"},
      {page_text(CloudMusicRow{"a.mp3", "A", "Ay", 41.5, "https://c/a.mp3"}),
       R"({"file":"a.mp3","title":"A","en":"Ay","dur":41.5,"url":"https://c/a.mp3"})"},
      {page_text(CloudMusicRow{"a.mp3", "A", "", std::nan(""), "u"}),
       R"({"file":"a.mp3","title":"A","en":"","dur":null,"url":"u"})"},
      {page_text(CloudMusicFolderRow{"A", "a.mp3", "u"}), R"({"title":"A","file":"a.mp3","url":"u"})"},
      {page_text(CloudMusicInfo{"a.mp3", "A", "Ay", 3, "u", "pop calm x"}),
       R"({"file":"a.mp3","title":"A","en":"Ay","dur":3.0,"url":"u","tags":"pop calm x"})"},
      {page_text(CloudMusicInfo{"a b.mp3", "a b", "", 0, "u", std::nullopt}),
       R"({"file":"a b.mp3","title":"a b","en":"","dur":0.0,"url":"u"})"},
      {page_text(ShowAnimationEvent{12.5, -3}), R"({"x":12.5,"y":-3.0})"},
      {page_text(DragDoneEvent{true}), R"({"dropped":true})"},
      {page_text(WindowDropEvent{"cancel", {}}), R"({"kind":"cancel","paths":[]})"},
      {page_text(WindowDropEvent{"drop", {"/a.wav", "/b.wav"}}), R"({"kind":"drop","paths":["/a.wav","/b.wav"]})"},
      {page_text(WindowSizeReply{800, 600}), R"({"width":800.0,"height":600.0})"},
      {page_text(WindowMonitorReply{2560, 1440, 2}), R"({"width":2560.0,"height":1440.0,"scaleFactor":2.0})"},
      {page_text(PeopleLiveReply{false, true}), R"({"debug":false,"live":true})"},
      {page_text(AutoconnectStateReply{false, true}), R"({"available":false,"on":true})"},
      {page_text(ErrorReportBody{"hw", "1.0", "linux", false, "s", "e", "t"}),
       R"({"hwid":"hw","version":"1.0","os":"linux","dev":false,"session":"s","error_text":"e","log_tail":"t"})"},
  };
  // EXPECT rather than ASSERT, so one mismatch does not hide the rest of the table.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Replies, TextAndValueFormsAgree) {
  // The second path holds the byte 0xff, which is never valid in UTF-8, so both routes must treat
  // a bad byte alike. The resulting text itself is not pinned here.
  const DropScanReport report{{{"/d/x", "x", 4, false}}, {"/d/\xff.wav"}, 0, 0, 1, 2, false, "/i", 0, 3};
  EXPECT_EQ(rec::to_text(report), page_text(report));
  // Infinity has no JSON number form, and absent tags mean a key left out; both routes must make
  // the same choice for each.
  const CloudMusicInfo info{"a.mp3", "A", "", INFINITY, "u", std::nullopt};
  EXPECT_EQ(rec::to_text(info), page_text(info));
}

}  // namespace
}  // namespace zv
