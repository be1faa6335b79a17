#pragma once
// The vendor's messages to a signed-in user (api_studio_inbox.php): the list and marking read.
// Every failure is silent: an empty list, or false. Nothing is stored or logged.
//
// Threads: the jobs block on the network (the blocking pool).

#include <cstdint>
#include <optional>
#include <vector>

#include "core/http.h"
#include "records/json.h"

namespace zv::account {

// No user agent at all, 8 s for the whole request.
HttpSettings inbox_http_settings();

// Posts `body` with the account token added last; the answer object when the status is 2xx, the
// body is JSON and its `ok` is the boolean true. Without a token nothing is sent.
std::optional<json::Value> inbox_request(json::Value body);

// The answer's `items` when it is a list, else [].
json::Value inbox_list_job();

// Whether the service confirmed that the messages `ids` (in this order) are read.
bool inbox_read_job(const std::vector<std::int64_t>& ids);

}  // namespace zv::account
