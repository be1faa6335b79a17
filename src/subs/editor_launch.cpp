#include "subs/editor_launch.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/launcher.h"
#include "records/files.h"
#include "records/json.h"
#include "records/text.h"
#include "subs/engine_runner.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

// What the output reader hands to the waiting launch: the port once, or that it ended without.
struct PortChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::uint16_t> port;
  bool reader_done = false;

  void send(std::uint16_t p) {
    std::lock_guard lock(mutex);
    if (!port) port = p;
    changed.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    reader_done = true;
    changed.notify_all();
  }
  std::optional<std::uint16_t> receive(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [&] { return port || reader_done; });
    return port;
  }
};

// Reads the editor's output to its end: the first port line goes to the launch, everything else
// (later port lines too) is read and dropped. A line that is not UTF-8 is skipped, not an end:
// an editor that echoes a file name of other bytes must not stall on a full pipe.
void editor_port_reader(const std::shared_ptr<platform::ChildProcess>& editor,
                        const std::shared_ptr<PortChannel>& channel) {
  bool sent = false;
  for (;;) {
    auto read = editor->read_line();
    if (read.kind != platform::ChildRead::Kind::line) break;
    if (sent || !json::is_utf8(read.text)) continue;
    if (const auto port = editor_port_line(read.text)) {
      channel->send(*port);
      sent = true;
    }
  }
  editor->close_output();
  channel->close();
}

// The project's `media` when it names an existing regular file, else "-".
std::string media_argument(const fs::path& folder) {
  const auto project = read_project(folder);
  const auto it = project.find("media");
  if (it == project.end() || !it->is_string()) return "-";
  const auto& media = it->get_ref<const std::string&>();
  if (media.empty() || !files::is_regular(fs::path(media))) return "-";
  return media;
}

}  // namespace

std::optional<std::uint16_t> editor_port_line(std::string_view raw) {
  const auto line = trim_unicode_space(raw);
  if (!line.starts_with("PORT ")) return std::nullopt;
  auto number = trim_unicode_space(line.substr(5));
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

bool start_editor_thread(SubsState& state, std::function<void()> body) {
  return state.start_thread ? state.start_thread(std::move(body)) : start_detached(std::move(body));
}

Result<EditorEntry> launch_editor(SubsState& state, const fs::path& folder, std::string_view id) {
  if (!files::is_regular(folder / "job" / "job.json")) return error("no_job");
  const auto engine = subs_engine_paths(state);
  if (!engine) return error("no_engine");
  const auto studio = state.studio_data();
  if (!studio || !files::is_regular(*studio / "subs" / "catalog.tsv")) return error("no_styles");
  const std::string media = media_argument(folder);
  std::error_code ec;
  fs::remove(folder / "edit" / "status.json", ec);

  platform::ChildSpec spec = engine_child_spec(
      state, *engine, {"editor", (folder / "job").string(), (folder / "edit").string(), (*studio / "subs").string(), media});
  // The editor's diagnostics go to subs.log; when it cannot be opened they are dropped.
  spec.stderr_mode = platform::StderrMode::append_to_file;
  spec.stderr_file = *studio / "subs.log";
  spec.failure_logging = platform::FailureLogging::quiet;

  auto started = platform::spawn_child(spec);
  if (!started) return error("spawn: " + started.error());
  auto editor = std::make_shared<platform::ChildProcess>(std::move(*started));

  auto channel = std::make_shared<PortChannel>();
  if (!start_editor_thread(state, [editor, channel] { editor_port_reader(editor, channel); })) {
    editor->kill_tree();
    return error("no_port");
  }
  const auto port = channel->receive(state.editor_port_wait);
  if (!port) {
    // The reader sees the end of the output and closes it.
    editor->kill_tree();
    return error("no_port");
  }

  EditorEntry entry{editor, *port, state.editor_launches.fetch_add(1) + 1};
  std::shared_ptr<platform::ChildProcess> displaced;
  {
    std::lock_guard lock(state.editors_mutex);
    auto& slot = state.editors[std::string(id)];
    displaced = std::move(slot.process);
    slot = entry;
  }
  // Opens of one project are serialised, so this is only an editor some other path entered.
  if (displaced) displaced->kill_tree();
  return entry;
}

}  // namespace zv::subs
