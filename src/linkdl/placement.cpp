/*
 * Turns a job's title into a usable file stem, lists what a job folder holds and moves the result
 * into the download folder. The stem goes through unique_file_name, which tests numbered variants
 * against the folder, and place_finished_file then does the move. Test and move are separate
 * steps, so a name can be taken between them; the move therefore asks for a target that does not
 * exist and picks another name when it does. No state is kept between calls.
 */
#include "linkdl/placement.h"

#include <fmt/format.h>

#include <algorithm>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <system_error>

#include "core/file_names.h"
#include "core/log.h"
#include "linkdl/keys.h"
#include "records/file_moves.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

namespace {

// Joiners, variation selectors and tag characters are listed beside the pictographs because an
// emoji can be several code points: replacing only the picture would leave invisible remains in
// the name.
bool becomes_space(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'\\': case U'/': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
    case 0x200D: case 0x20E3: case 0x3030: case 0x303D: case 0x3297: case 0x3299: case 0xFE0E: case 0xFE0F:
      return true;
    default: break;
  }
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
         (c >= 0x231A && c <= 0x231B) || (c >= 0x23E9 && c <= 0x23FA) || (c >= 0xE0020 && c <= 0xE007F);
}

// stat follows symbolic links, so a link whose target is missing counts as absent, as does any
// path stat fails on.
bool entry_exists(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t unix_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// The text after the last "." of the file name, unless that dot begins the name.
std::string extension_of(const fs::path& p) {
  const std::string name = p.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

// Splits at the same dot as extension_of: "a.b.mp4" gives "a.b", while ".hidden" stays whole and
// has no extension.
std::string stem_of(const fs::path& p) {
  const std::string name = p.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Rename without replacing, else an exclusive copy; a taken name moves on to the next free one.
Status move_without_replacing(const fs::path& source, const fs::path& first, const std::string& stem,
                              const std::string& ext, fs::path& landed) {
  Status last;
  const fs::path folder = first.parent_path();
  fs::path candidate = first;
  for (int round = 0; round < 8; ++round) {
    if (Status renamed = files::rename_no_replace(source, candidate)) {
      landed = candidate;
      return {};
    }
    // Tried after any failed rename, since a rename cannot cross file systems but a copy can.
    last = files::copy_file_exclusive(source, candidate);
    if (last) {
      landed = candidate;
      return {};
    }
    // Someone took the name between the test and the move: the next free one.
    if (!entry_exists(candidate)) return last;
    // Numbering restarts from the bare stem: when "Clip 2.mp4" was taken and the stem is "Clip",
    // the next try is "Clip 3.mp4", not "Clip 2 2.mp4".
    candidate = unique_file_name(folder, stem, ext);
  }
  // Reached when eight names in a row were taken; the last copy's error is reported.
  return last;
}

}  // namespace

// The order of steps matters: replacing makes new spaces, so runs are joined afterwards, and the
// cut can expose a dot or space at the end, so trimming comes after it. For example "a/b: c."
// becomes "a b  c.", then "a b c.", then "a b c".
std::string download_base_name(std::string_view name, std::string_view title) {
  const std::string_view base = trim_unicode_space(name).empty() ? title : name;
  std::string replaced;
  for (std::string_view rest = base; !rest.empty();) {
    const Utf8Char ch = decode_utf8_front(rest);
    if (becomes_space(ch.code_point)) replaced += ' ';
    else if (!ch.valid) append_utf8(replaced, 0xFFFD);
    else replaced.append(rest.substr(0, ch.length));
    // The loop ends only if the decoded length is at least 1, for invalid bytes too.
    rest.remove_prefix(ch.length);
  }
  std::string joined;
  for (const std::string_view word : split_unicode_space(replaced)) {
    if (!joined.empty()) joined += ' ';
    joined.append(word);
  }
  std::string cut = first_characters(joined, 90);
  const auto first = cut.find_first_not_of(". ");
  // Some other character exists here, so find_last_not_of cannot miss: "..ab." has first 2 and
  // last 3, which keeps 2 characters, "ab".
  if (first == std::string::npos) cut.clear();
  else cut = cut.substr(first, cut.find_last_not_of(". ") - first + 1);

  // Only this copy is upper-cased, so "con" is caught and becomes "_con" with its own letters
  // kept. The whole stem is compared, so "Console" is untouched.
  std::string upper = cut;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* reserved : {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"}) {
    if (upper == reserved) {
      cut = "_" + cut;
      break;
    }
  }
  if (cut.empty() || !is_safe_file_name(cut)) return "Видео";
  return cut;
}

// Hyphens stand in for colons, which download_base_name also removes from names: 75 gives "1-15"
// and 3725 gives "1-02-05".
std::string cut_time_text(std::uint64_t s) {
  if (s < 3600) return fmt::format("{}-{:02}", s / 60, s % 60);
  return fmt::format("{}-{:02}-{:02}", s / 3600, (s / 60) % 60, s % 60);
}

// Rounding outwards keeps the named span from being shorter than the cut: 61.2 to 75.1 gives
// "1-01–1-16". Negative, infinite and NaN times count as 0.
std::string cut_file_name(std::string_view name, double start, double end) {
  const auto whole = [](double v) { return v > 0 && std::isfinite(v) ? static_cast<std::uint64_t>(v) : 0; };
  return fmt::format("{} {}\u2013{}", name, cut_time_text(whole(std::floor(start))), cut_time_text(whole(std::ceil(end))));
}

bool download_name_is_free(const fs::path& folder, std::string_view name, std::string_view ext) {
  if (entry_exists(folder / fmt::format("{}.{}", name, ext))) return false;
  return ext != "m4a" || !entry_exists(folder / fmt::format("{}.mp3", name));
}

fs::path unique_file_name(const fs::path& folder, std::string_view stem, std::string_view ext) {
  if (download_name_is_free(folder, stem, ext)) return folder / fmt::format("{}.{}", stem, ext);
  // Starts at 2 because the plain name counts as the first.
  for (int n = 2; n <= 999; ++n) {
    const std::string candidate = fmt::format("{} {}", stem, n);
    if (download_name_is_free(folder, candidate, ext)) return folder / fmt::format("{}.{}", candidate, ext);
  }
  return folder / fmt::format("{} {}.{}", stem, unix_seconds(), ext);
}

std::vector<fs::path> job_folder_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // The error_code overloads keep a failed listing from throwing; an error midway ends the loop
  // and the entries found so far are returned.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string ext = extension_of(p);
    if (ext == "part" || ext == "ytdl" || ext == "json" || ext == "tmp") continue;
    if (files::is_regular(p)) out.push_back(p);
  }
  return out;
}

// All or nothing: one missing id clears the files already found, so a caller never sees a partial
// list. A repeated id yields the same file again.
FormatFiles find_format_file(const std::vector<std::string>& ids, const std::vector<fs::path>& files) {
  FormatFiles out;
  for (const std::string& id : ids) {
    const auto it = std::find_if(files.begin(), files.end(), [&](const fs::path& p) { return stem_of(p) == id; });
    if (it == files.end()) {
      out.error = LdError{"unknown", fmt::format("нет файла {}", id)};
      out.files.clear();
      return out;
    }
    out.files.push_back(*it);
  }
  return out;
}

Placed place_finished_file(const fs::path& source, const fs::path& target, const std::string& id,
                           std::string_view stem) {
  // The source decides the extension: "137.webm" aimed at "Clip.mp4" lands as "Clip.webm".
  std::string ext = extension_of(source);
  if (ext.empty()) ext = "mp4";
  // A bare file name has no parent path, so the current directory is named explicitly.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string base = stem.empty() ? stem_of(target) : std::string(stem);
  fs::path landed;
  const Status first = move_without_replacing(source, folder / (stem_of(target) + "." + ext), base, ext, landed);
  if (first) return Placed{landed, {}};
  log_line(fmt::format("linkdl: {} — не легло под именем {}: {}", id,
                       path_to_string(fs::path(stem_of(target) + "." + ext)), first.error()));
  // Any failure of the first move leads here, not only a refused name; if this one fails too, both
  // errors are reported together.
  const std::string fallback = "video " + first_characters(id, 8);
  const fs::path fallback_path = unique_file_name(folder, fallback, ext);
  const Status second = move_without_replacing(source, fallback_path, fallback, ext, landed);
  if (second) return Placed{landed, {}};
  return Placed{std::nullopt, LdError{"disk", fmt::format("{} / {}", first.error(), second.error())}};
}

}  // namespace zv::linkdl
