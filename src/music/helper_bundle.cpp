/*
 * Puts the launcher and two Python scripts embedded in the program into the studio data folder.
 * The start routine finds the folder and logs a refusal or failure; the installer checks who owns
 * the folder, writes the files and the marker, then reads the files back to decide the result.
 */
#include "music/helper_bundle.h"

#include <system_error>

#include "bridge/bridge_folder.h"
#include "core/data_dirs.h"
#include "core/log.h"
#include "records/files.h"

extern "C" {
// Each pair marks the first byte and the one past the last, so the length is their difference and
// no terminating zero is needed.
extern const char zv_bundle_launcher_start[];
extern const char zv_bundle_launcher_end[];
extern const char zv_bundle_music_engine_start[];
extern const char zv_bundle_music_engine_end[];
extern const char zv_bundle_linkmux_start[];
extern const char zv_bundle_linkmux_end[];
}

namespace zv::music {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".zelvo-bundle";
constexpr std::string_view kMarkerText = "Zelvo Studio helper bundle\n";

std::string_view between(const char* start, const char* end) {
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as an existing entry.
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> helper_bundle_files() {
  return {{"vidazodi", between(zv_bundle_launcher_start, zv_bundle_launcher_end)},
          {"_internal/music/zvmusic.py", between(zv_bundle_music_engine_start, zv_bundle_music_engine_end)},
          {"_internal/footage/linkmux.py", between(zv_bundle_linkmux_start, zv_bundle_linkmux_end)}};
}

BundleInstall install_helper_bundle(const fs::path& folder) {
  std::error_code ec;
  // The marker must itself be a regular file; a link to one does not count. Without a `vidazodi`
  // entry the folder is free to use, marker or not.
  if (entry_exists(folder / "vidazodi") && !fs::is_regular_file(fs::symlink_status(folder / kMarker, ec)))
    return BundleInstall::foreign;
  for (const auto& [name, text] : helper_bundle_files()) {
    const auto path = folder / fs::path(name);
    if (!files::create_private_folders(path.parent_path())) return BundleInstall::failed;
    bridge::write_if_changed(path, text);
    // The launcher is run as a program and so needs the execute bit; the scripts keep the
    // permissions they were written with.
    if (name == "vidazodi") fs::permissions(path, fs::perms::owner_all, ec);
  }
  bridge::write_if_changed(folder / kMarker, kMarkerText);
  // The writes above are not checked one by one; comparing the bytes on disk with the embedded
  // ones is what reports a failed write.
  for (const auto& [name, text] : helper_bundle_files()) {
    const auto written = files::read_file(folder / fs::path(name));
    if (!written || *written != text) return BundleInstall::failed;
  }
  return BundleInstall::written;
}

void install_helper_bundle_at_start() {
  const auto studio = studio_data_dir();
  if (!studio) return;
  const auto folder = *studio / "helper" / "vidazodi";
  switch (install_helper_bundle(folder)) {
    case BundleInstall::written: break;
    case BundleInstall::foreign: log_line("helper: в helper/vidazodi стоит чужая программа — не трогаю"); break;
    case BundleInstall::failed: log_line("helper: не удалось записать helper/vidazodi"); break;
  }
}

}  // namespace zv::music
