#pragma once
// The account's remaining subtitle allowance as the vendor service reports it: one form POST to
// api_studio_subs.php with the token, answered by "OK" and a JSON object holding a whole `left`,
// or by an error message whose first line (at most 60 characters) becomes the error text.
//
// Threads: the caller's, blocked for the request (at most `timeout`); nothing is shared.

#include <chrono>
#include <string>
#include <string_view>

#include "records/json.h"
#include "records/result.h"

namespace zv::subs {

// The service's object, or "net", "bad", the first line of its message, or the text of a client
// that could not be made.
Result<json::Value> subs_quota_task(std::string_view service_url, std::string_view token,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// What the service's answer body means (the rules above without the request).
Result<json::Value> parse_quota_answer(std::string_view body);

}  // namespace zv::subs
