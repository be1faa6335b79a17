// The drop scan, the import (copies, "same" by content, numbered names, videos to 16-bit WAV,
// the target and settings rules, progress) and the undo of this run's files.

#include "library/import.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "library/drop_scan.h"
#include "library/import_commands.h"
#include "library/video_audio.h"
#include "core/settings_store.h"
#include "records/files.h"
#include "tests/library/library_fixture.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/fake_events.h"
#include "tests/support/in_child.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::read_text;
using zv::testing::run_tool;

using testing::names_in;
using testing::write_file;

// Starts from an array, so an empty list gives [] and not null, and one string gives an array of
// one.
json::Value strings(std::initializer_list<std::string> items) {
  json::Value v = json::Value::array();
  for (const auto& s : items) v.push_back(s);
  return v;
}

// The bytes of a WAV file's "data" chunk, and its format chunk's channels, rate and bits.
struct WavData {
  // A chunk that is not found leaves its fields at zero or empty, so a comparison with the
  // expected values fails.
  std::uint16_t channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::string data;
};
// Walks the chunks instead of assuming a fixed 44-byte header, since other chunks may stand before
// the samples. The format chunk must precede the data chunk, because the walk ends at the data.
WavData wav_data(const fs::path& file) {
  const std::string b = read_text(file);
  WavData out;
  // Reads four bytes, lowest first. The casts through unsigned char keep a byte of 0x80 or more
  // from being sign-extended over the higher bytes.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  // The first chunk follows the 12 bytes of RIFF, size and WAVE. Each chunk has an 8-byte header:
  // a four-letter name and the size of its body.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      // Offsets count from the chunk's name: the body starts at 8 with the format code, followed
      // by the channels at 10, the rate at 12 and the bits at 22. The masks keep the two bytes of
      // the 16-bit fields.
      out.channels = static_cast<std::uint16_t>(u32(at + 10) & 0xFFFF);
      out.rate = u32(at + 12);
      out.bits = static_cast<std::uint16_t>(u32(at + 22) & 0xFFFF);
    } else if (id == "data") {
      out.data = b.substr(at + 8, size);
      break;
    }
    // A body of odd size is followed by one padding byte: size 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return out;
}

class Import : public testing::LibraryCommands {
 protected:
  // Every import test starts with one sound folder that exists and an export folder that is only
  // named in the settings. The import folder lies under the export folder, outside the sources, so
  // a first import has to create it and add it to the list.
  Import() {
    export_ = scratch_.path() / "export";
    library_ = scratch_.path() / "Library";
    fs::create_directories(library_);
    update_config([&](Config& c) {
      c.export_path = export_.string();
      c.sfx_paths = {library_.string()};
    });
  }
  fs::path sounds_import() const { return export_ / "Добавленные звуки"; }
  fs::path source(const std::string& name, const std::string& text) {
    // Each source gets a numbered folder of its own, so two files may share a name: drop/1/a.wav
    // and drop/2/a.wav.
    const fs::path p = scratch_.path() / "drop" / std::to_string(++sources_) / name;
    write_file(p, text);
    return p;
  }
  // The extra arguments carry the optional "dest" or "section"; without them the sounds go to the
  // import folder under the export folder.
  json::Value import(json::Value files, json::Value extra = json::Value::object()) {
    extra["files"] = std::move(files);
    return ok_value("sfx_import_files", std::move(extra));
  }

  zv::testing::ScratchDir scratch_;
  fs::path export_, library_;
  int sources_ = 0;
};

TEST_F(Import, CopiesAndKnowsTheSameFileByItsContent) {
  zv::testing::ScopedFakeEvents events;
  const fs::path a = source("a.wav", "AAAA");
  json::Value r = import(strings({a.string()}));
  const std::string dest = (sounds_import() / "a.wav").string();
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(r.dump(), json::Value({{"dir", sounds_import().string()}, {"added", 1u}, {"same", 0u}, {"failed", 0u},
                                   {"new_paths", strings({dest})}, {"paths", strings({dest})}, {"source_added", true}})
                          .dump());
  // The import folder is appended after the folders already listed.
  EXPECT_EQ(load_config().sfx_paths, (std::vector<std::string>{library_.string(), sounds_import().string()}));

  // Again: the same bytes are "same" and nothing is written.
  r = import(strings({a.string()}));
  EXPECT_EQ(r["added"], 0u);
  EXPECT_EQ(r["same"], 1u);
  EXPECT_EQ(r["paths"], strings({dest}));
  EXPECT_EQ(r["source_added"], false);  // the folder is in the list now

  // Equal size, other bytes: a new file under the next number; another size the number after.
  r = import(strings({source("a.wav", "BBBB").string(), source("a.wav", "CCCCCC").string()}));
  EXPECT_EQ(r["added"], 2u);
  // "BBBB" has the size of the stored "AAAA" but other bytes, so it becomes a (2); "CCCCCC" finds
  // both names taken and becomes a (3).
  EXPECT_EQ(r["new_paths"], strings({(sounds_import() / "a (2).wav").string(), (sounds_import() / "a (3).wav").string()}));
  EXPECT_EQ(read_text(sounds_import() / "a (2).wav"), "BBBB");
  EXPECT_EQ(names_in(sounds_import()), (std::vector<std::string>{"a (2).wav", "a (3).wav", "a.wav"}));

  // A file without extension gets a name ending in a dot after its number.
  write_file(sounds_import() / "noext", "x");
  r = import(strings({source("noext", "y").string()}));
  EXPECT_EQ(r["new_paths"], strings({(sounds_import() / "noext (2).").string()}));

  const auto progress = events->named("sfx-import-progress");
  // One event per file, a file found to be the same included: 1 + 1 + 2 + 1 over the four imports.
  // Entries 2 and 3 therefore belong to the import of two files.
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress[2].payload.dump(), R"({"done":1,"total":2})");
  EXPECT_EQ(progress[3].payload.dump(), R"({"done":2,"total":2})");
}

TEST_F(Import, TargetsOnlyLibraryFolders) {
  const fs::path a = source("a.wav", "A");
  // Letter case does not matter; a ".." component does.
  std::string upper = library_.string();
  // Replaces the last seven characters, the length of "Library", so the scratch part of the path
  // keeps its case.
  upper.replace(upper.size() - 7, 7, "LIBRARY");
  const json::Value r = import(strings({a.string()}), {{"dest", upper}});
  EXPECT_EQ(r["added"], 1u);
  EXPECT_EQ(r["source_added"], false);
  // The first path climbs out of the library, and the second is its parent. The third leads back
  // to the library itself and is still refused, because it holds a ".." component.
  for (const std::string& dest : {(library_ / "sub" / ".." / ".." / "x").string(), scratch_.path().string(),
                                 (library_ / ".." / "Library").string()}) {
    EXPECT_EQ(error_text("sfx_import_files", {{"files", strings({a.string()})}, {"dest", dest}}),
              "Эта папка не среди источников")
        << dest;
  }
  // Inside a library folder is fine, and is created.
  EXPECT_EQ(import(strings({}), {{"dest", (library_ / "new" / "deeper").string()}})["added"], 0u);
  EXPECT_TRUE(fs::is_directory(library_ / "new" / "deeper"));
}

// A folder inside a library folder by its path may lead out of it through a link: the import is
// refused and nothing is written where the link leads. A link that stays inside is fine.
TEST_F(Import, NeverWritesThroughALinkThatLeadsOutOfTheLibrary) {
  const fs::path outside = scratch_.path() / "elsewhere";
  fs::create_directories(outside / "deep");
  fs::create_symlink(outside, library_ / "out");
  fs::create_directories(library_ / "kept");
  fs::create_symlink(library_ / "kept", library_ / "in");
  const fs::path a = source("a.wav", "A");
  // The three targets are the link itself, a folder that exists behind it and one that does not
  // exist yet. The last shows that the check must come before any folder is created.
  for (const fs::path& dest : {library_ / "out", library_ / "out" / "deep", library_ / "out" / "new" / "deeper"}) {
    EXPECT_EQ(error_text("sfx_import_files", {{"files", strings({a.string()})}, {"dest", dest.string()}}),
              "Эта папка не среди источников")
        << dest;
  }
  // No a.wav and no "new" folder: a refused import leaves no trace behind the link.
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"deep"});
  EXPECT_TRUE(names_in(outside / "deep").empty());

  const json::Value r = import(strings({a.string()}), {{"dest", (library_ / "in").string()}});
  EXPECT_EQ(r["added"], 1u);
  // The reply names the file by the path that was asked for, through the link, not by the folder
  // the link resolves to.
  EXPECT_EQ(r["new_paths"], strings({(library_ / "in" / "a.wav").string()}));
  EXPECT_EQ(read_text(library_ / "kept" / "a.wav"), "A");

  // A library folder that is itself a link keeps its place: what lies under it is inside.
  const fs::path real = scratch_.path() / "real library";
  fs::create_directories(real);
  fs::create_symlink(real, scratch_.path() / "linked library");
  update_config([&](Config& c) { c.sfx_paths = {(scratch_.path() / "linked library").string()}; });
  // The listed folder is resolved as well as the target. Resolving the target alone would put it
  // under "real library", outside the listed path, and refuse it.
  EXPECT_EQ(import(strings({a.string()}), {{"dest", (scratch_.path() / "linked library" / "sub").string()}})["added"], 1u);
  EXPECT_EQ(read_text(real / "sub" / "a.wav"), "A");
}

TEST_F(Import, EmptyListMakesTheFolderAndAddsNoSource) {
  // With no sources left, the import folder is surely not covered by one, so source_added stays
  // false just because no file was imported.
  update_config([](Config& c) { c.sfx_paths.clear(); });
  const json::Value r = import(strings({}));
  EXPECT_EQ(r.dump(), json::Value({{"dir", sounds_import().string()}, {"added", 0u}, {"same", 0u}, {"failed", 0u},
                                   {"new_paths", json::Value::array()}, {"paths", json::Value::array()},
                                   {"source_added", false}})
                          .dump());
  EXPECT_TRUE(fs::is_directory(sounds_import()));
  EXPECT_TRUE(load_config().sfx_paths.empty());
}

TEST_F(Import, ExportFolderInTheListAddsNothing) {
  update_config([&](Config& c) { c.music_paths = {export_.string()}; });
  const json::Value r = import(strings({source("m.mp3", "M").string()}), {{"section", "music"}});
  EXPECT_EQ(r["dir"], (export_ / "Добавленная музыка").string());
  EXPECT_EQ(r["source_added"], false);
  // The import folder lies inside the listed export folder and is already covered, so it is not
  // listed a second time.
  EXPECT_EQ(load_config().music_paths, (std::vector<std::string>{export_.string()}));
}

TEST_F(Import, UndoDeletesOnlyFilesThisRunImported) {
  const json::Value r = import(strings({source("u.wav", "U").string()}));
  const std::string made = r["new_paths"][0];
  const fs::path foreign = library_ / "mine.wav";
  write_file(foreign, "keep");
  // The reply counts the files deleted. The foreign path is passed over without failing the call,
  // although it lies in a library folder.
  EXPECT_EQ(ok_value("sfx_import_undo", {{"paths", strings({made, foreign.string()})}}), 1u);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(foreign));
  // Undone once: the path is no longer this run's.
  write_file(made, "again");
  EXPECT_EQ(ok_value("sfx_import_undo", {{"paths", strings({made})}}), 0u);
  EXPECT_TRUE(fs::exists(made));
}

TEST_F(Import, ASecondImportAtOnceIsBusy) {
  // Holding the worker inside its progress callback keeps the import lock taken.
  std::promise<void> entered, release;
  auto first = std::async(std::launch::async, [&] {
    return sfx_import_worker({source("b.wav", "B").string()}, std::nullopt, std::nullopt,
                             [&](std::uint64_t, std::uint64_t) {
                               entered.set_value();
                               release.get_future().wait();
                             });
  });
  // Without this wait the second import could take the lock first and would not be busy.
  entered.get_future().wait();
  // Even an empty list is refused while another import runs.
  EXPECT_EQ(error_text("sfx_import_files", {{"files", strings({})}}), "busy");
  release.set_value();
  // Waits for the worker to end, so the lock is free for the next import.
  ASSERT_TRUE(first.get());
  EXPECT_EQ(import(strings({}))["added"], 0u);  // free again
}

TEST(SameContent, ComparesBytes) {
  zv::testing::ScratchDir dir;
  write_file(dir.path() / "a", std::string(200'000, 'x'));
  write_file(dir.path() / "b", std::string(200'000, 'x'));
  std::string c(200'000, 'x');
  // The difference lies far from the start, so comparing the sizes or the first bytes alone would
  // miss it.
  c[150'000] = 'y';
  write_file(dir.path() / "c", c);
  // One byte longer with the same beginning: a comparison that stops at the end of the shorter
  // file would call them equal.
  write_file(dir.path() / "d", std::string(200'001, 'x'));
  EXPECT_TRUE(same_content(dir.path() / "a", dir.path() / "b"));
  EXPECT_FALSE(same_content(dir.path() / "a", dir.path() / "c"));
  EXPECT_FALSE(same_content(dir.path() / "a", dir.path() / "d"));
  EXPECT_FALSE(same_content(dir.path() / "a", dir.path() / "missing"));
}

// Videos made with ffmpeg for these tests.
class VideoImport : public Import {
 protected:
  // Runs once for all tests of the suite, since encoding is slow. That is why the folder is a
  // static pointer, made here and deleted in TearDownTestSuite().
  static void SetUpTestSuite() {
    folder_ = new zv::testing::ScratchDir("zv-video");
    const std::string f = folder_->path().string();
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1"};
    // Returns nothing because ASSERT_TRUE needs a void function.
    auto make = [&](std::vector<std::string> args, const std::string& out) {
      std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(f + "/" + out);
      ASSERT_TRUE(run_tool(argv)) << out;
    };
    std::vector<std::string> aac = video;
    aac.insert(aac.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2",
                           "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    // The upper-case extension is on purpose: the video must be recognised whatever the letter
    // case, and the result is named clip.wav.
    make(aac, "clip.MOV");
    std::vector<std::string> silent = video;
    silent.insert(silent.end(), {"-c:v", "mpeg4"});
    make(silent, "silent.mov");
    // ffmpeg decodes the same encoded clip to 16-bit samples, so both sides start from the same
    // AAC data and can be compared sample by sample.
    ASSERT_TRUE(run_tool({"ffmpeg", "-v", "error", "-y", "-i", f + "/clip.MOV", "-vn", "-c:a", "pcm_s16le",
                          f + "/reference.wav"}));
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static fs::path video(const std::string& name) { return folder_->path() / name; }
  static zv::testing::ScratchDir* folder_;
};
zv::testing::ScratchDir* VideoImport::folder_ = nullptr;

TEST_F(VideoImport, BecomesA16BitWavWithFfmpegsSamples) {
  json::Value r = import(strings({video("clip.MOV").string()}));
  const fs::path out = sounds_import() / "clip.wav";
  EXPECT_EQ(r["new_paths"], strings({out.string()}));
  const WavData ours = wav_data(out);
  const WavData theirs = wav_data(video("reference.wav"));
  EXPECT_EQ(ours.channels, 2);
  EXPECT_EQ(ours.rate, 48000u);
  EXPECT_EQ(ours.bits, 16);
  // One second of 48000 frames with two 16-bit channels is about 192000 bytes. The lower bound
  // keeps two empty or cut results from passing as equal.
  ASSERT_GT(theirs.data.size(), 100'000u);
  EXPECT_EQ(ours.data.size(), theirs.data.size());
  std::size_t differ = 0, first = 0;
  int worst = 0;
  for (std::size_t i = 0; i + 1 < std::min(ours.data.size(), theirs.data.size()); i += 2) {
    // Joins two bytes, low one first, and the cast gives the sign back: 0x38 and 0xFF make 65336,
    // which is -200 as a sample.
    const int x = static_cast<std::int16_t>(static_cast<unsigned char>(ours.data[i]) | static_cast<unsigned char>(ours.data[i + 1]) << 8);
    const int y = static_cast<std::int16_t>(static_cast<unsigned char>(theirs.data[i]) | static_cast<unsigned char>(theirs.data[i + 1]) << 8);
    // differ grows only when the samples are unequal, because && skips its right side otherwise.
    // The index counts samples of both channels together: byte 8 is sample 4.
    if (x != y && differ++ == 0) first = i / 2;
    worst = std::max(worst, std::abs(x - y));
  }
  EXPECT_EQ(differ, 0u) << "the samples differ from ffmpeg's from sample " << first << ", by at most " << worst;
  // Again: same, without decoding.
  r = import(strings({video("clip.MOV").string()}));
  EXPECT_EQ(r["same"], 1u);
  EXPECT_EQ(r["added"], 0u);
}

TEST_F(VideoImport, WithoutSoundFailsAndLeavesNoPartFile) {
  const json::Value r = import(strings({video("silent.mov").string(), (scratch_.path() / "missing.mp4").string()}));
  EXPECT_EQ(r["failed"], 2u);
  EXPECT_EQ(r["source_added"], false);
  // The import folder was created, but neither failure left a result or a working file in it.
  EXPECT_TRUE(names_in(sounds_import()).empty());
  const fs::path out = scratch_.path() / "out" / "silent.wav";
  // The conversion is called here without the import, which would have made the folder, so the
  // test makes it.
  fs::create_directories(out.parent_path());
  const Status st = convert_video_audio(video("silent.mov"), out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "в видео нет звука");
  EXPECT_TRUE(names_in(out.parent_path()).empty());
}

// The working file of a conversion is never written through a link left under its name.
TEST_F(VideoImport, ALinkUnderTheWorkingNameIsNotWrittenThrough) {
  const fs::path outside = scratch_.path() / "elsewhere.wav";
  write_file(outside, "keep");
  // The working name is the name of the result with ".part" added, so for clip.MOV the link stands
  // exactly where the conversion wants to write.
  fs::create_symlink(outside, library_ / "clip.wav.part");
  const json::Value r = import(strings({video("clip.MOV").string()}), {{"dest", library_.string()}});
  // The file fails instead of going through the link or replacing its target, and no finished
  // clip.wav appears.
  EXPECT_EQ(r["failed"], 1u);
  EXPECT_EQ(read_text(outside), "keep");
  EXPECT_FALSE(fs::exists(library_ / "clip.wav"));
}

TEST_F(VideoImport, EachFailureLogsItsReason) {
  const fs::path silent = video("silent.mov");
  const fs::path missing_video = scratch_.path() / "missing.mp4";
  // The byte 0xFF is not valid UTF-8; the log line must show it as U+FFFD, so that the log stays
  // readable text.
  const fs::path missing_sound = scratch_.path() / "gone\xff.wav";
  const fs::path out = scratch_.path() / "out" / "x.wav";
  fs::create_directories(out.parent_path());
  // Gets the reason from a direct call before the capture starts, so the expected line repeats the
  // converter's own words and the captured log holds the import's output alone.
  const Status cannot_open = convert_video_audio(missing_video, out);
  ASSERT_FALSE(cannot_open);

  ::testing::internal::CaptureStdout();
  const json::Value r = import(strings({silent.string(), missing_video.string(), missing_sound.string()}));
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r["failed"], 3u);
  const std::string expected[] = {
      "sfx_import: " + silent.string() + " not imported: в видео нет звука\n",
      "sfx_import: " + missing_video.string() + " not imported: " + cannot_open.error() + "\n",
      "sfx_import: " + (scratch_.path() / "gone\uFFFD.wav").string() + " not imported: " + files::os_error(ENOENT) + "\n",
  };
  // Searches for each line instead of comparing the whole log, so other output, such as a
  // decoder's messages, does not break the test.
  for (const std::string& line : expected) EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
}

// The drop scan, with durations told by the file names.
class DropScan : public Import {
 protected:
  json::Value scan(const std::vector<std::string>& paths, std::optional<std::string> section = std::nullopt) {
    // The probe answers from the name alone, so the dropped files need no real sound. 31 and 1
    // seconds lie on either side of the limit between long and short; no value stands for a file
    // that cannot be probed.
    return sfx_drop_scan(paths, section, load_config(), [this](const fs::path& p) -> std::optional<double> {
      ++probes_;
      const std::string n = p.filename().string();
      if (n.starts_with("long")) return 31.0;
      if (n.starts_with("bad")) return std::nullopt;
      return 1.0;
    });
  }
  int probes_ = 0;
};

TEST_F(DropScan, SortsTheDrop) {
  const fs::path drop = scratch_.path() / "d";
  // Ten sounds in one folder, although only some are probed: the count "n" must be 10 while six of
  // them get a duration.
  for (int i = 0; i < 10; ++i) write_file(drop / "Ten" / ("s" + std::to_string(i) + ".wav"), "x");
  write_file(drop / "Pictures" / "a.png", "x");
  for (const char* n : {"take.aiff", "notes.txt", "sound", ".wav", "clip.MOV", "long.mp3", "bad.flac"})
    write_file(drop / n, "x");
  write_file(library_ / "known.wav", "x");
  const json::Value r =
      scan({(drop / "Ten").string(), (drop / "Pictures").string(), (drop / "take.aiff").string(),
            (drop / "notes.txt").string(), (drop / "sound").string(), (drop / ".wav").string(),
            (drop / "clip.MOV").string(), (drop / "long.mp3").string(), (drop / "bad.flac").string(),
            (library_ / "known.wav").string(), (library_ / "x" / ".." / "known.wav").string(),
            (drop / "missing.wav").string()});
  const std::string expected_folder =
      json::Value({{"path", (drop / "Ten").string()}, {"name", "Ten"}, {"n", 10u}, {"known", false}}).dump();
  ASSERT_EQ(r["folders"].size(), 1u);
  EXPECT_EQ(r["folders"][0].dump(), expected_folder);
  // Files are judged by name, so missing.wav stays in the list. The path with ".." also stays, as
  // it is not recognised as lying in the library, while the plain library_ / "known.wav" is taken
  // out and counted as known.
  EXPECT_EQ(r["files"], strings({(drop / "clip.MOV").string(), (drop / "long.mp3").string(), (drop / "bad.flac").string(),
                                 (library_ / "x" / ".." / "known.wav").string(), (drop / "missing.wav").string()}));
  EXPECT_EQ(r["videos"], 1u);
  EXPECT_EQ(r["known_files"], 1u);
  // Pictures, which holds no sound, take.aiff, notes.txt, "sound" without an extension and ".wav"
  // without a name.
  EXPECT_EQ(r["skipped"], 5u);
  EXPECT_EQ(r["sources"], 1u);
  EXPECT_EQ(r["import_on"], false);
  EXPECT_EQ(r["import_dir"], sounds_import().string());
  EXPECT_EQ(probes_, 11);  // six from the folder, five files
  EXPECT_EQ(r["long"], 1u);
  // Six from the folder plus clip.MOV, the known.wav reached through ".." and missing.wav make 9.
  // With one long file and the unprobed bad.flac that accounts for all 11 probes.
  EXPECT_EQ(r["short"], 9u);  // bad.flac cannot be probed
  // The keys are joined in the order the reply holds them, so a key that is added, lost or moved
  // fails the test.
  std::string keys;
  for (const auto& [k, v] : r.items()) keys += k + " ";
  EXPECT_EQ(keys, "folders files videos known_files skipped sources import_on import_dir long short ");
}

TEST_F(DropScan, ProbesAtMostTwentyFourAndSeesTheImportFolder) {
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back((scratch_.path() / ("s" + std::to_string(i) + ".wav")).string());
  update_config([&](Config& c) { c.sfx_paths = {export_.string()}; });
  json::Value r = scan(thirty, "Music");  // not exactly "music": the sound effects
  EXPECT_EQ(r["files"].size(), 30u);
  // All 30 files are listed, but the counts of short and long cover just the 24 that were probed.
  EXPECT_EQ(r["short"].get<std::uint64_t>() + r["long"].get<std::uint64_t>(), 24u);
  EXPECT_EQ(r["import_on"], true);
  // No library folders: nothing is known, the import folder is not on.
  r = scan({(library_ / "a.wav").string()}, "music");
  // library_ is not in the settings any more, and the music list is empty: the section decides
  // which list is asked.
  EXPECT_EQ(r["known_files"], 0u);
  EXPECT_EQ(r["import_on"], false);
  EXPECT_EQ(r["sources"], 0u);
  EXPECT_EQ(r["import_dir"], (export_ / "Добавленная музыка").string());
}

// A FIFO named like a sound is no sound: skipped without being opened, so the scan answers at
// once with the real probe (in a child, under a watchdog: a scan that opened it would wait for a
// writer). A FIFO inside a dropped folder is not counted either.
TEST_F(DropScan, AFifoIsSkippedWithoutBeingOpened) {
  const fs::path fifo = scratch_.path() / "pipe.wav";
  // mkfifo() gives a pipe with no writer, so opening it for reading would block. The second one
  // goes into a dropped folder to cover the folder scan as well.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = scratch_.path() / "with a pipe";
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder / "inner.wav").c_str(), 0600), 0);
  const std::string tone = zv::testing::audio_fixtures().path("tone_1s.wav").string();
  fs::copy_file(tone, folder / "tone.wav");
  const auto run = zv::testing::run_in_child([&] {
    const json::Value r = sfx_drop_scan({fifo.string(), tone, folder.string()}, std::nullopt, load_config(),
                                        [](const fs::path& p) { return audio::probe_audio(p); });
    return json::Value({{"files", r["files"]}, {"n", r["folders"][0]["n"]}, {"skipped", r["skipped"]},
                        {"short", r["short"]}})
        .dump();
  });
  // The pipe given directly is the one skipped. The folder counts one sound, its copy of the tone,
  // and with the tone given directly that makes two short files.
  EXPECT_EQ(run.text, json::Value({{"files", strings({tone})}, {"n", 1u}, {"skipped", 1u}, {"short", 2u}}).dump())
      << run.ending;
}

TEST_F(DropScan, ThroughTheDispatcherWithRealProbes) {
  const auto& set = zv::testing::audio_fixtures();
  // No probe is passed here, so the command uses its own: a tone of one second must count as short
  // and a file of four minutes as long.
  const json::Value r = ok_value("sfx_drop_scan", {{"paths", strings({set.path("tone_1s.wav").string(),
                                                                       set.path("long_4min_48k.wav").string()})}});
  EXPECT_EQ(r["short"], 1u);
  EXPECT_EQ(r["long"], 1u);
}

}  // namespace
}  // namespace zv::library
