#include "linkdl/engine.h"

#include <cstdlib>
#include <system_error>

#include "build_settings.h"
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

fs::path linkmux_dev_script() { return fs::path(build::source_dir) / "services" / "footage" / "linkmux.py"; }

std::optional<LinkEngine> linkmux_helper_cmd() {
  const auto studio = studio_data_dir();
  if (const std::string python = env_text("ZV_LINK_PY"); !python.empty()) {
    const std::string chosen = env_text("ZV_LINK_SCRIPT");
    const fs::path script = chosen.empty() ? linkmux_dev_script() : fs::path(chosen);
    if (!present(python) || !present(script)) return std::nullopt;
    return LinkEngine{python, {script.string()}};
  }
  if (!studio) return std::nullopt;
  const fs::path helper = *studio / "helper" / "vidazodi" / "vidazodi";
  const fs::path helper_script = *studio / "helper" / "vidazodi" / "_internal" / "footage" / "linkmux.py";
  if (!present(helper) || !present(helper_script)) return std::nullopt;
  return LinkEngine{helper, {"linkmux"}};
}

}  // namespace zv::linkdl
