// Cloud library files: downloads through a private ".part" file and a rename, the BASE rule, the
// listening cache, readable-named copies, the copy check and the music queries.

#include "library/cloud_files.h"

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "library/cloud_commands.h"
#include "library/readable_copy.h"
#include "tests/library/library_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::FakeService;
using zv::testing::read_text;

using testing::names_in;
using testing::write_file;

// A sound line: file, -, title, folder, duration, -, -, - and, when given, the English title.
std::string sound_line(const std::string& file, const std::string& title, const std::string& en = "") {
  // Without an English title the line ends after eight fields; with one it has nine.
  std::string line = file + "\tx\t" + title + "\tHits\t1.5\tx\tx\tx";
  if (!en.empty()) line += "\t" + en;
  return line + "\n";
}

// A music line of 22 fields.
std::string music_line(const std::string& file, const std::string& title, const std::string& folder, double dur) {
  // Five fields are filled, and the 17 tabs added by the loop bring the count to 22, the rest
  // staying empty.
  std::string line = file + "\tx\t" + title + "\t" + folder + "\t" + std::to_string(dur);
  for (int i = 5; i < 22; ++i) line += "\t";
  return line + "\n";
}

// Points the service address at the local fake before a test body runs, so requests can be
// scripted and counted. The manifest helpers write straight into the cloud folders; a file just
// written is fresh, so the code under test reads it without asking the service.
class CloudFiles : public testing::LibraryCommands {
 protected:
  CloudFiles() {
    home_.set_env("ZV_SERVICE_URL", service_.base_url());
  }
  fs::path sound_dir() const { return *cloud_sound_dir(); }
  fs::path music_dir() const { return *cloud_music_dir(); }
  void sound_manifest(const std::string& lines) { write_file(sound_dir() / "manifest.txt", "OK\n" + lines); }
  void music_manifest(const std::string& lines) { write_file(music_dir() / "music.txt", "OK\n" + lines); }

  FakeService service_;
};

TEST_F(CloudFiles, DownloadsThroughAPartFileAndMakesTheReadableCopy) {
  sound_manifest(sound_line("boom_01.wav", "Взрыв", "Big boom"));
  const fs::path files = sound_dir() / "files";
  // Starts as true so that the check below also fails if the handler never runs. The handler runs
  // in the middle of the request, which is the moment when the final name must not exist yet.
  bool target_seen_during_request = true;
  service_.on("GET", "/autoedit_lib/sfx/boom_01.wav", [&](const zv::testing::RecordedRequest&) {
    target_seen_during_request = fs::exists(files / "boom_01.wav");
    return zv::testing::Reply{200, "RIFF-data", "audio/wav"};
  });

  const json::Value path = ok_value("cloud_lib_download", {{"file", "boom_01.wav"}, {"kind", "sfx"}});
  EXPECT_EQ(path, (files / "boom_01.wav").string());
  EXPECT_FALSE(target_seen_during_request);
  EXPECT_EQ(read_text(files / "boom_01.wav"), "RIFF-data");
  EXPECT_EQ(names_in(files), (std::vector<std::string>{"boom_01.wav", "named"}));  // no .part left
  // The download prefers the English title; the copy is a hard link of the file.
  struct stat a {}, b {};
  ASSERT_EQ(::stat((files / "boom_01.wav").c_str(), &a), 0);
  ASSERT_EQ(::stat((files / "named" / "Big boom.wav").c_str(), &b), 0);
  // Equal inode numbers mean one file under two names, so the readable copy holds no second set of
  // bytes, and writing through either name changes both.
  EXPECT_EQ(a.st_ino, b.st_ino);

  // Present now: no second request, the same answer.
  EXPECT_EQ(ok_value("cloud_lib_download", {{"file", "boom_01.wav"}, {"kind", "sfx"}}), path);
  EXPECT_EQ(service_.request_count(), 1u);
}

// Two name shapes count as leftovers of t.mp3: "t.mp3.part" and "t.mp3.<digits>-<digits>.part".
// "notes" is not such a pair of numbers, and the part file of other.mp3 belongs to a different
// target, so both stay.
TEST_F(CloudFiles, LeftoversOfInterruptedDownloadsGo) {
  const fs::path files = music_dir() / "files";
  write_file(files / "t.mp3.part", "old");
  write_file(files / "t.mp3.123-4.part", "old");
  write_file(files / "t.mp3.notes.part", "not a download's");
  write_file(files / "other.mp3.9-9.part", "another file's");
  service_.on("GET", "/autoedit_lib/music/t.mp3", zv::testing::Reply{200, "new", "audio/mpeg"});
  // With no kind given the file goes to the music folder.
  ASSERT_TRUE(cloud_file_download("t.mp3", std::nullopt));
  EXPECT_EQ(names_in(files), (std::vector<std::string>{"other.mp3.9-9.part", "t.mp3", "t.mp3.notes.part"}));
}

TEST_F(CloudFiles, AStatusOutsideTwoHundredsLeavesNoFile) {
  // No script: the fake answers 404.
  EXPECT_EQ(error_text("cloud_lib_download", {{"file", "gone.mp3"}}), "HTTP 404");
  EXPECT_EQ(service_.last_request()->path, "/autoedit_lib/music/gone.mp3");
  EXPECT_TRUE(names_in(music_dir() / "files").empty());
}

// The names cover a parent path, a leading dot, an empty name, 80 characters where 79 is the most
// allowed, a space and a slash. The check has to come before all other work: not even the cloud
// folders are created.
TEST_F(CloudFiles, BadNamesTouchNeitherDiskNorNetwork) {
  for (const std::string& name : std::vector<std::string>{"../x.mp3", ".x.mp3", "", std::string(80, 'a'), "a b.wav", "a/b.wav"}) {
    EXPECT_EQ(error_text("cloud_lib_download", {{"file", name}, {"kind", "sfx"}}), "bad file") << name;
    EXPECT_EQ(error_text("cloud_music_cache", {{"file", name}}), "bad file") << name;
  }
  EXPECT_EQ(service_.request_count(), 0u);
  EXPECT_FALSE(fs::exists(sound_dir()));
  EXPECT_FALSE(fs::exists(music_dir()));
}

TEST_F(CloudFiles, TwoDownloadsOfOneFileAtOnceMakeOneRequestAndOneWholeFile) {
  const std::string body(1 << 20, 'x');
  // The 300 ms delay keeps the first request open long enough for the second call to arrive while
  // it is running. The body of 1 MiB makes a partly written file show up in the comparison.
  service_.on("GET", "/autoedit_lib/music/track.mp3", zv::testing::Reply{200, body, "audio/mpeg", {}, 300ms});
  // std::launch::async forces a thread for each call. A deferred call would not run until get(),
  // and the two downloads would follow one another without ever overlapping.
  auto first = std::async(std::launch::async, [] { return cloud_file_download("track.mp3", std::nullopt); });
  auto second = std::async(std::launch::async, [] { return cloud_file_download("track.mp3", std::nullopt); });
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(read_text(*a), body);
  EXPECT_EQ(service_.request_count(), 1u);
  EXPECT_EQ(names_in(music_dir() / "files"), (std::vector<std::string>{"track.mp3"}));
}

TEST_F(CloudFiles, OnlyAnHttpsBaseLineCounts) {
  // The first BASE line is not https: the default address, though a later line is valid.
  music_manifest("BASE\thttp://elsewhere.example/\nBASE\thttps://cdn.example/m/\n");
  EXPECT_EQ(cloud_download_base(music_dir(), CloudKind::music), service_.base_url() + "/autoedit_lib/music/");
  // Spaces around the address are trimmed before it is used.
  music_manifest("BASE\t https://cdn.example/m/ \n");
  EXPECT_EQ(cloud_download_base(music_dir(), CloudKind::music), "https://cdn.example/m/");
  // The sound folder has no manifest here, so it falls back to its own default; the BASE line of
  // the music manifest does not carry over.
  EXPECT_EQ(cloud_download_base(sound_dir(), CloudKind::sound), service_.base_url() + "/autoedit_lib/sfx/");
}

// a.mp3 is in both folders, and the copy in "files" wins over the one in "bg". A file found in
// neither is downloaded into "bg", so listening to a track does not put it in "files". The failed
// d.mp3 leaves nothing behind.
TEST_F(CloudFiles, ListeningCachePrefersTheLibraryThenBgThenDownloads) {
  write_file(music_dir() / "files" / "a.mp3", "lib");
  write_file(music_dir() / "bg" / "a.mp3", "bg");
  write_file(music_dir() / "bg" / "b.mp3", "bg");
  EXPECT_EQ(ok_value("cloud_music_cache", {{"file", "a.mp3"}}), (music_dir() / "files" / "a.mp3").string());
  EXPECT_EQ(ok_value("cloud_music_cache", {{"file", "b.mp3"}}), (music_dir() / "bg" / "b.mp3").string());
  EXPECT_EQ(service_.request_count(), 0u);

  service_.on("GET", "/autoedit_lib/music/c.mp3", zv::testing::Reply{200, "new", "audio/mpeg"});
  EXPECT_EQ(ok_value("cloud_music_cache", {{"file", "c.mp3"}}), (music_dir() / "bg" / "c.mp3").string());
  EXPECT_EQ(read_text(music_dir() / "bg" / "c.mp3"), "new");
  EXPECT_EQ(error_text("cloud_music_cache", {{"file", "d.mp3"}}), "HTTP 404");
  EXPECT_EQ(names_in(music_dir() / "bg"), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
}

TEST(CopyTitle, IsCleanedForAFileName) {
  // Characters not allowed in a name turn into spaces, runs of blanks shrink to one, and spaces
  // and dots are stripped from both ends. For "Взрыв: большой" the colon becomes a second space
  // and the two collapse into one; " .. . " has nothing left.
  const struct {
    std::string title, cleaned;
  } cases[] = {
      {"Взрыв: большой", "Взрыв большой"},
      {"  a\t\tb  ", "a b"},
      {"a/b\\c*d?e\"f<g>h|i", "a b c d e f g h i"},
      {"x\x01y\x7fz", "x y z"},
      {"x\xc2\x85y", "x y"},  // U+0085, a C1 control
      {" .. . ", ""},
      {"...Title...", "Title"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_copy_title(c.title), c.cleaned) << c.title;
  // The limit of 80 counts characters, not bytes. "ж" takes two bytes in UTF-8, so the result is
  // 160 bytes long; a cut at 80 bytes would leave 40 letters, and at an odd byte it would split
  // one.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "ж";
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "ж";
  EXPECT_EQ(clean_copy_title(hundred), eighty);
}

TEST_F(CloudFiles, ReadableCopyTakesTheTitleByPreference) {
  const fs::path files = sound_dir() / "files";
  write_file(files / "boom_01.wav", "1234");
  write_file(files / "hit.wav", "12");
  // boom_01.wav has no English title, so it gets its main title even when the English one is
  // preferred. hit.wav has both, and the flag decides between them.
  sound_manifest(sound_line("boom_01.wav", "Взрыв: большой", "") + sound_line("hit.wav", "Удар", "Big hit"));
  EXPECT_EQ(readable_copy(files / "boom_01.wav", true), (files / "named" / "Взрыв большой.wav").string());
  EXPECT_EQ(readable_copy(files / "hit.wav", true), (files / "named" / "Big hit.wav").string());
  EXPECT_EQ(readable_copy(files / "hit.wav", false), (files / "named" / "Удар.wav").string());
  // Asked again: the copy is reused.
  EXPECT_EQ(readable_copy(files / "hit.wav", false), (files / "named" / "Удар.wav").string());
  // One copy for boom_01.wav and two for hit.wav, one under each of its titles; the repeated call
  // added none.
  EXPECT_EQ(names_in(files / "named").size(), 3u);
}

TEST_F(CloudFiles, ReadableCopyNumbersNamesHeldByOtherFiles) {
  const fs::path files = music_dir() / "files";
  write_file(files / "t.mp3", "12345");
  music_manifest(music_line("t.mp3", "Title", "Ambient", 60));
  // Both files are five bytes long. Size is what decides, so the different contents go unnoticed
  // and the name is reused.
  write_file(files / "named" / "Title.mp3", "other");  // same size: taken as the earlier copy
  EXPECT_EQ(readable_copy(files / "t.mp3", false), (files / "named" / "Title.mp3").string());
  write_file(files / "named" / "Title.mp3", "different size");
  EXPECT_EQ(readable_copy(files / "t.mp3", false), (files / "named" / "Title 2.mp3").string());
  fs::remove_all(files / "named");  // the copies are links: writing over them would change the file
  write_file(files / "named" / "Title.mp3", "different size");
  // Together with "Title.mp3" this fills the plain name and the numbers 2 to 49, all with sizes
  // unlike that of t.mp3. The search then gives up: no higher number is used and no existing file
  // is overwritten.
  for (int n = 2; n <= 49; ++n) write_file(files / "named" / ("Title " + std::to_string(n) + ".mp3"), "another size");
  EXPECT_EQ(readable_copy(files / "t.mp3", false), std::nullopt);
}

// Three ways to get no copy: a file outside the cloud folders, a title that is empty once cleaned,
// and a file with no line in the manifest.
TEST_F(CloudFiles, ReadableCopyNeedsACloudFileWithATitle) {
  zv::testing::ScratchDir elsewhere;
  write_file(elsewhere.path() / "x.wav", "1");
  EXPECT_EQ(readable_copy(elsewhere.path() / "x.wav", true), std::nullopt);
  const fs::path files = sound_dir() / "files";
  write_file(files / "dots.wav", "1");
  write_file(files / "unknown.wav", "1");
  sound_manifest(sound_line("dots.wav", " . . "));
  EXPECT_EQ(readable_copy(files / "dots.wav", true), std::nullopt);
  EXPECT_EQ(readable_copy(files / "unknown.wav", true), std::nullopt);
}

TEST_F(CloudFiles, CopyCheckRunsOverBothFoldersAndLeavesMarkers) {
  const fs::path sounds = sound_dir() / "files";
  const fs::path music = music_dir() / "files";
  write_file(sounds / "a.wav", "1");
  write_file(sounds / "12345.wav.part", "1");
  write_file(sounds / "noext", "1");
  // The part file has a title in the manifest and still gets no copy, so it is passed over for its
  // name and not for want of a title.
  sound_manifest(sound_line("a.wav", "Звук", "Sound") + sound_line("12345.wav.part", "Part"));
  write_file(music / "m.mp3", "1");  // no catalogue line: no copy, no named folder, no marker
  EXPECT_EQ(readable_copy_check(), 1u);
  // The check names the copy by the main title although an English one is present, unlike a
  // download, which prefers the English title. The marker sits in the same folder as the copies.
  EXPECT_EQ(names_in(sounds / "named"), (std::vector<std::string>{".restored_ru", "Звук.wav"}));
  EXPECT_FALSE(fs::exists(music / "named"));
  // Marked folders are not looked at again.
  fs::remove(sounds / "named" / "Звук.wav");
  // The marker alone stops the second run, so a copy deleted afterwards is not made again.
  EXPECT_EQ(readable_copy_check(), 0u);
  EXPECT_FALSE(fs::exists(sounds / "named" / "Звук.wav"));
}

TEST_F(CloudFiles, MusicQueries) {
  std::string lines = "BASE\thttps://cdn.example/m/\n";
  lines += music_line("amb1.mp3", "One", "Ambient", 60) + music_line("emo.mp3", "Émotion", "Émotion", 50);
  lines += music_line("short.mp3", "Short", "ambient", 30);
  for (int i = 0; i < 60; ++i) lines += music_line("r" + std::to_string(i) + ".mp3", "R", "Rows", 41);
  music_manifest(lines);

  const json::Value folder = ok_value("cloud_music_folder", {{"folder", "ambient"}});
  // The folder name is matched without regard to ASCII case, so "Ambient" and "ambient" both
  // count, and the 30-second track is included.
  ASSERT_EQ(folder.size(), 2u);
  EXPECT_EQ(folder[0].dump(), R"({"title":"One","file":"amb1.mp3","url":"https://cdn.example/m/amb1.mp3"})");
  // Case is not folded outside ASCII: "é" does not match "É".
  EXPECT_EQ(ok_value("cloud_music_folder", {{"folder", "émotion"}}).size(), 0u);

  // 25 names in all. The first 20 are one invalid name, one without a manifest line and 18 repeats
  // of amb1.mp3; the invalid one is dropped and repeats are kept, which leaves 19.
  json::Value names = json::Value::array();
  names.push_back("../bad.mp3");
  names.push_back("night_drive-loop.mp3");
  for (int i = 0; i < 23; ++i) names.push_back("amb1.mp3");
  const json::Value info = ok_value("cloud_music_info", {{"files", names}});
  ASSERT_EQ(info.size(), 19u);  // the first 20 names, one of them invalid
  // A valid name with no manifest line still gets an entry, with a title made from the file name
  // and no "tags" key. The url uses the BASE address of the manifest.
  EXPECT_EQ(info[0].dump(),
            R"({"file":"night_drive-loop.mp3","title":"night drive loop","en":"","dur":0.0,"url":"https://cdn.example/m/night_drive-loop.mp3"})");
  EXPECT_TRUE(info[1].contains("tags"));

  const json::Value rows = ok_value("cloud_music_rows", {{"limit", 200u}});
  // 62 tracks are longer than 40 seconds: the 60 rows of 41 seconds, amb1.mp3 and emo.mp3. A limit
  // of 200 is cut to 50, and the 30-second track never appears.
  ASSERT_EQ(rows.size(), 50u);
  for (const auto& r : rows) EXPECT_GT(r["dur"].get<double>(), 40.0);
  EXPECT_EQ(ok_value("cloud_music_rows", {{"limit", 0u}}).size(), 0u);
  EXPECT_EQ(service_.request_count(), 0u);  // the manifest is fresh
}

}  // namespace
}  // namespace zv::library
