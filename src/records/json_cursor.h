#pragma once
// The streaming reader under parse_json and every record reader. Record readers walk the text
// with it directly, so that a record error ("duplicate field", a wrong type) carries the position
// where the reader stood, and a value never has to be built only to be decoded again.
//
// Error positions follow one rule: an error found at the byte the reader is about to take is
// reported one column past it ("peek" errors); an error found after taking a value is reported
// at the reader's position; an error raised by a record without a position (a missing field, a
// wrong type) takes the position where the enclosing value ended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "records/json.h"

namespace zv::json {

namespace msg {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_unicode = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view unexpected_end_of_hex = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace msg

// A number as the text gave it.
using Number = std::variant<std::uint64_t, std::int64_t, double>;

// What a record reader saw where it wanted something else: "string \"x\"", "integer `5`", ...
std::string describe_number(const Number& n);
std::string describe_value(const Value& v);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

class Cursor {
 public:
  explicit Cursor(std::string_view input, bool check_utf8 = false)
      : s_(input), check_utf8_(check_utf8) {}

  // ---- the error (the first one wins; every reader stops at it) ----
  bool failed() const { return err_.has_value(); }
  const ParseError& error() const { return *err_; }
  bool fail_here(std::string_view message);  // at the reader's position; returns false
  bool fail_peek(std::string_view message);  // one past it
  bool fail_custom(std::string message);     // no position yet
  void fix_position();                       // gives a positionless error the current position
  std::optional<ParseError> take_error() { return std::exchange(err_, std::nullopt); }
  void restore_error(std::optional<ParseError> e) { err_ = std::move(e); }

  // ---- bytes ----
  std::optional<unsigned char> skip_space();  // skips white space, peeks the next byte
  std::optional<unsigned char> peek() const {
    if (i_ < s_.size()) return static_cast<unsigned char>(s_[i_]);
    return std::nullopt;
  }
  unsigned char peek_or_null() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0; }
  void eat() { ++i_; }
  std::size_t index() const { return i_; }

  // ---- nesting ----
  bool enter();  // false (with the error set) past the depth limit
  void leave() { ++depth_left_; }

  // ---- scalars ----
  bool parse_ident(std::string_view rest);                 // after the first letter
  bool parse_string(std::string& out);                     // after the opening quote
  bool skip_string();                                      // after the opening quote
  bool parse_number(bool positive, Number& out);           // after a '-' when negative
  // Reads the value that starts at the next byte and describes it for a type error, as
  // the record readers report a wrong type; sets the error ("invalid type: ..., expected ...").
  bool fail_invalid_type(std::string_view expected);

  // ---- containers ----
  // Arrays: after '[': has_next(first) -> true while an element follows; end_array() after the
  // loop takes ']' (or reports what stands there instead).
  bool has_next_element(bool& first, bool& more);
  bool end_array();
  // Objects: after '{': next_key(first, key, more); then object_colon(); end_object() after.
  bool next_key(bool& first, std::string& key, bool& more);
  bool object_colon();
  bool end_object();

  // ---- whole values ----
  bool parse_value(Value& out);
  bool skip_value();  // reads and drops one value (undeclared keys), under the same depth limit
  bool end();         // only white space may follow

 private:
  ParseError at(std::size_t index, std::string_view message) const;
  bool parse_hex4(std::uint16_t& out);
  bool parse_escape(std::string& out);
  bool parse_float(bool positive, std::size_t start, Number& out);

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = 128;
  bool check_utf8_;
  std::optional<ParseError> err_;
};

}  // namespace zv::json
