/*
 * Calls the registered engine commands by name with JSON arguments and checks the answers together
 * with what reached the two services behind them. Rig wires a fake helper, which logs its request
 * lines, and a fake web service, which supplies search expansions and counts its requests, to one
 * EnginesState and a command harness. The tests compare request text literally, so key order,
 * default limits and the running ids are part of what they fix.
 */
#include "engines/commands.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/engines/helper_fixture.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_service.h"

namespace zv::engines {
namespace {

using namespace std::chrono_literals;
using testing::args;
using testing::FakeService;
using testing::HelperHome;
using testing::Reply;

// The members build on each other in this order: the home must exist before the state, and the
// state before the commands are registered on it. The option callbacks hold the address of the
// rig, so it must not be copied or moved.
struct Rig {
  HelperHome home;
  FakeService service;
  std::string device = "00112233445566778899aabbccddeeff";
  EnginesState state{EnginesOptions{
      .expansion = {.device_id = [this] { return device; }, .service_base_url = [this] { return service.base_url(); }},
  }};
  testing::CommandHarness harness;
  Rig() { register_engines_commands(harness.d(), state); }

  testing::Answer call(const std::string& name, std::string_view arguments) {
    return harness.call(name, args(arguments));
  }
  json::Value last_request() const { return json::parse_json(home.requests().back()).value(); }
};

TEST(EnginesCommands, LoadAnswersTheServicesItemsOfTheFolders) {
  Rig rig;
  const auto folder = rig.home.sound_folder("sfx", {"glass break.wav", "sub/wind.flac", "notes.txt"});
  const auto answer = rig.call("sfx_ai_load", R"({"roots":[")" + folder.string() + R"("]})");
  ASSERT_TRUE(answer.ok) << answer.value;
  // Two of the three files count: the one in the subfolder is found, and notes.txt is not a sound.
  EXPECT_EQ(answer.value["items"].size(), 2u);
  EXPECT_EQ(answer.value["ok"], true);
  EXPECT_EQ(rig.call("sfx_ai_available", "{}").value, true);
}

TEST(EnginesCommands, WithoutTheModelsTheEntriesAreUnavailable) {
  Rig rig;
  // One missing file of the model set is enough to make the whole feature unavailable.
  std::filesystem::remove(rig.home.studio() / "models/clap_audio_int8.onnx");
  EXPECT_EQ(rig.call("sfx_ai_available", "{}").value, false);
  const auto answer = rig.call("sfx_ai_search", R"({"text":"rain","fast":true})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "models");
}

TEST(EnginesCommands, SearchesSendTheirDefaultsAndGivenLimits) {
  Rig rig;
  struct Case {
    const char* name;
    const char* arguments;
    const char* request;
  };
  // The requests are prefixes without a closing brace, because the id follows. Left-out limits
  // become 300 for sound search, 100 for similar sounds and 60 for music; null counts as left out,
  // but 0 is a real value and is kept. The search text goes out with its spaces and capitals
  // unchanged.
  const std::vector<Case> cases{
      {"sfx_ai_search", R"({"text":" Rain ","fast":true})", R"({"cmd":"search","text":" Rain ","limit":300,"qx":null)"},
      {"sfx_ai_search", R"({"text":"rain","limit":0,"fast":true})", R"({"cmd":"search","text":"rain","limit":0,"qx":null)"},
      {"sfx_ai_similar", R"({"path":"/a.wav"})", R"({"cmd":"similar","path":"/a.wav","limit":100)"},
      {"music_ai_search", R"({"text":"calm"})", R"({"cmd":"music_search","text":"calm","limit":60)"},
      {"music_ai_similar", R"({"path":"/m.mp3","limit":null})", R"({"cmd":"music_similar","path":"/m.mp3","limit":60)"},
      {"sfx_ai_names", R"({"paths":[]})", R"({"cmd":"names","paths":[])"},
  };
  for (const Case& c : cases) {
    const auto answer = rig.call(c.name, c.arguments);
    ASSERT_TRUE(answer.ok) << c.name << answer.value;
    EXPECT_TRUE(rig.home.requests().back().starts_with(c.request)) << rig.home.requests().back();
  }
  EXPECT_EQ(rig.service.request_count(), 0u);  // fast searches never asked the service
}

TEST(EnginesCommands, BadLimitsAreArgumentErrorsAndSendNothing) {
  Rig rig;
  // A negative number, a fraction, a string and 4294967296, which is 2 to the 32nd and so one more
  // than an unsigned 32-bit limit can hold.
  for (const char* limit : {"-1", "1.5", "\"ten\"", "4294967296"}) {
    const auto answer = rig.call("sfx_ai_search", std::string(R"({"text":"rain","limit":)") + limit + "}");
    EXPECT_FALSE(answer.ok) << limit;
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args `limit` for command `sfx_ai_search`"))
        << answer.value;
  }
  // Flags must be real booleans, so 1 is not taken as true, and in the next call one wrong element
  // spoils the whole list.
  EXPECT_FALSE(rig.call("sfx_ai_search", R"({"text":"rain","fast":1})").ok);
  EXPECT_FALSE(rig.call("sfx_ai_names", R"({"paths":[1]})").ok);
  EXPECT_TRUE(rig.home.requests().empty());
  EXPECT_EQ(rig.service.request_count(), 0u);
}

TEST(EnginesCommands, AMeaningSearchCarriesTheExpansionAndReportsIt) {
  Rig rig;
  // A tab parts each key from its value and a bar parts the terms. The reply has no line for
  // excluded terms or length, so these come out as an empty list and "any" in the expansion below.
  rig.service.on("POST", "/api_studio_sfxq.php", Reply{.body = "OK\nEN\texplosion|blast\nKIND\timpact"});
  const auto folder = rig.home.sound_folder("sfx", {"big explosion.wav", "blast far.wav", "rain.wav"});
  ASSERT_TRUE(rig.call("sfx_ai_load", R"({"roots":[")" + folder.string() + R"("]})").ok);

  // Nothing is stored for this text yet, and a fast search does not wait for the service, so it
  // runs without an expansion and says so.
  const auto fast = rig.call("sfx_ai_search", R"({"text":" Взрыв Ёлки ","fast":true})");
  ASSERT_TRUE(fast.ok) << fast.value;
  EXPECT_EQ(fast.value["qx"], false);
  EXPECT_EQ(fast.value["qxd"], nullptr);
  EXPECT_EQ(rig.service.request_count(), 0u);

  const auto full = rig.call("sfx_ai_search", R"({"text":" Взрыв Ёлки "})");
  ASSERT_TRUE(full.ok) << full.value;
  const std::string expansion = R"({"en":["explosion","blast"],"neg":[],"len":"any","kind":"impact"})";
  EXPECT_EQ(full.value["qx"], true);
  EXPECT_EQ(json::to_json_text(full.value["qxd"]), expansion);
  // qx and qxd follow the service's own keys.
  std::vector<std::string> keys;
  for (auto& [key, value] : full.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "items", "id", "qx", "qxd"}));
  // The id is 3 because the load and the fast search took 1 and 2. The helper receives the same
  // expansion that the caller sees in qxd.
  EXPECT_EQ(rig.home.requests().back(),
            R"({"cmd":"search","text":" Взрыв Ёлки ","limit":300,"qx":)" + expansion + R"(,"id":3})");
  EXPECT_EQ(rig.service.request_count(), 1u);

  // Without the outer spaces, in lower case and with е for ё this is the same query as before, so
  // even a fast search finds the stored expansion and the request count stays at 1.
  const auto again = rig.call("sfx_ai_search", R"({"text":"взрыв елки","fast":true})");
  EXPECT_EQ(again.value["qx"], true);
  EXPECT_EQ(rig.service.request_count(), 1u);
}

TEST(EnginesCommands, HelperErrorsPassUnchanged) {
  Rig rig;
  // With the helper's program gone it cannot be started, and each command must pass on the bare
  // error "helper".
  std::filesystem::remove(rig.home.studio() / "helper/vidazodi/vidazodi");
  for (const char* name : {"sfx_ai_similar", "music_ai_similar"}) {
    const auto answer = rig.call(name, R"({"path":"/x.wav"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "helper");
  }
  EXPECT_EQ(rig.call("sfx_ai_forget", R"({"path":"/x.wav"})").value, "helper");
  EXPECT_EQ(rig.call("sfx_ai_cancel", "{}").value, "helper");
}

TEST(EnginesCommands, ForgetSendsSoundsByDefaultAndTimesOut) {
  HelperHome home;
  // Makes the fake leave forget requests unanswered; it has to be set before the first call starts
  // the helper.
  home.home().set_env("ZV_FAKE_HELPER_SILENT", "forget");
  EnginesState state{EnginesOptions{.watch = {.forget_timeout = 1s}}};
  testing::CommandHarness harness;
  register_engines_commands(harness.d(), state);
  // The request as the service logged it; a slow start may log it after the call timed out.
  auto logged = [&](std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (home.requests().size() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    const auto requests = home.requests();
    // If the line never appears, this text makes the comparison fail readably instead of reading
    // past the end of the list.
    return requests.size() >= n ? requests[n - 1] : std::string("<not logged>");
  };
  const auto answer = harness.call("sfx_ai_forget", args(R"({"path":"/x.wav"})"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "timeout");
  EXPECT_EQ(logged(1), R"({"cmd":"forget","path":"/x.wav","music":false,"id":1})");
  EXPECT_EQ(harness.call("sfx_ai_forget", args(R"({"path":"/y.wav","music":null})")).value, "timeout");
  // A null flag means sounds, just like a missing one. The id is 2 because the request that timed
  // out has used up 1.
  EXPECT_EQ(logged(2), R"({"cmd":"forget","path":"/y.wav","music":false,"id":2})");
}

TEST(EnginesCommands, PauseAndForgetReachTheService) {
  Rig rig;
  ASSERT_TRUE(rig.call("sfx_ai_pause", R"({"paused":true})").ok);
  EXPECT_TRUE(rig.state.analysis.user_paused());
  ASSERT_TRUE(rig.call("sfx_ai_forget", R"({"path":"/x.wav","music":true})").ok);
  EXPECT_EQ(rig.home.requests().back(), R"({"cmd":"forget","path":"/x.wav","music":true,"id":2})");
  // Unlike the optional flags above, "paused" has no default, so leaving it out is an error.
  EXPECT_FALSE(rig.call("sfx_ai_pause", "{}").ok);
}

}  // namespace
}  // namespace zv::engines
