#pragma once
// The program's JSON: one order-keeping value type, one strict reader and one writer, shared by
// every store, command reply and event payload.
//
// The reader accepts exactly one value surrounded by space, tab, CR or LF; nests at most 127 deep;
// keeps unsigned, signed and float numbers apart; and reports "<message> at line L column C" with
// byte columns. The writer escapes only '"', '\' and control characters and prints floats in the
// shortest form that reads back, with ".0" on whole numbers and null for non-finite values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/result.h"

namespace zv::json {

// Objects keep insertion order; assigning an existing key keeps its place.
using Value = nlohmann::ordered_json;
using Object = Value::object_t;

// A reader error: message and position (line from 1, byte column; line 0 when it has no position,
// as for errors found in an already parsed value).
struct ParseError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "<message> at line L column C", or the bare message when there is no position.
  std::string text() const;
};

Result<Value> parse_json(std::string_view text);
Result<Value> parse_json_bytes(std::string_view bytes);  // also checks that strings are UTF-8
// As parse_json, but the value must be an object ("expected an object" otherwise).
Result<Value> parse_json_object(std::string_view text);

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view bytes);

// Compact text: no spaces or line breaks.
std::string to_json_text(const Value& v);
void append_json_text(std::string& out, const Value& v);
// Two-space indented text, "{}" / "[]" for empty containers, no final line break.
std::string to_pretty_json(const Value& v);

// Number and text forms shared with the record writer.
void append_json_string(std::string& out, std::string_view s);
void append_f64(std::string& out, double v);  // null when not finite
void append_f32(std::string& out, float v);   // shortest form at 32-bit precision
std::string format_f64(double v);              // as written in JSON ("1.0", "1e300", "NaN" never)
std::string format_f32(float v);

// Builders. A non-finite float becomes null.
Value json_f64(double v);
Value json_string(std::string_view s);
Value json_opt_string(const std::optional<std::string>& s);
Value strings_to_json(const std::vector<std::string>& items);
Value map_to_json(const Object& map);

// The sound library's duration cache: path key -> (size in bytes, mtime in s, duration in s).
struct DurationEntry {
  std::uint64_t size_bytes = 0;
  std::uint64_t mtime_s = 0;
  double duration_s = 0;
};
template <class Map>
std::string durations_json(const Map& cache);

}  // namespace zv::json

// ---- implementation of the template ----
namespace zv::json {
template <class Map>
std::string durations_json(const Map& cache) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, e] : cache) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ":[";
    out += std::to_string(e.size_bytes);
    out += ',';
    out += std::to_string(e.mtime_s);
    out += ',';
    append_f64(out, e.duration_s);
    out += ']';
  }
  out += '}';
  return out;
}
}  // namespace zv::json
