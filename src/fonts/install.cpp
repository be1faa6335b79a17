/*
 * Installs a catalogue family into the user's font folder in two stages. fonts_install_task finds
 * the family, claims its id and gathers the bytes of every file in memory, from the cache or by
 * download. Only then does install_font_job, under fonts_lock, write the files, record them in
 * installed.json and refresh the font cache, so a failed download leaves the font folder and the
 * record as they were. Progress events go out along the way, and a running Resolve is asked last
 * to load the new fonts.
 */
#include "fonts/install.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "bridge/bridge_folder.h"
#include "bridge/task_runner.h"
#include "core/events.h"
#include "core/log.h"
#include "fonts/catalog.h"
#include "fonts/download.h"
#include "fonts/fonts_folder.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::fonts {

namespace fs = std::filesystem;

namespace {

// Holds a family's place in FontsState::installing for the install's whole run.
class InstallSlot {
 public:
  InstallSlot(FontsState& state, std::string id) : state_(state), id_(std::move(id)) {
    std::lock_guard lock(state_.install_mutex);
    // insert reports false when the id is already there, so a second install of the family is
    // refused at once instead of waiting.
    taken_ = state_.installing.insert(id_).second;
  }
  ~InstallSlot() {
    // A refused slot must leave the id alone: it belongs to the install that is still running.
    if (!taken_) return;
    std::lock_guard lock(state_.install_mutex);
    state_.installing.erase(id_);
  }
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  FontsState& state_;
  std::string id_;
  bool taken_ = false;
};

void emit_progress(std::string_view id, std::uint64_t done, std::uint64_t total, bool end) {
  FontsProgress p;
  p.id = std::string(id);
  p.done = done;
  p.total = total;
  p.end = end;
  emit_all("fonts-progress", rec::to_value(p));
}

// Links are not followed. A link, a missing file and one over the font size limit all read as
// nothing, which never compares equal to downloaded bytes.
std::optional<std::string> read_whole(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  auto bytes = files::read_regular_file(path, kMaxFontBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

std::string text_of(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json::Value family_entry(std::string_view name, std::int64_t at, const std::vector<std::string>& paths) {
  json::Value entry = json::Value::object();
  entry["name"] = std::string(name);
  entry["at"] = at < 0 ? 0 : at;
  json::Value files = json::Value::array();
  for (const auto& p : paths) {
    json::Value f = json::Value::object();
    f["path"] = p;
    f["reg"] = "";
    files.push_back(std::move(f));
  }
  entry["files"] = std::move(files);
  return entry;
}

void refresh_font_cache(const FontsState& state, const fs::path& font_dir) {
  if (state.env.fc_cache.empty()) return;
  platform::ChildSpec spec;
  spec.program = state.env.fc_cache;
  // "--" ends the options, so a folder path that starts with a dash is not taken for one.
  spec.args = {"--", font_dir.string()};
  spec.deadline = state.env.fc_cache_deadline;
  spec.stderr_mode = platform::StderrMode::discard;
  spec.log_area = "fonts: ";
  (void)platform::run_child(spec, {}, {});
}

}  // namespace

Result<InstalledFiles> install_font_job(FontsState& state, const fs::path& font_dir, std::string_view id,
                                        std::string_view family_name, const std::vector<FontDownload>& downloads) {
  std::lock_guard lock(state.fonts_lock);
  if (auto made = files::create_private_folders(font_dir); !made) return error(made.error());

  json::Value record = load_installed_fonts();
  std::vector<std::string> previous;  // lower-cased paths an earlier install of this family wrote
  std::vector<std::string> previous_paths;
  if (auto it = record.find(std::string(id)); it != record.end() && it->is_object()) {
    if (auto files = it->find("files"); files != it->end() && files->is_array()) {
      for (const auto& f : *files) {
        const std::string p = text_of(f, "path");
        // Lower-cased for the ownership test only, so a path differing in ASCII case still counts
        // as this family's; previous_paths keeps the spelling that goes back into the record.
        previous.push_back(ascii_lower(p));
        if (!p.empty()) previous_paths.push_back(p);
      }
    }
  }
  const auto record_family = [&](const std::vector<std::string>& paths) {
    const json::Value entry = family_entry(family_name, state.now_s(), paths);
    record[std::string(id)] = entry;  // an existing key keeps its place, a new one goes last
    save_installed_fonts(record);
  };

  InstalledFiles written;
  for (const auto& download : downloads) {
    fs::path target = font_dir / download.file_name;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(target, ec))) {
      // Decides whose file already has this name. One recorded for this family is replaced in
      // place. One from elsewhere is kept: with equal bytes it serves as the installed file, with
      // other bytes the download goes beside it, so a user's own Inter-Bold.ttf leads to
      // Zelvo-Inter-Bold.ttf.
      const bool ours = std::find(previous.begin(), previous.end(), ascii_lower(target.string())) != previous.end();
      const auto existing = ours ? std::nullopt : read_whole(target);
      if (!ours && existing != download.bytes) target = font_dir / ("Zelvo-" + download.file_name);
    }
    // A file that already holds these bytes is not written again, so repeating an install leaves
    // it untouched.
    if (read_whole(target) != download.bytes) {
      if (auto wrote = write_file_atomic(target, download.bytes); !wrote) {
        // What reached the folder stays recorded with what this family had, so nothing written
        // is ever left where removal cannot find it.
        std::vector<std::string> keep = previous_paths;
        // Joins both lists without duplicates: with A and B recorded before, and A and C done now,
        // the record gets A, B, C. If this run finished no file, the old record stands as it is.
        for (const auto& p : written.paths) {
          if (std::find(keep.begin(), keep.end(), p) == keep.end()) keep.push_back(p);
        }
        if (!written.paths.empty()) record_family(keep);
        return error(wrote.error());
      }
    }
    written.paths.push_back(utf8_lossy(target.string()));
  }
  record_family(written.paths);
  log_line(fmt::format("fonts: поставлен {} ({} файл.)", id, written.paths.size()));
  // Still under fonts_lock, so other work on installed.json waits until the refresh ends. Its
  // result is ignored: the files and the record are already in place.
  refresh_font_cache(state, font_dir);
  return written;
}

Result<FontsInstallReply> fonts_install_task(FontsState& state, std::string_view id) {
  const auto family = find_catalog_family(state, id);
  if (!family) return error("no_font");
  // Only an explicit false forbids the install; a missing or non-boolean `install` allows it.
  if (auto install = family->find("install"); install != family->end() && install->is_boolean() && !install->get<bool>())
    return error("no_install");
  // Lives until the function returns, so each early return below also frees the id.
  InstallSlot slot(state, std::string(id));
  if (!slot.taken()) return error("busy");
  const auto font_dir = user_fonts_dir();
  if (!font_dir) return error("no_dir");
  const std::string family_name = text_of(*family, "name");
  json::Value files = json::Value::array();
  if (auto it = family->find("files"); it != family->end() && it->is_array()) files = *it;
  if (files.empty()) return error("no_files");

  const std::uint64_t total = files.size();
  emit_progress(id, 0, total, false);
  const auto cache = fonts_cache_dir();
  std::vector<FontDownload> downloads;
  std::uint64_t done = 0;
  for (const auto& file : files) {
    // The file name is worked out before any bytes are fetched, because it is part of the cache
    // key. For a file inside an archive the extension comes from its path there.
    std::string source = file_key(file, "url");
    if (source.empty()) source = file_key(file, "zip_path");
    const auto name = font_file_name(family_name, file_key(file, "style"), source);
    if (!name) return error("bad_url");
    std::optional<std::string> bytes;
    if (cache) {
      // A single-file copy "<id>-<name>" is used only if it passes the digest check; otherwise the
      // file is fetched as if no copy existed.
      auto cached = read_whole(*cache / (std::string(id) + "-" + *name));
      if (cached && verify_sha256(*cached, file_key(file, "sha256"))) bytes = std::move(cached);
    }
    if (!bytes) {
      auto fetched = fetch_font_file(state, file);
      if (!fetched) {
        log_line(fmt::format("fonts: {} {} — {}", id, *name, fetched.error()));
        return error(fetched.error());
      }
      bytes = std::move(fetched).value();
    }
    downloads.push_back({*name, std::move(*bytes)});
    // Counts finished files: after the third of five the event says 3 of 5.
    emit_progress(id, ++done, total, false);
  }

  auto job = install_font_job(state, *font_dir, id, family_name, downloads);
  if (!job) return error(job.error());

  // Asked with fonts_lock released: the record is saved, and the bridge may take minutes.
  FontsInstallReply reply;
  reply.files = job->paths.size();
  if (bridge::is_resolve_running(state.env.processes)) {
    json::Value args = json::Value::object();
    args["fonts"] = json::Value::array();
    for (const auto& p : job->paths) args["fonts"].push_back(p);
    const auto loaded = bridge::run_bridge_task("fonts", args, state.env.bridge_options);
    // With Resolve running exactly one of the two is set to true: resolve_live when the bridge
    // task succeeded, resolve_running when it did not. A bridge failure does not fail the install.
    reply.resolve_live = loaded.ok();
    reply.resolve_running = !loaded.ok();
  }
  // The last file already reported total of total with `end` false; this repeat, sent after the
  // bridge has answered, is the one that marks the end.
  emit_progress(id, total, total, true);
  return reply;
}

}  // namespace zv::fonts
