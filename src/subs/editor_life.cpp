/*
 * Opens and closes a project's editor around the shared editors table. An open reuses a live
 * editor or replaces a dead one, then starts a watcher thread for its status file. A close hands
 * the work to a waiter thread, which reads that same file to learn whether a render is still
 * running. Both kinds of thread hold the state by reference, so it must outlive them.
 */
#include "subs/editor_life.h"

#include <optional>
#include <utility>

#include "records/files.h"
#include "records/json.h"
#include "subs/editor_launch.h"
#include "subs/editor_watcher.h"
#include "subs/engine_runner.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

// The port of the project's editor while its process runs; a leftover entry answers none.
std::optional<std::uint16_t> live_editor_port(SubsState& state, const std::string& id) {
  std::lock_guard lock(state.editors_mutex);
  const auto it = state.editors.find(id);
  if (it == state.editors.end() || !it->second.process) return std::nullopt;
  // The table can still hold an editor whose process ended by itself, so the entry alone does not
  // prove that the port answers.
  if (it->second.process->has_exited()) return std::nullopt;
  return it->second.port;
}

bool has_editor(SubsState& state, const std::string& id) {
  std::lock_guard lock(state.editors_mutex);
  return state.editors.contains(id);
}

// A missing, unreadable or malformed status counts as not rendering, which makes the close waiter
// stop the editor without further delay.
bool status_says_render(const fs::path& status_path) {
  const auto text = files::read_regular_file(status_path, 1 << 20);
  if (!text) return false;
  const auto status = json::parse_json(*text);
  if (!status || !status->is_object()) return false;
  const auto it = status->find("state");
  return it != status->end() && it->is_string() && it->get_ref<const std::string&>() == "render";
}

}  // namespace

Result<std::uint16_t> open_editor(SubsState& state, std::string_view id_view) {
  state.app_handle_set.store(true, std::memory_order_release);
  auto folder = project_dir(state, id_view);
  if (!folder) return std::move(folder).take_error();
  const std::string id(id_view);

  // Held until the return, launch included: a second open of the same project waits here, then
  // finds the first one's editor alive and gives its port.
  const auto one_open = state.editor_opens.lock(fs::path(id));
  if (const auto port = live_editor_port(state, id)) return *port;
  stop_editor(state, id);
  auto entry = launch_editor(state, *folder, id);
  if (!entry) return std::move(entry).take_error();
  // The number ties the watcher to this launch; after a reopen under the same id the old watcher
  // no longer finds its own number.
  const auto generation = entry->generation;
  // Without its thread the editor still serves; only its status goes unwatched.
  (void)start_editor_thread(state, [&state, f = *folder, id, generation] {
    editor_status_watcher(state, f, id, generation);
  });
  return entry->port;
}

Status close_editor(SubsState& state, std::string_view id) {
  auto folder = project_dir(state, id);
  if (!folder) return std::move(folder).take_error();
  auto status_path = *folder / "edit" / "status.json";
  // The id and the path are the thread's own, since the caller's text may be gone before the wait
  // ends.
  if (!start_editor_thread(state, [&state, project = std::string(id), p = std::move(status_path)] {
        editor_close_waiter(state, project, p);
      })) {
    // No thread for the wait: the editor is stopped at once rather than left running.
    stop_editor(state, id);
  }
  return {};
}

void editor_close_waiter(SubsState& state, std::string id, fs::path status_path) {
  const auto started = state.steady_now();
  // The checks come before the pause, so an idle editor is stopped in the first pass. Once the
  // limit is reached the editor is stopped even in mid-render.
  while (state.steady_now() - started < state.editor_close_limit) {
    if (!has_editor(state, id)) break;
    if (!status_says_render(status_path)) break;
    state.pause(state.editor_close_poll);
  }
  stop_editor(state, id);
}

}  // namespace zv::subs
