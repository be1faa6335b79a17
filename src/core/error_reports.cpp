/*
 * Builds error reports, takes the user's home path and names out of their free text, and posts
 * them as JSON. report_error checks the telemetry setting and hands one formatted line to
 * send_error_report, which scrubs both texts before it launches the post. The setting is not
 * checked again after that, and error_report_body stores its texts as given, so a direct caller
 * must do those steps itself.
 */
#include "core/error_reports.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include "build_settings.h"
#include "core/identity.h"
#include "core/launcher.h"
#include "core/log.h"
#include "core/service_clients.h"
#include "core/settings_store.h"
#include "records/error_report.h"
#include "records/files.h"
#include "records/json.h"
#include "records/text.h"

namespace zv {

namespace {


// A text as code points (bad UTF-8 bytes become U+FFFD).
std::vector<UChar32> code_points(std::string_view s) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::vector<UChar32> out;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out.push_back(c);
    // char32At joins a surrogate pair into one code point, so the index moves by two units for a
    // pair and by one otherwise.
    i += U16_LENGTH(c);
  }
  return out;
}

// Encodes the half-open range [from, to); equal bounds give an empty string.
std::string to_utf8(const std::vector<UChar32>& cps, std::size_t from, std::size_t to) {
  icu::UnicodeString u;
  for (std::size_t i = from; i < to; ++i) u.append(cps[i]);
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The first character of a character's lower-case mapping.
UChar32 lower_first(UChar32 c) {
  // Keeping one code point per character keeps text and needle aligned: U+0130 lower-cases to "i"
  // and a combining dot, and only the "i" is used.
  icu::UnicodeString u(c);
  u.toLower(icu::Locale::getRoot());
  return u.length() ? u.char32At(0) : c;
}

// Letters and numbers in the Unicode sense, and "_".
bool is_word(UChar32 c) {
  return c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::optional<std::string> home_text() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  // getpwuid answers from static storage that a later call may overwrite, so the folder is copied
  // at once.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

// The last ordinary component of a path (trailing separators and a trailing "." ignored).
std::optional<std::string> last_name(std::string p) {
  for (;;) {
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    if (p.size() >= 2 && p.back() == '.' && (p[p.size() - 2] == '/' || p[p.size() - 2] == '\\')) {
      // "/home/u1/." loses its dot here, and the next round strips the slash that is now last,
      // leaving "/home/u1".
      p.pop_back();
      continue;
    }
    break;
  }
  const std::size_t slash = p.find_last_of("/\\");
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> last_panic_line(const std::filesystem::path& log_file) {
  auto text = files::read_regular_file(log_file, kMaxLogReadBytes);
  if (!text || !json::is_utf8(*text)) return std::nullopt;
  std::optional<std::string> found;
  std::size_t start = 0;
  while (start <= text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    // The CR is dropped only as part of a CR LF ending; a last line without a newline keeps its
    // CR.
    if (!line.empty() && line.back() == '\r' && end < text->size()) line.remove_suffix(1);
    if (line.find("!!! PANIC") != std::string_view::npos) found = std::string(line);
    if (end == text->size()) break;
    start = end + 1;
  }
  return found;
}

std::string replace_identifier(std::string_view text, std::string_view needle, std::string_view replacement) {
  // The front() and back() calls below need a needle with at least one character.
  if (needle.empty()) return std::string(text);
  if (text.empty()) return {};
  const auto t = code_points(text);
  auto n = code_points(needle);
  for (auto& c : n) c = lower_first(c);
  const bool word_first = is_word(n.front());
  const bool word_last = is_word(n.back());
  std::string out;
  std::size_t run = 0;  // start of the text not yet copied
  std::size_t i = 0;
  while (i < t.size()) {
    bool match = t.size() - i >= n.size();
    for (std::size_t k = 0; match && k < n.size(); ++k) match = lower_first(t[i + k]) == n[k];
    // A boundary is tested only on a side where the needle itself has a word character. The needle
    // "/home/u1" may follow a letter, since it begins with "/", but is not found in "/home/u12".
    if (match && word_first && i > 0 && is_word(t[i - 1])) match = false;
    if (match && word_last && i + n.size() < t.size() && is_word(t[i + n.size()])) match = false;
    if (match) {
      out += to_utf8(t, run, i);
      out += replacement;
      // The search resumes after the match in the original text, so the replacement is not
      // searched and matches cannot overlap.
      i += n.size();
      run = i;
    } else {
      ++i;
    }
  }
  out += to_utf8(t, run, t.size());
  return out;
}

std::string scrub_report_text(std::string_view text) {
  std::string result(text);
  std::vector<std::string> names;
  if (const auto home = home_text()) {
    const auto cps = code_points(*home);
    // The round trip turns bad bytes into U+FFFD, so the needles and the name taken from this path
    // are valid UTF-8.
    const std::string path = to_utf8(cps, 0, cps.size());
    std::string doubled, slashed;
    for (char c : path) {
      doubled += c;
      if (c == '\\') doubled += '\\';
      slashed += c == '\\' ? '/' : c;
    }
    for (const auto& needle : {doubled, path, slashed}) result = replace_identifier(result, needle, "~");
    if (auto name = last_name(path)) names.push_back(*name);
  }
  if (const char* user = std::getenv("USER"); user && json::is_utf8(user)) names.emplace_back(user);
  static const char* const kGeneric[] = {"user",  "test",  "root",   "users",   "admin",
                                         "owner", "guest", "public", "default", "administrator"};
  for (const auto& name : names) {
    // Very short names would also hit ordinary words. The length is in characters, so a name of
    // two Cyrillic letters, four bytes long, is skipped.
    if (code_points(name).size() < 3) continue;
    const std::string lower = unicode_lower(name);
    bool generic = false;
    for (const char* g : kGeneric) generic = generic || lower == g;
    if (!generic) result = replace_identifier(result, name, "<user>");
  }
  return result;
}

std::string error_report_body(const std::string& device_id, const std::string& version, const std::string& error_text,
                              const std::string& log_tail) {
  ErrorReportBody body;
  body.hwid = device_id;
  body.version = version;
  body.session = session_id();
  body.error_text = error_text;
  body.log_tail = log_tail;
  return rec::to_text(body);
}

void send_error_report(std::string device_id, std::string version, std::string_view error_text,
                       std::string_view log_tail, const Launcher& launcher) {
  // The body is complete before the launch, because the caller's string views may be gone by the
  // time the post runs.
  std::string body = error_report_body(device_id, version, scrub_report_text(error_text), scrub_report_text(log_tail));
  auto post = [body = std::move(body)] {
    HttpRequest req;
    req.method = HttpMethod::post;
    req.url = service_base_url() + "/api_telemetry.php";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = body;
    const auto res = app_http_client().send(req);
    static std::atomic<long> last_outcome{-2};  // -1: no answer
    const long outcome = res ? res->status : -1;
    // One value is shared by all posts, and exchange compares and stores in a single step.
    // Outcomes 200, 200, -1 log the first and the third; the starting -2 makes the first outcome
    // count as a change.
    if (last_outcome.exchange(outcome) != outcome) {
      log_line(fmt::format("статистика: {} → {}", "ошибка", outcome < 0 ? std::string("нет связи") : std::to_string(outcome)));
    }
  };
  launch(launcher, std::move(post));
}

void report_error(std::string_view context, std::string_view message, const Launcher& launcher) {
  // The settings are loaded on each call, so a changed choice applies to the next error.
  if (!load_config().telemetry_enabled) return;
  send_error_report(device_id(), build::version,
                    fmt::format("[{}] {}", trim_ascii_space(context), trim_ascii_space(message)), "", launcher);
}

}  // namespace zv
