/*
 * Drives the account commands (login_user, logout, get_saved_email, get_nickname, account_api)
 * against a fake service and checks what ends up in the config file. A login reply is text split
 * by "|"; on success its token and nickname are stored with the submitted e-mail, and on refusal
 * the reply is returned and the file stays as it was. The account API works differently: it passes
 * JSON through and stores nothing. The last test covers machine_info, which reads system files
 * below a given root.
 */
#include "account/sign_in.h"

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "core/log.h"
#include "core/identity.h"
#include "records/config.h"
#include "tests/account/account_fixture.h"

namespace zv::account {
namespace {

using testing::args;
using testing::Reply;

using SignInTest = AccountTest;

// Snapshot of the three config fields a login writes and a logout clears. They stay optional
// because unset and empty differ: a blank nickname in a reply is stored as "", while a missing one
// leaves the old value.
struct StoredAccount {
  std::optional<std::string> email;
  std::optional<std::string> token;
  std::optional<std::string> nickname;
  bool operator==(const StoredAccount&) const = default;
};

// Loads the config afresh on each call, so a comparison sees what was actually saved.
StoredAccount stored() {
  const Config c = load_config();
  return {c.user_email, c.auth_token, c.nickname};
}

// Lets a failed comparison print readable values. Unset fields appear as "-", which keeps them
// apart from empty strings.
std::ostream& operator<<(std::ostream& out, const StoredAccount& a) {
  return out << "{" << a.email.value_or("-") << ", " << a.token.value_or("-") << ", " << a.nickname.value_or("-")
             << "}";
}

TEST_F(SignInTest, ASuccessStoresEmailTokenAndNicknameAsTheReplyGivesThem) {
  struct Case {
    const char* reply;
    StoredAccount expected;  // after a sign-in of new@mail.ru over {old@mail.ru, OLD, Old}
  };
  // Counting from zero, the token is field 3 and the nickname field 4. In "OK|f2|f3|TOKEN|  Nick
  // \n" that gives TOKEN and, after trimming, Nick. An empty field 3, as in "OK|a|b||Nick", clears
  // the token just as a missing one does. A nickname of blanks is present, so it trims to "" and
  // replaces Old. Fields after the nickname are ignored.
  const std::vector<Case> cases = {
      {"OK|f2|f3|TOKEN|  Nick \n", {"new@mail.ru", "TOKEN", "Nick"}},
      {"OK", {"new@mail.ru", std::nullopt, "Old"}},  // no token: cleared; no nickname: kept
      {"OK|a|b||Nick", {"new@mail.ru", std::nullopt, "Nick"}},
      {"OK|a|b|T", {"new@mail.ru", "T", "Old"}},
      {"OK|a|b|T| \t ", {"new@mail.ru", "T", ""}},
      {"OK|a|b|T|Nick|6|7", {"new@mail.ru", "T", "Nick"}},
      {"OKAY, whatever", {"new@mail.ru", std::nullopt, "Old"}},  // only the first two characters count
  };
  for (const auto& c : cases) {
    // The old account is written again for each case; otherwise a value left by the previous reply
    // could pass for one that was kept or newly stored.
    update_config([](Config& cfg) {
      cfg.user_email = "old@mail.ru";
      cfg.auth_token = "OLD";
      cfg.nickname = "Old";
      cfg.delay = 0.25f;
    });
    service.on("POST", "/api_login.php", Reply{.body = c.reply, .content_type = "text/plain"});
    const auto answer = h.call("login_user", args(R"({"email":"new@mail.ru","pass":"s3cret!"})"));
    EXPECT_TRUE(answer.ok) << c.reply;
    // The caller gets the whole reply untouched, including the blanks around the nickname that
    // storing trims away.
    EXPECT_EQ(answer.value, c.reply);
    EXPECT_EQ(stored(), c.expected) << c.reply;
    EXPECT_EQ(load_config().delay, 0.25f) << "the rest of the record stays";
  }
}

TEST_F(SignInTest, PostsTheFourFieldsInOrderWithTheServiceAgent) {
  service.on("POST", "/api_login.php", Reply{.body = "OK|a|b|T|N", .content_type = "text/plain"});
  // The password contains a space, "&" and "=", which would break the form apart if they were not
  // encoded. The e-mail has outer spaces and capitals to show that it is neither trimmed nor
  // lowercased.
  ASSERT_TRUE(h.call("login_user", args(R"({"email":" Me@Mail.ru ","pass":"p a&s=s"})")).ok);
  const auto seen = service.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->path, "/api_login.php");
  EXPECT_EQ(seen->header("user-agent"), "ZelvoApp/1.0");
  EXPECT_EQ(seen->header("content-type"), "application/x-www-form-urlencoded");
  // Compared as a list of pairs, so a changed order, a duplicate or an extra field fails the test.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"email", " Me@Mail.ru "}, {"password", "p a&s=s"}, {"hwid", device_id()}, {"pc_info", kPcInfo}};
  EXPECT_EQ(seen->form_in_order, expected);
  EXPECT_EQ(load_config().user_email, " Me@Mail.ru ") << "the e-mail is stored as the page gave it";
}

TEST_F(SignInTest, ARefusalComesBackUnchangedAndLeavesTheSettingsFileAlone) {
  update_config([](Config& c) {
    c.user_email = "old@mail.ru";
    c.auth_token = "OLD";
  });
  // The file's text is kept rather than its parsed fields, so a change to any part of it is
  // noticed.
  const std::string before = config_text();
  struct Case {
    int status;
    std::string body;
  };
  // The success marker is case-sensitive, so "ok|" is a refusal. An empty body is one too, and the
  // error handed back is then an empty string.
  const std::vector<Case> cases = {
      {200, "ERR|Неверный пароль"},
      {403, "ERR|Аккаунт заблокирован"},
      {500, "<html><body><h1>502 Bad Gateway</h1></body></html>"},
      {200, "ok|lower case is no success"},
      {200, ""},
  };
  for (const auto& c : cases) {
    service.on("POST", "/api_login.php", Reply{.status = c.status, .body = c.body, .content_type = "text/html"});
    const auto answer = h.call("login_user", args(R"({"email":"new@mail.ru","pass":"x"})"));
    EXPECT_FALSE(answer.ok) << c.body;
    EXPECT_EQ(answer.value, c.body);
    EXPECT_EQ(config_text(), before) << c.body;
  }
}

TEST_F(SignInTest, NoConnectionGivesTheClientsTextAndStoresNothing) {
  home.set_env("ZV_SERVICE_URL", "http://127.0.0.1:1");
  const auto answer = h.call("login_user", args(R"({"email":"me@mail.ru","pass":"x"})"));
  ASSERT_FALSE(answer.ok);
  // The fragment leaves out the first letter so that both "Connect" and "connect" match; the rest
  // of the client's wording is not fixed here.
  EXPECT_NE(answer.value.get<std::string>().find("onnect"), std::string::npos) << answer.value;
  EXPECT_EQ(stored(), StoredAccount{});
}

TEST_F(SignInTest, TheAttemptLineGoesToStandardOutputAndNoSecretReachesTheLog) {
  const auto log_file = home.path() / "app.log";
  zv::testing::reset_log_path();
  set_log_path(log_file);
  // Writing a known line first proves that the log file works. Without it, the later checks that
  // secrets are absent would also pass on a log that was never written.
  log_line("start");
  // The reply depends on the password received, so one handler serves both the refused and the
  // accepted attempt.
  service.on("POST", "/api_login.php", [](const testing::RecordedRequest& r) {
    return Reply{.body = r.form_value("password") == "right-pass-42" ? "OK|a|b|TOKEN-9f8e|Nick" : "ERR|Неверный пароль",
                 .content_type = "text/plain"};
  });

  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(h.call("login_user", args(R"({"email":"me@mail.ru","pass":"wrong-pass-17"})")).ok);
  EXPECT_TRUE(h.call("login_user", args(R"({"email":"me@mail.ru","pass":"right-pass-42"})")).ok);
  EXPECT_TRUE(h.call("logout").ok);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  zv::testing::reset_log_path();

  const std::string line = "Попытка входа: me@mail.ru (HWID: " + device_id() + ")\n";
  // Looking for the line twice in a row shows that the refused and the accepted attempt each print
  // it, with nothing in between.
  EXPECT_NE(printed.find(line + line), std::string::npos) << printed;
  const std::string logged = testing::read_text(log_file);
  EXPECT_NE(logged.find("start"), std::string::npos);
  for (const std::string secret : {"wrong-pass-17", "right-pass-42", "TOKEN-9f8e"}) {
    EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
  }
  // The attempt line names the e-mail and the device id, so it must stay on standard output and
  // out of the log file.
  EXPECT_EQ(logged.find("Попытка входа"), std::string::npos);
}

TEST_F(SignInTest, TheSettingsFileHoldingTheTokenIsTheOwnersAlone) {
  service.on("POST", "/api_login.php", Reply{.body = "OK|a|b|TOKEN|Nick", .content_type = "text/plain"});
  ASSERT_TRUE(h.call("login_user", args(R"({"email":"me@mail.ru","pass":"x"})")).ok);
  struct stat info {};
  ASSERT_EQ(::stat(config_file().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: read and write for
  // the owner, nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(load_config().auth_token, "TOKEN");
}

// Eight logins and eight path additions run at once against the same file. Each must load, change
// and save as one step: if two threads loaded the same record, the later save would drop the
// other's change, and fewer than eight paths would remain.
TEST_F(SignInTest, SignInsAndOtherSettersNeverUndoEachOthersFields) {
  service.on("POST", "/api_login.php", Reply{.body = "OK|a|b|T|Nick", .content_type = "text/plain"});
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The reply is applied directly, without a request, so the threads contend for the config
    // alone. The index is captured by value because the loop moves on while the threads run.
    threads.emplace_back([i] { (void)apply_login_reply("user" + std::to_string(i) + "@mail.ru", "OK|a|b|T|Nick"); });
    threads.emplace_back([i] { update_config([i](Config& c) { c.sfx_paths.push_back("/music/" + std::to_string(i)); }); });
  }
  for (auto& t : threads) t.join();
  const Config c = load_config();
  EXPECT_EQ(c.sfx_paths.size(), 8u);
  EXPECT_EQ(c.auth_token, "T");
  // Which login finishes last is not determined, so any of the eight addresses is accepted.
  EXPECT_TRUE(c.user_email && c.user_email->starts_with("user"));
}

TEST_F(SignInTest, StoredAccountAndSignOut) {
  // Null means never stored. The empty nickname saved below must come back as "" and not as null.
  EXPECT_EQ(h.call("get_saved_email").value, nullptr);
  EXPECT_EQ(h.call("get_nickname").value, nullptr);
  update_config([](Config& c) {
    c.user_email = "me@mail.ru";
    c.nickname = "";
    c.auth_token = "T";
    c.sfx_paths = {"/music"};
  });
  EXPECT_EQ(h.call("get_saved_email").value, "me@mail.ru");
  EXPECT_EQ(h.call("get_nickname").value, "");

  const auto cache = *app_data_dir() / "effects_cache.json";
  // The stream is a temporary, closed at the end of this statement, so the cache file is complete
  // before the logout looks for it.
  std::ofstream(cache) << "[]";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(h.call("logout").value, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Кэш эффектов удален в целях безопасности.\n");
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_EQ(stored(), StoredAccount{});
  // Signing out clears the account fields alone; other settings such as the music paths survive.
  EXPECT_EQ(load_config().sfx_paths, std::vector<std::string>{"/music"});
  EXPECT_EQ(h.call("get_saved_email").value, nullptr);

  // Without a cache there is nothing to say.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(h.call("logout").value, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The page's fields include an action of their own, which must not replace the command's. Three
// form fields arrive, not four, and action is register_confirm rather than reset_start. The body
// says ok is false, yet the command succeeds, because the JSON is handed on for the caller to
// interpret.
TEST_F(SignInTest, TheAccountApiSendsThePagesFieldsWithItsAction) {
  service.on("POST", "/api_app_account.php", Reply{.body = R"({"ok":false,"code":"bad_code","left":2})"});
  const auto answer = h.call("account_api", args(R"({"action":"register_confirm",
      "fields":{"email":"me@mail.ru","code":"123456","action":"reset_start"}})"));
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(json::to_json_text(answer.value), R"({"ok":false,"code":"bad_code","left":2})");
  const auto seen = service.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("user-agent"), "ZelvoApp/1.0");
  EXPECT_EQ(seen->form.size(), 3u);
  EXPECT_EQ(seen->form_value("action"), "register_confirm");
  EXPECT_EQ(seen->form_value("email"), "me@mail.ru");
  EXPECT_EQ(seen->form_value("code"), "123456");
}

TEST_F(SignInTest, TheAccountApiJudgesTheBodyNotTheStatus) {
  struct Case {
    int status;
    std::string body;
    bool ok;
  };
  // Any body that parses as JSON is a success, even with status 500 and ok set to false. HTML, an
  // empty body and valid JSON followed by stray text all fail, and the error is the parser's
  // message.
  const std::vector<Case> cases = {
      {500, R"({"ok":false,"code":"wait","wait":45})", true},
      {200, R"({"ok":true})", true},
      {200, "<html>Service down</html>", false},
      {502, "", false},
      {200, R"({"ok":true} trailing)", false},
  };
  for (const auto& c : cases) {
    service.on("POST", "/api_app_account.php", Reply{.status = c.status, .body = c.body});
    const auto answer = h.call("account_api", args(R"({"action":"reset_start","fields":{"email":"me@mail.ru"}})"));
    EXPECT_EQ(answer.ok, c.ok) << c.body;
    if (c.ok) EXPECT_EQ(answer.value, json::parse_json(c.body).value());
    else EXPECT_EQ(answer.value, json::parse_json_bytes(c.body).error()) << "the reader's own text";
  }
  // Comparing the whole record with the defaults shows that no call above saved anything, not even
  // the e-mail it sent.
  EXPECT_EQ(load_config(), Config::default_record()) << "the account API stores nothing";
}

TEST(MachineInfo, DescribesTheMachineWithItsFallbacks) {
  testing::ScratchDir root;
  // Creates the parent directories as needed and truncates an existing file, so a second write to
  // proc/meminfo replaces the first.
  const auto write = [&](const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((root.path() / relative).parent_path());
    std::ofstream(root.path() / relative) << text;
  };
  // An empty root gives each fallback. The two spaces before the first bar come from the version
  // being empty between its separators.
  EXPECT_EQ(machine_info(root.path()), "Unknown OS  | Unknown CPU | 0 GB RAM");
  write("proc/sys/kernel/ostype", "Linux\n");
  write("proc/meminfo", "MemTotal: 16777215 kB\n");  // a kibibyte short of 16 GiB
  EXPECT_EQ(machine_info(root.path()), "Linux  | Unknown CPU | 15 GB RAM");
  write("etc/os-release", "VERSION_ID=\"13\"\n");
  write("proc/cpuinfo", "model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n");
  // Memory is whole gibibytes, rounded down: 16777216 / 1048576 is exactly 16, while one kibibyte
  // less gave 15 above. The version appears without the quotes it has in os-release.
  write("proc/meminfo", "MemTotal: 16777216 kB\n");
  EXPECT_EQ(machine_info(root.path()), "Linux 13 | Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz | 16 GB RAM");
  // Without an argument the real machine is described, so just the part that holds on any Linux
  // host is checked.
  EXPECT_TRUE(machine_info().starts_with("Linux ")) << machine_info();
}

}  // namespace
}  // namespace zv::account
