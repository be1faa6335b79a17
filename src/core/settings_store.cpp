#include "core/settings_store.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/data_dirs.h"
#include "core/log.h"

namespace zv {

namespace fs = std::filesystem;

SettingsStore::FileOps SettingsStore::FileOps::real() {
  return FileOps{
      [](const fs::path& p, std::string_view text) {
        return files::write_file_durable(p, text, files::FileMode::owner_only);
      },
      [](const fs::path& from, const fs::path& to) { return files::rename_file(from, to); },
  };
}

SettingsStore::SettingsStore(std::function<std::optional<fs::path>()> folder, FileOps ops)
    : folder_(std::move(folder)), ops_(std::move(ops)) {}

namespace {

// A few kilobytes in use; far more is no settings file of ours.
constexpr std::uint64_t kMaxConfigBytes = 4 * 1024 * 1024;

// The one strict reading of config.json, for the load and for the keeping of a refused file
// alike. A file that cannot be read (no permission, not a regular file, too large, not UTF-8)
// counts as empty text, so it is refused with the reader's own error.
Result<Config> read_config_file(const fs::path& file) {
  auto text = files::read_regular_file(file, kMaxConfigBytes);
  const bool readable = text && json::is_utf8(*text);
  return config_from_text(readable ? std::string_view(*text) : std::string_view());
}

}  // namespace

Config SettingsStore::load() {
  const auto dir = folder_();
  if (!dir) {
    log_line("load_config: не удалось определить app_data_dir, использую дефолт");
    return Config::default_record();
  }
  const fs::path file = *dir / "config.json";
  Config result;
  {
    std::lock_guard lock(file_lock_);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return Config::default_record();
    auto parsed = read_config_file(file);
    if (parsed) {
      result = std::move(parsed).value();
    } else {
      rejected_seen_ = true;
      log_line(fmt::format("load_config: config.json не прочитался ({}), настройки по умолчанию", parsed.error()));
      result = Config::default_record();
    }
  }
  if (result.shortcut.empty()) result.shortcut = kDefaultShortcut;
  return result;
}

// Before a save replaces a file that could not be read, the file is kept beside it, so that a
// damaged settings file (the account, folders and hotkeys it held) can still be recovered.
void SettingsStore::keep_rejected_file(const fs::path& file) {
  rejected_seen_ = false;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || read_config_file(file)) return;
  fs::path bad = file;
  bad += ".bad";
  if (files::rename_file(file, bad)) {
    log_line("save_config: config.json не прочитался, сохранён как config.json.bad");
  }
}

void SettingsStore::save(const Config& config) {
  const auto dir = folder_();
  if (!dir) {
    log_line("save_config: не удалось определить app_data_dir, конфиг не сохранён");
    return;
  }
  (void)files::create_private_folders(*dir);  // a failure shows in the writes below
  const std::string text = config_to_text(config);
  const fs::path file = *dir / "config.json";
  const fs::path tmp = *dir / "config.json.tmp";

  std::lock_guard lock(file_lock_);
  if (rejected_seen_) keep_rejected_file(file);
  Status st = ops_.write(tmp, text);
  if (st) st = ops_.rename(tmp, file);
  if (!st) {
    // The folder refuses a new file or the rename: write the file itself.
    (void)files::remove_file(tmp);  // a leftover is written over by the next save
    if (Status direct = ops_.write(file, text); !direct) {
      log_line(fmt::format("save_config: ошибка записи config.json: {}", direct.error()));
    }
  }
}

Config SettingsStore::update(const std::function<void(Config&)>& change) {
  return update_if([&](Config& c) {
    change(c);
    return true;
  });
}

Config SettingsStore::update_if(const std::function<bool(Config&)>& change) {
  std::lock_guard lock(update_lock_);
  Config c = load();
  if (change(c)) save(c);
  return c;
}

SettingsStore& settings_store() {
  static SettingsStore store([] { return app_data_dir(); });
  return store;
}

Config load_config() { return settings_store().load(); }

void save_config(const Config& config) { settings_store().save(config); }

Config update_config(const std::function<void(Config&)>& change) { return settings_store().update(change); }

Config update_config_if(const std::function<bool(Config&)>& change) { return settings_store().update_if(change); }

void set_cutout_dir(std::optional<std::string> folder) {
  update_config([&](Config& c) { c.cutout_dir = std::move(folder); });
}

}  // namespace zv
