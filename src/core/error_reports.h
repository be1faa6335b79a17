#pragma once
// Error reports to the vendor service (api_telemetry.php): crashes found in the log of an earlier
// run and errors the pages report. The user's home folder and names are removed first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/launcher.h"

namespace zv {

// The last line of the file that contains "!!! PANIC"; none when the file cannot be read as UTF-8.
std::optional<std::string> last_panic_line(const std::filesystem::path& log_file);

// Whole-word, case-insensitive replacement of `needle` (see the report scrubbing rules).
std::string replace_identifier(std::string_view text, std::string_view needle, std::string_view replacement);
// Replaces the home folder by "~" and the user's names by "<user>".
std::string scrub_report_text(std::string_view text);

// Scrubs both texts here, then posts the report on a detached thread; returns at once.
// `launcher` starts the post (empty: a detached thread).
void send_error_report(std::string device_id, std::string version, std::string_view error_text,
                       std::string_view log_tail, const Launcher& launcher = {});

// The body of one report, keys in their fixed order (for the sender and its tests).
std::string error_report_body(const std::string& device_id, const std::string& version, const std::string& error_text,
                              const std::string& log_tail);

// Command body: "[context] message" when telemetry is allowed.
void report_error(std::string_view context, std::string_view message, const Launcher& launcher = {});

}  // namespace zv
