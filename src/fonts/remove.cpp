/*
 * Uninstalls a recorded family by working on one in-memory copy of installed.json from start to
 * end. The entry is taken out first, so the paths still left in the record are exactly those other
 * families need. The family's own files are then checked and deleted, the ones that resist are
 * queued, and the record is saved once after that.
 */
#include "fonts/remove.h"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "bridge/bridge_folder.h"
#include "core/log.h"
#include "fonts/download.h"
#include "fonts/fonts_folder.h"
#include "records/text.h"

namespace zv::fonts {

namespace fs = std::filesystem;

namespace {

// An element without a text path yields an empty string, so callers have to skip empty paths.
std::vector<std::string> recorded_paths(const json::Value& family) {
  std::vector<std::string> paths;
  if (!family.is_object()) return paths;
  auto files = family.find("files");
  if (files == family.end() || !files->is_array()) return paths;
  for (const auto& f : *files) {
    std::string p;
    if (f.is_object())
      if (auto it = f.find("path"); it != f.end() && it->is_string()) p = it->get<std::string>();
    paths.push_back(std::move(p));
  }
  return paths;
}

}  // namespace

bool swap_remove_key(json::Value& object, std::string_view key, json::Value* removed) {
  if (!object.is_object()) return false;
  const std::string wanted(key);
  if (!object.contains(wanted)) return false;
  std::string last_key;
  for (auto it = object.begin(); it != object.end(); ++it) last_key = it.key();
  json::Value out = json::Value::object();
  // Removing "b" from {a, b, c, d} gives {a, d, c}: the last value is moved when the wanted key is
  // met, and the last key itself is passed over when the loop reaches it.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == wanted) {
      if (removed) *removed = std::move(it.value());
      if (last_key != wanted) out[last_key] = std::move(object[last_key]);
    } else if (it.key() != last_key) {
      out[it.key()] = std::move(it.value());
    }
  }
  object = std::move(out);
  return true;
}

Result<json::Value> remove_font_family_job(FontsState& state, std::string_view id) {
  std::lock_guard lock(state.fonts_lock);
  json::Value record = load_installed_fonts();
  json::Value family;
  if (!swap_remove_key(record, id, &family)) return error("not_mine");

  // Files the other families still record stay until the last of them is removed.
  std::set<fs::path> shared;
  // Keys starting with "_" hold bookkeeping such as "_pending", not families.
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (!it.key().empty() && it.key().front() == '_') continue;
    for (const auto& p : recorded_paths(it.value()))
      if (!p.empty()) shared.insert(fs::path(p).lexically_normal());
  }

  const auto font_dir = user_fonts_dir();
  std::vector<std::string> in_use;
  for (const auto& p : recorded_paths(family)) {
    if (!font_dir || p.empty()) continue;
    const fs::path path = p;
    // The parent must equal the font folder exactly, so a recorded path in a sub-folder or
    // elsewhere is never deleted.
    if (!path.has_parent_path() || path.parent_path() != *font_dir) continue;
    std::error_code ec;
    // symlink_status looks at the entry itself: a link is not a regular file and stays. A file
    // already gone is skipped here too, so it is not queued as locked.
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) continue;
    if (shared.contains(path.lexically_normal())) continue;
    if (fs::remove(path, ec) && !ec) continue;
    in_use.push_back(utf8_lossy(p));
  }
  if (!in_use.empty()) {
    json::Value pending = json::Value::array();
    // Paths queued by earlier removals are kept and the new ones go after them.
    if (auto it = record.find("_pending"); it != record.end() && it->is_array()) pending = *it;
    for (const auto& p : in_use) pending.push_back(p);
    record["_pending"] = std::move(pending);
  }
  save_installed_fonts(record);
  log_line(fmt::format("fonts: удалён {} (занято файлов: {})", id, in_use.size()));

  json::Value reply = json::Value::object();
  reply["ok"] = true;
  reply["locked"] = in_use.size();
  reply["resolve_running"] = bridge::is_resolve_running(state.env.processes);
  return reply;
}

}  // namespace zv::fonts
