#include "app/system_commands.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/commands.h"

#include "commands/dispatcher.h"
#include "core/data_dirs.h"
#include "core/runtime.h"
#include "platform/desktop.h"
#include "records/files.h"
#include "tests/support/fake_window.h"
#include "tests/support/child_states.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::TempHome;

// On success value holds the result, and on failure it holds the error, so tests compare both
// through the same field.
struct Answer {
  bool ok = false;
  json::Value value;
};

// Creates the parent folders first, so a test can name a nested path in a home that is still
// empty. The stream is a temporary and closes at the end of its statement, so the file is complete
// before the next line reads or runs it.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// fails when the file is missing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The commands run inside the test process, so the program an autostart entry must name is the
// test binary itself.
fs::path this_program() { return fs::read_symlink("/proc/self/exe"); }

// Every test gets its own home, a dispatcher with the system commands bound, and a stand-in for
// xdg-open that leaves one file per start holding its arguments, each ended by a NUL.
class SystemCommandsTest : public ::testing::Test {
 protected:
  // dispatcher_ is built from app_ and runtime_, so both must stay declared above it.
  SystemCommandsTest() : dispatcher_(app_, runtime_, {.check_replies = true}) {
    // Binding happens in the body because state_ is declared last and exists only from here on.
    register_app_commands(dispatcher_, state_);
    calls_ = home_.path() / "open-calls";
    fs::create_directories(calls_);
    const fs::path tool = home_.path() / "record-open";
    // The script writes under a name starting with a dot and then renames within the same folder,
    // so a file without the dot is complete. The shell's process id keeps the files of separate
    // starts apart. printf repeats its format for each argument; a start without arguments would
    // leave a single NUL and read back as one empty argument.
    write_text(tool,
               "#!/bin/sh\n"
               "t=\"$ZV_TEST_OPEN_CALLS/.$$\"\n"
               "printf '%s\\0' \"$@\" > \"$t\" && mv \"$t\" \"$ZV_TEST_OPEN_CALLS/$$\"\n");
    // The script is run as a program, and a newly written file has no execute permission.
    fs::permissions(tool, fs::perms::owner_all);
    home_.set_env("ZV_OPEN_TOOL", tool.string());
    // The script learns its output folder from the inherited environment, because its arguments
    // are the very thing being recorded.
    home_.set_env("ZV_TEST_OPEN_CALLS", calls_.string());
    // No file manager can answer on the bus, so revealing falls back to opening the folder.
    home_.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_.path() / "no-bus").string());
    // A reveal asks the bus and falls back before its command answers: every start of the tool
    // has then happened by the time a call returns.
    state_.launch_background = [](std::function<void()> reveal) { reveal(); };
  }

  // Invokes a command and blocks until its first reply, for at most 10 seconds. Without args it
  // sends an empty object, and without window the call carries none.
  Answer call(const std::string& name, json::Value args = json::Value::object(),
              std::shared_ptr<platform::Window> window = nullptr) {
    // The reply handler shares ownership of the promise and the counter, so a reply that comes
    // after the wait has run out still finds them alive.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto answer = promise->get_future();
    commands::ReplyHandle reply([promise, answers](bool ok, json::Value v) {
      // Setting a promise twice throws. fetch_add returns the count before the addition, so only
      // the first reply sees 0 and sets the value; later ones are dropped.
      if (answers->fetch_add(1) == 0) promise->set_value(Answer{ok, std::move(v)});
    });
    dispatcher_.invoke(commands::Call{name, std::move(args), std::move(window), std::move(reply)});
    // A command that never replies fails its test instead of hanging the run, and the text tells
    // this apart from an error the command gave.
    if (answer.wait_for(10s) != std::future_status::ready) return Answer{false, "<no answer>"};
    return answer.get();
  }

  // Stand-ins for the open tool started by this process that have not ended yet.
  static int running_open_tools() {
    int running = 0;
    // A tool in state Z has exited and only waits to be reaped. Its file is already in place, so
    // it counts as ended, as does state X. Each comparison adds 1 or 0.
    for (const char state : zv::testing::child_states("record-open")) running += state != 'Z' && state != 'X';
    return running;
  }

  // The arguments of every start of the open tool so far. The commands start the tool before
  // they answer, and each start leaves its file before the tool ends: once none runs any more,
  // the list is whole.
  std::vector<std::vector<std::string>> open_calls() {
    // The steady clock keeps the limit at 10 seconds even when the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running_open_tools() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(running_open_tools(), 0) << "the open tool still runs after 10 s";
    std::vector<std::vector<std::string>> calls;
    // Folder entries come in no particular order, so a test with more than one start must sort
    // before it compares.
    for (const auto& entry : fs::directory_iterator(calls_)) {
      // A leading dot marks a file that its start has not renamed yet, so its contents may be
      // partial.
      if (entry.path().filename().string().front() == '.') continue;
      std::vector<std::string> args;
      const std::string text = read_text(entry.path());
      // Splits at the NUL that ends each argument and relies on the last one being there too. For
      // "a\0b\0" the first round takes "a" and moves start to 2, the second takes "b" and moves it
      // to 4, which is the size and ends the loop. Two NULs in a row give an empty argument.
      for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end - start));
        start = end + 1;
      }
      calls.push_back(std::move(args));
    }
    return calls;
  }

  // Where the entry belongs as long as XDG_CONFIG_HOME is not pointed elsewhere by a test.
  fs::path autostart_file() const { return home_.config_home() / "autostart" / "com.brantel.zelvostudio.desktop"; }

  // Declared first, so the temporary home is built before the other members and outlives them.
  TempHome home_;
  fs::path calls_;
  commands::App app_;
  Runtime runtime_{2, 4};
  commands::Dispatcher dispatcher_;
  AppState state_;
};

// ---------------------------------------------------------------- start at login

TEST_F(SystemCommandsTest, AutostartRoundTripWritesTheEntry) {
  const std::string program = this_program().string();
  // Any of these characters would make the Exec line quoted or escaped, while the text expected
  // below holds the program path as it is.
  ASSERT_EQ(program.find_first_of(" \t\"'\\><~|&;$*?#()`%"), std::string::npos) << "test needs a plain build path";

  // A home without an entry reads as off, not as an error.
  EXPECT_EQ(call("get_autostart").value, false);
  // Switching off what is not there is fine.
  const Answer off_first = call("set_autostart", {{"enabled", false}});
  EXPECT_TRUE(off_first.ok);
  // Success without a result is a JSON null.
  EXPECT_EQ(off_first.value, nullptr);

  const Answer on = call("set_autostart", {{"enabled", true}});
  ASSERT_TRUE(on.ok) << on.value;
  EXPECT_EQ(on.value, nullptr);
  EXPECT_EQ(read_text(autostart_file()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zelvo Studio\n"
            "Exec=" + program + " --autostart\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The temporary name beside the entry must not be left behind once the command has answered.
  EXPECT_FALSE(fs::exists(autostart_file().string() + ".tmp"));
  EXPECT_EQ(call("get_autostart").value, true);

  // Switching on again replaces the entry with the same text.
  write_text(autostart_file(), "[Desktop Entry]\nExec=/old/program --autostart\n");
  // The file exists but names another program, so the setting reads as off: the answer depends on
  // the Exec line and not on the file being there.
  EXPECT_EQ(call("get_autostart").value, false);
  EXPECT_TRUE(call("set_autostart", {{"enabled", true}}).ok);
  EXPECT_EQ(call("get_autostart").value, true);

  const Answer off = call("set_autostart", {{"enabled", false}});
  EXPECT_TRUE(off.ok);
  EXPECT_FALSE(fs::exists(autostart_file()));
  EXPECT_EQ(call("get_autostart").value, false);
}

TEST_F(SystemCommandsTest, AutostartEntryFollowsXdgConfigHome) {
  const fs::path config = home_.path() / "elsewhere";
  // Set after the commands were registered, so this passes only if the folder is looked up when a
  // command runs and not remembered from registration.
  home_.set_env("XDG_CONFIG_HOME", config.string());
  ASSERT_TRUE(call("set_autostart", {{"enabled", true}}).ok);
  EXPECT_TRUE(fs::is_regular_file(config / "autostart" / "com.brantel.zelvostudio.desktop"));
  EXPECT_FALSE(fs::exists(autostart_file()));
  EXPECT_EQ(call("get_autostart").value, true);
}

TEST_F(SystemCommandsTest, AutostartFolderThatCannotBeMadeGivesTheSystemError) {
  // A plain file in place of the config folder makes creating "autostart" below it fail with
  // ENOTDIR. The folder must not exist yet, or this write would have no effect.
  write_text(home_.config_home(), "a file where the folder should be");
  const Answer a = call("set_autostart", {{"enabled", true}});
  EXPECT_FALSE(a.ok);
  // The expected text comes from the shared helper, so the test does not spell out the system's
  // wording.
  EXPECT_EQ(a.value, files::os_error(ENOTDIR));
}

// GLib's own reading of a desktop entry: the key file's unescaping, then the shell-like argument
// splitting the Exec quoting is built on; "%%" is the field-code escape GLib leaves to its caller.
std::optional<std::string> glib_exec_program(const std::string& entry) {
  GKeyFile* key_file = g_key_file_new();
  std::optional<std::string> program;
  if (g_key_file_load_from_data(key_file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(key_file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    // argv stays null when the Exec key is missing or does not split. The two frees below accept
    // null, so both outcomes share one cleanup.
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr) && argv[0] != nullptr &&
        argv[1] != nullptr && std::string(argv[1]) == "--autostart") {
      std::string first = argv[0];
      // Each round drops one sign of a pair and searches on behind the one it keeps, so
      // "/50%%/zelvo" becomes "/50%/zelvo" and "%%%%" becomes "%%". Searching from the same place
      // again would pair the kept sign with the next one.
      for (std::size_t at = first.find("%%"); at != std::string::npos; at = first.find("%%", at + 1)) first.erase(at, 1);
      program = first;
    }
    g_strfreev(argv);
    g_free(exec);
  }
  g_key_file_free(key_file);
  return program;
}

TEST_F(SystemCommandsTest, ExecLineQuotesProgramPaths) {
  // Quoting comes first and value escaping second. The one backslash of /a\b becomes two inside
  // the quotes, and each of those becomes two in the file, so four. A percent sign is doubled but
  // does not by itself call for quotes, whereas a space, an ampersand, a tilde or an apostrophe
  // does; an equals sign and Cyrillic letters pass unquoted.
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/zelvo-studio", "Exec=/usr/bin/zelvo-studio --autostart"},
      {"/opt/Zelvo Studio/zelvo", "Exec=\"/opt/Zelvo Studio/zelvo\" --autostart"},
      // The quoting's backslashes are doubled again by the value escaping.
      {"/a\"b$c`d", "Exec=\"/a\\\\\"b\\\\$c\\\\`d\" --autostart"},
      {"/a\\b", "Exec=\"/a\\\\\\\\b\" --autostart"},  // four backslashes in the file
      {"/50%/zelvo", "Exec=/50%%/zelvo --autostart"},
      {"/my 50%/zelvo", "Exec=\"/my 50%%/zelvo\" --autostart"},
      {"/a&b<c>d;e", "Exec=\"/a&b<c>d;e\" --autostart"},
      {"/it's/~/zelvo", "Exec=\"/it's/~/zelvo\" --autostart"},
      {"/line\nbreak\ttab", "Exec=\"/line\\nbreak\\ttab\" --autostart"},
      {"/a=b/Zelvo-Studio", "Exec=/a=b/Zelvo-Studio --autostart"},
      {"/опт/Зельво", "Exec=/опт/Зельво --autostart"},
  };
  // Three checks per path: the exact text, the round trip through the program's own reader, and
  // GLib's reading. The last one catches a mistake that writer and reader share and that would
  // cancel out in the round trip.
  for (const auto& [program, exec_line] : cases) {
    const std::string entry = autostart_entry_text(program);
    EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Zelvo Studio\n" + exec_line +
                         "\nX-GNOME-Autostart-enabled=true\n")
        << program;
    EXPECT_EQ(autostart_entry_program(entry), program) << program;
    EXPECT_EQ(glib_exec_program(entry), program) << program;
  }
}

TEST_F(SystemCommandsTest, GetAutostartOnlyForAnEnabledEntryOfThisProgram) {
  const std::string program = this_program().string();
  // The reader is lenient about form: CR LF line ends, spaces around the equals sign, needless
  // quotes and a missing "--autostart" still count as on. It is strict about meaning: a hidden or
  // disabled entry, an Exec line in another group, another program or an unclosed quote counts as
  // off.
  const std::pair<std::string, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/usr/bin/other-program --autostart\n", false},
      {"[Desktop Entry]\nExec=" + program + "\n", true},
      {"[Desktop Entry]\r\nExec = \"" + program + "\" --autostart\r\n", true},
      {"[Desktop Entry]\nExec=" + program + " --autostart\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nHidden=true\nExec=" + program + " --autostart\n", false},
      {"[Desktop Entry]\nName=Zelvo Studio\n[Desktop Action x]\nExec=" + program + "\n", false},
      {"# no entry at all\n", false},
      {"[Desktop Entry]\nExec=\"" + program + " --autostart\n", false},  // unclosed quote
  };
  for (const auto& [entry, expected] : cases) {
    // The cases overwrite one file within one fixture, so an answer remembered from an earlier
    // case would show up here.
    write_text(autostart_file(), entry);
    EXPECT_EQ(call("get_autostart").value, expected) << entry;
  }
}

TEST_F(SystemCommandsTest, AutostartProgramFallsBackToTheInstalledCopy) {
  const fs::path installed = home_.path() / "installed";
  // The installed folder holds one of each kind: a regular file, a folder, and a link to the file.
  // Only the first and the last can stand in for the program.
  write_text(installed / "zelvo-studio", "binary");
  fs::create_directories(installed / "zelvo-folder");
  fs::create_symlink(installed / "zelvo-studio", installed / "zelvo-link");
  struct Case {
    fs::path executable;
    std::string issue;
    std::optional<fs::path> program;  // none: "move"
  };
  // Without an issue the given path comes back unchanged. With "dmg" its file name is looked up in
  // the installed folder: /media/u/STICK/zelvo-link gives installed/zelvo-link, with the link left
  // unresolved. A missing name, a folder, or a path ending in a slash, whose file name is empty,
  // gives "move".
  const Case cases[] = {
      {"/media/u/STICK/zelvo-studio", "", fs::path("/media/u/STICK/zelvo-studio")},
      {"/media/u/STICK/zelvo-studio", "dmg", installed / "zelvo-studio"},
      {"/media/u/STICK/zelvo-link", "dmg", installed / "zelvo-link"},
      {"/media/u/STICK/zelvo-missing", "dmg", std::nullopt},
      {"/media/u/STICK/zelvo-folder", "dmg", std::nullopt},
      {"/media/u/STICK/", "dmg", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto program = autostart_program(c.executable, c.issue, installed);
    if (c.program) {
      ASSERT_TRUE(program) << c.executable;
      EXPECT_EQ(*program, *c.program);
    } else {
      ASSERT_FALSE(program) << c.executable;
      EXPECT_EQ(program.error(), "move");
    }
  }
}

TEST_F(SystemCommandsTest, LocationIssueOnlyForReadOnlyRemovableVolumes) {
  // Two conditions must hold together: the path lies below /media, /run/media or /mnt, and the
  // volume is read-only. /mediafiles shows that the match ends at a folder border and is not a
  // bare text prefix.
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"/media/u/STICK/zelvo-studio", true, "dmg"},
      {"/run/media/u/IMAGE/zelvo-studio", true, "dmg"},
      {"/mnt/image/zelvo-studio", true, "dmg"},
      {"/media/u/STICK/zelvo-studio", false, ""},
      {"/usr/bin/zelvo-studio", true, ""},  // a read-only system folder is an installed copy
      {"/nix/store/abc-zelvo/bin/zelvo-studio", true, ""},
      {"/mediafiles/zelvo-studio", true, ""},
      {"/private/var/folders/x/AppTranslocation/y/zelvo-studio", true, ""},
  };
  for (const auto& [program, read_only, word] : cases) {
    EXPECT_EQ(location_issue_of(program, read_only), word) << program << " " << read_only;
  }
  // The command judges the running test program, so this expects a build folder that is not on a
  // read-only removable volume.
  EXPECT_EQ(call("app_location_issue").value, "");
}

TEST(SystemCommandsDeathTest, AutostartWithoutHome) {
  if (!zv::testing::can_drop_to_user_without_home()) GTEST_SKIP() << "needs root to change the user";
  TempHome home;
  // Giving up the user cannot be undone, so it happens in the child of a death test. Exit code 2
  // means the user could not be changed and 1 means a wrong answer, so a failure shows which step
  // broke.
  EXPECT_EXIT(
      {
        if (!zv::testing::drop_to_user_without_home()) std::_Exit(2);
        const Status on = set_autostart(true);
        const Status off = set_autostart(false);
        const bool ok = !on && on.error() == "нет домашней папки" && !off &&
                        off.error() == "нет домашней папки" && !get_autostart();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- the file manager

TEST_F(SystemCommandsTest, OpenFolderOnlyForFolders) {
  // Spaces, quotes and a part that looks like an option: if the path went through a shell or were
  // split at blanks, the tool would record something else.
  const fs::path folder = home_.path() / "Zelvo \"Studio\" -x";
  fs::create_directories(folder);
  write_text(home_.path() / "plain.txt", "x");
  fs::create_directory_symlink(folder, home_.path() / "folder-link");
  // None of these is a folder: a name that does not exist, a regular file and an empty path. They
  // share one error text.
  for (const fs::path& missing : {home_.path() / "missing", home_.path() / "plain.txt", fs::path()}) {
    const Answer a = call("open_folder", {{"path", missing.string()}});
    EXPECT_FALSE(a.ok) << missing;
    EXPECT_EQ(a.value, "Папка не найдена") << missing;
  }

  const Answer opened = call("open_folder", {{"path", folder.string()}});
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value, nullptr);
  // A link to a folder counts as a folder and is handed on as given, not resolved to its target.
  EXPECT_TRUE(call("open_folder", {{"path", (home_.path() / "folder-link").string()}}).ok);
  // Each path reaches the tool whole, as its only argument.
  auto calls = open_calls();
  // The recorded starts come back unordered, so both lists are sorted.
  std::sort(calls.begin(), calls.end());
  std::vector<std::vector<std::string>> expected = {{folder.string()}, {(home_.path() / "folder-link").string()}};
  std::sort(expected.begin(), expected.end());
  // Comparing the whole list also proves that the three refused paths started nothing.
  EXPECT_EQ(calls, expected);
}

TEST_F(SystemCommandsTest, RevealOpensTheHoldingFolderWithoutAFileManager) {
  const fs::path file = home_.path() / "Sounds & FX" / "boom \"1\".wav";
  write_text(file, "RIFF");
  // Revealing a missing file still answers success with null, so only the recorded starts can tell
  // the two calls apart.
  const Answer missing = call("reveal_in_explorer", {{"path", (home_.path() / "gone.wav").string()}});
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.value, nullptr);

  const Answer shown = call("reveal_in_explorer", {{"path", file.string()}});
  EXPECT_TRUE(shown.ok);
  EXPECT_EQ(shown.value, nullptr);
  // The missing path started nothing: the only start is the holding folder of the real file.
  EXPECT_EQ(open_calls(), (std::vector<std::vector<std::string>>{{(home_.path() / "Sounds & FX").string()}}));
}

// A file manager on a private session bus that records what ShowItems is asked to show.
class FakeFileManager {
 public:
  // Returns only after the thread has reported whether it owns the bus name, so a reveal made
  // afterwards cannot come too early. The thread starts in the body, when the members declared
  // after loop_ already exist for run() to use.
  explicit FakeFileManager(const std::string& address) {
    std::promise<bool> ready;
    auto owned = ready.get_future();
    loop_ = std::thread([this, address, &ready] { run(address, ready); });
    EXPECT_TRUE(owned.get()) << "the fake file manager could not take its name";
  }
  ~FakeFileManager() {
    // The flag must be set before the wakeup. The loop blocks inside an iteration and looks at the
    // flag only between iterations; in the opposite order it could block again, and join() would
    // not return.
    stop_ = true;
    g_main_context_wakeup(context_);
    loop_.join();
  }

  // The URIs of the first ShowItems call, once it has come.
  std::optional<std::vector<std::string>> shown(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The predicate makes this return at once when the call came before the wait began, and go on
    // waiting after a spurious wakeup. When the time runs out, the result is still empty.
    changed_.wait_for(lock, wait, [&] { return shown_.has_value(); });
    return shown_;
  }

 private:
  // GLib calls this on the loop thread, while shown() waits on the test's thread, so shown_ is
  // touched only under the mutex.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fake = static_cast<FakeFileManager*>(self);
    if (std::string(method) == "ShowItems") {
      gchar** uris = nullptr;
      const gchar* startup_id = nullptr;
      // "^as" hands out a newly allocated array that must be freed, whereas "&s" only points into
      // parameters and must not be.
      g_variant_get(parameters, "(^as&s)", &uris, &startup_id);
      std::vector<std::string> items;
      for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) items.emplace_back(*uri);
      g_strfreev(uris);
      std::lock_guard lock(fake->mutex_);
      // Later calls do not overwrite the first one, so a test sees what was asked first.
      if (!fake->shown_) fake->shown_ = std::move(items);
      fake->changed_.notify_all();
    }
    // The caller waits for a reply; without this empty one its call would end in a timeout instead
    // of success.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run(const std::string& address, std::promise<bool>& ready) {
    context_ = g_main_context_new();
    // GLib delivers method calls to the context that is the thread's default when the object is
    // registered, so this must come before the registration for the loop below to serve them.
    g_main_context_push_thread_default(context_);
    // The message bus flag makes GLib introduce the connection to the bus, which is needed before
    // a name can be requested.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    // GLib checks incoming calls against this description, so its argument types must agree with
    // the format that on_call unpacks.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    bool owned = false;
    if (connection != nullptr && node != nullptr &&
        g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr) != 0) {
      // The name is requested only after the object is registered, so whoever finds the name on
      // the bus also finds its handler.
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned = result == 1;  // primary owner
        g_variant_unref(reply);
      }
    }
    // Reached on success and failure alike; the constructor blocks until this value is set.
    ready.set_value(owned);
    while (!stop_) g_main_context_iteration(context_, TRUE);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::thread loop_;
  // Created on the loop thread before ready is set, and the destructor uses it to wake the loop.
  GMainContext* context_ = nullptr;
  // Written by the destructor while the loop thread reads it, hence atomic.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_ and empty until the first ShowItems call.
  std::optional<std::vector<std::string>> shown_;
};

TEST_F(SystemCommandsTest, RevealAsksTheFileManagerOnTheSessionBus) {
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  g_free(daemon);
  if (daemon == nullptr) GTEST_SKIP() << "needs dbus-daemon for a private bus";
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);  // points DBUS_SESSION_BUS_ADDRESS at a private bus
  const fs::path file = home_.path() / "Звуки & FX" / "boom #1 \"100%\".wav";
  write_text(file, "RIFF");
  {
    // The inner block ends the file manager, with its thread joined and its connection closed,
    // before the bus is shut down.
    FakeFileManager file_manager(g_test_dbus_get_bus_address(bus));
    const Answer a = call("reveal_in_explorer", {{"path", file.string()}});
    EXPECT_TRUE(a.ok);
    const auto shown = file_manager.shown(10s);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), 1u);
    // Decoding the URI and comparing paths leaves open which characters the sender chose to
    // escape.
    gchar* path = g_filename_from_uri(shown->front().c_str(), nullptr, nullptr);
    ASSERT_NE(path, nullptr) << shown->front();
    EXPECT_EQ(std::string(path), file.string());
    g_free(path);
  }
  g_test_dbus_down(bus);  // waits until the bus connection of the reveal is gone
  g_object_unref(bus);
  EXPECT_TRUE(open_calls().empty());  // the file manager answered: nothing fell back to the folder
}

TEST_F(SystemCommandsTest, OpenLogsOpensTheAppDataFolder) {
  const Answer a = call("open_logs");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, nullptr);
  const fs::path folder = *app_data_dir();
  // The home is fresh, yet the folder must exist once the command has answered.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(open_calls(), (std::vector<std::vector<std::string>>{{folder.string()}}));
}

TEST_F(SystemCommandsTest, OpenPathMakesRelativePathsAbsolute) {
  const fs::path cwd = fs::current_path();
  // The working folder belongs to the whole process. It is put back before the first assertion,
  // because a failing ASSERT leaves the test at once and later tests would then run from a removed
  // folder.
  fs::current_path(home_.path());
  const Status opened = platform::open_path("-rf");
  fs::current_path(cwd);
  ASSERT_TRUE(opened);
  // The relative "-rf" arrives as an absolute path, so the tool cannot take it for an option. The
  // file does not exist, which open_path leaves to the tool.
  EXPECT_EQ(open_calls(), (std::vector<std::vector<std::string>>{{(home_.path() / "-rf").string()}}));
  EXPECT_FALSE(platform::open_path(""));
}

// ---------------------------------------------------------------- trash

// Runs in a process of its own: GLib remembers the home and data folders it first sees, so the
// trash must be the first thing in the process to ask for them.
int trash_checks(const fs::path& home) {
  int failures = 0;
  // Counts failures instead of using test macros: this runs in a child process, from which only
  // the exit code and stderr reach the parent.
  const auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  const fs::path trash = home / ".local" / "share" / "Trash";
  write_text(home / "work" / "take \"one\".wav", "RIFF");
  write_text(home / "work" / "job" / "out.srt", "1");
  check(move_to_trash(home / "work" / "take \"one\".wav").ok(), "trashing a file succeeds");
  check(!fs::exists(home / "work" / "take \"one\".wav"), "the file left its folder");
  check(read_text(trash / "files" / "take \"one\".wav") == "RIFF", "the file is in the trash");
  check(fs::is_regular_file(trash / "info" / "take \"one\".wav.trashinfo"), "the trash knows where it came from");
  check(move_to_trash(home / "work" / "job").ok(), "trashing a folder succeeds");
  // A folder moves as a whole, with its contents still below it.
  check(fs::is_regular_file(trash / "files" / "job" / "out.srt"), "the folder is in the trash");
  // Failures give the fixed word "trash" rather than a system message, for a missing file and an
  // empty path alike.
  const Status missing = move_to_trash(home / "work" / "never.wav");
  check(!missing && missing.error() == "trash", "a missing file fails with \"trash\"");
  const Status empty = move_to_trash("");
  check(!empty && empty.error() == "trash", "an empty path fails with \"trash\"");
  check(fs::is_directory(home / "work"), "the holding folder stays");
  std::error_code ec;
  fs::remove_all(home, ec);  // the child's home; it ends without running destructors
  return failures == 0 ? 0 : 1;
}

TEST(SystemCommandsDeathTest, TrashMovesIntoTheUsersTrash) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style the child starts the test binary anew and runs this test again up to
  // EXPECT_EXIT. It therefore builds a TempHome of its own, the one trash_checks removes. A plain
  // fork would inherit the folders GLib has already cached.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  TempHome home;
  EXPECT_EXIT(std::_Exit(trash_checks(home.path())), ::testing::ExitedWithCode(0), "");
  // The flag is global, so the earlier style is restored for the death tests that follow.
  GTEST_FLAG_SET(death_test_style, style);
}

// ---------------------------------------------------------------- clipboard

TEST_F(SystemCommandsTest, UriListsGiveLocalPaths) {
  // "a%20b" decodes to "a b". A first line "copy" or "cut", comments, blank lines, other schemes
  // and hosts other than localhost give no path. The byte FF is not valid UTF-8 and becomes the
  // replacement character, the three bytes EF BF BD; its literal is split because the "b" of
  // "byte" would be read as another hex digit.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"file:///home/u/a%20b.wav\r\nfile:///home/u/c.mp4\r\n", {"/home/u/a b.wav", "/home/u/c.mp4"}},
      {"copy\nfile:///x/y\n", {"/x/y"}},
      {"cut\nfile:///x/y", {"/x/y"}},
      {"# comment\n  file:///x  \n\nhttps://example.com/a.wav\n", {"/x"}},
      {"file://localhost/x\nfile://far-away-host/y\n", {"/x"}},
      {"file:///bad%FFbyte", {"/bad\xEF\xBF\xBD" "byte"}},
      {"just some copied text", {}},
      {"", {}},
  };
  for (const auto& [text, paths] : cases) {
    EXPECT_EQ(platform::file_paths_from_uri_list(text), paths) << text;
  }
}

// A variable that is set but empty counts as no display.
bool has_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

TEST_F(SystemCommandsTest, ClipboardWithoutDisplayAnswersEmpty) {
  if (has_display()) GTEST_SKIP() << "a display is set";
  const auto files = platform::clipboard_file_paths();
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "буфер обмена недоступен: нет дисплея");
  const auto text = platform::clipboard_text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "буфер обмена недоступен: нет дисплея");

  // The platform calls report the missing display as an error, but the commands turn it into a
  // successful empty answer.
  const Answer listed = call("clipboard_files");
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.value, json::Value::array());
  const Answer clip = call("clip_text");
  EXPECT_TRUE(clip.ok);
  EXPECT_EQ(clip.value, "");
}

// GTK calls this when the contents are asked for, not when they are offered, so the string behind
// data must live until then; the tests use statics for that. Answering with the requested target
// lets one function serve both formats. The 8 is the item size in bits.
void give_uri_list(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(text->data()), static_cast<gint>(text->size()));
}

TEST_F(SystemCommandsTest, ClipboardOnADisplay) {
  if (!has_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

  static const std::string uri_list = "file:///tmp/Zelvo%20a.wav\r\nfile:///tmp/b.mp4\r\n";
  // The two offers differ in target: a plain URI list here, and below the file managers' format,
  // whose first line is the action.
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  ASSERT_TRUE(gtk_clipboard_set_with_data(clipboard, targets, 1, give_uri_list, nullptr,
                                          const_cast<std::string*>(&uri_list)));
  EXPECT_EQ(call("clipboard_files").value, (json::Value{"/tmp/Zelvo a.wav", "/tmp/b.mp4"}));

  static const std::string gnome = "copy\nfile:///tmp/c.mov";
  GtkTargetEntry gnome_targets[] = {{const_cast<gchar*>("x-special/gnome-copied-files"), 0, 0}};
  ASSERT_TRUE(gtk_clipboard_set_with_data(clipboard, gnome_targets, 1, give_uri_list, nullptr,
                                          const_cast<std::string*>(&gnome)));
  EXPECT_EQ(call("clipboard_files").value, (json::Value{"/tmp/c.mov"}));

  // Text that merely mentions a file URI must not be taken for a copied file.
  gtk_clipboard_set_text(clipboard, "Привет, file:///tmp/x", -1);
  EXPECT_EQ(call("clip_text").value, "Привет, file:///tmp/x");
  EXPECT_EQ(call("clipboard_files").value, json::Value::array());

  gtk_clipboard_clear(clipboard);
  EXPECT_EQ(call("clip_text").value, "");
  EXPECT_EQ(call("clipboard_files").value, json::Value::array());
}

// ---------------------------------------------------------------- fixed answers

TEST_F(SystemCommandsTest, CaptureWindowNeverSucceeds) {
  struct Case {
    std::optional<platform::PhysicalSize> size;
    std::string error;
  };
  // A known size with both sides above zero gives the fixed refusal, a zero width or height means
  // a minimized window, and no size stands for a failing window query, whose error is passed on.
  const Case cases[] = {
      {platform::PhysicalSize{1336, 829}, "снимок окна на macOS не делается"},
      {platform::PhysicalSize{0, 829}, "окно свёрнуто"},
      {platform::PhysicalSize{1336, 0}, "окно свёрнуто"},
      {std::nullopt, "window query failed"},
  };
  for (const auto& c : cases) {
    auto window = std::make_shared<zv::testing::FakeWindow>("main");
    window->size = c.size;
    const Answer a = call("capture_window", json::Value::object(), window);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.error);
  }
  const Answer no_window = call("capture_window");
  EXPECT_FALSE(no_window.ok);
}

TEST_F(SystemCommandsTest, PeopleLiveIsFixed) {
  // The answer must be the same with "on" true, false or left out.
  for (const json::Value& args : {json::Value::object(), json::Value{{"on", true}}, json::Value{{"on", false}}}) {
    const Answer a = call("people_live", args);
    ASSERT_TRUE(a.ok) << args;
    // Comparing the text also shows that there are no further fields.
    EXPECT_EQ(json::to_json_text(a.value), R"({"debug":false,"live":true})");
  }
}

TEST_F(SystemCommandsTest, ApplyPendingChangesAnswersZero) {
  const Answer a = call("apply_pending_changes");
  ASSERT_TRUE(a.ok) << a.value;
  // The type is checked separately, since the reply must be an unsigned number and not merely
  // equal to zero.
  EXPECT_TRUE(a.value.is_number_unsigned());
  EXPECT_EQ(a.value, 0u);
}

}  // namespace
}  // namespace zv
