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

std::vector<std::string>& section_paths(Config& c, bool music) { return music ? c.music_paths : c.sfx_paths; }

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void append_once(std::vector<std::string>& list, const std::string& item) {
  if (!contains(list, item)) list.push_back(item);
}

void remove_all(std::vector<std::string>& list, const std::string& item) { std::erase(list, item); }

Result<std::uint64_t> now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return error("second time provided was later than self");
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void register_statistics(commands::Dispatcher& d) {
  d.bind_sync("log_sfx_event", [](Context&, const CallArgs& a) -> Result<json::Value> {
    if (const auto file = stats_path()) {
      SfxEvent event{a.text("filename"), a.text("eventType"), a.opt<std::string>("itemType"),
                     a.opt<std::string>("legacy")};
      log_sfx_event(*file, event, unix_now_s());
    }
    return reply::nothing();
  });

  d.bind_sync("log_sfx_impressions", [](Context&, const CallArgs& a) -> Result<json::Value> {
    if (const auto file = stats_path()) log_sfx_impressions(*file, a.get<std::vector<std::string>>("filenames"));
    return reply::nothing();
  });
}

void register_metadata(commands::Dispatcher& d) {
  // Without an app data folder there is nothing to read, and nowhere to save.
  d.bind_sync("load_sfx_metadata", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const auto data = app_data_dir();
    if (!data) return reply::sfx_metadata(SfxMetadata{});
    return reply::sfx_metadata(load_sfx_metadata(*data, is_music_section(section_of(a))));
  });

  d.bind_sync("save_sfx_metadata", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const auto data = app_data_dir();
    if (!data) return error("нет папки данных");
    const Status st = save_sfx_metadata(*data, is_music_section(section_of(a)), a.get<SfxMetadata>("data"));
    if (!st) return error(st.error());
    return reply::nothing();
  });

  d.bind_sync("sfx_covers_dir", [](Context&, const CallArgs&) -> Result<json::Value> {
    auto dir = covers_dir();
    if (!dir) return std::move(dir).take_error();
    return reply::text(path_text(*dir));
  });

  d.bind_sync("sfx_cover_save", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const auto ms = now_ms();
    if (!ms) return error(ms.error());
    auto name = save_cover(a.text("data"), *ms, [] { return covers_dir(); });
    if (!name) return std::move(name).take_error();
    return reply::text(*name);
  });

  d.bind_sync("sfx_cover_delete", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const std::string& name = a.text("name");
    if (!is_cover_name(name)) return error("Неверное имя");
    auto dir = covers_dir();
    if (!dir) return std::move(dir).take_error();
    std::error_code ec;
    fs::remove(*dir / name, ec);  // a cover already gone is fine
    return reply::nothing();
  });
}

void register_folders(commands::Dispatcher& d) {
  d.bind_sync("get_export_path", [](Context&, const CallArgs&) -> Result<json::Value> {
    return reply::text(get_export_path());
  });

  d.bind_sync("set_export_path", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const std::string& path = a.text("path");
    update_config([&](Config& c) { c.export_path = path; });
    return reply::nothing();
  });

  d.bind_sync("get_import_dir", [](Context&, const CallArgs& a) -> Result<json::Value> {
    return reply::text(import_folder(load_config(), is_music_section(section_of(a))));
  });

  d.bind_sync("get_sfx_paths", [](Context&, const CallArgs& a) -> Result<json::Value> {
    Config c = load_config();
    return reply::text_list(section_paths(c, is_music_section(section_of(a))));
  });

  // Saved even when the path was already listed.
  d.bind_sync("add_sfx_path", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const std::string& path = a.text("path");
    const bool music = is_music_section(section_of(a));
    Config saved = update_config([&](Config& c) { append_once(section_paths(c, music), path); });
    return reply::text_list(section_paths(saved, music));
  });

  // A split folder stays split while either section still lists it.
  d.bind_sync("remove_sfx_path", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const std::string& path = a.text("path");
    const bool music = is_music_section(section_of(a));
    Config saved = update_config([&](Config& c) {
      remove_all(section_paths(c, music), path);
      if (!contains(c.sfx_paths, path) && !contains(c.music_paths, path)) remove_all(c.split_paths, path);
    });
    return reply::text_list(section_paths(saved, music));
  });

  d.bind_sync("add_split_path", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const std::string& path = a.text("path");
    update_config([&](Config& c) {
      append_once(c.sfx_paths, path);
      append_once(c.music_paths, path);
      append_once(c.split_paths, path);
    });
    return reply::nothing();
  });

  d.bind_sync("get_split_paths", [](Context&, const CallArgs&) -> Result<json::Value> {
    return reply::text_list(load_config().split_paths);
  });

  d.bind_sync("get_sfx_volume", [](Context&, const CallArgs&) -> Result<json::Value> {
    return reply::f32(load_config().sfx_volume);
  });

  d.bind_sync("set_sfx_volume", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const float volume = a.get<float>("volume");
    update_config([&](Config& c) { c.sfx_volume = volume; });
    return reply::nothing();
  });

  d.bind_sync("get_previews_path", [](Context&, const CallArgs&) -> Result<json::Value> {
    return reply::text(previews_folder());
  });

  d.bind_sync("get_lib_store", [](Context&, const CallArgs&) -> Result<json::Value> {
    return rec::to_value(library_store_info(library_storage_folders()));
  });

  // Here only the exact text "sfx" selects the sound-effects side; no section means music.
  d.bind_sync("get_sfx_cloud_lib", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const auto section = section_of(a);
    const bool sfx = section && *section == "sfx";
    const Config c = load_config();
    const CloudKind kind = sfx ? CloudKind::sound : CloudKind::music;
    const auto dir = sfx ? cloud_sound_dir() : cloud_music_dir();
    const std::uint64_t count = dir ? count_manifest_entries(*dir / manifest_file_name(kind), manifest_min_fields(kind)) : 0;
    return reply::cloud_switch(sfx ? c.sfx_cloud_sfx : c.sfx_cloud_lib, count);
  });

  d.bind_sync("set_sfx_cloud_lib", [](Context&, const CallArgs& a) -> Result<json::Value> {
    const bool enabled = a.flag("enabled");
    const auto section = section_of(a);
    const bool sfx = section && *section == "sfx";
    update_config([&](Config& c) { (sfx ? c.sfx_cloud_sfx : c.sfx_cloud_lib) = enabled; });
    return reply::nothing();
  });
}

}  // namespace

void register_library_store_commands(commands::Dispatcher& d) {
  register_statistics(d);
  register_metadata(d);
  register_folders(d);
}

}  // namespace zv::library
