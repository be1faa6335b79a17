// Loops and best moments: the searches on made-up analyses (exact beat grids), snapping, the names,
// and whole requests through music_segment on music rendered in memory and written as WAV files.

#include "library/music_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "library/folders.h"
#include "tests/library/library_fixture.h"
#include "tests/library/trim_wav_reader.h"
#include "tests/support/beat_track.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using audio::DecodedAudio;
using audio::MusicAnalysis;
using zv::testing::beat_track_audio;
using zv::testing::read_wav;
using zv::testing::silence_audio;
using testing::names_in;
using testing::write_file;

// Temporary ".part" files left in a folder.
std::size_t part_count(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".part";
  return n;
}

// `count` beats every `spacing` seconds from 0.1 s; the harmony changes every bar of 4 from the
// downbeat.
MusicAnalysis grid_analysis(std::size_t count, double spacing, std::uint32_t downbeat = 0) {
  MusicAnalysis m;
  for (std::size_t i = 0; i < count; ++i) {
    m.beat_times.push_back(0.1 + spacing * static_cast<double>(i));
    std::array<float, 12> chroma{};
    chroma[((i + 4 - downbeat) / 4) % 12] = 1.0f;
    m.chroma.push_back(chroma);
    m.bands.push_back({1.0f, 1.0f, 1.0f});
    m.rms.push_back(0.5f);
    m.novelty.push_back(i == 0 || (i % 4 == downbeat % 4) ? 1.0f : 0.0f);
  }
  m.downbeat = downbeat;
  m.beat_period = spacing;
  m.bpm = 60.0 / spacing;
  m.on_grid = true;
  return m;
}

TEST(MusicSegment, FragmentAndLoopLengths) {
  const DecodedAudio audio = silence_audio(8000, 50);
  const MusicAnalysis m = grid_analysis(90, 0.5);
  const struct {
    double sec;
    std::uint64_t bars;
  } fragments[] = {{4, 2}, {2, 2}, {6, 3}, {30, 15}, {0, 2}, {-5, 2}, {NAN, 2}};
  for (const auto& c : fragments) {
    const auto cut = find_fragment(audio, m, c.sec, "Трек");
    ASSERT_TRUE(cut) << c.sec << ": " << cut.error();
    EXPECT_EQ(cut->bars, c.bars) << c.sec;
    EXPECT_EQ(cut->end - cut->start, c.bars * 4 * 4000) << c.sec;  // whole bars of 2 s at 8 kHz
  }
  EXPECT_EQ(find_fragment(audio, m, 30, "Трек")->file_name, "Трек — лучшее 30 с.wav");
  EXPECT_EQ(find_fragment(audio, m, 14.5, "Трек")->file_name, "Трек — лучшее 15 с.wav");

  const struct {
    double sec;
    std::uint64_t bars;
    const char* name;
  } loops[] = {{8, 4, "Трек — петля 4 такта.wav"},  {10, 4, "Трек — петля 4 такта.wav"},
               {2, 4, "Трек — петля 4 такта.wav"},  {16, 8, "Трек — петля 8 тактов.wav"},
               {30, 16, "Трек — петля 16 тактов.wav"}};
  for (const auto& c : loops) {
    const auto cut = find_loop(audio, m, c.sec, "Трек");
    ASSERT_TRUE(cut) << c.sec << ": " << cut.error();
    EXPECT_EQ(cut->bars, c.bars) << c.sec;
    EXPECT_EQ(cut->file_name, c.name);
    // On the grid: exactly 4·B beat periods, and a half-beat crossfade.
    EXPECT_EQ(cut->end - cut->start, c.bars * 4 * 4000) << c.sec;
    EXPECT_EQ(cut->crossfade, 2000u);
    EXPECT_EQ(cut->fade_in + cut->fade_out, 0u);
  }
}

TEST(MusicSegment, BarWords) {
  for (std::uint64_t b : {2u, 3u, 4u, 22u, 24u, 102u, 1004u}) EXPECT_STREQ(bars_word(b), "такта") << b;
  for (std::uint64_t b : {1u, 5u, 8u, 11u, 12u, 13u, 14u, 16u, 20u, 112u, 1000u}) EXPECT_STREQ(bars_word(b), "тактов") << b;
}

TEST(MusicSegment, Names) {
  EXPECT_EQ(segment_name(std::string("Intro: part 1/2"), "/m/a.mp3"), "Intro_ part 1_2");
  EXPECT_EQ(segment_name(std::string("a\\b*c?d\"e<f>g|h"), "/m/a.mp3"), "a_b_c_d_e_f_g_h");
  EXPECT_EQ(segment_name(std::string("   "), "/m/Песня.flac"), "Песня");
  EXPECT_EQ(segment_name(std::string("\u00a0\t"), "/m/Песня.flac"), "Песня");
  EXPECT_EQ(segment_name(std::string(" Тема "), "/m/Песня.flac"), " Тема ");
  EXPECT_EQ(segment_name(std::nullopt, "/m/Song: live.mp3"), "Song_ live");
  EXPECT_EQ(segment_name(std::nullopt, "/m/bad\xff.wav"), "bad\xef\xbf\xbd");
  EXPECT_EQ(segment_name(std::nullopt, ""), "");
}

TEST(MusicSegment, FragmentFades) {
  const DecodedAudio audio = silence_audio(44100, 50);
  const MusicAnalysis m = grid_analysis(90, 0.5);
  auto cut = find_fragment(audio, m, 10, "x");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->fade_in, 441u);
  EXPECT_EQ(cut->fade_out, 26460u);  // 0.6 s
  cut = find_fragment(audio, m, 20, "x");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->fade_out, 66150u);  // 1.5 s
  cut = find_fragment(audio, m, 2, "x");  // 2 bars of 2 s: a third of 4 s
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->fade_out, 26460u);
  // 20 s wanted of a 30-beat track at 0.1 s a beat: 28 beats, 2.8 s, and a third of that.
  cut = find_fragment(audio, grid_analysis(30, 0.1), 20, "x");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->fade_out, (cut->end - cut->start) / 3);
  EXPECT_EQ(cut->crossfade, 0u);
}

TEST(MusicSegment, TooShortTracks) {
  const DecodedAudio audio = silence_audio(8000, 20);
  // A loop of 4 bars from beat 0 needs 16 + 8 = 24 beats.
  EXPECT_EQ(find_loop(audio, grid_analysis(20, 0.5), 8, "x").error(), "трек короче нужной петли");
  EXPECT_TRUE(find_loop(audio, grid_analysis(24, 0.5), 8, "x"));
  EXPECT_EQ(find_loop(audio, grid_analysis(1, 0.5), 8, "x").error(), "трек короче нужной петли");
  // A loop whose end reaches the last frame of the file.
  EXPECT_EQ(find_loop(silence_audio(8000, 8.1), grid_analysis(24, 0.5), 8, "x").error(), "трек короче нужной петли");
  // 17 beats: L is 16, and from the first bar start at beat 2 it passes the last beat.
  EXPECT_EQ(find_fragment(audio, grid_analysis(17, 0.5, 2), 100, "x").error(), "трек короче нужного куска");
  EXPECT_EQ(find_fragment(audio, grid_analysis(8, 0.5), 4, "x").error(), "трек короче нужного куска");
  // Wanted lengths beyond any track fail the same way rather than wrapping around.
  for (double sec : {1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(find_loop(audio, grid_analysis(90, 0.5), sec, "x").error(), "трек короче нужной петли") << sec;
    EXPECT_EQ(find_fragment(audio, grid_analysis(90, 0.5), sec, "x")->bars, 22u) << sec;
  }
  const auto longest = find_fragment(audio, grid_analysis(17, 0.5, 0), 100, "x");
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->bars, 4u);
}

TEST(MusicSegment, FragmentPrefersLoudBarsAfterTheOpening) {
  const DecodedAudio audio = silence_audio(8000, 50);
  MusicAnalysis m = grid_analysis(90, 0.5);
  for (std::size_t i = 40; i < 48; ++i) m.rms[i] = 1.0f;  // two loud bars from beat 40
  const auto cut = find_fragment(audio, m, 4, "x");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->start, static_cast<std::size_t>(std::round(m.beat_times[40] * 8000)));
}

TEST(MusicSegment, SnapsToJustBeforeAnAttack) {
  const std::uint32_t rate = 44100;
  DecodedAudio hit = silence_audio(rate, 1, 2);
  const std::size_t at = 22050;
  for (std::size_t f = at; f < at + 4000; ++f) {
    hit.samples[2 * f + 1] = 0.8f * std::exp(-static_cast<float>(f - at) / 800.0f);
  }
  const std::size_t cut = snap_to_attack(hit, at - rate / 50);  // 20 ms before the hit
  EXPECT_GE(at - cut, rate / 400) << cut;         // at least 2.5 ms before it
  EXPECT_LT(at - cut, 2 * (rate / 400)) << cut;   // less than 5 ms
  EXPECT_LT(cut, at);

  // A steady tone has no attack; a point far from the hit keeps its place, and so do the ends.
  DecodedAudio tone = silence_audio(rate, 1);
  for (std::size_t f = 0; f < tone.samples.size(); ++f) tone.samples[f] = 0.5f * std::sin(0.05f * f);
  EXPECT_EQ(snap_to_attack(tone, 20000), 20000u);
  EXPECT_EQ(snap_to_attack(hit, 5000), 5000u);
  EXPECT_EQ(snap_to_attack(hit, 0), 0u);
  EXPECT_EQ(snap_to_attack(hit, hit.frames()), hit.frames());
}

class MusicSegmentCommand : public testing::LibraryCommands {
 protected:
  // A 40 s, 120 bpm track with a chord per bar, as a 16-bit WAV file in the temporary home.
  fs::path track(const std::string& name, double seconds = 40) {
    const fs::path file = home_.path() / "Музыка" / name;
    auto audio = beat_track_audio({.bpm = 120, .seconds = seconds, .channels = 2, .chords = true});
    EXPECT_TRUE(write_wav_part(audio, 0, audio.frames(), 0, 0, file));
    return file;
  }
  json::Value segment(const fs::path& file, const std::string& mode, double sec, json::Value title = nullptr) {
    json::Value args = json::Value::object();
    args["path"] = file.string();
    args["mode"] = mode;
    args["sec"] = sec;
    args["bpm"] = nullptr;
    args["title"] = std::move(title);
    return args;
  }
};

TEST_F(MusicSegmentCommand, GridLoopRepeatsWithoutASeam) {
  const fs::path file = track("Ритм.wav");
  const json::Value reply = ok_value("music_segment", segment(file, "loop", 8));
  std::vector<std::string> keys;
  for (const auto& [k, v] : reply.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"out", "start", "end", "bpm", "bars"}));
  EXPECT_EQ(reply["bars"], 4);
  EXPECT_TRUE(reply["bars"].is_number_unsigned());
  EXPECT_NEAR(reply["bpm"].get<double>(), 120.0, 1.0);
  const fs::path out = reply["out"].get<std::string>();
  EXPECT_EQ(out.filename(), "Ритм — петля 4 такта.wav");
  EXPECT_EQ(out.parent_path(), fs::path(get_export_path()) / "Музыка — фрагменты");

  const auto analysed = audio::analyze_beats(file, std::nullopt);
  ASSERT_TRUE(analysed && analysed->analysis.on_grid);
  const double rate = 44100;
  const std::size_t start = static_cast<std::size_t>(std::llround(reply["start"].get<double>() * rate));
  const std::size_t end = static_cast<std::size_t>(std::llround(reply["end"].get<double>() * rate));
  EXPECT_EQ(end - start, static_cast<std::size_t>(std::llround(16 * analysed->analysis.beat_period * rate)));
  const auto wav = read_wav(out);
  ASSERT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.frames(), end - start);
  // The loop's first frame is the source frame at its end: the repeat continues the music.
  const auto source = read_wav(file);
  EXPECT_EQ(wav.values[0], source.values[2 * end]);
  EXPECT_EQ(wav.values[1], source.values[2 * end + 1]);
  EXPECT_EQ(wav.values[2 * (end - start) - 1], source.values[2 * end - 1]);
  EXPECT_EQ(part_count(out.parent_path()), 0u);
}

TEST_F(MusicSegmentCommand, ModeOtherThanLoopCutsAFragment) {
  const fs::path file = track("Ритм.wav");
  const json::Value reply = ok_value("music_segment", segment(file, "Loop", 10, "Intro: part 1/2"));
  EXPECT_EQ(fs::path(reply["out"].get<std::string>()).filename(), "Intro_ part 1_2 — лучшее 10 с.wav");
  EXPECT_EQ(reply["bars"], 5);
  const double length = reply["end"].get<double>() - reply["start"].get<double>();
  EXPECT_NEAR(length, 10.0, 0.06);
  const auto wav = read_wav(reply["out"].get<std::string>());
  ASSERT_GT(wav.frames(), 441u);
  EXPECT_EQ(wav.values[0], 0);                                // the fade-in starts from silence
  EXPECT_LE(std::abs(wav.values[2 * wav.frames() - 1]), 2.0);  // and the fade-out ends near it
}

TEST_F(MusicSegmentCommand, ErrorsPassUnchanged) {
  EXPECT_EQ(error_text("music_segment", segment(track("Коротко.wav", 0.5), "loop", 30)), "трек слишком короткий");
  EXPECT_EQ(error_text("music_segment", segment(track("Мало.wav", 10), "loop", 30)), "трек короче нужной петли");
  EXPECT_FALSE(error_text("music_segment", segment(home_.path() / "нет.wav", "best", 15)).empty());
  EXPECT_FALSE(fs::exists(fs::path(get_export_path()) / "Музыка — фрагменты" / "Мало — петля 16 тактов.wav"));
}

TEST_F(MusicSegmentCommand, ConcurrentRequestsForOneNameLeaveOneWholeFile) {
  const fs::path file = track("Ритм.wav", 24);
  const fs::path folder = fs::path(get_export_path()) / "Музыка — фрагменты";
  fs::create_directories(folder);
  write_file(folder / "Ритм — петля 4 такта.wav", "an earlier file");
  std::vector<std::thread> threads;
  std::vector<Result<SegmentReply>> replies(4, Result<SegmentReply>(error("not run")));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    threads.emplace_back([&, i] { replies[i] = music_segment_worker({file.string(), "loop", 8, {}, {}}); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : replies) ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Ритм — петля 4 такта.wav"}));
  const auto wav = read_wav(folder / "Ритм — петля 4 такта.wav");
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.riff_size + 8, wav.file_size);
  const double seconds = replies[0]->end - replies[0]->start;
  EXPECT_EQ(wav.frames(), static_cast<std::size_t>(std::llround(replies[0]->end * 44100)) -
                              static_cast<std::size_t>(std::llround(replies[0]->start * 44100)));
  EXPECT_NEAR(seconds, 8.0, 0.05);
}

}  // namespace
}  // namespace zv::library
