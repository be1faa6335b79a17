/*
 * Works out where the program keeps its files: two folders under the XDG data home, and one each
 * under the user's music and pictures folders with fallbacks.
 */
#include "core/data_dirs.h"

#include "core/folders.h"
#include "records/files.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppFolderName = "Zelvo Studio";

}  // namespace

std::optional<fs::path> app_data_dir() {
  auto data_home = xdg_data_home();
  if (!data_home) return std::nullopt;
  return *data_home / "com.brantel.zelvostudio";
}

std::optional<fs::path> studio_data_dir() {
  auto data_home = xdg_data_home();
  if (!data_home) return std::nullopt;
  return *data_home / "Zelvo" / "Studio";
}

void prepare_data_folders() {
  for (const auto& folder : {app_data_dir(), studio_data_dir()}) {
    // Without a data home both paths are empty and nothing is created; a failure on the first
    // folder does not stop the second.
    if (folder) (void)files::make_private_folder(*folder);
  }
}

fs::path music_app_dir() {
  auto music = user_dir(UserDir::music);
  return (music ? *music : temp_dir()) / kAppFolderName;
}

fs::path pictures_app_dir() {
  if (auto pictures = user_dir(UserDir::pictures)) return *pictures / kAppFolderName;
  if (auto documents = user_dir(UserDir::documents)) return *documents / kAppFolderName;
  return temp_dir() / kAppFolderName;
}

}  // namespace zv
