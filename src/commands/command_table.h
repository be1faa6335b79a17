#pragma once
// Every command the pages can call, as data: name, how its body runs, what the dispatcher hands
// it, the arguments in declaration order, the reply form, whether the body may answer an error,
// and the subsystem that owns the body. The dispatcher decodes, runs and answers by this table; subsystems only bind
// bodies to names, and a body must have the form its row names.

#include <cstdint>
#include <span>
#include <string_view>

#include "records/json.h"

namespace zv::commands {

// How a command's body runs, and so which form of body its name binds.
enum class Run : std::uint8_t {
  calling_thread,  // on the thread of the call (the main thread); answers with the value it returns
  blocking_pool,   // on the run time's blocking pool; answers with the value it returns
  blocking_text,   // on the blocking pool; answers with the JSON text it wrote (large replies)
  answers_later,   // gets the reply handle and answers by itself, later, from any thread
};

// The page's word for a row: "sync" commands run on the calling thread, every other one is "async".
inline constexpr bool is_sync(Run run) { return run == Run::calling_thread; }

// What the dispatcher hands a body besides the page's arguments: the application handle, the
// calling window, both, or neither. A body sees only what its row names.
enum class Inject : std::uint8_t { none, app, window, app_window };
inline constexpr bool injects_app(Inject i) { return i == Inject::app || i == Inject::app_window; }
inline constexpr bool injects_window(Inject i) { return i == Inject::window || i == Inject::app_window; }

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
  Run run;
  Inject inject;
  std::span<const ArgSpec> args;
  Reply reply;             // the form of every successful answer
  bool may_fail;           // the body can answer an error text (decoding and panics aside)
  std::string_view owner;  // the subsystem that owns the body
  // The answer of a call whose body threw, "{}" standing for what the exception said.
  std::string_view panic_answer = "Task execution failed: {}";
};

// All commands, sorted by name.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup in a table sorted by name (the program's by default); null when
// there is no such command.
const CommandSpec* find_command(std::string_view name);
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// Whether a successful answer has the row's reply form: the JSON type of the value (and of the
// items of lists and pairs); `json` and `opt_json` take anything.
bool has_reply_form(Reply form, const json::Value& value);

// The form's name as the table spells it ("text_list").
std::string_view reply_form_name(Reply form);

}  // namespace zv::commands
