#pragma once
// Opening and closing a project's subtitle editor. An open answers the port of a live editor, or
// stops a leftover one (ended by itself) and launches a new one with its status watcher; opens
// of one project wait for each other, so two of them never leave two editors. A close answers at
// once; its waiter lets a running render finish (while the status says "render", within the
// state's `editor_close_limit`) and then stops the editor.
//
// Threads: open_editor blocks its caller for the launch; the close waiter and the watcher run on
// threads of their own (the state's `start_thread` when set).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::subs {

// The editor's port. Errors: those of project_dir and launch_editor.
Result<std::uint16_t> open_editor(SubsState& state, std::string_view id);

// Starts the close waiter of project `id`. Errors: those of project_dir.
Status close_editor(SubsState& state, std::string_view id);

// The close waiter's body: waits while the editor renders, then stop_editor.
void editor_close_waiter(SubsState& state, std::string id, std::filesystem::path status_path);

}  // namespace zv::subs
