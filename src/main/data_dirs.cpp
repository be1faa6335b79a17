/*
 * Builds the paths of the program's own folders. The two data folders give none without an XDG
 * data home, while the music and pictures folders fall back to the temporary folder and so have a
 * path to give. No folder is created here.
 */
#include "main/data_dirs.h"

#include "platform/folders.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using platform::UserDir;

constexpr const char* kAppFolderName = "Zelvo Studio";

}  // namespace

std::optional<fs::path> app_data_dir() {
  auto data_home = platform::xdg_data_home();
  if (!data_home) return std::nullopt;
  return *data_home / "com.brantel.zelvostudio";
}

std::optional<fs::path> studio_data_dir() {
  auto data_home = platform::xdg_data_home();
  if (!data_home) return std::nullopt;
  return *data_home / "Zelvo" / "Studio";
}

fs::path music_app_dir() {
  auto music = platform::user_dir(UserDir::music);
  return (music ? *music : platform::temp_dir()) / kAppFolderName;
}

// Documents is tried before the temporary folder.
fs::path pictures_app_dir() {
  if (auto pictures = platform::user_dir(UserDir::pictures)) return *pictures / kAppFolderName;
  if (auto documents = platform::user_dir(UserDir::documents)) return *documents / kAppFolderName;
  return platform::temp_dir() / kAppFolderName;
}

}  // namespace zv
