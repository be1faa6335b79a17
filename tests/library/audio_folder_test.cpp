// The looks into one chosen folder: its sorted audio files, its kind, pages of files, probes.

#include "library/audio_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "tests/library/library_fixture.h"
#include "tests/support/scratch_dir.h"

namespace zv::library::testing {
namespace {

namespace fs = std::filesystem;

// Works on the text of the paths alone, so links are not resolved and the disk is not read. The
// order of the input is kept, which lets the callers check the sorting along with the contents.
std::vector<std::string> rel_paths(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.lexically_relative(root).string());
  return out;
}

// The files are empty, so they are chosen by name and not by content. In the expected order
// "Drums/Kick.wav" comes after "d.mp3" because '.' sorts before 'r' once both are lower-cased, and
// "ärger2.wav" follows "Ärger.wav" because '.' sorts before '2'.
TEST(CollectAudioFiles, SortsByLowerCasedPathAndSkipsTheProgramsOwnAndHiddenFolders) {
  zv::testing::ScratchDir dir;
  const fs::path root = dir.path() / "root";
  for (const char* name : {"b.wav", "A.WAV", "c.Flac", "d.mp3", "e.ogg", "f.m4a", "notes.txt", "noext", "x.wav.bak",
                           "Drums/Kick.wav", "Обрезанные звуки/cut.wav", "Музыка — фрагменты/loop.wav",
                           ".hidden/h.wav", ".dot.wav", "Zeta/Ärger.wav", "zeta/ärger2.wav"})
    write_file(root / name, "");
  // The target lies outside root, so linked.wav can reach the list only by way of the link.
  fs::create_directories(dir.path() / "outside");
  write_file(dir.path() / "outside" / "linked.wav", "");
  fs::create_directory_symlink(dir.path() / "outside", root / "Link");

  const auto files = collect_audio_files(root);
  EXPECT_EQ(rel_paths(files, root),
            (std::vector<std::string>{"A.WAV", "b.wav", "c.Flac", "d.mp3", "Drums/Kick.wav", "e.ogg", "f.m4a",
                                      "Zeta/Ärger.wav", "zeta/ärger2.wav"}))
      << "the link to a folder is not followed";
}

// Each level holds one file, so the number of files found equals the number of levels entered.
// "at…" sorts before "l…", which puts a shallower file ahead of the deeper ones and makes back()
// the deepest file reached.
TEST(CollectAudioFiles, EntersTenLevelsBelowTheFolder) {
  zv::testing::ScratchDir dir;
  fs::path level = dir.path();
  for (int i = 1; i <= 11; ++i) {
    level /= "l" + std::to_string(i);
    write_file(level / ("at" + std::to_string(i) + ".wav"), "");
  }
  const auto files = collect_audio_files(dir.path());
  ASSERT_EQ(files.size(), 10u);
  EXPECT_EQ(files.back().filename(), "at10.wav");  // l1/…/l10 is level 10; l11 is not entered
}

// Up to 60 files all positions are taken. Above that the expected values fit k * n / 60 rounded
// down: 61 files give 0 to 59, so the last file is never picked, and 120 files give every second
// one.
TEST(CollectAudioFiles, KindSamplePositions) {
  EXPECT_EQ(kind_sample_positions(60).size(), 60u);
  EXPECT_EQ(kind_sample_positions(60).back(), 59u);
  const auto of61 = kind_sample_positions(61);
  ASSERT_EQ(of61.size(), 60u);
  for (std::size_t k = 0; k < 60; ++k) EXPECT_EQ(of61[k], k);
  const auto of120 = kind_sample_positions(120);
  ASSERT_EQ(of120.size(), 60u);
  for (std::size_t k = 0; k < 60; ++k) EXPECT_EQ(of120[k], 2 * k);
  EXPECT_TRUE(kind_sample_positions(0).empty());
}

// Files named "<L|S|X><nnn>.wav": long, short, or not decodable, as the injected probe answers.
struct NamedProbe {
  // Guards probed, so that calls from several threads do not race on the vector.
  std::mutex mutex;
  std::vector<std::string> probed;
  // The returned function keeps a pointer to this object, so the NamedProbe has to outlive it.
  // 30.0 and 29.999 lie on either side of the limit: a file of exactly 30 seconds counts as long.
  DurationProbe fn() {
    return [this](const fs::path& p) -> std::optional<double> {
      std::lock_guard lock(mutex);
      probed.push_back(p.filename().string());
      switch (p.filename().string()[0]) {
        case 'L': return 30.0;
        case 'S': return 29.999;
        default: return std::nullopt;
      }
    };
  }
};

// The number is padded to three digits so that sorting by name is also sorting by number: S009
// comes before S010. This holds below 1000. Empty contents are enough because NamedProbe answers
// from the name.
void make_files(const fs::path& folder, char kind, int count, int first = 0) {
  for (int i = first; i < first + count; ++i) write_file(folder / fmt::format("{}{:03}.wav", kind, i), "");
}

TEST(AudioFolderKind, ProbesSixtySpreadFilesAndJudgesByTheLongShare) {
  zv::testing::ScratchDir dir;
  make_files(dir.path(), 'S', 61);
  NamedProbe probe;
  EXPECT_EQ(rec::to_value(audio_folder_kind(dir.path(), probe.fn())).dump(), R"({"kind":"sfx","short":60,"long":0})");
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) expected.push_back(fmt::format("S{:03}.wav", i));
  EXPECT_EQ(probe.probed, expected) << "the 61st file is left out";

  struct Case {
    int long_files, short_files, failing;
    const char* kind;
  };
  // The share is long files among the decoded ones: 17 of 20 is music, 3 of 20 is sfx and 4 of 20
  // is already mix. With nothing decoded the kind is sfx. Seven failing files beside 17 and 3
  // change neither the kind nor the two counts.
  for (const Case c : {Case{17, 3, 0, "music"}, Case{3, 17, 0, "sfx"}, Case{4, 16, 0, "mix"}, Case{0, 0, 5, "sfx"},
                       Case{17, 3, 7, "music"}}) {
    zv::testing::ScratchDir folder;
    make_files(folder.path(), 'L', c.long_files);
    make_files(folder.path(), 'S', c.short_files);
    make_files(folder.path(), 'X', c.failing);
    NamedProbe p;
    const AudioFolderKind kind = audio_folder_kind(folder.path(), p.fn());
    EXPECT_EQ(kind.kind, c.kind) << c.long_files << " long, " << c.short_files << " short";
    EXPECT_EQ(kind.long_count, static_cast<std::uint64_t>(c.long_files));
    EXPECT_EQ(kind.short_count, static_cast<std::uint64_t>(c.short_files));
  }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FinderFolderCommands : public LibraryCommands {};

TEST_F(FinderFolderCommands, PagesTheFolderAHundredAtATime) {
  zv::testing::ScratchDir dir;
  const fs::path root = dir.path() / "Pack";
  make_files(root, 'S', 150);
  write_file(root / "Drums" / "Kicks" / "Take.01.wav", "");

  const auto page = [&](std::uint64_t offset, std::uint64_t limit) {
    return ok_value("audio_find_files", json::Value{{"path", root.string()}, {"offset", offset}, {"limit", limit}});
  };
  // A limit of 500 is cut to 100 items, while total still counts all 151 files.
  const json::Value all = page(0, 500);
  EXPECT_EQ(all["total"], 151);
  ASSERT_EQ(all["items"].size(), 100u);
  // "drums" sorts before "s000", so the nested file comes first. The name loses just its last
  // extension, "Take.01.wav" becoming "Take.01", and rel is the folder below root, empty for files
  // directly in it.
  EXPECT_EQ(all["items"][0].dump(),
            json::Value({{"path", (root / "Drums/Kicks/Take.01.wav").string()}, {"name", "Take.01"}, {"rel", "Drums/Kicks"}}).dump());
  EXPECT_EQ(all["items"][1].dump(),
            json::Value({{"path", (root / "S000.wav").string()}, {"name", "S000"}, {"rel", ""}}).dump());
  EXPECT_EQ(page(150, 10)["items"].size(), 1u);
  EXPECT_EQ(page(0, 0)["items"].size(), 0u);
  // An offset at the end or past it is not an error: the page is empty and still carries the
  // total.
  EXPECT_EQ(page(151, 10).dump(), R"({"total":151,"items":[]})");
  EXPECT_EQ(page(1000, 10).dump(), R"({"total":151,"items":[]})");

  fs::create_directories(dir.path() / "Empty");
  EXPECT_EQ(ok_value("audio_find_files", json::Value{{"path", (dir.path() / "Empty").string()}, {"offset", 0u}, {"limit", 5u}}).dump(),
            R"({"total":0,"items":[]})");
  // A file given in place of a folder and a missing path get the same error, unlike the empty
  // folder above, which is a success.
  for (const fs::path& bad : {root / "S000.wav", dir.path() / "missing"})
    EXPECT_EQ(error_text("audio_find_files", json::Value{{"path", bad.string()}, {"offset", 0u}, {"limit", 5u}}), "Папка недоступна");
  // A fraction and a negative number are both refused, and the message has to name the offending
  // argument.
  for (const char* args : {R"({"offset": 1.5, "limit": 5})", R"({"offset": -1, "limit": 5})"}) {
    json::Value a = json::Value::parse(args);
    a["path"] = root.string();
    EXPECT_NE(error_text("audio_find_files", a).find("offset"), std::string::npos) << args;
  }
}

TEST_F(FinderFolderCommands, KindAndProbesThroughTheCommands) {
  zv::testing::ScratchDir dir;
  write_steady_level_wav(dir.path() / "level.wav");
  write_file(dir.path() / "notes.txt", "not a sound");
  const std::string level = (dir.path() / "level.wav").string();
  // The answer has one element for each path, in the order asked. A missing file, a folder and a
  // text file give null in their places without failing the whole call.
  const json::Value probed = ok_value(
      "audio_probe", json::Value{{"paths", {(dir.path() / "missing.wav").string(), level, dir.path().string(),
                                            (dir.path() / "notes.txt").string()}}});
  ASSERT_EQ(probed.size(), 4u);
  EXPECT_TRUE(probed[0].is_null());
  EXPECT_DOUBLE_EQ(probed[1].get<double>(), 3.0);
  EXPECT_TRUE(probed[2].is_null());
  EXPECT_TRUE(probed[3].is_null());

  // notes.txt is not an audio file and is not counted; the three-second level.wav is the one short
  // file.
  EXPECT_EQ(ok_value("audio_find_kind", json::Value{{"path", dir.path().string()}}).dump(),
            R"({"kind":"sfx","short":1,"long":0})");
  // A missing folder is answered like an empty one here, whereas audio_find_files reports an error
  // for it.
  EXPECT_EQ(ok_value("audio_find_kind", json::Value{{"path", (dir.path() / "missing").string()}}).dump(),
            R"({"kind":"sfx","short":0,"long":0})");
}

}  // namespace
}  // namespace zv::library::testing
