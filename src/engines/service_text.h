#pragma once
// The vendor service's line answers: a body decoded by the charset of its Content-Type (UTF-8
// when none is given or it is not known; ill-formed parts become U+FFFD), split into lines at
// line feeds with a carriage return before one removed. The status code is not looked at.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"

namespace zv::engines {

std::string decode_body_text(std::string_view body, const std::optional<std::string>& content_type);
std::vector<std::string> answer_lines(std::string_view text);

// The device key: the first 32 hex digits of the device identifier, lower-cased; none when it
// has fewer.
std::optional<std::string> device_key(std::string_view device_identifier);

}  // namespace zv::engines
