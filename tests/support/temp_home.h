#pragma once
// TempHome: a throw-away home folder for one test. While it lives, HOME points at a fresh empty
// folder and XDG_DATA_HOME and XDG_CONFIG_HOME are unset, so every folder lookup lands inside it.
// On destruction every variable it changed is restored and the folder is removed.
//
//   zv::testing::TempHome home;
//   auto dir = zv::app_data_dir();   // == home.data_home() / "com.brantel.zelvostudio"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zv::testing {

class TempHome {
 public:
  TempHome();   // makes the folder and points HOME at it; throws std::runtime_error if it cannot
  ~TempHome();  // restores every changed variable, then removes the folder and all inside it

  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }  // the home folder itself
  std::filesystem::path data_home() const;    // <home>/.local/share (not created)
  std::filesystem::path config_home() const;  // <home>/.config (not created)

  void set_env(const std::string& name, const std::string& value);  // restored on destruction
  void unset_env(const std::string& name);                          // restored on destruction

 private:
  void remember(const std::string& name);

  std::filesystem::path path_;
  std::map<std::string, std::optional<std::string>> saved_;  // first value seen of each variable
};

// True when this process may switch to another user id (it runs as root), which
// drop_to_user_without_home needs.
bool can_drop_to_user_without_home();

// For a forked test child only (EXPECT_EXIT): unsets HOME and switches to a user id that has no
// passwd entry, so no home folder can be found at all. Irreversible; false when it fails.
bool drop_to_user_without_home();

}  // namespace zv::testing
