/*
 * Builds trees of empty files in scratch folders and checks which ones the sound walk reports,
 * with which paths and relative names, and where it stops. Names alone decide here, since the
 * files hold no audio. The visiting walk is held to the collecting one, so both must agree on
 * order and text. The last two tests touch no disk: they check the folded keys made from paths,
 * and the containment test that works on those keys.
 */
#include "library/sound_files.h"

#include <algorithm>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "records/files.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::ScratchDir;

// Makes missing parents first, so a test can name a file at any depth. A failed ASSERT leaves only
// this helper, not the test that called it.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(files::write_file(p, ""));
}

// Sorting lets a test compare the set found without depending on the order in which the system
// lists a folder.
std::vector<std::string> rels(const std::vector<SoundFile>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.rel);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SoundFilesTest, OnlySoundExtensionsInAnyCase) {
  ScratchDir dir;
  for (const char* name : {"Clap.WAV", "kick.Mp3", "pad.aiff", "notes.txt", ".hidden.wav", "voice.opus", "wav",
                           "strange.", "Loop.FlAc", "Рёв.OGG", "Song.m4a"})
    touch(dir.path() / name);
  // The order is by bytes: ASCII capitals come before small letters, and Cyrillic, whose UTF-8
  // bytes are above 0x7F, comes last.
  EXPECT_EQ(rels(collect_sound_files(dir.path())),
            (std::vector<std::string>{"Clap.WAV", "Loop.FlAc", "Song.m4a", "kick.Mp3", "Рёв.OGG"}));
}

TEST(SoundFilesTest, SkippedFoldersAreNotEnteredButOtherCasesAre) {
  ScratchDir dir;
  for (const char* folder : {"Обрезанные звуки", "Музыка — фрагменты", "__MACOSX", ".git"})
    touch(dir.path() / folder / "a.wav");
  // Skipped names match exactly, so the same names in another case are ordinary folders and their
  // sounds must appear.
  for (const char* folder : {"обрезанные звуки", "МУЗЫКА — ФРАГМЕНТЫ", "__macosx"}) touch(dir.path() / folder / "b.wav");
  EXPECT_EQ(rels(collect_sound_files(dir.path())),
            (std::vector<std::string>{"__macosx/b.wav", "МУЗЫКА — ФРАГМЕНТЫ/b.wav", "обрезанные звуки/b.wav"}));
}

TEST(SoundFilesTest, WalksTwelveLevelsDeep) {
  ScratchDir dir;
  fs::path folder = dir.path();
  std::vector<std::string> expected;
  std::string rel;
  for (int level = 0; level <= 14; ++level) {
    const std::string name = "level" + std::to_string(level) + ".wav";
    touch(folder / name);
    // Level 0 lies in the root itself, so level 12 is twelve folders down and still found. Levels
    // 13 and 14 exist on disk but must be missing from the result.
    if (level <= 12) expected.push_back(rel + name);
    folder /= "d" + std::to_string(level + 1);
    rel += "d" + std::to_string(level + 1) + "/";
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rels(collect_sound_files(dir.path())), expected);
}

TEST(SoundFilesTest, LinksAreNotFollowed) {
  ScratchDir dir;
  ScratchDir elsewhere;
  touch(elsewhere.path() / "outside.wav");
  touch(dir.path() / "real.wav");
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "linked folder");
  fs::create_symlink(elsewhere.path() / "outside.wav", dir.path() / "linked.wav");
  // Points back at the root being walked: following it would meet real.wav again under loop/.
  fs::create_directory_symlink(dir.path(), dir.path() / "loop");
  const auto found = collect_sound_files(dir.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, dir.path() / "real.wav");
  EXPECT_EQ(found[0].rel, "real.wav");
}

TEST(SoundFilesTest, PathsAndRelativeNames) {
  ScratchDir dir;
  touch(dir.path() / "a" / "b" / "c" / "deep.wav");
  touch(dir.path() / "top.mp3");
  touch(dir.path() / std::string("bad\xff name.wav"));
  const auto found = collect_sound_files(dir.path());
  // The byte 0xFF is not valid UTF-8, so rel carries U+FFFD in its place. The path must keep the
  // raw byte, or the existence check below would not find the file.
  EXPECT_EQ(rels(found), (std::vector<std::string>{"a/b/c/deep.wav", "bad\xEF\xBF\xBD name.wav", "top.mp3"}));
  for (const auto& f : found) EXPECT_TRUE(fs::exists(f.path)) << f.path;
  // Pre-order: a folder's sounds come where the folder was met; an explicit root keeps rel relative to it.
  std::vector<SoundFile> out;
  collect_sound_files(dir.path(), dir.path() / "a", 1, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rel, "a/b/c/deep.wav");
  // The visiting walk meets the same sounds in the same order, with the same texts, also from a
  // root given with a trailing "/"; its folder handle opens the file by name.
  for (const fs::path& root : {dir.path(), fs::path(dir.path().string() + "/")}) {
    const auto listed = collect_sound_files(root);
    std::vector<std::pair<std::string, std::string>> seen;
    walk_sound_files(root, [&](const SoundFileVisit& v) {
      // Copied into owned strings, so the comparison after the walk does not depend on how long
      // the visit's texts live.
      seen.emplace_back(std::string(v.path), std::string(v.rel));
      struct stat st {};
      // The bare name is resolved against folder_fd, which must therefore still be open during the
      // visit.
      EXPECT_EQ(::fstatat(v.folder_fd, v.name, &st, 0), 0) << v.path;
    });
    ASSERT_EQ(seen.size(), listed.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].first, listed[i].path.native());
      EXPECT_EQ(seen[i].second, listed[i].rel);
    }
  }
}

TEST(SoundFilesTest, StopsAtOneHundredThousandSounds) {
  ScratchDir dir;
  for (int folder = 0; folder < 3; ++folder) {
    const fs::path sub = dir.path() / ("f" + std::to_string(folder));
    fs::create_directories(sub);
    // Three folders of 50,000 make 150,000 sounds, more than the limit. The walk must return
    // exactly the limit, neither everything nor an empty list.
    for (int i = 0; i < 50'000; ++i) ASSERT_TRUE(files::write_file(sub / (std::to_string(i) + ".wav"), ""));
  }
  EXPECT_EQ(collect_sound_files(dir.path()).size(), kMaxSoundFiles);
}

TEST(SoundFilesTest, PathKeys) {
  // Keys fold case, turn "/" into "\\" and drop trailing separators, so the root and an empty path
  // both give an empty key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Users/A/SFX/Boom.wav", "\\users\\a\\sfx\\boom.wav"},
      {"/Users/A/SFX/", "\\users\\a\\sfx"},
      {"/Users/A/SFX\\\\", "\\users\\a\\sfx"},
      {"/", ""},
      {"", ""},
      {"/Звуки/УДАР Ёлки.WAV", "\\звуки\\удар ёлки.wav"},
      {"/ΟΔΟΣ", "\\οδος"},
      {"/ΟΔΟΣ/", "\\οδος"},
      {"/ΟΔΟΣ/ΣΑΣ.wav", "\\οδος\\σασ.wav"},  // a sigma before ".wav" is not final
      {"/ΟΔΟΣ/ΣΑΣ", "\\οδος\\σας"},
      {"/İstanbul", "\\i\xCC\x87stanbul"},  // full mapping: I with dot above becomes two code points
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(sfx_path_key(path), key) << path;
  EXPECT_EQ(sfx_path_key(fs::path("/A/b.WAV")), sfx_path_key(std::string("/a/B.wav")));
  // Either separator gives the same key.
  EXPECT_EQ(sfx_path_key("/Музыка/Трек.mp3"), sfx_path_key("\\музыка\\трек.MP3"));
}

TEST(SoundFilesTest, PathIsInside) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  // A folder is not inside itself, "/x/yz" only shares leading letters with "/x/y", and ".." is
  // resolved before comparing: "/x/y/../z/c.wav" is really "/x/z/c.wav". A name such as "..a" is
  // an ordinary folder.
  const Case cases[] = {
      {"/x/y/a/b/c.wav", "/x/y", true},
      {"/x/yz/c.wav", "/x/y", false},
      {"/x/y", "/x/y", false},
      {"/x/y/", "/x/y", false},
      {"/x/y/../z/c.wav", "/x/y", false},
      {"/x/y/a/..", "/x/y", false},
      {"/x/y/..a/c.wav", "/x/y", true},
      {"/X/Y/Звук.wav", "/x/y/", true},
      {"/x", "/x/y", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_is_inside(sfx_path_key(c.path), sfx_path_key(c.folder)), c.inside) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace zv::library
