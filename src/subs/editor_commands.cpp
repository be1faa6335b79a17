// The subtitle editor's commands: open, close, and forwarding a request to it.
#include "commands/reply.h"
#include "subs/commands.h"
#include "subs/editor_api.h"
#include "subs/editor_life.h"

namespace zv::subs::cmd {

// Gives {"port": n}, the port that subs_edit_api later looks up by project id for its requests.
Result<json::Value> subs_edit_open(SubsState& state, Context&, const CallArgs& a) {
  auto port = open_editor(state, a.text("id"));
  if (!port) return std::move(port).take_error();
  json::Value reply = json::Value::object();
  reply["port"] = *port;
  return reply;
}

// Success does not mean the editor has ended: a waiter thread may still be letting a render
// finish.
Result<json::Value> subs_edit_close(SubsState& state, Context&, const CallArgs& a) {
  if (auto closed = close_editor(state, a.text("id")); !closed.ok()) return std::move(closed).take_error();
  return commands::reply::nothing();
}

// The body stays a pointer, so forward_editor_api can tell a request without one (GET) from a
// POST.
Result<json::Value> subs_edit_api(SubsState& state, Context&, const CallArgs& a) {
  return forward_editor_api(state, a.text("id"), a.text("path"), a.find<json::Value>("body"));
}

}  // namespace zv::subs::cmd
