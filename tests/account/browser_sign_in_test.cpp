/*
 * Runs the browser sign-in over a real loopback socket, with a fake browser and a fake service at
 * its ends. A test starts browser_login, reads the port, state and challenge from the address the
 * command opens, plays the browser by sending raw HTTP to that port, then checks the command's
 * answer and the stored config. The fixture passes the challenge on to the service, which accepts
 * only a verifier that hashes to it, so opened() has to come before the callback. Tests about
 * waiting replace the clock and the sleep before they start the command. The parsing helpers are
 * tested first, without sockets.
 */
#include "account/browser_sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <vector>

#include "core/identity.h"
#include "tests/account/account_fixture.h"

namespace zv::account {
namespace {

using namespace std::chrono_literals;
using testing::Reply;

// A digest is 64 characters long, the length read_connect_url demands of "ch".
TEST(CodeChallenge, IsTheLowerHexSha256OfTheVerifiersCharacters) {
  EXPECT_EQ(code_challenge("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(code_challenge(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The RFC 7636 example's verifier, hashed as text (hex here, where the RFC encodes base64url).
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "13d31e961a1ad8ec2f16b10c4c982e0876a878ad6df144566ee1894acb70f9c3");
}

TEST(CallbackRequest, TargetAndQueryAsTheListenerReadsThem) {
  struct TargetCase {
    std::string request;
    std::optional<std::string> target;
  };
  // The target lies between the first two spaces of the first line, and the method is not checked,
  // as the POST row shows. Two spaces side by side leave an empty target, which counts as none.
  const std::vector<TargetCase> targets = {
      {"GET /cb?code=a&state=b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "/cb?code=a&state=b"},
      {"GET /favicon.ico HTTP/1.1\r\n", "/favicon.ico"},
      {"POST /cb?x HTTP/1.0\n", "/cb?x"},
      {"GET /cb?code=a", "/cb?code=a"},  // no second space: to the end of the line
      {"GET /cb?code=a\r\n", "/cb?code=a"},
      {"GET  HTTP/1.1\r\n", std::nullopt},
      {"hello\r\nGET /cb?code=a HTTP/1.1", std::nullopt},  // only the first line counts
      {"", std::nullopt},
  };
  for (const auto& c : targets) EXPECT_EQ(request_target(c.request), c.target) << c.request;

  struct QueryCase {
    std::string query;
    std::optional<std::string> code;
    std::optional<std::string> state;
  };
  // A key without "=" is absent while "code=" is present and empty, hence nullopt in one row and
  // "" in another. A pair splits at its first "=", so "state=x=y" keeps "x=y".
  const std::vector<QueryCase> queries = {
      {"code=abc&state=s1", "abc", "s1"},
      {"state=bad&code=abc&state=good", "abc", "good"},  // a later pair replaces an earlier one
      {"code=a%2Db&state=x=y", "a%2Db", "x=y"},           // values as they stand
      {"code&state=s&other=1&&", std::nullopt, "s"},
      {"code=&state=", "", ""},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : queries) {
    const auto parsed = parse_callback_query(c.query);
    EXPECT_EQ(parsed.code, c.code) << c.query;
    EXPECT_EQ(parsed.state, c.state) << c.query;
  }
}

TEST(CallbackRequest, CodeAndStateChecks) {
  // 32 characters; the cases below try 31, 33 and a change of letter case, since only an exact
  // match counts.
  const std::string state = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::optional<std::string> code;
    std::optional<std::string> state;
    bool valid;
  };
  // A valid code has 1 to 128 ASCII letters and digits: 128 pass, 129 do not. "ab%41" is refused
  // for its percent sign, although decoding would turn it into letters.
  const std::vector<Case> cases = {
      {"abcXYZ019", state, true},
      {std::string(128, 'a'), state, true},
      {std::string(129, 'a'), state, false},
      {"", state, false},
      {std::nullopt, state, false},
      {"ab-cd", state, false},
      {"ab%41", state, false},
      {"код", state, false},
      {"abc", std::nullopt, false},
      {"abc", "", false},
      {"abc", state.substr(0, 31), false},
      {"abc", state + "0", false},
      {"abc", "0123456789ABCDEF0123456789abcdef", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(callback_is_valid({c.code, c.state}, state), c.valid) << c.code.value_or("-") << " " << c.state.value_or("-");
}

// The browser: remembers each address the sign-in opens, and speaks raw HTTP to the listener.
class FakeBrowser {
 public:
  BrowserOpener opener() {
    return [this](const std::string& url) -> Status {
      std::lock_guard guard(mutex_);
      // Recorded under the lock and announced, because the command may open the address before or
      // after the test begins to wait for it.
      urls_.push_back(url);
      changed_.notify_all();
      return {};
    };
  }

  // The n-th address opened (from 1).
  std::string wait_for_url(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate also covers an address opened before the wait began. After 30 s the
    // placeholder text goes to read_connect_url, which reports it as a failure, so the test does
    // not hang here.
    if (!changed_.wait_for(lock, 30s, [&] { return urls_.size() >= n; })) return "<not opened>";
    return urls_[n - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> urls_;
};

// What the opened address tells the browser: the service's base, the listener's port, the state
// the callback must repeat, and the challenge.
struct ConnectPage {
  std::string base;
  int port = 0;
  std::string state;
  std::string ch;
};

ConnectPage read_connect_url(const std::string& url) {
  // The whole address has to match, so an extra parameter, another order or upper-case hex fails
  // the test.
  static const std::regex form(R"(^(.*)/studio_connect\.php\?port=(\d+)&state=([0-9a-f]{32})&ch=([0-9a-f]{64})$)");
  std::smatch m;
  if (!std::regex_match(url, m, form)) {
    // ADD_FAILURE rather than an ASSERT, which cannot be used in a function that returns a value;
    // the caller goes on with an empty page.
    ADD_FAILURE() << "not a connect address: " << url;
    return {};
  }
  return {m[1], std::stoi(m[2]), m[3], m[4]};
}

// Gives a connected socket the caller must close, or -1 when nothing accepts on the port.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // Limits each read to 30 s, so a listener that stays silent ends the read instead of hanging the
  // test.
  const timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Sends `request` as it is and reads the whole answer.
std::string talk(int port, const std::string& request) {
  const int fd = connect_to(port);
  // The tests compare with this text to show that a listener has been closed.
  if (fd < 0) return "<refused>";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[1024];
  // Reads until the listener closes the connection, which also ends its answer, so no length has
  // to be parsed. An error or the time limit ends the loop too, with whatever has arrived.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

std::string get(int port, const std::string& target) {
  return talk(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
}

// Answers are compared byte for byte, header order included. A status may bring a header of its
// own: "302 Found\r\nLocation: ..." puts Location directly after the status line.
std::string reply_of(const std::string& status) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// Joins the fake browser to the account fixture and plays the service's login page. The challenge
// and the reply are shared between the test and the service's handler, so both are touched only
// under the mutex.
class BrowserSignInTest : public AccountTest {
 protected:
  BrowserSignInTest() {
    state.open_browser = browser.opener();
    // The service's side of the exchange: the verifier must hash to the challenge it was shown.
    service.on("POST", "/api_login.php", [this](const testing::RecordedRequest& r) {
      std::lock_guard guard(mutex);
      // A sign-in that sent a verifier not matching its challenge would get the ERR reply, so each
      // successful test also proves the pair belongs together.
      const bool proven = code_challenge(r.form_value("verifier").value_or("")) == shown_challenge;
      return Reply{.body = proven ? exchange_reply : "ERR|bad verifier", .content_type = "text/plain"};
    });
  }

  // Reads the opened address and tells the service the challenge the browser carried there.
  ConnectPage opened(std::size_t n) {
    // Waits before taking the mutex, so the handler is not blocked meanwhile. With several
    // sign-ins the page read last sets the challenge the service expects.
    const ConnectPage page = read_connect_url(browser.wait_for_url(n));
    std::lock_guard guard(mutex);
    shown_challenge = page.ch;
    return page;
  }

  void reply_to_exchange(std::string reply) {
    std::lock_guard guard(mutex);
    exchange_reply = std::move(reply);
  }

  FakeBrowser browser;
  std::mutex mutex;
  std::string shown_challenge;
  // The token is the fourth field and the nickname the fifth; the blanks around the address check
  // that it is trimmed before it is stored.
  std::string exchange_reply = "OK|a|b|TOKEN|Nick|email= me@mail.ru ";
};

TEST_F(BrowserSignInTest, WrongRequestsAreTurnedAwayUntilTheRightCallbackSignsIn) {
  // send returns at once with a future, which leaves the test free to act as the browser while the
  // command waits.
  auto pending = h.send("browser_login", json::Value::object());
  const ConnectPage page = opened(1);
  EXPECT_EQ(page.base, service.base_url());

  // Anything that is no callback with a query gets 404, a bare "/cb" included; a callback whose
  // code or state fails the check gets 400.
  EXPECT_EQ(get(page.port, "/favicon.ico"), reply_of("404 Not Found"));
  EXPECT_EQ(get(page.port, "/cb"), reply_of("404 Not Found"));
  EXPECT_EQ(talk(page.port, "hello\r\n\r\n"), reply_of("404 Not Found"));
  // The last row has the right state first and a wrong one after it: the later pair counts, so it
  // is refused. "abc%31" is judged undecoded.
  const std::vector<std::string> refused = {
      "/cb?code=abc123&state=" + std::string(32, '0'),
      "/cb?code=abc123",
      "/cb?code=" + std::string(129, 'a') + "&state=" + page.state,
      "/cb?code=abc-123&state=" + page.state,
      "/cb?code=abc%31&state=" + page.state,
      "/cb?code=&state=" + page.state,
      "/cb?state=" + page.state + "&code=abc123&state=" + std::string(32, 'f'),
  };
  for (const auto& target : refused) EXPECT_EQ(get(page.port, target), reply_of("400 Bad Request")) << target;
  // A silent connection is read for 3 s at most, then turned away, and the wait goes on.
  EXPECT_EQ(talk(page.port, ""), reply_of("404 Not Found"));
  EXPECT_NE(pending.wait_for(0s), std::future_status::ready) << "the attempt still waits";
  // None of the refused requests may cause an exchange with the service.
  EXPECT_EQ(service.request_count(), 0u);

  // The reverse of the last refused row: a wrong state comes first and the right one replaces it.
  const std::string done = get(page.port, "/cb?state=" + std::string(32, '0') + "&code=abc123XYZ&state=" + page.state);
  // The address names the outcome, so the browser's answer can be written only once the exchange
  // has finished.
  EXPECT_EQ(done, reply_of("302 Found\r\nLocation: " + service.base_url() + "/studio_connect.php?done=ok"));
  ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
  const auto answer = pending.get();
  EXPECT_TRUE(answer.ok) << answer.value;
  // The command hands back the service's reply unchanged, blanks included, while the stored
  // address below is trimmed.
  EXPECT_EQ(answer.value, "OK|a|b|TOKEN|Nick|email= me@mail.ru ");

  const Config c = load_config();
  EXPECT_EQ(c.user_email, "me@mail.ru");
  EXPECT_EQ(c.auth_token, "TOKEN");
  EXPECT_EQ(c.nickname, "Nick");
  const auto seen = service.last_request();
  ASSERT_TRUE(seen);
  // The fields are checked by position, so their order is part of what this test fixes.
  ASSERT_EQ(seen->form_in_order.size(), 4u);
  EXPECT_EQ(seen->form_in_order[0], (std::pair<std::string, std::string>{"bcode", "abc123XYZ"}));
  EXPECT_EQ(seen->form_in_order[1].first, "verifier");
  EXPECT_EQ(seen->form_in_order[1].second.size(), 64u);
  EXPECT_EQ(seen->form_in_order[2], (std::pair<std::string, std::string>{"hwid", device_id()}));
  EXPECT_EQ(seen->form_in_order[3], (std::pair<std::string, std::string>{"pc_info", kPcInfo}));
  EXPECT_EQ(seen->header("user-agent"), "ZelvoApp/1.0");
  // Even the right state finds nobody listening after success, so one attempt accepts one
  // callback.
  EXPECT_EQ(get(page.port, "/cb?code=abc&state=" + page.state), "<refused>") << "the listener is closed";
}

TEST_F(BrowserSignInTest, AFailedExchangeSendsTheBrowserToFailAndStoresNothing) {
  // An earlier account is stored first, so a failed attempt that overwrote or cleared it would
  // show in the file's text.
  update_config([](Config& c) { c.user_email = "old@mail.ru"; });
  const std::string before = config_text();
  struct Case {
    std::string reply;
    std::string answer;
  };
  // An OK reply without a usable address (missing, "nobody" or empty) becomes the command's own
  // error. An ERR reply passes through as it is, even when it carries an email field.
  const std::vector<Case> cases = {
      {"OK|a|b|TOKEN|Nick", "ERROR|Сайт не прислал почту аккаунта"},
      {"OK|a|b|TOKEN|Nick|email=nobody", "ERROR|Сайт не прислал почту аккаунта"},
      {"OK|a|b|TOKEN|Nick|email=", "ERROR|Сайт не прислал почту аккаунта"},
      {"ERR|Код устарел", "ERR|Код устарел"},
      {"ERR|x|email=me@mail.ru", "ERR|x|email=me@mail.ru"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    reply_to_exchange(cases[i].reply);
    auto pending = h.send("browser_login", json::Value::object());
    // The fake browser counts addresses over the whole test, so the case with i = 1 has to wait
    // for the second one.
    const ConnectPage page = opened(i + 1);
    EXPECT_EQ(get(page.port, "/cb?code=c0de&state=" + page.state),
              reply_of("302 Found\r\nLocation: " + service.base_url() + "/studio_connect.php?done=fail"));
    const auto answer = pending.get();
    EXPECT_FALSE(answer.ok) << cases[i].reply;
    EXPECT_EQ(answer.value, cases[i].answer);
    // Comparing the whole text catches any changed setting, not only the account's.
    EXPECT_EQ(config_text(), before) << cases[i].reply;
  }
}

TEST_F(BrowserSignInTest, TheEmailFieldMayStandAnywhereInTheReply) {
  // The address takes the second field here, yet the token is still read from the fourth. Of two
  // addresses the first counts, unlike the callback's query, where the later pair does.
  reply_to_exchange("OK|email=first@mail.ru|b|T|Nick|email=second@mail.ru");
  auto pending = h.send("browser_login", json::Value::object());
  const ConnectPage page = opened(1);
  get(page.port, "/cb?code=c0de&state=" + page.state);
  EXPECT_TRUE(pending.get().ok);
  EXPECT_EQ(load_config().user_email, "first@mail.ru");
  EXPECT_EQ(load_config().auth_token, "T");
}

TEST_F(BrowserSignInTest, CancelEndsTheWaitBeforeItSleepsAgain) {
  // Time passes only in the sleeps, so a wait that missed the cancel would end in "timeout".
  std::mutex m;
  std::condition_variable cv;
  // These locals are shared with the command through the hooks below, so each access after it
  // starts takes m.
  std::vector<std::chrono::milliseconds> sleeps;
  bool go_on = false;
  auto clock = std::chrono::steady_clock::now();
  state.now = [&] {
    std::lock_guard guard(m);
    return clock;
  };
  state.sleep = [&](std::chrono::milliseconds d) {
    // Notes the pause, moves the clock on and then holds the command inside its sleep until the
    // test lets go. Waiting on cv frees m, so the test can look at the list meanwhile.
    std::unique_lock lock(m);
    sleeps.push_back(d);
    clock += d;
    cv.notify_all();
    cv.wait(lock, [&] { return go_on; });
  };
  auto pending = h.send("browser_login", json::Value::object());
  const ConnectPage page = opened(1);
  {
    std::unique_lock lock(m);
    // The cancel must arrive while the command is asleep; sending it before the first sleep would
    // test a different path.
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return !sleeps.empty(); }));
  }
  EXPECT_EQ(h.call("browser_login_cancel").value, nullptr);
  {
    std::lock_guard guard(m);
    // Set only after the cancel has been answered, so the command wakes to an attempt that is
    // already cancelled. It stays true, so any further sleep would not block.
    go_on = true;
  }
  cv.notify_all();
  const auto answer = pending.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "cancel");
  std::lock_guard guard(m);
  // A single entry shows that the cancel was seen right after waking; a second 150 ms would mean
  // another round had begun.
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{150ms}) << "noticed at the next look, one poll later";
  EXPECT_EQ(get(page.port, "/cb?code=abc&state=" + page.state), "<refused>");
}

// No cancel command is sent here: starting the second attempt is enough to end the first.
TEST_F(BrowserSignInTest, ASecondSignInCancelsTheFirst) {
  auto first = h.send("browser_login", json::Value::object());
  const ConnectPage first_page = opened(1);
  auto second = h.send("browser_login", json::Value::object());
  const ConnectPage second_page = opened(2);
  // Each attempt makes its own state and challenge, so a callback meant for one does not fit the
  // other.
  EXPECT_NE(first_page.state, second_page.state);
  EXPECT_NE(first_page.ch, second_page.ch);

  const auto cancelled = first.get();
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.value, "cancel");
  // Once the first answer is there its listener is gone, so a late browser tab finds nobody.
  EXPECT_EQ(get(first_page.port, "/cb?code=abc&state=" + first_page.state), "<refused>");

  get(second_page.port, "/cb?code=abc&state=" + second_page.state);
  // opened(2) left the second challenge with the service, so the exchange succeeds only with the
  // second attempt's verifier.
  EXPECT_TRUE(second.get().ok);
  EXPECT_EQ(load_config().auth_token, "TOKEN");
}

TEST_F(BrowserSignInTest, NothingArrivingEndsInTimeoutAtTheDeadline) {
  std::mutex m;
  const auto start = std::chrono::steady_clock::now();
  auto clock = start;
  // The command sees time only through this clock, which moves only in the sleep hook, so ten
  // minutes pass without real waiting.
  state.now = [&] {
    std::lock_guard guard(m);
    return clock;
  };
  state.sleep = [&](std::chrono::milliseconds d) {
    std::lock_guard guard(m);
    clock += d;
  };
  const auto answer = h.call("browser_login");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "timeout");
  std::lock_guard guard(m);
  // With 150 ms pauses, 4000 of them reach exactly 600 s, which is not yet past the deadline; the
  // next one makes 600.15 s, the upper bound below.
  EXPECT_GT(clock - start, 600s);
  EXPECT_LE(clock - start, 600s + 150ms);
}

TEST_F(BrowserSignInTest, ABrowserThatCannotBeOpenedEndsTheAttempt) {
  std::string url;
  // Keeps the address before failing, so the test can still find the port that was in use.
  state.open_browser = [&](const std::string& opened) -> Status {
    url = opened;
    return error("xdg-open: No such file or directory");
  };
  const auto answer = h.call("browser_login");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "xdg-open: No such file or directory");
  // The address already holds a full port, state and challenge, so the listener was set up before
  // the browser was tried; the refusal then shows that the failure closed it.
  const ConnectPage page = read_connect_url(url);
  EXPECT_EQ(get(page.port, "/cb?code=abc&state=" + page.state), "<refused>");
}

}  // namespace
}  // namespace zv::account
