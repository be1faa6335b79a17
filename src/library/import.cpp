#include "library/import.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "library/drop_scan.h"
#include "library/folders.h"
#include "library/sound_files.h"
#include "library/video_audio.h"
#include "core/events.h"
#include "core/process_unique.h"
#include "core/log.h"
#include "core/file_names.h"
#include "core/settings_store.h"
#include "records/file_moves.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

std::mutex& import_lock() {
  static std::mutex m;
  return m;
}

struct ImportedFiles {
  std::mutex mutex;
  std::vector<std::string> paths;
};

ImportedFiles& imported_files() {
  static ImportedFiles files;
  return files;
}

std::optional<std::uint64_t> size_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool exists_here(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

enum class Copied { copied, name_taken };

// Copies to a private sibling, then renames it into place without replacing: the target never
// holds half a file, and a name taken meanwhile is reported instead of written over. Fails with
// the file system's reason.
Result<Copied> copy_new(const fs::path& from, const fs::path& to) {
  const fs::path tmp =
      to.parent_path() / fmt::format(".{}.{}-{}.part", to.filename().string(), ::getpid(), next_unique_number());
  if (Status copied = files::copy_file_exclusive(from, tmp); !copied) return std::move(copied).take_error();
  Status placed = files::rename_no_replace(tmp, to);
  if (placed) return Copied::copied;
  std::error_code ec;
  fs::remove(tmp, ec);
  if (files::is_exists_error(placed)) return Copied::name_taken;
  return std::move(placed).take_error();
}

// The reply only counts the files that failed; why each one did goes to the log.
void log_import_failure(const std::string& file, const std::string& reason) {
  log_line(fmt::format("sfx_import: {} not imported: {}", utf8_lossy(file), reason));
}

// "{stem} ({n}).{ext}"; ext as written, empty when there is none.
fs::path numbered(const fs::path& folder, const std::string& stem, const std::string& ext, std::uint64_t n) {
  return folder / fmt::format("{} ({}).{}", stem, n, ext);
}

struct NameParts {
  std::string stem;
  std::string ext;  // without the dot; empty when none
  bool has_ext = false;
};

// What a folder's path leads to: its links resolved as far as it exists, the rest as written.
std::optional<std::string> resolved_key(const fs::path& folder) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  return sfx_path_key(real);
}

// Whether `target` lies in (or is) one of the `folders` that hold it by path key once the links
// of both are resolved: a linked sub-folder that leads out of its library folder does not count,
// so an import never writes there through the link.
bool stays_inside(const fs::path& target, const std::vector<std::string>& folders) {
  const std::string key = sfx_path_key(target);
  const auto real = resolved_key(target);
  if (!real) return false;
  for (const std::string& folder : folders) {
    const std::string folder_key = sfx_path_key(folder);
    if (key != folder_key && !path_is_inside(key, folder_key)) continue;
    const auto real_folder = resolved_key(folder);
    if (real_folder && (*real == *real_folder || path_is_inside(*real, *real_folder))) return true;
  }
  return false;
}

NameParts split_name(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, "", false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

}  // namespace

void emit_import_progress(std::uint64_t done, std::uint64_t total) {
  emit_all("sfx-import-progress", rec::to_value(ImportProgressEvent{done, total}));
}

bool same_content(const fs::path& a, const fs::path& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  if (fa < 0) return false;
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<char> ba(kChunk), bb(kChunk);
  bool same = true;
  for (;;) {
    const ssize_t na = ::read(fa, ba.data(), kChunk);
    std::size_t got_b = 0;
    // Fill b to the same length (reads may come back short).
    while (na > 0 && got_b < static_cast<std::size_t>(na)) {
      const ssize_t nb = ::read(fb, bb.data() + got_b, static_cast<std::size_t>(na) - got_b);
      if (nb <= 0) break;
      got_b += static_cast<std::size_t>(nb);
    }
    if (na < 0 || (na > 0 && got_b != static_cast<std::size_t>(na)) ||
        std::memcmp(ba.data(), bb.data(), got_b) != 0) {
      same = false;
      break;
    }
    if (na == 0) {
      char extra = 0;
      same = ::read(fb, &extra, 1) == 0;
      break;
    }
  }
  ::close(fa);
  ::close(fb);
  return same;
}

Result<ImportReply> sfx_import_worker(const std::vector<std::string>& files, const std::optional<std::string>& section,
                                      const std::optional<std::string>& dest, const ImportProgress& progress) {
  std::unique_lock busy(import_lock(), std::try_to_lock);
  if (!busy.owns_lock()) return error("busy");

  const bool music = section && *section == "music";
  const Config config = load_config();
  const std::vector<std::string>& folders = music ? config.music_paths : config.sfx_paths;
  std::vector<std::string> keys;
  for (const std::string& f : folders) keys.push_back(sfx_path_key(f));

  fs::path target;
  const std::string import_dir = import_folder(config, music);
  if (!dest) {
    target = import_dir;
  } else {
    const std::string k = sfx_path_key(*dest);
    target = *dest;
    if (!in_library(k, keys) || has_parent_segment(k) || !stays_inside(target, folders)) {
      return error("Эта папка не среди источников");
    }
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return error(files::os_error(ec.value()));
  // Judged again on what now exists: a link put in place meanwhile leads nowhere either.
  if (dest && !stays_inside(target, folders)) return error("Эта папка не среди источников");

  ImportReply reply;
  reply.dir = path_text(target);
  const std::uint64_t total = files.size();
  std::uint64_t done = 0;
  for (const std::string& file : files) {
    const fs::path f(file);
    const NameParts name = split_name(f);
    const std::string stem = utf8_lossy(name.stem);
    if (name.has_ext && drop_kind_of_extension(name.ext) == DropKind::video) {
      const fs::path out = target / (name.stem + ".wav");
      if (exists_here(out)) {
        ++reply.same;
        reply.paths.push_back(path_text(out));
      } else if (const Status converted = convert_video_audio(f, out); converted) {
        ++reply.added;
        reply.new_paths.push_back(path_text(out));
        reply.paths.push_back(path_text(out));
      } else {
        ++reply.failed;
        log_import_failure(file, converted.error());
      }
    } else {
      const auto size = size_of(f);
      fs::path candidate = target / f.filename();
      std::uint64_t i = 1;
      for (;;) {
        if (!exists_here(candidate)) {
          const Result<Copied> copied = copy_new(f, candidate);
          if (copied && *copied == Copied::name_taken) continue;  // appeared meanwhile: judged again
          if (copied) {
            ++reply.added;
            reply.new_paths.push_back(path_text(candidate));
            reply.paths.push_back(path_text(candidate));
          } else {
            ++reply.failed;
            log_import_failure(file, copied.error());
          }
          break;
        }
        // Equal sizes alone do not make a file the same: two takes of one length would.
        if (size && size_of(candidate) == size && same_content(f, candidate)) {
          ++reply.same;
          reply.paths.push_back(path_text(candidate));
          break;
        }
        ++i;
        candidate = numbered(target, name.stem, name.ext, i);
      }
    }
    ++done;
    if (progress) progress(done, total);
  }

  {
    ImportedFiles& imported = imported_files();
    std::lock_guard lock(imported.mutex);
    imported.paths.insert(imported.paths.end(), reply.new_paths.begin(), reply.new_paths.end());
  }

  if (!dest && reply.added + reply.same > 0) {
    const std::string import_key = sfx_path_key(import_dir);
    update_config_if([&](Config& c) {
      std::vector<std::string>& list = music ? c.music_paths : c.sfx_paths;
      for (const std::string& folder : list) {
        const std::string key = sfx_path_key(folder);
        if (import_key == key || path_is_inside(import_key, key)) return false;
      }
      list.push_back(import_dir);
      reply.source_added = true;
      return true;
    });
  }
  return reply;
}

std::uint64_t sfx_import_undo(const std::vector<std::string>& paths) {
  ImportedFiles& imported = imported_files();
  std::lock_guard lock(imported.mutex);
  std::uint64_t count = 0;
  for (const std::string& path : paths) {
    const auto it = std::find(imported.paths.begin(), imported.paths.end(), path);
    if (it == imported.paths.end()) continue;  // not made by this run: never touched
    *it = std::move(imported.paths.back());
    imported.paths.pop_back();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++count;
  }
  return count;
}

}  // namespace zv::library
