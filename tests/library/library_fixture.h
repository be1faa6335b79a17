#pragma once
// The library's commands on a dispatcher of their own (every answer checked against its row),
// inside a temporary home.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "audio/decode.h"
#include "library/commands.h"
#include "library/wav_writer.h"
#include "core/data_dirs.h"
#include "core/runtime.h"
#include "tests/support/temp_home.h"

namespace zv::library::testing {

// Writes `text` to `file`, making its folders first.
inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Three seconds of a steady level, 48 kHz mono, 16-bit, as a WAV file at `file`.
inline void write_steady_level_wav(const std::filesystem::path& file) {
  audio::DecodedAudio level;
  level.channels = 1;
  level.sample_rate = 48000;
  level.bits_per_sample = 16;
  level.samples.assign(3 * 48000, 0.5f);
  EXPECT_TRUE(write_wav_part(level, 0, level.frames(), 0, 0, file));
}

// The names in `folder`, sorted; none when it cannot be read.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct Answer {
  bool ok = false;
  json::Value value;
};

class LibraryCommands : public ::testing::Test {
 protected:
  LibraryCommands() : dispatcher_(app_, runtime_, {.check_replies = true}) {
    home_.unset_env("ZV_SERVICE_URL");
    register_library_commands(dispatcher_, env_);
  }

  Answer call(std::string name, json::Value args = json::Value::object()) {
    using namespace std::chrono_literals;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto fut = promise->get_future();
    commands::ReplyHandle reply([promise](bool ok, json::Value v) { promise->set_value(Answer{ok, std::move(v)}); });
    dispatcher_.invoke(commands::Call{std::move(name), std::move(args), nullptr, std::move(reply)});
    if (fut.wait_for(30s) != std::future_status::ready) return Answer{false, "<no answer>"};
    return fut.get();
  }
  json::Value ok_value(const std::string& name, json::Value args = json::Value::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.value.dump();
    return a.value;
  }
  std::string error_text(const std::string& name, json::Value args = json::Value::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << " succeeded: " << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }
  std::filesystem::path data_dir() const { return *app_data_dir(); }

  zv::testing::TempHome home_;
  LibraryEnv env_;
  commands::App app_;
  Runtime runtime_{1, 1};
  commands::Dispatcher dispatcher_;
};

}  // namespace zv::library::testing

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace zv::library::testing {

// Kills a child process in the middle of saving, several times over, and checks after each kill
// that `file` still holds one whole version. The child saves `version(i)` for i = 0, 1, 2, ...
// without end; `whole` says whether a text read back is one of the versions.
inline void expect_whole_after_kills(const std::filesystem::path& file, const std::function<void(int)>& save,
                                     const std::function<std::string(int)>& expected_text, int rounds = 20) {
  using namespace std::chrono_literals;
  for (int round = 0; round < rounds; ++round) {
    const std::string before = zv::testing::read_text(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(120);  // never outlives a parent that failed to kill it
      for (int i = 1;; ++i) save(i);
    }
    // Wait until the child has replaced the file at least once, then let it run into the middle of
    // another save (the kill lands at a different point each round).
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (zv::testing::read_text(file) == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1 + 2357 * round % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";
    const std::string after = zv::testing::read_text(file);
    bool whole = false;
    for (int i = 0; i < 2 && !whole; ++i) whole = after == expected_text(i);
    EXPECT_TRUE(whole) << "round " << round << ": the file holds " << after.size() << " bytes of neither version";
  }
}

}  // namespace zv::library::testing
