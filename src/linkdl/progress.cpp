/*
 * Turns lines printed by a running tool, and the runner's ticks, into job progress, collected text
 * and words that ask for a stop. Each handler is called with one event and the state of its run,
 * changes that state in place and answers with nothing or a static code word. For yt-dlp, the line
 * reader first updates the format index, byte count and sizes, then totals over the formats are
 * worked out from them and published. Calls have to come in output order, because each builds on
 * the state left by the one before.
 */
#include "linkdl/progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "records/text.h"

namespace zv::linkdl {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The whole field must be one finite number of at least 0: "12.5" passes, while "NA", "12x" and
// "-1" give none. from_chars also reads "inf" and "nan", hence the isfinite test.
std::optional<double> valid_number(std::string_view field) {
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// The fields are views into `text`, which must outlive them. Runs of blanks make no empty fields.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void read_ytdlp_line(YtdlpProgress& s, std::string_view line) {
  if (line.size() < 4) return;
  if (line.starts_with("[download] Destination:")) {
    ++s.format_index;
    s.current = 0;
    return;
  }
  if (line.starts_with("[download]") && line.find("has already been downloaded") != std::string_view::npos) {
    ++s.format_index;
    // format_index starts at -1, so a line that comes before any format was announced counts for
    // the first one.
    const auto index = static_cast<std::size_t>(std::max(s.format_index, 0));
    // A format already on disk counts as fully fetched, so the total done does not fall behind by
    // its size.
    if (index < s.expected.size()) s.current = s.expected[index];
    return;
  }
  if (!line.starts_with("ZVP ")) return;
  const auto fields = fields_of(line.substr(4));
  auto field = [&](std::size_t n) -> std::optional<double> {
    return n < fields.size() ? valid_number(fields[n]) : std::nullopt;
  };
  // An unreadable count keeps the previous one instead of dropping the progress to 0.
  if (auto got = field(0)) s.current = static_cast<std::uint64_t>(*got);
  std::optional<double> total = field(1);
  // The estimate stands in when the exact total is not a number.
  if (!total) total = field(2);
  if (total && *total > 0) {
    const auto index = static_cast<std::size_t>(std::max(s.format_index, 0));
    if (index < s.expected.size()) s.expected[index] = static_cast<std::uint64_t>(*total);
  }
  s.speed = field(3).value_or(0);
}

}  // namespace

std::optional<std::string_view> ytdlp_output_parse(YtdlpProgress& s, const ToolLine& line) {
  if (line.kind == ToolLineKind::stdout_line) read_ytdlp_line(s, line.text);

  const std::size_t n = s.expected.size();
  // Formats before the current one count with their full expected size. With sizes 100 and 50,
  // format_index 1 and current 20, done is 120 of 150, so pct is 0.8.
  const std::size_t before = n == 0 ? 0 : std::min(static_cast<std::size_t>(std::max(s.format_index, 0)), n - 1);
  std::uint64_t done = s.current;
  for (std::size_t i = 0; i < before; ++i) done += s.expected[i];
  std::uint64_t expected = 0;
  for (auto size : s.expected) expected += size;
  // Never below done, so the unsigned total - done further down cannot wrap around.
  const std::uint64_t total = std::max(expected, done);

  const auto now = s.now();
  // The front is kept as the newest sample that is at least 20 s old, if there is one. With
  // samples at 0, 10 and 25 s and now at 31 s, the one at 0 goes and the one at 10 stays.
  s.samples.emplace_back(now, done);
  while (s.samples.size() >= 2 && now - s.samples[1].first >= 20s) s.samples.pop_front();

  std::optional<std::string_view> answer;
  const auto& oldest = s.samples.front();
  if (now - s.start > 30s && now - oldest.first >= 20s && done < total) {
    // done can shrink when a size is corrected or a new format begins; that counts as no gain
    // rather than wrapping. A gain of 1,500,000 bytes over 20 s is 75,000 a second, which answers
    // "slow".
    const double gained = done > oldest.second ? static_cast<double>(done - oldest.second) : 0.0;
    if (gained / seconds(now - oldest.first) < 100000.0) answer = "slow";
  }

  if (s.publish) {
    const double pct = total == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const double eta = s.speed > 1 ? static_cast<double>(total - done) / s.speed : 0.0;
    const double speed = s.speed;
    // The change refers to locals of this call, so the publisher must apply it before it returns.
    s.publish(s.job_id, [&](LdItem& item) {
      item.got = done;
      item.total = total;
      item.pct = pct;
      item.speed = speed;
      item.eta = eta;
    });
  }
  return answer;
}

std::optional<std::string_view> linkmux_output_handler(MuxProgress& s, const ToolLine& line) {
  const auto now = s.now();
  if (line.kind == ToolLineKind::tick) {
    // last_line has to be set before the first tick, or the silence is measured from the clock's
    // epoch.
    const auto quiet = now - s.last_line;
    if (s.network && quiet > 90s) return "slow";
    if (!s.network && quiet > 300s) return "unknown";
    return std::nullopt;
  }
  // Error output returns before last_line is renewed, so it does not count as a sign of life.
  if (line.kind != ToolLineKind::stdout_line) return std::nullopt;
  s.last_line = now;
  const std::string_view text = line.text;
  if (text.size() < 2) return std::nullopt;
  if (text.starts_with("P ")) {
    auto t = valid_number(trim_ascii_space(text.substr(2)));
    if (!t) {
      // Negative values are numbers too; they count as 0.
      double value = 0;
      const auto rest = trim_ascii_space(text.substr(2));
      const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
      // Infinity passes this second parse and is clamped to 1 below.
      if (ec != std::errc() || end != rest.data() + rest.size() || std::isnan(value)) return std::nullopt;
      t = value;
    }
    const double fraction = std::clamp(*t, 0.0, 1.0);
    const double elapsed = now > s.start ? seconds(now - s.start) : 0.0;
    // Assumes a steady pace: a quarter done after 30 s leaves 0.75 * 30 / 0.25 = 90 s. Up to 2%
    // the guess would swing too much, so 0 is published.
    const double eta = fraction > 0.02 ? (1 - fraction) * elapsed / fraction : 0.0;
    if (s.publish) {
      s.publish(s.job_id, [&](LdItem& item) {
        item.pct = fraction;
        item.eta = eta;
      });
    }
  } else if (text.starts_with("OK ")) {
    s.result_path = std::string(trim_ascii_space(text.substr(3)));
  } else if (text.starts_with("ERR ")) {
    s.error_text = std::string(trim_ascii_space(text.substr(4)));
  }
  return std::nullopt;
}

// Error lines are not gathered here; the runner keeps their tail itself.
std::optional<std::string_view> collect_probe_output(ProbeOutput& s, const ToolLine& line) {
  if (line.kind == ToolLineKind::stdout_line) {
    s.buffer.append(line.text).push_back('\n');
  } else if (line.kind == ToolLineKind::tick && s.now() - s.start > 120s) {
    return "network";
  }
  return std::nullopt;
}

// The fraction is not clamped: a done above total gives more than 1. `inner` is called unchecked,
// so it must hold a function.
DownloadProgress fraction_progress(std::function<void(double fraction)> inner) {
  return [inner = std::move(inner)](std::uint64_t done, std::uint64_t total) {
    inner(total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total));
  };
}

}  // namespace zv::linkdl
