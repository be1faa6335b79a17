/*
 * Turns a call's JSON arguments into typed values by following the command's table row.
 * decode_args walks the declared arguments in order, decode_arg finds the member and settles
 * absence, and convert_as picks the C++ type to hold. Values land at the same index as their
 * declaration, which CallArgs::slot relies on when it looks one up by key. Members the row does
 * not declare are ignored.
 */
#include "commands/args.h"

#include <fmt/format.h>

#include "records/record.h"

namespace zv::commands {

const std::optional<ArgValue>& CallArgs::slot(std::string_view key) const {
  if (spec_) {
    // The second bound covers a CallArgs built with fewer values than the row has arguments.
    for (std::size_t i = 0; i < spec_->args.size() && i < values_.size(); ++i) {
      if (spec_->args[i].key == key) return values_[i];
    }
  }
  throw std::logic_error("command has no argument " + std::string(key));
}

namespace {

template <class T>
Result<std::optional<ArgValue>> convert(const json::Value& v) {
  auto r = rec::from_value<T>(v);
  if (!r) return std::move(r).take_error();
  return std::optional<ArgValue>(ArgValue(std::move(r).value()));
}

Result<std::optional<ArgValue>> convert_as(ArgType type, const json::Value& v) {
  switch (type) {
    case ArgType::text: return convert<std::string>(v);
    case ArgType::boolean: return convert<bool>(v);
    case ArgType::f32: return convert<float>(v);
    case ArgType::f64: return convert<double>(v);
    case ArgType::i32: return convert<std::int32_t>(v);
    case ArgType::u32: return convert<std::uint32_t>(v);
    case ArgType::i64: return convert<std::int64_t>(v);
    case ArgType::u64: return convert<std::uint64_t>(v);
    case ArgType::text_list: return convert<std::vector<std::string>>(v);
    // Copied as sent, so a null in a required json argument is a present value.
    case ArgType::json: return std::optional<ArgValue>(ArgValue(v));
    case ArgType::param_set_list: return convert<std::vector<ParamSet>>(v);
    case ArgType::sfx_metadata: return convert<SfxMetadata>(v);
    case ArgType::start_opts: return convert<StartOpts>(v);
    case ArgType::json_list: return convert<std::vector<json::Value>>(v);
    case ArgType::i64_list: return convert<std::vector<std::int64_t>>(v);
    case ArgType::f64_list: return convert<std::vector<double>>(v);
    case ArgType::u32_list: return convert<std::vector<std::uint32_t>>(v);
    case ArgType::text_map: return convert<std::map<std::string, std::string>>(v);
  }
  return error("unknown argument type");
}

}  // namespace

Result<std::optional<ArgValue>> decode_arg(std::string_view command, const ArgSpec& arg, const json::Value& args) {
  // Stays null when args is not an object, so a call without arguments still decodes if each
  // declared one is optional.
  const json::Value* member = nullptr;
  if (args.is_object()) {
    for (const auto& [key, value] : args.get_ref<const json::Object&>()) {
      if (key == arg.key) {
        member = &value;
        break;
      }
    }
  }
  if (arg.optional) {
    // An explicit null counts as absent here, while a required argument hands its null to the
    // conversion.
    if (!member || member->is_null()) return std::optional<ArgValue>();
  } else if (!member) {
    return error(fmt::format("command {} missing required key {}", command, arg.key));
  }
  return convert_as(arg.type, *member);
}

Result<CallArgs> decode_args(const CommandSpec& spec, const json::Value& args) {
  std::vector<std::optional<ArgValue>> values;
  values.reserve(spec.args.size());
  for (const auto& arg : spec.args) {
    auto v = decode_arg(spec.name, arg, args);
    if (!v) return error(fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, v.error()));
    values.push_back(std::move(v).value());
  }
  return CallArgs(&spec, std::move(values));
}

}  // namespace zv::commands
