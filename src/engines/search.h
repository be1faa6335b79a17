#pragma once
// Searches by meaning and likeness through the AI helper service, and proposed names for sound
// files. Each turns its arguments into one helper request and passes the answer on; the text
// search of sounds first asks for an expansion of its query and reports it beside the results
// (`qx`, `qxd`).
//
// Threads: each blocks on the helper service, so it runs on the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/helper_service.h"
#include "engines/query_expansion.h"
#include "records/json.h"
#include "records/result.h"

namespace zv::engines {

inline constexpr std::uint32_t kSoundSearchLimit = 300;
inline constexpr std::uint32_t kSoundSimilarLimit = 100;
inline constexpr std::uint32_t kMusicSearchLimit = 60;

Result<json::Value> ai_search_task(HelperService& helper, QueryExpansion& expansion, const std::string& text,
                                   std::optional<std::uint32_t> limit, bool fast);
Result<json::Value> ai_similar_task(HelperService& helper, const std::string& path, std::optional<std::uint32_t> limit);
Result<json::Value> ai_music_search_task(HelperService& helper, const std::string& text,
                                         std::optional<std::uint32_t> limit);
Result<json::Value> ai_music_similar_task(HelperService& helper, const std::string& path,
                                          std::optional<std::uint32_t> limit);
Result<json::Value> ai_names_task(HelperService& helper, const std::vector<std::string>& paths);

}  // namespace zv::engines
