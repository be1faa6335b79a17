#pragma once
// What a page asks to drag out of a window, and the files that drag carries: the source itself,
// or a file made for the drag (a crop of a sound) that is deleted again unless it is dropped.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// The page's request, as prepare_drag_sequence receives it.
struct DragRequest {
  std::string path;
  std::optional<double> crop_start;
  std::optional<double> crop_duration;
  std::optional<std::string> target_name;
};

struct DragFiles {
  std::vector<std::string> paths;
  std::optional<std::filesystem::path> temporary;
};

}  // namespace zv
