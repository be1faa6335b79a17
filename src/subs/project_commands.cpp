// The project commands: start, resume, restyle, render, cancel, one project, the list, the
// subtitle text and delete.
#include <algorithm>
#include <system_error>

#include "core/file_names.h"
#include "platform/desktop.h"
#include "records/files.h"
#include "records/subs_records.h"
#include "records/text.h"
#include "subs/commands.h"
#include "subs/job_pass.h"
#include "subs/job_queue.h"
#include "subs/project_store.h"
#include "subs/start_project.h"

namespace zv::subs::cmd {
namespace fs = std::filesystem;

namespace {

// The cap, 67,108,864 bytes, is passed to the read in utf8_file, so that an oversized file beside
// the project is not loaded whole for a page.
constexpr std::uint64_t kMaxSrtBytes = 64ull * 1024 * 1024;

// The commands that queue a job are the ones that open the way for its progress events.
void note_app_handle(SubsState& state) { state.app_handle_set.store(true, std::memory_order_release); }

// The error_code form keeps a missing or unreadable path from throwing: it counts as not a regular
// file.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<std::string> utf8_file(const fs::path& path) {
  auto bytes = files::read_regular_file(path, kMaxSrtBytes);
  // Bytes that utf8_lossy would alter are not valid UTF-8; such a file counts as unreadable, since
  // its text has to go into a JSON string.
  if (!bytes || utf8_lossy(*bytes) != *bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

Result<json::Value> subs_start(SubsState& state, Context&, const CallArgs& args) {
  note_app_handle(state);
  // An absent recipe stays absent, and an absent run means true, so a call with the media alone
  // makes the project and queues it.
  auto id = start_subs_job(state, args.text("media"), args.opt<std::string>("recipe"),
                           args.opt<bool>("run").value_or(true));
  if (!id) return error(id.error());
  return json::Value(*id);
}

Result<json::Value> subs_resume(SubsState& state, Context&, const CallArgs& args) {
  note_app_handle(state);
  const auto& id = args.text("id");
  // The id must name an existing project before anything is queued; otherwise "bad_id" or "gone"
  // goes back and the queue is left alone.
  if (auto folder = project_dir(state, id); !folder) return error(folder.error());
  queue_subs_job(state, id, 0, std::nullopt);
  return json::Value(nullptr);
}

Result<json::Value> subs_restyle(SubsState& state, Context&, const CallArgs& args) {
  note_app_handle(state);
  const auto& id = args.text("id");
  const auto& recipe = args.text("recipe");
  const auto folder = project_dir(state, id);
  if (!folder) return error(folder.error());
  if (!is_style_id(recipe)) return error("bad_recipe");
  update_project(state, *folder, [&](json::Value& project) { project["recipe"] = recipe; });
  const auto project = read_project(*folder);
  // A project in state "new" has not been queued yet. Storing the recipe is enough for it, and the
  // restyle must not start its first job.
  if (const auto it = project.find("state"); it != project.end() && *it == "new") return json::Value(nullptr);
  // Mode 0 stands unless both words.json and resp.txt are there. With them, titles.json decides:
  // present gives 1, absent gives 2. A folder with words.json but no resp.txt therefore still gets
  // 0.
  std::uint8_t mode = 0;
  if (is_regular(*folder / "words.json") && is_regular(*folder / "resp.txt")) {
    mode = is_regular(*folder / "titles.json") ? 1 : 2;
  }
  queue_subs_job(state, id, mode, recipe);
  return json::Value(nullptr);
}

Result<json::Value> subs_render(SubsState& state, Context&, const CallArgs& args) {
  note_app_handle(state);
  const auto& id = args.text("id");
  if (auto folder = project_dir(state, id); !folder) return error(folder.error());
  queue_subs_job(state, id, args.opt<bool>("mov").value_or(false) ? 3 : 2, std::nullopt);
  return json::Value(nullptr);
}

Result<json::Value> subs_cancel(SubsState& state, Context&, const CallArgs& args) {
  const auto& id = args.text("id");
  // Just the form of the id is checked, not the folder, so a job can still be cancelled after its
  // project.json has gone.
  if (!is_safe_file_name(id)) return error("bad_id");
  cancel_job(state, id);
  return json::Value(nullptr);
}

Result<json::Value> subs_project(SubsState& state, Context&, const CallArgs& args) {
  const auto& id = args.text("id");
  const auto folder = project_dir(state, id);
  if (!folder) return error(folder.error());
  return subs_job_to_json(subs_project_info(state, id, *folder));
}

Result<json::Value> subs_projects(SubsState& state, Context&, const CallArgs&) {
  auto projects = list_subs_projects(state, projects_dir(state));
  // Newest first. Creation times are whole seconds, so ties are possible; the stable sort leaves
  // those in the order of the folder listing.
  std::stable_sort(projects.begin(), projects.end(),
                   [](const SubsProjectInfo& a, const SubsProjectInfo& b) { return a.created > b.created; });
  json::Value list = json::Value::array();
  for (const auto& info : projects) list.push_back(subs_job_to_json(info));
  return list;
}

Result<json::Value> subs_srt(SubsState& state, Context&, const CallArgs& args) {
  const auto folder = project_dir(state, args.text("id"));
  if (!folder) return error(folder.error());
  // The order is the preference: subs.srt wins, and out.mov.srt is tried when the first is absent,
  // too large or not valid UTF-8.
  for (const char* name : {"subs.srt", "out.mov.srt"}) {
    if (auto text = utf8_file(*folder / name)) return json::Value(std::move(*text));
  }
  return error("no_srt");
}

Result<json::Value> subs_delete(SubsState& state, Context&, const CallArgs& args) {
  const auto& id = args.text("id");
  const auto folder = project_dir(state, id);
  if (!folder) return error(folder.error());
  // The job and the editor are told to stop before the folder moves, as both work on this project.
  // If the move then fails, the answer is "trash" and the folder stays, but the job has already
  // been cancelled.
  cancel_job(state, id);
  stop_editor(state, id);
  // A trash function set in the state takes the place of the desktop's own; either way the folder
  // is moved, not erased here.
  const auto moved = state.trash ? state.trash(*folder) : platform::move_to_trash(*folder);
  if (!moved) return error("trash");
  return json::Value(nullptr);
}

}  // namespace zv::subs::cmd
