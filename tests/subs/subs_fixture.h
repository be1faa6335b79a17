#pragma once
// A SubsState whose studio data and music folders lie in a scratch folder, with events recorded.
#include <filesystem>
#include <fstream>
#include <string>

#include "records/json.h"
#include "subs/subs_state.h"
#include "tests/support/fake_events.h"
#include "tests/support/scratch_dir.h"

namespace zv::subs::testing {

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
