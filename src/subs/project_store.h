#pragma once
// Subtitle and auto-edit projects: one folder each under "Автомонтаж" in the music application
// folder, named by the project id, holding project.json and what the engine steps write.
//
// project.json is changed only by update_project, under its folder's lock, and written through
// a temporary name of its own and a rename, so two writers lose neither a change nor the file.
// A project.json that exists but does not read as a JSON object is never overwritten by a
// change: it is kept as it is, a copy goes to "project.json.bad", and the change is dropped.
//
// Threads: any; nothing here keeps state apart from the locks of SubsState.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.h"
#include "records/result.h"
#include "records/subs_records.h"
#include "subs/subs_state.h"

namespace zv::subs {

// "Автомонтаж" in the music application folder (not created here).
std::filesystem::path projects_dir(const SubsState& state);

// The folder of project `id`: "bad_id" when the id is no safe file name, "gone" when the folder
// does not hold project.json as a regular file (links followed).
Result<std::filesystem::path> project_dir(const SubsState& state, std::string_view id);

// The JSON object of a file; none when it cannot be read, is not a regular file, is not valid
// JSON or holds anything but an object.
std::optional<json::Value> read_json(const std::filesystem::path& path);

// project.json of `folder` as an object; an empty object when read_json gives none.
json::Value read_project(const std::filesystem::path& folder);

// Writes `project` (indented by two spaces) to project.json through a temporary sibling of its
// own and a rename; failures are dropped.
void save_project(const std::filesystem::path& folder, const json::Value& project);

// Reads project.json under the folder's lock, lets `change` alter it and saves it. A missing file
// starts from an empty object; one that exists but does not read is kept (see above) and the
// change is not made. False when nothing was saved for that reason.
bool update_project(SubsState& state, const std::filesystem::path& folder,
                    const std::function<void(json::Value&)>& change);

// The name of a new project made from Resolve project `project` and its timeline `timeline`.
std::string timeline_project_name(std::string_view project, std::string_view timeline);

// The absolute path with links, "." and ".." resolved, as UTF-8; "" when it cannot be resolved.
std::string canonical_path_text(const std::filesystem::path& path);

// The project as the pages see it; missing files give the defaults.
SubsProjectInfo subs_project_info(SubsState& state, std::string_view id, const std::filesystem::path& folder);

// Every project of `dir` in the order of the folder listing; entries whose project.json is not a
// regular file or whose name is no safe project id are left out. An unreadable folder lists none.
std::vector<SubsProjectInfo> list_subs_projects(SubsState& state, const std::filesystem::path& dir);

// Sets `look_kind` of the project to "fx" / "live".
void set_look_kind_fx(SubsState& state, const std::filesystem::path& folder);
void set_look_kind_live(SubsState& state, const std::filesystem::path& folder);

}  // namespace zv::subs
