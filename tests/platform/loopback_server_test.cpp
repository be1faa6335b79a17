/*
 * Sends hand-written HTTP requests to a loopback server over real connections and compares the raw
 * bytes that come back. A request reaches the handler only if its path has the form
 * /route/token/rest with that server's own token; the handler then answers through a reply writer.
 * Further tests press on the limits for head size, silence and open connections, on stopping, and
 * on which header values may pass. Handlers run while the test goes on, so what they share with it
 * is guarded by a mutex or is atomic.
 */
#include "platform/loopback_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/raw_http.h"

namespace zv::platform {
namespace {

using namespace std::chrono_literals;
using zv::testing::body_of;
using zv::testing::headers_of;
using zv::testing::raw_exchange;
using zv::testing::RawConnection;
using zv::testing::status_of;

// A server whose handler records the last request it saw and answers 200 with "ok".
struct Recording {
  std::mutex mutex;
  // Keeps all requests in the order they came; last() gives the newest and count() the number so
  // far.
  std::vector<LoopbackRequest> seen;
  // Declared last so that it is destroyed first: the handler uses mutex and seen, which must still
  // exist while the server goes away.
  std::unique_ptr<LoopbackServer> server;

  explicit Recording(LoopbackServerOptions options = {}) {
    auto started = LoopbackServer::start(
        [this](const LoopbackRequest& r, LoopbackReplyWriter& w) {
          {
            // The request is stored before the reply is sent, so a test that has its answer can
            // rely on last(). The lock ends with this block and is not held while writing to the
            // network.
            std::lock_guard lock(mutex);
            seen.push_back(r);
          }
          if (w.send_head(200, {{"Content-Length", "2"}})) w.send_body("ok");
        },
        std::move(options));
    if (!started) throw std::runtime_error(started.error());
    server = std::move(*started);
  }
  std::uint16_t port() const { return server->port(); }
  const std::string& token() const { return server->token(); }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
  // Needs at least one recorded request, as back() on an empty vector is undefined.
  LoopbackRequest last() {
    std::lock_guard lock(mutex);
    return seen.back();
  }
};

// Builds a complete request head. Text in extra must be whole header lines, each with its own
// CRLF, because the final CRLF here forms the blank line that ends the head.
std::string get(std::string_view path, std::string_view extra = "") {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n" + std::string(extra) + "\r\n";
}

TEST(LoopbackServer, TokenIsThirtyTwoLowerHexAndNewForEachServer) {
  // Both servers live at the same time, so their ports have to differ as well as their tokens.
  Recording a, b;
  for (const std::string* token : {&a.token(), &b.token()}) {
    ASSERT_EQ(token->size(), 32u);
    for (const char c : *token) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *token;
  }
  EXPECT_NE(a.token(), b.token());
  EXPECT_NE(a.port(), b.port());
  EXPECT_EQ(a.server->url("p", "abc"), "http://127.0.0.1:" + std::to_string(a.port()) + "/p/" + a.token() + "/abc");
}

TEST(LoopbackServer, TokenComparison) {
  EXPECT_TRUE(token_equal("0123456789abcdef", "0123456789abcdef"));
  EXPECT_FALSE(token_equal("0123456789abcdef", "0123456789abcdeF"));
  EXPECT_FALSE(token_equal("0123456789abcdef", "0123456789abcde"));
  EXPECT_FALSE(token_equal("", "a"));
  EXPECT_TRUE(token_equal("", ""));
}

TEST(LoopbackServer, PathsWithoutTheTokenGet404AndNeverReachTheHandler) {
  Recording s;
  const std::string t = s.token();
  std::string upper = t;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Near misses: a token one character short, one too long, in upper case, in the wrong segment,
  // or without the slash after it. That slash matters, since "/media/token/" with nothing behind
  // it is served in the next test.
  const std::vector<std::string> paths = {
      "/",           "",          "/p",
      "/p/",         "/p/" + t,   "//" + t + "/x",
      "/p/" + t.substr(1) + "/x", "/p/" + t + "0/x", "/p/" + upper + "/x",
      "/p/x/" + t + "/x",         "p/" + t + "/x",  "/p/%" + t + "/x",
  };
  for (const auto& path : paths) {
    const std::string answer = raw_exchange(s.port(), get(path));
    // The reply is the same for each path, so a caller cannot tell a wrong token from a malformed
    // path.
    EXPECT_EQ(answer, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n") << path;
  }
  EXPECT_EQ(s.count(), 0u);
}

TEST(LoopbackServer, HandlerSeesMethodRouteRestAndTheLastRangeHeader) {
  Recording s;
  const std::string path = "/media/" + s.token() + "/0123abcd/x?y=1";
  // Range is matched in any case and the later line wins, so "bytes=5-9" replaces "bytes=0-".
  // Spaces around names and values are trimmed.
  const std::string answer = raw_exchange(
      s.port(), "POST " + path + " HTTP/1.1\r\nHost: a\r\nRANGE: bytes=0-\r\nX-Other :  v  \r\nrange:  bytes=5-9 \r\n\r\n");
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  const LoopbackRequest r = s.last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, path);
  EXPECT_EQ(r.route, "media");
  EXPECT_EQ(r.rest, "0123abcd/x?y=1");
  ASSERT_TRUE(r.range);
  EXPECT_EQ(*r.range, "bytes=5-9");
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Host", "a"}, {"RANGE", "bytes=0-"}, {"X-Other", "v"}, {"range", "bytes=5-9"}};
  // The full list keeps both range lines, with their order and their spelling.
  EXPECT_EQ(r.headers, headers);

  raw_exchange(s.port(), get("/media/" + s.token() + "/"));
  EXPECT_FALSE(s.last().range);
  EXPECT_EQ(s.last().rest, "");
}

TEST(LoopbackServer, HeadsOverTheCapOrUnfinishedAreClosedWithoutAReply) {
  // The short receive timeout is for the silent client below, which would otherwise hold up the
  // test.
  Recording s(LoopbackServerOptions{.receive_timeout = 300ms});
  const std::string start = "GET /p/" + s.token() + "/k HTTP/1.1\r\nX: ";

  // 16,385 bytes without the blank line: closed, nothing sent.
  std::string over = start + std::string(16385 - start.size(), 'a');
  ASSERT_EQ(over.size(), 16385u);
  EXPECT_EQ(raw_exchange(s.port(), over), "");

  // A head that reaches its blank line within the bytes read is served, even past 16 KiB in all.
  std::string within = start + std::string(16380 - start.size(), 'a') + "\r\n\r\n";
  // 16380 bytes and the four that end the head make 16384, one less than the head refused above.
  EXPECT_EQ(status_of(raw_exchange(s.port(), within)), 200);

  // Half a head, then silence: the receive timeout closes it unanswered.
  {
    RawConnection c(s.port());
    c.send(start);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(c.read_all(), "");
    // Tells the server's close apart from the client giving up; both would leave the answer empty.
    EXPECT_FALSE(c.timed_out());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  }
  // The client leaves after half a head.
  {
    RawConnection c(s.port());
    c.send("GET /p/");
  }
  // Only the head that was completed within the limit reached the handler.
  EXPECT_EQ(s.count(), 1u);
}

TEST(LoopbackServer, ConnectionsAboveTheCapAreRefusedWhileTheOthersAreServed) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  // Atomic because two handlers may raise it at once while the test polls it without the mutex.
  std::atomic<int> entered{0};
  auto started = LoopbackServer::start(
      [&](const LoopbackRequest&, LoopbackReplyWriter& w) {
        ++entered;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        w.send_head(200, {{"Content-Length", "1"}});
        w.send_body("y");
      },
      LoopbackServerOptions{.max_connections = 2});
  ASSERT_TRUE(started);
  auto& server = **started;
  const std::string request = get("/p/" + server.token() + "/k");

  // Each exchange blocks until the handler is released, so each needs a thread of its own;
  // launch::async rules out deferred execution.
  std::vector<std::future<std::string>> held;
  for (int i = 0; i < 2; ++i)
    held.push_back(std::async(std::launch::async, [&] { return raw_exchange(server.port(), request); }));
  for (int i = 0; i < 200 && entered < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(entered, 2);
  EXPECT_EQ(server.active_connections(), 2u);

  // A third one gets 503 (or, when the close overtakes it, nothing) and never reaches the handler.
  const std::string third = raw_exchange(server.port(), request);
  EXPECT_TRUE(third.empty() || status_of(third) == 503) << third;
  EXPECT_EQ(entered, 2);

  {
    // Changing the flag under the mutex closes the gap between a handler's check of it and its
    // sleep, in which the wake-up would be lost.
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  for (auto& f : held) EXPECT_EQ(body_of(f.get()), "y");
  // Served ones free their places.
  for (int i = 0; i < 200 && server.active_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
  // The flag stays true, so this handler passes the wait at once.
  EXPECT_EQ(status_of(raw_exchange(server.port(), request)), 200);
}

TEST(LoopbackServer, HeadLinesFromOutsideCannotEndTheHead) {
  auto started = LoopbackServer::start([](const LoopbackRequest&, LoopbackReplyWriter& w) {
    // A header with CR, LF or NUL in its value, or a colon in its name, is left out whole and not
    // repaired; a tab is allowed. The explicit length of 3 keeps the NUL in "a\0b", where a plain
    // literal would end after "a".
    w.send_head(206, {{"content-type", "video/mp4; codecs=\"avc1\""},
                      {"x-bad", "a\r\nSet-Cookie: b"},
                      {"x-nul", std::string("a\0b", 3)},
                      {"x-tab", "a\tb"},
                      {"bad:name", "v"}});
  });
  ASSERT_TRUE(started);
  const std::string answer = raw_exchange((*started)->port(), get("/p/" + (*started)->token() + "/k"));
  EXPECT_EQ(answer,
            "HTTP/1.1 206 Partial Content\r\ncontent-type: video/mp4; codecs=\"avc1\"\r\nx-tab: a\tb\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(headers_of(answer), "content-type: video/mp4; codecs=\"avc1\"\r\nx-tab: a\tb\r\nConnection: close\r\n");
}

TEST(LoopbackServer, ShortRepliesAndReasonPhrases) {
  // The status comes from the end of the path, so one server can show several replies: ".../405"
  // answers 405.
  auto started = LoopbackServer::start([](const LoopbackRequest& r, LoopbackReplyWriter& w) {
    w.send_short(std::stoi(r.rest));
  });
  ASSERT_TRUE(started);
  const auto& s = **started;
  EXPECT_EQ(raw_exchange(s.port(), get("/p/" + s.token() + "/405")),
            "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(raw_exchange(s.port(), get("/p/" + s.token() + "/502")),
            "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(http_reason_phrase(416), "Range Not Satisfiable");
  // A code without a known phrase gives an empty string.
  EXPECT_EQ(http_reason_phrase(299), "");
}

TEST(LoopbackServer, AHandlerThatWritesNothingClosesTheConnection) {
  auto started = LoopbackServer::start([](const LoopbackRequest&, LoopbackReplyWriter&) {});
  ASSERT_TRUE(started);
  EXPECT_EQ(raw_exchange((*started)->port(), get("/p/" + (*started)->token() + "/k")), "");
}

TEST(LoopbackServer, StopEndsWaitingConnectionsAndRefusesNewOnes) {
  // With a receive timeout of 60 seconds, a close within 5 can only come from stop().
  Recording s(LoopbackServerOptions{.receive_timeout = 60s});
  const auto port = s.port();
  RawConnection waiting(port);
  waiting.send("GET /p/");
  // Waits until the server counts the connection; otherwise stop() might run before there is
  // anything to end.
  for (int i = 0; i < 200 && s.server->active_connections() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(s.server->active_connections(), 1u);
  const auto before = std::chrono::steady_clock::now();
  s.server->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(waiting.read_all(), "");
  // The braces matter: RawConnection(port); as a statement would declare a variable named port and
  // not connect to anything.
  EXPECT_THROW(RawConnection{port}, std::runtime_error);
}

TEST(RangeFilter, PassesOnlyPlainByteRanges) {
  struct Case {
    std::string value;
    bool passed;
  };
  // The filter looks at the prefix, the characters and the length, not at whether the ranges make
  // sense, so a bare "bytes=" passes. The prefix must be in lower case and spaces are refused.
  // "bytes=" has 6 characters, so 93 digits make 99, which passes, and 94 make 100, which does
  // not. Refusing CR and LF keeps a value from adding a header line.
  const std::vector<Case> cases = {
      {"bytes=0-", true},
      {"bytes=0-99,200-299", true},
      {"bytes=-500", true},
      {"bytes=", true},
      {"bytes=0-99, 200-299", false},
      {"Bytes=0-", false},
      {"items=0-1", false},
      {"bytes", false},
      {"bytes=0-1\r\nX: y", false},
      {"bytes=" + std::string(93, '1'), true},
      {"bytes=" + std::string(94, '1'), false},
  };
  for (const auto& c : cases) {
    const auto filtered = filter_range_value(c.value);
    EXPECT_EQ(filtered.has_value(), c.passed) << c.value;
    // A value that passes comes back unchanged, neither trimmed nor rewritten.
    if (filtered) {
      EXPECT_EQ(*filtered, c.value);
    }
  }
}

}  // namespace
}  // namespace zv::platform
