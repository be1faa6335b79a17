/*
 * Exercises the send_feedback command from its JSON arguments to the POST that a fake service
 * records. Each test sets up the stored config and a canned reply, issues the command through the
 * fixture's h, then checks two things: the answer handed back to the caller and the JSON body that
 * went out. Both depend on shared fixture state, so the reply has to be registered and the config
 * written before the call. The outgoing message is the trimmed text plus a signature line built
 * from version, system, context and screenshot.
 */
#include "account/feedback.h"

#include "build_settings.h"
#include "tests/account/account_fixture.h"

namespace zv::account {
namespace {

using testing::args;
using testing::Reply;

using FeedbackTest = AccountTest;

// Expected system name while etc/os-release exists under the fixture's machine root. The last part
// of the e-mail test deletes that file and gets the fallback instead.
const std::string kOs = "Debian GNU/Linux 12 (bookworm)";

// Builds the arguments by splicing extra in just before the closing brace, so a non-empty extra
// must start with a comma, as in `,"kind":"bug"`. The message has spaces in front and a newline
// behind on purpose: expected bodies start with the trimmed text.
json::Value feedback(const std::string& extra = "") {
  return args(R"({"topic":"Ошибка: не играет звук","message":"  Не играет звук.\n","email":"arg@mail.ru")" + extra +
              "}");
}

TEST_F(FeedbackTest, BlankTopicOrMessageIsRefusedBeforeAnythingIsSent) {
  // The third call holds an ideographic space and a no-break space, written as JSON escapes that
  // the parser decodes. Trimming ASCII whitespace alone would let it through.
  for (const char* call : {R"({"topic":"   ","message":"text"})", R"({"topic":"Идея: x","message":"\n\r\n"})",
                           R"({"topic":"\u3000","message":"\u00a0"})"}) {
    const auto answer = h.call("send_feedback", args(call));
    EXPECT_FALSE(answer.ok) << call;
    EXPECT_EQ(answer.value, "Заполните тему и сообщение") << call;
  }
  // The refusal must come before the network: a check made after posting would give the same
  // answer but leave a count above zero.
  EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(FeedbackTest, TheBodyCarriesTheSignatureLineAndTheAccount) {
  service.on("POST", "/api_main_feedback.php", Reply{.body = R"({"success":true})"});
  update_config([](Config& c) { c.auth_token = "T0K"; });
  const std::string version = build::version;
  struct Case {
    std::string extra;
    std::string message;
    std::string context;
    std::string screenshot;
  };
  // The signature joins its parts with " · " and skips absent ones. A context with text is kept
  // untrimmed, hence the double space in the second case. A blank context is left out of the
  // signature but still sent as "   ". An empty screenshot string still earns the attachment note,
  // while a missing one does not. A null context behaves like a missing one and is sent as "".
  const std::vector<Case> cases = {
      {R"(,"kind":"bug","context":"Sound FX","screenshot":"data:image/jpeg;base64,/9j/")",
       "Не играет звук.\n\n— Studio " + version + " · " + kOs + " · Sound FX · снимок окна приложен", "Sound FX",
       "data:image/jpeg;base64,/9j/"},
      {R"(,"context":" Music, настройки ")", "Не играет звук.\n\n— Studio " + version + " · " + kOs + " ·  Music, настройки ",
       " Music, настройки ", ""},
      {R"(,"context":"   ","screenshot":"")", "Не играет звук.\n\n— Studio " + version + " · " + kOs + " · снимок окна приложен",
       "   ", ""},
      {R"(,"context":null)", "Не играет звук.\n\n— Studio " + version + " · " + kOs, "", ""},
  };
  for (const auto& c : cases) {
    const auto answer = h.call("send_feedback", feedback(c.extra));
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    const auto body = service.last_request()->json_body();
    ASSERT_TRUE(body) << service.last_request()->body;
    std::vector<std::string> keys;
    for (const auto& [key, value] : body->items()) {
      keys.push_back(key);
      EXPECT_TRUE(value.is_string()) << key;
    }
    // Comparing the key list as a vector pins the order as well as the set. All nine keys are
    // present in each case, because values that were not given go out as empty strings rather than
    // being dropped.
    EXPECT_EQ(keys, (std::vector<std::string>{"topic", "message", "email", "token", "kind", "version", "os", "context",
                                              "screenshot"}));
    EXPECT_EQ((*body)["topic"], "Ошибка: не играет звук");
    EXPECT_EQ((*body)["message"], c.message) << c.extra;
    EXPECT_EQ((*body)["email"], "arg@mail.ru");
    EXPECT_EQ((*body)["token"], "T0K");
    EXPECT_EQ((*body)["version"], version);
    EXPECT_EQ((*body)["os"], kOs);
    EXPECT_EQ((*body)["context"], c.context);
    EXPECT_EQ((*body)["screenshot"], c.screenshot);
  }
  EXPECT_EQ(service.last_request()->header("user-agent"), "ZelvoApp/1.0");
  EXPECT_EQ(service.last_request()->header("content-type"), "application/json");
}

TEST_F(FeedbackTest, TheStoredEmailComesBeforeTheFormsAndLinuxStandsInForAMissingName) {
  service.on("POST", "/api_main_feedback.php", Reply{.body = R"({"success":true})"});
  struct Case {
    std::optional<std::string> stored;
    std::string extra;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"me@mail.ru", "", "me@mail.ru"},
      {" me@mail.ru ", "", " me@mail.ru "},
      {"  ", "", "arg@mail.ru"},
      {std::nullopt, "", "arg@mail.ru"},
  };
  for (const auto& c : cases) {
    update_config([&](Config& cfg) { cfg.user_email = c.stored; });
    ASSERT_TRUE(h.call("send_feedback", feedback(c.extra)).ok);
    EXPECT_EQ((*service.last_request()->json_body())["email"], c.sent) << c.stored.value_or("-");
  }
  // With neither a stored address nor one in the form, the key is still sent, empty. The same
  // holds for the kind that was not given and for the token, which this test never sets.
  update_config([](Config& cfg) { cfg.user_email.reset(); });
  ASSERT_TRUE(h.call("send_feedback", args(R"({"topic":"Идея: x","message":"y"})")).ok);
  EXPECT_EQ((*service.last_request()->json_body())["email"], "");
  EXPECT_EQ((*service.last_request()->json_body())["kind"], "");
  EXPECT_EQ((*service.last_request()->json_body())["token"], "");

  // Without the release file both uses of the system name must fall back together: the os field
  // and the end of the signature.
  std::filesystem::remove(state.machine_root / "etc/os-release");
  ASSERT_TRUE(h.call("send_feedback", feedback()).ok);
  const auto body = *service.last_request()->json_body();
  EXPECT_EQ(body["os"], "Linux");
  EXPECT_EQ(body["message"], "Не играет звук.\n\n— Studio " + std::string(build::version) + " · Linux");
}

TEST_F(FeedbackTest, TheAnswerDecidesWhateverTheStatus) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string error;
  };
  // Success needs a boolean true, whatever the HTTP status, so the string "true" fails. On failure
  // a string in error is passed on even when it is empty, as the 503 case shows. A non-string
  // error, or JSON that is not an object, gives the default text. A body that is not JSON gives
  // the parser's own message.
  const std::vector<Case> cases = {
      {500, R"({"success":true})", true, ""},
      {200, R"({"success":false})", false, "Не удалось отправить сообщение"},
      {200, R"({"success":"true"})", false, "Не удалось отправить сообщение"},
      {200, R"({"error":"Слишком часто"})", false, "Слишком часто"},
      {503, R"({"success":false,"error":""})", false, ""},
      {200, R"({"error":5})", false, "Не удалось отправить сообщение"},
      {200, R"(["success"])", false, "Не удалось отправить сообщение"},
      {200, "<html>oops</html>", false, json::parse_json_bytes("<html>oops</html>").error()},
  };
  for (const auto& c : cases) {
    service.on("POST", "/api_main_feedback.php", Reply{.status = c.status, .body = c.body});
    const auto answer = h.call("send_feedback", feedback());
    EXPECT_EQ(answer.ok, c.ok) << c.body;
    EXPECT_EQ(answer.value, c.ok ? json::Value(nullptr) : json::Value(c.error)) << c.body;
  }
  // Nothing is expected to listen on this port, so the connection itself fails and the fixed
  // offline text is returned instead of a service reply.
  home.set_env("ZV_SERVICE_URL", "http://127.0.0.1:1");
  EXPECT_EQ(h.call("send_feedback", feedback()).value, "Нет связи с сервером. Проверьте интернет.");
}

}  // namespace
}  // namespace zv::account
