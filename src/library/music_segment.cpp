/*
 * Finds a loop or a fragment in an analysed track and writes it as a WAV file.
 * music_segment_worker decodes and analyses the track once, lets find_loop or find_fragment score
 * candidate starts that lie on bar lines, and hands the chosen SegmentCut to render_segment. The
 * searches work in beat indices and turn the best one into frames at the end, moving cut points to
 * a nearby attack with snap_to_attack. Scores are relative to the track's own loudest beat, so
 * quiet and loud masters are judged alike.
 */
#include "library/music_segment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "library/folders.h"
#include "library/sound_files.h"
#include "library/wav_writer.h"
#include "records/text.h"

namespace zv::library {

namespace fs = std::filesystem;
using audio::DecodedAudio;
using audio::MusicAnalysis;

namespace {

constexpr const char* kShortForPiece = "трек короче нужного куска";
constexpr const char* kShortForLoop = "трек короче нужной петли";

// Rounded half away from zero; negative and not-a-number give 0. Capped far above any track's
// beats or frames, so that multiples of it cannot wrap around.
std::size_t round_count(double v) {
  constexpr double kCap = 1099511627776.0;  // 2^40
  if (!(v > 0)) return 0;
  return static_cast<std::size_t>(std::min(std::round(v), kCap));
}

// The frame of a time: t × rate rounded half away from zero, negative as 0.
std::size_t frame_at(double seconds, std::uint32_t rate) { return round_count(seconds * rate); }

// The average gap: beats at 0, 0.5 and 1.0 s give 1.0 / 2 = 0.5. Needs at least two beats, or it
// divides by zero; both searches check the count before calling.
double mean_beat_spacing(const MusicAnalysis& m) {
  return (m.beat_times.back() - m.beat_times.front()) / static_cast<double>(m.count() - 1);
}

// The loudest beat's level, at least 1e-9.
double max_rms(const MusicAnalysis& m) {
  // The floor keeps a silent track from causing a division by zero, as the scores divide by this
  // value.
  double top = 0.000000001;
  for (float v : m.rms) top = std::max(top, static_cast<double>(v));
  return top;
}

double rms_sum(const MusicAnalysis& m, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += m.rms[i];
  return sum;
}

// The wanted seconds as the file name shows them.
long long whole_seconds(double sec) {
  if (!std::isfinite(sec)) return 0;
  return static_cast<long long>(std::clamp(std::round(sec), -1e15, 1e15));
}

}  // namespace

const char* bars_word(std::uint64_t bars) {
  const std::uint64_t last = bars % 10, last_two = bars % 100;
  return last >= 2 && last <= 4 && !(last_two >= 12 && last_two <= 14) ? "такта" : "тактов";
}

std::string segment_name(const std::optional<std::string>& title, const std::string& path) {
  std::string name;
  if (title && !trim_unicode_space(*title).empty()) {
    name = *title;
  } else {
    name = utf8_lossy(fs::path(path).stem().native());
  }
  // Going byte by byte is fine for UTF-8: the replaced characters are ASCII, and no byte of a
  // multi-byte character equals one.
  for (char& c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') c = '_';
  }
  return name;
}

std::size_t snap_to_attack(const DecodedAudio& audio, std::size_t a) {
  const std::ptrdiff_t frames = static_cast<std::ptrdiff_t>(audio.frames());
  const std::ptrdiff_t rate = audio.sample_rate;
  const std::ptrdiff_t e = rate * 45 / 1000;                       // 45 ms
  const std::ptrdiff_t f = std::max<std::ptrdiff_t>(rate / 400, 1);  // 2.5 ms
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(a);
  // Four blocks earlier than the search range, so that its first candidate already has four blocks
  // to compare with. At 48000 Hz e is 2160 and f is 120: for a = 96000 the window runs from 93360
  // to 98160, 40 blocks, and the first candidate is at 93840.
  const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(at - e - 4 * f, 0);
  const std::ptrdiff_t hi = std::min(std::max<std::ptrdiff_t>(frames - f, 0), at + e);
  // Near either end of the sound the window can shrink to too few blocks for a comparison; the cut
  // point then stays.
  if (hi <= lo + 8 * f) return a;
  const std::ptrdiff_t n = (hi - lo + f - 1) / f;
  if (n < 5) return a;
  std::vector<float> peak(static_cast<std::size_t>(n), 0.0f);
  const std::size_t channels = audio.channels;
  for (std::ptrdiff_t j = 0; j < n; ++j) {
    const std::ptrdiff_t end = std::min(lo + (j + 1) * f, frames);
    float top = 0;
    for (std::ptrdiff_t x = lo + j * f; x < end; ++x) {
      const float* frame = audio.samples.data() + static_cast<std::size_t>(x) * channels;
      for (std::size_t c = 0; c < channels; ++c) top = std::max(top, std::abs(frame[c]));
    }
    peak[static_cast<std::size_t>(j)] = top;
  }
  float best_rise = 0;
  std::ptrdiff_t best_block = -1;
  for (std::ptrdiff_t k = 4; k < n; ++k) {
    const std::size_t uk = static_cast<std::size_t>(k);
    // The rise is taken over the loudest of the four blocks before, about 10 ms, so steady loud
    // sound does not pass for an attack.
    const float before = std::max({0.0f, peak[uk - 4], peak[uk - 3], peak[uk - 2], peak[uk - 1]});
    const float rise = peak[uk] - before;
    const std::ptrdiff_t b = lo + k * f;
    if (std::abs(b - at) <= e && rise > best_rise) {
      best_rise = rise;
      best_block = b;
    }
  }
  // One block before the rise, so that the attack itself is not clipped: a rise in the block at
  // 95400 gives 95280.
  if (best_block >= 0 && best_rise > 0.02f) return static_cast<std::size_t>(std::max<std::ptrdiff_t>(best_block - f, 0));
  return a;
}

Status render_segment(const DecodedAudio& audio, std::size_t start, std::size_t end, std::size_t fade_in,
                      std::size_t fade_out, std::size_t crossfade, const fs::path& path) {
  return write_wav_part(audio, start, end, fade_in, fade_out, path, crossfade);
}

Result<SegmentCut> find_fragment(const DecodedAudio& audio, const MusicAnalysis& m, double sec, const std::string& name) {
  const std::size_t count = m.count();
  if (count < 9) return error(kShortForPiece);
  // Rounded to whole bars: 15 s with beats 0.5 s apart is 7.5 bars, so 8 bars or 32 beats. Two
  // bars is the least, and a short track lowers the number to the whole bars it holds: 30 beats
  // allow 28.
  const std::size_t wanted_bars = round_count(sec / mean_beat_spacing(m) / 4.0);
  std::size_t beats = 4 * wanted_bars >= 9 ? 4 * wanted_bars : 8;
  beats = std::min(beats, (count - 1) / 4 * 4);

  std::vector<std::size_t> bar_starts;
  for (std::size_t s = m.downbeat; s + 4 < count; s += 4) bar_starts.push_back(s);
  const std::size_t bar_count = bar_starts.size();

  // How typical each bar is: its best likeness to a bar at least 8 bars away.
  std::vector<double> repeat(bar_count, 0.0);
  for (std::size_t k = 0; k < bar_count; ++k) {
    std::optional<float> best;
    for (std::size_t j = 0; j < bar_count; ++j) {
      const std::size_t sk = bar_starts[k], sj = bar_starts[j];
      if ((sj > sk ? sj - sk : sk - sj) < 32) continue;
      const auto s = audio::beat_similarity(m, sk, sj, 4);
      if (s && (!best || *s > *best)) best = s;
    }
    // A bar with no comparable bar that far away counts as 0, not typical at all.
    repeat[k] = best.value_or(0.0f);
  }

  const double loudest = max_rms(m);
  const std::size_t bars_in = beats / 4;
  auto novelty_at = [&](std::size_t i) { return static_cast<double>(m.novelty[std::min(i, count - 1)]); };
  // Stays empty when no bar line leaves room for the piece: 9 beats with the downbeat at 2 leave
  // 7, fewer than the 8 needed.
  std::optional<std::size_t> best_start;
  double best_score = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < bar_count && bar_starts[k] + beats <= count; ++k) {
    const std::size_t s = bar_starts[k];
    const double loudness = rms_sum(m, s, s + beats) / static_cast<double>(beats) / loudest;
    double typical = 0;
    for (std::size_t j = k; j < std::min(k + bars_in, bar_count); ++j) typical += repeat[j];
    typical /= static_cast<double>(bars_in);
    // The bar's average novelty plus that of its first beat, capped at 1. Novelties of 0.4, 0.2,
    // 0.2 and 0.2 give 0.25 + 0.4 = 0.65.
    const double change = std::min(
        0.25 * (novelty_at(s) + novelty_at(s + 1) + novelty_at(s + 2) + novelty_at(s + 3)) + novelty_at(s), 1.0);
    double score = 0.5 * loudness + 0.3 * typical + 0.2 * change;
    if (s < 8) score -= 0.1;  // the first two bars are seldom a good start
    if (score > best_score) {
      best_score = score;
      best_start = s;
    }
  }
  if (!best_start) return error(kShortForPiece);

  const std::size_t s = *best_start;
  const std::uint32_t rate = audio.sample_rate;
  SegmentCut cut;
  // A piece may end right after the last beat, where no further beat time exists; the last beat's
  // time then serves as the end.
  cut.end = std::min(frame_at(m.beat_times[std::min(s + beats, count - 1)], rate), audio.frames());
  // Snapping may move the start later, so it is held at or before the end; the fade length below
  // subtracts the two without a sign.
  cut.start = std::min(snap_to_attack(audio, frame_at(m.beat_times[std::min(s, count - 1)], rate)), cut.end);
  cut.fade_in = static_cast<std::size_t>(std::floor(0.01 * rate));
  const double fade_s = sec < 20 ? 0.6 : 1.5;
  // At most a third of the piece: 1.5 s at 48000 Hz is 72000 frames, but a 4 s piece allows only
  // 64000.
  cut.fade_out = std::min(static_cast<std::size_t>(std::floor(fade_s * rate)), (cut.end - cut.start) / 3);
  cut.crossfade = 0;
  cut.bars = bars_in;
  cut.file_name = fmt::format("{} — лучшее {} с.wav", name, whole_seconds(sec));
  return cut;
}

Result<SegmentCut> find_loop(const DecodedAudio& audio, const MusicAnalysis& m, double sec, const std::string& name) {
  const std::size_t count = m.count();
  if (count < 2) return error(kShortForLoop);
  // Rounded to a multiple of 4 bars, at least 4: 20 s with beats 0.5 s apart is 10 bars, 2.5
  // groups, so 12 bars.
  std::size_t bars = 4 * round_count(sec / (4.0 * mean_beat_spacing(m)) / 4.0);
  if (bars < 5) bars = 4;
  const std::size_t beats = 4 * bars;
  // A loop needs two more bars after its end, to compare with its first two.
  if (m.downbeat + beats + 8 > count) return error(kShortForLoop);

  const double loudest = max_rms(m);
  std::size_t best_start = m.downbeat;
  double best_score = -std::numeric_limits<double>::infinity();
  for (std::size_t s = m.downbeat; s + beats + 8 <= count; s += 4) {
    const std::size_t e = s + beats;
    // Compares what follows the loop's end with its first two bars: the more alike, the less the
    // jump back is heard.
    const double after = audio::beat_similarity(m, e, s, 8).value_or(0.0f);
    std::optional<float> before_end;
    // Likewise the two bars leading into the end and into the start. A start within the first 8
    // beats has no such lead-in and uses the value above twice.
    if (s >= 8) before_end = audio::beat_similarity(m, e - 8, s - 8, 8);
    const double before = before_end ? static_cast<double>(*before_end) : after;
    const double loudness = rms_sum(m, s, e) / static_cast<double>(beats) / loudest;
    // The level step at the seam, averaged over two beats. Levels of 0.5 against 0.3, then 0.4
    // against 0.4, with a loudest beat of 0.5 give 0.2, which costs 0.12 of the score. The index e
    // + 1 is valid because 8 beats are kept free after e.
    const double jump = (std::abs(static_cast<double>(m.rms[e]) - m.rms[s]) +
                         std::abs(static_cast<double>(m.rms[e + 1]) - m.rms[s + 1])) / (2.0 * loudest);
    double score = 0.5 * after + 0.3 * before + 0.2 * loudness - 0.6 * jump;
    if (s < 8) score -= 0.05;
    if (score > best_score) {
      best_score = score;
      best_start = s;
    }
  }

  const std::uint32_t rate = audio.sample_rate;
  const std::size_t frames = audio.frames();
  const std::size_t s = best_start, e = s + beats;
  SegmentCut cut;
  cut.start = snap_to_attack(audio, frame_at(m.beat_times[std::min(s, count - 1)], rate));
  if (m.on_grid) {
    // A whole number of beat periods, so that repeats stay on the beat.
    cut.end = cut.start + round_count(static_cast<double>(beats) * m.beat_period * rate);
  } else {
    cut.end = snap_to_attack(audio, frame_at(m.beat_times[std::min(e, count - 1)], rate));
  }
  // Some sound must remain after the end, as the crossfade is taken from there.
  if (cut.end + 1 >= frames || cut.end < cut.start) return error(kShortForLoop);
  cut.fade_in = 0;
  cut.fade_out = 0;
  // Half a beat, 12000 frames for a 0.5 s period at 48000 Hz, or whatever is left after the end if
  // that is less.
  cut.crossfade = std::min(static_cast<std::size_t>(std::floor(0.5 * m.beat_period * rate)), frames - cut.end);
  cut.bars = bars;
  cut.file_name = fmt::format("{} — петля {} {}.wav", name, bars, bars_word(bars));
  return cut;
}

Result<SegmentReply> music_segment_worker(const SegmentRequest& request) {
  auto track = audio::analyze_beats(request.path, request.bpm);
  if (!track) return std::move(track).take_error();
  const std::string name = segment_name(request.title, request.path);
  const fs::path folder = fs::path(get_export_path()) / kSegmentFolder;
  auto cut = request.mode == "loop" ? find_loop(track->audio, track->analysis, request.sec, name)
                                    : find_fragment(track->audio, track->analysis, request.sec, name);
  if (!cut) return std::move(cut).take_error();
  const fs::path out = folder / cut->file_name;
  // The frames in the cut refer to this decoded audio, so the same buffer is written. A failed
  // search has returned before this, without a render.
  if (auto st = render_segment(track->audio, cut->start, cut->end, cut->fade_in, cut->fade_out, cut->crossfade, out); !st) {
    return std::move(st).take_error();
  }
  const double rate = track->audio.sample_rate;
  SegmentReply reply;
  reply.out = path_text(out);
  reply.start = static_cast<double>(cut->start) / rate;
  reply.end = static_cast<double>(cut->end) / rate;
  reply.bpm = std::round(track->analysis.bpm * 10.0) / 10.0;
  reply.bars = cut->bars;
  return reply;
}

}  // namespace zv::library
