/*
 * Keeps the chosen language as one short word in a file under the given folder. The store asks the
 * read function first, so a language that already reads back correctly costs no write.
 */
#include "app/ui_language.h"

#include <cstdint>
#include <string>
#include <system_error>

#include "records/files.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "ui_lang";
constexpr std::uintmax_t kMaxBytes = 16;

const char* word_of(UiLanguage language) { return language == UiLanguage::english ? "en" : "ru"; }

}  // namespace

UiLanguage stored_ui_language(const fs::path& app_dir) {
  const fs::path file = app_dir / kFileName;
  std::error_code ec;
  // A failed size query returns the largest uintmax_t, so it ends here too.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxBytes || ec) return UiLanguage::russian;
  const auto text = files::read_file(file);
  return text && *text == "en" ? UiLanguage::english : UiLanguage::russian;
}

void store_ui_language(const fs::path& app_dir, UiLanguage language) {
  if (stored_ui_language(app_dir) == language) return;  // no file reads as Russian already
  (void)files::write_file_atomic(app_dir / kFileName, word_of(language), files::FileMode::owner_only);
}

}  // namespace zv
