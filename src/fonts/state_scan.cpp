/*
 * Builds the Fonts section's picture of the machine from installed.json, the font folders, the
 * catalogue and favs.json. One record is loaded, its pending deletions are retried, and the
 * families with a surviving file are taken from it. Separately, the names of the entries in the
 * font folders are turned into two sets of keys, and catalogue families are looked up in them by
 * their own key. The installed list has to be ready before that lookup, because this program's own
 * files lie in a scanned folder and would otherwise be reported as provided by the system.
 */
#include "fonts/state_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <system_error>

#include "fonts/download.h"
#include "fonts/catalog.h"
#include "fonts/fonts_folder.h"
#include "records/text.h"

namespace zv::fonts {

namespace fs = std::filesystem;

namespace {

// All words are lower case and without spaces, since they are compared with keys that
// font_name_key has already lowered. "&" is listed so that a lone "&" among trailing style words
// does not block the cut.
constexpr std::array<std::string_view, 25> kStyleWords = {
    "&",      "vf",       "thin",    "book",     "bold",     "semi",      "demi",      "light",     "black",
    "heavy",  "extra",    "ultra",   "normal",   "medium",   "italic",    "regular",   "oblique",   "hairline",
    "semibold", "demibold", "variable", "extrabold", "ultrabold", "extralight", "ultralight"};

bool is_style_word(std::string_view w) {
  return std::find(kStyleWords.begin(), kStyleWords.end(), w) != kStyleWords.end();
}

// Matches a beginning, not a whole word: "boldness" passes because it starts with "bold".
bool starts_with_style_word(std::string_view s) {
  return std::any_of(kStyleWords.begin(), kStyleWords.end(), [&](std::string_view w) { return s.starts_with(w); });
}

bool all_ascii_digits(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_space_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether every white-space separated word of `rest` is a style word or a number.
bool only_style_words(std::string_view rest) {
  // Empty or blank text has no word that could fail, so the answer is true. add_font_name_keys
  // relies on this to store the uncut key.
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_space_char(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !is_space_char(rest[j])) ++j;
    if (j > i) {
      const auto w = rest.substr(i, j - i);
      if (!is_style_word(w) && !all_ascii_digits(w)) return false;
    }
    i = j;
  }
  return true;
}

template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past at least one byte, so the loop ends on broken UTF-8 too; an ill-formed
    // sequence arrives as a negative code point. The callback also gets the source bytes, which
    // lets it copy a character without encoding it again.
    U8_NEXT(p, i, n, c);
    f(c, s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

// Negative values stand for ill-formed bytes and must be turned away before the ICU property
// calls. The three number types cover plain digits as well as forms such as Roman numeral letters
// and superscripts.
bool is_kept_key_char(UChar32 c) {
  if (c == ' ' || c == '&') return true;
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string text_of(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_space_char(c); });
}

std::string without_spaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// Reads a folder's entries, and walks into sub-folders (not through links).
void collect_folders(const fs::path& folder, std::vector<fs::path>& out, int depth) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  // A folder is listed once it has been opened, so unreadable ones are left out together with
  // everything below them. A parent comes before its sub-folders.
  out.push_back(folder);
  // A folder at depth 32 is still listed but not descended into. The bound also limits open
  // descriptors, because each level keeps its directory open while its sub-folders are walked.
  if (depth >= 32) return;
  const int dfd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems do not fill in d_type, so the entry is examined directly.
    // AT_SYMLINK_NOFOLLOW gives the same answer for a link as d_type would: not a folder.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) collect_folders(folder / e->d_name, out, depth + 1);
  }
}

bool regular_following_links(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// installed.json's "_pending": what still exists and still cannot be deleted stays. Only regular
// files directly inside the user's font folder are ever deleted; anything else is dropped from
// the list and left where it is.
void retry_pending(json::Value& record) {
  auto it = record.find("_pending");
  if (it == record.end()) return;
  if (it->is_array()) {
    const auto font_dir = user_fonts_dir();
    json::Value keep = json::Value::array();
    for (const auto& element : *it) {
      if (!element.is_string()) continue;
      const fs::path path = element.get<std::string>();
      std::error_code ec;
      // The entry itself is examined, so a link is dropped from the list and its target is not
      // touched.
      const auto own = fs::symlink_status(path, ec);
      if (ec || !fs::is_regular_file(own)) continue;
      if (!font_dir || !path.has_parent_path() || path.parent_path() != *font_dir) continue;
      if (fs::remove(path, ec) && !ec) continue;
      keep.push_back(element);
    }
    if (keep.empty())
      record.erase("_pending");
    else
      *it = std::move(keep);
  }
  save_installed_fonts(record);
}

// One surviving file is enough to keep a family. With three recorded files of which one exists,
// the entry still says files = 3 and lists all three paths.
json::Value installed_families(const json::Value& record) {
  json::Value installed = json::Value::object();
  for (auto it = record.begin(); it != record.end(); ++it) {
    const std::string& id = it.key();
    if (!id.empty() && id.front() == '_') continue;
    const auto& family = it.value();
    if (!family.is_object()) continue;
    auto files = family.find("files");
    if (files == family.end() || !files->is_array()) continue;
    bool present = false;
    json::Value paths = json::Value::array();
    for (const auto& f : *files) {
      const std::string p = text_of(f, "path");
      paths.push_back(p);
      if (!present && !p.empty()) present = regular_following_links(p);
    }
    if (!present) continue;
    json::Value entry = json::Value::object();
    auto at = family.find("at");
    entry["at"] = at != family.end() ? *at : json::Value(0);
    entry["files"] = files->size();
    entry["paths"] = std::move(paths);
    installed[id] = std::move(entry);
  }
  return installed;
}

}  // namespace

// Lowering comes before filtering, so the result can be compared directly with the lower-case
// style words. Spaces are kept as they are, because the word cuts are made at them.
std::string font_name_key(std::string_view name) {
  const std::string lower = unicode_lower(name);
  std::string out;
  out.reserve(lower.size());
  for_each_code_point(lower, [&](UChar32 c, std::string_view bytes) {
    if (is_kept_key_char(c)) out += bytes;
  });
  return out;
}

std::string font_file_display_name(const fs::path& entry) {
  std::string stem = utf8_lossy(entry.filename().stem().string());
  // Variable fonts often carry their axes in brackets: "Roboto[wdth,wght].ttf" becomes "Roboto".
  if (auto bracket = stem.find('['); bracket != std::string::npos) stem.resize(bracket);
  std::string out;
  out.reserve(stem.size() + 8);
  bool after_lower = false;
  for_each_code_point(stem, [&](UChar32 c, std::string_view bytes) {
    if (c == '-' || c == '_') {
      out += ' ';
      // Without this reset "Open-Sans" would get two spaces, one for the dash and one for the
      // capital after a lower-case letter.
      after_lower = false;
      return;
    }
    if (after_lower && c >= 0 && u_isUUppercase(c)) out += ' ';
    out += bytes;
    after_lower = c >= 0 && u_isULowercase(c);
  });
  return out;
}

// Tries the places where a family name could end. "open sans regular" is cut at its second space,
// as only "regular" follows, and not at the first, where "sans" follows; the word keys are "open
// sans" and the full text. The joined form serves names whose spaces cannot be recovered:
// "PTSans-Regular" gives "ptsans", which meets the catalogue's "PT Sans" once its space is
// removed.
void add_font_name_keys(FontNameKeys& keys, std::string_view display_name) {
  const std::string k = font_name_key(display_name);
  const std::string_view key = k;
  for (std::size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size() && key[i] != ' ') continue;
    if (only_style_words(key.substr(i))) keys.word_keys.emplace(key.substr(0, i));
  }
  const std::string j = without_spaces(key);
  const std::string_view joined = j;
  // Starting at 1 keeps a name that begins with a style word from producing an empty key.
  for (std::size_t p = 1; p < joined.size(); ++p) {
    if (U8_IS_TRAIL(static_cast<std::uint8_t>(joined[p]))) continue;
    if (starts_with_style_word(joined.substr(p))) keys.joined_keys.emplace(joined.substr(0, p));
  }
  // The uncut form is needed for files whose name has no style word at all.
  if (!joined.empty()) keys.joined_keys.emplace(joined);
}

std::vector<fs::path> font_scan_folders(const fs::path& system_root) {
  std::vector<fs::path> folders;
  // The right-hand side has to stay relative: joining an absolute path would replace system_root
  // instead of extending it.
  collect_folders(system_root / "usr/share/fonts", folders, 0);
  collect_folders(system_root / "usr/local/share/fonts", folders, 0);
  // Sub-folders of the user's folder are not walked, and it is added without checking that it
  // exists; font_names_in skips it if it cannot be opened.
  if (auto user = user_fonts_dir()) folders.push_back(*user);
  return folders;
}

std::vector<std::string> font_names_in(const std::vector<fs::path>& folders) {
  std::vector<std::string> names;
  for (const auto& folder : folders) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) continue;
    while (const dirent* e = ::readdir(dir.get())) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      names.push_back(font_file_display_name(fs::path(name)));
    }
  }
  return names;
}

std::vector<std::string> system_catalog_matches(const json::Value& families, const json::Value& installed,
                                                const FontNameKeys& keys) {
  std::vector<std::string> ids;
  if (!families.is_array()) return ids;
  for (const auto& family : families) {
    const std::string id = text_of(family, "id");
    if (installed.contains(id)) continue;
    std::string name = text_of(family, "font_family");
    if (is_blank(name)) name = text_of(family, "name");
    const std::string key = font_name_key(name);
    // Both sets are tried, since file names with and without word breaks leave different keys.
    if (keys.word_keys.contains(key) || keys.joined_keys.contains(without_spaces(key))) ids.push_back(id);
  }
  return ids;
}

json::Value fonts_state_job(FontsState& state) {
  std::lock_guard lock(state.fonts_lock);
  json::Value record = load_installed_fonts();
  retry_pending(record);
  json::Value installed = installed_families(record);

  FontNameKeys keys;
  for (const auto& name : font_names_in(font_scan_folders(state.env.system_root))) add_font_name_keys(keys, name);
  json::Value system = json::Value::array();
  // Without a usable catalogue the system list stays empty and the rest of the reply is still
  // filled in.
  if (const auto catalog = load_font_catalog(state); catalog && catalog->is_object()) {
    if (auto families = catalog->find("families"); families != catalog->end()) {
      for (auto& id : system_catalog_matches(*families, installed, keys)) system.push_back(std::move(id));
    }
  }

  json::Value favs = json::Value::array();
  if (const auto dir = fonts_dir()) {
    json::Value stored = read_json(*dir / "favs.json");
    if (stored.is_array()) favs = std::move(stored);
  }
  const auto user = user_fonts_dir();

  json::Value reply = json::Value::object();
  reply["installed"] = std::move(installed);
  reply["system"] = std::move(system);
  reply["favs"] = std::move(favs);
  reply["dir"] = user ? utf8_lossy(user->string()) : std::string();
  return reply;
}

}  // namespace zv::fonts
