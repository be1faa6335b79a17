/*
 * Gets the bytes of one catalogue font file and replaces files on disk in one step.
 * fetch_font_file downloads a direct URL, or takes the archive from the cache or the network and
 * has unpack_font_zip pull out the wanted entry; both ways end in the digest check before any
 * bytes are returned. font_http_get holds each download to its scheme, status and size rules.
 * Archives are kept through write_file_atomic, so a later fetch from the same archive needs no
 * download.
 */
#include "fonts/download.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/file_names.h"
#include "core/folders.h"
#include "core/http.h"
#include "core/process_unique.h"
#include "fonts/fonts_folder.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::fonts {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNamePart = 60;

// Filters byte by byte: the bytes of a multi-byte UTF-8 character fall outside all the ranges, so
// "Café Sans" becomes "CafSans". The cap counts kept bytes, so dropped ones use up none of the 60.
std::string kept_characters(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() == kMaxNamePart) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') out += c;
  }
  return out;
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Only the seekable reader: it reads the central directory, so a truncated archive fails to open
// instead of being read as far as its local headers go.
ArchivePtr open_zip(std::string_view bytes) {
  ArchivePtr a(archive_read_new());
  if (!a) return nullptr;
  if (archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK) return nullptr;
  // libarchive reads straight from this memory without copying it, so `bytes` must outlive the
  // returned reader.
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return nullptr;
  return a;
}

std::string normalized_entry_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

std::optional<std::string> font_file_name(std::string_view family_name, std::string_view style,
                                          std::string_view source) {
  // The extension is looked for before any query or fragment: "a/Inter.TTF?v=3" is cut to
  // "a/Inter.TTF" and gives "ttf". Without either mark find_first_of returns npos and the whole
  // source stays.
  std::string_view cut = source.substr(0, source.find_first_of("?#"));
  const std::string lower = ascii_lower(cut);
  if (lower.size() < 4) return std::nullopt;
  std::string extension;
  if (lower.ends_with(".otf")) extension = "otf";
  else if (lower.ends_with(".ttf")) extension = "ttf";
  else return std::nullopt;

  std::string name = kept_characters(family_name);
  // The hash is taken over the uncut source, so the same source gives the same name on every run.
  if (name.empty()) name = "ZelvoFont" + sha256_hex(source).substr(0, 8);
  const std::string style_part = kept_characters(style);
  std::string file = style_part.empty() ? name + "." + extension : name + "-" + style_part + "." + extension;
  if (!is_safe_file_name(file)) return std::nullopt;
  return file;
}

std::string file_key(const json::Value& file, std::string_view key) {
  if (!file.is_object()) return {};
  auto it = file.find(key);
  if (it == file.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

Result<std::string> font_http_get(const HttpClient& client, std::string_view url, std::uint64_t limit_bytes) {
  if (!url.starts_with("https://")) return error("bad_url");
  HttpRequest request;
  request.url = std::string(url);
  std::string body;
  bool too_long = false;
  long status = 0;
  auto sent = client.send_streaming(
      request,
      [&](std::string_view chunk) {
        // Tested before appending, so `body` never grows past the limit; the flag remembers why
        // the transfer was stopped.
        if (body.size() + chunk.size() > limit_bytes) {
          too_long = true;
          return false;
        }
        body.append(chunk);
        return true;
      },
      {},
      [&](long s) {
        status = s;
        return s >= 200 && s <= 299;
      });
  // The callbacks stop the transfer themselves on a bad status or an overrun, which can look like
  // a failed send. Both causes are therefore tested before the general "net", so a 404 is reported
  // as "http_404".
  if (status != 0 && (status < 200 || status > 299)) return error("http_" + std::to_string(status));
  if (too_long) return error("bad_file");
  if (!sent) return error("net");
  if (*sent < 200 || *sent > 299) return error("http_" + std::to_string(*sent));
  if (body.size() < kMinBodyBytes) return error("bad_file");
  return body;
}

std::string archive_cache_name(std::string_view zip_url) { return "zip-" + sha256_hex(zip_url).substr(0, 20) + ".zip"; }

bool zip_opens(std::string_view bytes) {
  auto a = open_zip(bytes);
  if (!a) return false;
  archive_entry* entry = nullptr;
  // An archive without entries answers EOF at once and still counts as one that opens; any result
  // outside these three rejects the bytes.
  const int r = archive_read_next_header(a.get(), &entry);
  return r == ARCHIVE_OK || r == ARCHIVE_WARN || r == ARCHIVE_EOF;
}

Result<std::string> unpack_font_zip(std::string_view bytes, std::string_view zip_path) {
  std::string wanted = normalized_entry_name(zip_path);
  // A path of slashes alone has no first other character, so all of it is erased. "/ttf\A.ttf"
  // becomes "ttf/A.ttf".
  wanted.erase(0, wanted.find_first_not_of('/') == std::string::npos ? wanted.size() : wanted.find_first_not_of('/'));

  // First pass: the names, in the central directory's order.
  std::vector<std::string> names;
  {
    auto a = open_zip(bytes);
    if (!a) return error("bad_zip");
    archive_entry* entry = nullptr;
    while (true) {
      const int r = archive_read_next_header(a.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      // A failure at the first header condemns the archive; a later one only ends the list, so
      // entries before the damage can still be found.
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        if (names.empty()) return error("bad_zip");
        break;
      }
      const char* name = archive_entry_pathname(entry);
      names.emplace_back(name ? name : "");
    }
  }
  std::optional<std::size_t> index;
  // Two loops, so an exact match wins even when a name differing only in case stands earlier. Each
  // stops at its first hit, so the earliest of duplicate names is taken. An entry stored with
  // backslashes can match only in the second loop.
  for (std::size_t i = 0; i < names.size() && !index; ++i) {
    if (names[i] == wanted) index = i;
  }
  for (std::size_t i = 0; i < names.size() && !index; ++i) {
    if (equal_ignoring_ascii_case(normalized_entry_name(names[i]), wanted)) index = i;
  }
  if (!index) return error("no_in_zip");

  // The reader only moves forward, so a new one is stepped to the chosen entry: index 2 takes
  // three header reads. The loop runs at least once, which makes `entry` valid after it.
  auto a = open_zip(bytes);
  if (!a) return error("bad_zip");
  archive_entry* entry = nullptr;
  for (std::size_t i = 0; i <= *index; ++i) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return error("no_in_zip");
  }
  if (archive_entry_is_encrypted(entry)) return error("no_in_zip");
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(kMaxFontBytes))
    return error("bad_file");

  // The declared size is the archive's word only: the bytes actually inflated are capped too.
  std::string out;
  char buffer[64 * 1024];
  while (true) {
    // 0 ends the entry. A negative result, libarchive's warnings included, discards what was
    // inflated so far.
    const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return error("bad_zip");
    if (out.size() + static_cast<std::size_t>(n) > kMaxFontBytes) return error("bad_file");
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> fetch_font_file(const FontsState& state, const json::Value& file) {
  const std::string expected = file_key(file, "sha256");
  const std::string url = file_key(file, "url");
  if (!url.empty()) {
    auto body = font_http_get(state.client(), url, kMaxFontBytes);
    if (!body) return body;
    if (auto checked = verify_sha256(*body, expected); !checked) return error(checked.error());
    return body;
  }
  const std::string zip_url = file_key(file, "zip_url");
  const std::string zip_path = file_key(file, "zip_path");
  if (zip_url.empty() || zip_path.empty()) return error("bad_url");

  std::optional<fs::path> cached;
  // Files that share a `zip_url` share this name, so a family packed in one archive needs one
  // download once the archive is cached. With no cache folder `cached` stays empty and the archive
  // is simply downloaded.
  if (auto dir = fonts_cache_dir()) cached = *dir / archive_cache_name(zip_url);
  std::string archive;
  bool have = false;
  if (cached) {
    // A cached file that is too large, unreadable or no longer opens is treated as absent; the
    // fresh download then replaces it.
    if (auto bytes = files::read_regular_file(*cached, kMaxArchiveBytes); bytes && zip_opens(*bytes)) {
      archive = std::move(bytes).value();
      have = true;
    }
  }
  if (!have) {
    if (!zip_url.starts_with("https://")) return error("bad_url");
    auto body = font_http_get(state.client(), zip_url, kMaxArchiveBytes);
    if (!body) return body;
    archive = std::move(body).value();
    if (cached) {
      // The cache is a convenience: a failure to keep the archive never fails the fetch.
      (void)files::create_private_folders(cached->parent_path());
      (void)write_file_atomic(*cached, archive);
    }
  }
  auto entry = unpack_font_zip(archive, zip_path);
  if (!entry) return entry;
  // The digest is that of the unpacked font, not of the archive, so it is checked for cached and
  // downloaded archives alike.
  if (auto checked = verify_sha256(*entry, expected); !checked) return error(checked.error());
  return entry;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0, which keeps a minus sign out of the name. At 1700000123
  // seconds the stamp is 123.
  const long long stamp = seconds < 0 ? 0 : seconds % 100000;
  const std::string name = path.has_filename() ? path.filename().string() : std::string();
  // Seconds alone would let two writers of one target in the same second share the temporary
  // file; the process id and a number no other call of this process gets keep them apart.
  const fs::path tmp = path.parent_path() / ("." + name + "." + std::to_string(stamp) + "." +
                                             std::to_string(::getpid()) + "-" +
                                             std::to_string(next_unique_number()) + ".part");
  // Not flushed to the disk first, unlike the stores: a font file can be fetched again, and a
  // flush of every file would make an install of a large family several times slower.
  if (auto wrote = files::write_file(tmp, bytes, files::FileMode::shared); !wrote) {
    // `ec` only absorbs a failure of the clean-up; the caller gets the write's own error.
    std::error_code ec;
    fs::remove(tmp, ec);
    return wrote;
  }
  // The temporary file lies in the target's folder, so the rename stays within one directory. If
  // it fails, the target keeps its old content and the temporary file is removed.
  if (auto renamed = files::rename_file(tmp, path); !renamed) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return renamed;
  }
  return {};
}

}  // namespace zv::fonts
