// Our fit engine, installed from the program's own bundle and run by the engine runner on a
// generated project: espeak-ng speech with a pause, two music tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "music/engine_runner.h"
#include "music/helper_bundle.h"
#include "music/music_state.h"
#include "tests/music/music_fixture.h"

namespace zv::music {
namespace {

namespace fs = std::filesystem;

// Runs a command through the shell and returns what it wrote to standard output. Standard error is
// not captured, so callers that need ffmpeg's log add 2>&1 to the command. The exit status is
// dropped: an empty result can mean that the pipe did not open or that the command printed
// nothing.
std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// True only for a zero exit status. With commands joined by &&, one false covers a failure in
// whichever step came first.
bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// RMS level of [from, to) s of a WAV file, as ffmpeg's astats measures it.
double rms_db(const fs::path& file, double from, double to) {
  // Both -ss and -to stand before -i, so they are positions in the input file, not in the output.
  // The decoded sound goes to the null muxer, and astats reports in the log, hence 2>&1.
  const auto out = shell_output("ffmpeg -hide_banner -nostdin -ss " + std::to_string(from) + " -to " +
                                std::to_string(to) + " -i '" + file.string() +
                                "' -af astats=measure_perchannel=none:measure_overall=RMS_level -f null - 2>&1");
  std::smatch m;
  // NAN compares false with everything, so a missing report fails the level checks below instead
  // of passing them.
  if (!std::regex_search(out, m, std::regex("RMS level dB: (-?[0-9.]+|-inf)"))) return NAN;
  return m[1] == "-inf" ? -INFINITY : std::stod(m[1]);
}

// Builds a talk with a long pause, finds the phrases in the sound itself, writes the music state
// and words by hand, then runs the engine directly. No job queue or service takes part, so the
// sections are exactly those saved here.
TEST(OurFitEngine, CutsDucksAndPreviewsAGeneratedEdit) {
  testing::MusicFixture f;
  ASSERT_EQ(install_helper_bundle(f.studio() / "helper" / "vidazodi"), BundleInstall::written);
  const auto src = f.scratch.path() / "src";
  fs::create_directories(src);
  const std::string s = src.string();
  // The talk is phrase one, 3 s of added silence, phrase two and 2 s of silence at the end. The
  // two tracks differ in kind and length: a 4 s tone and 20 s of pink noise.
  ASSERT_TRUE(sh("espeak-ng -w '" + s + "/a.wav' 'Hello there, this is the first part of the edit.' && "
                 "espeak-ng -w '" + s + "/b.wav' 'And this is the second part after a pause.' && "
                 "ffmpeg -v error -nostdin -y -i '" + s + "/a.wav' -i '" + s + "/b.wav' -filter_complex "
                 "'[0]apad=pad_dur=3[a];[a][1]concat=n=2:v=0:a=1,apad=pad_dur=2' -ar 48000 '" + s + "/talk.wav' && "
                 "ffmpeg -v error -nostdin -y -f lavfi -i sine=f=330:d=4 -ac 2 '" + s + "/one.mp3' && "
                 "ffmpeg -v error -nostdin -y -f lavfi -i anoisesrc=d=20:c=pink:a=0.3 -ac 2 '" + s + "/two.wav'"));
  // Where the speech is, from the audio itself.
  const auto silences = shell_output("ffmpeg -hide_banner -nostdin -i '" + s +
                                     "/talk.wav' -af silencedetect=n=-35dB:d=0.4 -f null - 2>&1");
  // The marks are read by position: starts and ends of silence go into one list in log order. This
  // relies on the talk not opening with a silence of 0.4 s or more, which would shift all three
  // values.
  std::vector<double> marks;
  const std::regex mark("silence_(start|end): ([0-9.]+)");
  for (auto it = std::sregex_iterator(silences.begin(), silences.end(), mark); it != std::sregex_iterator(); ++it)
    marks.push_back(std::stod((*it)[2]));
  ASSERT_GE(marks.size(), 3u) << silences;  // end of the first phrase, start of the second, its end
  const double p1_end = marks[0], p2_start = marks[1], p2_end = marks[2];
  const double dur = std::stod(shell_output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + s +
                                            "/talk.wav'"));

  const auto project = f.make_project("p", json::to_json_text({{"kind", "media"}, {"media", s + "/talk.wav"}}));
  const auto own = json::Value{{{"id", 1}, {"path", s + "/one.mp3"}, {"name", "One"}},
                               {{"id", 2}, {"path", s + "/two.wav"}, {"name", "Two"}}};
  // The cut falls in the middle of the pause. With a first phrase ending at 3.0 and a second
  // starting at 6.0 it is 4.5, which leaves 1.5 s without speech on each side.
  const double cut = (p1_end + p2_start) / 2;
  save_music_state(project, {{"own", own},
                             {"under", 12},
                             {"sections", {{{"from", 0}, {"to", cut}, {"track", {{"src", "own"}, {"id", 1}}}},
                                           {{"from", cut}, {"to", dur}, {"track", {{"src", "own"}, {"id", 2}}}}}}});
  // One word stands for a whole phrase, so its t and e give the full stretch of speech.
  f.write(project / "words.json",
          json::to_json_text({{"dur", dur},
                              {"words", {{{"t", 0.0}, {"e", p1_end}, {"w", "Hello."}},
                                         {{"t", p2_start}, {"e", p2_end}, {"w", "And."}}}}}));

  // The runner returns an empty optional on success; a failure would carry a value.
  ASSERT_EQ(music_engine_runner(f.music, project, false, "p"), std::nullopt);

  const auto music_dir = project / "music";
  const auto tsv = zv::testing::read_text(music_dir / "clips.tsv");
  std::vector<std::vector<std::string>> rows;
  // Each line of clips.tsv is one clip with six tab-separated columns. The checks use column 0 as
  // a file path, column 1 as the start in seconds and column 3 as a number counting from 1.
  std::stringstream lines(tsv);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cols;
    std::stringstream fields(line);
    for (std::string c; std::getline(fields, c, '\t');) cols.push_back(c);
    rows.push_back(cols);
  }
  ASSERT_EQ(rows.size(), 2u) << tsv;
  const double froms[] = {0, cut};
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(rows[i].size(), 6u);
    EXPECT_TRUE(fs::is_regular_file(rows[i][0]));
    EXPECT_NEAR(std::stod(rows[i][1]), froms[i], 1e-4);
    EXPECT_EQ(rows[i][3], std::to_string(i + 1));
  }

  const auto preview = f.read(music_dir / "preview.json");
  ASSERT_TRUE(fs::is_regular_file(preview["file"].get<std::string>()));
  ASSERT_TRUE(fs::is_regular_file(preview["music"].get<std::string>()));
  EXPECT_EQ(preview["voice"], true);
  const auto wave = f.read(music_dir / "voice_wave.json");
  // The peak count is rate times duration, rounded up. Taking off 1e-9 keeps floating-point noise
  // from adding a peak: 450.0000000001 has to give 450, not 451.
  EXPECT_EQ(wave["peaks"].size(), static_cast<std::size_t>(std::ceil(wave["rate"].get<double>() * dur - 1e-9)));

  // The music under the speech against the music between the phrases, in each section.
  const fs::path music = preview["music"].get<std::string>();
  // The windows keep clear of the phrase edges, where the level may still be changing. With a 3 s
  // pause the one between the phrases runs from 0.5 to 0.9 s after the first phrase, so a much
  // shorter pause would leave it empty.
  const double under_first = rms_db(music, 0.3, p1_end - 0.3);
  const double between = rms_db(music, p1_end + 0.5, cut - 0.6);
  const double under_second = rms_db(music, p2_start + 0.3, p2_end - 0.3);
  const double after = rms_db(music, p2_end + 0.5, dur - 0.2);
  // Levels are in dB, so lower is quieter: with -20 between the phrases, the music under the
  // speech has to be at -30 or below.
  EXPECT_LE(under_first, between - 10) << under_first << " " << between;
  EXPECT_LE(under_second, after - 10) << under_second << " " << after;
}

}  // namespace
}  // namespace zv::music
