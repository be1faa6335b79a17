#include "subs/commands.h"

#include "subs/styles.h"

namespace zv::subs {

void register_subs_commands(commands::Dispatcher& d, SubsState& state) { d.bind("subs_status", state, cmd::subs_status); }

}  // namespace zv::subs

namespace zv::subs::cmd {

Result<json::Value> subs_status(SubsState& state, commands::Context&, const commands::CallArgs&) {
  // The first subtitle command opens the way for the runners' progress events.
  state.app_handle_set.store(true, std::memory_order_release);
  return subs::subs_status(state);
}

}  // namespace zv::subs::cmd
