#pragma once
// The JSON forms of command replies. Bodies build their success value with these, so each result
// type is written the same way everywhere (key orders, null for absent values and non-finite
// floats, 32-bit floats widened).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/json.h"
#include "records/sfx_metadata.h"

namespace zv::commands::reply {

inline json::Value nothing() { return nullptr; }
inline json::Value boolean(bool v) { return v; }
inline json::Value text(const std::string& v) { return v; }
json::Value opt_text(const std::optional<std::string>& v);
json::Value f64(double v);
json::Value f32(float v);
inline json::Value u64(std::uint64_t v) { return v; }
json::Value opt_u64(std::optional<std::uint64_t> v);
json::Value text_list(const std::vector<std::string>& items);
// [[number, message], ...]
json::Value hotkey_failures(const std::vector<std::pair<std::uint32_t, std::string>>& failures);
// [x, y] or null
json::Value opt_cursor(std::optional<std::pair<double, double>> position);
// [x, y, width, height]
json::Value work_area(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
json::Value trim_status(const std::vector<std::string>& folders, const std::vector<std::string>& off,
                        const std::string& dir, std::uint64_t bytes);
json::Value cloud_switch(bool enabled, std::uint64_t count);
json::Value sfx_metadata(const SfxMetadata& m);

}  // namespace zv::commands::reply
