/*
 * Runs the bridge's commands through a real dispatcher and checks their replies together with
 * their effect on disk and in the settings. A call goes in by name with JSON arguments, and the
 * reply handler passes the result back through a promise on which the test waits. Time and the
 * process list come from fixture fields, so a test makes a heartbeat stale or starts Resolve by
 * changing a variable. Files and settings live in a temporary home, which some tests take away to
 * see what the commands answer without one.
 */
#include "bridge/commands.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/resolve_folders.h"
#include "commands/dispatcher.h"
#include "core/runtime.h"
#include "core/settings_store.h"
#include "records/files.h"
#include "tests/support/temp_home.h"

namespace zv::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commands::ReplyHandle;

// What a command replied: with ok false, value holds the error instead of the result.
struct Answer {
  bool ok = false;
  json::Value value;
};

// The bridge's commands on a dispatcher of their own, in a home without Resolve overrides.
class BridgeCommands : public ::testing::Test {
 protected:
  // The dispatcher is built from app_ and runtime_, so those have to stay declared before it.
  BridgeCommands() : dispatcher_(app_, runtime_, {.check_replies = true}) {
    for (const char* v : {"ZV_RESOLVE_FUSION_DIR", "ZV_RESOLVE_SUPPORT_DIR"}) home_.unset_env(v);
    BridgeEnv& env = env_;
    // The clock reads now_ on each call, so a test can move time after registration. Its sleep
    // does nothing, so retries of an unreadable heartbeat cost no time.
    env.clock = BridgeClock{[this] { return now_; }, [](std::chrono::milliseconds) {}};
    env.processes = [this] {
      std::vector<ProcessEntry> out{{5, "bash", std::nullopt}};
      if (resolve_runs_) out.push_back({6, "resolve", std::nullopt});
      return std::optional(out);
    };
    register_bridge_commands(dispatcher_, env);
  }

  Answer call(std::string name, json::Value args = json::Value::object()) {
    // The promise is shared with the reply handler because a reply may arrive after the wait below
    // has given up; a local promise would be gone by then.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto fut = promise->get_future();
    ReplyHandle reply([promise](bool ok, json::Value v) { promise->set_value(Answer{ok, std::move(v)}); });
    dispatcher_.invoke(commands::Call{std::move(name), std::move(args), nullptr, std::move(reply)});
    // A command that never replies becomes a failed answer after ten seconds and does not hang the
    // test run.
    if (fut.wait_for(10s) != std::future_status::ready) return Answer{false, "<no answer>"};
    return fut.get();
  }
  json::Value ok_value(std::string name, json::Value args = json::Value::object()) {
    Answer a = call(name, std::move(args));
    // The name is copied into the call above, not moved, because this message still needs it.
    EXPECT_TRUE(a.ok) << name << ": " << a.value.dump();
    return a.value;
  }
  fs::path support() const { return home_.path() / ".local/share/DaVinciResolve"; }
  // Keeps the settings inside the temporary home when HOME itself goes away.
  void lose_home() {
    home_.set_env("XDG_DATA_HOME", home_.data_home().string());
    home_.unset_env("HOME");
  }

  zv::testing::TempHome home_;
  std::uint64_t now_ = 2'000'000;
  bool resolve_runs_ = false;
  commands::App app_;
  Runtime runtime_{2, 4};
  commands::Dispatcher dispatcher_;
  BridgeEnv env_;
};

TEST_F(BridgeCommands, BridgeAlive) {
  EXPECT_EQ(ok_value("davinci_bridge_alive"), false) << "no heartbeat";
  const fs::path bridge = support() / "Fusion/Scripts/Utility/Zelvo";
  fs::create_directories(bridge);
  ASSERT_TRUE(files::write_file(bridge / "heartbeat.txt", std::to_string(now_ - 1) + "\n"));
  EXPECT_EQ(ok_value("davinci_bridge_alive"), false) << "no Resolve process";
  resolve_runs_ = true;
  EXPECT_EQ(ok_value("davinci_bridge_alive"), true);
  // The heartbeat is now 11 seconds old, while Resolve still counts as running.
  now_ += 10;
  EXPECT_EQ(ok_value("davinci_bridge_alive"), false) << "stale heartbeat";
  // Time goes back first so that the heartbeat is fresh again and the missing home is the only
  // reason left for a false reply.
  now_ -= 10;
  lose_home();
  EXPECT_EQ(ok_value("davinci_bridge_alive"), false) << "no home";
}

TEST_F(BridgeCommands, UninstallRemovesOnlyTheProgramsFolders) {
  const fs::path templates = support() / "Fusion/Templates";
  EXPECT_EQ(ok_value("uninstall_effects_from_resolve"), nullptr);
  EXPECT_FALSE(fs::exists(support())) << "nothing there: nothing created";

  for (const char* kind : {"Effects", "Titles", "Generators"}) {
    fs::create_directories(templates / "Edit" / kind / "Zelvo Studio/sub");
    ASSERT_TRUE(files::write_file(templates / "Edit" / kind / "Zelvo Studio/sub/a.setting", "{}"));
  }
  // Two neighbours that must survive: another owner's folder beside the program's own, and a
  // folder with the program's name under a kind that uninstalling does not cover.
  fs::create_directories(templates / "Edit/Titles/Someone Else");
  fs::create_directories(templates / "Edit/Transitions/Zelvo Studio");
  EXPECT_EQ(ok_value("uninstall_effects_from_resolve"), nullptr);
  for (const char* kind : {"Effects", "Titles", "Generators"}) {
    EXPECT_FALSE(fs::exists(templates / "Edit" / kind / "Zelvo Studio")) << kind;
  }
  EXPECT_TRUE(fs::exists(templates / "Edit/Titles/Someone Else"));
  EXPECT_TRUE(fs::exists(templates / "Edit/Transitions/Zelvo Studio"));
}

TEST_F(BridgeCommands, UninstallsNeverOverlapAndEachAnswers) {
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 6; ++i) {
    // Each round puts a folder back while earlier uninstalls may still be at work, so the calls
    // compete for the same tree.
    fs::create_directories(*app_template_dir("titles") / std::to_string(i));
    // Each call blocks until its reply arrives, so it gets a thread of its own; the default launch
    // policy could defer the calls and run them one after another.
    answers.push_back(std::async(std::launch::async, [this] { return call("uninstall_effects_from_resolve"); }));
  }
  for (auto& a : answers) {
    const Answer got = a.get();
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.value, nullptr);
  }
  // The last uninstall was requested after the last folder was made, so nothing may remain once
  // the answers are in.
  EXPECT_FALSE(fs::exists(*app_template_dir("titles")));
}

TEST_F(BridgeCommands, TemplatesPathSetting) {
  const std::string shown = (support() / "Fusion/Templates").string();
  EXPECT_EQ(ok_value("get_resolve_templates_path_config"), shown);
  EXPECT_EQ(*resolve_templates_dir(), support() / "Fusion/Templates");

  // The spaces are part of the value: the path is stored, returned and used exactly as given,
  // without trimming.
  const std::string spaced = "  " + (home_.path() / "My Templates").string() + " ";
  EXPECT_EQ(ok_value("set_resolve_templates_path", {{"path", spaced}}), nullptr);
  EXPECT_EQ(load_config().resolve_templates_path, spaced);
  EXPECT_EQ(ok_value("get_resolve_templates_path_config"), spaced);
  EXPECT_EQ(resolve_templates_dir()->string(), spaced);
  // The kind is matched without regard to case, but the folder gets its fixed spelling: "TiTlEs"
  // leads to Edit/Titles.
  EXPECT_EQ(app_template_dir("TiTlEs")->string(), spaced + "/Edit/Titles/Zelvo Studio");
  EXPECT_FALSE(fs::exists(spaced)) << "the folder is not checked or made";

  // An empty path clears the setting instead of storing an empty string, so the default folder is
  // shown again.
  EXPECT_EQ(ok_value("set_resolve_templates_path", {{"path", ""}}), nullptr);
  EXPECT_EQ(load_config().resolve_templates_path, std::nullopt);
  EXPECT_EQ(ok_value("get_resolve_templates_path_config"), shown);

  // With no path stored, the default follows the support override.
  home_.set_env("ZV_RESOLVE_SUPPORT_DIR", (home_.path() / "Other").string());
  EXPECT_EQ(ok_value("get_resolve_templates_path_config"), (home_.path() / "Other/Fusion/Templates").string());
  home_.unset_env("ZV_RESOLVE_SUPPORT_DIR");

  lose_home();
  // Saving still works without HOME because the settings are found through XDG_DATA_HOME.
  EXPECT_EQ(ok_value("set_resolve_templates_path", {{"path", ""}}), nullptr);
  EXPECT_EQ(ok_value("get_resolve_templates_path_config"), "") << "no support folder known";
  // The same state has two forms: the command replies with an empty string, the function returns
  // no value.
  EXPECT_EQ(resolve_templates_dir(), std::nullopt);

  // Leaving the argument out is an error, unlike passing an empty path.
  const Answer missing = call("set_resolve_templates_path");
  EXPECT_FALSE(missing.ok);
}

TEST_F(BridgeCommands, DavinciPresentWhenItsSupportFolderExists) {
  EXPECT_EQ(ok_value("is_davinci_present"), false);
  // Only the parent is created, so that a plain file can take the place of the support folder.
  fs::create_directories(support().parent_path());
  ASSERT_TRUE(files::write_file(support(), "a file counts too"));
  EXPECT_EQ(ok_value("is_davinci_present"), true);
  fs::remove(support());
  fs::create_directories(support());
  EXPECT_EQ(ok_value("is_davinci_present"), true);
  // The default folder still exists at this point; the override alone decides, and its target does
  // not.
  home_.set_env("ZV_RESOLVE_SUPPORT_DIR", (home_.path() / "nowhere").string());
  EXPECT_EQ(ok_value("is_davinci_present"), false);
  home_.unset_env("ZV_RESOLVE_SUPPORT_DIR");
  lose_home();
  EXPECT_EQ(ok_value("is_davinci_present"), false);
}

TEST_F(BridgeCommands, AutoconnectState) {
  struct Case {
    // No value means that the flag is missing from the settings, which must give the same reply as
    // an explicit false.
    std::optional<bool> off_flag;
    const char* reply;
  };
  for (const Case c : {Case{std::nullopt, R"({"available":false,"on":true})"},
                       Case{false, R"({"available":false,"on":true})"},
                       Case{true, R"({"available":false,"on":false})"}}) {
    update_config([&](Config& cfg) {
      cfg.ui_flags.clear();
      // An unrelated flag set to true shows that only the named one is consulted.
      cfg.ui_flags["other"] = true;
      if (c.off_flag) cfg.ui_flags["wi_autoconnect_off"] = *c.off_flag;
    });
    // The stored flag says "off" while the reply says "on", so the value is inverted: true gives
    // "on":false. Comparing the dumped text also rules out extra fields.
    EXPECT_EQ(ok_value("wi_autoconnect_state").dump(), c.reply);
  }
}

}  // namespace
}  // namespace zv::bridge
