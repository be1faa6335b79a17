/*
 * Writes Value trees as JSON text, either compact or indented, and formats floats in their
 * shortest form. Output is appended to a string owned by the caller, so nested values share one
 * buffer. The compact and the pretty walker both recurse through containers, and the pretty one
 * hands scalars to the compact one, so both write them alike. Small helpers at the end build
 * Values from plain C++ data.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include "records/json.h"
#include "records/text.h"

namespace zv::json {

namespace {

// Shortest digits from to_chars, laid out as the program writes numbers everywhere:
// whole numbers up to `max_int_digits` digits as "123.0", other values inside that range in
// plain decimal ("0.001234", "12.5"), and the rest as "1e300" / "1.5e-7".
template <class F>
void append_shortest(std::string& out, F v, int max_int_digits) {
  // Callers must filter out NaN and infinity first, since the code below relies on finding an
  // exponent. Zero is handled here with its sign.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  // from_chars accepts a minus but not a plus, so the plus is stepped over.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  // For 12.5 the text is 1.25e+01, so the digits are 125, kk is 2 and k is -1, which gives "12.5".
  // For 1500 the digits are 15, kk is 4 and k is 2, so two zeros are added before ".0".
  const int kk = exp10 + 1;  // position of the decimal point relative to the first digit
  const int k = kk - length;
  if (k >= 0 && kk <= max_int_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int_digits) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

// Declared ahead because append_pretty uses it for scalars.
void append_value(std::string& out, const Value& v);

void append_pretty(std::string& out, const Value& v, int indent) {
  const auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  if (v.is_object()) {
    const auto& obj = v.get_ref<const Object&>();
    // Empty containers stay on one line, without the line breaks that members would bring.
    if (obj.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, item] : obj) {
      if (!first) out += ',';
      first = false;
      newline(indent + 1);
      append_json_string(out, key);
      out += ": ";
      append_pretty(out, item, indent + 1);
    }
    newline(indent);
    out += '}';
  } else if (v.is_array()) {
    const auto& arr = v.get_ref<const Value::array_t&>();
    if (arr.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& item : arr) {
      if (!first) out += ',';
      first = false;
      newline(indent + 1);
      append_pretty(out, item, indent + 1);
    }
    newline(indent);
    out += ']';
  } else {
    append_value(out, v);
  }
}

void append_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    // Whole floats keep their ".0", so parse_number reads them back as floats and not as integers.
    case Value::value_t::number_float: append_f64(out, v.get<double>()); break;
    case Value::value_t::string: append_json_string(out, v.get_ref<const std::string&>()); break;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.get_ref<const Value::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      break;
    }
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.get_ref<const Object&>()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_value(out, item);
      }
      out += '}';
      break;
    }
    default: out += "null"; break;  // binary and discarded values are never built by us
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Plain bytes are only counted and later copied as one run. Bytes from 0x80 up pass unchanged,
    // so UTF-8 is not escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        append_hex(out, s.substr(i, 1));
    }
  }
  // Copies what follows the last escape, or the whole text if there was none.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void append_f64(std::string& out, double v) {
  // JSON has no form for NaN or infinity, so null is written.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // With 16 digits allowed, 1e15 is written as 1000000000000000.0 and 1e16 as 1e16.
  append_shortest(out, v, 16);
}

void append_f32(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The value stays a float, so 0.1f is written as 0.1 and not with the extra digits its double
  // value would show.
  append_shortest(out, v, 13);
}

std::string format_f64(double v) {
  std::string s;
  // Text for people rather than JSON, so non-finite values are named instead of becoming null.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  append_shortest(s, v, 16);
  return s;
}

std::string format_f32(float v) {
  std::string s;
  // Widening to double keeps NaN and infinity, so format_f64 can name them.
  if (!std::isfinite(v)) return format_f64(v);
  append_shortest(s, v, 13);
  return s;
}

std::string to_json_text(const Value& v) {
  std::string out;
  append_value(out, v);
  return out;
}

void append_json_text(std::string& out, const Value& v) { append_value(out, v); }

std::string to_pretty_json(const Value& v) {
  std::string out;
  append_pretty(out, v, 0);
  return out;
}

Value json_f64(double v) {
  // Gives null at once, so the tree already holds what append_f64 would write.
  if (!std::isfinite(v)) return nullptr;
  return Value(v);
}

Value json_string(std::string_view s) { return Value(std::string(s)); }

Value json_opt_string(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return Value(*s);
}

Value strings_to_json(const std::vector<std::string>& items) {
  // Starting from an array makes an empty list come out as [] and not as null.
  Value arr = Value::array();
  for (const auto& s : items) arr.push_back(s);
  return arr;
}

Value map_to_json(const Object& map) {
  Value obj = Value::object();
  auto& dst = obj.get_ref<Object&>();
  // Members are appended in order without looking for repeats, so the keys of map are expected to
  // be distinct.
  for (const auto& [key, item] : map) dst.emplace_back(key, item);
  return obj;
}

}  // namespace zv::json
