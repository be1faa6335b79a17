/*
 * Connects the audio finder's commands to the functions that do the work, turning call arguments
 * into parameters and results into JSON. The search reads a stop flag that outlives a single call,
 * which is why audio_find clears it before scanning. Only the paged file list answers with an
 * error of its own.
 */
#include "library/finder_commands.h"

#include "library/commands.h"

namespace zv::library::cmd {

using commands::CallArgs;
using commands::Context;

Result<json::Value> audio_find(const LibraryEnv& lib, Context&, const CallArgs&) {
  // A stop given before this search belongs to an earlier one.
  if (lib.finder.stop != nullptr) lib.finder.stop->store(false, std::memory_order_relaxed);
  // Made an array up front, so a search that finds nothing answers [] and not null.
  json::Value out = json::Value::array();
  for (const FoundAudioFolder& folder : audio_find_scan(lib.finder)) out.push_back(rec::to_value(folder));
  return out;
}

Result<json::Value> audio_find_kind(const LibraryEnv& lib, Context&, const CallArgs& a) {
  return rec::to_value(audio_folder_kind(a.text("path"), lib.probe));
}

Result<json::Value> audio_find_files(const LibraryEnv&, Context&, const CallArgs& a) {
  const auto page = audio_folder_page(a.text("path"), a.get<std::uint64_t>("offset"), a.get<std::uint64_t>("limit"));
  if (!page) return error("Папка недоступна");
  return rec::to_value(*page);
}

Result<json::Value> audio_probe(const LibraryEnv& lib, Context&, const CallArgs& a) {
  return audio_probe_paths(a.get<std::vector<std::string>>("paths"), lib.probe);
}

}  // namespace zv::library::cmd
