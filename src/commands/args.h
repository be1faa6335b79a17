#pragma once
// Decoding a call's arguments by its command's table row, and the decoded values a body reads.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/arg_records.h"
#include "commands/command_table.h"
#include "records/json.h"
#include "records/result.h"
#include "records/sfx_metadata.h"

namespace zv::commands {

using ArgValue = std::variant<std::string, bool, float, double, std::int32_t, std::uint32_t, std::int64_t,
                              std::uint64_t, std::vector<std::string>, json::Value, std::vector<ParamSet>,
                              SfxMetadata, StartOpts, std::vector<json::Value>, std::vector<std::int64_t>,
                              std::vector<double>, std::vector<std::uint32_t>, std::map<std::string, std::string>>;

// The decoded arguments of one call, in declaration order. Reading a key the row does not
// declare, or as another type, is a programming error (std::logic_error, caught at the boundary).
class CallArgs {
 public:
  CallArgs() = default;
  CallArgs(const CommandSpec* spec, std::vector<std::optional<ArgValue>> values)
      : spec_(spec), values_(std::move(values)) {}

  // A required argument, or an optional one known to be present.
  template <class T>
  const T& get(std::string_view key) const {
    const auto& v = slot(key);
    if (!v) throw std::logic_error("argument " + std::string(key) + " is absent");
    return as<T>(*v, key);
  }
  // An optional argument: null when absent.
  template <class T>
  const T* find(std::string_view key) const {
    const auto& v = slot(key);
    return v ? &as<T>(*v, key) : nullptr;
  }
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    const T* p = find<T>(key);
    return p ? std::optional<T>(*p) : std::nullopt;
  }

  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  bool flag(std::string_view key) const { return get<bool>(key); }

 private:
  const std::optional<ArgValue>& slot(std::string_view key) const;
  template <class T>
  static const T& as(const ArgValue& v, std::string_view key) {
    if (const T* p = std::get_if<T>(&v)) return *p;
    throw std::logic_error("argument " + std::string(key) + " read as the wrong type");
  }

  const CommandSpec* spec_ = nullptr;
  std::vector<std::optional<ArgValue>> values_;
};

// Decodes every argument of `spec` from the call's argument value, in declaration order; the first
// failure gives "invalid args `key` for command `name`: reason".
Result<CallArgs> decode_args(const CommandSpec& spec, const json::Value& args);

// One argument alone (the reason, unwrapped), for tests and the table's own checks.
Result<std::optional<ArgValue>> decode_arg(std::string_view command, const ArgSpec& arg, const json::Value& args);

}  // namespace zv::commands
