#pragma once
// The mux and conversion helper (linkmux.py) that joins, converts and cuts downloads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv::linkdl {

struct LinkEngine {
  std::filesystem::path program;
  std::vector<std::string> leading_args;
};

// ZV_LINK_PY (an interpreter) with ZV_LINK_SCRIPT, or the development copy of linkmux.py in the
// source tree when that is unset; else the helper program helper/vidazodi/vidazodi of the studio
// data folder with the tool word "linkmux", when helper/vidazodi/_internal/footage/linkmux.py is
// there too. Every named file must exist; none otherwise. Looks on disk on every call.
std::optional<LinkEngine> linkmux_helper_cmd();

// services/footage/linkmux.py of the source tree the program was built from.
std::filesystem::path linkmux_dev_script();

}  // namespace zv::linkdl
