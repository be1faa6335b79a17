#pragma once
// Where the searches for the user's own material start: the user's standard folders, the home
// folder and every mounted volume. Shared by the searches that look through the disks for
// collections (sounds and music now, footage later); each caller chooses its own depths.
//
// On Linux the standard folders are the XDG user folders (Movies is Videos) and the volumes are
// the folders directly inside /media/$USER, /run/media/$USER and /mnt (the places udisks, desktop
// automounters and the administrator mount disks), in place of one folder of volumes.
//
// Threads: any; reads the environment, user-dirs.dirs and the mount folders on every call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/folders.h"

namespace zv::platform {

// One starting folder of a search.
struct SearchRoot {
  std::filesystem::path path;
  std::uint32_t depth = 0;  // levels of sub-folders below the root that are entered
  bool volume = false;      // a mounted volume rather than a folder of the user
};

// What the roots are read from; tests replace any part.
struct SearchRootSources {
  // The home folder; empty: core's home_dir().
  std::function<std::optional<std::filesystem::path>()> home;
  // A standard folder of the user; empty: core's user_dir().
  std::function<std::optional<std::filesystem::path>(UserDir)> user_dir;
  // The folders whose sub-folders are the mounted volumes; none: default_volume_folders().
  std::optional<std::vector<std::filesystem::path>> volume_folders;
};

// /media/$USER, /run/media/$USER (USER from the environment, else the passwd entry; both left
// out when no user name is known) and /mnt, in that order. ZV_VOLUME_FOLDERS, when set, replaces
// them with its own list of folders separated by ":" (empty: no volumes), for tests and for
// machines that mount disks elsewhere.
std::vector<std::filesystem::path> default_volume_folders();

struct SearchDepths {
  std::uint32_t standard = 7;  // Downloads, Music, Desktop, Documents, Videos
  std::uint32_t home = 6;
  std::uint32_t volume = 6;
};

// The roots in search order: when the home folder is known, the standard folders Downloads,
// Music, Desktop, Documents and Videos, then the home folder itself; then each entry of the volume
// folders, in listing order, that is itself a folder (a symbolic link is no root). The roots are
// not tested for existence; an unreadable volume folder gives no volumes.
std::vector<SearchRoot> search_roots(const SearchRootSources& sources = {}, SearchDepths depths = {});

}  // namespace zv::platform
