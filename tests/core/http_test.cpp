/*
 * Checks the HTTP client against real connections to a FakeService in the same process. A test
 * scripts replies with on(), sends through a client from make_client, then looks both at the
 * result and at the request as the service recorded it. Scripts must be in place before the
 * request that needs them is sent. The tests cover encoding of fields, redirects, time-outs,
 * pooled connections, streaming and refused input. Throughout, a failed result means that no
 * usable answer came, while an HTTP error status is still an answer.
 */
#include "core/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/fake_service.h"

namespace zv::platform {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::RecordedRequest;
using testing::Reply;

// The third setting is the client's own time-out, which the stall tests shorten to 200 ms or
// switch off with nullopt.
HttpClient make_client(HttpSettings settings = {"zv-test/1", 2s, 10s}) {
  auto client = HttpClient::create(std::move(settings));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(client.ok()) << client.error();
  return std::move(client).value();
}

// gtest builds a new fixture for each test, so scripts and recorded requests start out empty and
// request_count() covers one test alone.
class HttpClientTest : public ::testing::Test {
 protected:
  std::string url(const std::string& path) const { return service.base_url() + path; }

  FakeService service;
};

TEST_F(HttpClientTest, GetCarriesHeadersQueryAndUserAgent) {
  service.on("GET", "/hello", Reply{.status = 200, .body = "hi", .content_type = "text/plain", .headers = {{"X-Reply", "yes"}}});
  const HttpClient client = make_client();

  HttpRequest request;
  request.url = url("/hello?x=1");
  request.headers = {{"X-Token", "abc"}};
  // On a GET the form fields join the query already in the URL. The "&" and "=" in this value must
  // be escaped: sent raw, they would split it and give three query fields instead of the two
  // expected below.
  request.form = {{"q", "a b&c=d"}};
  auto response = client.send(request);

  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hi");
  // Set as "X-Reply" and looked up in lower case: header names are compared without regard to
  // case.
  EXPECT_EQ(response->header("x-reply"), "yes");
  EXPECT_EQ(response->header("content-type"), "text/plain");

  const auto seen = service.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "GET");
  EXPECT_EQ(seen->path, "/hello");
  EXPECT_EQ(seen->query_value("x"), "1");
  EXPECT_EQ(seen->query_value("q"), "a b&c=d");
  EXPECT_EQ(seen->query_fields.size(), 2u);
  EXPECT_EQ(seen->header("x-token"), "abc");
  EXPECT_EQ(seen->header("user-agent"), "zv-test/1");
}

TEST_F(HttpClientTest, FormPostEscapesEveryField) {
  service.on("POST", "/form", Reply{.body = "{}"});
  const HttpClient client = make_client();

  const HttpFields fields = {
      {"plain", "value"},           {"space name", "a b"},  {"amp", "x&y=z"},   {"plus", "1+1%"},
      {"unicode", "привет ünï"},   {"empty", ""},          {"slash", "/?#[]@"}, {"newline", "a\r\nb"},
  };
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = url("/form");
  request.form = fields;
  auto response = client.send(request);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);

  const auto seen = service.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_TRUE(seen->header("content-type").value_or("").starts_with("application/x-www-form-urlencoded"));
  // libcurl can add "Expect: 100-continue" to a POST and then wait for the server's go-ahead
  // before sending the body. The client must not send that header.
  EXPECT_FALSE(seen->header("expect"));
  EXPECT_EQ(seen->form.size(), fields.size());
  for (const auto& [name, value] : fields) EXPECT_EQ(seen->form_value(name), value) << name;
  // Escaped: the only separators in the body are those between the fields.
  EXPECT_EQ(std::count(seen->body.begin(), seen->body.end(), '&'), static_cast<long>(fields.size() - 1));
  // Eight fields give eight "=", the one of the empty value included, and seven "&". The
  // separators inside "x&y=z" must arrive as escapes or both counts would be too high.
  EXPECT_EQ(std::count(seen->body.begin(), seen->body.end(), '='), static_cast<long>(fields.size()));
}

TEST_F(HttpClientTest, PostSendsRawBodyAsIs) {
  service.on("POST", "/json", Reply{.status = 201, .body = "made"});
  const HttpClient client = make_client();

  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = url("/json");
  request.headers = {{"Content-Type", "application/json"}};
  // The spaces and "&" would change under form encoding, so an equal body on the other side shows
  // that it was left alone.
  request.body = std::string(5000, 'x') + R"({"a":"b & c"})";
  auto response = client.send(request);

  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "made");
  const auto seen = service.last_request();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, request.body);
  EXPECT_EQ(seen->header("content-type"), "application/json");
  EXPECT_TRUE(seen->form.empty());
}

// ok() tells only that an answer arrived. Callers have to look at the status themselves.
TEST_F(HttpClientTest, ErrorStatusesAreResponsesNotFailures) {
  const HttpClient client = make_client();
  for (const int status : {204, 400, 401, 403, 404, 429, 500, 503}) {
    const std::string path = "/status" + std::to_string(status);
    // A 204 reply has no body by definition, so none is scripted or expected for it.
    service.on("GET", path, Reply{.status = status, .body = status == 204 ? "" : "why " + std::to_string(status)});
    auto response = client.send({.url = url(path)});
    ASSERT_TRUE(response.ok()) << status << ": " << response.error();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->body, status == 204 ? "" : "why " + std::to_string(status));
  }
  // Paths without a script answer 404 and are recorded as well.
  auto unscripted = client.send({.url = url("/nowhere?a=1")});
  ASSERT_TRUE(unscripted.ok()) << unscripted.error();
  EXPECT_EQ(unscripted->status, 404);
  EXPECT_EQ(service.last_request()->path, "/nowhere");
  EXPECT_EQ(service.last_request()->query, "a=1");
}

TEST_F(HttpClientTest, FollowsRedirectsAndKeepsOnlyTheFinalResponse) {
  service.on("GET", "/old", Reply{.status = 302, .body = "moved body", .headers = {{"Location", "/new"}, {"X-Hop", "1"}}});
  // A 303 asks for the next request to be a GET, whatever the first one was. The POST below must
  // therefore reach "/new" as a GET, without its form.
  service.on("POST", "/old-post", Reply{.status = 303, .headers = {{"Location", "/new"}}});
  service.on("GET", "/new", Reply{.status = 200, .body = "final", .content_type = "text/plain"});
  const HttpClient client = make_client();

  auto response = client.send({.url = url("/old")});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "final");
  EXPECT_FALSE(response->header("location"));
  // libcurl passes on the headers of every response in a redirect chain, so those gathered from
  // the 302 have to be dropped when the next response begins.
  EXPECT_FALSE(response->header("x-hop"));

  auto after_post = client.send({.method = HttpMethod::post, .url = url("/old-post"), .form = {{"a", "1"}}});
  ASSERT_TRUE(after_post.ok()) << after_post.error();
  EXPECT_EQ(after_post->body, "final");
  EXPECT_EQ(service.last_request()->method, "GET");
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefused) {
  // If this were followed, the caller would get the content of a local file in place of a
  // service's reply.
  service.on("GET", "/to-file", Reply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
  const HttpClient client = make_client();
  auto response = client.send({.url = url("/to-file")});
  ASSERT_FALSE(response.ok());
  EXPECT_FALSE(is_timeout_error(response.error()));
}

TEST_F(HttpClientTest, AnHttpsOnlyClientRefusesPlainHopsAndStaysUsable) {
  FakeService secure(testing::test_tls());
  service.on("GET", "/plain", Reply{.body = "plain"});
  // The first hop is HTTPS and only its target is plain, so checking the URL given by the caller
  // is not enough: the rule has to hold for redirects too.
  secure.on("GET", "/down", Reply{.status = 302, .headers = {{"Location", url("/plain")}}});
  secure.on("GET", "/ok", Reply{.body = "fine"});
  HttpSettings settings{"zv-test/1", 2s, 10s};
  settings.https_only = true;
  // The client needs this file to accept the test service's certificate. The last check leaves it
  // out and must fail on the same URL.
  settings.ca_file = testing::test_tls().ca_file.string();
  const HttpClient client = make_client(settings);
  EXPECT_FALSE(client.send({.url = url("/plain")}).ok());
  EXPECT_FALSE(client.send({.url = secure.base_url() + "/down"}).ok());
  // Both refusals must come before anything is sent: the plain service saw neither the direct
  // request nor the redirected one.
  EXPECT_EQ(service.request_count(), 0u);
  // The handle of a failed call never serves the next one (libcurl would refuse its options).
  std::string body;
  auto streamed = client.send_streaming({.url = secure.base_url() + "/ok", .receive_buffer_bytes = 256 * 1024},
                                        [&](std::string_view chunk) {
                                          body += chunk;
                                          return true;
                                        },
                                        {});
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  EXPECT_EQ(body, "fine");
  // Without the authority's file the same service is not trusted.
  EXPECT_FALSE(make_client({"zv-test/1", 2s, 10s, true}).send({.url = secure.base_url() + "/ok"}).ok());
}

TEST_F(HttpClientTest, StalledReplyEndsWithTimeOut) {
  // Far longer than the test may take: only the client's time-out can end the wait.
  service.on("GET", "/stall", Reply{.body = "late", .delay = 600s});

  const HttpClient limited = make_client({"zv-test/1", 2s, 200ms});
  auto response = limited.send({.url = url("/stall")});
  ASSERT_FALSE(response.ok());
  // A time-out has to be recognisable from the error text alone, because callers get no other sign
  // of it. The tests for refused connections and redirects check that other failures are not
  // mistaken for one.
  EXPECT_TRUE(is_timeout_error(response.error())) << response.error();

  // A request's own time-out replaces the client's, here where the client has none.
  const HttpClient unlimited = make_client({"zv-test/1", 2s, std::nullopt});
  auto overridden = unlimited.send({.url = url("/stall"), .timeout = 200ms});
  ASSERT_FALSE(overridden.ok());
  EXPECT_TRUE(is_timeout_error(overridden.error())) << overridden.error();
}

TEST_F(HttpClientTest, RefusedConnectionIsAnErrorButNoTimeOut) {
  int closed_port = 0;
  {
    // Started only to get a port number. The port is read before the scope ends; after that
    // nothing listens there, and a connection is refused at once.
    FakeService gone;
    closed_port = gone.port();
  }
  const HttpClient client = make_client();
  auto response = client.send({.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x"});
  ASSERT_FALSE(response.ok());
  EXPECT_FALSE(response.error().empty());
  EXPECT_FALSE(is_timeout_error(response.error())) << response.error();
  EXPECT_FALSE(is_aborted_error(response.error()));
}

TEST_F(HttpClientTest, CopiesReuseOnePoolOfConnections) {
  service.on("GET", "/a", Reply{.body = "a"});
  const HttpClient original = make_client();
  const HttpClient copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  const HttpClient other = make_client();

  // The three calls run one after another on purpose. If two overlapped, the pooled connection
  // would be busy and the copy would have to open a second one.
  ASSERT_TRUE(original.send({.url = url("/a")}).ok());
  ASSERT_TRUE(copy.send({.url = url("/a")}).ok());
  ASSERT_TRUE(other.send({.url = url("/a")}).ok());

  const auto seen = service.requests();
  // remote_port is the client's end of the connection as the service sees it, so equal ports in
  // two requests mean a shared connection.
  ASSERT_EQ(seen.size(), 3u);
  // The copy's request came over the connection the original left open; the separate client
  // has a pool of its own.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_NE(seen[0].remote_port, seen[2].remote_port);
}

TEST_F(HttpClientTest, ManyThreadsSendThroughCopiesAtOnce) {
  // Sending the query back lets each thread tell its own answer from one meant for another thread.
  service.on("GET", "/echo", [](const RecordedRequest& request) { return Reply{.body = request.query}; });
  const HttpClient client = make_client();
  constexpr int thread_count = 12;
  constexpr int requests_per_thread = 8;

  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. Each
    // thread holds its own copy of the client, and these copies share one pool.
    threads.emplace_back([&good, t, copy = client, base = service.base_url()] {
      for (int i = 0; i < requests_per_thread; ++i) {
        const std::string query = "t=" + std::to_string(t) + "&i=" + std::to_string(i);
        auto response = copy.send({.url = base + "/echo?" + query});
        if (response.ok() && response->status == 200 && response->body == query) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // 12 threads with 8 requests each make 96. The count by the service shows in addition that no
  // request was sent twice.
  EXPECT_EQ(good.load(), thread_count * requests_per_thread);
  EXPECT_EQ(service.request_count(), static_cast<std::size_t>(thread_count * requests_per_thread));
}

TEST_F(HttpClientTest, StreamingDeliversBodyAndProgress) {
  std::string big(1 << 20, '\0');
  // The pattern repeats every 26 bytes, which does not divide the usual chunk sizes: a block of
  // 16384 bytes shifts the letters by 4, so swapped chunks would not match.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  service.on("GET", "/big", Reply{.body = big, .content_type = "application/octet-stream"});
  const HttpClient client = make_client();

  std::string received;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  auto status = client.send_streaming(
      {.url = url("/big")},
      [&](std::string_view chunk) {
        received.append(chunk);
        return true;
      },
      [&](std::uint64_t done, std::optional<std::uint64_t> total) { progress.emplace_back(done, total); });

  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, 200);
  // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of text twice.
  EXPECT_TRUE(received == big);
  ASSERT_GT(progress.size(), 1u);
  // The first number is the sum of bytes so far, not the size of a chunk, and no value may be
  // reported twice. The check for more than one entry above makes sure this loop has something to
  // compare.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
  EXPECT_EQ(progress.back().first, big.size());
  EXPECT_EQ(progress.back().second, big.size());
}

TEST_F(HttpClientTest, StreamingStopsWhenTheReceiverSaysSo) {
  // 4 MiB is too much to arrive in one chunk, so the receiver is certain to be called a second
  // time.
  service.on("GET", "/big", Reply{.body = std::string(4 << 20, 'z')});
  const HttpClient client = make_client();

  int chunks = 0;
  // Returning false ends the transfer. The first call gives 1 < 2 and goes on, the second gives 2
  // < 2 and stops, and no third call may follow.
  auto status = client.send_streaming({.url = url("/big")}, [&](std::string_view) { return ++chunks < 2; }, {});
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(is_aborted_error(status.error())) << status.error();
  EXPECT_EQ(chunks, 2);

  // The client is still usable after an abort.
  service.on("GET", "/small", Reply{.body = "ok"});
  auto after = client.send({.url = url("/small")});
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->body, "ok");
}

TEST_F(HttpClientTest, StreamingGivesErrorStatusWithItsBody) {
  service.on("GET", "/missing", Reply{.status = 404, .body = "no such file"});
  const HttpClient client = make_client();
  std::string received;
  auto status = client.send_streaming(
      {.url = url("/missing")},
      [&](std::string_view chunk) {
        received.append(chunk);
        return true;
      },
      {});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, 404);
  // The receiver also gets the body of an error reply. A caller that writes chunks to a file must
  // check the status before keeping what it wrote.
  EXPECT_EQ(received, "no such file");
}

TEST(HttpClient, RefusesUnusableSettings) {
  // A line break in the user agent would start a header of its own. Zero and negative times are
  // refused; having no limit is asked for with nullopt.
  const std::vector<HttpSettings> bad = {
      {"agent\r\nX-Injected: 1", std::nullopt, std::nullopt},
      {"agent", 0ms, std::nullopt},
      {"agent", std::nullopt, -5ms},
  };
  for (const auto& settings : bad) EXPECT_FALSE(HttpClient::create(settings).ok()) << settings.user_agent;
}

TEST_F(HttpClientTest, RefusesRequestsThatWouldNotSayWhatTheyMean) {
  service.on("GET", "/x", Reply{.body = "x"});
  const HttpClient client = make_client();
  // A line break would end the header and begin another, and "Bad:Name" would be read as a header
  // "Bad" with the value "Name: 1". The lone "\n" is tested apart from "\r\n" because either can
  // end a line.
  for (const HttpFields& headers : {HttpFields{{"X-A", "1\r\nX-Injected: 1"}}, HttpFields{{"X-A", "1\nX-Injected: 1"}},
                                    HttpFields{{"Bad:Name", "1"}}, HttpFields{{"", "1"}}}) {
    EXPECT_FALSE(client.send({.url = url("/x"), .headers = headers}).ok()) << headers[0].first;
  }
  // Zero would mean "no limit" to curl.
  EXPECT_FALSE(client.send({.url = url("/x"), .timeout = 0ms}).ok());
  // Refusal happens before sending: "/x" is scripted and would have answered, yet no request
  // arrived.
  EXPECT_EQ(service.request_count(), 0u);
}

TEST(FakeService, StopsPromptlyWhileAReplyIsHeldBack) {
  // Held by pointer so that the test can destroy the service at a chosen moment, while a call is
  // still waiting on it.
  auto service = std::make_unique<FakeService>();
  // Longer than the test's own time limit: the test only ends if stopping cuts the delay short.
  service->on("GET", "/stall", Reply{.body = "late", .delay = 600s});
  const HttpClient client = make_client({"zv-test/1", 2s, std::nullopt});

  // Written by the caller thread and read here only after join(), so it needs no lock.
  std::optional<Result<HttpResponse>> outcome;
  std::thread caller([&] { outcome.emplace(client.send({.url = service->base_url() + "/stall"})); });
  // Waiting for the request makes sure the call is held in the service when it stops. It also
  // means the thread has finished reading the service pointer, which reset() is about to clear.
  ASSERT_TRUE(service->wait_for_requests(1, 30s));
  service.reset();
  // The client has no time-out, so this join returns only because stopping the service ended the
  // call.
  caller.join();

  ASSERT_TRUE(outcome);
  // Either the held reply was released as "stopping" or the connection closed under it.
  if (outcome->ok()) {
    EXPECT_EQ((*outcome)->status, 503);
  }
}

}  // namespace
}  // namespace zv::platform
