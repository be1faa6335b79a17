/*
 * Finds the bridge's folders under Fusion, judges from the heartbeat and the process list whether
 * the bridge is alive, and writes files there. The liveness path runs from the folder to the
 * heartbeat text, then its age, and last the process list; the first test that fails ends it.
 * Clock, sleep and process list come in as callables, and no state is kept between calls.
 */
#include "bridge/bridge_folder.h"

#include <thread>

#include "bridge/resolve_folders.h"
#include "core/log.h"
#include "records/files.h"

namespace zv::bridge {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Result<fs::path> davinci_bridge_dir() {
  const auto fusion = fusion_dir();
  if (!fusion) return error("нет папки DaVinci Resolve");
  return *fusion / "Scripts" / "Utility" / "Zelvo";
}

std::optional<fs::path> user_data_dir() {
  const auto fusion = fusion_dir();
  if (!fusion) return std::nullopt;
  return *fusion / "Zelvo";
}

std::optional<std::uint64_t> parse_heartbeat(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  // One sign is dropped: "+12" gives 12, while "++12" and "-12" fail the digit test below and a
  // lone "+" leaves nothing to parse.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. The largest value is 18446744073709551615, so
    // 1844674407370955161 may still take the digit 5, but with 6 the bound drops to
    // 1844674407370955160 and the text is rejected.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

BridgeClock BridgeClock::real() {
  return BridgeClock{
      [] {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        return s < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(s);
      },
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
  };
}

bool heartbeat_fresh(const fs::path& bridge_dir, std::uint64_t max_age_s, const BridgeClock& clock) {
  std::optional<std::uint64_t> beat;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The bridge rewrites the file every tick; a read that meets it half written is tried again.
    if (attempt > 0) clock.sleep(60ms);
    if (auto text = files::read_file(bridge_dir / bridge_file::heartbeat)) beat = parse_heartbeat(*text);
    if (beat) break;
  }
  if (!beat) return false;
  const std::uint64_t now = clock.unix_seconds();
  // The subtraction is unsigned, so a beat ahead of the clock would wrap to a huge age. With now
  // 100, a beat of 103 gives age 0 and a beat of 94 gives 6, too old for a limit of 5.
  const std::uint64_t age = now > *beat ? now - *beat : 0;
  return age <= max_age_s;
}

bool is_resolve_running(const ProcessSource& processes) {
  const auto list = processes();
  if (!list) return true;
  for (const auto& p : *list) {
    if (p.name == kResolveProcessName) return true;
  }
  return false;
}

bool davinci_bridge_alive(const BridgeClock& clock, const ProcessSource& processes) {
  const auto dir = davinci_bridge_dir();
  if (!dir) return false;
  return heartbeat_fresh(*dir, 5, clock) && is_resolve_running(processes);
}

fs::path write_if_changed_tmp(const fs::path& path) {
  fs::path tmp = path;
  tmp.replace_extension("zv_tmp");
  return tmp;
}

void write_if_changed(const fs::path& path, std::string_view text) {
  // A file that cannot be read counts as different, so a missing one is written.
  if (auto current = files::read_file(path); current && *current == text) return;
  const fs::path tmp = write_if_changed_tmp(path);
  Status written = files::write_file_durable(tmp, text);
  if (written) written = files::rename_file(tmp, path);
  if (written) return;
  std::error_code ec;
  // The sibling goes before the direct write, so a failed rename leaves no stray copy behind; an
  // error in removing it is ignored.
  fs::remove(tmp, ec);
  if (Status direct = files::write_file(path, text); !direct) {
    log_line("davinci: не записать " + path.string() + ": " + direct.error());
  }
}

}  // namespace zv::bridge
