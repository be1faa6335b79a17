/*
 * Fetches cloud files on demand and answers queries over the music manifest. Both download entry
 * points check the file name, look for a local copy and, failing that, hand over to one shared
 * routine. That routine holds a lock for the final path, writes the body to a part file and
 * renames it into place. The queries read the manifest and build links from its base without
 * downloading any music file.
 */
#include "library/cloud_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "library/readable_copy.h"
#include "library/store_files.h"
#include "core/file_names.h"
#include "core/process_unique.h"
#include "records/text.h"
#include "core/service_clients.h"
#include "core/http.h"
#include "records/cloud_replies.h"
#include "records/file_moves.h"
#include "records/files.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// One mutex per final path, so two downloads of one file never run at once: the second waits
// and then finds the file present. Entries live as long as someone holds or waits for them.
class DownloadLocks {
 public:
  // The map holds only weak references, so the caller must keep the returned pointer for as long
  // as it uses the mutex. Expired entries are swept on each call, which keeps the map from growing
  // with every file ever requested.
  std::shared_ptr<std::mutex> of(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::erase_if(locks_, [](const auto& kv) { return kv.second.expired(); });
    // Indexing creates an empty entry for a new key; locking that gives null, and a fresh mutex is
    // then stored.
    if (auto held = locks_[key].lock()) return held;
    auto fresh = std::make_shared<std::mutex>();
    locks_[key] = fresh;
    return fresh;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

DownloadLocks& download_locks() {
  static DownloadLocks locks;
  return locks;
}

// A temporary name no other download uses: "{file}.{pid}-{n}.part".
fs::path part_path(const fs::path& target) {
  // For example "a.mp3.812-3.part". It sits in the target's own folder, so the final step is a
  // rename within one folder and not a copy.
  return target.parent_path() /
         fmt::format("{}.{}-{}.part", target.filename().string(), ::getpid(), next_unique_number());
}

// Part files an interrupted download of `file` left behind: "{file}.part" and
// "{file}.{pid}-{n}.part". Called under the file's download lock, when none of them is in use.
void remove_leftover_parts(const fs::path& folder, const std::string& file) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string head = file + ".";
    bool leftover = name == file + ".part";
    // The 5 is the length of ".part". The size condition keeps the subtraction below from
    // wrapping: "a.mp3.part" has 10 characters, fewer than head and suffix together, and is
    // matched by the equality above. For "a.mp3.812-3.part" the middle is "812-3", which
    // qualifies; "a.mp3.old.part" is left alone.
    if (!leftover && name.starts_with(head) && name.ends_with(".part") && name.size() > head.size() + 5) {
      const std::string middle = name.substr(head.size(), name.size() - head.size() - 5);
      leftover = middle.find('-') != std::string::npos && middle.find_first_not_of("0123456789-") == std::string::npos;
    }
    if (leftover) {
      std::error_code rm;
      fs::remove(it->path(), rm);
    }
  }
}

enum class Placed { placed, already_there };

// Moves the finished part file to its name without replacing anything there.
Result<Placed> place(const fs::path& part, const fs::path& target) {
  Status moved = files::rename_no_replace(part, target);
  if (moved) return Placed::placed;
  if (files::is_exists_error(moved)) return Placed::already_there;
  return std::move(moved).take_error();
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// GET base + file into `folder`/file, one download of a file at a time.
Result<std::string> download_into(const fs::path& folder, const std::string& file, const std::string& base,
                                  std::chrono::milliseconds timeout) {
  const fs::path target = folder / file;
  // Declared before the guard so that it is destroyed after it; the mutex must outlive its
  // unlocking. The key is the full path, so the same file going into "files" and into "bg" uses
  // two separate locks.
  const auto lock = download_locks().of(target.string());
  std::lock_guard hold(*lock);
  // A download that ran while this one waited has done the work.
  if (exists_following_links(target)) return utf8_lossy(target.native());
  remove_leftover_parts(folder, file);

  HttpSettings settings;
  settings.total_timeout = timeout;
  auto client = HttpClient::create(settings);
  if (!client) return std::move(client).take_error();
  HttpRequest request;
  request.url = base + file;
  auto response = client->send(request);
  if (!response) return std::move(response).take_error();
  // Checked before anything is written, so the body of an error reply never ends up under the
  // file's name.
  if (response->status < 200 || response->status > 299) return error(fmt::format("HTTP {}", response->status));

  const fs::path part = part_path(target);
  // The body is written out completely under the part name first, so the final name never shows a
  // half-written file. A failed write removes its part.
  if (Status written = files::write_file_durable(part, response->body); !written) {
    remove_quietly(part);
    return error(written.error());
  }
  auto placed = place(part, target);
  // After a successful placement the part name is gone already. In the other two cases it is still
  // there and has to be removed; an existing target still counts as success.
  if (!placed || *placed == Placed::already_there) remove_quietly(part);
  if (!placed) return std::move(placed).take_error();
  return utf8_lossy(target.native());
}

std::optional<std::string> read_text(const fs::path& file) {
  auto text = read_store_file(file);
  if (!text) return std::nullopt;
  return utf8_lossy(*text);
}

json::Value row_of(const CloudManifestEntry& e, const std::string& base) {
  return rec::to_value(CloudMusicRow{e.file, e.title, e.en, e.dur, base + e.file});
}

}  // namespace

CloudKind cloud_kind_of(const std::optional<std::string>& kind) {
  return kind && *kind == "sfx" ? CloudKind::sound : CloudKind::music;
}

std::string cloud_download_base(const fs::path& folder, CloudKind kind) {
  const auto text = read_text(folder / manifest_file_name(kind));
  // Falls back to the default address when the manifest cannot be read, names no base, or names
  // one that keep_https_url rejects.
  if (auto base = keep_https_url(manifest_base_url(text))) return *base;
  return default_lib_url(kind, service_base_url());
}

Result<std::string> cloud_file_download(const std::string& file, const std::optional<std::string>& kind,
                                        std::chrono::milliseconds timeout) {
  // Comes first because the name is later joined to both a local path and a web address.
  if (!is_cloud_file_name(file)) return error("bad file");
  const CloudKind k = cloud_kind_of(kind);
  const auto folder = k == CloudKind::sound ? cloud_sound_dir() : cloud_music_dir();
  if (!folder) return error("no dir");
  const fs::path files = *folder / "files";
  const fs::path target = files / file;
  // A file already present skips creating the folder and reading the manifest. The shared routine
  // repeats this test under its lock, since another download may finish in between.
  if (!exists_following_links(target)) {
    if (Status made = files::create_private_folders(files); !made) return std::move(made).take_error();
    auto got = download_into(files, file, cloud_download_base(*folder, k), timeout);
    if (!got) return got;
  }
  // The readable name is a convenience; the file itself is what was asked for, and the
  // once-per-process check makes a missing copy later.
  (void)readable_copy(target, true);
  return utf8_lossy(target.native());
}

Result<std::string> cloud_music_cache(const std::string& file, std::chrono::milliseconds timeout) {
  if (!is_cloud_file_name(file)) return error("bad file");
  const auto folder = cloud_music_dir();
  if (!folder) return error("no dir");
  // The order matters: a copy in the library's "files" wins over one in "bg", and "bg" is created
  // only when neither exists.
  for (const char* sub : {"files", "bg"}) {
    const fs::path there = *folder / sub / file;
    if (exists_following_links(there)) return utf8_lossy(there.native());
  }
  const fs::path bg = *folder / "bg";
  if (Status made = files::create_private_folders(bg); !made) return std::move(made).take_error();
  return download_into(bg, file, cloud_download_base(*folder, CloudKind::music), timeout);
}

json::Value cloud_music_folder(const std::string& folder) {
  json::Value out = json::Value::array();
  const auto dir = cloud_music_dir();
  if (!dir) return out;
  const CloudManifest m = load_cloud_manifest(*dir, CloudKind::music);
  for (const CloudManifestEntry& e : m.entries) {
    // Keeps manifest order and sets no limit on the number of rows; only ASCII letters match
    // regardless of case.
    if (!equal_ignoring_ascii_case(e.folder, folder)) continue;
    out.push_back(rec::to_value(CloudMusicFolderRow{e.title, e.file, m.base + e.file}));
  }
  return out;
}

json::Value cloud_music_info(const std::vector<std::string>& files) {
  json::Value out = json::Value::array();
  const auto dir = cloud_music_dir();
  CloudManifest m;
  if (dir) m = load_cloud_manifest(*dir, CloudKind::music);
  else m.base = default_lib_url(CloudKind::music, service_base_url());
  // Only the first 20 names are considered. A name that yields no entry adds nothing, so the reply
  // can be shorter than the request and must not be matched to it by position.
  const std::size_t count = std::min<std::size_t>(files.size(), 20);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto entry = cloud_music_info_entry(files[i], m.entries, m.base)) out.push_back(std::move(*entry));
  }
  return out;
}

json::Value cloud_music_rows(std::uint64_t limit) {
  json::Value out = json::Value::array();
  const auto dir = cloud_music_dir();
  if (!dir) return out;
  // A limit of 200 becomes 50, and 0 returns before the manifest is loaded.
  const std::uint64_t wanted = std::min<std::uint64_t>(limit, 50);
  if (wanted == 0) return out;
  const CloudManifest m = load_cloud_manifest(*dir, CloudKind::music);
  for (const CloudManifestEntry& e : m.entries) {
    if (out.size() >= wanted) break;
    // Strictly longer than 40 seconds, so a track of exactly 40.0 is left out. Skipped tracks do
    // not use up the limit, because the loop counts the rows already added.
    if (e.dur > 40.0) out.push_back(row_of(e, m.base));
  }
  return out;
}

}  // namespace zv::library
