// resolve_bridge through the dispatcher against the stand-in endpoint beside Resolve.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bridge/commands.h"
#include "core/http.h"
#include "core/log.h"
#include "records/files.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_relay.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::args;
using zv::testing::Reply;

json::Value parse(std::string_view text) { return *json::parse_json(text); }

// Registers the bridge commands on a test dispatcher, with a relay on the loopback interface and a
// scratch folder as app data. Tests change env after registration and expect the next call to
// follow, so the commands must see this very object. The functions in env capture this, so a
// fixture must stay where it was built.
struct RelayFixture {
  zv::testing::ScratchDir scratch{"zv-relay"};
  zv::testing::TempHome home;
  zv::testing::CommandHarness h;
  zv::testing::FakeRelay relay;
  BridgeEnv env;
  // A fixed clock makes the age of the info file exact, so the freshness limit can be tested to
  // the second.
  std::uint64_t now = 1'800'000'000;

  RelayFixture() {
    env.relay.app_dir = [this] { return std::optional(scratch.path()); };
    env.relay.unix_seconds = [this] { return now; };
    env.relay.timeout = 500ms;
    register_bridge_commands(h.d(), env);
  }
  // Without a body the key is left out altogether, while the text "null" sends a JSON null. Both
  // have to end up as a GET.
  zv::testing::Answer call(const std::string& path, const char* body = nullptr) {
    json::Value a = json::Value::object();
    a["path"] = path;
    if (body) a["body"] = parse(body);
    return h.call("resolve_bridge", a);
  }
  // Writes the info file by hand so that a test can give it any malformed content. The temporary
  // stream closes at the end of the statement, so the text is on disk before the next call reads
  // it.
  void write_info(const std::string& text) { std::ofstream(scratch.path() / "resolve_bridge.json") << text; }
};

TEST(ResolveBridgeRelay, PathRules) {
  // A path needs exactly one slash at the start. After it the accepted rows use ASCII letters and
  // digits, further slashes and the signs - _ . ? = &. Percent escapes, fragments, colons, plus
  // signs, spaces, control characters, backslashes and Cyrillic letters are refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/now", true},      {"/", true},          {"/tc?x=1&y=ab", true}, {"/a-b_c.d/e", true},
      {"", false},         {"now", false},       {"//now", false},       {"/n ow", false},
      {"/n%20w", false},   {"/now#x", false},    {"/a:b", false},        {"/a+b", false},
      {"/путь", false},    {"/now\n", false},    {"/now\\x", false}};
  for (const auto& [path, ok] : cases) EXPECT_EQ(is_relay_path(path), ok) << path;

  RelayFixture f;
  f.relay.announce(f.scratch.path(), static_cast<std::int64_t>(f.now));
  EXPECT_EQ(f.call("/n ow").value, "bad path");
  EXPECT_EQ(f.call("//now").value, "bad path");
  // The info file is fresh and the relay is listening, so a count of 0 shows that the path is
  // checked before any request goes out.
  EXPECT_EQ(f.relay.service().request_count(), 0u);
}

TEST(ResolveBridgeRelay, GetAndPostCarryTheTokenAndAnswersPassThrough) {
  RelayFixture f;
  f.relay.on("GET", "/now", Reply{200, R"({"project":"Фильм","page":"edit","timeline":null})"});
  f.relay.on("POST", "/page", Reply{200, "{}"});
  f.relay.on("GET", "/tc", Reply{200, R"({"tc":"01:00:00:00"})"});
  f.relay.announce(f.scratch.path(), static_cast<std::int64_t>(f.now) - 6);  // 6 s old: still fresh

  const auto now = f.call("/now");
  ASSERT_TRUE(now.ok) << now.value.dump();
  EXPECT_EQ(now.value, parse(R"({"project":"Фильм","page":"edit","timeline":null})"));
  const auto page = f.call("/page", R"({"page":"color"})");
  ASSERT_TRUE(page.ok) << page.value.dump();
  EXPECT_TRUE(f.call("/tc?x=1", "null").ok) << "a null body is a GET";

  const auto sent = f.relay.service().requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& r : sent) EXPECT_EQ(r.header("x-zv-token"), f.relay.token());
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_TRUE(sent[0].body.empty());
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].body, R"({"page":"color"})");
  EXPECT_EQ(sent[1].header("content-type"), "application/json");
  EXPECT_EQ(sent[2].method, "GET");
  // The query is split off on the relay's side: the reply registered for "/tc" also answers
  // "/tc?x=1".
  EXPECT_EQ(sent[2].query, "x=1");

  f.relay.on("POST", "/save", Reply{200, R"({"ok":true})"});
  // An empty object is still a body and makes the call a POST, unlike the null above.
  EXPECT_EQ(f.call("/save", "{}").value, parse(R"({"ok":true})"));
  EXPECT_EQ(f.relay.service().last_request()->body, "{}");
}

TEST(ResolveBridgeRelay, AMissingStaleOrInvalidFileIsOfflineWithoutAConnection) {
  RelayFixture f;
  f.relay.on("GET", "/now", Reply{200, "{}"});
  EXPECT_EQ(f.call("/now").value, "offline") << "no file";
  const auto port = std::to_string(f.relay.port());
  const std::string now = std::to_string(f.now);
  // Each text breaks one rule: 7 s old where 6 s still passed, no token, a repeated key, a port
  // above 65535, a time given as text, an array instead of an object, and text that is not JSON.
  // The smallest 64-bit time checks the age calculation, because subtracting it from the current
  // time would overflow a signed number.
  for (const std::string& text : std::vector<std::string>{
           R"({"port":)" + port + R"(,"token":"relay-secret-1","at":)" + std::to_string(f.now - 7) + "}",
           R"({"port":)" + port + R"(,"at":)" + now + "}",
           R"({"port":)" + port + R"(,"token":"t","at":)" + now + R"(,"at":)" + now + "}",
           R"({"port":70000,"token":"t","at":)" + now + "}",
           R"({"port":)" + port + R"(,"token":"t","at":"now"})",
           "[" + port + R"(,"t",)" + now + "]",
           R"({"port":)" + port + R"(,"token":"t","at":-9223372036854775808})",
           "not json"}) {
    f.write_info(text);
    EXPECT_EQ(f.call("/now").value, "offline") << text;
  }
  EXPECT_EQ(f.relay.service().request_count(), 0u);

  // The token file written last stays in place; only the folder lookup now fails.
  f.env.relay.app_dir = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(f.call("/now").value, "offline") << "no app data folder";

  // A time in the future is age 0; other keys are skipped.
  f.env.relay.app_dir = [&f] { return std::optional(f.scratch.path()); };
  f.write_info(R"({"extra":1,"port":)" + port + R"(,"token":"relay-secret-1","at":)" + std::to_string(f.now + 100) +
               "}");
  EXPECT_TRUE(f.call("/now").ok);
}

TEST(ResolveBridgeRelay, StatusAndBodyRules) {
  RelayFixture f;
  f.relay.announce(f.scratch.path(), static_cast<std::int64_t>(f.now));
  // A failure status passes on the reply's error text, even an empty one as for /d, and only a
  // reply without that key gets the general message. A success status needs a body that parses as
  // JSON, but it need not be an object.
  f.relay.on("GET", "/a", Reply{500, R"({"error":"no_project"})"});
  f.relay.on("GET", "/b", Reply{404, "{}"});
  f.relay.on("GET", "/c", Reply{200, "<html>", "text/html"});
  f.relay.on("GET", "/d", Reply{500, R"({"error":""})"});
  f.relay.on("GET", "/e", Reply{200, "[1,2]"});
  EXPECT_EQ(f.call("/a").value, "no_project");
  EXPECT_EQ(f.call("/b").value, "ошибка моста");
  const auto c = f.call("/c");
  EXPECT_FALSE(c.ok);
  // Only the start is compared, as the rest of the message depends on the parser.
  EXPECT_TRUE(c.value.get<std::string>().starts_with("error decoding response body")) << c.value.dump();
  EXPECT_EQ(f.call("/d").value, "");
  EXPECT_EQ(f.call("/e").value, parse("[1,2]"));
}

TEST(ResolveBridgeRelay, NoListenerIsOfflineAtOnceAndASilentOneAfterTheLimit) {
  RelayFixture f;
  // A port that refuses: bound, then closed again.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 in this zeroed address, so the system picks a free one at bind, and
  // getsockname reads back which. The socket does not listen, so a connection to that port is
  // refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  f.write_info(R"({"port":)" + std::to_string(ntohs(addr.sin_port)) + R"(,"token":"t","at":)" + std::to_string(f.now) +
               "}");
  // With a limit of 20 s, finishing within 10 s can only come from the refusal and not from the
  // timeout.
  f.env.relay.timeout = 20s;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(f.call("/now").value, "offline");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "a refusal is no wait";

  // The relay now accepts but holds its reply for 5 s, so this time the 300 ms limit ends the
  // call.
  f.env.relay.timeout = 300ms;
  f.relay.on("GET", "/now", Reply{200, "{}", "application/json", {}, 5s});
  f.relay.announce(f.scratch.path(), static_cast<std::int64_t>(f.now));
  EXPECT_EQ(f.call("/now").value, "offline");
}

TEST(ResolveBridgeRelay, AProxyInTheEnvironmentIsNotUsed) {
  RelayFixture f;
  // A proxy that would refuse every request.
  for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) f.home.set_env(v, "http://127.0.0.1:9");
  // An inherited exception list could exempt the loopback address, and the control client would
  // then get through and prove nothing.
  for (const char* v : {"no_proxy", "NO_PROXY"}) f.home.unset_env(v);
  f.relay.on("GET", "/now", Reply{200, R"({"page":"edit"})"});
  f.relay.announce(f.scratch.path(), static_cast<std::int64_t>(f.now));

  // The control: a client that honours the environment does not get through.
  auto plain = HttpClient::create(HttpSettings{});
  ASSERT_TRUE(plain);
  HttpRequest request;
  request.url = f.relay.service().base_url() + "/now";
  request.headers = {{"x-zv-token", f.relay.token()}};
  const auto through_proxy = plain->send(request);
  EXPECT_TRUE(!through_proxy || through_proxy->status != 200);
  // Still 0 after the control, so the single request counted at the end must be the bridge
  // command's own.
  EXPECT_EQ(f.relay.service().request_count(), 0u);

  const auto now = f.call("/now");
  ASSERT_TRUE(now.ok) << now.value.dump();
  EXPECT_EQ(now.value["page"], "edit");
  EXPECT_EQ(f.relay.service().request_count(), 1u);
}

TEST(ResolveBridgeRelay, TheTokenIsNeverLogged) {
  RelayFixture f;
  zv::testing::reset_log_path();
  set_log_path(f.scratch.path() / "app.log");
  // One call gets an error status and the other asks for a path with no reply set up, so the log
  // is checked after two failed calls.
  f.relay.on("GET", "/b", Reply{404, "{}"});
  f.relay.announce(f.scratch.path(), static_cast<std::int64_t>(f.now));
  (void)f.call("/b");
  (void)f.call("/c");
  const auto log = files::read_file(f.scratch.path() / "app.log").value_or("");
  EXPECT_EQ(log.find(f.relay.token()), std::string::npos);
  // The log lies in the fixture's scratch folder, so the path is reset before that folder goes
  // away.
  zv::testing::reset_log_path();
}

}  // namespace
}  // namespace zv::bridge
