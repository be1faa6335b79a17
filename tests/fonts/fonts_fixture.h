#pragma once
// What the fonts tests share: a throw-away home, a FontsState whose downloads go to an HTTPS fake
// service trusted through the tests' own authority, a settable clock, the DejaVu files of
// fonts-dejavu-core and the ZIP archives make_zips.py writes (made once per test binary).

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/http.h"
#include "core/log.h"
#include "core/service_clients.h"
#include "fonts/fonts_folder.h"
#include "fonts/fonts_state.h"
#include "records/files.h"
#include "tests/support/fake_service.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_ca.h"

namespace zv::fonts::testing {

namespace fs = std::filesystem;
using zv::testing::FakeService;
using zv::testing::Reply;

inline const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

inline std::string bytes_of(const fs::path& p) { return files::read_file(p).value(); }

// The archives of make_zips.py, plus protected.zip (zip -P), in one folder for the process.
inline const fs::path& zips() {
  static const fs::path dir = [] {
    static zv::testing::ScratchDir folder("zv-font-zips");
    const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
    const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/fonts/make_zips.py";
    const std::string run = "python3 " + q(script) + " " + q(folder.path()) + " " + q(kDejaVu / "DejaVuSerif.ttf") +
                            " " + q(kDejaVu / "DejaVuSansMono.ttf");
    if (std::system(run.c_str()) != 0) throw std::runtime_error("make_zips.py failed");
    const std::string secret = "cd " + q(folder.path()) + " && cp " + q(kDejaVu / "DejaVuSans.ttf") +
                               " locked.ttf && zip -q -P secret protected.zip locked.ttf && rm locked.ttf";
    if (std::system(secret.c_str()) != 0) throw std::runtime_error("zip -P failed");
    return folder.path();
  }();
  return dir;
}

// A client as the fonts client is made, trusting the tests' authority.
inline const HttpClient& test_client() {
  static const HttpClient client = [] {
    HttpSettings s = fonts_http_settings();
    s.ca_file = zv::testing::test_tls().ca_file.string();
    return HttpClient::create(s).value();
  }();
  return client;
}

class FontsTest : public ::testing::Test {
 protected:
  FontsTest() : https_(zv::testing::test_tls()) {
    state_.env.unix_seconds = [this] { return now_; };
    state_.env.http_client = []() -> const HttpClient& { return test_client(); };
    state_.env.base_url = [this] { return https_.base_url(); };
    state_.env.processes = [] { return std::optional<std::vector<bridge::ProcessEntry>>(std::in_place); };
    state_.env.fc_cache.clear();
    state_.env.builtin_text = [this] { return std::string_view(builtin_); };
    zv::testing::reset_log_path();
    set_log_path(log_dir_.path() / "app.log");
  }
  ~FontsTest() override { zv::testing::reset_log_path(); }

  std::string log_text() const { return files::read_file(log_dir_.path() / "app.log").value_or(""); }
  fs::path fonts_folder() const { return *fonts_dir(); }
  fs::path cache_folder() const { return *fonts_cache_dir(); }
  fs::path user_fonts() const { return home_.data_home() / "fonts"; }

  // Serves `body` at `path` of the HTTPS fake and gives its URL.
  std::string serve(const std::string& path, std::string body) {
    https_.on("GET", path, Reply{.body = std::move(body), .content_type = "application/octet-stream"});
    return https_.base_url() + path;
  }
  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : https_.requests()) n += r.path == path;
    return n;
  }

  zv::testing::TempHome home_;
  zv::testing::ScratchDir log_dir_{"zv-fonts-log"};
  FakeService https_;
  std::int64_t now_ = 1800000000;
  std::string builtin_ = R"({"v":"2026-11-07","tag_names":{},"occasions":[],"families":[{"id":"a","name":"A","files":[]}]})";
  FontsState state_;
};

}  // namespace zv::fonts::testing

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zv::fonts::testing {

// Makes one file impossible to delete (the immutable flag) for the object's life; ok() is false
// where the flag cannot be set (no CAP_LINUX_IMMUTABLE, or a file system without it).
class Undeletable {
 public:
  explicit Undeletable(const fs::path& p) : path_(p) { ok_ = set(true); }
  ~Undeletable() {
    if (ok_) set(false);
  }
  Undeletable(const Undeletable&) = delete;
  Undeletable& operator=(const Undeletable&) = delete;
  bool ok() const { return ok_; }

 private:
  bool set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  fs::path path_;
  bool ok_ = false;
};

inline void write_bytes(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  if (!files::write_file(p, bytes)) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace zv::fonts::testing
