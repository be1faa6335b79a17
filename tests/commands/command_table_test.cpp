/*
 * Holds the command table to a second, separately kept list and to the rules its lookup depends
 * on. A parser turns each line of the text file into an expected record; the first test looks
 * every record up by name and compares kind, injection and arguments in order. The other tests
 * walk the table itself for counts, order, name shape, owners, reply forms and window use, or put
 * exact and near-miss names to the lookup. The word lists for injections and argument types serve
 * both ways, for parsing and for printing failure messages.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zv::commands {
namespace {

// command_names.txt is a second transcription of the command list, made apart from the table:
// one line per command, "name kind inject key:type[?] ...", `?` marking an optional argument.
struct ExpectedArg {
  std::string key;
  ArgType type;
  bool optional;
};

// The page's two kinds: "sync" runs on the calling thread, "async" in one of the other ways.
enum class Kind { sync, async };

struct ExpectedCommand {
  std::string name;
  Kind kind;
  Inject inject;
  std::vector<ExpectedArg> args;
};

// An initializer_list only points at its elements. The constants below are initialised straight
// from braces at namespace scope, so their elements live as long as they do; a list returned from
// a function would dangle.
template <typename E>
using Words = std::initializer_list<std::pair<std::string_view, E>>;

const Words<Kind> kKindWords{{"sync", Kind::sync}, {"async", Kind::async}};
const Words<Inject> kInjectWords{
    {"none", Inject::none}, {"app", Inject::app}, {"window", Inject::window}, {"app_window", Inject::app_window}};
const Words<ArgType> kArgTypeWords{{"text", ArgType::text},
                                   {"boolean", ArgType::boolean},
                                   {"f32", ArgType::f32},
                                   {"f64", ArgType::f64},
                                   {"i32", ArgType::i32},
                                   {"u32", ArgType::u32},
                                   {"i64", ArgType::i64},
                                   {"u64", ArgType::u64},
                                   {"text_list", ArgType::text_list},
                                   {"json", ArgType::json},
                                   {"param_set_list", ArgType::param_set_list},
                                   {"sfx_metadata", ArgType::sfx_metadata},
                                   {"start_opts", ArgType::start_opts},
                                   {"json_list", ArgType::json_list},
                                   {"i64_list", ArgType::i64_list},
                                   {"f64_list", ArgType::f64_list},
                                   {"u32_list", ArgType::u32_list},
                                   {"text_map", ArgType::text_map}};

// Scans for an exact, case-sensitive match and gives nullopt for any other word, so that the
// caller can report the line it came from.
template <typename E>
std::optional<E> parse_word(std::string_view word, const Words<E>& words) {
  for (const auto& [text, value] : words) {
    if (text == word) return value;
  }
  return std::nullopt;
}

// The reverse of parse_word. A value with no word is printed as its number, so an enumerator added
// without one still shows up in a failure message.
template <typename E>
void print_word(E value, const Words<E>& words, std::ostream* os) {
  for (const auto& [text, v] : words) {
    if (v == value) {
      *os << text;
      return;
    }
  }
  *os << "value " << static_cast<int>(value);
}

}  // namespace

// Failure messages name the values.
void PrintTo(Inject i, std::ostream* os) { print_word(i, kInjectWords, os); }
// gtest finds these overloads through the namespace of the enum, and that search does not look
// into an unnamed namespace, which is why they stand between the two unnamed blocks.
void PrintTo(ArgType t, std::ostream* os) { print_word(t, kArgTypeWords, os); }

namespace {

// Reads the list; a malformed line fails the calling test.
std::vector<ExpectedCommand> read_expected() {
  std::vector<ExpectedCommand> out;
  std::ifstream in(ZV_SOURCE_DIR "/tests/commands/command_names.txt");
  // An EXPECT, because the ASSERT forms need a function returning void. With no file the loop
  // reads nothing and the size check in the caller stops the test.
  EXPECT_TRUE(in.good()) << "command_names.txt is missing";
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    std::istringstream words(line);
    std::string name, kind, inject;
    // Blank lines and remarks are not allowed for: a line with fewer than three words is a
    // failure.
    if (!(words >> name >> kind >> inject)) {
      ADD_FAILURE() << "line " << line_no << " is incomplete: " << line;
      continue;
    }
    const auto k = parse_word(kind, kKindWords);
    const auto i = parse_word(inject, kInjectWords);
    if (!k || !i) {
      ADD_FAILURE() << "line " << line_no << " has a bad kind or injection: " << line;
      continue;
    }
    ExpectedCommand c{name, *k, *i, {}};
    std::string arg;
    while (words >> arg) {
      const auto colon = arg.find(':');
      const bool optional = arg.ends_with('?');
      // For `section:text?` the size is 13 and the colon is at 7, so 4 characters from position 8
      // give `text`. Without a colon, npos + 1 wraps to 0 and the whole word is taken, which does
      // not throw; the next line then rejects it.
      const std::string type = arg.substr(colon + 1, arg.size() - colon - 1 - (optional ? 1 : 0));
      const auto t = colon == std::string::npos ? std::nullopt : parse_word(std::string_view(type), kArgTypeWords);
      if (!t) {
        ADD_FAILURE() << "line " << line_no << " has a bad argument " << arg;
        continue;
      }
      c.args.push_back({arg.substr(0, colon), *t, optional});
    }
    out.push_back(std::move(c));
  }
  return out;
}

TEST(CommandTable, MatchesTheIndependentList) {
  const std::vector<ExpectedCommand> expected = read_expected();
  ASSERT_EQ(expected.size(), 324u);
  ASSERT_EQ(command_table().size(), expected.size());

  std::set<std::string> listed;
  for (const ExpectedCommand& e : expected) {
    SCOPED_TRACE(e.name);
    // With equal sizes, a name listed twice would leave one table entry unchecked: 324 lines would
    // name only 323 commands.
    EXPECT_TRUE(listed.insert(e.name).second) << "listed twice";
    const CommandSpec* c = find_command(e.name);
    ASSERT_NE(c, nullptr);
    // The list knows two kinds only, so a change from one asynchronous way of running to another
    // passes here.
    EXPECT_EQ(is_sync(c->run), e.kind == Kind::sync);
    EXPECT_EQ(c->inject, e.inject);
    // ASSERT, as the loop indexes both lists by the same position; a reordered argument therefore
    // fails too.
    ASSERT_EQ(c->args.size(), e.args.size());
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      SCOPED_TRACE(e.args[i].key);
      EXPECT_EQ(c->args[i].key, e.args[i].key);
      EXPECT_EQ(c->args[i].type, e.args[i].type);
      EXPECT_EQ(c->args[i].optional, e.args[i].optional);
    }
  }
  // Same size and every listed name found: the table holds nothing beyond the list.
}

TEST(CommandTable, HoldsTheSynchronousAndAsynchronousCounts) {
  const auto table = command_table();
  const auto sync_count =
      std::count_if(table.begin(), table.end(), [](const CommandSpec& c) { return is_sync(c.run); });
  EXPECT_EQ(sync_count, 159);
  EXPECT_EQ(static_cast<long>(table.size()) - sync_count, 165);
}

TEST(CommandTable, IsSortedWithoutDuplicates) {
  const auto table = command_table();
  for (std::size_t i = 1; i < table.size(); ++i) {
    // Strictly less, so two equal neighbours fail as well; checking neighbours is enough, because
    // the order carries over from pair to pair.
    EXPECT_LT(table[i - 1].name, table[i].name) << "at " << i;
  }
}

TEST(CommandTable, NamesAreSnakeCaseOfTheKnownLengths) {
  std::set<std::size_t> lengths;
  for (const CommandSpec& c : command_table()) {
    SCOPED_TRACE(c.name);
    const std::string_view n = c.name;
    EXPECT_GE(n.size(), 6u);
    EXPECT_LE(n.size(), 33u);
    EXPECT_TRUE(std::all_of(n.begin(), n.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '_'; }));
    EXPECT_NE(n.front(), '_');
    EXPECT_NE(n.back(), '_');
    EXPECT_EQ(n.find("__"), std::string_view::npos);
    lengths.insert(n.size());
  }
  // No command has 7, 25, 28, 29 or 31 bytes; a lookup by length relies on that.
  std::set<std::size_t> known{6, 26, 27, 30, 32, 33};
  for (std::size_t l = 8; l <= 24; ++l) known.insert(l);
  // Equality works in both directions: a name of a new length fails, and so does losing the last
  // name of a known length.
  EXPECT_EQ(lengths, known);
}

TEST(CommandTable, ArgumentKeysAreUniquePerCommand) {
  for (const CommandSpec& c : command_table()) {
    std::set<std::string_view> keys;
    for (const ArgSpec& a : c.args) EXPECT_TRUE(keys.insert(a.key).second) << c.name << " repeats " << a.key;
  }
}

TEST(CommandTable, OwnersAreKnownSubsystems) {
  const std::set<std::string_view> owners{"shell",  "dispatcher", "library", "bridge",  "music",    "engines",
                                          "subs",   "footage",    "linkdl",  "fonts",   "pictures", "account"};
  for (const CommandSpec& c : command_table()) EXPECT_TRUE(owners.contains(c.owner)) << c.name << ": " << c.owner;
}

// Asynchronous answers are built by their owners; the table names only the plain forms.
TEST(CommandTable, AsynchronousRepliesUseOnlyThePlainForms) {
  const std::set<Reply> plain{Reply::json, Reply::nothing, Reply::text, Reply::boolean, Reply::text_list};
  for (const CommandSpec& c : command_table()) {
    if (!is_sync(c.run)) {
      EXPECT_TRUE(plain.contains(c.reply)) << c.name;
    }
  }
}

TEST(FindCommand, FindsEveryEntryItself) {
  for (const CommandSpec& c : command_table()) {
    // A copy, so the lookup compares contents and not addresses.
    const std::string name(c.name);
    // Compares addresses: the lookup must hand back the table's own entry and not a copy of it.
    EXPECT_EQ(find_command(name), &c) << name;
  }
}

TEST(FindCommand, MatchesTheWholeNameExactly) {
  const std::string long_name = "install_custom_preset_to_davinci_again__";
  ASSERT_EQ(long_name.size(), 40u);
  // The explicit length keeps the trailing NUL, giving 7 bytes; built from the literal alone the
  // string would end at `logout` and be found.
  const std::string with_nul("logout\0", 7);
  // Among these are near misses by case, padding and cut-off, names of 0 and 40 bytes, both
  // outside the table's 6 to 33, and six-byte names that sort before the first entry and after the
  // last.
  const std::vector<std::string_view> refused{"Logout",       "logout ", "logou", " logout", "LOGOUT",
                                              "set_sfx_path", "",        long_name, with_nul, "zzzzzz",
                                              "aaaaaa"};
  for (std::string_view name : refused) EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';

  const CommandSpec* logout = find_command("logout");
  ASSERT_NE(logout, nullptr);
  EXPECT_EQ(logout->name, "logout");
  // The first and last entries, and a name given as a slice of a longer text.
  EXPECT_NE(find_command("account_api"), nullptr);
  EXPECT_NE(find_command("wi_autoconnect_state"), nullptr);
  // The view's 8 bytes are followed by `_and_more` and not by a NUL, so the lookup has to go by
  // the view's length.
  EXPECT_EQ(find_command(std::string_view("open_url_and_more").substr(0, 8)), find_command("open_url"));
}

TEST(CommandTable, ExactlySevenCommandsTakeTheCallingWindow) {
  std::set<std::string_view> with_window, with_both;
  for (const CommandSpec& c : command_table()) {
    // A command that takes both goes into both sets, so the three in the second set are among the
    // seven in the first, and four take the window alone.
    if (c.inject == Inject::window || c.inject == Inject::app_window) with_window.insert(c.name);
    if (c.inject == Inject::app_window) with_both.insert(c.name);
  }
  EXPECT_EQ(with_window, (std::set<std::string_view>{"capture_window", "cursor_in_window", "get_work_area",
                                                     "prepare_drag_sequence", "remember_window_size",
                                                     "set_window_transparent", "show_at_mouse"}));
  EXPECT_EQ(with_both, (std::set<std::string_view>{"prepare_drag_sequence", "remember_window_size", "show_at_mouse"}));
}

}  // namespace
}  // namespace zv::commands
