/*
 * Chooses between the built-in font catalogue and a stored newer copy, serves it as a document or
 * as text, and fetches updates. The choice and its text are kept in FontsState under
 * catalog_mutex. A refresh writes the new document to disk and then empties both slots, so the
 * next load chooses again from what is on disk. The same validity and version checks guard the
 * stored copy and the fetched one.
 */
#include "fonts/catalog.h"

#include <charconv>

#include "core/log.h"
#include "fonts/fonts_folder.h"
#include "records/files.h"
#include "records/text.h"

extern "C" {
// These two symbols mark the first byte of the embedded document and the byte just past its last,
// so its length is their difference and no terminating zero is needed.
extern const char zv_fonts_catalog_start[];
extern const char zv_fonts_catalog_end[];
}

namespace zv::fonts {

namespace fs = std::filesystem;

namespace {

// 43200 seconds is 12 hours.
constexpr std::int64_t kRefreshSpacingS = 43200;
constexpr auto kCatalogRequestLimit = std::chrono::seconds(15);

json::Value empty_catalog() {
  json::Value v = json::Value::object();
  v["v"] = 0;
  v["families"] = json::Value::array();
  return v;
}

// An empty list counts as no families, so a document without fonts cannot displace the one being
// served.
bool has_families(const json::Value& c) {
  if (!c.is_object()) return false;
  auto it = c.find("families");
  return it != c.end() && it->is_array() && !it->empty();
}

}  // namespace

std::string_view builtin_catalog_text() {
  return std::string_view(zv_fonts_catalog_start, static_cast<std::size_t>(zv_fonts_catalog_end - zv_fonts_catalog_start));
}

namespace {

// A hook in the state's environment, when set, takes the place of the linked text.
std::string_view builtin_text(const FontsState& state) {
  return state.env.builtin_text ? state.env.builtin_text() : builtin_catalog_text();
}

// `object_text` (a JSON object's text) with `"from":<value>` added as its last key.
std::string with_from_last(std::string_view object_text, bool empty_object, std::string_view from) {
  // Trimming makes the closing brace the last byte, which the code below cuts off and puts back:
  // {"v":1} becomes {"v":1,"from":"site"}. An empty object gets no comma. The value is inserted
  // without escaping, so it must be plain text.
  object_text = trim_ascii_space(object_text);
  std::string out;
  out.reserve(object_text.size() + 20);
  out.append(object_text.substr(0, object_text.size() - 1));
  if (!empty_object) out += ',';
  out += "\"from\":\"";
  out += from;
  out += "\"}";
  return out;
}

}  // namespace

std::shared_ptr<const json::Value> builtin_catalog(const FontsState& state) {
  auto& s = const_cast<FontsState&>(state);
  // This runs both with catalog_mutex held and without it, so call_once, not that mutex, guards
  // the one-time parse.
  std::call_once(s.builtin_once, [&s] {
    auto parsed = json::parse_json(builtin_text(s));
    if (parsed && parsed->is_object() && catalog_ids_valid(*parsed)) {
      s.builtin = std::make_shared<const json::Value>(std::move(parsed).value());
      // Records that the document matches the built-in text, which lets fonts_catalog_text reuse
      // that text. It stays unset for the empty fallback below.
      s.builtin_is_text = true;
    } else {
      s.builtin = std::make_shared<const json::Value>(empty_catalog());
    }
  });
  return s.builtin;
}

bool catalog_is_newer(const json::Value& a, const json::Value& b) {
  if (!a.is_object() || !a.contains("v")) return false;
  if (!b.is_object() || !b.contains("v")) return true;
  const json::Value& va = a["v"];
  const json::Value& vb = b["v"];
  if (va.is_number() && vb.is_number()) return va.get<double>() > vb.get<double>();
  // Text versions compare byte by byte, so "9" counts as newer than "10".
  if (va.is_string() && vb.is_string()) return va.get_ref<const std::string&>() > vb.get_ref<const std::string&>();
  return false;
}

bool is_family_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool catalog_ids_valid(const json::Value& catalog) {
  // Only text ids are judged. A document of another shape, or a family without a text id, passes
  // here; has_families checks the shape separately.
  if (!catalog.is_object()) return true;
  auto families = catalog.find("families");
  if (families == catalog.end() || !families->is_array()) return true;
  for (const auto& family : *families) {
    if (!family.is_object()) continue;
    auto id = family.find("id");
    if (id != family.end() && id->is_string() && !is_family_id(id->get_ref<const std::string&>())) return false;
  }
  return true;
}

namespace {

// Called with catalog_mutex held.
std::shared_ptr<const json::Value> choose_locked(FontsState& state) {
  // A filled slot is returned without touching the disk.
  if (state.catalog) return state.catalog;
  auto builtin = builtin_catalog(state);
  std::shared_ptr<const json::Value> chosen = builtin;
  if (auto dir = fonts_dir()) {
    json::Value stored = read_json(*dir / "catalog.json");
    // The stored copy must be strictly newer, so at equal versions the built-in catalogue wins,
    // for instance after a program update brings the same version.
    if (has_families(stored) && catalog_ids_valid(stored) && catalog_is_newer(stored, *builtin)) {
      chosen = std::make_shared<const json::Value>(std::move(stored));
    }
  }
  state.catalog = chosen;
  // The cached text belongs to the previous choice and must go with it.
  state.catalog_text.reset();
  return chosen;
}

}  // namespace

std::shared_ptr<const json::Value> load_font_catalog(FontsState& state) {
  std::lock_guard lock(state.catalog_mutex);
  return choose_locked(state);
}

std::optional<json::Value> find_catalog_family(FontsState& state, std::string_view id) {
  // The shared pointer keeps this catalogue alive during the search, even if a refresh empties the
  // slot meanwhile.
  auto catalog = load_font_catalog(state);
  if (!catalog->is_object()) return std::nullopt;
  auto families = catalog->find("families");
  if (families == catalog->end() || !families->is_array()) return std::nullopt;
  for (const auto& family : *families) {
    if (!family.is_object()) continue;
    auto fid = family.find("id");
    if (fid != family.end() && fid->is_string() && fid->get_ref<const std::string&>() == id) return family;
  }
  return std::nullopt;
}

std::string fonts_catalog_text(FontsState& state) {
  std::shared_ptr<const json::Value> catalog;
  {
    std::lock_guard lock(state.catalog_mutex);
    // Choosing and looking for cached text happen under one lock, so the text returned belongs to
    // the catalogue chosen.
    catalog = choose_locked(state);
    if (state.catalog_text) return *state.catalog_text;
  }
  // Written outside the lock: the text of a 5 MB catalogue takes a while, and readers of the
  // catalogue itself need not wait for it.
  // The 5 MB document is neither copied nor, when it is the built-in one, written again: "from"
  // goes in after its last key. Only a document that has "from" already is copied to set it.
  std::string text;
  const auto builtin = builtin_catalog(state);
  if (catalog->is_object()) {
    const char* from = catalog_is_newer(*catalog, *builtin) ? "site" : "builtin";
    if (catalog->contains("from")) {
      json::Value copy = *catalog;
      copy["from"] = from;
      // Compares pointers, not contents: only the built-in object itself may be served from the
      // built-in text.
      text = json::to_json_text(copy);
    } else if (catalog == builtin && state.builtin_is_text) {
      text = with_from_last(builtin_text(state), catalog->empty(), from);
    } else {
      text = with_from_last(json::to_json_text(*catalog), catalog->empty(), from);
    }
  } else {
    text = json::to_json_text(*catalog);
  }
  // The lock was released while writing, so a refresh may have emptied the slot since. The caller
  // still gets its text then, but it is not cached.
  std::lock_guard lock(state.catalog_mutex);
  // Kept only while that catalogue is still the one served.
  if (state.catalog == catalog) state.catalog_text = std::make_shared<const std::string>(text);
  return text;
}

std::uint64_t parse_checked_marker(std::string_view text) {
  text = trim_ascii_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters and overflow both give 0, which reads as a check made long ago: "+170"
  // gives 170, "12x" gives 0.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

bool fonts_catalog_refresh(FontsState& state) {
  const auto dir = fonts_dir();
  if (!dir) return false;
  const fs::path marker = *dir / "catalog.checked";
  const std::uint64_t checked = parse_checked_marker(files::read_regular_file(marker, 4096).value_or(""));
  const std::int64_t now = state.now_s();
  // A negative time would become a huge unsigned number below and look like a long wait.
  if (now < 0) return false;
  const std::uint64_t now_u = static_cast<std::uint64_t>(now);
  // A marker later than the clock counts as no time elapsed; plain unsigned subtraction would wrap
  // round.
  const std::uint64_t elapsed = now_u > checked ? now_u - checked : 0;
  // Once past this point the marker is written before the request is sent, so a failed fetch also
  // uses up the 12 hours.
  if (elapsed < static_cast<std::uint64_t>(kRefreshSpacingS)) return false;

  (void)files::create_private_folders(*dir);
  (void)files::write_file(marker, std::to_string(now_u));

  HttpRequest request;
  request.url = state.service_url() + "/studio/fonts/catalog.json";
  request.timeout = kCatalogRequestLimit;
  auto response = state.client().send(request);
  if (!response || response->status < 200 || response->status > 299) return false;
  auto body = json::parse_json_bytes(response->body);
  if (!body) return false;
  const json::Value& doc = *body;
  // Checked before anything is written, so a rejected document leaves the stored file and the
  // served catalogue as they were.
  if (!has_families(doc) || !catalog_ids_valid(doc)) return false;
  // load_font_catalog takes catalog_mutex itself, so this comparison has to stay outside the
  // locked block below.
  if (!catalog_is_newer(doc, *load_font_catalog(state))) return false;

  const fs::path target = *dir / "catalog.json";
  // A catalogue that did not reach the disk is not served either: the next load falls back to
  // the previous copy, so the page must not be told that a new one arrived.
  const bool stored = write_fonts_json_status(target, doc).ok();
  {
    std::lock_guard lock(state.catalog_mutex);
    // The slot is emptied, not filled with the new document; callers that still hold the old
    // catalogue keep it through their shared pointers.
    state.catalog.reset();
    state.catalog_text.reset();
  }
  if (!stored) return false;
  log_line("fonts: каталог с сайта, v" + json::to_json_text(doc.contains("v") ? doc["v"] : json::Value(nullptr)));
  return true;
}

}  // namespace zv::fonts
