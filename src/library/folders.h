#pragma once
// The library's folders: the export folder and the import folders under it, the previews folder,
// the library storage folders (the cloud "files" folders, links after a storage move) with their
// report, and the tree move that the storage move uses.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/cloud_manifest.h"
#include "library/sound_files.h"  // path_text, the form in which these folders reach the pages
#include "records/config.h"
#include "records/store_replies.h"
#include "records/result.h"

namespace zv::library {

// `export_path` when set (even empty), else "Zelvo Studio" in the user's Music folder.
std::string export_folder(const Config& config);
std::string get_export_path();
// "Добавленная музыка" (music) or "Добавленные звуки" under the export folder; not created.
std::string import_folder(const Config& config, bool music);
// "previews" in the app data folder; empty when that folder cannot be determined.
std::string previews_folder();

struct StorageFolder {
  std::filesystem::path folder;
  std::string storage_name;  // "Music" or "Sound FX"
};
// The cloud music and cloud sound "files" folders, in this order; unresolvable ones left out.
std::vector<StorageFolder> library_storage_folders();

// Total size in bytes below `folder`; links count their own size and are not followed; every
// unreadable entry counts 0.
std::uint64_t folder_size(const std::filesystem::path& folder);

// The get_lib_store answer for the folders in use.
LibraryStoreInfo library_store_info(const std::vector<StorageFolder>& folders);

// Entry lines of a manifest with at least `min_fields` tab-separated fields; 0 when unreadable.
std::uint64_t count_manifest_entries(const std::filesystem::path& manifest, std::size_t min_fields);

// Moves every entry of `source` into `target` (created with its parents): a rename, else a copy
// (cloned where the file system can) and a removal. An existing name in `target` is never
// replaced; that entry stays in `source`. Stops at the first failure with its text.
Status move_tree(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace zv::library
