#pragma once
// Whole-file helpers. Errors are the operating system's, as "<text> (os error N)".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/result.h"

namespace zv::files {

// Whether `path` names a regular file (links followed); an error reading it counts as no.
bool is_regular(const std::filesystem::path& path);

Result<std::string> read_file(const std::filesystem::path& path);
// As read_file, for the files the program keeps itself (stores, catalogues, its log), which
// another program or a mistake may have replaced: only a regular file of at most `max_bytes` is
// read. A FIFO or a device is refused without being opened (so nothing waits for a writer), and
// what was opened is judged again, in case the name was replaced in between; a file that grows
// past the bound while it is read is refused as well.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);
// Permission bits of files we create: everyone's (less the umask), or the owner's only for files
// that may hold secrets (an existing file is narrowed to the owner's too).
enum class FileMode { shared, owner_only };

// Creates or truncates, writes everything, retrying short and interrupted writes.
// Not atomic: a failure can leave a truncated file.
Status write_file(const std::filesystem::path& path, std::string_view contents,
                  FileMode mode = FileMode::shared);
// As write_file, then flushes the data to the disk before closing.
Status write_file_durable(const std::filesystem::path& path, std::string_view contents,
                          FileMode mode = FileMode::shared);
// Renames in one step, replacing an existing file at `to`.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Unlinks a file; a folder is refused.
Status remove_file(const std::filesystem::path& path);

// How a store is replaced without ever being seen half written: write `tmp`, flush it to disk,
// rename it over `path`. On failure `tmp` is removed and `path` is untouched.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         const std::filesystem::path& tmp, FileMode mode = FileMode::shared);
// The usual temporary sibling: "<name>.tmp".
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         FileMode mode = FileMode::shared);

// Creates `folder` and its missing parents. Every folder made here is the owner's only (0700),
// whatever the umask; folders that exist already are left as they are.
Status create_private_folders(const std::filesystem::path& folder);
// As create_private_folders, and narrows `folder` itself to the owner when it exists already.
Status make_private_folder(const std::filesystem::path& folder);

// Error text for an errno value.
std::string os_error(int err);

}  // namespace zv::files
