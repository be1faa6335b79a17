#pragma once
// A link-download store in scratch folders: linkdl.json's folder, the link-download folder and
// the music folder, with a stand-in download job and a steady clock the test moves.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "linkdl/store.h"
#include "tests/support/fake_events.h"
#include "tests/support/scratch_dir.h"

namespace zv::linkdl::testing {

using namespace std::chrono_literals;

struct StoreFolders {
  zv::testing::ScratchDir scratch{"zv-linkdl"};
  std::filesystem::path store_dir = scratch.path() / "app";
  std::filesystem::path work_dir = scratch.path() / "linkdl";
  std::filesystem::path music_dir = scratch.path() / "Music" / "Zelvo Studio";
  std::atomic<std::int64_t> steady_offset_ms{0};

  LinkdlEnv env(JobRunner job = {}) {
    LinkdlEnv e;
    e.store_dir = store_dir;
    e.work_dir = work_dir;
    e.music_dir = music_dir;
    e.run_job = std::move(job);
    e.steady_now = [this] {
      static const auto base = std::chrono::steady_clock::now();
      return base + std::chrono::milliseconds(steady_offset_ms.load());
    };
    return e;
  }
  std::filesystem::path store_file() const { return store_dir / "linkdl.json"; }
};

inline LdItem job(const std::string& id, const std::string& state = "queued") {
  LdItem item;
  item.id = id;
  item.key = "0123456789abcdef";
  item.state = state;
  item.site = "YouTube";
  return item;
}

// Polls until `done` holds or the limit passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

}  // namespace zv::linkdl::testing
