/*
 * Checks the commands that keep the source folders, the export folder, the volume and the cloud
 * library switches, and the folder helpers beneath them. The command tests send a name with JSON
 * arguments through the fixture, then compare the reply and the stored settings; their tables run
 * top to bottom on one state, so the order of rows matters. The later tests call move_tree() and
 * folder_size() directly on scratch folders.
 */
#include "library/folders.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "commands/reply.h"
#include "core/data_dirs.h"
#include "core/settings_store.h"
#include "records/files.h"
#include "tests/library/library_fixture.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::read_text;
using zv::testing::ScratchDir;

using testing::write_file;

using Lists = std::vector<std::string>;

class FolderCommands : public testing::LibraryCommands {
 protected:
  // Loads the settings anew after a command, so a reply that is right while the stored lists are
  // wrong still fails. The step text tells which table row broke.
  void expect_lists(const Lists& sfx, const Lists& music, const Lists& split, const std::string& step) {
    const Config c = load_config();
    EXPECT_EQ(c.sfx_paths, sfx) << step;
    EXPECT_EQ(c.music_paths, music) << step;
    EXPECT_EQ(c.split_paths, split) << step;
  }
};

TEST_F(FolderCommands, SettingsCommandsTable) {
  struct Step {
    const char* command;
    json::Value args;
    json::Value reply;
    // The lists are the full state after the row, not the change it makes, so a row also shows
    // which lists a command must leave alone.
    Lists sfx, music, split;  // the lists afterwards
  };
  // Only the exact section "music" picks the music list; "Music", null and no section mean sound
  // effects. A split path goes into all three lists, each time just where it is absent: adding /a,
  // already a sound folder, extends music and split alone. Removing /s from music keeps it split
  // while the sound list still has it; removing it there too drops it from the split list.
  const std::vector<Step> steps = {
      {"get_sfx_paths", json::Value::object(), json::Value::array(), {}, {}, {}},
      {"add_sfx_path", {{"path", "/a"}}, {"/a"}, {"/a"}, {}, {}},
      {"add_sfx_path", {{"path", "/m"}, {"section", "music"}}, {"/m"}, {"/a"}, {"/m"}, {}},
      {"add_sfx_path", {{"path", "/b"}, {"section", "Music"}}, {"/a", "/b"}, {"/a", "/b"}, {"/m"}, {}},
      {"add_sfx_path", {{"path", "/a"}, {"section", nullptr}}, {"/a", "/b"}, {"/a", "/b"}, {"/m"}, {}},
      {"add_sfx_path", {{"path", "/A"}}, {"/a", "/b", "/A"}, {"/a", "/b", "/A"}, {"/m"}, {}},
      {"remove_sfx_path", {{"path", "/A"}}, {"/a", "/b"}, {"/a", "/b"}, {"/m"}, {}},
      {"add_split_path", {{"path", "/s"}}, nullptr, {"/a", "/b", "/s"}, {"/m", "/s"}, {"/s"}},
      {"add_split_path", {{"path", "/a"}}, nullptr, {"/a", "/b", "/s"}, {"/m", "/s", "/a"}, {"/s", "/a"}},
      {"add_split_path", {{"path", "/s"}}, nullptr, {"/a", "/b", "/s"}, {"/m", "/s", "/a"}, {"/s", "/a"}},
      {"remove_sfx_path", {{"path", "/s"}, {"section", "music"}}, {"/m", "/a"}, {"/a", "/b", "/s"}, {"/m", "/a"},
       {"/s", "/a"}},
      {"remove_sfx_path", {{"path", "/s"}}, {"/a", "/b"}, {"/a", "/b"}, {"/m", "/a"}, {"/a"}},
      {"remove_sfx_path", {{"path", "/nowhere"}}, {"/a", "/b"}, {"/a", "/b"}, {"/m", "/a"}, {"/a"}},
      {"get_split_paths", json::Value::object(), {"/a"}, {"/a", "/b"}, {"/m", "/a"}, {"/a"}},
      {"get_sfx_paths", {{"section", "music"}}, {"/m", "/a"}, {"/a", "/b"}, {"/m", "/a"}, {"/a"}},
      {"get_sfx_paths", {{"section", "sfx"}}, {"/a", "/b"}, {"/a", "/b"}, {"/m", "/a"}, {"/a"}},
  };
  for (const Step& s : steps) {
    const std::string name = std::string(s.command) + " " + s.args.dump();
    EXPECT_EQ(ok_value(s.command, s.args), s.reply) << name;
    expect_lists(s.sfx, s.music, s.split, name);
  }
  // Without a path the command fails; the section alone does not make it valid.
  EXPECT_FALSE(call("add_sfx_path", {{"section", "music"}}).ok) << "path is required";
}

TEST_F(FolderCommands, AddingAListedPathStillRewritesTheFile) {
  ok_value("add_sfx_path", {{"path", "/a"}});
  const fs::path file = data_dir() / "config.json";
  Config c = load_config();
  std::string spaced = config_to_text(c);
  // White space after the opening brace changes the text but not the settings, so a rewrite can be
  // told from a file left alone: the text must return to what config_to_text() gives.
  spaced.insert(1, "\n  ");
  ASSERT_TRUE(files::write_file(file, spaced));
  EXPECT_EQ(ok_value("add_sfx_path", {{"path", "/a"}}), json::Value({"/a"}));
  EXPECT_EQ(read_text(file), config_to_text(c));
}

TEST_F(FolderCommands, ExportImportVolumeAndSwitches) {
  // The export folder before one is set, and so the parent of both import folders in the first
  // rows.
  const std::string music_dir = path_text(music_app_dir());
  struct Step {
    const char* command;
    json::Value args;
    json::Value reply;
  };
  // An empty export path is kept as empty, and the import folder then becomes the bare relative
  // name. The cloud switch differs from the folder commands: there no section, or an inexact one
  // such as "SFX", means music, so that row turns music on and leaves the sound switch off.
  const std::vector<Step> steps = {
      {"get_export_path", json::Value::object(), music_dir},
      {"get_import_dir", json::Value::object(), music_dir + "/Добавленные звуки"},
      {"get_import_dir", {{"section", "music"}}, music_dir + "/Добавленная музыка"},
      {"set_export_path", {{"path", "/x/out"}}, nullptr},
      {"get_export_path", json::Value::object(), "/x/out"},
      {"get_import_dir", {{"section", "Music"}}, "/x/out/Добавленные звуки"},
      {"set_export_path", {{"path", ""}}, nullptr},
      {"get_export_path", json::Value::object(), ""},
      {"get_import_dir", {{"section", "music"}}, "Добавленная музыка"},
      {"get_sfx_volume", json::Value::object(), commands::reply::f32(0.3f)},
      {"set_sfx_volume", {{"volume", 0.55}}, nullptr},
      {"get_sfx_volume", json::Value::object(), commands::reply::f32(0.55f)},
      {"get_previews_path", json::Value::object(), (data_dir() / "previews").string()},
      {"get_sfx_cloud_lib", json::Value::object(), {{"enabled", true}, {"count", 0}}},
      {"set_sfx_cloud_lib", {{"enabled", false}}, nullptr},
      {"get_sfx_cloud_lib", json::Value::object(), {{"enabled", false}, {"count", 0}}},
      {"get_sfx_cloud_lib", {{"section", "sfx"}}, {{"enabled", true}, {"count", 0}}},
      {"set_sfx_cloud_lib", {{"enabled", false}, {"section", "sfx"}}, nullptr},
      {"set_sfx_cloud_lib", {{"enabled", true}, {"section", "SFX"}}, nullptr},
      {"get_sfx_cloud_lib", {{"section", "sfx"}}, {{"enabled", false}, {"count", 0}}},
      {"get_sfx_cloud_lib", {{"section", "music"}}, {{"enabled", true}, {"count", 0}}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(ok_value(s.command, s.args), s.reply) << s.command << " " << s.args.dump();
  }
  EXPECT_FALSE(fs::exists(data_dir() / "previews")) << "nothing is created";
}

TEST_F(FolderCommands, CloudLibraryCounts) {
  const fs::path sound = *cloud_sound_dir();
  const fs::path music = *cloud_music_dir();
  EXPECT_EQ(sound, *studio_data_dir() / "cloud" / "sfx");
  EXPECT_EQ(music, data_dir() / "cloud_lib");
  const std::string eight = "a.wav\t1\tT\tF\t1.5\t5\t6\t7";
  const std::string seven = "b.wav\t1\tT\tF\t1.5\t5\t6";
  // Lines with at least eight tab-separated fields count: the first, with its carriage return, the
  // one with ten fields and the .bad one make 3. The line with seven fields, OK and BASE do not.
  write_file(sound / "manifest.txt", "OK\nBASE\thttps://cdn.example/x/\n" + eight + "\r\n" + seven + "\n" + eight +
                                  "\t8\t9\n.bad\t1\t2\t3\t4\t5\t6\t7");
  // The name and f1 to f21 make 22 fields. The eight-field line that counts as a sound does not
  // count as music, so the answer is 1.
  std::string music_line = "m.mp3";
  for (int i = 1; i < 22; ++i) music_line += "\tf" + std::to_string(i);
  write_file(music / "music.txt", "OK\n" + music_line + "\n" + eight + "\n");
  EXPECT_EQ(ok_value("get_sfx_cloud_lib", {{"section", "sfx"}})["count"], 3) << "file names are not checked here";
  EXPECT_EQ(ok_value("get_sfx_cloud_lib")["count"], 1);
  write_file(music / "music.txt", "OK\nBASE\thttps://cdn.example/\n");
  EXPECT_EQ(ok_value("get_sfx_cloud_lib")["count"], 0);
  // One invalid byte makes the whole file count as 0, although its line has all its fields.
  write_file(music / "music.txt", "OK\n" + music_line + "\xFF\n");
  EXPECT_EQ(ok_value("get_sfx_cloud_lib")["count"], 0) << "not UTF-8";
}

TEST_F(FolderCommands, LibraryStoreWithoutMove) {
  write_file(*cloud_music_dir() / "files" / "m.mp3", std::string(1000, 'm'));
  write_file(*cloud_sound_dir() / "files" / "named" / "Boom.wav", std::string(30, 's'));
  write_file(*cloud_sound_dir() / "files" / "b.wav", std::string(300, 's'));
  // Both stores are summed with their subfolders: 1000 + 30 + 300 = 1330 bytes.
  EXPECT_EQ(ok_value("get_lib_store"), json::Value({{"path", ""}, {"missing", false}, {"bytes", 1330}}));
}

TEST_F(FolderCommands, LibraryStoreThroughLinks) {
  ScratchDir store;
  const fs::path library = store.path() / "Zelvo Library";
  write_file(library / "Music" / "m.mp3", std::string(1000, 'm'));
  write_file(library / "Music" / "sub" / "x.mp3", std::string(24, 'x'));
  fs::create_symlink("m.mp3", library / "Music" / "link.mp3");  // counts its own size: 5 bytes
  fs::create_directories(*cloud_music_dir());
  fs::create_directories(*cloud_sound_dir());
  fs::create_directory_symlink(library / "Music", *cloud_music_dir() / "files");
  // The target does not exist, so this link alone makes the store missing, while the bytes of the
  // music link are still counted.
  fs::create_directory_symlink(store.path() / "unplugged" / "Sound FX", *cloud_sound_dir() / "files");
  // 1000 + 24 + 5 = 1029 bytes. The path is the parent of the folder the music link points to.
  EXPECT_EQ(ok_value("get_lib_store"),
            json::Value({{"path", library.string()}, {"missing", true}, {"bytes", 1029}}));

  // A relative target with a trailing slash still names its parent.
  const std::vector<StorageFolder> relative = {{store.path() / "rel", "Music"}};
  // The path comes from the link's own text and is not made absolute, yet the target is found
  // relative to the link's folder, so it is not missing.
  fs::create_directory_symlink("Zelvo Library/Music/", store.path() / "rel");
  const LibraryStoreInfo info = library_store_info(relative);
  EXPECT_EQ(info.path, "Zelvo Library");
  EXPECT_FALSE(info.missing);
}

TEST(MoveTree, NeverOverwrites) {
  ScratchDir dir;
  const fs::path src = dir.path() / "src";
  const fs::path dst = dir.path() / "deep" / "dst";
  write_file(src / "a.wav", "a");
  write_file(src / "sub" / "b.wav", "b");
  write_file(src / "clash.wav", "new");
  write_file(dst / "clash.wav", "old");
  // A clash is no failure: the move succeeds and both versions stay where they were. The emptied
  // subfolder goes from the source.
  ASSERT_TRUE(move_tree(src, dst));
  EXPECT_EQ(read_text(dst / "a.wav"), "a");
  EXPECT_EQ(read_text(dst / "sub" / "b.wav"), "b");
  EXPECT_EQ(read_text(dst / "clash.wav"), "old");
  EXPECT_EQ(read_text(src / "clash.wav"), "new") << "the clashing entry stays in the source";
  EXPECT_FALSE(fs::exists(src / "a.wav"));
  EXPECT_FALSE(fs::exists(src / "sub"));

  const auto missing = move_tree(dir.path() / "none", dst);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  write_file(dir.path() / "file", "x");
  // The parent in this path is a regular file, so no folder can be created under it.
  EXPECT_FALSE(move_tree(src, dir.path() / "file" / "t").ok()) << "the target cannot be made";
}

// Between file systems every file is copied (contents and permissions) and then removed.
TEST(MoveTree, CopiesAcrossFileSystems) {
  std::string pattern = "/dev/shm/zv-move-XXXXXX";
  // mkdtemp() puts the real name into the pattern's own buffer, so the path is built from the
  // pattern after the call.
  if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const fs::path other(pattern);
  ScratchDir dir;
  struct stat a {}, b {};
  // Equal device numbers mean one file system, where the copying branch would not be reached. The
  // folder is no ScratchDir and has to be removed by hand before the skip.
  if (::stat(other.c_str(), &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  const fs::path src = other / "src";
  write_file(src / "run.sh", "#!/bin/sh\n");
  fs::permissions(src / "run.sh", fs::perms(0750));
  write_file(src / "sub" / "b.wav", std::string(200'000, 'b'));
  write_file(src / "clash.wav", "new");
  write_file(dir.path() / "dst" / "clash.wav", "old");
  // All results are read into locals and the shared memory folder is removed before the first
  // check, because a failing ASSERT returns at once and would leave it behind.
  const Status moved = move_tree(src, dir.path() / "dst");
  const std::string run = read_text(dir.path() / "dst" / "run.sh");
  const auto perms = fs::status(dir.path() / "dst" / "run.sh").permissions();
  const std::string b_text = read_text(dir.path() / "dst" / "sub" / "b.wav");
  const bool src_run_gone = !fs::exists(src / "run.sh");
  const std::string clash_dst = read_text(dir.path() / "dst" / "clash.wav");
  const std::string clash_src = read_text(src / "clash.wav");
  fs::remove_all(other);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(run, "#!/bin/sh\n");
  EXPECT_EQ(perms, fs::perms(0750));
  EXPECT_EQ(b_text.size(), 200'000u);
  EXPECT_TRUE(src_run_gone);
  EXPECT_EQ(clash_dst, "old");
  EXPECT_EQ(clash_src, "new");
}

TEST(FolderSize, CountsFilesAndLinksNotTheirTargets) {
  ScratchDir dir;
  write_file(dir.path() / "a", std::string(10, 'a'));
  write_file(dir.path() / "d" / "b", std::string(7, 'b'));
  write_file(dir.path() / "far" / "big", std::string(5000, 'x'));
  fs::create_directory_symlink(dir.path() / "far", dir.path() / "d" / "l");
  // A link's size is the length of its target text, here the full path of "far"; the 5000 bytes
  // behind it are not counted.
  const std::uint64_t link_size = (dir.path() / "far").string().size();
  EXPECT_EQ(folder_size(dir.path() / "d"), 7 + link_size);
  EXPECT_EQ(folder_size(dir.path() / "none"), 0u);
}

}  // namespace
}  // namespace zv::library
