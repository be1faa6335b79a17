/*
 * Downloads a yt-dlp archive, compares its SHA-256 with the expected one and unpacks it into a
 * staging folder, whose .sha file is written last as the mark of a complete copy. Both ZIP
 * operations, taking out one named entry and unpacking a whole tree, walk the archive through
 * each_zip_entry and store data with write_entry. Failures travel up as a Status, and the staging
 * step clears away its partial files when the download, comparison or unpacking fails. The release
 * addresses come from the build settings or the environment, and a separate check decides which
 * schemes and hosts are accepted.
 */
#include "linkdl/staging.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <cstdlib>

#include "build_settings.h"
#include "records/files.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

namespace {

// Lets unique_ptr free the reader on every return path of the walk.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "archive error";
}

// The entry's name split into components, or none when it is not a safe relative path.
std::optional<std::vector<std::string>> safe_components(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is closed without a trailing separator.
  // "a/./b//c" gives a, b, c; "a/../b" gives none.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      const std::string_view part = name.substr(start, i - start);
      start = i + 1;
      // A name such as "./" ends with an empty list, which the unpacking takes as the folder
      // itself.
      if (part.empty() || part == ".") continue;
      if (part == "..") return std::nullopt;
      if (parts.empty() && part.size() >= 2 && part[1] == ':') return std::nullopt;  // "C:" drive names
      parts.emplace_back(part);
    }
  }
  return parts;
}

// Writes the data of the entry the archive is positioned on. The parent folder must exist, and a
// failure leaves the partial file for the caller to deal with.
Status write_entry(archive* a, const fs::path& target, bool has_mode, mode_t mode) {
  // O_NOFOLLOW makes the open fail when the target itself is a symbolic link. O_TRUNC lets a later
  // entry of the same name replace an earlier one.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return error(files::os_error(errno));
  std::vector<char> buffer(65536);
  Status outcome;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      outcome = error(archive_error(a));
      break;
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again.
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        outcome = error(files::os_error(errno));
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    // The break above leaves just the inner loop; this one ends the reading too.
    if (!outcome) break;
  }
  // The owner can always read and write the result, and setuid, setgid and sticky bits are
  // dropped: 0555 becomes 0755.
  if (outcome && has_mode) (void)::fchmod(fd, (mode | 0600) & 0777);
  // A failed close can mean lost data, so it is reported, unless an earlier error already explains
  // the failure.
  if (::close(fd) != 0 && outcome && errno != EINTR) outcome = error(files::os_error(errno));
  return outcome;
}

}  // namespace

ToolSources release_tool_sources() {
  auto setting = [](const char* variable, const char* built) {
    // A variable that is set but empty counts as unset.
    const char* value = std::getenv(variable);
    return std::string(value != nullptr && *value != '\0' ? value : built);
  };
  ToolSources s;
  s.ytdlp_release = setting("ZV_YTDLP_RELEASE_URL", build::ytdlp_release_url);
  s.ytdlp_asset = build::ytdlp_asset;
  s.ytdlp_asset_exe = build::ytdlp_asset_exe;
  s.ytdlp_sums = build::ytdlp_sums;
  s.deno_release = setting("ZV_DENO_RELEASE_URL", build::deno_release_url);
  s.deno_asset = build::deno_asset;
  return s;
}

// Accepts https for any host and plain http for this machine alone. The comparison is exact, so a
// scheme or host in capitals is refused.
Status check_release_url(std::string_view url) {
  if (url.starts_with("https://")) return {};
  if (url.starts_with("http://")) {
    std::string_view authority = url.substr(7);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    std::string_view host = authority;
    if (host.starts_with("[")) {
      // An IPv6 host contains colons itself, so it is cut after the bracket: "[::1]:8080" gives
      // "[::1]".
      host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    // Text before an "@" is user information, not the host. Without this test "localhost:1@other"
    // would pass as localhost although it leads to "other".
    if (authority.find('@') == std::string_view::npos && (host == "127.0.0.1" || host == "[::1]" || host == "localhost")) {
      return {};
    }
  }
  return error("загрузчик берётся только по https: " + std::string(url));
}

// Opens a ZIP archive and hands `on_entry` each entry with a name, in order, until it answers
// something other than "go on" (an empty optional): that answer, or success at the end.
template <typename OnEntry>
Status each_zip_entry(const fs::path& archive_path, OnEntry on_entry) {
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return error("archive error");
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) return error(archive_error(a.get()));
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) return {};
    // A warning still leaves a usable entry, so the walk goes on.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return error(archive_error(a.get()));
    const char* raw = archive_entry_pathname(entry);
    if (raw == nullptr) continue;
    // The callback may leave the entry's data unread, as libarchive skips it on the next header.
    // The name belongs to the entry and must not be kept past the call.
    if (std::optional<Status> done = on_entry(a.get(), entry, std::string_view(raw))) return *done;
  }
}

// The name must match the stored one exactly, folders included, and the walk stops at the first
// match.
Status extract_zip_entry(const fs::path& archive_path, std::string_view name, const fs::path& destination) {
  bool found = false;
  auto extracted = each_zip_entry(archive_path, [&](archive* a, archive_entry*, std::string_view entry_name)
                                                    -> std::optional<Status> {
    if (entry_name != name) return std::nullopt;
    found = true;
    return write_entry(a, destination, false, 0);
  });
  // A walk that reaches the end succeeds even without a match, so `found` separates a missing
  // entry from a written one. Errors from reading or writing pass through unchanged.
  if (!extracted || found) return extracted;
  return error("нет " + std::string(name) + " в архиве");
}

Status unpack_tool_zip(const fs::path& archive_path, const fs::path& folder) {
  return each_zip_entry(archive_path, [&](archive* a, archive_entry* entry, std::string_view name)
                                          -> std::optional<Status> {
    const auto parts = safe_components(name);
    // An entry whose name is refused is skipped, and the others are still unpacked.
    if (!parts) return std::nullopt;
    fs::path target = folder;
    for (const auto& part : *parts) target /= part;
    std::error_code ec;
    const bool is_folder = name.back() == '/' || name.back() == '\\';
    if (is_folder || parts->empty()) {
      fs::create_directories(target, ec);
      if (ec) return error(ec.message());
      return std::nullopt;
    }
    // A ZIP need not list a folder before the files in it.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return error(ec.message());
    const mode_t mode = archive_entry_perm(entry);
    // Archives made without Unix modes carry no file type or no permission bits; such files keep
    // the mode they were created with.
    const bool has_mode = (archive_entry_mode(entry) & AE_IFMT) != 0 && mode != 0;
    if (auto written = write_entry(a, target, has_mode, mode); !written) return written;
    return std::nullopt;
  });
}

// The staging lock is held throughout, download included, so two callers cannot write the same
// folder and temporary file at once.
Status stage_ytdlp_update(const fs::path& work_dir, ToolLocks& locks, const HttpClient& client,
                          const ToolSources& sources, const std::string& expected_sha256,
                          const DownloadProgress& progress) {
  std::lock_guard staging(locks.staging);
  const fs::path staged = work_dir / "ytdlp.new";
  const fs::path archive_path = work_dir / "ytdlp.zip.download";
  std::error_code ec;
  // A copy already staged for this digest is reused without a download. Both the mark and the
  // executable have to be there.
  if (read_tool_sha(staged) == expected_sha256 && fs::exists(staged / "yt-dlp_macos", ec)) return {};
  fs::create_directories(work_dir, ec);
  auto digest = download_with_sha256(client, sources.ytdlp_release + sources.ytdlp_asset, archive_path, progress);
  if (!digest) {
    fs::remove(archive_path, ec);
    return std::move(digest).take_error();
  }
  // Compared as text, so the expected digest must be written the same way as the computed one.
  if (*digest != expected_sha256) {
    fs::remove(archive_path, ec);
    return error("sha256 yt-dlp не сошлась");
  }
  // The older staged copy goes after the new archive has matched, so a failed download leaves it
  // in place.
  fs::remove_all(staged, ec);
  fs::create_directories(staged, ec);
  Status unpacked;
  // create_directories resets ec, so this sees its result and not that of the removal before it.
  if (ec) unpacked = error(ec.message());
  if (unpacked) unpacked = unpack_tool_zip(archive_path, staged);
  if (unpacked && !sources.ytdlp_asset_exe.empty() && sources.ytdlp_asset_exe != "yt-dlp_macos" &&
      fs::exists(staged / sources.ytdlp_asset_exe, ec) && !fs::exists(staged / "yt-dlp_macos", ec)) {
    // The installed layout names the executable yt-dlp_macos whatever the platform's asset calls it.
    unpacked = files::rename_file(staged / sources.ytdlp_asset_exe, staged / "yt-dlp_macos");
  }
  // Needed when the archive carried no mode for the executable.
  if (unpacked) make_executable(staged / "yt-dlp_macos");
  fs::remove(archive_path, ec);
  if (!unpacked) {
    fs::remove_all(staged, ec);
    return unpacked;
  }
  // Comes last on purpose: if the work breaks off earlier, the folder has no matching mark and the
  // next call stages it afresh.
  return files::write_file(staged / ".sha", expected_sha256);
}

}  // namespace zv::linkdl
