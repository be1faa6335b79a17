#pragma once
// The settings store: config.json in the app data folder, read whole on every load and written
// whole on every save. Loading never fails (the default record and, where worth knowing, a log
// line); saving never reports to its caller (failures end in a log line).
//
// Every change of a setting goes through update_config, which holds one lock across its load,
// change and save, so two setters on different threads never undo each other's change.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "records/config.h"
#include "records/files.h"

namespace zv {

class SettingsStore {
 public:
  // File operations, replaceable so tests can make a step fail.
  struct FileOps {
    std::function<Status(const std::filesystem::path&, std::string_view)> write;  // owner-only file
    std::function<Status(const std::filesystem::path&, const std::filesystem::path&)> rename;
    static FileOps real();
  };

  // `folder` gives the app data folder, or none when it cannot be determined.
  explicit SettingsStore(std::function<std::optional<std::filesystem::path>()> folder,
                         FileOps ops = FileOps::real());

  Config load();
  void save(const Config& config);
  // Load, change, save, under one lock; returns the record as saved.
  Config update(const std::function<void(Config&)>& change);
  // As update, but saves only when `change` returns true.
  Config update_if(const std::function<bool(Config&)>& change);

 private:
  void keep_rejected_file(const std::filesystem::path& file);

  std::function<std::optional<std::filesystem::path>()> folder_;
  FileOps ops_;
  std::mutex file_lock_;    // one load or one save at a time
  std::mutex update_lock_;  // one setter's load-change-save at a time
  bool rejected_seen_ = false;  // guarded by file_lock_: the last load refused the file
};

// The process-wide store on the app data folder.
SettingsStore& settings_store();

Config load_config();
void save_config(const Config& config);
Config update_config(const std::function<void(Config&)>& change);
Config update_config_if(const std::function<bool(Config&)>& change);

// The cut-out output folder; none returns to the default pictures folder.
void set_cutout_dir(std::optional<std::string> folder);

}  // namespace zv
