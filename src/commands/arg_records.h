#pragma once
// Records that arrive as command arguments.

#include <cstdint>
#include <optional>
#include <string>

#include "records/record.h"

namespace zv::commands {

// One parameter to set on an effect control; the value is passed on exactly as sent.
struct ParamSet {
  std::string id;
  json::Value value;

  bool operator==(const ParamSet&) const = default;
  static const rec::Schema<ParamSet>& schema();
};

// The options of one link download.
struct StartOpts {
  std::uint32_t quality = 0;
  std::optional<double> from;  // start of the part to download, s
  std::optional<double> to;    // its end, s
  bool audio_only = false;
  std::optional<std::string> name;

  bool operator==(const StartOpts&) const = default;
  static const rec::Schema<StartOpts>& schema();
};

}  // namespace zv::commands
