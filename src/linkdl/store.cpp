/*
 * Keeps the link downloader's list of jobs in memory and mirrors it to linkdl.json. The
 * constructor loads and repairs the saved list, then start_threads sets the queue worker and
 * housekeeping going. Changes follow one pattern: alter the data under its lock, release it, then
 * emit a copy and save, because save_linkdl_store takes the state lock itself. Progress events
 * pass through a per-job emit clock that drops those coming too fast. Linkdl at the end builds the
 * store once, on first use.
 */
#include "linkdl/store.h"

#include <system_error>

#include "core/data_dirs.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/panic.h"
#include "core/store_files.h"
#include "linkdl/engine.h"
#include "linkdl/keys.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxStoreBytes = 256ull * 1024 * 1024;

fs::path default_store_dir() {
  if (auto dir = app_data_dir()) return *dir;
  return temp_dir() / "zelvo_studio";
}

// Reads linkdl.json; a file that exists but does not read as a store is kept as .bad first.
Saved load_saved(const fs::path& path) {
  // symlink_status looks at the path itself, so a dangling link counts as an existing file and is
  // set aside like any other that fails to read. Text that cannot be read and text that cannot be
  // parsed take the same way out: keep_rejected_store, then an empty store.
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return {};
  auto bytes = files::read_regular_file(path, kMaxStoreBytes);
  if (bytes) {
    if (auto saved = parse_saved(*bytes)) return std::move(saved).value();
  }
  keep_rejected_store(path);
  return {};
}

// The queue is not part of what is saved, so a job stored as waiting or running has nothing left
// to continue it. Finished states are left alone; pct and total keep their last values.
void repair_interrupted(LdItem& item) {
  if (is_finished_state(item.state)) return;
  item.state = "error";
  item.err = "interrupted";
  item.err_text = error_message("interrupted");
  item.stage.clear();
  item.speed = 0;
  item.eta = 0;
}

}  // namespace

// repair_interrupted and clear_history both rely on this list. A new final state has to be added
// here, or jobs in it would turn into "interrupted" at the next start and never be cleared from
// the history.
bool is_finished_state(std::string_view state) { return state == "done" || state == "error" || state == "canceled"; }

// The order of steps matters: work_dir_ must be set before CookieSources and LinkTools are built
// from it, and the list is repaired and cut before it is first saved.
LinkdlStore::LinkdlStore(LinkdlEnv env)
    : env_(std::move(env)),
      tools_([this](const LdTools& t) { emit_tools(t); }, env_.steady_now) {
  work_dir_ = env_.work_dir ? *env_.work_dir : linkdl_dir();
  const fs::path folder = env_.store_dir ? *env_.store_dir : default_store_dir();
  (void)files::create_private_folders(folder);
  store_path_ = folder / "linkdl.json";

  Saved saved = load_saved(store_path_);
  for (auto& item : saved.items) repair_interrupted(item);
  // New jobs are put at the head, so cutting the tail drops the oldest: of 503 saved items the
  // last three go.
  if (saved.items.size() > kMaxJobs) saved.items.resize(kMaxJobs);
  if (saved.dir.empty()) {
    const fs::path music = env_.music_dir ? *env_.music_dir : music_app_dir();
    saved.dir = path_to_string(music / "Скачанное");
  }
  // Copied before the next line moves saved.dir away.
  dir_cell_ = saved.dir;
  dir_ = std::move(saved.dir);
  items_ = std::move(saved.items);
  upd_ = saved.upd;
  (void)save_linkdl_store();
  cookie_sources_ = std::make_unique<CookieSources>(work_dir_ / "cookies_from.json");
  link_tools_ = std::make_unique<LinkTools>(LinkToolsEnv{work_dir_, tool_locks_, tools_, env_.sources,
                                                         [this] { mark_tools_checked(); }, env_.steady_now});
  const bool ready = linkdl_tools_ready(work_dir_);
  tools_.update([ready](LdTools& t) {
    t.ready = ready;
    t.pct = ready ? 1.0 : 0.0;
  });
}

LinkdlStore::~LinkdlStore() {
  {
    // The flag is set under the lock the worker waits with, so a worker about to sleep cannot miss
    // both the flag and the notification. Each thread is then joined, since destroying a joinable
    // std::thread ends the program; an update in progress is waited for too.
    std::lock_guard lock(state_lock_);
    stopping_ = true;
  }
  queue_wakeup_.notify_all();
  if (worker_thread_.joinable()) worker_thread_.join();
  if (housekeeping_thread_.joinable()) housekeeping_thread_.join();
  std::lock_guard hold(update_thread_lock_);
  if (update_thread_.joinable()) update_thread_.join();
}

// With the tools already present, the outcome of the forced update is dropped and the job reports
// success; only a failed install reaches the caller.
Status LinkdlStore::install_link_tools_job() {
  if (linkdl_tools_ready(work_dir_)) {
    (void)link_tools_->self_update_ytdlp(true);
    return {};
  }
  return link_tools_->linkdl_install_tools();
}

bool LinkdlStore::run_daily_tools_rule() {
  const std::uint64_t last = upd();
  if (!tools_update_due(last, unix_now())) {
    apply_pending_ytdlp(work_dir_, tool_locks_, tools_);
    return false;
  }
  // Two probes may both read the same due stamp; the one that claims it acts, the other goes on.
  std::uint64_t seen = claimed_upd_.load();
  // Example: two probes both read 1000. The first swaps 1000 into claimed_upd_; the second's
  // exchange fails, reloads `seen` as 1000 and returns false. The loop also covers the spurious
  // failures compare_exchange_weak may have.
  do {
    if (seen == last) return false;
  } while (!claimed_upd_.compare_exchange_weak(seen, last));
  mark_tools_checked();
  // An update still running from an earlier stamp is not doubled: the new stamp is kept and no
  // thread is started.
  if (update_running_.exchange(true)) return true;
  std::lock_guard hold(update_thread_lock_);
  // The previous thread has cleared update_running_ as its last step, so this join is short. It is
  // needed because assigning over a joinable std::thread ends the program.
  if (update_thread_.joinable()) update_thread_.join();
  daily_updates_started_ += 1;
  update_thread_ = std::thread([this] {
    (void)run_guarded("ytdlp_update_thread", [this] { (void)link_tools_->self_update_ytdlp(true); });
    update_running_ = false;
  });
  return true;
}

// To be called once per store: a second call would assign over threads that are still joinable,
// which ends the program.
void LinkdlStore::start_threads() {
  worker_thread_ = std::thread([this] { linkdl_queue_worker(); });
  // A failure in the pass is logged as a panic line; the store stays usable.
  housekeeping_thread_ = std::thread([this] { (void)run_guarded("linkdl_housekeeping", [this] { linkdl_housekeeping(); }); });
}

void LinkdlStore::wait_for_housekeeping() {
  if (housekeeping_thread_.joinable()) housekeeping_thread_.join();
}

std::uint64_t LinkdlStore::unix_now() const {
  const auto since = env_.wall_now().time_since_epoch();
  // A clock set before 1970 gives 0; the cast to unsigned would otherwise turn a small negative
  // number into a huge one.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Must not be called with state_lock_ held, as that mutex is not recursive. The text is built
// under the state lock, but the file is written after its release, so a slow disk does not hold up
// readers of the list.
Status LinkdlStore::save_linkdl_store() {
  std::lock_guard saving(save_lock_);
  std::string text;
  {
    std::lock_guard lock(state_lock_);
    Saved snapshot;
    snapshot.dir = dir_;
    snapshot.upd = upd_;
    snapshot.items = items_;
    text = saved_to_text(snapshot);
  }
  fs::path tmp = store_path_;
  // Replaces ".json" with ".json.tmp", in the same folder as the target. One fixed name is enough
  // because save_lock_ admits a single writer at a time.
  tmp.replace_extension("json.tmp");
  return files::write_file_atomic(store_path_, text, tmp, files::FileMode::owner_only);
}

LinkdlState LinkdlStore::linkdl_state_snapshot() const {
  LinkdlState state;
  // Read before the state lock is taken, so the two locks are not nested; the tool status may
  // therefore be slightly older than the items beside it.
  state.tools = tools_.status();
  std::lock_guard lock(state_lock_);
  state.dir = dir_;
  state.engine = linkmux_helper_cmd().has_value();
  state.items = items_;
  return state;
}

std::optional<LdItem> LinkdlStore::linkdl_find_item(const std::string& id) const {
  std::lock_guard lock(state_lock_);
  for (const auto& item : items_) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

// `change` runs with state_lock_ held: it must not call dir(), save_linkdl_store() or any other
// method that takes that lock, or the thread would block itself.
bool LinkdlStore::update_item(const std::string& id, const std::function<void(LdItem&)>& change) {
  std::lock_guard lock(state_lock_);
  for (auto& item : items_) {
    if (item.id == id) {
      change(item);
      return true;
    }
  }
  return false;
}

std::string LinkdlStore::dir() const {
  std::lock_guard lock(state_lock_);
  return dir_;
}

std::uint64_t LinkdlStore::upd() const {
  std::lock_guard lock(state_lock_);
  return upd_;
}

std::string LinkdlStore::download_dir_cell() const {
  std::lock_guard lock(dir_cell_lock_);
  return dir_cell_;
}

Result<LinkdlState> LinkdlStore::set_dir(std::string_view path) {
  const std::string trimmed(trim_unicode_space(path));
  // Only absolute paths pass: "~/Music" is refused because it begins with '~'. The folder is
  // created and checked before dir_ changes, so a refused path leaves the current setting as it
  // was.
  if (trimmed.empty() || trimmed.front() != '/') return error("bad_path");
  std::error_code ec;
  fs::create_directories(trimmed, ec);
  if (ec || !fs::is_directory(trimmed, ec)) return error("bad_path");
  {
    std::lock_guard lock(state_lock_);
    dir_ = trimmed;
  }
  {
    std::lock_guard lock(dir_cell_lock_);
    dir_cell_ = trimmed;
  }
  (void)save_linkdl_store();
  log_line("linkdl: папка сохранения изменена");
  return linkdl_state_snapshot();
}

void LinkdlStore::clear_history() {
  std::vector<std::string> cleared;
  std::string folder;
  {
    std::lock_guard lock(state_lock_);
    std::vector<LdItem> kept;
    for (auto& item : items_) {
      if (is_finished_state(item.state)) cleared.push_back(item.id);
      else kept.push_back(std::move(item));
    }
    items_ = std::move(kept);
    folder = dir_;
  }
  // The folders are removed after the state lock is released, since deleting a large tree can take
  // long.
  for (const auto& id : cleared) {
    // Ids come from our own list, but a hand-edited file could hold anything: only plain names.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") continue;
    // With the error_code form a folder that is absent or cannot be removed does not throw, and
    // the remaining ids are still handled.
    std::error_code ec;
    fs::remove_all(fs::path(folder) / (".linkdl-" + id), ec);
  }
  (void)save_linkdl_store();
}

void LinkdlStore::set_cancel_mark(const std::string& id, bool on) {
  std::lock_guard lock(cancel_lock_);
  if (on) cancel_marks_.insert(id);
  else cancel_marks_.erase(id);
}

bool LinkdlStore::is_cancel_marked(const std::string& id) const {
  std::lock_guard lock(cancel_lock_);
  return cancel_marks_.contains(id);
}

void LinkdlStore::stamp_item_emit(const std::string& id) {
  using namespace std::chrono_literals;
  const auto now = env_.steady_now();
  std::lock_guard lock(emit_clock_lock_);
  emit_clock_[id] = now;
  if (emit_clock_.size() > 50) {
    // The entry just stamped has age 0 and stays. The map can still exceed 50 when more ids than
    // that were stamped within the last five seconds.
    std::erase_if(emit_clock_, [&](const auto& entry) { return now - entry.second >= 5s; });
  }
}

bool LinkdlStore::claim_item_emit(const std::string& id, bool changed) {
  using namespace std::chrono_literals;
  const auto now = env_.steady_now();
  std::lock_guard lock(emit_clock_lock_);
  if (!changed) {
    const auto it = emit_clock_.find(id);
    // The clock is read before the lock is taken, so another thread may have stored a later stamp
    // meanwhile; that counts as a recent event.
    if (it != emit_clock_.end() && (it->second > now || now - it->second < 200ms)) return false;
  }
  emit_clock_[id] = now;
  if (emit_clock_.size() > 50) {
    std::erase_if(emit_clock_, [&](const auto& entry) { return now - entry.second >= 5s; });
  }
  return true;
}

void LinkdlStore::publish_item_throttled(const std::string& id, const std::function<void(LdItem&)>& change) {
  LdItem copy;
  bool changed = false;
  // State and stage are compared around `change` inside the lock, and the copy is taken there too,
  // so the event shows exactly this change. When the event is held back, the new values stay in
  // the list and go out with the next one.
  const bool found = update_item(id, [&](LdItem& item) {
    const std::string state = item.state;
    const std::string stage = item.stage;
    change(item);
    changed = item.state != state || item.stage != stage;
    copy = item;
  });
  if (!found || !claim_item_emit(id, changed)) return;
  emit_item(copy);
  if (changed) (void)save_linkdl_store();
}

// Stamps the emit clock without asking it, so a stage event always goes out and plain progress
// within the next 200 ms is held back. Values not given keep what the item had.
void LinkdlStore::set_job_stage(const std::string& id, std::string_view state, std::string_view stage, double pct,
                                std::optional<std::uint64_t> total, std::optional<double> speed,
                                std::optional<double> eta) {
  LdItem copy;
  const bool found = update_item(id, [&](LdItem& item) {
    item.state = std::string(state);
    item.stage = std::string(stage);
    item.pct = pct;
    if (total) item.total = *total;
    if (speed) item.speed = *speed;
    if (eta) item.eta = *eta;
    copy = item;
  });
  if (!found) return;
  stamp_item_emit(id);
  emit_item(copy);
  (void)save_linkdl_store();
}

std::optional<std::chrono::steady_clock::time_point> LinkdlStore::last_item_emit(const std::string& id) const {
  std::lock_guard lock(emit_clock_lock_);
  const auto it = emit_clock_.find(id);
  if (it == emit_clock_.end()) return std::nullopt;
  return it->second;
}

std::size_t LinkdlStore::emit_clock_size() const {
  std::lock_guard lock(emit_clock_lock_);
  return emit_clock_.size();
}

void LinkdlStore::mark_tools_checked() {
  const std::uint64_t now = unix_now();
  {
    std::lock_guard lock(state_lock_);
    upd_ = now;
  }
  (void)save_linkdl_store();
}

void LinkdlStore::emit_item(const LdItem& item) const { emit_all("linkdl-item", ld_item_to_json(item)); }

void LinkdlStore::emit_tools(const LdTools& tools) const { emit_all("linkdl-tools", rec::to_value(tools)); }

Linkdl::Linkdl(LinkdlEnv env) : env_(std::move(env)) {}

Linkdl::~Linkdl() = default;

LinkdlStore& Linkdl::store() {
  // If the start-up throws, std::call_once leaves the flag unset and the next caller tries again.
  // ready_ is stored last, so existing() cannot hand out a store whose threads have not been
  // started.
  std::call_once(once_, [this] {
    store_ = std::make_unique<LinkdlStore>(env_);
    store_->start_threads();
    ready_.store(store_.get(), std::memory_order_release);
  });
  return *store_;
}

LinkdlStore* Linkdl::existing() const { return ready_.load(std::memory_order_acquire); }

}  // namespace zv::linkdl
