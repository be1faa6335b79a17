/*
 * Runs the audio reader on a shared set of sound files and on files made on the spot: hand-written
 * WAV headers, ffmpeg output, and copies that are cut, scrambled or renamed. Probing gives only a
 * length or nothing, while whole and range decoding give samples or an error text, and opening a
 * decoder shows which track was chosen. The whole decode often serves as the reference against
 * which a range or a damaged copy is compared. Sample limits count every channel, whereas frame
 * counts do not.
 */
#include "audio/decode.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "records/files.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/in_child.h"
#include "tests/support/scratch_dir.h"

namespace zv::audio {
namespace {

namespace fs = std::filesystem;
using zv::testing::audio_fixtures;
using zv::testing::AudioFixtures;
using zv::testing::run_tool;
using zv::testing::ScratchDir;

// With -nostdin and -y the tool neither reads the terminal nor stops to ask before overwriting a
// file, so a test cannot hang on a question.
std::vector<std::string> ffmpeg_args(std::vector<std::string> rest) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

// A canonical 44-byte WAV header followed by `data_bytes` bytes of silence.
void write_wav(const fs::path& path, std::uint32_t data_bytes, std::uint32_t claimed_bytes, std::uint16_t channels = 1,
               std::uint32_t rate = 44100) {
  std::string h;
  // WAV numbers are little-endian, so the lowest byte is written first whatever the byte order of
  // the machine.
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF); };
  auto u16 = [&](std::uint16_t v) { h += static_cast<char>(v & 0xFF); h += static_cast<char>(v >> 8); };
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data. The samples
  // are 16-bit, so a frame takes 2 bytes per channel and a second takes rate times that.
  h += "RIFF"; u32(36 + claimed_bytes); h += "WAVEfmt "; u32(16); u16(1); u16(channels); u32(rate); u32(rate * 2u * channels); u16(static_cast<std::uint16_t>(2 * channels));
  u16(16); h += "data"; u32(claimed_bytes);
  // The length really written is independent of the one claimed in the header, which lets a test
  // build a file whose header promises more than it holds.
  h.append(data_bytes, '\0');
  // A failure here returns from this helper only; the calling test goes on without the file.
  ASSERT_TRUE(files::write_file(path, h));
}

TEST(AudioDecodeTest, EveryFixtureProbesToItsLengthAndDecodesWithItsFormat) {
  const AudioFixtures& set = audio_fixtures();
  for (const auto& f : AudioFixtures::table()) {
    SCOPED_TRACE(f.name);
    const auto seconds = probe_audio(set.path(f.name));
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, f.duration_s, f.tolerance_s);

    auto decoded = decode_audio(set.path(f.name), kLoopMaxSamples);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->bits_per_sample, f.bits_per_sample);
    EXPECT_EQ(decoded->is_float, f.is_float);
    EXPECT_EQ(decoded->sample_rate, f.sample_rate);
    EXPECT_EQ(decoded->channels, f.channels);
    EXPECT_EQ(decoded->samples.size() % decoded->channels, 0u);
    // The decoded length gets 0.03 s more slack than the probed one.
    EXPECT_NEAR(static_cast<double>(decoded->frames()) / f.sample_rate, f.duration_s, f.tolerance_s + 0.03);
    // The tone is there: full scale maps to ±1, the sine peaks near its amplitude.
    float peak = 0;
    for (float v : decoded->samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 1.0f);
  }
}

TEST(AudioDecodeTest, HeaderLengthIsTakenWithoutReadingTheSamples) {
  const fs::path wav = audio_fixtures().path("long_4min_48k.wav");  // 23 MB of samples
  // The counter runs on for the whole thread, so only the difference around the probe counts. It
  // is read again before anything else touches a file.
  const std::uint64_t before = thread_bytes_read();
  const auto seconds = probe_audio(wav);
  const std::uint64_t read = thread_bytes_read() - before;
  ASSERT_TRUE(seconds.has_value());
  EXPECT_EQ(*seconds, 240.0);
  EXPECT_LT(read, 3u * 65536u) << "bytes read: " << read;
}

TEST(AudioDecodeTest, Mp3WithoutLengthHeaderIsMeasuredByItsPackets) {
  const AudioFixtures& set = audio_fixtures();
  const std::uint64_t before = thread_bytes_read();
  const auto seconds = probe_audio(set.path("no_xing.mp3"));
  ASSERT_TRUE(seconds.has_value());
  // With no length in the header, the probe has to go through the file to its end, so at least the
  // file's full size is read.
  EXPECT_GE(thread_bytes_read() - before, fs::file_size(set.path("no_xing.mp3")));
  // 1152-sample frames: the end of the last packet, never a bitrate guess.
  const double frames = *seconds * 44100.0 / 1152.0;
  EXPECT_NEAR(frames, std::round(frames), 1e-6);
}

TEST(AudioDecodeTest, RangeGivesTheExactFrameSpan) {
  const fs::path wav = audio_fixtures().path("s16.wav");  // 2 s, 44.1 kHz, stereo
  auto whole = decode_audio(wav, kTrimMaxSamples);
  ASSERT_TRUE(whole);
  auto part = decode_audio_range(wav, 1.5, 0.5);
  ASSERT_TRUE(part) << part.error();
  ASSERT_EQ(part->frames(), 22050u);
  EXPECT_EQ(part->bits_per_sample, 16);
  // Offsets are in samples, hence the factor 2 for stereo: 1.5 s is frame 66150 and 2 s is frame
  // 88200, which leaves 22050 frames for half a second.
  const std::vector<float> expected(whole->samples.begin() + 66150 * 2, whole->samples.begin() + 88200 * 2);
  EXPECT_EQ(part->samples, expected);

  // A negative start is moved to 0 before the duration is applied. The result is the full 2 s, or
  // 88200 frames, and not an empty span from -3 to -1.
  auto from_before = decode_audio_range(wav, -3, 2);
  ASSERT_TRUE(from_before);
  EXPECT_EQ(from_before->frames(), 88200u);
  EXPECT_EQ(from_before->samples, whole->samples);

  // A start that is not a number counts as 0 as well: 0.25 s at 44100 gives 11025 frames.
  auto not_a_number = decode_audio_range(wav, std::nan(""), 0.25);
  ASSERT_TRUE(not_a_number);
  EXPECT_EQ(not_a_number->frames(), 11025u);

  // A start beyond the 2 s of the file and a zero duration both end in the same error instead of
  // an empty success.
  for (auto [start, duration] : {std::pair{5.0, 1.0}, std::pair{0.5, 0.0}}) {
    auto empty = decode_audio_range(wav, start, duration);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "пустой кусок");
  }
}

TEST(AudioDecodeTest, RangeOfACompressedFileMatchesItsWholeDecode) {
  const fs::path mp3 = audio_fixtures().path("xing.mp3");
  auto whole = decode_audio(mp3, kTrimMaxSamples);
  auto part = decode_audio_range(mp3, 0.75, 0.5);
  ASSERT_TRUE(whole);
  ASSERT_TRUE(part);
  ASSERT_EQ(part->frames(), 22050u);
  const std::vector<float> expected(whole->samples.begin() + 33075 * 2, whole->samples.begin() + (33075 + 22050) * 2);
  // An MP3 frame depends on data from the frames before it, so decoding begun cold at 0.75 s would
  // differ in its first samples. Exact equality demands that the range come out as it does in the
  // whole decode.
  EXPECT_EQ(part->samples, expected);
}

TEST(AudioDecodeTest, SampleCapOfTheTrimmer) {
  const fs::path wav = audio_fixtures().path("long_4min_48k.wav");  // 23,040,000 samples
  // The limit counts samples over both channels: 240 s x 48000 x 2 = 23,040,000, which is over the
  // trimmer's limit but within the loop one.
  auto capped = decode_audio(wav, kTrimMaxSamples);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "слишком длинный");
  auto fits = decode_audio(wav, kLoopMaxSamples);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->samples.size(), 23'040'000u);
  EXPECT_EQ(fits->bits_per_sample, 16);  // 8-bit PCM reports 16
}

TEST(AudioDecodeTest, ErrorTexts) {
  ScratchDir dir;
  write_wav(dir.path() / "header_only.wav", 0, 0);
  auto empty = decode_audio(dir.path() / "header_only.wav", kTrimMaxSamples);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "пустой файл");
  EXPECT_FALSE(probe_audio(dir.path() / "header_only.wav"));

  auto missing = decode_audio(dir.path() / "missing.wav", kTrimMaxSamples);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(probe_audio(dir.path() / "missing.wav"));

  ASSERT_TRUE(files::write_file(dir.path() / "notes.mp3", "just some words, not a sound at all\n"));
  auto garbage = decode_audio(dir.path() / "notes.mp3", kTrimMaxSamples);
  ASSERT_FALSE(garbage);
  // Only the presence of a text is checked here, not its wording.
  EXPECT_FALSE(garbage.error().empty());
  EXPECT_FALSE(probe_audio(dir.path() / "notes.mp3"));

  const fs::path silent_video = dir.path() / "silent.mp4";
  ASSERT_TRUE(run_tool(ffmpeg_args({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=1", "-c:v", "mpeg4",
                                    silent_video.string()})));
  auto no_track = decode_audio(silent_video, kTrimMaxSamples);
  ASSERT_FALSE(no_track);
  EXPECT_EQ(no_track.error(), "нет звуковой дорожки");
  EXPECT_FALSE(probe_audio(silent_video));
  auto no_track_range = decode_audio_range(silent_video, 0, 1);
  ASSERT_FALSE(no_track_range);
  EXPECT_EQ(no_track_range.error(), "нет звуковой дорожки");
}

// Whatever its name, only a regular file is read: a FIFO is refused at once instead of holding
// the worker until a writer comes (so in a child, under a watchdog), and so is a device.
TEST(AudioDecodeTest, AFifoOrADeviceIsRefusedAtOnce) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.wav").c_str(), 0600), 0);
  // The link has an ordinary name and the device is its target, so the refusal has to go by what
  // the path leads to.
  fs::create_symlink("/dev/zero", dir.path() / "zero.wav");
  for (const char* name : {"pipe.wav", "zero.wav"}) {
    const auto run = zv::testing::run_in_child([&] {
      const auto decoded = decode_audio(dir.path() / name, kTrimMaxSamples);
      const auto range = decode_audio_range(dir.path() / name, 0, 1);
      // The child hands back one text, so the three results are joined into it and compared in a
      // single step.
      return (decoded ? std::string("decoded") : decoded.error()) + ", " + (range ? "decoded" : range.error()) +
             ", " + (probe_audio(dir.path() / name) ? "probed" : "no length");
    });
    EXPECT_EQ(run.text, "not a regular file, not a regular file, no length") << name << ": " << run.ending;
  }
}

TEST(AudioDecodeTest, WavHeaderClaimingMoreThanItHoldsYieldsWhatIsThere) {
  ScratchDir dir;
  write_wav(dir.path() / "short.wav", 8820, 2'000'000'000);  // 0.1 s present, 22 minutes claimed
  auto decoded = decode_audio(dir.path() / "short.wav", kTrimMaxSamples);
  ASSERT_TRUE(decoded) << decoded.error();
  // The 8820 bytes present make 4410 mono frames of 2 bytes each; the claimed length does not turn
  // the early end into an error.
  EXPECT_EQ(decoded->frames(), 4410u);
}

TEST(AudioDecodeTest, HeadersWithoutChannelsOrRateAreRefused) {
  ScratchDir dir;
  // Both files do hold 4410 bytes of data, so it is the zero in the header that gets them refused,
  // not a lack of samples.
  write_wav(dir.path() / "no_channels.wav", 4410, 4410, 0, 44100);
  write_wav(dir.path() / "no_rate.wav", 4410, 4410, 1, 0);
  for (const char* name : {"no_channels.wav", "no_rate.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decode_audio(dir.path() / name, kTrimMaxSamples));
    EXPECT_FALSE(decode_audio_range(dir.path() / name, 0, 1));
    EXPECT_FALSE(probe_audio(dir.path() / name));
  }
}

TEST(AudioDecodeTest, UndecidedWidthFollowsTheSamples) {
  ScratchDir dir;
  const fs::path loud = dir.path() / "square.mp3";
  // A full-scale square wave overshoots ±1 once it has been through the encoder.
  ASSERT_TRUE(run_tool(ffmpeg_args({"-f", "lavfi", "-i", "aevalsrc=if(lt(mod(t*100\\,1)\\,0.5)\\,1\\,-1):s=44100:d=1",
                                    "-c:a", "libmp3lame", "-b:a", "192k", loud.string()})));
  // MP3 stores no sample width, so it is settled from the decoded values: peaks beyond full scale
  // are reported as 32-bit float, since 16 bits could not hold them.
  auto decoded = decode_audio(loud, kTrimMaxSamples);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->bits_per_sample, 32);
  EXPECT_TRUE(decoded->is_float);
  // The quiet tone of the fixture set stays within full scale: 16-bit.
  auto quiet = decode_audio(audio_fixtures().path("xing.mp3"), kTrimMaxSamples);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->bits_per_sample, 16);
  EXPECT_FALSE(quiet->is_float);
}

TEST(AudioDecodeTest, NamesWithoutAUsableExtensionAreStillProbed) {
  ScratchDir dir;
  for (const char* name : {"noextension", ".hidden", "tone.txt"}) {
    SCOPED_TRACE(name);
    // The content is FLAC under every name, so the format has to be recognised from the bytes,
    // even where the extension says text.
    fs::copy_file(audio_fixtures().path("flac16.flac"), dir.path() / name);
    const auto seconds = probe_audio(dir.path() / name);
    ASSERT_TRUE(seconds);
    EXPECT_DOUBLE_EQ(*seconds, 2.0);
    EXPECT_TRUE(decode_audio(dir.path() / name, kTrimMaxSamples));
  }
}

TEST(AudioDecodeTest, DamagedPacketInTheMiddleIsSkipped) {
  ScratchDir dir;
  const fs::path source = audio_fixtures().path("flac16.flac");
  auto whole = decode_audio(source, kTrimMaxSamples);
  ASSERT_TRUE(whole);
  std::string bytes = zv::testing::read_text(source);
  // Scramble a stretch in the middle of the file (inside one frame's sample data).
  const std::size_t middle = bytes.size() / 2;
  // The pattern is fixed, so each run damages the same 64 bytes in the same way.
  for (std::size_t i = 0; i < 64; ++i) bytes[middle + i] = static_cast<char>(0x55 ^ (i * 37));
  const fs::path damaged = dir.path() / "damaged.flac";
  ASSERT_TRUE(files::write_file(damaged, bytes));
  auto decoded = decode_audio(damaged, kTrimMaxSamples);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_LT(decoded->frames(), whole->frames());
  // The loss must stay local: fewer than 3 x 4608 = 13,824 frames may be missing, so decoding has
  // to pick up again after the damage.
  EXPECT_GT(decoded->frames(), whole->frames() - 3 * 4608);
  // Everything before the damage is unchanged.
  const std::size_t safe = 4096 * 2;
  // These first 8192 samples lie well ahead of the scrambled middle.
  EXPECT_TRUE(std::equal(whole->samples.begin(), whole->samples.begin() + safe, decoded->samples.begin()));
}

TEST(AudioDecodeTest, TruncatedFileYieldsItsReadablePart) {
  ScratchDir dir;
  std::string bytes = zv::testing::read_text(audio_fixtures().path("xing.mp3"));
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(files::write_file(dir.path() / "cut.mp3", bytes));
  auto decoded = decode_audio(dir.path() / "cut.mp3", kTrimMaxSamples);
  ASSERT_TRUE(decoded) << decoded.error();
  // Half the bytes leave about half the sound, and the broken end is not reported as an error.
  EXPECT_NEAR(static_cast<double>(decoded->frames()) / 44100.0, 1.0, 0.15);
}

TEST(AudioDecodeTest, TheAudioTrackIsChosenAfterAVideoOrCoverStream) {
  for (const char* name : {"video.mp4", "cover.mp3"}) {
    SCOPED_TRACE(name);
    auto source = open_audio_decoder(audio_fixtures().path(name));
    ASSERT_TRUE(source) << source.error();
    EXPECT_GE(source->track_id(), 0);
    // Zero means that the width is not known when the file is opened; decode_audio settles it
    // later from the samples.
    EXPECT_EQ(source->bits_per_sample(), 0);
  }
  auto video = open_audio_decoder(audio_fixtures().path("video.mp4"));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->track_id(), 1);  // the video stream comes first
}

TEST(AudioDecodeTest, AFirstTrackOfUnknownCodecIsPassedOver) {
  ScratchDir dir;
  const fs::path made = dir.path() / "made.mkv";
  ASSERT_TRUE(run_tool(ffmpeg_args({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=1", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=44100:duration=1", "-map", "0:v", "-map", "1:a",
                                    "-c:v", "mpeg4", "-c:a", "pcm_s16le", made.string()})));
  // Rename the video codec to one nobody knows.
  std::string bytes = zv::testing::read_text(made);
  const auto at = bytes.find("V_MPEG4/ISO/ASP");
  ASSERT_NE(at, std::string::npos);
  // The new name has the same 7 characters as the part it replaces, so the sizes and offsets
  // stored in the container stay true and only the codec is unknown.
  bytes.replace(at, 7, "V_ZZZZZ");
  const fs::path unknown = dir.path() / "unknown.mkv";
  ASSERT_TRUE(files::write_file(unknown, bytes));

  auto source = open_audio_decoder(unknown);
  ASSERT_TRUE(source) << source.error();
  // The unreadable video still counts as track 0, so the sound keeps number 1.
  EXPECT_EQ(source->track_id(), 1);
  EXPECT_EQ(source->bits_per_sample(), 16);
  auto decoded = decode_audio(unknown, kTrimMaxSamples);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->frames(), 44100u);
  const auto seconds = probe_audio(unknown);
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(*seconds, 1.0, 0.002);
}

}  // namespace
}  // namespace zv::audio
