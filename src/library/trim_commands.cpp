/*
 * Adapts the trim jobs to the dispatcher: a body takes its path or folder from the arguments, runs
 * the matching job function and turns the outcome into JSON, with a job's error text handed on.
 */
#include "library/trim_commands.h"

#include "commands/dispatcher.h"
#include "library/commands.h"
#include "commands/reply.h"

namespace zv::library {

using commands::CallArgs;
using commands::Context;
namespace reply = commands::reply;

namespace cmd {

Result<json::Value> sfx_trim_file(const LibraryEnv& lib, Context&, const CallArgs& a) {
  auto entry = library::sfx_trim_file(a.text("path"), lib.trim);
  if (!entry) return error(entry.error());
  return trim_answer_json(*entry);
}

Result<json::Value> sfx_trim_folder(const LibraryEnv& lib, Context&, const CallArgs& a) {
  auto counts = sfx_trim_job(a.text("folder"), lib.trim);
  if (!counts) return error(counts.error());
  return rec::to_value(*counts);
}

Result<json::Value> sfx_trim_revert(Context&, const CallArgs& a) {
  // Inside cmd the bare name is the command body itself, so the job function of the same name
  // needs the library:: prefix.
  if (auto st = library::sfx_trim_revert(a.text("folder")); !st) return error(st.error());
  return reply::nothing();
}

Result<json::Value> sfx_trim_revert_file(Context&, const CallArgs& a) {
  if (auto st = library::sfx_trim_revert_file(a.text("path")); !st) return error(st.error());
  return reply::nothing();
}

Result<json::Value> sfx_trim_status(const LibraryEnv& lib, Context&, const CallArgs&) {
  // No error path: an unreadable store loads as empty, so the answer then has empty lists and zero
  // bytes.
  const TrimStatus s = library::sfx_trim_status(lib.trim);
  return reply::trim_status(s.folders, s.off, s.dir, s.bytes);
}

}  // namespace cmd

}  // namespace zv::library
