#pragma once
// Trims of silent starts and ends: the store (sfx_trims.json) and the form the pages receive.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/record.h"

namespace zv {

// One examined sound. Written with `out` only when present and `err` only when true.
struct TrimEntry {
  std::uint64_t size = 0;           // bytes of the source when examined
  std::uint64_t mtime = 0;          // its modification time then, s since 1970
  std::optional<std::string> out;   // the trimmed copy, when one was written
  double lead = 0;                  // s cut from the start
  double tail = 0;                  // s cut from the end
  double dur = 0;                   // s after trimming
  bool err = false;

  bool operator==(const TrimEntry&) const = default;
  static const rec::Schema<TrimEntry>& schema();
};

struct TrimDb {
  std::vector<std::string> folders;                       // trimmed as a whole
  std::unordered_map<std::string, TrimEntry> items;       // path key -> trim
  std::vector<std::string> files;                         // path keys trimmed one by one
  std::vector<std::string> off;                           // excluded from their folder's trim

  bool operator==(const TrimDb&) const = default;
  static const rec::Schema<TrimDb>& schema();
};

// A trim as a page sees it: {path, lead, tail, dur}, `path` only when the trimmed copy exists.
struct TrimInfo {
  std::optional<std::string> path;
  double lead = 0;
  double tail = 0;
  double dur = 0;

  static const rec::Schema<TrimInfo>& schema();
};

json::Value trim_to_json(const TrimInfo& t);

}  // namespace zv
