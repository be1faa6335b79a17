#pragma once
// The trimming commands: sfx_trim_file, sfx_trim_folder, sfx_trim_revert, sfx_trim_revert_file,
// sfx_trim_status.

#include "library/trim_jobs.h"

namespace zv::commands {
class Dispatcher;
}

namespace zv::library {

void register_trim_commands(commands::Dispatcher& d, TrimJobEnv env = {});

}  // namespace zv::library
