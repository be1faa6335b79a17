/*
 * Reads JSON text into a Value tree by recursive descent, or steps over one value without building
 * it. A Cursor holds the text, the read index i_, the remaining nesting depth and the first error.
 * Its reading methods return false on failure, and callers pass that false straight up until
 * parse_with turns the stored error into text. Methods for strings, numbers and literals expect
 * their first byte to be looked at or consumed already, so the order of peek, eat and parse
 * matters. Container helpers leave the closing bracket unread, and a separate step consumes it.
 * The describe functions word values for type errors.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "records/json.h"
#include "records/json_cursor.h"
#include "records/text.h"

namespace zv::json {

std::string ParseError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// ---------------------------------------------------------------- descriptions for type errors

namespace {

// How a text is quoted inside a type error: escapes for quotes, backslashes and control
// characters, everything else as it is.
std::string quote_for_error(std::string_view s) {
  std::string out = "\"";
  // Bytes are taken as unsigned so that those from 0x80 up do not turn negative and fall under the
  // control character test below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_number(const Number& n) {
  if (auto* u = std::get_if<std::uint64_t>(&n)) return fmt::format("integer `{}`", *u);
  if (auto* i = std::get_if<std::int64_t>(&n)) return fmt::format("integer `{}`", *i);
  // format_f64 keeps a fraction on whole floats, so 1.0 is shown as floating point 1.0 and cannot
  // be mistaken for the integer 1.
  return fmt::format("floating point `{}`", format_f64(std::get<double>(n)));
}

// Scalars are shown with their content, containers only by kind. The wording matches what
// fail_invalid_type builds from raw text, so a type error reads the same whether the value was
// parsed first or not.
std::string describe_value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned: return describe_number(v.get<std::uint64_t>());
    case Value::value_t::number_integer: return describe_number(v.get<std::int64_t>());
    case Value::value_t::number_float: return describe_number(v.get<double>());
    case Value::value_t::string: return "string " + quote_for_error(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

// For example, "null" and "a string" give "invalid type: null, expected a string".
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

// ---------------------------------------------------------------- errors and positions

ParseError Cursor::at(std::size_t index, std::string_view message) const {
  const std::string_view before = s_.substr(0, index);
  const std::size_t nl = before.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  // Newlines are counted only up to line_start, which includes the newline that ends the previous
  // line. The whole prefix is scanned again for each call, which is acceptable because only the
  // first error is located.
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(s_.begin(), s_.begin() + line_start, '\n'));
  return ParseError{std::string(message), line, index - line_start};
}

bool Cursor::fail_here(std::string_view message) {
  // For errors where the offending byte has been consumed, so i_ already counts it. An earlier
  // error is kept, since later failures are only consequences of it.
  if (!err_) err_ = at(i_, message);
  return false;
}

bool Cursor::fail_peek(std::string_view message) {
  // For errors where the offending byte is still unread at i_, so one is added to count it. The
  // minimum keeps the position within the text when the input has ended.
  if (!err_) err_ = at(std::min(s_.size(), i_ + 1), message);
  return false;
}

bool Cursor::fail_custom(std::string message) {
  if (!err_) err_ = ParseError{std::move(message), 0, 0};
  return false;
}

void Cursor::fix_position() {
  // Touches only errors that have no position yet; one that was already located keeps its place.
  if (err_ && err_->line == 0) err_ = at(i_, err_->message);
}

// ---------------------------------------------------------------- bytes and nesting

std::optional<unsigned char> Cursor::skip_space() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    // The byte is returned but not consumed. Callers decide what it is and call eat themselves. An
    // empty result means the text ended.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++i_;
  }
  return std::nullopt;
}

bool Cursor::enter() {
  // The level that would bring the counter to 0 is refused and its decrement undone. A caller must
  // therefore call leave only after enter succeeded. Callers enter before eating the bracket, so
  // the error points at the bracket itself.
  if (--depth_left_ == 0) {
    ++depth_left_;
    return fail_peek(msg::recursion_limit);
  }
  return true;
}

bool Cursor::end() {
  // Only whitespace may follow the top value; "1 2" fails here.
  if (skip_space()) return fail_peek(msg::trailing_characters);
  return true;
}

// ---------------------------------------------------------------- scalars

bool Cursor::parse_ident(std::string_view rest) {
  // The caller has consumed the first letter, so rest is "ull" for null. A wrong letter is
  // consumed before the failure and so is counted in the position, while a text that ends early
  // gets the end-of-input message instead.
  for (char expected : rest) {
    if (i_ >= s_.size()) return fail_here(msg::eof_value);
    const char got = s_[i_++];
    if (got != expected) return fail_here(msg::expected_ident);
  }
  return true;
}

bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t cp;
    // C0 and C1 are left out because they could only start overlong two-byte forms, and leads
    // above F4 would pass U+10FFFF. Those bytes and stray continuation bytes end in the final
    // else.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead and its continuation bytes need extra + 1 bytes in total. This test must come
    // before the loop, which reads up to p[i + extra].
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
      // 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

bool Cursor::parse_hex4(std::uint16_t& out) {
  // With fewer than four bytes left the cursor moves to the end, so the error is reported there.
  // The subtraction cannot wrap because i_ never passes the size here.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return fail_here(msg::eof_string);
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int d = hex_digit_value(s_[i_]);
    // The byte is consumed before it is judged, so the error position includes the bad digit.
    ++i_;
    if (d < 0) return fail_here(msg::invalid_escape);
    // "00e9" runs through 0, 0, 14 and 233, which is 0xE9. Four digits just fill 16 bits, so
    // nothing is lost in the cast.
    n = static_cast<std::uint16_t>(n * 16 + d);
  }
  out = n;
  return true;
}

bool Cursor::parse_escape(std::string& out) {
  // The caller has consumed the backslash. The decoded character is appended to out, which already
  // holds the string so far.
  if (i_ >= s_.size()) return fail_here(msg::eof_string);
  const char c = s_[i_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_here(msg::invalid_escape);
  }
  std::uint16_t n;
  if (!parse_hex4(n)) return false;
  // A trailing surrogate cannot come first, since it has no meaning without the leading one before
  // it.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here(msg::lone_surrogate);
  // Values outside the surrogate range are complete code points and need no second escape.
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (i_ >= s_.size()) return fail_here(msg::eof_string);
  if (s_[i_] != '\\') {
    // The unexpected byte is consumed first because fail_here counts only what has been read.
    ++i_;
    return fail_here(msg::unexpected_end_of_hex);
  }
  ++i_;
  if (i_ >= s_.size()) return fail_here(msg::eof_string);
  if (s_[i_] != 'u') {
    ++i_;
    return fail_here(msg::unexpected_end_of_hex);
  }
  ++i_;
  std::uint16_t n2;
  if (!parse_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(msg::lone_surrogate);
  append_utf8(out, ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

bool Cursor::parse_string(std::string& out) {
  // Clearing first lets a caller reuse one string for many keys. The opening quote must already be
  // consumed. After a failure out may hold the part decoded so far.
  out.clear();
  std::size_t run_start = i_;
  for (;;) {
    // Copy plain runs in one go; stop at a quote, a backslash or a control character.
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ >= s_.size()) return fail_here(msg::eof_string);
    out.append(s_.data() + run_start, i_ - run_start);
    const char c = s_[i_];
    if (c == '"') {
      ++i_;
      // The check runs once on the whole decoded string, so a multi-byte character is not judged
      // in pieces. A failure is placed just after the closing quote.
      if (check_utf8_ && !is_utf8(out)) return fail_here(msg::invalid_unicode);
      return true;
    }
    if (c == '\\') {
      ++i_;
      if (!parse_escape(out)) return false;
      // The next run starts after the escape, otherwise its raw bytes would be copied as well as
      // the decoded character.
      run_start = i_;
      continue;
    }
    ++i_;
    return fail_here(msg::control_character);
  }
}

bool Cursor::skip_string() {
  // The string is decoded and thrown away, so a skipped string is held to the same escape and
  // encoding rules as one that is kept.
  std::string scratch;
  return parse_string(scratch);
}

bool Cursor::parse_number(bool positive, Number& out) {
  // A minus sign has been consumed by the caller and is passed as positive == false, so start
  // points at the first digit and the sign is applied at the end.
  const std::size_t start = i_;
  if (i_ >= s_.size()) return fail_here(msg::eof_value);
  const char first = s_[i_++];
  std::uint64_t significand = 0;
  if (first == '0') {
    // Only one leading zero.
    if (const unsigned char c = peek_or_null(); c >= '0' && c <= '9') return fail_peek(msg::invalid_number);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    for (;;) {
      const unsigned char c = peek_or_null();
      if (c < '0' || c > '9') break;
      const std::uint64_t digit = c - '0';
      // Tests whether significand * 10 + digit would overflow without computing it. After
      // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a 6 makes the limit
      // 1844674407370955160 and sends the number to parse_float.
      if (significand > (UINT64_MAX - digit) / 10) {
        // Past 64 bits the integer is read as a float.
        while (peek_or_null() >= '0' && peek_or_null() <= '9') ++i_;
        return parse_float(positive, start, out);
      }
      ++i_;
      significand = significand * 10 + digit;
    }
  } else {
    return fail_here(msg::invalid_number);
  }
  if (const unsigned char next = peek_or_null(); next == '.' || next == 'e' || next == 'E') {
    return parse_float(positive, start, out);
  }
  // Non-negative integers are stored unsigned, so the signed alternative holds only negative
  // numbers.
  if (positive) {
    out = significand;
    return true;
  }
  // "-0" and magnitudes past the signed range become floats of the text's value.
  const auto neg = static_cast<std::int64_t>(~significand + 1);
  // The two's complement negation of 5 is -5 and stays an integer, as does 9223372036854775808,
  // which becomes INT64_MIN. One more than that wraps to a positive value and 0 stays 0, so both
  // take the float branch; 0 gives -0.0.
  if (neg >= 0) {
    out = -static_cast<double>(significand);
  } else {
    out = neg;
  }
  return true;
}

// Reads the rest of a number with a fraction or exponent (the integer digits from `start` are
// already taken) and converts the whole text, correctly rounded.
bool Cursor::parse_float(bool positive, std::size_t start, Number& out) {
  if (peek_or_null() == '.') {
    ++i_;
    bool digit = false;
    while (true) {
      const unsigned char c = peek_or_null();
      if (c < '0' || c > '9') break;
      ++i_;
      digit = true;
    }
    // A point needs at least one digit after it, so "1.e5" is refused although a plain float
    // conversion might take it.
    if (!digit) return peek() ? fail_peek(msg::invalid_number) : fail_peek(msg::eof_value);
  }
  std::size_t exp_at = std::string_view::npos;
  if (const unsigned char c = peek_or_null(); c == 'e' || c == 'E') {
    // The place of the exponent is kept for the out-of-range case, which has to split the text
    // again.
    exp_at = i_;
    ++i_;
    if (const unsigned char sign = peek_or_null(); sign == '+' || sign == '-') ++i_;
    if (i_ >= s_.size()) return fail_here(msg::eof_value);
    // The first exponent digit is required and is consumed before the test, so "1ex" is reported
    // at the x.
    const char d = s_[i_++];
    if (d < '0' || d > '9') return fail_here(msg::invalid_number);
    while (true) {
      const unsigned char e = peek_or_null();
      if (e < '0' || e > '9') break;
      ++i_;
    }
  }
  const char* b = s_.data() + start;
  const char* e = s_.data() + i_;
  double v = 0;
  // from_chars ignores the locale and leaves v untouched when the result is out of range, without
  // saying in which direction. That is why the next branch works out the magnitude from the text.
  const auto [ptr, ec] = std::from_chars(b, e, v);
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first significant digit.
    const std::string_view mant(b, (exp_at == std::string_view::npos ? i_ : exp_at) - start);
    long long exp10 = 0;
    if (exp_at != std::string_view::npos) {
      std::string_view et(s_.data() + exp_at + 1, i_ - exp_at - 1);
      const bool neg = !et.empty() && et[0] == '-';
      if (!et.empty() && (et[0] == '+' || et[0] == '-')) et.remove_prefix(1);
      long long x = 0;
      // The exponent is capped at a billion on each step, so a very long run of digits cannot
      // overflow x.
      for (char ch : et) x = std::min<long long>(x * 10 + (ch - '0'), 1'000'000'000LL);
      exp10 = neg ? -x : x;
    }
    const std::size_t dot = mant.find('.');
    const std::size_t int_len = dot == std::string_view::npos ? mant.size() : dot;
    long long pos = 0;  // decimal exponent of the first significant digit
    for (std::size_t k = 0; k < mant.size(); ++k) {
      if (mant[k] == '.' || mant[k] == '0') continue;
      // In "123" the first digit has exponent 2; in "0.001" the digit at offset 4 with int_len 1
      // has exponent -3.
      pos = k < int_len ? static_cast<long long>(int_len - 1 - k) : -static_cast<long long>(k - int_len);
      break;
    }
    if (pos + exp10 > 0) return fail_here(msg::number_out_of_range);
    v = 0.0;
  } else if (ec != std::errc() || ptr != e) {
    return fail_here(msg::invalid_number);
  }
  out = positive ? v : -v;
  return true;
}

bool Cursor::fail_invalid_type(std::string_view expected) {
  // The cursor must already stand on the first byte of the value, since whitespace is not skipped
  // here. A scalar is read in full to describe it, and a syntax error inside it is reported in
  // place of the type error. Containers are named from their bracket, which stays unread.
  const auto p = peek_or_null();
  std::string found;
  switch (p) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-': {
      eat();
      Number n;
      if (!parse_number(false, n)) return false;
      found = describe_number(n);
      break;
    }
    case '"': {
      eat();
      std::string s;
      if (!parse_string(s)) return false;
      found = "string " + quote_for_error(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (p >= '0' && p <= '9') {
        Number n;
        if (!parse_number(true, n)) return false;
        found = describe_number(n);
        break;
      }
      return fail_peek(msg::expected_value);
  }
  fail_custom(invalid_type(found, expected));
  fix_position();
  return false;
}

// ---------------------------------------------------------------- containers

bool Cursor::has_next_element(bool& first, bool& more) {
  // The closing bracket is seen but not consumed; end_array or the caller does that. The value of
  // more counts only when the result is true.
  const auto p = skip_space();
  if (!p) return fail_peek(msg::eof_list);
  if (*p == ']') {
    more = false;
    return true;
  }
  // No comma is expected before the first element. The byte is not checked here, so for "[,1]"
  // parse_value reports the comma.
  if (first) {
    first = false;
    more = true;
    return true;
  }
  if (*p != ',') return fail_peek(msg::expected_list_comma_or_end);
  eat();
  const auto q = skip_space();
  if (!q) return fail_peek(msg::eof_value);
  // A comma promises another element, so "[1,]" is refused here and not taken as the end of the
  // list.
  if (*q == ']') return fail_peek(msg::trailing_comma);
  more = true;
  return true;
}

bool Cursor::end_array() {
  // Consumes the bracket that has_next_element left. The other branches matter to a caller that
  // stops reading elements before the list has ended.
  const auto p = skip_space();
  if (!p) return fail_peek(msg::eof_list);
  if (*p == ']') {
    eat();
    return true;
  }
  if (*p == ',') {
    eat();
    const auto q = skip_space();
    return fail_peek(q == ']' ? msg::trailing_comma : msg::trailing_characters);
  }
  return fail_peek(msg::trailing_characters);
}

bool Cursor::next_key(bool& first, std::string& key, bool& more) {
  auto p = skip_space();
  if (!p) return fail_peek(msg::eof_object);
  if (*p == '}') {
    more = false;
    return true;
  }
  // Only the first key may come without a comma. A comma before the first key falls into the next
  // branch and is then refused as something that is not a key.
  if (*p == ',' && !first) {
    eat();
    p = skip_space();
  } else if (first) {
    first = false;
  } else {
    return fail_peek(msg::expected_object_comma_or_end);
  }
  // The comma branch skipped whitespace again, so the text may have ended since the first test.
  if (!p) return fail_peek(msg::eof_value);
  if (*p == '"') {
    eat();
    more = true;
    // On success the cursor stands after the closing quote of the key. The caller must call
    // object_colon before it reads the value.
    return parse_string(key);
  }
  if (*p == '}') return fail_peek(msg::trailing_comma);
  return fail_peek(msg::key_must_be_string);
}

bool Cursor::object_colon() {
  const auto p = skip_space();
  if (!p) return fail_peek(msg::eof_object);
  if (*p != ':') return fail_peek(msg::expected_colon);
  eat();
  return true;
}

bool Cursor::end_object() {
  // Counterpart of end_array: consumes the brace that next_key saw and left in place.
  const auto p = skip_space();
  if (!p) return fail_peek(msg::eof_object);
  if (*p == '}') {
    eat();
    return true;
  }
  return fail_peek(*p == ',' ? msg::trailing_comma : msg::trailing_characters);
}

// ---------------------------------------------------------------- whole values

namespace {

Value number_value(const Number& n) {
  // Each alternative keeps its own numeric type, so 1 stays unsigned and 1.0 stays a float in the
  // Value.
  if (auto* u = std::get_if<std::uint64_t>(&n)) return Value(*u);
  if (auto* i = std::get_if<std::int64_t>(&n)) return Value(*i);
  return Value(std::get<double>(n));
}

// Large objects get a key index while they are read, so that a repeated key is found without
// a linear search of the members read so far.
constexpr std::size_t kIndexFrom = 16;

}  // namespace

bool Cursor::parse_value(Value& out) {
  const auto p = skip_space();
  if (!p) return fail_peek(msg::eof_value);
  switch (*p) {
    // The value is assigned before the rest of the word is checked. As with containers, out has no
    // meaning when the result is false.
    case 'n': eat(); out = nullptr; return parse_ident("ull");
    case 't': eat(); out = true; return parse_ident("rue");
    case 'f': eat(); out = false; return parse_ident("alse");
    case '-': {
      eat();
      Number n;
      if (!parse_number(false, n)) return false;
      out = number_value(n);
      return true;
    }
    case '"': {
      eat();
      std::string s;
      if (!parse_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      eat();
      out = Value::array();
      auto& arr = out.get_ref<Value::array_t&>();
      bool first = true, more = false, ok = true;
      while (ok) {
        ok = has_next_element(first, more);
        if (!ok || !more) break;
        // Each element is built in its own Value and moved in only after it was read completely.
        Value item;
        ok = parse_value(item);
        if (ok) arr.push_back(std::move(item));
      }
      // Runs on success and failure alike, so the depth counter is restored before any return that
      // follows enter.
      leave();
      if (!ok) return false;
      return end_array();
    }
    case '{': {
      if (!enter()) return false;
      eat();
      out = Value::object();
      auto& obj = out.get_ref<Object&>();
      std::unordered_map<std::string, std::size_t> index;
      bool first = true, more = false, ok = true;
      std::string key;
      while (ok) {
        ok = next_key(first, key, more);
        if (!ok || !more) break;
        ok = object_colon();
        if (!ok) break;
        Value item;
        ok = parse_value(item);
        if (!ok) break;
        // A repeated key keeps its first place and takes the later value.
        std::size_t found = obj.size();
        if (obj.size() < kIndexFrom) {
          for (std::size_t k = 0; k < obj.size(); ++k) {
            if ((obj.begin() + static_cast<std::ptrdiff_t>(k))->first == key) {
              found = k;
              break;
            }
          }
          // When the sixteenth distinct key arrives, the fifteen members already stored go into
          // the index. A repeated key adds no member and so does not trigger this.
          if (found == obj.size() && obj.size() + 1 == kIndexFrom) {
            for (std::size_t k = 0; k < obj.size(); ++k) index.emplace((obj.begin() + static_cast<std::ptrdiff_t>(k))->first, k);
          }
        } else if (auto it = index.find(key); it != index.end()) {
          found = it->second;
        }
        // For {"a":1,"b":2,"a":3} the third key finds place 0, and the result is a = 3 followed by
        // b = 2. Replacing a value moves no member, so the stored places stay right.
        if (found < obj.size()) {
          (obj.begin() + static_cast<std::ptrdiff_t>(found))->second = std::move(item);
        } else {
          // The size before the append is the place the new member will get, so the index must be
          // updated first.
          if (obj.size() + 1 >= kIndexFrom) index.emplace(key, obj.size());
          obj.emplace_back(key, std::move(item));
        }
      }
      leave();
      if (!ok) return false;
      return end_object();
    }
    default:
      if (*p >= '0' && *p <= '9') {
        Number n;
        if (!parse_number(true, n)) return false;
        out = number_value(n);
        return true;
      }
      return fail_peek(msg::expected_value);
  }
}

// Consumes exactly one value, whose strings, numbers and literals go through the same methods as
// in parse_value. Repeated keys are not looked for.
bool Cursor::skip_value() {
  // Walks nested containers with an explicit list instead of recursion, so an ignored value
  // cannot exhaust the stack; each level still counts against the depth limit, so a record
  // refuses what parse_json refuses.
  std::string open;  // the brackets we are inside
  bool first = true;
  const auto give_back = [&] {
    // Every open bracket took one level through enter, so a failure returns them all at once. On
    // success they are given back one by one as containers close.
    depth_left_ += static_cast<int>(open.size());
    return false;
  };
  for (;;) {
    // Read one value (or open a container).
    auto p = skip_space();
    if (!p) {
      fail_peek(msg::eof_value);
      return give_back();
    }
    switch (*p) {
      case 'n': eat(); if (!parse_ident("ull")) return give_back(); break;
      case 't': eat(); if (!parse_ident("rue")) return give_back(); break;
      case 'f': eat(); if (!parse_ident("alse")) return give_back(); break;
      case '-': {
        eat();
        Number n;
        if (!parse_number(false, n)) return give_back();
        break;
      }
      case '"': eat(); if (!skip_string()) return give_back(); break;
      case '[':
      case '{':
        if (!enter()) return give_back();
        eat();
        // p is a copy of the byte, so it still names the bracket after eat has moved on.
        open += static_cast<char>(*p);
        first = true;
        break;
      default:
        if (*p >= '0' && *p <= '9') {
          Number n;
          if (!parse_number(true, n)) return give_back();
          break;
        }
        fail_peek(msg::expected_value);
        return give_back();
    }
    // Move on to the next value inside the innermost container, closing finished ones.
    for (;;) {
      // With no bracket open the value just read was the outermost one, and the cursor stands
      // right after it.
      if (open.empty()) return true;
      bool more = false;
      if (open.back() == '[') {
        if (!has_next_element(first, more)) return give_back();
        if (more) break;
        eat();  // ']'
      } else {
        std::string key;
        if (!next_key(first, key, more)) return give_back();
        if (more) {
          if (!object_colon()) return give_back();
          break;
        }
        eat();  // '}'
      }
      open.pop_back();
      leave();
      // The closed container was an element of its parent, so the parent must now see a comma or
      // its end. After the empty list in "[[],2]" first would still be true, and the comma would
      // be taken for the start of a value.
      first = false;
    }
  }
}

// ---------------------------------------------------------------- entry points

namespace {

Result<Value> parse_with(Cursor& c) {
  Value v;
  // The end check runs only after a complete value, so the reported error is the first one in the
  // text.
  if (!c.parse_value(v) || !c.end()) return error(c.error().text());
  return v;
}

}  // namespace

Result<Value> parse_json(std::string_view text) {
  // Strings are not tested for valid UTF-8 on this path, so the caller should pass text that is
  // already UTF-8.
  Cursor c(text);
  return parse_with(c);
}

Result<Value> parse_json_bytes(std::string_view bytes) {
  // Each decoded string is tested for UTF-8. Bytes outside strings need no such test, because the
  // grammar there accepts only ASCII.
  Cursor c(bytes, /*check_utf8=*/true);
  return parse_with(c);
}

Result<Value> parse_json_object(std::string_view text) {
  auto v = parse_json(text);
  // A syntax error is passed on with its position. The error for a wrong top-level kind has no
  // position.
  if (!v) return v;
  if (!v->is_object()) return error("expected an object");
  return v;
}

}  // namespace zv::json
