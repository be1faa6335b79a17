/*
 * Sets an unreadable file aside in its own folder by appending ".bad" to the full name, so
 * "a.json" becomes "a.json.bad".
 */
#include "core/store_files.h"

#include "core/log.h"
#include "records/files.h"

namespace zv {

void keep_rejected_store(const std::filesystem::path& file) {
  std::filesystem::path bad = file;
  bad += ".bad";
  if (files::rename_file(file, bad)) {
    const std::string name = file.filename().string();
    log_line(name + " не прочитался, сохранён как " + name + ".bad");
  }
}

}  // namespace zv
