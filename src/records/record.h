/*
 * Reads and writes C++ values as JSON through one Codec per type, chosen at compile time. An entry
 * point such as from_text makes a Cursor and calls the codec of the outermost type, which calls
 * the codecs of its elements or members in turn. A record's codec walks the Schema that the
 * record's schema() returns, and each Field there passes its member on to that member's codec.
 * Failure travels up as false: the text reader keeps the error in the cursor, the value reader in
 * a string. Entry points return either a whole result or the error, not a half-read record.
 */
#pragma once
// Records: plain structs described once by a schema (key, member, default or required), read from
// JSON text or an already parsed value and written back, all by the same generic code.
//
//   struct TrimEntry {
//     std::uint64_t size = 0;
//     ...
//     static const rec::Schema<TrimEntry>& schema();
//   };
//   const rec::Schema<TrimEntry>& TrimEntry::schema() {
//     static const rec::Schema<TrimEntry> s("TrimEntry",
//         rec::required("size", &TrimEntry::size),
//         rec::field("out", &TrimEntry::out),            // default: the member's initial value
//         rec::field("type", &X::type, std::string("sound")));
//     return s;
//   }
//
// Reading: an object (keys matched exactly, undeclared keys skipped, a repeated key refused with
// "duplicate field `k`", a missing key taking its default or refused with "missing field `k`") or
// an array of the values in declaration order. Types are never coerced; integers must fit their
// width. A null in a float field reads as that field's default (0 for a required one), so that
// one value that was not finite cannot make a whole store unreadable.
// Writing: compact text or a JSON value, every field in declaration order (unless a field is
// marked to be left out when empty), floats shortest, non-finite floats as null.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "records/json.h"
#include "records/json_cursor.h"
#include "records/result.h"

namespace zv::rec {

using json::Cursor;
using json::Value;

// A specialisation gives five static functions: expected names the type for error texts, read
// takes from a cursor, from_value from a parsed value, write appends text and to_value builds a
// value. A member whose type has no specialisation does not compile.
template <class T>
struct Codec;  // how one type is read and written; specialised below

// Matches a type with a static schema() that takes no arguments; this is what selects the record
// codec further down.
template <class T>
concept HasSchema = requires { T::schema(); };

// Matches exactly float and double. An optional double is not Floating, so a null in such a field
// empties it and does not bring back the field's default.
template <class T>
concept Floating = std::same_as<T, float> || std::same_as<T, double>;

// ---------------------------------------------------------------- scalar codecs

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static bool read(Cursor& c, bool& out) {
    // skip_space shows the next byte without taking it, and gives nothing at the end of the text.
    const auto p = c.skip_space();
    if (!p) return c.fail_peek(json::msg::eof_value);
    if (*p == 't') {
      c.eat();
      // Set before the rest of the word is checked, so out means nothing when read returns false.
      out = true;
      return c.parse_ident("rue");
    }
    if (*p == 'f') {
      c.eat();
      out = false;
      return c.parse_ident("alse");
    }
    return c.fail_invalid_type(expected());
  }
  static bool from_value(const Value& v, bool& out, std::string& err) {
    if (!v.is_boolean()) {
      err = json::invalid_type(json::describe_value(v), expected());
      return false;
    }
    out = v.get<bool>();
    return true;
  }
  static void write(std::string& out, bool v) { out += v ? "true" : "false"; }
  static Value to_value(bool v) { return Value(v); }
};

namespace detail {

// The type names that number errors show as what was expected, so a text in a uint32 field is
// reported against "u32".
template <class T>
constexpr const char* number_name() {
  if constexpr (std::same_as<T, std::uint8_t>) return "u8";
  else if constexpr (std::same_as<T, std::uint16_t>) return "u16";
  else if constexpr (std::same_as<T, std::uint32_t>) return "u32";
  else if constexpr (std::same_as<T, std::uint64_t>) return "u64";
  else if constexpr (std::same_as<T, std::int8_t>) return "i8";
  else if constexpr (std::same_as<T, std::int16_t>) return "i16";
  else if constexpr (std::same_as<T, std::int32_t>) return "i32";
  else if constexpr (std::same_as<T, std::int64_t>) return "i64";
  else if constexpr (std::same_as<T, float>) return "f32";
  else return "f64";
}

// Converts a number to T; on failure gives the error text.
template <class T>
bool number_to(const json::Number& n, T& out, std::string& err) {
  // A floating member takes whole numbers too. Large ones round to the nearest value the type
  // holds: 16777217 in a float becomes 16777216.
  if constexpr (Floating<T>) {
    if (auto* u = std::get_if<std::uint64_t>(&n)) out = static_cast<T>(*u);
    else if (auto* i = std::get_if<std::int64_t>(&n)) out = static_cast<T>(*i);
    else out = static_cast<T>(std::get<double>(n));
    return true;
  } else {
    // An integer member refuses a number held as a double even when it is whole, such as 3.0.
    if (std::holds_alternative<double>(n)) {
      err = json::invalid_type(json::describe_number(n), number_name<T>());
      return false;
    }
    bool fits;
    if (auto* u = std::get_if<std::uint64_t>(&n)) {
      // Compared as uint64 before the cast, so nothing wraps: 300 for a u8 fails against 255 and
      // out stays unchanged.
      fits = *u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
      if (fits) out = static_cast<T>(*u);
    } else {
      const auto i = std::get<std::int64_t>(n);
      // An unsigned target refuses a number held as int64. A signed one checks the lower bound, so
      // an i8 takes -128 and refuses -129.
      fits = std::is_signed_v<T> && i >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
      if (fits) out = static_cast<T>(i);
    }
    if (!fits) err = json::invalid_value(json::describe_number(n), number_name<T>());
    return fits;
  }
}

}  // namespace detail

// Covers the integer and floating types. bool has its own codec above, and char is shut out, so a
// char member does not compile.
template <class T>
  requires(std::is_arithmetic_v<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
struct Codec<T> {
  static std::string expected() { return detail::number_name<T>(); }
  static bool read(Cursor& c, T& out) {
    const auto p = c.skip_space();
    if (!p) return c.fail_peek(json::msg::eof_value);
    json::Number n;
    if (*p == '-') {
      // The minus is taken here and parse_number is told of it by the false flag. Without a minus
      // the first digit is left for parse_number to take.
      c.eat();
      if (!c.parse_number(false, n)) return false;
    } else if (*p >= '0' && *p <= '9') {
      if (!c.parse_number(true, n)) return false;
    } else {
      return c.fail_invalid_type(expected());
    }
    std::string err;
    if (!detail::number_to(n, out, err)) {
      // The number has already been read in full when its range fails. The position is fixed at
      // once, so the error belongs to the number and not to the end of the record around it.
      c.fail_custom(std::move(err));
      c.fix_position();
      return false;
    }
    return true;
  }
  static bool from_value(const Value& v, T& out, std::string& err) {
    json::Number n;
    // Unsigned is tested before the general integer case, so a number above the int64 range keeps
    // its value.
    if (v.is_number_unsigned()) n = v.get<std::uint64_t>();
    else if (v.is_number_integer()) n = v.get<std::int64_t>();
    else if (v.is_number_float()) n = v.get<double>();
    else {
      err = json::invalid_type(json::describe_value(v), expected());
      return false;
    }
    return detail::number_to(n, out, err);
  }
  // std::to_string promotes an 8-bit integer to int, so 65 is written as the digits 65 and not as
  // a letter.
  static void write(std::string& out, T v) {
    if constexpr (std::same_as<T, float>) json::append_f32(out, v);
    else if constexpr (std::same_as<T, double>) json::append_f64(out, v);
    else out += std::to_string(v);
  }
  // A float differs between the two forms: 0.1f is the text 0.1 in write, but here becomes the
  // double 0.10000000149011612.
  static Value to_value(T v) {
    if constexpr (Floating<T>) return json::json_f64(static_cast<double>(v));  // f32 widens
    else return Value(v);
  }
};

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static bool read(Cursor& c, std::string& out) {
    const auto p = c.skip_space();
    if (!p) return c.fail_peek(json::msg::eof_value);
    if (*p != '"') return c.fail_invalid_type(expected());
    // Takes the opening quote only; parse_string starts inside the string.
    c.eat();
    return c.parse_string(out);
  }
  static bool from_value(const Value& v, std::string& out, std::string& err) {
    if (!v.is_string()) {
      err = json::invalid_type(json::describe_value(v), expected());
      return false;
    }
    out = v.get<std::string>();
    return true;
  }
  static void write(std::string& out, const std::string& v) { json::append_json_string(out, v); }
  static Value to_value(const std::string& v) { return Value(v); }
};

// Any JSON value, kept as it is.
template <>
struct Codec<Value> {
  static std::string expected() { return "any valid JSON value"; }
  static bool read(Cursor& c, Value& out) { return c.parse_value(out); }
  // Accepts whatever it is given, so it has no error to report.
  static bool from_value(const Value& v, Value& out, std::string&) {
    out = v;
    return true;
  }
  static void write(std::string& out, const Value& v) { json::append_json_text(out, v); }
  static Value to_value(const Value& v) { return v; }
};

// ---------------------------------------------------------------- optional and containers

template <class T>
struct Codec<std::optional<T>> {
  // Null is accepted before the inner codec runs, so an error can only be about the inner type.
  static std::string expected() { return Codec<T>::expected(); }
  static bool read(Cursor& c, std::optional<T>& out) {
    // At the end of the text skip_space gives nothing, which is not equal to 'n', so the inner
    // codec reports the early end.
    if (c.skip_space() == 'n') {
      c.eat();
      out.reset();
      return c.parse_ident("ull");
    }
    // Read into a separate value, so out keeps its old content when the inner read fails.
    T v{};
    if (!Codec<T>::read(c, v)) return false;
    out = std::move(v);
    return true;
  }
  static bool from_value(const Value& v, std::optional<T>& out, std::string& err) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T item{};
    if (!Codec<T>::from_value(v, item, err)) return false;
    out = std::move(item);
    return true;
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) Codec<T>::write(out, *v);
    else out += "null";
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(nullptr); }
};

namespace detail {

// Lists append and sets insert. A set drops a repeated element without an error, so ["a","b","a"]
// gives two elements.
template <class C>
void add_item(C& c, typename C::value_type&& v) {
  if constexpr (requires { c.push_back(std::move(v)); }) c.push_back(std::move(v));
  else c.insert(std::move(v));
}

// Reads an array into a list or set. Runs the end-of-array check even after a failed element, as
// the reader does for every container, so positions agree.
template <class C>
bool read_sequence(Cursor& c, C& out, std::string_view expected) {
  using T = typename C::value_type;
  const auto p = c.skip_space();
  if (!p) return c.fail_peek(json::msg::eof_value);
  if (*p != '[') return c.fail_invalid_type(expected);
  // From here on leave must be called once, whatever happens to the elements. When enter itself
  // refuses, leave is not called.
  if (!c.enter()) return false;
  c.eat();
  out.clear();
  bool first = true, more = false, ok = true;
  while (ok) {
    // first tells whether a comma is due before the next element, and more comes back false at the
    // closing bracket. An empty array ends the loop on this first call.
    ok = c.has_next_element(first, more);
    if (!ok || !more) break;
    T item{};
    ok = Codec<T>::read(c, item);
    if (ok) add_item(out, std::move(item));
  }
  // Pairs with enter on success and failure alike. Only an array whose elements were all read goes
  // on to its closing bracket.
  c.leave();
  if (!ok) return false;
  return c.end_array();
}

// The same result as read_sequence from a parsed array. A failure leaves the elements read so far
// in out, so a caller must not use out after false.
template <class C>
bool sequence_from_value(const Value& v, C& out, std::string& err, std::string_view expected) {
  using T = typename C::value_type;
  if (!v.is_array()) {
    err = json::invalid_type(json::describe_value(v), expected);
    return false;
  }
  out.clear();
  for (const auto& e : v) {
    T item{};
    if (!Codec<T>::from_value(e, item, err)) return false;
    add_item(out, std::move(item));
  }
  return true;
}

// Puts the comma before each element but the first, so an empty container gives []. The order is
// the container's own: sorted for std::set, unspecified for std::unordered_set.
template <class C>
void write_sequence(std::string& out, const C& items) {
  using T = typename C::value_type;
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    Codec<T>::write(out, item);
  }
  out += ']';
}

// An empty container gives an empty array, not null.
template <class C>
Value sequence_to_value(const C& items) {
  using T = typename C::value_type;
  Value arr = Value::array();
  for (const auto& item : items) arr.push_back(Codec<T>::to_value(item));
  return arr;
}

// Maps from text keys; a key given twice keeps the later value.
template <class M>
bool read_map(Cursor& c, M& out) {
  using T = typename M::mapped_type;
  const auto p = c.skip_space();
  if (!p) return c.fail_peek(json::msg::eof_value);
  if (*p != '{') return c.fail_invalid_type("a map");
  if (!c.enter()) return false;
  c.eat();
  out.clear();
  bool first = true, more = false, ok = true;
  // One buffer serves all keys, so the key is copied into the map below and not moved.
  std::string key;
  while (ok) {
    ok = c.next_key(first, key, more);
    if (!ok || !more) break;
    ok = c.object_colon();
    if (!ok) break;
    T item{};
    ok = Codec<T>::read(c, item);
    // {"a":1,"a":2} gives a = 2. A record is stricter and refuses a repeated key.
    if (ok) out.insert_or_assign(key, std::move(item));
  }
  c.leave();
  if (!ok) return false;
  return c.end_object();
}

// Clears the map before filling it, so entries it held earlier do not survive; err is set when
// this returns false.
template <class M>
bool map_from_value(const Value& v, M& out, std::string& err) {
  using T = typename M::mapped_type;
  if (!v.is_object()) {
    err = json::invalid_type(json::describe_value(v), "a map");
    return false;
  }
  out.clear();
  for (const auto& [key, e] : v.get_ref<const json::Object&>()) {
    T item{};
    if (!Codec<T>::from_value(e, item, err)) return false;
    out.insert_or_assign(key, std::move(item));
  }
  return true;
}

// Keys are escaped like other strings. std::map gives sorted keys, while the order from
// std::unordered_map can differ between two equal maps.
template <class M>
void write_map(std::string& out, const M& m) {
  using T = typename M::mapped_type;
  out += '{';
  bool first = true;
  for (const auto& [key, item] : m) {
    if (!first) out += ',';
    first = false;
    json::append_json_string(out, key);
    out += ':';
    Codec<T>::write(out, item);
  }
  out += '}';
}

template <class M>
Value map_to_value(const M& m) {
  using T = typename M::mapped_type;
  Value obj = Value::object();
  auto& dst = obj.get_ref<json::Object&>();
  // Appends without looking for an equal key, which is enough because a map holds a key only once.
  for (const auto& [key, item] : m) dst.emplace_back(key, Codec<T>::to_value(item));
  return obj;
}

}  // namespace detail

// Defines a codec that forwards to the shared sequence functions. It matches the container with
// its default comparison, hash and allocator; one with its own comparison has no codec.
#define ZV_REC_SEQUENCE_CODEC(Container)                                                        \
  template <class T>                                                                            \
  struct Codec<Container<T>> {                                                                  \
    static std::string expected() { return "a sequence"; }                                      \
    static bool read(Cursor& c, Container<T>& out) { return detail::read_sequence(c, out, expected()); } \
    static bool from_value(const Value& v, Container<T>& out, std::string& err) {               \
      return detail::sequence_from_value(v, out, err, expected());                              \
    }                                                                                           \
    static void write(std::string& out, const Container<T>& v) { detail::write_sequence(out, v); } \
    static Value to_value(const Container<T>& v) { return detail::sequence_to_value(v); }       \
  };
// The macro is undefined after its last use, so it does not reach the files that include this
// header.
ZV_REC_SEQUENCE_CODEC(std::vector)
ZV_REC_SEQUENCE_CODEC(std::set)
ZV_REC_SEQUENCE_CODEC(std::unordered_set)
#undef ZV_REC_SEQUENCE_CODEC

#define ZV_REC_MAP_CODEC(Container)                                                             \
  template <class T>                                                                            \
  struct Codec<Container<std::string, T>> {                                                     \
    using M = Container<std::string, T>;                                                        \
    static std::string expected() { return "a map"; }                                           \
    static bool read(Cursor& c, M& out) { return detail::read_map(c, out); }                    \
    static bool from_value(const Value& v, M& out, std::string& err) {                          \
      return detail::map_from_value(v, out, err);                                               \
    }                                                                                           \
    static void write(std::string& out, const M& v) { detail::write_map(out, v); }              \
    static Value to_value(const M& v) { return detail::map_to_value(v); }                       \
  };
ZV_REC_MAP_CODEC(std::map)
ZV_REC_MAP_CODEC(std::unordered_map)
#undef ZV_REC_MAP_CODEC

// ---------------------------------------------------------------- schemas

enum class Omit { never, when_empty };  // when_empty: an empty optional, text or container, or false

// Hides the member's type, so that a schema can keep fields of different types in one list and use
// them through the record type alone. key_ only refers to the key's text, which must live as long
// as the schema; a string literal does.
template <class R>
class FieldBase {
 public:
  explicit FieldBase(std::string_view key, bool required, Omit omit)
      : key_(key), required_(required), omit_(omit) {}
  // Needed because the schema destroys its fields through pointers to this base.
  virtual ~FieldBase() = default;
  std::string_view key() const { return key_; }
  bool required() const { return required_; }

  // On failure read leaves the error in the cursor and from_value puts it in err. Both may already
  // have changed r.
  virtual bool read(Cursor& c, R& r) const = 0;
  virtual bool from_value(const Value& v, R& r, std::string& err) const = 0;
  virtual void set_default(R& r) const = 0;
  virtual bool omitted(const R& r) const = 0;
  virtual void write(std::string& out, const R& r) const = 0;
  virtual Value to_value(const R& r) const = 0;

 protected:
  std::string_view key_;
  bool required_;
  Omit omit_;
};

namespace detail {
// The optional test comes first, so an optional holding "" counts as filled. A number has none of
// these forms and is never empty: a 0 is written even in a field marked when_empty.
template <class M>
bool is_empty(const M& m) {
  if constexpr (requires { m.has_value(); }) return !m.has_value();
  else if constexpr (std::is_same_v<M, bool>) return !m;
  else if constexpr (requires { m.empty(); }) return m.empty();
  else return false;
}
}  // namespace detail

// Ties one key to one member of R and passes the work to the member type's codec, adding the rules
// for null, defaults and leaving out.
template <class R, class M>
class Field final : public FieldBase<R> {
 public:
  // A field is required exactly when it has no fallback. For an optional member an empty value is
  // still a fallback, since it sits inside the outer optional, so such a field is not required.
  Field(std::string_view key, M R::*member, std::optional<M> fallback, Omit omit)
      : FieldBase<R>(key, !fallback.has_value(), omit), member_(member), default_(std::move(fallback)) {}

  // Leaves the field out of written forms while it is empty (its reader default covers it).
  Field&& omit_when_empty() && {
    // Works on a temporary only, as in field(...).omit_when_empty(), and passes it on for the
    // schema to move in. The field's default should be the empty value: a bool with default true
    // would be left out when false and read back as true.
    this->omit_ = Omit::when_empty;
    return std::move(*this);
  }

  bool read(Cursor& c, R& r) const override {
    if constexpr (Floating<M>) {
      if (c.skip_space() == 'n') {
        c.eat();
        // The default is set before the rest of null is checked; if that check fails, the whole
        // read fails and the value is dropped.
        set_default(r);
        return c.parse_ident("ull");
      }
    }
    return Codec<M>::read(c, r.*member_);
  }
  bool from_value(const Value& v, R& r, std::string& err) const override {
    if constexpr (Floating<M>) {
      if (v.is_null()) {
        set_default(r);
        return true;
      }
    }
    return Codec<M>::from_value(v, r.*member_, err);
  }
  void set_default(R& r) const override {
    // Readers refuse a missing required field before they get here, so the second branch serves a
    // null in a required float field, which becomes 0.
    if (default_) r.*member_ = *default_;
    else r.*member_ = M{};
  }
  bool omitted(const R& r) const override {
    return this->omit_ == Omit::when_empty && detail::is_empty(r.*member_);
  }
  void write(std::string& out, const R& r) const override { Codec<M>::write(out, r.*member_); }
  Value to_value(const R& r) const override { return Codec<M>::to_value(r.*member_); }

 private:
  M R::*member_;
  std::optional<M> default_;
};

// A field that must be present.
template <class R, class M>
Field<R, M> required(std::string_view key, M R::*member) {
  return Field<R, M>(key, member, std::nullopt, Omit::never);
}

// A field that takes the member's initial value (as in a default-constructed R) when missing.
template <class R, class M>
Field<R, M> field(std::string_view key, M R::*member) {
  // Builds a default R just to read the member's initial value, so R must be
  // default-constructible. For MyPreset's installed this gives true.
  return Field<R, M>(key, member, R{}.*member, Omit::never);
}

// A field that takes `fallback` when missing.
template <class R, class M, class D>
Field<R, M> field(std::string_view key, M R::*member, D&& fallback) {
  // The fallback is converted to the member's type here, when the schema is built, and not at each
  // read.
  return Field<R, M>(key, member, M(std::forward<D>(fallback)), Omit::never);
}

// The fixed list of a record's fields, which it owns. The constructor appends them from left to
// right, so an index is the field's place in the declaration, in written output and in array
// input. name_ only refers to its text, which must outlive the schema.
template <class R>
class Schema {
 public:
  template <class... F>
  explicit Schema(std::string_view name, F&&... fields) : name_(name), expected_("struct " + std::string(name)) {
    (fields_.push_back(std::make_unique<std::decay_t<F>>(std::forward<F>(fields))), ...);
  }

  std::string_view name() const { return name_; }
  const std::string& expected() const { return expected_; }
  std::size_t size() const { return fields_.size(); }
  // Does not check the index; callers stay below size() or use a result of find that is not npos.
  const FieldBase<R>& at(std::size_t i) const { return *fields_[i]; }

  // Compares keys one by one, case included, and returns npos for a key the record does not
  // declare. Of two fields with the same key only the first would be found.
  std::size_t find(std::string_view key) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i]->key() == key) return i;
    }
    return npos;
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // got is the number of values the array had. A MyPreset given as ["x"] gives "invalid length 1,
  // expected struct MyPreset with 10 elements".
  std::string invalid_length(std::size_t got) const {
    return fmt::format("invalid length {}, expected struct {} with {} elements", got, name_, fields_.size());
  }

 private:
  std::string_view name_;
  std::string expected_;
  std::vector<std::unique_ptr<FieldBase<R>>> fields_;
};

// ---------------------------------------------------------------- records as a codec

namespace detail {

template <class R>
bool visit_map(Cursor& c, R& r, const Schema<R>& s) {
  // One flag per field, by its index in the schema; it finds repeated keys in the loop and missing
  // ones after it.
  std::vector<bool> seen(s.size(), false);
  bool first = true, more = false;
  std::string key;
  for (;;) {
    if (!c.next_key(first, key, more)) return false;
    if (!more) break;
    const std::size_t i = s.find(key);
    if (i == Schema<R>::npos) {
      // The value of an undeclared key must still be read past to reach the next key, so broken
      // JSON inside it fails the record. Undeclared keys may repeat.
      if (!c.object_colon() || !c.skip_value()) return false;
      continue;
    }
    // Checked before the second value is read, so that value cannot overwrite the first.
    if (seen[i]) return c.fail_custom(fmt::format("duplicate field `{}`", key));
    if (!c.object_colon() || !s.at(i).read(c, r)) return false;
    seen[i] = true;
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Goes in declaration order, so of several missing required fields the first declared one is
    // reported. Defaults are set outright because a field's fallback may differ from the member's
    // initial value.
    if (seen[i]) continue;
    if (s.at(i).required()) return c.fail_custom(fmt::format("missing field `{}`", s.at(i).key()));
    s.at(i).set_default(r);
  }
  return true;
}

template <class R>
bool visit_seq(Cursor& c, R& r, const Schema<R>& s) {
  bool first = true, more = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Once the array has ended, more stays false and the cursor is not asked again. With three
    // fields and [1,2], the third pass finds the end and gives the last field its default.
    // Elements beyond the last field are left for the closing check.
    if (more && !c.has_next_element(first, more)) return false;
    if (more) {
      if (!s.at(i).read(c, r)) return false;
    } else if (s.at(i).required()) {
      return c.fail_custom(s.invalid_length(i));
    } else {
      s.at(i).set_default(r);
    }
  }
  return true;
}

// The container's own error wins over what the closing check finds; the closing check still
// runs, so a record error is placed after the record.
inline bool close_container(Cursor& c, bool visited, bool is_object) {
  // Takes the record's error out first, so the closing check starts without one. If the record was
  // read well, an error from the closing check stands.
  auto visit_error = c.take_error();
  const bool closed = is_object ? c.end_object() : c.end_array();
  if (visit_error) c.restore_error(std::move(visit_error));
  // Errors raised without a position, such as a missing field, get theirs here, after the closing
  // check has moved the cursor.
  c.fix_position();
  return visited && closed;
}

}  // namespace detail

// The codec of each type with a schema. It takes an object or an array in both readers and always
// writes an object, so an array form is not kept when a record is written back.
template <HasSchema R>
struct Codec<R> {
  static const std::string& expected() { return R::schema().expected(); }
  static bool read(Cursor& c, R& r) {
    const auto& s = R::schema();
    const auto p = c.skip_space();
    if (!p) return c.fail_peek(json::msg::eof_value);
    if (*p != '{' && *p != '[') return c.fail_invalid_type(s.expected());
    const bool is_object = *p == '{';
    if (!c.enter()) return false;
    c.eat();
    const bool ok = is_object ? detail::visit_map(c, r, s) : detail::visit_seq(c, r, s);
    // Runs before the result is looked at, so it pairs with enter on failure as well.
    c.leave();
    return detail::close_container(c, ok, is_object);
  }
  static bool from_value(const Value& v, R& r, std::string& err) {
    const auto& s = R::schema();
    if (v.is_object()) {
      // Used only to find the missing fields afterwards; unlike the text reader, this one has no
      // check for a repeated key.
      std::vector<bool> seen(s.size(), false);
      for (const auto& [key, item] : v.get_ref<const json::Object&>()) {
        const std::size_t i = s.find(key);
        if (i == Schema<R>::npos) continue;
        if (!s.at(i).from_value(item, r, err)) return false;
        seen[i] = true;
      }
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (seen[i]) continue;
        if (s.at(i).required()) {
          err = fmt::format("missing field `{}`", s.at(i).key());
          return false;
        }
        s.at(i).set_default(r);
      }
      return true;
    }
    if (v.is_array()) {
      const auto& arr = v.get_ref<const Value::array_t&>();
      for (std::size_t i = 0; i < s.size(); ++i) {
        // A short array is allowed as long as the fields it does not reach have defaults.
        if (i < arr.size()) {
          if (!s.at(i).from_value(arr[i], r, err)) return false;
        } else if (s.at(i).required()) {
          err = s.invalid_length(i);
          return false;
        } else {
          s.at(i).set_default(r);
        }
      }
      // Looked at only after the fields were read, so a bad element is reported before the length.
      // LdAudio has three fields, so an array of four gives "invalid length 4, expected fewer
      // elements in array".
      if (arr.size() > s.size()) {
        err = fmt::format("invalid length {}, expected fewer elements in array", arr.size());
        return false;
      }
      return true;
    }
    err = json::invalid_type(json::describe_value(v), s.expected());
    return false;
  }
  static void write(std::string& out, const R& r) {
    const auto& s = R::schema();
    out += '{';
    // Follows what was written and not the index, so no comma leads the object when the first
    // fields are left out.
    bool first = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto& f = s.at(i);
      if (f.omitted(r)) continue;
      if (!first) out += ',';
      first = false;
      json::append_json_string(out, f.key());
      out += ':';
      f.write(out, r);
    }
    out += '}';
  }
  static Value to_value(const R& r) {
    const auto& s = R::schema();
    Value obj = Value::object();
    auto& dst = obj.get_ref<json::Object&>();
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto& f = s.at(i);
      // Appends in declaration order without looking for an equal key, so the keys of a schema
      // must differ from each other.
      if (!f.omitted(r)) dst.emplace_back(std::string(f.key()), f.to_value(r));
    }
    return obj;
  }
};

// ---------------------------------------------------------------- entry points

// Reads a whole text (nothing but white space may follow the value). Errors carry positions.
template <class T>
Result<T> from_text(std::string_view text) {
  Cursor c(text);
  T out{};
  // end() runs only after a good read and refuses anything but white space behind the value. In
  // both cases the error is in the cursor and the partly filled out is dropped.
  if (!Codec<T>::read(c, out) || !c.end()) return error(c.error().text());
  return out;
}

// As from_text, for bytes read from a file or a child process: strings must be valid UTF-8.
template <class T>
Result<T> from_bytes(std::string_view bytes) {
  Cursor c(bytes, /*check_utf8=*/true);
  T out{};
  if (!Codec<T>::read(c, out) || !c.end()) return error(c.error().text());
  return out;
}

// Reads from an already parsed value (command arguments, a store parsed first).
template <class T>
Result<T> from_value(const Value& v) {
  T out{};
  std::string err;
  // These errors name the problem but carry no position, since the original text is not at hand.
  if (!Codec<T>::from_value(v, out, err)) return error(std::move(err));
  return out;
}

// Gives compact text. Indented text is made from to_value, as my_presets_to_text does.
template <class T>
std::string to_text(const T& v) {
  std::string out;
  Codec<T>::write(out, v);
  return out;
}

template <class T>
Value to_value(const T& v) {
  return Codec<T>::to_value(v);
}

}  // namespace zv::rec
