#pragma once
// A SubsState whose studio data and music folders lie in a scratch folder, with events recorded.
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "records/json.h"
#include "subs/subs_state.h"
#include "tests/support/fake_events.h"
#include "tests/support/scratch_dir.h"

namespace zv::subs::testing {

// Threads a SubsState starts (its `start_thread`), kept so a test can wait for every one of them,
// including those the first ones start.
struct KeptThreads {
  std::mutex mutex;
  std::vector<std::thread> threads;

  std::function<bool(std::function<void()>)> starter() {
    return [this](std::function<void()> body) {
      std::lock_guard lock(mutex);
      threads.emplace_back(std::move(body));
      return true;
    };
  }
  void join_all() {
    for (;;) {
      std::vector<std::thread> now;
      {
        std::lock_guard lock(mutex);
        now.swap(threads);
      }
      if (now.empty()) return;
      for (auto& t : now) t.join();
    }
  }
};

struct SubsFixture {
  zv::testing::ScratchDir scratch{"zv-subs"};
  zv::testing::ScopedFakeEvents events;
  SubsState state;

  SubsFixture() {
    const auto root = scratch.path();
    state.studio_dir = [root] { return std::optional(root / "studio"); };
    state.music_dir = [root] { return root / "music"; };
    state.token = [] { return std::string("tok-123"); };
    state.service_url = [] { return std::string("http://127.0.0.1:9"); };
    state.app_handle_set = true;
  }
  std::filesystem::path studio() const { return scratch.path() / "studio"; }
  std::filesystem::path projects() const { return scratch.path() / "music" / "Автомонтаж"; }

  // A project folder with project.json holding `text`.
  std::filesystem::path make_project(const std::string& id, const std::string& text = "{}") {
    const auto folder = projects() / id;
    std::filesystem::create_directories(folder);
    write(folder / "project.json", text);
    return folder;
  }
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static json::Value read(const std::filesystem::path& path) {
    auto v = json::parse_json(zv::testing::read_text(path));
    return v ? *v : json::Value("<unreadable>");
  }
};

}  // namespace zv::subs::testing
