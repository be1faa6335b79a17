/*
 * Turns a catalogue family into local font paths that can be shown as samples, and edits the
 * favourites list. A preview looks the family up, lets choose_preview_files pick entries from its
 * JSON, then takes them one at a time through the installed copies, the cache and the network. A
 * file that cannot be provided is skipped, so the reply may hold fewer entries than were chosen;
 * it becomes an error when none is left. The cache trim starts after the loop, once something new
 * has been written.
 */
#include "fonts/preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/log.h"
#include "fonts/cache.h"
#include "fonts/catalog.h"
#include "fonts/download.h"
#include "fonts/fonts_folder.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::fonts {

namespace fs = std::filesystem;

namespace {

bool is_italic(const json::Value& file) {
  if (!file.is_object()) return false;
  auto it = file.find("italic");
  return it != file.end() && it->is_boolean() && it->get<bool>();
}

// A missing, fractional or textual weight counts as 400, so such a file looks like a perfect
// regular match. An unsigned value above INT64_MAX is clamped, because a plain cast would turn it
// negative.
std::int64_t weight_of(const json::Value& file) {
  if (!file.is_object()) return 400;
  auto it = file.find("weight");
  if (it == file.end()) return 400;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned()) {
      const auto u = it->get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    return it->get<std::int64_t>();
  }
  return 400;
}

// Unsigned arithmetic keeps the subtraction defined over the whole int64 range: 300 gives 100, and
// -100 wraps around and gives 500.
std::uint64_t distance_to_400(std::int64_t w) {
  return w >= 400 ? static_cast<std::uint64_t>(w) - 400 : 400 - static_cast<std::uint64_t>(w);
}

// Renews the modification time of a cached copy; failures are ignored.
void touch(const fs::path& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so the time of a link's target is left
  // alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  (void)::futimens(fd, nullptr);
  ::close(fd);
}

bool regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

// An id without a record, or with one of another shape, gives an empty list, and the preview goes
// on to the cache.
std::vector<std::string> installed_paths(std::string_view id) {
  std::vector<std::string> paths;
  const json::Value record = load_installed_fonts();
  auto it = record.find(std::string(id));
  if (it == record.end() || !it->is_object()) return paths;
  auto files = it->find("files");
  if (files == it->end() || !files->is_array()) return paths;
  for (const auto& f : *files) paths.push_back(file_key(f, "path"));
  return paths;
}

}  // namespace

std::vector<json::Value> choose_preview_files(const json::Value& family, bool all, bool regular_wanted) {
  std::vector<json::Value> chosen;
  json::Value files = json::Value::array();
  if (auto it = family.find("files"); it != family.end() && it->is_array()) files = *it;
  if (all) {
    for (const auto& f : files) chosen.push_back(f);
    return chosen;
  }
  if (regular_wanted) {
    const json::Value* best = nullptr;
    std::uint64_t best_distance = 0;
    for (const auto& f : files) {
      if (is_italic(f)) continue;
      const auto d = distance_to_400(weight_of(f));
      // With weights 300, 500 and 700 the distances are 100, 100 and 300, and the strict
      // comparison keeps 300. The pointer refers into the local array, which must not change
      // before the entry is copied out.
      if (!best || d < best_distance) {
        best = &f;
        best_distance = d;
      }
    }
    if (best) {
      chosen.push_back(*best);
      return chosen;
    }
  }
  // Also reached when a regular file was wanted but all of them are italic, so an italic file can
  // still be chosen here.
  const std::string preview_url = file_key(family, "preview_url");
  if (!preview_url.empty() && !files.empty()) {
    for (const auto& f : files) {
      if (file_key(f, "url") == preview_url) {
        chosen.push_back(f);
        return chosen;
      }
    }
  }
  for (const auto& f : files) {
    if (!is_italic(f)) {
      chosen.push_back(f);
      return chosen;
    }
  }
  // The made-up entry carries the keys the later steps read from a catalogue entry. Without a
  // preview_url the list stays empty and the task ends in "net".
  if (!preview_url.empty()) {
    json::Value made = json::Value::object();
    made["url"] = preview_url;
    made["style"] = "Regular";
    made["weight"] = 400;
    made["italic"] = false;
    chosen.push_back(std::move(made));
  }
  return chosen;
}

json::Value font_preview_entry(const json::Value& file, const fs::path& path) {
  json::Value entry = json::Value::object();
  entry["style"] = file_key(file, "style");
  auto weight = file.is_object() ? file.find("weight") : file.end();
  entry["weight"] = file.is_object() && weight != file.end() ? *weight : json::Value(400);
  auto italic = file.is_object() ? file.find("italic") : file.end();
  entry["italic"] = file.is_object() && italic != file.end() ? *italic : json::Value(false);
  entry["path"] = utf8_lossy(path.string());
  return entry;
}

Result<json::Value> fonts_preview_task(FontsState& state, std::string_view id, bool all, bool regular_wanted) {
  const auto family = find_catalog_family(state, id);
  if (!family) return error("no_font");
  const auto chosen = choose_preview_files(*family, all, regular_wanted);
  const auto cache = fonts_cache_dir();
  if (!cache) return error("no_dir");
  (void)files::create_private_folders(*cache);
  const auto installed = installed_paths(id);
  const std::string family_name = file_key(*family, "name");

  json::Value entries = json::Value::array();
  bool downloaded = false;
  for (const auto& file : chosen) {
    std::string source = file_key(file, "url");
    if (source.empty()) source = file_key(file, "zip_path");
    const auto name = font_file_name(family_name, file_key(file, "style"), source);
    if (!name) continue;
    bool found = false;
    for (const auto& p : installed) {
      // Names are compared by their ending because an install may have stored the file as
      // "Zelvo-<name>". A recorded path whose file is gone fails the last test and the search
      // continues.
      if (p.empty() || !utf8_lossy(fs::path(p).filename().string()).ends_with(*name) || !regular(p)) continue;
      entries.push_back(font_preview_entry(file, p));
      found = true;
      break;
    }
    if (found) continue;
    // The id in front keeps equally named files of different families apart in the shared cache
    // folder.
    const fs::path cached = *cache / (std::string(id) + "-" + *name);
    if (regular(cached)) {
      touch(cached);
      entries.push_back(font_preview_entry(file, cached));
      continue;
    }
    auto bytes = fetch_font_file(state, file);
    if (!bytes) {
      log_line(fmt::format("fonts: превью {} — {}", id, bytes.error()));
      continue;
    }
    // The reply hands out paths, so a download that did not reach the disk gets no entry.
    if (!write_file_atomic(cached, *bytes)) continue;
    downloaded = true;
    entries.push_back(font_preview_entry(file, cached));
  }
  if (downloaded) start_fonts_cache_trim(*cache);
  if (entries.empty()) return error("net");
  return entries;
}

Result<json::Value> fonts_fav_job(FontsState& state, std::string_view id, bool on) {
  const auto dir = fonts_dir();
  if (!dir) return error("no_dir");
  const fs::path path = *dir / "favs.json";
  std::lock_guard lock(state.fonts_lock);
  const json::Value stored = read_json(path);
  json::Value list = json::Value::array();
  if (stored.is_array()) {
    // Dropping every copy of the id before the insert prevents duplicates: turning "b" on in ["a",
    // "b"] gives ["b", "a"]. Elements that are not text are dropped too.
    for (const auto& v : stored)
      if (v.is_string() && v.get<std::string>() != id) list.push_back(v);
  }
  if (on && find_catalog_family(state, id)) list.insert(list.begin(), json::Value(std::string(id)));
  write_fonts_json(path, list);
  return list;
}

}  // namespace zv::fonts
