#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

namespace zv {
namespace {

namespace fs = std::filesystem;

// Written once by set_log_path and read by every logging thread; an atomic pointer makes that
// hand-over race-free without a lock on the logging path. The path is never freed while in use.
std::atomic<const fs::path*> g_log_path{nullptr};

// "????-??-?? ??:??:??", escaped because "??-" is a trigraph to the compiler.
constexpr const char* kUnknownTimeText = "?\?\?\?-?\?-?\? ?\?:?\?:?\?";

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's civil_from_days), exact for
// any day count, so no range limit of the C library's gmtime applies.
CivilDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March = 0
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Appends the whole line with a single write() in the normal case: with O_APPEND each write lands
// at the end as one piece, so lines of concurrent writers never mix. Only after a short write (disk
// full, a signal) does the rest go in a further call.
void append_to_file(const fs::path& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The log tells what the user did: the owner's only, whatever the umask or an older run left.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600) (void)::fchmod(fd, 0600);
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (written == 0) break;
    line.remove_prefix(static_cast<size_t>(written));
  }
  ::close(fd);
}

}  // namespace

std::string log_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = time.time_since_epoch();
  if (since_epoch.count() < 0) return kUnknownTimeText;
  const int64_t total_seconds = duration_cast<seconds>(since_epoch).count();
  const int64_t seconds_of_day = total_seconds % 86400;
  const CivilDate date = civil_from_days(total_seconds / 86400);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", date.year, date.month, date.day,
                     seconds_of_day / 3600, seconds_of_day / 60 % 60, seconds_of_day % 60);
}

std::string format_log_line(std::chrono::system_clock::time_point time, std::string_view text) {
  return fmt::format("[{}] {}\n", log_time_text(time), text);
}

void log_line(std::string_view text) noexcept {
  try {
    const std::string line = format_log_line(std::chrono::system_clock::now(), text);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (const fs::path* path = g_log_path.load(std::memory_order_acquire)) append_to_file(*path, line);
  } catch (...) {
    // Only an allocation can throw here; the log never takes the caller down.
  }
}

void set_log_path(fs::path path) {
  auto* fresh = new fs::path(std::move(path));
  const fs::path* expected = nullptr;
  if (!g_log_path.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

namespace testing {
void reset_log_path() { delete g_log_path.exchange(nullptr, std::memory_order_acq_rel); }
}  // namespace testing

}  // namespace zv
