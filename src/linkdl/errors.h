#pragma once
// How the link downloader fails: a code word that callers branch on and a detail text (usually
// the tool's own output) that only logs and the short reason ever show. Classifies tool output,
// gives each code its message and builds the error text of the link-download commands.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::linkdl {

struct LdError {
  std::string code;
  std::string detail;

  bool operator==(const LdError&) const = default;
};

// The code of one tool run's output lines: the lines with "ERROR" or beginning "ERR " (all lines
// when none has), lower-cased, against the known phrases group by group; "unknown" when nothing
// matches.
std::string linkdl_classify_error(const std::vector<std::string>& lines);

// The Russian message of a code; `site` only chooses the "slow" text (none or "YouTube": the
// YouTube one). Unknown codes get the generic message.
std::string error_message(std::string_view code, std::optional<std::string_view> site = std::nullopt);

// {"err", "err_text", "why"} as compact JSON: the text the commands fail with.
std::string error_reply_text(const LdError& error);

// The words of a text (split at Unicode white space) that hold no link, path, address or long
// number: none of "://", "/", "\", "@", and fewer than 4 decimal digits.
std::vector<std::string_view> reason_words(std::string_view text);

// A short reason for the user from a failure's detail: the words after "ERROR:" of its last ERROR
// line (else its last non-blank line) that pass reason_words, only letters, digits and
// " .,:;-_()[]'", at most 80 characters, trimmed.
std::string short_error_text(std::string_view detail);

// Searching from the end, the first line with "ERROR" or beginning "ERR "; else the last line.
std::string last_error_line(const std::vector<std::string>& lines);

}  // namespace zv::linkdl
