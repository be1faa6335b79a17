#include "linkdl/engine.h"

#include <cstdlib>
#include <system_error>

#include "core/data_dirs.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::optional<LinkEngine> linkmux_helper_cmd() {
  const auto studio = studio_data_dir();
  const fs::path helper_script =
      studio ? *studio / "helper" / "vidazodi" / "_internal" / "footage" / "linkmux.py" : fs::path();
  if (const std::string python = env_text("ZV_LINK_PY"); !python.empty()) {
    const std::string chosen = env_text("ZV_LINK_SCRIPT");
    const fs::path script = chosen.empty() ? helper_script : fs::path(chosen);
    if (script.empty() || !present(python) || !present(script)) return std::nullopt;
    return LinkEngine{python, {script.string()}};
  }
  if (!studio) return std::nullopt;
  const fs::path helper = *studio / "helper" / "vidazodi" / "vidazodi";
  if (!present(helper) || !present(helper_script)) return std::nullopt;
  return LinkEngine{helper, {"helper/vidazodi/_internal/footage/linkmux.py"}};
}

}  // namespace zv::linkdl
