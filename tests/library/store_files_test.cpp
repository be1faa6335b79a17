// The rules every store of the library keeps: only a regular file within its bound is read (a
// FIFO, a device or a runaway file in its place gives the store's defaults at once), whatever a
// load refuses is kept as NAME.bad before a save replaces it, and the data folder and every store
// are the owner's only whatever the umask.

#include "library/store_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/cloud_manifest.h"
#include "library/covers.h"
#include "library/durations_cache.h"
#include "library/folders.h"
#include "library/metadata_store.h"
#include "library/trim_store.h"
#include "library/usage_stats_store.h"
#include "core/data_dirs.h"
#include "records/files.h"
#include "tests/support/in_child.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;

// One store: where its file lies, what its load gives as a short text ("defaults" when it gave
// the store's defaults), and a save when the store has one that keeps refused files.
struct Store {
  const char* name;
  std::function<fs::path()> file;
  std::function<std::string()> load;
  std::function<void()> save;
};

fs::path data() { return *app_data_dir(); }

std::vector<Store> stores() {
  return {
      {"usage statistics", [] { return data() / "sfx_stats.json"; },
       [] { return load_sfx_stats(data() / "sfx_stats.json") == SfxStatsDB{} ? "defaults" : "entries"; },
       [] { save_sfx_stats(data() / "sfx_stats.json", SfxStatsDB{}); }},
      {"metadata", [] { return data() / "sfx_data_v2.json"; },
       [] { return load_sfx_metadata(data(), false) == SfxMetadata{} ? "defaults" : "entries"; },
       [] { (void)save_sfx_metadata(data(), false, builtin_sfx_metadata()); }},
      {"old metadata", [] { return data() / "sfx_tags.json"; },
       [] { return load_sfx_metadata(data(), false) == builtin_sfx_metadata() ? "defaults" : "migrated"; }, nullptr},
      {"trims", [] { return data() / "sfx_trims.json"; },
       [] { return load_trims() == TrimDb{} ? "defaults" : "entries"; }, [] { (void)save_trims(TrimDb{}); }},
      {"durations", [] { return data() / "sfx_durs.json"; },
       [] { return load_durations(data() / "sfx_durs.json").empty() ? "defaults" : "entries"; }, nullptr},
      {"cloud catalogue", [] { return *cloud_sound_dir() / manifest_file_name(CloudKind::sound); },
       [] {
         ManifestOptions offline;
         offline.service_base = "http://127.0.0.1:1";
         offline.timeout = std::chrono::milliseconds(200);
         return load_cloud_manifest(*cloud_sound_dir(), CloudKind::sound, offline).entries.empty() ? "defaults"
                                                                                                  : "entries";
       },
       nullptr},
      {"cloud catalogue count", [] { return *cloud_music_dir() / manifest_file_name(CloudKind::music); },
       [] {
         return count_manifest_entries(*cloud_music_dir() / manifest_file_name(CloudKind::music), 22) == 0 ? "defaults"
                                                                                                           : "entries";
       },
       nullptr},
  };
}

// What stands in a store's place.
struct Stand_in {
  const char* what;
  std::function<void(const fs::path&)> make;
  fs::file_type kept_as;  // what NAME.bad is after a save
};

std::vector<Stand_in> stand_ins() {
  return {
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, fs::file_type::symlink},
      // Sparse: beyond every store's bound without taking the disk.
      {"a file beyond the bound",
       [](const fs::path& f) {
         ASSERT_TRUE(files::write_file(f, "{}"));
         fs::resize_file(f, kMaxStoreBytes + 1);
       },
       fs::file_type::regular},
  };
}

// Each load runs in a child: one that opened the FIFO would wait for a writer, one that read the
// device would never stop; the watchdog and the memory limit turn both into a failure.
TEST(Stores, WhatIsNoStoreFileGivesDefaultsAtOnceAndIsKeptBeforeASave) {
  for (const Stand_in& stand_in : stand_ins()) {
    for (const Store& store : stores()) {
      zv::testing::TempHome home;
      const fs::path file = store.file();
      fs::create_directories(file.parent_path());
      stand_in.make(file);
      const auto run = zv::testing::run_in_child(
          [&] {
            std::string out = store.load();
            if (store.save) {
              store.save();
              out += ", saved";
            }
            return out;
          });
      const std::string expected = store.save ? "defaults, saved" : "defaults";
      EXPECT_EQ(run.text, expected) << store.name << " as " << stand_in.what << ": " << run.ending;
      if (!store.save) continue;
      fs::path bad = file;
      bad += ".bad";
      EXPECT_EQ(fs::symlink_status(bad).type(), stand_in.kept_as) << store.name << " as " << stand_in.what;
      EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular) << store.name << " as " << stand_in.what;
    }
  }
}

TEST(Stores, AnEmptyFileIsReplacedWithoutACopy) {
  zv::testing::TempHome home;
  fs::create_directories(data());
  ASSERT_TRUE(files::write_file(data() / "sfx_stats.json", ""));
  save_sfx_stats(data() / "sfx_stats.json", SfxStatsDB{});
  EXPECT_FALSE(fs::exists(data() / "sfx_stats.json.bad"));
  EXPECT_EQ(load_sfx_stats(data() / "sfx_stats.json"), SfxStatsDB{});
}

// Every store is written owner-only into an owner-only data folder, whatever the umask the
// program was started under.
TEST(Stores, OwnerOnlyWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
    zv::testing::TempHome home;
    const auto run = zv::testing::run_in_child(
        [] {
          save_sfx_stats(data() / "sfx_stats.json", SfxStatsDB{});
          std::string failed;
          if (!save_sfx_metadata(data(), false, builtin_sfx_metadata())) failed += " metadata";
          if (!save_sfx_metadata(data(), true, SfxMetadata{})) failed += " music metadata";
          if (!save_trims(TrimDb{})) failed += " trims";
          save_durations(DurationCache{{"k", DurationCacheEntry{1, 2, 3.0}}});
          if (!save_cover("/9j/", 1, [] { return covers_dir(); })) failed += " cover";
          return failed.empty() ? std::string("saved") : "not saved:" + failed;
        },
        mask);
    EXPECT_EQ(run.text, "saved") << "umask " << mask << ", " << run.ending;
    for (const fs::path& folder : {data(), data() / "covers"}) {
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700)) << folder << ", umask " << mask;
    }
    for (const char* name : {"sfx_stats.json", "sfx_data_v2.json", "music_data.json", "sfx_trims.json",
                             "sfx_durs.json", "covers/1.jpg"}) {
      EXPECT_EQ(fs::status(data() / name).permissions(), fs::perms(0600)) << name << ", umask " << mask;
    }
  }
}

}  // namespace
}  // namespace zv::library
