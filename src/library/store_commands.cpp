/*
 * Answers the library's commands for statistics, metadata, covers, folders, volume and cloud
 * switches. A handler reads its arguments from CallArgs, calls a store function or goes through
 * the settings, and wraps the outcome with a reply helper; failures travel back as the error of
 * the Result. Settings are read afresh with load_config and changed only inside a function given
 * to update_config, so no handler keeps state between calls. For many commands an optional
 * "section" argument chooses between the music and the sound-effects side.
 */
#include "library/store_commands.h"

#include <algorithm>
#include <chrono>

#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "library/cloud_manifest.h"
#include "library/covers.h"
#include "library/folders.h"
#include "library/metadata_store.h"
#include "library/usage_stats_store.h"
#include "core/data_dirs.h"
#include "core/settings_store.h"

namespace zv::library {

namespace fs = std::filesystem;
using commands::CallArgs;
using commands::Context;
namespace reply = commands::reply;

namespace {

std::optional<std::string> section_of(const CallArgs& a) { return a.opt<std::string>("section"); }

// Returns a reference into the given Config, so changes through it change that Config, and it must
// not outlive it.
std::vector<std::string>& section_paths(Config& c, bool music) { return music ? c.music_paths : c.sfx_paths; }

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Compares exact text, so "/a" and "/a/" count as two folders.
void append_once(std::vector<std::string>& list, const std::string& item) {
  if (!contains(list, item)) list.push_back(item);
}

// Drops repeated entries as well, should a stored list hold the same path twice.
void remove_all(std::vector<std::string>& list, const std::string& item) { std::erase(list, item); }

Result<std::uint64_t> now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 is reported as an error, since the negative count would turn into a
  // huge unsigned number.
  if (since.count() < 0) return error("second time provided was later than self");
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

namespace cmd {

Result<json::Value> log_sfx_event(Context&, const CallArgs& a) {
  // Without a statistics file the event is dropped and the command still succeeds.
  if (const auto file = stats_path()) {
    SfxEvent event{a.text("filename"), a.text("eventType"), a.opt<std::string>("itemType"),
                   a.opt<std::string>("legacy")};
    library::log_sfx_event(*file, event, unix_now_s());
  }
  return reply::nothing();
}

Result<json::Value> log_sfx_impressions(Context&, const CallArgs& a) {
  if (const auto file = stats_path()) library::log_sfx_impressions(*file, a.get<std::vector<std::string>>("filenames"));
  return reply::nothing();
}

// Without an app data folder there is nothing to read, and nowhere to save.
Result<json::Value> load_sfx_metadata(Context&, const CallArgs& a) {
  const auto data = app_data_dir();
  if (!data) return reply::sfx_metadata(SfxMetadata{});
  return reply::sfx_metadata(library::load_sfx_metadata(*data, is_music_section(section_of(a))));
}

Result<json::Value> save_sfx_metadata(Context&, const CallArgs& a) {
  const auto data = app_data_dir();
  // Loading answers with empty metadata in this case, but saving must report an error, or the
  // caller would take lost data for saved.
  if (!data) return error("нет папки данных");
  const Status st = library::save_sfx_metadata(*data, is_music_section(section_of(a)), a.get<SfxMetadata>("data"));
  if (!st) return error(st.error());
  return reply::nothing();
}

Result<json::Value> sfx_covers_dir(Context&, const CallArgs&) {
  auto dir = covers_dir();
  if (!dir) return std::move(dir).take_error();
  return reply::text(path_text(*dir));
}

Result<json::Value> sfx_cover_save(Context&, const CallArgs& a) {
  const auto ms = now_ms();
  if (!ms) return error(ms.error());
  // The folder is passed as a function, which leaves it to save_cover when to ask for it. The time
  // is taken first, so a bad clock ends the command before anything is saved.
  auto name = save_cover(a.text("data"), *ms, [] { return covers_dir(); });
  if (!name) return std::move(name).take_error();
  return reply::text(*name);
}

Result<json::Value> sfx_cover_delete(Context&, const CallArgs& a) {
  const std::string& name = a.text("name");
  // The name is tested before it is joined to the folder, because joining an absolute path would
  // replace the folder and point the removal elsewhere.
  if (!is_cover_name(name)) return error("Неверное имя");
  auto dir = covers_dir();
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  fs::remove(*dir / name, ec);  // a cover already gone is fine
  return reply::nothing();
}

Result<json::Value> get_export_path(Context&, const CallArgs&) {
  return reply::text(library::get_export_path());
}

Result<json::Value> set_export_path(Context&, const CallArgs& a) {
  const std::string& path = a.text("path");
  update_config([&](Config& c) { c.export_path = path; });
  return reply::nothing();
}

Result<json::Value> get_import_dir(Context&, const CallArgs& a) {
  return reply::text(import_folder(load_config(), is_music_section(section_of(a))));
}

Result<json::Value> get_sfx_paths(Context&, const CallArgs& a) {
  Config c = load_config();
  return reply::text_list(section_paths(c, is_music_section(section_of(a))));
}

// Saved even when the path was already listed.
Result<json::Value> add_sfx_path(Context&, const CallArgs& a) {
  const std::string& path = a.text("path");
  const bool music = is_music_section(section_of(a));
  // The reply is built from the Config that update_config returns, so it shows the list after the
  // change without a second load.
  Config saved = update_config([&](Config& c) { append_once(section_paths(c, music), path); });
  return reply::text_list(section_paths(saved, music));
}

// A split folder stays split while either section still lists it.
Result<json::Value> remove_sfx_path(Context&, const CallArgs& a) {
  const std::string& path = a.text("path");
  const bool music = is_music_section(section_of(a));
  Config saved = update_config([&](Config& c) {
    remove_all(section_paths(c, music), path);
    // This must follow the removal above, as it looks at what both lists still hold. Removing a
    // split folder from music alone leaves it in sfx_paths, so its split mark stays; removing it
    // from sound effects too clears the mark.
    if (!contains(c.sfx_paths, path) && !contains(c.music_paths, path)) remove_all(c.split_paths, path);
  });
  return reply::text_list(section_paths(saved, music));
}

Result<json::Value> add_split_path(Context&, const CallArgs& a) {
  const std::string& path = a.text("path");
  // All three lists change in one update, so a split folder is not saved without being listed in
  // both sections. Repeating the command adds nothing.
  update_config([&](Config& c) {
    append_once(c.sfx_paths, path);
    append_once(c.music_paths, path);
    append_once(c.split_paths, path);
  });
  return reply::nothing();
}

Result<json::Value> get_split_paths(Context&, const CallArgs&) {
  return reply::text_list(load_config().split_paths);
}

Result<json::Value> get_sfx_volume(Context&, const CallArgs&) {
  return reply::f32(load_config().sfx_volume);
}

Result<json::Value> set_sfx_volume(Context&, const CallArgs& a) {
  const float volume = a.get<float>("volume");
  update_config([&](Config& c) { c.sfx_volume = volume; });
  return reply::nothing();
}

Result<json::Value> get_previews_path(Context&, const CallArgs&) {
  return reply::text(previews_folder());
}

Result<json::Value> get_lib_store(Context&, const CallArgs&) {
  return rec::to_value(library_store_info(library_storage_folders()));
}

// Here only the exact text "sfx" selects the sound-effects side; no section means music.
Result<json::Value> get_sfx_cloud_lib(Context&, const CallArgs& a) {
  const auto section = section_of(a);
  const bool sfx = section && *section == "sfx";
  const Config c = load_config();
  // The kind gives both the manifest's file name and its minimum field count, so the two always
  // belong to the same catalogue.
  const CloudKind kind = sfx ? CloudKind::sound : CloudKind::music;
  const auto dir = sfx ? cloud_sound_dir() : cloud_music_dir();
  // A cloud folder that cannot be determined counts as 0 entries, and the switch is still
  // reported.
  const std::uint64_t count = dir ? count_manifest_entries(*dir / manifest_file_name(kind), manifest_min_fields(kind)) : 0;
  return reply::cloud_switch(sfx ? c.sfx_cloud_sfx : c.sfx_cloud_lib, count);
}

Result<json::Value> set_sfx_cloud_lib(Context&, const CallArgs& a) {
  const bool enabled = a.flag("enabled");
  const auto section = section_of(a);
  const bool sfx = section && *section == "sfx";
  // The conditional yields the field itself, so the assignment writes into the chosen one. Despite
  // its name, sfx_cloud_lib is the music switch; the section rule must stay the same as in
  // get_sfx_cloud_lib, or a page would read back the other switch.
  update_config([&](Config& c) { (sfx ? c.sfx_cloud_sfx : c.sfx_cloud_lib) = enabled; });
  return reply::nothing();
}

}  // namespace cmd

}  // namespace zv::library
