#pragma once
// Readable-named copies of downloaded cloud files. Catalogue file names are short technical
// names, so each downloaded file gets a second name in the folder "named" beside it, taken from
// its catalogue title: a hard link where the file system allows one, else a copy.
//
// Threads: any thread (the drag preparation on the main thread, downloads, the once-per-process
// check). Nothing is locked: only names that did not exist are created, never written over.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zv::library {

// A catalogue title made fit for a file name: control characters and \ / : * ? " < > | become
// spaces, runs of white space one space, white space and then dots and spaces go from both ends,
// and at most 80 characters stay. Empty when nothing is left.
std::string clean_copy_title(std::string_view title);

// The readable copy of a file in the "files" folder of a cloud library folder: "named/{title}.{ext}"
// or "named/{title} {n}.{ext}" (n = 2 … 49) when a file of another size holds the name. A sound
// with an English title takes it when `prefer_en`; otherwise the catalogue title. None for a file
// outside both cloud "files" folders, without a catalogue line or title, or when nothing can be
// linked or copied.
std::optional<std::string> readable_copy(const std::filesystem::path& path, bool prefer_en);

// The once-per-process pass that gives every downloaded file its copy named after the catalogue
// title; a marker ".restored_ru" in a folder's "named" folder says it was done. Answers the number
// of files with a copy and logs it when above 0.
std::size_t readable_copy_check();

}  // namespace zv::library
