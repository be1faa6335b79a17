#pragma once
// The account's commands against the fake vendor service: a throw-away home, ZV_SERVICE_URL on
// the fake, a fake machine for the sign-in's description, and a dispatcher with the account's and
// the dispatcher's own commands (browser_login_cancel moves the same counter).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "account/account_state.h"
#include "account/commands.h"
#include "commands/builtin_commands.h"
#include "core/data_dirs.h"
#include "core/settings_store.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_service.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"

namespace zv::account {

class AccountTest : public ::testing::Test {
 protected:
  AccountTest() {
    home.set_env("ZV_SERVICE_URL", service.base_url());
    state.machine_root = home.path() / "machine";
    write_machine("proc/sys/kernel/ostype", "Linux\n");
    write_machine("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                                    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    write_machine("proc/cpuinfo", "processor\t: 0\nmodel name\t: AMD Ryzen 7 5800X\n");
    write_machine("proc/meminfo", "MemTotal:       16318412 kB\n");  // 15.6 GiB
    commands::register_builtin_commands(h.d(), builtins);
    register_account_commands(h.d(), state);
  }

  void write_machine(const std::string& relative, const std::string& text) {
    const auto path = state.machine_root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path config_file() const { return *app_data_dir() / "config.json"; }
  std::string config_text() const { return testing::read_text(config_file()); }

  testing::TempHome home;
  testing::FakeService service;
  commands::BuiltinState builtins;
  AccountState state{builtins.login_generation};
  testing::CommandHarness h;  // last: its calls end before the state they use goes
};

inline const std::string kPcInfo = "Linux 12 | AMD Ryzen 7 5800X | 15 GB RAM";

}  // namespace zv::account
