// The command on a probed link's storyboard sheets.

#include "linkdl/commands.h"
#include "linkdl/keys.h"
#include "linkdl/storyboard.h"

namespace zv::linkdl::cmd {

Result<json::Value> linkdl_storyboard(Linkdl& linkdl, commands::Context&, const commands::CallArgs& a) {
  const std::string key = a.text("key");
  LinkdlStore& store = linkdl.store();
  // A key that names no probe file is refused before any file is read.
  if (!is_probe_key(key)) return error(error_reply_text(LdError{"gone", ""}));
  StoryboardOutcome outcome = link_storyboard_job(store, key);
  if (!outcome.storyboard) return error(error_reply_text(outcome.error));
  return ld_storyboard_to_json(*outcome.storyboard);
}

}  // namespace zv::linkdl::cmd
