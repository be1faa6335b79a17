// linkdl_preview: a local address the page's player plays a probed link from.

#include "linkdl/commands.h"
#include "linkdl/keys.h"
#include "linkdl/preview_proxy.h"

namespace zv::linkdl::cmd {

Result<json::Value> linkdl_preview(Linkdl& linkdl, commands::Context&, const commands::CallArgs& a) {
  const std::string& key = a.text("key");
  // A malformed key is "gone" before any work, the store's start-up included.
  if (!is_probe_key(key)) return error(error_reply_text(LdError{"gone", ""}));
  PreviewAnswer answer = linkdl_preview_job(linkdl.store(), key);
  if (!answer.reply) return error(error_reply_text(answer.error));
  return rec::to_value(*answer.reply);
}

}  // namespace zv::linkdl::cmd
