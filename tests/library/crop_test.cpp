// The crop for dragging: the sample-exact cut with its fades, the names, the ffmpeg fallback and
// its time limit, the cloud copy without a range, and the crop file through the drag handshake.

#include "library/crop.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "audio/decode.h"
#include "library/cloud_manifest.h"
#include "library/wav_writer.h"
#include "core/settings_store.h"
#include "tests/library/library_fixture.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::names_in;
using testing::write_file;

// Points the export folder at a path that doesn't exist yet, so tests can tell whether a crop
// created it. The source is a three-second mono WAV at a steady 0.5, which makes any sample below
// 0.5 the work of a fade.
class Crop : public testing::LibraryCommands {
 protected:
  Crop() {
    export_ = scratch_.path() / "export";
    update_config([&](Config& c) { c.export_path = export_.string(); });
    source_ = scratch_.path() / "level.wav";
    testing::write_steady_level_wav(source_);
    // A fixed clock makes the default name predictable: zelvo_crop_1700000000123.wav.
    settings_.now_ms = [] { return std::uint64_t{1700000000123}; };
  }

  DragFiles crop(double start, double duration, std::optional<std::string> target = std::nullopt) {
    return make_drag_files(DragRequest{source_.string(), start, duration, std::move(target)}, settings_);
  }
  // A stand-in for ffmpeg: a shell script that records its arguments and then runs `body`.
  fs::path fake_ffmpeg(const std::string& body) {
    const fs::path script = scratch_.path() / "ffmpeg";
    // Each argument goes on its own line, and '>' empties the file first, so "args" describes the
    // latest run only. The path stands in single quotes and must not contain one.
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (scratch_.path() / "args").string() + "'\n" + body + "\n");
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  std::string ffmpeg_args() const { return zv::testing::read_text(scratch_.path() / "args"); }

  zv::testing::ScratchDir scratch_;
  fs::path export_, source_;
  CropSettings settings_;
};

TEST_F(Crop, FromTheStartHasNoFadeInAndATwoMillisecondFadeOut) {
  const DragFiles files = crop(0, 1.5);
  const fs::path out = export_ / "zelvo_crop_1700000000123.wav";
  ASSERT_EQ(files.paths, std::vector<std::string>{out.string()});
  // The file made for the drag is reported as temporary too; when the source itself is dragged,
  // this stays empty.
  EXPECT_EQ(files.temporary, out);
  auto audio = audio::decode_audio(out, audio::kTrimMaxSamples);
  ASSERT_TRUE(audio) << audio.error();
  // 1.5 s at 48000 frames a second is 72000 frames, and the 2 ms fade is 96 of them.
  ASSERT_EQ(audio->frames(), 72000u);
  EXPECT_EQ(audio->sample_rate, 48000u);
  EXPECT_EQ(audio->samples[0], 0.5f);
  EXPECT_EQ(audio->samples[71904], 0.5f);  // the last 96 frames ramp down
  EXPECT_LT(audio->samples[71905], 0.5f);
  // The gain at frame i is (72000 - i) / 96: full at 71904, 95/96 at 71905 and 1/96 at the last
  // frame, so the ramp ends just above silence.
  EXPECT_NEAR(audio->samples[71999], 0.5f / 96, 1.0f / 32768);
  EXPECT_EQ(names_in(export_), std::vector<std::string>{out.filename().string()});  // no .part left
}

TEST_F(Crop, FadesInOnlyAfterTheFirstMillisecond) {
  const struct {
    double start;
    std::size_t fade_in;
  } cases[] = {{0.0005, 0}, {0.001, 0}, {0.002, 96}};
  int n = 0;
  for (const auto& c : cases) {
    // Every case gets its own target name, because the fixed clock would offer them all the same
    // default.
    const DragFiles files = crop(c.start, 0.5, "c" + std::to_string(++n));
    auto audio = audio::decode_audio(files.paths.at(0), audio::kTrimMaxSamples);
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_EQ(audio->samples[0] == 0.5f, c.fade_in == 0) << c.start;
    if (c.fade_in > 0) {
      // The fade in has gain i / 96, so it starts at true silence and reaches the full level at
      // frame 96.
      EXPECT_EQ(audio->samples[0], 0.0f);
      EXPECT_LT(audio->samples[c.fade_in - 1], 0.5f);
      EXPECT_EQ(audio->samples[c.fade_in], 0.5f);
    }
  }
}

TEST_F(Crop, ThreeFramesFadeOneFrameEachWay) {
  // The usual 96 frames can't fit into a crop of three, so the fade shrinks until both ends have
  // room.
  EXPECT_EQ(crop_fade_frames(48000, 3), 1u);
  EXPECT_EQ(crop_fade_frames(48000, 72000), 96u);
  const DragFiles files = crop(0.01, 3.0 / 48000);
  auto audio = audio::decode_audio(files.paths.at(0), audio::kTrimMaxSamples);
  ASSERT_TRUE(audio) << audio.error();
  // With a one-frame fade the first gain is 0/1 and the last is 1/1, so only the first frame is
  // silenced.
  EXPECT_EQ(audio->samples, (std::vector<float>{0.0f, 0.5f, 0.5f}));
}

TEST_F(Crop, TargetNamesAndTheFilesTheyMustNotReplace) {
  // The target's extension gives way to .wav, and a name with a slash is dropped for the default
  // one.
  EXPECT_EQ(crop(0, 0.1, "Boom.mp3").paths, std::vector<std::string>{(export_ / "Boom.wav").string()});
  EXPECT_EQ(crop(0, 0.1, "Hit").paths, std::vector<std::string>{(export_ / "Hit.wav").string()});
  EXPECT_EQ(crop(0, 0.1, "a/b").paths, std::vector<std::string>{(export_ / "zelvo_crop_1700000000123.wav").string()});
  // An earlier crop of that name may be on the timeline: it keeps its bytes, the new one is numbered.
  const std::string before = zv::testing::read_text(export_ / "Boom.wav");
  // Twice as long as the first crop, so overwriting would change the bytes compared below.
  const DragFiles again = crop(0, 0.2, "Boom.mp3");
  EXPECT_EQ(again.paths, std::vector<std::string>{(export_ / "Boom (2).wav").string()});
  EXPECT_EQ(again.temporary, export_ / "Boom (2).wav");
  EXPECT_EQ(zv::testing::read_text(export_ / "Boom.wav"), before);
  // The source itself is never the crop.
  update_config([&](Config& c) { c.export_path = scratch_.path().string(); });
  const DragFiles own = crop(0, 0.1, "level.wav");
  EXPECT_EQ(own.paths, std::vector<std::string>{(scratch_.path() / "level (2).wav").string()});
  // Still the full three seconds; a source replaced by its crop would measure 0.1.
  EXPECT_EQ(audio::probe_audio(source_).value_or(0), 3.0);
}

TEST_F(Crop, AnEmptyRangeFallsBackToFfmpeg) {
  // The empty loop leaves the last argument in $last, which is the output path, and the script
  // writes there as ffmpeg would.
  settings_.ffmpeg = fake_ffmpeg("for last; do :; done; printf 'cut' > \"$last\"");
  const DragFiles files = crop(1.5, 0);
  const fs::path out = export_ / "zelvo_crop_1700000000123.wav";
  EXPECT_EQ(files.paths, std::vector<std::string>{out.string()});
  EXPECT_EQ(files.temporary, out);
  EXPECT_EQ(zv::testing::read_text(out), "cut");
  EXPECT_EQ(ffmpeg_args(), "-y\n-i\n" + source_.string() + "\n-ss\n1.5\n-t\n0\n" + out.string() + "\n");
}

// A failing exit code, a run over the time limit and a program that can't be started all end the
// same way: the whole source is dragged and no file is left in the export folder.
TEST_F(Crop, AFailedOrStalledFfmpegDragsTheWholeSource) {
  settings_.ffmpeg = fake_ffmpeg("echo broken >&2; exit 1");
  DragFiles files = crop(0, 0);
  EXPECT_EQ(files.paths, std::vector<std::string>{source_.string()});
  EXPECT_EQ(files.temporary, std::nullopt);
  EXPECT_TRUE(names_in(export_).empty());

  // exec lets sleep take over the shell's process, so ending that one process leaves no sleep
  // behind.
  settings_.ffmpeg = fake_ffmpeg("exec sleep 60");
  settings_.ffmpeg_limit = 200ms;
  files = crop(0, 0);
  EXPECT_EQ(files.paths, std::vector<std::string>{source_.string()});
  EXPECT_TRUE(names_in(export_).empty());

  settings_.ffmpeg = scratch_.path() / "no-such-ffmpeg";
  files = crop(0, 0);
  EXPECT_EQ(files.paths, std::vector<std::string>{source_.string()});
}

TEST_F(Crop, WithoutARangeACloudFileTravelsAsItsReadableCopy) {
  const fs::path files_dir = *cloud_sound_dir() / "files";
  // Four bytes are no playable sound, which is enough here: without a range nothing is cut.
  write_file(files_dir / "boom_01.wav", "RIFF");
  write_file(*cloud_sound_dir() / "manifest.txt", "OK\nboom_01.wav\tx\tВзрыв\tHits\t1\tx\tx\tx\tBig boom\n");
  // A start without a duration is not a range. The copy takes its name from the manifest line's
  // last field, "Big boom", and keeps the .wav extension.
  const DragFiles files = make_drag_files(DragRequest{(files_dir / "boom_01.wav").string(), 1.0, std::nullopt, {}});
  EXPECT_EQ(files.paths, std::vector<std::string>{(files_dir / "named" / "Big boom.wav").string()});
  EXPECT_EQ(files.temporary, std::nullopt);
  // A file of the user's own goes as it is.
  EXPECT_EQ(make_drag_files(DragRequest{source_.string(), {}, {}, {}}).paths, std::vector<std::string>{source_.string()});
  EXPECT_FALSE(fs::exists(export_));
}

TEST_F(Crop, AMissingSourceMakesNothing) {
  // The range is valid, so the missing source is the only reason for making no crop.
  const DragFiles files = make_drag_files(DragRequest{(scratch_.path() / "gone.wav").string(), 0.0, 1.0, {}});
  EXPECT_EQ(files.temporary, std::nullopt);
  EXPECT_FALSE(fs::exists(export_));
}

}  // namespace
}  // namespace zv::library
