#include "platform/user_fonts.h"

#include <system_error>

#include "core/folders.h"
#include "core/log.h"
#include "core/process_unique.h"
#include "platform/child_process.h"

namespace zv::platform {
namespace fs = std::filesystem;

std::optional<fs::path> user_fonts_dir() {
  auto data = xdg_data_home();
  if (!data) return std::nullopt;
  return *data / "fonts";
}

FontInstall install_user_font(const fs::path& source, const fs::path& fonts_dir) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return FontInstall::failed;
  const auto size = fs::file_size(source, ec);
  if (ec) return FontInstall::failed;
  const auto target = fonts_dir / source.filename();
  if (fs::exists(fs::symlink_status(target, ec))) {
    const auto there = fs::file_size(target, ec);
    return !ec && there == size ? FontInstall::present : FontInstall::different;
  }
  // Appended piece by piece: GCC 12 at -O3 misreads a chain of string additions as overlapping.
  std::string tmp_name = ".";
  tmp_name.append(source.filename().string());
  tmp_name.push_back('.');
  tmp_name.append(std::to_string(next_unique_number()));
  tmp_name.append(".tmp");
  const auto tmp = fonts_dir / tmp_name;
  if (!fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec) || ec) {
    fs::remove(tmp, ec);
    return FontInstall::failed;
  }
  // A hard link never replaces a file that appeared meanwhile, as a rename would; a folder on a
  // file system without hard links gets the rename.
  fs::create_hard_link(tmp, target, ec);
  if (!ec) {
    fs::remove(tmp, ec);
    return FontInstall::copied;
  }
  if (fs::exists(fs::symlink_status(target, ec))) {
    fs::remove(tmp, ec);
    return FontInstall::different;
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return FontInstall::failed;
  }
  return FontInstall::copied;
}

void refresh_font_cache(const fs::path& fonts_dir) {
  ChildSpec spec;
  spec.program = "fc-cache";
  spec.args = {"--", fonts_dir.string()};
  spec.stderr_mode = StderrMode::discard;
  spec.deadline = std::chrono::seconds(60);
  spec.log_area = "fonts: ";
  const auto exit = run_child(spec, {}, {});
  if (exit && !exit->success()) log_line("fonts: fc-cache завершился с ошибкой");
}

}  // namespace zv::platform
