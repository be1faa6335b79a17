/*
 * Follows the status file of one started editor and carries each change into the project record,
 * the progress events and, for timeline projects, the titles on the timeline. The watcher thread
 * polls the file and compares its text with the last one seen; apply_editor_status does the work
 * for a new text. The shared editors table tells the watcher whether its launch is still the
 * current one.
 */
#include "subs/editor_watcher.h"

#include "records/files.h"
#include "records/json.h"
#include "subs/engine_runner.h"
#include "subs/placement.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kStatusBytes = 1 << 20;

std::string read_status(const fs::path& path) {
  auto text = files::read_regular_file(path, kStatusBytes);
  return text ? std::move(*text) : std::string();
}

// launch_editor takes a new number from a counter for each launch, so an entry under the same id
// but from a later launch does not count as this watcher's own.
bool holds_own_entry(SubsState& state, const std::string& id, std::uint64_t generation) {
  std::lock_guard lock(state.editors_mutex);
  const auto it = state.editors.find(id);
  return it != state.editors.end() && it->second.generation == generation;
}

std::string text_value(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void apply_editor_status(SubsState& state, const fs::path& folder, std::string_view id, std::string_view status_text) {
  const auto status = json::parse_json(status_text);
  if (!status || !status->is_object()) return;
  const auto state_it = status->find("state");
  if (state_it == status->end() || !state_it->is_string()) return;
  const auto& word = state_it->get_ref<const std::string&>();
  const auto pct_it = status->find("pct");
  const double pct = pct_it != status->end() && pct_it->is_number() ? pct_it->get<double>() : 0.0;

  if (word == "render") {
    // The project is updated before the event goes out, so a page that reads it on the event finds
    // the new state; the other branches keep this order too.
    update_project(state, folder, [](json::Value& p) { p["state"] = "render"; });
    emit_subs_progress(state, id, "edit_render", "", pct);
  } else if (word == "error") {
    const auto message = text_value(*status, "error");
    update_project(state, folder, [](json::Value& p) { p["state"] = "done"; });
    emit_subs_progress(state, id, "edit_error", message, 0);
  } else if (word == "done") {
    update_project(state, folder, [](json::Value& p) {
      p["state"] = "done";
      p["err"] = "";
    });
    // Titles are placed before the "done" event, so that event also marks the end of the placement
    // attempt.
    if (text_value(read_project(folder), "kind") == "timeline" && state.app_handle_set.load(std::memory_order_acquire)) {
      place_subtitle_titles(state, id, folder, false);
    }
    emit_subs_progress(state, id, "done", "edit", 1);
  }
}

void editor_status_watcher(SubsState& state, fs::path folder, std::string id, std::uint64_t generation) {
  const auto status_path = folder / "edit" / "status.json";
  const auto started = state.steady_now();
  std::string last;
  for (;;) {
    state.pause(state.editor_status_poll);
    // The table before the file: a status written just before the stop is still taken up.
    const bool own = holds_own_entry(state, id, generation);
    auto text = read_status(status_path);
    // An empty text stands for a missing or unreadable file and leaves `last` alone. A pct going
    // from 0.4 to 0.5 changes the text and is applied; the same text read again is not.
    if (!text.empty() && text != last) {
      last = std::move(text);
      apply_editor_status(state, folder, id, last);
    }
    // Both conditions are needed: an entry lost early keeps the polling going until the grace time
    // is over, and a watcher whose entry stays in the table runs on.
    if (!own && state.steady_now() - started > state.editor_watch_grace) return;
  }
}

}  // namespace zv::subs
