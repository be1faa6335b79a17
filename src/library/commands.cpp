/*
 * Connects the sound library's command names to the functions that carry them out, in one pass
 * over the dispatcher. Each name is bound to the function of the same name in `cmd`. Some bindings
 * also pass the library environment, which supplies replaceable clocks, probes and the media
 * server; the others pass the function alone.
 */
#include "library/commands.h"

#include "commands/dispatcher.h"
#include "library/cloud_commands.h"
#include "library/duration_scan.h"
#include "library/finder_commands.h"
#include "library/import_commands.h"
#include "library/listing_commands.h"
#include "library/segment_commands.h"
#include "library/store_commands.h"
#include "library/trim_commands.h"

namespace zv::library {

void register_library_commands(commands::Dispatcher& d, const LibraryEnv& env) {
  // Usage statistics, metadata and covers, the library folders and switches.
  d.bind("log_sfx_event", cmd::log_sfx_event);
  d.bind("log_sfx_impressions", cmd::log_sfx_impressions);
  // The commands of this first group are bound without `env`, so a test that supplies its own
  // environment does not change them through these bindings.
  d.bind("load_sfx_metadata", cmd::load_sfx_metadata);
  d.bind("save_sfx_metadata", cmd::save_sfx_metadata);
  d.bind("sfx_covers_dir", cmd::sfx_covers_dir);
  d.bind("sfx_cover_save", cmd::sfx_cover_save);
  d.bind("sfx_cover_delete", cmd::sfx_cover_delete);
  d.bind("get_export_path", cmd::get_export_path);
  d.bind("set_export_path", cmd::set_export_path);
  d.bind("get_import_dir", cmd::get_import_dir);
  d.bind("get_sfx_paths", cmd::get_sfx_paths);
  d.bind("add_sfx_path", cmd::add_sfx_path);
  d.bind("remove_sfx_path", cmd::remove_sfx_path);
  d.bind("add_split_path", cmd::add_split_path);
  d.bind("get_split_paths", cmd::get_split_paths);
  d.bind("get_sfx_volume", cmd::get_sfx_volume);
  d.bind("set_sfx_volume", cmd::set_sfx_volume);
  d.bind("get_previews_path", cmd::get_previews_path);
  d.bind("get_lib_store", cmd::get_lib_store);
  d.bind("get_sfx_cloud_lib", cmd::get_sfx_cloud_lib);
  d.bind("set_sfx_cloud_lib", cmd::set_sfx_cloud_lib);

  // Durations.
  d.bind("sfx_durations", env, cmd::sfx_durations);

  // The sound list and its files over http.
  d.bind("get_sfx_files", env, cmd::get_sfx_files);
  // Depends on `env.media`; with no server there the command fails, while the rest of the
  // registration is unaffected.
  d.bind("sfx_media_base", env, cmd::sfx_media_base);

  // Trimming silence.
  d.bind("sfx_trim_file", env, cmd::sfx_trim_file);
  d.bind("sfx_trim_folder", env, cmd::sfx_trim_folder);
  // Both reverts are bound without `env`, unlike the trims and the status query around them, so
  // their signatures differ.
  d.bind("sfx_trim_revert", cmd::sfx_trim_revert);
  d.bind("sfx_trim_revert_file", cmd::sfx_trim_revert_file);
  d.bind("sfx_trim_status", env, cmd::sfx_trim_status);

  // The cloud library.
  d.bind("cloud_lib_download", cmd::cloud_lib_download);
  // The cloud commands take no `env` either, so the clock and timeout of a manifest load cannot be
  // replaced through it.
  d.bind("cloud_music_cache", cmd::cloud_music_cache);
  d.bind("cloud_music_folder", cmd::cloud_music_folder);
  d.bind("cloud_music_info", cmd::cloud_music_info);
  d.bind("cloud_music_rows", cmd::cloud_music_rows);

  // Loops and best moments of music tracks.
  d.bind("music_segment", cmd::music_segment);

  // Drops and imports.
  d.bind("sfx_drop_scan", cmd::sfx_drop_scan);
  d.bind("sfx_import_files", cmd::sfx_import_files);
  d.bind("sfx_import_undo", cmd::sfx_import_undo);

  // Finding sound and music folders on the computer.
  d.bind("audio_find", env, cmd::audio_find);
  // The finder commands receive the same `env`, and with it the same finder options and stop flag.
  d.bind("audio_find_kind", env, cmd::audio_find_kind);
  d.bind("audio_find_files", env, cmd::audio_find_files);
  d.bind("audio_probe", env, cmd::audio_probe);
}

}  // namespace zv::library
