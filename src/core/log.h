#pragma once
// The program's one log: `log_line` prints a time-stamped line to standard output and, once the
// log path is set, appends it to that file (app.log in the app data folder). No levels, no lock.
// Every function here may be called from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zv {

// Prints "[<time>] <text>" and a line feed, and appends it to the log file when its path is set.
// Never fails: a missing folder, a full disk or a refused open only lose the line in the file.
void log_line(std::string_view text) noexcept;

// The most of a log file that is read back (for the panic line of a crash report): the log is
// moved aside at each start once it passes 1 MB, so only a log that is not ours is larger.
inline constexpr std::uint64_t kMaxLogReadBytes = 64 * 1024 * 1024;

// Sets the log file's path. Only the first call takes effect; the setup hook makes it once, before
// it starts any thread that logs.
void set_log_path(std::filesystem::path path);

// "YYYY-MM-DD HH:MM:SS UTC" (whole seconds), or "????-??-?? ??:??:??" for a time before 1970.
std::string log_time_text(std::chrono::system_clock::time_point time);

// The exact line log_line writes for `text` at `time`, line feed included.
std::string format_log_line(std::chrono::system_clock::time_point time, std::string_view text);

namespace testing {
// TEST ONLY: forgets the log path so a later set_log_path takes effect. Call only while no other
// thread logs.
void reset_log_path();
}  // namespace testing

}  // namespace zv
