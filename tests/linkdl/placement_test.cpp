// Result names and placement: the name rules, free names, the job folder's files and the move
// that never replaces.

#include <gtest/gtest.h>

#include "linkdl/placement.h"
#include "records/files.h"
#include "tests/support/scratch_dir.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;

TEST(DownloadNames, FollowTheNameRules) {
  // The title is cut to 90 characters, so 200 x's leave 90. Spaces and dots at the ends go too,
  // which leaves exactly the 80 y's of the ".. y… .." case.
  const std::string long_title(200, 'x');
  struct Case {
    std::string name, title, expected;
  };
  for (const Case& c : std::vector<Case>{
           {"", "con", "_con"},
           {"", "Lpt3", "_Lpt3"},
           {"", "COM9", "COM9"},
           {"", "\U0001F600\U0001F3AC\u2764\uFE0F", "Видео"},
           {"", "a/b: c?", "a b c"},
           {"", long_title, std::string(90, 'x')},
           {"", ".. " + std::string(80, 'y') + " ..", std::string(80, 'y')},
           {"  ", "Заголовок", "Заголовок"},
           {"Своё", "Заголовок", "Своё"},
           {"", "", "Видео"},
           {"", "tab\there", "tab here"},
       }) {
    // A name that isn't blank wins over the title, two spaces count as no name, and with neither
    // usable the result is "Видео".
    EXPECT_EQ(download_base_name(c.name, c.title), c.expected) << c.title;
  }
  // The start is rounded down and the end up, so the name covers the whole cut: 65.4 s gives 1-05,
  // while 130.2 s becomes 131 s and gives 2-11.
  EXPECT_EQ(cut_file_name("Интервью", 65.4, 130.2), "Интервью 1-05\u20132-11");
  EXPECT_EQ(cut_file_name("a", 3700, 3725.1), "a 1-01-40\u20131-02-06");
  // 425 s is 7 × 60 + 5: the leading part is not padded, the seconds are padded to two digits.
  EXPECT_EQ(cut_time_text(425), "7-05");
}

TEST(DownloadNames, FreeNamesCountTakenFilesAndMp3ForM4a) {
  zv::testing::ScratchDir d("zv-place");
  const fs::path dir = d.path();
  EXPECT_EQ(unique_file_name(dir, "Клип", "mp4"), dir / "Клип.mp4");
  (void)files::write_file(dir / "Клип.mp4", "x");
  EXPECT_EQ(unique_file_name(dir, "Клип", "mp4"), dir / "Клип 2.mp4");
  (void)files::write_file(dir / "Клип.mp3", "x");
  // No "Клип.m4a" exists, yet the name is taken: an MP3 of the same stem blocks it, so the sound
  // file becomes number 2.
  EXPECT_FALSE(download_name_is_free(dir, "Клип", "m4a"));
  EXPECT_EQ(unique_file_name(dir, "Клип", "m4a"), dir / "Клип 2.m4a");
  fs::create_directories(dir / "Папка.mp4");
  EXPECT_EQ(unique_file_name(dir, "Папка", "mp4"), dir / "Папка 2.mp4") << "a folder counts";
  for (int n = 2; n <= 999; ++n) (void)files::write_file(dir / ("s " + std::to_string(n) + ".mp4"), "");
  (void)files::write_file(dir / "s.mp4", "");
  const std::string last = unique_file_name(dir, "s", "mp4").filename().string();
  // With "s" and numbers 2 to 999 taken, counting stops. "s 1000.mp4" would have only 10
  // characters, so a length above 12 shows that a longer number was used.
  EXPECT_TRUE(last.starts_with("s 1") && last.size() > 12) << last;
}

TEST(JobFolder, FindsEachFormatsFinishedFile) {
  zv::testing::ScratchDir d("zv-place");
  for (const char* name : {"137.mp4", "140.m4a.part", "140.m4a.ytdl", "headers.json", "x.tmp"})
    (void)files::write_file(d.path() / name, "x");
  // "140.m4a.part" and "140.m4a.ytdl" are leftovers of an unfinished download and must not pass
  // for format 140.
  auto missing = find_format_file({"137", "140"}, job_folder_files(d.path()));
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(*missing.error, (LdError{"unknown", "нет файла 140"}));
  (void)files::write_file(d.path() / "140.m4a", "x");
  auto found = find_format_file({"137", "140"}, job_folder_files(d.path()));
  ASSERT_FALSE(found.error);
  EXPECT_EQ(found.files, (std::vector<fs::path>{d.path() / "137.mp4", d.path() / "140.m4a"}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(job_folder_files(d.path() / "none").empty());
}

TEST(Placement, KeepsTheRealExtensionAndNeverReplaces) {
  zv::testing::ScratchDir d("zv-place");
  const fs::path job = d.path() / ".linkdl-abc";
  fs::create_directories(job);
  (void)files::write_file(job / "out.webm", "new");
  (void)files::write_file(d.path() / "Клип.webm", "mine");
  // The target asks for .mp4 but the finished file is WebM, so the extension is changed first and
  // the free name is searched after that. "Клип.webm" is taken, hence "Клип 2.webm".
  const Placed placed = place_finished_file(job / "out.webm", d.path() / "Клип.mp4", "abc");
  ASSERT_TRUE(placed.path) << placed.error.detail;
  EXPECT_EQ(*placed.path, d.path() / "Клип 2.webm");
  EXPECT_EQ(zv::testing::read_text(d.path() / "Клип.webm"), "mine");
  EXPECT_EQ(zv::testing::read_text(*placed.path), "new");

  (void)files::write_file(job / "noext", "bare");
  // A finished file without an extension has none to pass on, so the target keeps its own .mp4.
  EXPECT_EQ(place_finished_file(job / "noext", d.path() / "Другое.mp4", "abc").path, d.path() / "Другое.mp4");

  // A name the file system refuses (too long) falls back to "video {id}".
  (void)files::write_file(job / "out.mp4", "v");
  const Placed fallback = place_finished_file(job / "out.mp4", d.path() / (std::string(300, 'n') + ".mp4"), "0123456789ab");
  ASSERT_TRUE(fallback.path) << fallback.error.detail;
  // Only the first eight characters of the id are used: "0123456789ab" gives "01234567".
  EXPECT_EQ(fallback.path->filename(), "video 01234567.mp4");

  const Placed gone = place_finished_file(job / "missing.mp4", d.path() / "x.mp4", "abc");
  EXPECT_FALSE(gone.path);
  EXPECT_EQ(gone.error.code, "disk");
}

}  // namespace
}  // namespace zv::linkdl
