/*
 * Redirects the home lookups of the whole process by changing its environment, and puts it back
 * afterwards. set_env and unset_env go through remember before they touch a variable, and the
 * destructor replays what saved_ holds. As the environment is shared, nested TempHomes must end in
 * reverse order of creation.
 */
#include "tests/support/temp_home.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace zv::testing {
namespace {

namespace fs = std::filesystem;

// A test may leave read-only folders behind; give the owner full access again so removal works
// without root.
void make_removable(const fs::path& root) {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  const auto options = fs::directory_options::skip_permission_denied;
  for (auto it = fs::recursive_directory_iterator(root, options, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator opens a folder only when it advances, so access granted here comes in time for
    // the walk to enter it. Links are passed over because fs::permissions would follow them and
    // change a target outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
}

}  // namespace

TempHome::TempHome() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "zv-home-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("TempHome: cannot create a folder in " + base.string());
  }
  path_ = buffer.data();
  set_env("HOME", path_.string());
  unset_env("XDG_DATA_HOME");
  unset_env("XDG_CONFIG_HOME");
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  if (fs::remove_all(path_, ec) == static_cast<std::uintmax_t>(-1) || ec) {
    make_removable(path_);
    fs::remove_all(path_, ec);
  }
}

fs::path TempHome::data_home() const { return path_ / ".local" / "share"; }

fs::path TempHome::config_home() const { return path_ / ".config"; }

void TempHome::set_env(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void TempHome::unset_env(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

void TempHome::remember(const std::string& name) {
  // Only the value from before the first change counts: after two set_env calls on HOME, the
  // original is still the one saved. An empty optional means the variable was unset.
  if (saved_.contains(name)) return;
  const char* value = ::getenv(name.c_str());
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

bool can_drop_to_user_without_home() { return ::geteuid() == 0; }

bool drop_to_user_without_home() {
  uid_t uid = 54321;
  while (::getpwuid(uid) != nullptr) ++uid;
  ::unsetenv("HOME");
  // The user id goes last: once setuid gives up root, setgroups and setgid would be refused.
  return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(uid)) == 0 && ::setuid(uid) == 0;
}

}  // namespace zv::testing
