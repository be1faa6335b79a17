#pragma once
// Small file helpers that many subsystems share: whether a text may name a file, the comparison key
// of library folders, whether a path lies inside a folder, and a file's modification time.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// True when `name` (UTF-8) can serve as the name of a file or folder: not empty, at most 120
// characters, not "." or "..", not ending in a space or full stop, and without control characters
// or any of \ / : * ? " < > |. Invalid UTF-8 is never safe.
bool is_safe_file_name(std::string_view name);

// A text made fit to name a file: each control character and each of the nine characters that
// is_safe_file_name refuses becomes a space, then runs of Unicode white space become one space and
// white space at both ends goes ("" when nothing else is left). Ill-formed UTF-8 becomes U+FFFD.
std::string sanitize_file_name(std::string_view text);

// The key by which library folders are sorted and compared: the path as UTF-8 (bad bytes become
// U+FFFD), fully lower-cased, with trailing backslashes removed (a trailing slash stays).
std::string library_path_key(const std::filesystem::path& path);

// Whether a segment of `path` between `separator`s is "..".
bool has_parent_segment(std::string_view path, char separator = '\\');

// True when `path` lies strictly inside `folder`: it begins with the folder's text and then a
// separator, and no segment of it is "..". Both texts in one form: two path keys, which separate
// with a backslash (sfx_path_key), or two native paths with '/'.
bool path_is_inside(std::string_view path, std::string_view folder, char separator = '\\');

// The modification time since 1970-01-01 00:00:00 UTC, following symbolic links; none when the
// file cannot be read, or the time lies before 1970 or beyond what nanoseconds can hold.
std::optional<std::chrono::nanoseconds> file_modified_time(const std::filesystem::path& path);

}  // namespace zv
