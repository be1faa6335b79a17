/*
 * Finds the loud part of a decoded sound, writes it as a WAV copy and works out where such copies
 * go. trim_silence_write decodes a file and hands the samples to trim_decoded_write, which takes
 * the cut from plan_silence_trim and tries up to four file names. The output path is an input to
 * that chain: trim_output_dir gives a folder and unique_trim_name a free name in it.
 * unique_trim_name and reserved_retry_target share one reservation map, so that sounds of the same
 * job do not get each other's names.
 */
#include "library/silence_trim.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "library/duration_scan.h"
#include "library/sound_files.h"
#include "audio/decode.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

// One whole line at a time, so lines of parallel workers never interleave.
void print_line(const std::string& line) {
  const std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

std::string stem_text(const fs::path& p) { return path_text(p.filename().stem()); }

}  // namespace

TrimCut plan_silence_trim(const SampleView& audio) {
  TrimCut cut;
  const std::size_t channels = audio.channels;
  const std::size_t n = audio.frames();
  const std::size_t rate = audio.sample_rate;
  if (rate == 0 || channels == 0) return cut;
  cut.total = static_cast<double>(n) / static_cast<double>(rate);
  // At 44100 Hz the window w and the margin m are both 220 frames, t is 2646 and r is 1764. Below
  // 200 Hz, rate / 200 is 0: w is raised to 1 because it is a divisor, while m may stay 0.
  const std::size_t w = std::max<std::size_t>(1, rate / 200);
  const std::size_t m = rate / 200;
  const std::size_t t = rate * 60 / 1000;
  const std::size_t r = rate / 25;

  // One peak per window: the largest absolute sample of all channels; NaN never wins a compare.
  const std::size_t windows = (n + w - 1) / w;
  // The window count is rounded up, so 1000 frames in windows of 220 give 5, the last holding 120
  // frames. No frames give no windows, and the peak test below then returns.
  std::vector<float> level(windows, 0.0f);
  const float* s = audio.samples.data();
  for (std::size_t win = 0; win < windows; ++win) {
    const std::size_t first = win * w * channels;
    const std::size_t last = std::min(n, (win + 1) * w) * channels;
    float peak = 0.0f;
    for (std::size_t i = first; i < last; ++i) {
      const float a = std::fabs(s[i]);
      if (a > peak) peak = a;
    }
    level[win] = peak;
  }
  float u = 0.0f;
  for (const float l : level) u = std::max(u, l);
  // A sound this quiet counts as silent throughout; total is already set, so the caller still
  // learns its length.
  if (u < 0.001f) return cut;

  // The tail threshold is the lower one, so a quiet decay survives longer than equally quiet noise
  // before the attack. A peak of 1.0 gives 0.0056 and 0.00316; a peak of 0.1 falls to the floors
  // 0.0008 and 0.0005. Both floors lie below the 0.001 tested above, so a finite peak always
  // passes its own threshold.
  const float lead_threshold = std::max(0.0056f * u, 0.0008f);
  const float tail_threshold = std::max(0.00316f * u, 0.0005f);
  std::size_t a = windows;
  for (std::size_t win = 0; win < windows; ++win) {
    if (level[win] > lead_threshold) {
      a = win;
      break;
    }
  }
  // Happens only with an infinite peak: the threshold is then infinite too, and nothing exceeds
  // it.
  if (a == windows) return cut;
  std::size_t b = 0;
  // Counts down on an unsigned index: the test comes before the decrement, so window 0 is still
  // visited and the loop ends without wrapping round.
  for (std::size_t win = windows; win-- > 0;) {
    if (level[win] > tail_threshold) {
      b = win;
      break;
    }
  }
  // The comparison keeps the unsigned subtraction from wrapping. At 44100 Hz, a = 10 gives start
  // 2200 - 220 = 1980, and b = 100 gives end_wanted 22220 + 2646 = 24866.
  const std::size_t start = a * w < m ? 0 : a * w - m;
  const std::size_t end_wanted = (b + 1) * w + t;
  const std::size_t end = std::min(end_wanted, n);
  if (end <= start) return cut;
  const double lead = static_cast<double>(start) / static_cast<double>(rate);
  const double tail = static_cast<double>(n - end) / static_cast<double>(rate);
  // One side reaching its limit is enough, and then both sides are cut: a lead of 0.045 s with a
  // tail of 0.1 s shortens both ends.
  if (lead < 0.03 && tail < 0.2) return cut;

  cut.write = true;
  cut.start = start;
  cut.end = end;
  cut.lead = lead;
  cut.tail = tail;
  // A fade is set only where sound was really cut off, and is never longer than the kept part.
  cut.fade_in = a * w > m ? std::min(m, end - start) : 0;
  cut.fade_out = end_wanted < n ? std::min(r, end - start) : 0;
  return cut;
}

TrimEntry trim_decoded_write(const SampleView& audio, const fs::path& out, const RetryTarget& retry_target) {
  TrimEntry entry;
  const TrimCut cut = plan_silence_trim(audio);
  // The full length stands when nothing is cut or every write fails; a successful write replaces
  // it with the length of the copy.
  entry.dur = cut.total;
  if (!cut.write) return entry;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    fs::path target = out;
    if (attempt > 1) {
      target = retry_target ? retry_target(attempt)
                            : out.parent_path() / fmt::format("{} ({}).wav", stem_text(out), attempt);
    }
    const Status written = write_wav_part(audio, cut.start, cut.end, cut.fade_in, cut.fade_out, target);
    if (written) {
      entry.out = path_text(target);
      entry.lead = cut.lead;
      entry.tail = cut.tail;
      entry.dur = static_cast<double>(cut.end - cut.start) / static_cast<double>(audio.sample_rate);
      return entry;
    }
    print_line(fmt::format(">>> TRIM WRITE {}: {}", path_text(target), written.error()));
  }
  entry.err = true;
  return entry;
}

// The stamp is read before decoding, so a source changed in the meantime is recorded with its
// earlier size and time. Both results carry the stamp, the failed one too.
TrimEntry trim_silence_write(const fs::path& source, const fs::path& out, const RetryTarget& retry_target) {
  // Both 0 when the metadata cannot be read or the time lies before 1970.
  const FileStamp st = file_stamp(source).value_or(FileStamp{});
  auto decoded = audio::decode_audio(source, audio::kTrimMaxSamples);
  if (!decoded) {
    print_line(fmt::format(">>> TRIM SKIP {}: {}", path_text(source), decoded.error()));
    TrimEntry entry;
    entry.size = st.size_bytes;
    entry.mtime = st.mtime_s;
    entry.err = true;
    return entry;
  }
  TrimEntry entry = trim_decoded_write(sample_view(*decoded), out, retry_target);
  entry.size = st.size_bytes;
  entry.mtime = st.mtime_s;
  return entry;
}

fs::path trim_output_dir(const std::vector<std::string>& sfx_paths, const fs::path& export_dir,
                         const fs::path& source) {
  const fs::path base = export_dir / kTrimmedFolderName;
  const std::string key = sfx_path_key(std::string_view(path_text(source)));
  std::string_view chosen;
  bool found = false;
  for (const std::string& entry : sfx_paths) {
    std::string_view trimmed = entry;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
    if (!path_is_inside(key, sfx_path_key(trimmed))) continue;
    // The trimmed entry is a view into sfx_paths, which outlives it here. Among entries of equal
    // length the last one wins.
    if (!found || trimmed.size() >= chosen.size()) {
      chosen = trimmed;
      found = true;
    }
  }
  // A bare file name has no parent, so the name itself then serves as the folder name.
  const fs::path parent = source.has_parent_path() ? source.parent_path() : source;
  if (!found) {
    const std::string name = path_text(parent.filename());
    return base / (name.empty() ? std::string("Звуки") : name);
  }
  const std::string name = path_text(fs::path(std::string(chosen)).filename());
  fs::path result = base / (name.empty() ? std::string("Звуки") : name);
  const std::string parent_text = path_text(parent);
  const std::size_t l = chosen.size();
  // The match was made on lower-cased keys, but the cut is made in the original text, where
  // lengths in bytes can differ. If the cut would split a UTF-8 character, rel stays empty and the
  // copy goes straight into the library folder's mirror.
  std::string rel;
  if (parent_text.size() >= l &&
      (l == parent_text.size() || (static_cast<unsigned char>(parent_text[l]) & 0xC0) != 0x80)) {
    rel = parent_text.substr(l);
  }
  // Appends rel piece by piece, skipping empty pieces: "/hits/soft" adds "hits", then "soft".
  // Appending it whole would replace result, because a path beginning with "/" is absolute.
  std::size_t pos = 0;
  while (pos <= rel.size()) {
    const std::size_t next = rel.find_first_of("/\\", pos);
    const std::size_t stop = next == std::string::npos ? rel.size() : next;
    if (stop > pos) result /= rel.substr(pos, stop - pos);
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return result;
}

fs::path unique_trim_name(TrimReservations& reserved, const fs::path& folder, const fs::path& source,
                          const std::string& source_key) {
  const std::string stem = source.has_filename() ? stem_text(source) : std::string();
  fs::path candidate = folder / (stem + ".wav");
  for (int n = 2;; ++n) {
    const std::string k = sfx_path_key(std::string_view(path_text(candidate)));
    const auto it = reserved.find(k);
    // A name already reserved for this same sound is free to it, so asking again gives the same
    // answer. Since keys ignore letter case, "Hit.mp3" and "hit.ogg" from two folders become
    // "Hit.wav" and "hit (2).wav".
    const bool taken = k == source_key || (it != reserved.end() && it->second != source_key);
    if (!taken) {
      reserved[k] = source_key;
      return candidate;
    }
    candidate = folder / fmt::format("{} ({}).wav", stem, n);
  }
}

RetryTarget reserved_retry_target(TrimReservations& reserved, std::mutex* lock, const fs::path& out,
                                  const std::string& source_key) {
  // The numbers only grow, so no attempt repeats an earlier failed name.
  auto next_n = std::make_shared<int>(2);
  // The function keeps a reference to reserved and the bare lock pointer, so both must outlive it.
  // Its copies share one counter through next_n, which is read and advanced under the lock when
  // there is one.
  return [&reserved, lock, out, source_key, next_n](int attempt) {
    std::unique_lock<std::mutex> hold;
    if (lock) hold = std::unique_lock<std::mutex>(*lock);
    const fs::path folder = out.parent_path();
    const std::string stem = stem_text(out);
    // If attempt 2 finds "(2)" taken and gets "(3)", the counter moves to 4 and attempt 3 starts
    // there. The number is added to the stem of out, so "hit (2).wav" is retried as "hit (2)
    // (2).wav".
    int n = std::max(*next_n, attempt);
    for (;; ++n) {
      fs::path candidate = folder / fmt::format("{} ({}).wav", stem, n);
      const std::string k = sfx_path_key(std::string_view(path_text(candidate)));
      const auto it = reserved.find(k);
      if (k == source_key || (it != reserved.end() && it->second != source_key)) continue;
      reserved[k] = source_key;
      *next_n = n + 1;
      return candidate;
    }
  };
}

}  // namespace zv::library
