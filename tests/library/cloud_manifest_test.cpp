/*
 * Checks how a cloud manifest is kept on disk, renewed from the service and turned into entries.
 * The loading tests run against a fake service and a scratch folder, with a clock held by the
 * fixture and file times set by hand, so ageing needs no waiting. A load answers from disk while
 * the manifest is at most 600 seconds old; after that it asks the service, sending the saved ETag
 * if there is one. A good answer replaces the manifest first and the ETag second, and a failed one
 * leaves both as they were. The parsing tests pass text straight to the functions and need neither
 * disk nor service.
 */
#include "library/cloud_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "records/files.h"
#include "tests/support/fake_service.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::FakeService;
using zv::testing::read_text;
using zv::testing::Reply;
using zv::testing::ScratchDir;
using Clock = std::chrono::system_clock;

// Both kinds are asked for at this one path; the query, kind=sfx or kind=music, tells them apart.
constexpr const char* kSoundPath = "/api_autoedit_lib.php";

// The count includes the file name: 8 gives the name and f1 to f7. Eight fields are the fewest a
// sound line may have, and 22 the fewest for a music line.
std::string sound_line(const std::string& file, std::size_t fields) {
  std::string line = file;
  for (std::size_t i = 1; i < fields; ++i) line += "\tf" + std::to_string(i);
  return line;
}

// Sets the access and modification times to one value, split into whole seconds and the remaining
// nanoseconds. ASSERT_EQ leaves just this function, so a calling test goes on after a failure
// here.
void set_mtime(const fs::path& file, Clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Returns a value, so it has to use EXPECT_EQ: the ASSERT macros compile in void functions only.
// The nanoseconds are kept, which lets a test compare the result with now_ for equality.
Clock::time_point mtime(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The clock and the reply are read through this at the time of each call, so a test can change
// now_, reply_ or options_ between two loads and the next load sees it.
class CloudManifestLoad : public ::testing::Test {
 protected:
  CloudManifestLoad() {
    options_.service_base = service_.base_url();
    options_.now = [this] { return now_; };
    service_.on("GET", kSoundPath, [this](const zv::testing::RecordedRequest&) { return reply_; });
  }
  fs::path manifest() const { return folder_ / "manifest.txt"; }
  fs::path etag() const { return folder_ / "manifest.etag"; }
  CloudManifest load() { return load_cloud_manifest(folder_, CloudKind::sound, options_); }
  // The file is written first and aged second, since writing sets its time to the real present,
  // which has nothing to do with now_.
  void stored(const std::string& text, std::chrono::seconds age) {
    fs::create_directories(folder_);
    ASSERT_TRUE(files::write_file(manifest(), text));
    set_mtime(manifest(), now_ - age);
  }

  FakeService service_;
  ScratchDir dir_;
  // Built from dir_, so it has to stay declared after it: members are initialised in the order of
  // declaration. The folder itself does not exist until a test or a load creates it.
  fs::path folder_ = dir_.path() / "cloud" / "sfx";
  Clock::time_point now_ = Clock::time_point(std::chrono::seconds(1'800'000'000));
  Reply reply_{200, "OK\n" + sound_line("new.wav", 8) + "\n", "text/plain", {{"ETag", "\"v2\""}}};
  ManifestOptions options_;
};

TEST_F(CloudManifestLoad, FreshForSixHundredSeconds) {
  // Exactly 600 seconds still counts as fresh and causes no request; 601 seconds, below, does.
  stored("OK\n" + sound_line("old.wav", 8) + "\n", 600s);
  EXPECT_EQ(load().entries.at(0).file, "old.wav");
  EXPECT_EQ(service_.request_count(), 0u);

  set_mtime(manifest(), now_ - 601s);
  const CloudManifest m = load();
  ASSERT_EQ(service_.request_count(), 1u);
  const auto request = *service_.last_request();
  EXPECT_EQ(request.query, "kind=sfx");
  EXPECT_EQ(m.entries.at(0).file, "new.wav");
  EXPECT_EQ(m.base, service_.base_url() + "/autoedit_lib/sfx/");
  EXPECT_EQ(read_text(etag()), "\"v2\"");
  // No temporary file may be left beside the manifest after a good load.
  EXPECT_FALSE(fs::exists(folder_ / "manifest.txt.tmp"));

  set_mtime(manifest(), now_ + 5s);  // modified in the future: not fresh
  (void)load();
  EXPECT_EQ(service_.request_count(), 2u);
}

TEST_F(CloudManifestLoad, IfNoneMatchOnlyWithAManifest) {
  fs::create_directories(folder_);
  // An ETag without its manifest must not be sent: a 304 would then confirm contents that are not
  // on disk.
  ASSERT_TRUE(files::write_file(etag(), "\"stale\"\n"));
  (void)load();
  ASSERT_EQ(service_.request_count(), 1u);
  EXPECT_FALSE(service_.last_request()->header("if-none-match")) << "no manifest: no condition";
  EXPECT_EQ(read_text(manifest()), reply_.body);

  // The spaces and the line break around the saved value are trimmed before it goes into the
  // header.
  ASSERT_TRUE(files::write_file(etag(), "  \"v2\"\n"));
  set_mtime(manifest(), now_ - 700s);
  reply_ = Reply{304, "", "text/plain", {}};
  const CloudManifest m = load();
  EXPECT_EQ(service_.last_request()->header("if-none-match"), "\"v2\"");
  EXPECT_EQ(read_text(manifest()), "OK\n" + sound_line("new.wav", 8) + "\n") << "304 keeps the contents";
  // The new time comes from the clock in the options, not from the system, which is why it equals
  // now_ exactly.
  EXPECT_EQ(mtime(manifest()), now_) << "304 renews the time";
  EXPECT_EQ(m.entries.size(), 1u);
  (void)load();
  EXPECT_EQ(service_.request_count(), 2u) << "fresh again after the 304";
}

TEST_F(CloudManifestLoad, AnswersThatAreNotManifestsChangeNothing) {
  const std::string good = "OK\n" + sound_line("keep.wav", 8) + "\n";
  stored(good, 601s);
  ASSERT_TRUE(files::write_file(etag(), "\"v1\""));
  // An answer needs both a good status and a body that begins with "OK"; "O" is cut short and the
  // 500 has the right body with the wrong status. Three of them bring a new ETag, so saving it by
  // mistake would show in the comparison with "v1".
  const Reply bad[] = {
      {200, "ERR no_access", "text/plain", {{"ETag", "\"v9\""}}},
      {200, "O", "text/plain", {{"ETag", "\"v9\""}}},
      {500, "OK but broken", "text/plain", {{"ETag", "\"v9\""}}},
      {404, "", "text/plain", {}},
  };
  for (const Reply& r : bad) {
    reply_ = r;
    // The manifest is made stale again in each round, so that all four answers are really asked
    // for, as the final count confirms.
    set_mtime(manifest(), now_ - 601s);
    EXPECT_EQ(load().entries.at(0).file, "keep.wav") << r.status << " " << r.body;
    EXPECT_EQ(read_text(manifest()), good);
    EXPECT_EQ(read_text(etag()), "\"v1\"");
  }
  EXPECT_EQ(service_.request_count(), 4u);
}

TEST_F(CloudManifestLoad, NetworkFailuresKeepTheLastManifest) {
  stored("OK\n" + sound_line("keep.wav", 8) + "\n", 601s);
  // The reply takes 5 seconds against a limit of 200 ms, so the load has to give up and use the
  // stored manifest.
  options_.timeout = 200ms;
  reply_.delay = 5s;
  EXPECT_EQ(load().entries.at(0).file, "keep.wav") << "time limit";
  options_.service_base = "http://127.0.0.1:1";
  EXPECT_EQ(load().entries.at(0).file, "keep.wav") << "refused connection";
  // The entries come from the disk, but the default base follows the service address of the
  // current options.
  EXPECT_EQ(load().base, "http://127.0.0.1:1/autoedit_lib/sfx/");
  ScratchDir empty;
  // With no stored manifest and no service the result is an empty manifest, not an error.
  EXPECT_TRUE(load_cloud_manifest(empty.path() / "none", CloudKind::sound, options_).entries.empty());
}

TEST_F(CloudManifestLoad, EtagSavedOnlyAfterTheManifest) {
  // A directory that is not empty stands under the manifest's name, so no file can be renamed over
  // it. Had the ETag been saved all the same, a later 304 could vouch for a manifest that was
  // never stored.
  fs::create_directories(manifest() / "in-the-way");  // the manifest cannot be replaced
  set_mtime(manifest(), now_ - 601s);
  (void)load();
  EXPECT_EQ(service_.request_count(), 1u);
  EXPECT_FALSE(fs::exists(etag()));
}

TEST_F(CloudManifestLoad, TamperedEtagFileAddsNoHeaders) {
  stored("OK\n", 601s);
  // The line break is inside the value, so trimming the ends does not remove it, and sent as it is
  // it would start a second header. The value is dropped whole: not even the part before the break
  // is sent.
  ASSERT_TRUE(files::write_file(etag(), "\"a\"\r\nX-Evil: 1"));
  (void)load();
  ASSERT_EQ(service_.request_count(), 1u);
  const auto request = *service_.last_request();
  EXPECT_FALSE(request.header("if-none-match"));
  EXPECT_FALSE(request.header("x-evil"));
}

TEST_F(CloudManifestLoad, MusicKindUsesItsOwnFiles) {
  // Takes the place of the reply set up by the fixture for the same path. The file is called m.mp3
  // only when the query asks for music, so the entry's name also checks the query.
  service_.on("GET", kSoundPath, [](const zv::testing::RecordedRequest& r) {
    return Reply{200, "OK\n" + sound_line(r.query == "kind=music" ? "m.mp3" : "x", 22) + "\n", "text/plain",
                 {{"ETag", "m1"}}};
  });
  const CloudManifest m = load_cloud_manifest(folder_, CloudKind::music, options_);
  EXPECT_EQ(m.entries.at(0).file, "m.mp3");
  EXPECT_EQ(m.base, service_.base_url() + "/autoedit_lib/music/");
  EXPECT_EQ(read_text(folder_ / "music.etag"), "m1");
  EXPECT_TRUE(fs::exists(folder_ / "music.txt"));
}

// The tab is left out while out is still empty, so the first field must not be empty. The callers
// put the file name there.
std::string join(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) out += (out.empty() ? "" : "\t") + f;
  return out;
}

// Eight lines go in and four come out. The dropped ones have seven fields, a leading dot, a space
// in the name, and a name of 80 characters. A bad line does not stop those around it from being
// read.
TEST(CloudManifestParse, SoundLines) {
  const std::string text = join({"a.wav", "x", "Удар", "Hits", "1.5", "5", "6", "7"}) + "\r\n" +
                           join({"b.wav", "x", "T", "F", "abc", "5", "6", "7", "Boom"}) + "\n" +
                           join({"c.wav", "x", "T", "F", "+2", "5", "6", "7", "", "Desc", "1,2,3", "freesound:1"}) + "\n" +
                           join({"d.wav", "x", "T", "F", "2", "5", "6", "7", "En", "Desc", "", "freesound"}) + "\n" +
                           join({"e.wav", "x", "T", "F", "2", "5", "6"}) + "\n" +
                           join({".hidden.wav", "x", "T", "F", "2", "5", "6", "7"}) + "\n" +
                           join({"has space.wav", "x", "T", "F", "2", "5", "6", "7"}) + "\n" +
                           join({std::string(80, 'n'), "x", "T", "F", "2", "5", "6", "7"}) + "\n";
  const CloudManifest m = parse_cloud_manifest(text, CloudKind::sound, "https://default/");
  ASSERT_EQ(m.entries.size(), 4u);
  EXPECT_EQ(m.base, "https://default/");
  CloudManifestEntry a;
  a.file = "a.wav";
  a.title = "Удар";
  a.folder = "Hits";
  a.dur = 1.5;
  EXPECT_EQ(m.entries[0], a) << "exactly 8 fields: en, descr, peaks and src empty";
  // The English title is appended to the description after " · ", and the separator stays even
  // when the description is empty. The fourth line shows the usual form, "Desc · En".
  EXPECT_EQ(m.entries[1].descr, " · Boom");
  EXPECT_EQ(m.entries[1].en, "Boom");
  EXPECT_EQ(m.entries[1].dur, 0.0) << "unparsable duration";
  EXPECT_EQ(m.entries[2].dur, 2.0);
  EXPECT_EQ(m.entries[2].descr, "Desc");
  EXPECT_EQ(m.entries[2].peaks, "1,2,3");
  EXPECT_EQ(m.entries[2].src, "freesound:1");
  EXPECT_EQ(m.entries[3].descr, "Desc · En");
  EXPECT_EQ(m.entries[3].src, "") << "too short a credit";
}

// The first line has exactly 22 fields, so the later columns are absent and their values stay
// empty or zero. The line of 21 fields is dropped, leaving three entries of four.
TEST(CloudManifestParse, MusicLines) {
  std::vector<std::string> f(22, "");
  f[0] = "m.mp3";
  f[2] = "Song";
  f[3] = "Pop";
  f[4] = "120.5";
  f[7] = "happy:0.8,calm:0.5,sad:0.2";
  f[8] = "rock";
  f[16] = "96";
  std::vector<std::string> long_line = f;
  long_line[0] = "n.mp3";
  // Adds empty fields up to index 25; the description, peaks and energy are then filled in at 23,
  // 24 and 25.
  long_line.resize(26);
  long_line[23] = "About";
  long_line[24] = "0.1,0.2";
  long_line[25] = "+7";
  std::vector<std::string> loud = long_line;
  loud[0] = "o.mp3";
  loud[25] = "300";
  std::vector<std::string> short_line(f.begin(), f.begin() + 21);
  short_line[0] = "p.mp3";
  const std::string text = join(f) + "\n" + join(long_line) + "\n" + join(loud) + "\n" + join(short_line) + "\n";
  const CloudManifest m = parse_cloud_manifest(text, CloudKind::music, "https://d/");
  ASSERT_EQ(m.entries.size(), 3u);
  // A mood with weight 0.5 is kept and one with 0.2 is not; the weights themselves are not stored.
  EXPECT_EQ(m.entries[0].moods, (std::vector<std::string>{"happy", "calm"}));
  EXPECT_EQ(m.entries[0].genres, "rock");
  EXPECT_EQ(m.entries[0].bpm, 96.0);
  EXPECT_EQ(m.entries[0].dur, 120.5);
  EXPECT_EQ(m.entries[0].descr, "");
  EXPECT_EQ(m.entries[0].energy, 0);
  EXPECT_EQ(m.entries[0].en, "");
  EXPECT_EQ(m.entries[1].descr, "About");
  EXPECT_EQ(m.entries[1].peaks, "0.1,0.2");
  EXPECT_EQ(m.entries[1].energy, 7);
  EXPECT_EQ(m.entries[2].energy, 0) << "300 does not fit";
}

TEST(CloudManifestParse, BaseLines) {
  const std::string lines = "OK\nBASE\thttps://first.example/\nBASE\thttp://plain.example/\nBASE\thttps://\n"
                            "BASE\thttps://last.example/\textra\n";
  EXPECT_EQ(parse_cloud_manifest(lines, CloudKind::sound, "https://d/").base, "https://") << "the last valid one";
  EXPECT_EQ(parse_cloud_manifest("BASE\thttps://a/\nBASE\thttps:/\n", CloudKind::sound, "d").base, "https://a/");
  EXPECT_EQ(parse_cloud_manifest("BASE\tftp://a.example/\n", CloudKind::sound, "d").base, "d");
  // The download's reading: the first BASE line, trimmed, and only when it is https.
  EXPECT_EQ(manifest_base_url(std::string("OK\nBASE\t http://a/ \nBASE\thttps://b/\n")), "http://a/");
  EXPECT_EQ(manifest_base_url(std::string("OK\nBASEX\tx\n")), std::nullopt);
  EXPECT_EQ(manifest_base_url(std::nullopt), std::nullopt);
  EXPECT_EQ(keep_https_url(std::string("https://b/")), "https://b/");
  EXPECT_EQ(keep_https_url(std::string("https://")), "https://");
  EXPECT_EQ(keep_https_url(std::string("http://b/")), std::nullopt);
  EXPECT_EQ(keep_https_url(std::string("https:/")), std::nullopt);
  EXPECT_EQ(default_lib_url(CloudKind::music, "http://s"), "http://s/autoedit_lib/music/");
}

TEST(CloudManifestParse, MoodNamesAndFileNames) {
  EXPECT_EQ(mood_names("happy:0.8,calm:0.5,sad:0.2"), (std::vector<std::string>{"happy", "calm"}));
  EXPECT_EQ(mood_names("solo"), (std::vector<std::string>{"solo"}));
  // An empty name ends the list, so "calm" is not reached; in the next case "b" is lost after the
  // empty item in the same way. A name without a weight, as in "solo", is kept.
  EXPECT_EQ(mood_names(":1,calm:2"), std::vector<std::string>{});
  EXPECT_EQ(mood_names("a:1,,b:2"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(mood_names(""), std::vector<std::string>{});
  for (const char* good : {"a", "A-b_c.9.mp3", "x."}) EXPECT_TRUE(is_cloud_file_name(good)) << good;
  for (const std::string& bad : {std::string(""), std::string(".a"), std::string("a/b"), std::string("a b"),
                                std::string("ü.mp3"), std::string(80, 'a'), std::string("a\tb")}) {
    EXPECT_FALSE(is_cloud_file_name(bad)) << bad;
  }
  // 79 characters is the longest name accepted; the list above refuses 80.
  EXPECT_TRUE(is_cloud_file_name(std::string(79, 'a')));
}

TEST(CloudMusicInfo, FoundAndFallbackEntries) {
  CloudManifestEntry e;
  e.file = "song.mp3";
  e.title = "Song";
  e.en = "Song EN";
  e.dur = 12.5;
  e.genres = "";
  e.moods = {"happy", "calm"};
  e.descr = "";
  const std::vector<CloudManifestEntry> entries = {e};
  // genres and descr are empty here, so tags holds just the two moods, with a space before,
  // between and after them.
  EXPECT_EQ(cloud_music_info_entry("song.mp3", entries, "https://b/")->dump(),
            R"({"file":"song.mp3","title":"Song","en":"Song EN","dur":12.5,"url":"https://b/song.mp3","tags":" happy calm "})");
  // Without a matching entry the title is made from the file name: the extension goes and '_' and
  // '-' become spaces. Spaces at the ends are trimmed, so "_a-b_" gives "a b". An invalid name
  // gives no entry at all.
  EXPECT_EQ(cloud_music_info_entry("my_track-01.mp3", entries, "https://b/")->dump(),
            R"({"file":"my_track-01.mp3","title":"my track 01","en":"","dur":0.0,"url":"https://b/my_track-01.mp3"})");
  EXPECT_EQ((*cloud_music_info_entry("_a-b_", entries, "u/"))["title"], "a b");
  EXPECT_FALSE(cloud_music_info_entry("a/b.mp3", entries, "u/"));
  CloudManifestEntry odd = e;
  // JSON has no way to write NaN, so such a duration comes out as null.
  odd.dur = NAN;
  EXPECT_EQ((*cloud_music_info_entry("song.mp3", {odd}, "u/"))["dur"], nullptr);
}

}  // namespace
}  // namespace zv::library
