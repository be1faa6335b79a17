/*
 * Translates a shortcut from the program's notation into GTK's. The text is split at "+"; the
 * words before the last go through the modifier table and the last one through the key tables.
 * Both lookups ignore ASCII case and answer none for a word they don't know, which becomes an
 * error, so a partly translated shortcut is never returned.
 */
#include "platform/gtk/accelerator.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/text.h"

namespace zv::platform::gtk {

namespace {

// Touches ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// through unchanged.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Key names of the recorder (capitals) and a few common spellings, to X keysym names.
std::optional<std::string> keysym_name(const std::string& key) {
  // A letter comes back in lower case, so "Q" and "q" both give "q"; Shift is expressed only by
  // its modifier.
  if (key.size() == 1) {
    const char c = key[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return std::string(1, ascii_lower(c));
    if (c >= '0' && c <= '9') return key;
    static const std::pair<char, const char*> punctuation[] = {
        {'-', "minus"}, {'=', "equal"}, {',', "comma"}, {'.', "period"}, {'/', "slash"}, {';', "semicolon"},
        {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"}, {'`', "grave"},
        {' ', "space"}};
    for (const auto& [ch, name] : punctuation) {
      if (c == ch) return std::string(name);
    }
    return std::nullopt;
  }
  const std::string k = upper(key);
  // No entry of the name table starts with F, so a short F word can be settled here: "f05" gives
  // F5, while "F0", "F25" and "Fn" are refused.
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < k.size(); ++i) {
      if (k[i] < '0' || k[i] > '9') return std::nullopt;
      n = n * 10 + (k[i] - '0');
    }
    if (n >= 1 && n <= 24) return fmt::format("F{}", n);
    return std::nullopt;
  }
  static const std::pair<const char*, const char*> names[] = {
      {"UP", "Up"}, {"DOWN", "Down"}, {"LEFT", "Left"}, {"RIGHT", "Right"}, {"ARROWUP", "Up"},
      {"ARROWDOWN", "Down"}, {"ARROWLEFT", "Left"}, {"ARROWRIGHT", "Right"}, {"SPACE", "space"},
      {"ENTER", "Return"}, {"RETURN", "Return"}, {"TAB", "Tab"}, {"ESCAPE", "Escape"}, {"ESC", "Escape"},
      {"BACKSPACE", "BackSpace"}, {"DELETE", "Delete"}, {"INSERT", "Insert"}, {"HOME", "Home"}, {"END", "End"},
      {"PAGEUP", "Page_Up"}, {"PAGEDOWN", "Page_Down"}, {"MINUS", "minus"}, {"EQUAL", "equal"},
      {"PLUS", "plus"}, {"COMMA", "comma"}, {"PERIOD", "period"}, {"SLASH", "slash"}};
  for (const auto& [from, to] : names) {
    if (k == from) return std::string(to);
  }
  return std::nullopt;
}

std::optional<const char*> modifier(const std::string& word) {
  const std::string w = upper(word);
  if (w == "CTRL" || w == "CONTROL") return "<Control>";
  if (w == "ALT" || w == "OPTION") return "<Alt>";
  if (w == "SHIFT") return "<Shift>";
  if (w == "CMD" || w == "COMMAND" || w == "SUPER" || w == "META") return "<Super>";
  // "CommandOrControl" means Control here, while "Cmd" alone means Super.
  if (w == "COMMANDORCONTROL" || w == "CMDORCTRL") return "<Control>";
  return std::nullopt;
}

}  // namespace

Result<std::string> gtk_accelerator(const std::string& accelerator) {
  if (accelerator.empty()) return error("empty shortcut");
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = accelerator.find('+', start);
    if (plus == std::string::npos) {
      // What is left is the key. After "Ctrl+" it is empty, and no table knows the empty word, so
      // the shortcut is refused.
      words.push_back(accelerator.substr(start));
      break;
    }
    // A trailing "+" is the plus key ("Ctrl++").
    if (plus + 1 == accelerator.size() && plus == start) {
      words.push_back("+");
      break;
    }
    words.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const auto m = modifier(words[i]);
    if (!m) return error(fmt::format("unknown modifier {}", words[i]));
    out += *m;
  }
  // The punctuation table has no "+", so that key is looked up by name instead: "Ctrl++" becomes
  // "<Control>plus".
  const std::string& key = words.back() == "+" ? std::string("PLUS") : words.back();
  const auto sym = keysym_name(key);
  if (!sym) return error(fmt::format("unknown key {}", words.back()));
  return out + *sym;
}

}  // namespace zv::platform::gtk
