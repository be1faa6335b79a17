/*
 * Adapts the cloud library's functions to the command interface: each body reads its arguments,
 * calls one function and wraps the outcome. Downloads pass their error on to the caller, while the
 * music queries turn an exception into an empty array.
 */
#include "library/cloud_commands.h"

#include <exception>

#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "library/cloud_files.h"
#include "library/readable_copy.h"

namespace zv::library {

using commands::CallArgs;
using commands::Context;

namespace {

Result<json::Value> text_reply(Result<std::string> path) {
  if (!path) return std::move(path).take_error();
  return commands::reply::text(*path);
}

// The queries answer [] when their work fails, as they answer without a manifest.
Result<json::Value> or_empty(const std::function<json::Value()>& query) {
  try {
    return query();
  } catch (const std::exception&) {
    return json::Value::array();
  }
}

}  // namespace

namespace cmd {

Result<json::Value> cloud_lib_download(Context&, const CallArgs& a) {
  return text_reply(cloud_file_download(a.text("file"), a.opt<std::string>("kind")));
}

Result<json::Value> cloud_music_cache(Context&, const CallArgs& a) {
  // The library:: prefix is needed: inside cmd the plain name finds this command instead of the
  // function it wraps.
  return text_reply(library::cloud_music_cache(a.text("file")));
}

Result<json::Value> cloud_music_folder(Context&, const CallArgs& a) {
  // Read outside or_empty, so its catch covers the query alone and not the reading of arguments.
  const std::string folder = a.text("folder");
  return or_empty([&] { return library::cloud_music_folder(folder); });
}

Result<json::Value> cloud_music_info(Context&, const CallArgs& a) {
  const auto files = a.get<std::vector<std::string>>("files");
  return or_empty([&] { return library::cloud_music_info(files); });
}

Result<json::Value> cloud_music_rows(Context&, const CallArgs& a) {
  const std::uint64_t limit = a.get<std::uint64_t>("limit");
  return or_empty([&] { return library::cloud_music_rows(limit); });
}

}  // namespace cmd

}  // namespace zv::library
