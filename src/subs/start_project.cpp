/*
 * Turns a media file into a project id, either that of an earlier project or of a new one.
 * start_subs_job checks the file, then holds start_mutex while it looks for a project with the
 * same media key, picks a free folder name, writes project.json and queues the job. The key
 * decides whether two paths are one file; the display name gives the folder its name.
 */
#include "subs/start_project.h"

#include <array>
#include <chrono>
#include <system_error>

#include "core/file_names.h"
#include "records/text.h"
#include "subs/job_queue.h"
#include "subs/project_store.h"

namespace zv::subs {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 14> kMediaExtensions = {"mp4", "mov", "m4v", "mkv",  "avi", "mxf",  "wav",
                                                               "mp3", "m4a", "aac", "ogg", "webm", "flac", "opus"};
constexpr std::size_t kMaxDisplayName = 80;

// The extension of a file name: after its last dot, none when that dot is the first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  // "clip.mov" gives "mov" and ".mov" gives none. "clip." gives an empty extension, which matches
  // no known one.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_name_breaker(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
         c == '"' || c == '<' || c == '>' || c == '|';
}

// Links are followed, so a link to nothing counts as absent, and so does a path whose status
// cannot be read.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

// The first match in the order of the folder listing wins. An entry without a readable
// project.json yields an empty object and falls out for lack of "media".
std::optional<std::string> reusable_project(const fs::path& dir, const std::string& key) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto project = read_project(it->path());
    const auto media = project.find("media");
    if (media == project.end() || !media->is_string()) continue;
    // The key is worked out anew from the stored path. Media that no longer exists gives "", which
    // cannot match because the caller passes a key that is not empty.
    if (media_key(fs::path(media->get<std::string>())) != key) continue;
    if (const auto state = project.find("state"); state != project.end() && state->is_string() && *state == "error") {
      continue;
    }
    auto name = utf8_lossy(it->path().filename().string());
    if (is_safe_file_name(name)) return name;
  }
  return std::nullopt;
}

}  // namespace

bool is_subs_media_extension(std::string_view file_name) {
  const auto ext = extension_of(file_name);
  if (!ext) return false;
  const auto lower = unicode_lower(*ext);
  for (const auto known : kMediaExtensions) {
    if (lower == known) return true;
  }
  return false;
}

std::string media_display_name(const fs::path& media) {
  const auto file_name = utf8_lossy(media.filename().string());
  std::string_view stem = file_name;
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot != 0) stem = stem.substr(0, dot);
  std::string cleaned;
  for (std::string_view rest = stem; !rest.empty();) {
    // Works on whole code points so that no multi-byte character is split; each breaker becomes
    // one space, and "a:b" turns into "a b".
    const auto c = decode_utf8_front(rest);
    if (is_name_breaker(c.code_point)) cleaned += ' ';
    else cleaned += rest.substr(0, c.length);
    rest.remove_prefix(c.length);
  }
  std::string_view name = trim_unicode_space(cleaned);
  while (name.ends_with('.')) name.remove_suffix(1);
  auto out = first_characters(name, kMaxDisplayName);
  return out.empty() ? std::string("Ролик") : out;
}

std::string media_key(const fs::path& media) {
  // Letter case is folded as on the file systems of the program's first home, so a project made
  // there keeps its key: two files that differ only in case share a project here too.
  return unicode_lower(canonical_path_text(media));
}

Result<std::string> start_subs_job(SubsState& state, const std::string& media, const std::optional<std::string>& recipe,
                                   bool run) {
  const fs::path path(media);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return error("no_media");
  if (!is_subs_media_extension(path.filename().string())) return error("bad_media");
  const auto key = media_key(path);

  // Covers the search, the choice of name and the creation. Without it two starts could both find
  // no project, or both take the same free name.
  std::lock_guard one_start(state.start_mutex);
  const auto dir = projects_dir(state);
  // An unresolved path has an empty key, which would match each project whose media cannot be
  // resolved either, so reuse is skipped.
  if (!key.empty()) {
    // A reused project is returned as it stands: recipe and run are not applied to it, and nothing
    // is queued.
    if (auto existing = reusable_project(dir, key)) return *existing;
  }
  const auto name = media_display_name(path);
  std::string folder_name = name;
  // Taken names are numbered from 2: "Clip", then "Clip (2)", then "Clip (3)". The "name" field
  // keeps the plain "Clip", so just the id carries the number.
  for (int n = 2; entry_exists(dir / folder_name); ++n) folder_name = name + " (" + std::to_string(n) + ")";
  if (!is_safe_file_name(folder_name)) return error("bad_name");
  const auto folder = dir / folder_name;
  fs::create_directories(folder, ec);
  if (ec) return error(ec.message());

  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  json::Value project = json::Value::object();
  project["media"] = media;
  project["name"] = name;
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time; it is stored as 0.
  project["created"] = static_cast<std::uint64_t>(std::max<std::int64_t>(now.count(), 0));
  project["recipe"] = recipe.value_or("");
  project["state"] = run ? "queue" : "new";
  project["left"] = -2;
  // Has to come before the queueing, so that the job finds a project.json with its media and
  // state.
  update_project(state, folder, [&](json::Value& p) { p = project; });
  if (run) queue_subs_job(state, folder_name, 0, recipe);
  return folder_name;
}

}  // namespace zv::subs
