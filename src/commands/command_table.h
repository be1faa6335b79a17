#pragma once
// Every command the pages can call, as data: name, kind, what the dispatcher injects, the
// arguments in declaration order, the reply form and the subsystem that owns the body. The
// dispatcher decodes and answers by this table; subsystems only bind bodies to names.

#include <cstdint>
#include <span>
#include <string_view>

namespace zv::commands {

enum class Kind : std::uint8_t { sync, async };

// What the dispatcher passes to a body besides the page's arguments.
enum class Inject : std::uint8_t { none, app, window, app_window };

enum class ArgType : std::uint8_t {
  text,
  boolean,
  f32,
  f64,
  i32,
  u32,
  i64,
  u64,
  text_list,
  json,            // any JSON value, passed on as sent
  param_set_list,  // list of ParamSet
  sfx_metadata,    // SfxMetadata
  start_opts,      // StartOpts of a link download
  json_list,       // a JSON array, elements passed on as sent
  i64_list,
  f64_list,
  u32_list,
  text_map,        // an object whose values are texts
};

// The JSON form of a successful reply.
enum class Reply : std::uint8_t {
  nothing,           // null
  boolean,
  text,
  opt_text,          // text or null
  f32,               // widened to a 64-bit float, null when not finite
  f64,
  u64,
  opt_u64,
  text_list,
  hotkey_failures,   // [[number, text], ...]
  opt_json,
  opt_cursor,        // [x, y] or null
  work_area,         // [x, y, width, height]
  installed_plugins,
  trim_status,
  sfx_metadata,
  cloud_switch,
  effect_list,
  preset_list,
  json,              // any JSON value (the reply forms of asynchronous commands are the owners')
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;  // missing or null means absent
};

struct CommandSpec {
  std::string_view name;
  Kind kind;
  Inject inject;
  std::span<const ArgSpec> args;
  Reply reply;
  bool may_fail;           // the body can answer an error text
  std::string_view owner;  // the subsystem that owns the body
};

// All commands, sorted by name.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup; null when there is no such command.
const CommandSpec* find_command(std::string_view name);

}  // namespace zv::commands
