/*
 * Checks two steps of drag and drop: turning a URI list into local paths, and turning drag signals
 * into hover, drop and cancel window events. The tracker tests go through run(), which feeds a
 * list of steps to a fresh DropTracker and plays the event loop itself. It collects each reported
 * event as a short line, so a case reads as signals in, events out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/drop_paths.h"
#include "platform/gtk/drop_target.h"

namespace zv::platform::gtk {
namespace {

TEST(LocalPathsFromUris, KeepsLocalFilesInOrder) {
  // The https address, the file URI with another host and the plain text are left out, while
  // localhost counts as this machine. The byte FF is not valid UTF-8, so it comes back as U+FFFD,
  // whose three bytes are EF BF BD.
  const std::vector<std::string> uris = {
      "file:///home/u/a%20b.wav",
      "https://example.com/x.wav",
      "file://localhost/tmp/%D0%BA.mp3",
      "file://otherhost/share/x.wav",
      "not a uri",
      "file:///home/u/bad%FFname.png",
  };
  const std::vector<std::string> expected = {"/home/u/a b.wav", "/tmp/к.mp3", "/home/u/bad\xEF\xBF\xBDname.png"};
  EXPECT_EQ(local_paths_from_uris(uris), expected);
}

// One drag's signals, in the order GTK sends them, and what the window handler hears.
enum class Step { data, motion, leave, drop, idle };

std::vector<std::string> run(const std::vector<Step>& steps, const std::vector<std::string>& paths = {"/a.wav"}) {
  DropTracker tracker;
  std::vector<std::string> heard;
  auto note = [&](const std::optional<WindowEvent>& e) {
    // A signal with nothing to report adds no line, which is how the cases tell silence from an
    // event.
    if (!e) return;
    std::string line;
    switch (e->kind) {
      case WindowEventKind::drop_hovered: line = "hover"; break;
      case WindowEventKind::drop_dropped: line = "drop"; break;
      case WindowEventKind::drop_cancelled: line = "cancel"; break;
      default: line = "other"; break;
    }
    for (const auto& p : e->paths) line += " " + p;
    heard.push_back(line);
  };
  bool settle_due = false;
  for (const Step s : steps) {
    switch (s) {
      case Step::data: note(tracker.uri_list(paths)); break;
      case Step::motion: tracker.motion(); break;
      // A true from leave() asks for a settle at the next idle. It stands left of the || so that
      // it is called even when a settle is already due.
      case Step::leave: settle_due = tracker.leave() || settle_due; break;
      case Step::drop: note(tracker.drop()); break;
      case Step::idle:
        // The cancel waits for the idle, so a drop or a motion that follows the leave can still
        // prevent it.
        if (settle_due) note(tracker.settle());
        settle_due = false;
        break;
    }
  }
  return heard;
}

TEST(DropTracker, TurnsSignalsIntoWindowEvents) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    V heard;
  };
  const Case cases[] = {
      // GTK sends drag-leave just before drag-drop; the drop comes before the idle.
      {"drop", {Step::motion, Step::data, Step::motion, Step::leave, Step::drop, Step::idle},
       V{"hover /a.wav", "drop /a.wav"}},
      {"leave without drop", {Step::motion, Step::data, Step::leave, Step::idle}, V{"hover /a.wav", "cancel"}},
      {"one hover per entry", {Step::data, Step::data, Step::motion, Step::data}, V{"hover /a.wav"}},
      {"left and came back before idle",
       {Step::data, Step::leave, Step::motion, Step::idle, Step::leave, Step::drop},
       V{"hover /a.wav", "drop /a.wav"}},
      {"two drags", {Step::data, Step::leave, Step::idle, Step::data, Step::leave, Step::drop, Step::idle},
       V{"hover /a.wav", "cancel", "hover /a.wav", "drop /a.wav"}},
      {"no uri list, nothing to report", {Step::motion, Step::leave, Step::drop, Step::idle}, V{}},
      {"a second drop is not reported", {Step::data, Step::drop, Step::drop, Step::leave, Step::idle},
       V{"hover /a.wav", "drop /a.wav"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.steps), c.heard) << c.what;
}

TEST(DropTracker, AnEmptyListIsStillAHoverSoTheHandlerSeesIt) {
  // The window handler decides what an empty hover means; the shell only reports it.
  EXPECT_EQ(run({Step::data, Step::leave, Step::drop}, {}), (std::vector<std::string>{"hover", "drop"}));
}

}  // namespace
}  // namespace zv::platform::gtk
