/*
 * Builds the JSON value for each kind of successful command answer. Plain values, lists and tuples
 * are put together here, while replies with named fields go through a record and rec::to_value.
 */
#include "commands/reply.h"

#include "records/record.h"
#include "records/store_replies.h"
#include "records/trim_replies.h"

namespace zv::commands::reply {

json::Value opt_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

json::Value f64(double v) { return json::json_f64(v); }

// Widening keeps the exact 32-bit value, so 0.1f goes out as about 0.10000000149 and not as 0.1.
json::Value f32(float v) { return json::json_f64(static_cast<double>(v)); }

json::Value opt_u64(std::optional<std::uint64_t> v) { return v ? json::Value(*v) : json::Value(nullptr); }

json::Value text_list(const std::vector<std::string>& items) { return json::strings_to_json(items); }

json::Value hotkey_failures(const std::vector<std::pair<std::uint32_t, std::string>>& failures) {
  // Starting from an explicit array makes an empty list of failures go out as [] and not as null.
  json::Value arr = json::Value::array();
  for (const auto& [number, message] : failures) arr.push_back(json::Value::array({number, message}));
  return arr;
}

json::Value opt_cursor(std::optional<std::pair<double, double>> position) {
  if (!position) return nullptr;
  return json::Value::array({json::json_f64(position->first), json::json_f64(position->second)});
}

json::Value work_area(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  return json::Value::array({x, y, width, height});
}

// The two lists have the same type, so a caller that swaps folders and off still compiles.
json::Value trim_status(const std::vector<std::string>& folders, const std::vector<std::string>& off,
                        const std::string& dir, std::uint64_t bytes) {
  return rec::to_value(TrimStatus{folders, off, dir, bytes});
}

json::Value cloud_switch(bool enabled, std::uint64_t count) { return rec::to_value(CloudSwitchReply{enabled, count}); }

json::Value sfx_metadata(const SfxMetadata& m) { return rec::to_value(m); }

}  // namespace zv::commands::reply
