/*
 * Trims one sound or a whole folder, writes the trimmed copies and records the outcome in the trim
 * store. The folder job registers the folder, picks the sounds whose earlier result no longer
 * stands, shares them among worker threads, then merges the results into a freshly loaded store.
 * Decoding runs under trim_job_lock() but outside trims_lock(), which is held just for short
 * load-change-save stretches, so reverts can go through while a job runs. For that reason a store
 * loaded before the decoding must not be saved after it.
 */
#include "library/trim_jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "library/duration_scan.h"
#include "library/folders.h"
#include "library/sound_files.h"
#include "library/trim_store.h"
#include "core/events.h"
#include "core/settings_store.h"

namespace zv::library {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kProgressInterval = 120ms;

std::string strip_trailing_separators(std::string text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

std::string key_of(const std::string& text) { return sfx_path_key(std::string_view(text)); }

// The environment with every empty member filled in.
struct Env {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(const json::Value&)> emit_progress;
  std::function<TrimEntry(const fs::path&, const fs::path&, const RetryTarget&)> trim;
  unsigned workers;
  std::function<std::vector<std::string>()> sfx_paths;
  std::function<fs::path()> export_dir;
};

fs::path default_export_dir() { return fs::path(get_export_path()); }

Env complete(const TrimJobEnv& e) {
  Env out{e.now, e.emit_progress, e.trim, e.workers, e.sfx_paths, e.export_dir};
  if (!out.now) out.now = [] { return std::chrono::steady_clock::now(); };
  if (!out.emit_progress) out.emit_progress = [](const json::Value& v) { emit_all("sfx-trim-progress", v); };
  if (!out.trim) out.trim = [](const fs::path& s, const fs::path& o, const RetryTarget& r) {
    return trim_silence_write(s, o, r);
  };
  // Eight cores give 4 workers, two give 2, and a count the system can't tell (0) also gives 2.
  if (out.workers == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    out.workers = cores == 0 ? 2 : std::min(cores, 4u);
  }
  if (!out.sfx_paths) out.sfx_paths = [] { return load_config().sfx_paths; };
  if (!out.export_dir) out.export_dir = default_export_dir;
  return out;
}

bool is_directory_followed(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_followed(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An earlier result still stands: the sound has the same size and modification second, and its
// copy, when it has one, is still there.
bool still_valid(const TrimEntry& e, const fs::path& source) {
  const auto stamp = file_stamp(source);
  // An entry without a copy, whether nothing was cut or the sound could not be read, stands on
  // size and time alone; while both match, the sound is not tried again.
  if (!stamp || stamp->size_bytes != e.size || stamp->mtime_s != e.mtime) return false;
  return !e.out || is_regular_followed(fs::path(*e.out));
}

json::Value progress(const std::string& folder, std::uint64_t done, std::uint64_t total) {
  return rec::to_value(TrimProgressEvent{folder, done, total});
}

void erase_key(std::vector<std::string>& list, const std::string& k) {
  list.erase(std::remove(list.begin(), list.end(), k), list.end());
}

struct WorkItem {
  fs::path source;
  fs::path out;
  std::string key;
};

}  // namespace

json::Value trim_answer_json(const TrimEntry& e) { return rec::to_value(TrimInfo{e.out, e.lead, e.tail, e.dur}); }

Result<TrimCounts> sfx_trim_job(std::string folder, const TrimJobEnv& job_env) {
  // Try, don't wait: a second folder job, or one started during a single-sound trim, answers
  // "busy" at once.
  std::unique_lock job(trim_job_lock(), std::try_to_lock);
  if (!job.owns_lock()) return error("busy");
  const Env env = complete(job_env);
  folder = strip_trailing_separators(std::move(folder));
  if (!is_directory_followed(folder)) return error("Папка не найдена");
  const std::string fk = key_of(folder);

  TrimReservations reserved;
  {
    // The block releases trims_lock() before any decoding. The folder is saved up front, so it
    // stays registered even if the work below fails.
    std::lock_guard store(trims_lock());
    TrimDb db = load_trims();
    // The new folder absorbs itself and what lies inside it: adding /m to a list with /m, /m/a and
    // /n leaves /n and /m. Sounds inside that were switched off are switched on again.
    std::erase_if(db.folders, [&](const std::string& f) {
      const std::string k = key_of(f);
      return k == fk || path_is_inside(k, fk);
    });
    db.folders.push_back(folder);
    std::erase_if(db.off, [&](const std::string& k) { return path_is_inside(k, fk); });
    if (auto saved = save_trims(db); !saved) return error(saved.error());
    // Copies already on record keep their names reserved for the sound that owns them, so a new
    // copy can't claim another sound's file.
    for (const auto& [k, e] : db.items) {
      if (e.out) reserved[key_of(*e.out)] = k;
    }
  }

  const TrimDb previous = load_trims();
  const std::vector<SoundFile> sounds = collect_sound_files(fs::path(folder));
  const std::vector<std::string> sfx_paths = env.sfx_paths();
  const fs::path export_dir = env.export_dir();
  std::vector<WorkItem> work;
  std::vector<std::string> sound_keys;
  sound_keys.reserve(sounds.size());
  for (const SoundFile& s : sounds) {
    std::string k = sfx_path_key(std::string_view(path_text(s.path)));
    sound_keys.push_back(k);
    const auto it = previous.items.find(k);
    if (it != previous.items.end() && still_valid(it->second, s.path)) continue;
    const fs::path dir = trim_output_dir(sfx_paths, export_dir, s.path);
    // Names are picked here on one thread, before the workers exist, so reserved needs no lock
    // yet.
    fs::path out = unique_trim_name(reserved, dir, s.path, k);
    work.push_back(WorkItem{s.path, std::move(out), std::move(k)});
  }
  const std::uint64_t n = work.size();

  env.emit_progress(progress(folder, 0, n));
  std::chrono::steady_clock::time_point last = env.now();
  std::mutex progress_lock;
  std::mutex reserved_lock;  // retry names are taken while the workers run
  std::mutex result_lock;
  std::vector<std::pair<std::string, TrimEntry>> results;
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::exception_ptr failure;

  auto worker = [&] {
    try {
      for (;;) {
        // Each index goes to one worker. The work list doesn't change while they run, so reading
        // an item needs no lock.
        const std::size_t i = next.fetch_add(1);
        if (i >= n) return;
        const WorkItem& item = work[i];
        TrimEntry entry = env.trim(item.source, item.out,
                                   reserved_retry_target(reserved, &reserved_lock, item.out, item.key));
        {
          std::lock_guard hold(result_lock);
          results.emplace_back(item.key, std::move(entry));
        }
        // Counting up first gives each finished item its own number, so exactly one worker sees d
        // == n and its event goes out regardless of the interval. Before that, events are more
        // than 120 ms apart; last is guarded by progress_lock.
        const std::uint64_t d = done.fetch_add(1) + 1;
        std::lock_guard hold(progress_lock);
        const auto now = env.now();
        if (d == n || now - last > kProgressInterval) {
          last = now;
          env.emit_progress(progress(folder, d, n));
        }
      }
    } catch (...) {
      // The job then fails as a whole, as a failed task does; the other workers finish.
      std::lock_guard hold(result_lock);
      // An exception leaving a thread function would end the process, so the first one is kept and
      // rethrown after the join.
      if (!failure) failure = std::current_exception();
    }
  };
  if (n > 0) {
    std::vector<std::thread> threads;
    const unsigned count = static_cast<unsigned>(std::min<std::uint64_t>(env.workers, n));
    threads.reserve(count);
    for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
  }
  // Must follow the joins, since the workers refer to this function's locals. None of the gathered
  // results is saved in this case.
  if (failure) std::rethrow_exception(failure);

  std::lock_guard store(trims_lock());
  // Loaded again because a revert may have changed folders, files or off meanwhile; only the items
  // decoded here are put over it.
  TrimDb db = load_trims();
  for (auto& [k, entry] : results) db.items[k] = std::move(entry);
  if (auto saved = save_trims(db); !saved) return error(saved.error());
  TrimCounts counts;
  counts.total = sounds.size();
  // The counts cover reused results as well as new ones. A sound with neither a copy nor an error
  // adds to total alone.
  for (const std::string& k : sound_keys) {
    const auto it = db.items.find(k);
    if (it == db.items.end()) continue;
    if (it->second.out) {
      ++counts.cut;
      counts.saved += it->second.lead + it->second.tail;
    } else if (it->second.err) {
      ++counts.failed;
    }
  }
  return counts;
}

Result<TrimEntry> sfx_trim_file(const std::string& path, const TrimJobEnv& job_env) {
  std::lock_guard job(trim_job_lock());
  const Env env = complete(job_env);
  if (!is_regular_followed(fs::path(path))) return error("Файл не найден");
  const std::string k = key_of(path);
  const TrimDb before = load_trims();

  TrimEntry result;
  const auto it = before.items.find(k);
  if (it != before.items.end() && still_valid(it->second, fs::path(path))) {
    result = it->second;
  } else {
    TrimReservations owners;
    for (const auto& [item_key, e] : before.items) {
      if (e.out) owners[key_of(*e.out)] = item_key;
    }
    const fs::path dir = trim_output_dir(env.sfx_paths(), env.export_dir(), fs::path(path));
    const fs::path out = unique_trim_name(owners, dir, fs::path(path), k);
    result = env.trim(fs::path(path), out, reserved_retry_target(owners, nullptr, out, k));
  }

  Status saved;
  {
    std::lock_guard store(trims_lock());
    TrimDb db = load_trims();
    erase_key(db.off, k);
    db.items[k] = result;
    // Inside a trimmed folder, clearing the key from off is enough; a sound outside them goes into
    // files, once.
    const bool in_folder = std::any_of(db.folders.begin(), db.folders.end(),
                                       [&](const std::string& f) { return path_is_inside(k, key_of(f)); });
    if (!in_folder && std::find(db.files.begin(), db.files.end(), k) == db.files.end()) db.files.push_back(k);
    saved = save_trims(db);
  }
  if (!saved) return error(saved.error());
  // Reported after the save, so the failed entry is on record all the same.
  if (result.err) return error("не удалось прочитать звук");
  return result;
}

Status sfx_trim_revert(const std::string& folder) {
  // Items are left in place, so a later trim can reuse copies that still stand. trim_job_lock() is
  // not taken: a revert doesn't wait for a folder job.
  std::lock_guard store(trims_lock());
  const std::string fk = key_of(folder);
  TrimDb db = load_trims();
  std::erase_if(db.folders, [&](const std::string& f) {
    const std::string k = key_of(f);
    return k == fk || path_is_inside(k, fk);
  });
  std::erase_if(db.files, [&](const std::string& k) { return path_is_inside(k, fk); });
  std::erase_if(db.off, [&](const std::string& k) { return path_is_inside(k, fk); });
  return save_trims(db);
}

Status sfx_trim_revert_file(const std::string& path) {
  std::lock_guard store(trims_lock());
  const std::string k = key_of(path);
  TrimDb db = load_trims();
  erase_key(db.files, k);
  // A key goes into off as an exception to a trimmed folder around it; elsewhere leaving files is
  // enough.
  const bool in_folder = std::any_of(db.folders.begin(), db.folders.end(),
                                     [&](const std::string& f) { return path_is_inside(k, key_of(f)); });
  if (in_folder && std::find(db.off.begin(), db.off.end(), k) == db.off.end()) db.off.push_back(k);
  return save_trims(db);
}

TrimStatus sfx_trim_status(const TrimJobEnv& job_env) {
  const Env env = complete(job_env);
  TrimDb db = load_trims();
  std::uint64_t bytes = 0;
  for (const auto& [k, e] : db.items) {
    if (!e.out) continue;
    struct stat st {};
    // A copy that is gone adds nothing; copies of reverted sounds still count, as their items
    // remain.
    if (::stat(e.out->c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return TrimStatus{std::move(db.folders), std::move(db.off), path_text(env.export_dir() / kTrimmedFolderName),
                    bytes};
}

}  // namespace zv::library
