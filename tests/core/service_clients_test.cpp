/*
 * Checks which HTTP settings each client carries and where the account token and service address
 * come from. One table pairs the shared clients with their expected settings, and the tests loop
 * over it to check the user agent sent, the limits, and that all threads get one object. Local
 * fake servers, some of them over TLS, record what really arrives. The token and address tests use
 * a temporary home and environment, since both values are read afresh on every call.
 */
#include "core/service_clients.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "build_settings.h"
#include "core/settings_store.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::Reply;

const char* const browser_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36";

struct SharedClientCase {
  const char* name;
  // A function pointer, so the client is fetched only when a test calls it.
  const HttpClient& (*client)();
  HttpSettings expected;
};

// Keep this order: a later test reads the entries by index 0, 1 and 2.
std::vector<SharedClientCase> shared_clients() {
  return {
      {"app", &app_http_client, {"ZelvoApp/1.0", 6s, 40s}},
      {"fonts", &fonts_http_client, {"ZelvoStudio-Fonts", 15s, 120s, true}},
      {"browser", &browser_http_client, {browser_agent, 15s, std::nullopt}},
  };
}

TEST(SharedClients, EachSendsItsOwnUserAgent) {
  FakeService service;
  FakeService secure(testing::test_tls());
  service.on("GET", "/ping", Reply{.body = "pong"});
  secure.on("GET", "/ping", Reply{.body = "pong"});
  for (const auto& c : shared_clients()) {
    // The fonts client speaks https only; a copy of its settings trusts the tests' authority.
    HttpSettings trusting = c.expected;
    trusting.ca_file = testing::test_tls().ca_file.string();
    // The https-only entry is therefore built from the expected settings, not taken from
    // c.client(), whose own settings are compared in the next test.
    const HttpClient client = c.expected.https_only ? HttpClient::create(trusting).value() : c.client();
    auto response = client.send({.url = (c.expected.https_only ? secure : service).base_url() + "/ping"});
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error();
    EXPECT_EQ(response->body, "pong");
    const auto seen = (c.expected.https_only ? secure : service).last_request();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("user-agent"), c.expected.user_agent) << c.name;
  }
}

TEST(SharedClients, CarryTheirTimeLimits) {
  for (const auto& c : shared_clients()) {
    EXPECT_EQ(c.client().settings(), c.expected) << c.name;
  }
  EXPECT_EQ(app_http_settings(), shared_clients()[0].expected);
  EXPECT_EQ(fonts_http_settings(), shared_clients()[1].expected);
  EXPECT_EQ(browser_http_settings(), shared_clients()[2].expected);
}

TEST(SharedClients, AreMadeOnceForAllThreads) {
  for (const auto& c : shared_clients()) {
    std::vector<const HttpClient*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot, &c] { slot = &c.client(); });
    for (auto& thread : threads) thread.join();
    // Addresses are compared, so a separate client with equal settings would fail.
    for (const auto* client : seen) EXPECT_EQ(client, &c.client()) << c.name;
  }
}

TEST(SharedClients, TheFontsClientRefusesPlainHttpAndUntrustedCertificates) {
  FakeService service;
  FakeService secure(testing::test_tls());
  service.on("GET", "/ping", Reply{.body = "pong"});
  secure.on("GET", "/ping", Reply{.body = "pong"});
  EXPECT_FALSE(fonts_http_client().send({.url = service.base_url() + "/ping"}).ok());
  EXPECT_FALSE(fonts_http_client().send({.url = secure.base_url() + "/ping"}).ok()) << "not in the system's bundle";
  // Plain HTTP is refused before anything is sent, so the fake server must have seen nothing.
  EXPECT_EQ(service.request_count(), 0u);
}

TEST(SharedClients, UnbuildableSettingsFallBackToDefaults) {
  // The line feed in the user agent makes these settings unbuildable, as it would break the header
  // line.
  const HttpSettings broken{"bad\nagent", 6s, 40s};

  const HttpClient plain = build_client_or_fallback(broken, default_http_settings());
  EXPECT_EQ(plain.settings(), HttpSettings{});

  const HttpClient blocking = build_client_or_fallback(broken, default_blocking_http_settings());
  // The extra parentheses stop the macro from splitting the braces at their commas.
  EXPECT_EQ(blocking.settings(), (HttpSettings{"", std::nullopt, 30s}));

  // The fallback really sends no user agent.
  FakeService service;
  service.on("GET", "/ping", Reply{.body = "pong"});
  // ASSERT rather than EXPECT, because the next line dereferences the last request, which is there
  // only once one has arrived.
  ASSERT_TRUE(plain.send({.url = service.base_url() + "/ping"}).ok());
  EXPECT_FALSE(service.last_request()->header("user-agent"));

  // Buildable settings are kept.
  EXPECT_EQ(build_client_or_fallback(app_http_settings(), default_http_settings()).settings(), app_http_settings());
}

TEST(ServiceClient, IsBuiltPerCallerWithTheServiceAgentAndItsLimits) {
  EXPECT_EQ(service_http_settings(), (HttpSettings{"ZelvoApp/1.0", 5s, 15s}));
  const HttpClient client = service_http_client();
  EXPECT_EQ(client.settings(), service_http_settings());
  FakeService service;
  service.on("GET", "/ping", Reply{.body = "pong"});
  ASSERT_TRUE(client.send({.url = service.base_url() + "/ping"}).ok());
  EXPECT_EQ(service.last_request()->header("user-agent"), "ZelvoApp/1.0");
}

TEST(AccountToken, ReadsTheSettingsFileOnEveryCall) {
  testing::TempHome home;
  EXPECT_EQ(account_token(), "");  // no file at all
  update_config([](Config& c) { c.auth_token = "first"; });
  EXPECT_EQ(account_token(), "first");
  // Another writer of the file (a second sign-in, another process) is seen at once.
  Config config = load_config();
  config.auth_token = "second";
  save_config(config);
  EXPECT_EQ(account_token(), "second");
  // An unset token reads as an empty string, the same as no file at all.
  update_config([](Config& c) { c.auth_token.reset(); });
  EXPECT_EQ(account_token(), "");
}

TEST(ServiceBaseUrl, BuildSettingUnlessTheEnvironmentNamesAnother) {
  testing::TempHome home;
  std::string built(build::service_url);
  while (!built.empty() && built.back() == '/') built.pop_back();

  // The variable may be set where the tests run, so it is removed first to see the build setting.
  home.unset_env("ZV_SERVICE_URL");
  EXPECT_EQ(service_base_url(), built);

  struct Case {
    const char* value;
    std::string expected;
  };
  // Every trailing slash is dropped, so a path can be appended with one slash, and an empty
  // variable counts as unset.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:4567", "http://127.0.0.1:4567"},
      {"http://127.0.0.1:4567/", "http://127.0.0.1:4567"},
      {"https://staging.example//", "https://staging.example"},
      {"", built},
  };
  for (const auto& c : cases) {
    home.set_env("ZV_SERVICE_URL", c.value);  // read again on every call
    EXPECT_EQ(service_base_url(), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace zv
