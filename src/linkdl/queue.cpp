// The download queue: enqueueing, and the one worker that runs the jobs in order.

#include <fmt/format.h>
#include <sys/stat.h>

#include <system_error>

#include "core/log.h"
#include "core/panic.h"
#include "linkdl/keys.h"
#include "linkdl/store.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

LdItem LinkdlStore::linkdl_enqueue(const LdItem& item, bool insert) {
  {
    std::lock_guard lock(state_lock_);
    if (insert) {
      std::erase_if(items_, [&](const LdItem& i) { return i.id == item.id; });
      const bool was_full = items_.size() >= kMaxJobs;
      items_.insert(items_.begin(), item);
      while (was_full && items_.size() > kMaxJobs) {
        auto oldest_finished = std::find_if(items_.rbegin(), items_.rend(),
                                            [](const LdItem& i) { return is_finished_state(i.state); });
        if (oldest_finished == items_.rend()) break;
        items_.erase(std::next(oldest_finished).base());
      }
    }
  }
  // The page hears of the queued job before the worker can take it, so its "download" never
  // arrives ahead of the "queued" it follows.
  emit_item(item);
  {
    std::lock_guard lock(state_lock_);
    queue_.push_back(item.id);
  }
  queue_wakeup_.notify_all();
  (void)save_linkdl_store();
  return item;
}

void LinkdlStore::linkdl_queue_worker() {
  for (;;) {
    std::string id;
    {
      std::unique_lock lock(state_lock_);
      queue_wakeup_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      id = std::move(queue_.front());
      queue_.pop_front();
    }
    // One job's failure is logged as a panic line and the worker goes on with the next.
    (void)run_guarded("linkdl_queue_worker", [&] { run_one(id); });
  }
}

void LinkdlStore::run_one(const std::string& id) {
  const auto item = linkdl_find_item(id);
  // Removed, canceled or taken again while it waited: the id simply leaves the queue.
  if (!item || item->state != "queued") return;

  const auto started = env_.steady_now();
  JobOutcome outcome;
  if (!env_.run_job) {
    outcome.error = LdError{"unknown", "загрузка недоступна"};
  } else if (auto panic = run_guarded("linkdl_run_job", [&] { outcome = env_.run_job(*this, id); })) {
    outcome = JobOutcome{std::nullopt, LdError{"unknown", *panic}};
  }

  bool marked = false;
  {
    std::lock_guard lock(cancel_lock_);
    marked = cancel_marks_.erase(id) > 0;
  }
  apply_pending_ytdlp(work_dir_, tool_locks_, tools_);

  std::optional<LdItem> copy;
  if (outcome.path) {
    std::uint64_t size = 0;
    struct stat st{};
    if (::stat(outcome.path->c_str(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    const double elapsed = std::chrono::duration<double>(env_.steady_now() - started).count();
    log_line(fmt::format("linkdl: {} готово за {:.0f} с, {:.1f} МБ", id, elapsed, static_cast<double>(size) / 1e6));
    const std::string path = path_to_string(*outcome.path);
    const std::uint64_t now = unix_now();
    update_item(id, [&](LdItem& i) {
      i.state = "done";
      i.stage.clear();
      i.pct = 1.0;
      i.speed = 0;
      i.eta = 0;
      i.path = path;
      i.size = size;
      i.done_at = now;
      i.err.clear();
      i.err_text.clear();
      i.why.clear();
      copy = i;
    });
  } else {
    const std::string code = marked ? std::string("canceled") : outcome.error.code;
    if (code == "canceled") {
      log_line(fmt::format("linkdl: {} отменено", id));
      std::error_code ec;
      if (!id.empty() && id.find('/') == std::string::npos && id != "." && id != "..")
        fs::remove_all(fs::path(dir()) / (".linkdl-" + id), ec);
    } else {
      log_line(fmt::format("linkdl: {} ошибка {} — {}", id, code, first_characters(outcome.error.detail, 300)));
    }
    const std::string why = code == "unknown" ? short_error_text(outcome.error.detail) : std::string();
    update_item(id, [&](LdItem& i) {
      i.state = code == "canceled" ? "canceled" : "error";
      i.stage.clear();
      i.speed = 0;
      i.eta = 0;
      i.err = code;
      i.err_text = error_message(code, i.site);
      i.why = why;
      copy = i;
    });
  }
  // A job removed while it ran is dropped silently; its file stays where the job put it.
  if (!copy) return;
  stamp_item_emit(id);
  emit_item(*copy);
  (void)save_linkdl_store();
}

}  // namespace zv::linkdl
