#pragma once
// Forwarding one request of the pages to a project's running editor over HTTP on 127.0.0.1. Only
// "/api/state", "/api/apply", "/api/status" and "/api/preview" pass (whole texts, exact case);
// the bodies and answers are the editor's own and pass unchanged.
//
// Threads: the caller's (a command body on the blocking pool), blocked for the exchange; the
// editors table is locked only to copy the port.

#include <string_view>

#include "records/json.h"
#include "records/result.h"
#include "subs/subs_state.h"

namespace zv::subs {

bool is_editor_api_path(std::string_view path);

// GET without a body (null counts as none), else POST of the body as JSON; the answer's JSON.
// Errors: "bad path" (before anything else), "closed" (no editor entry, or no response within
// the time limit), the decoding error of a body that is no JSON, the answer's `error` text for
// a status outside 200..299, else "error".
Result<json::Value> forward_editor_api(SubsState& state, std::string_view id, std::string_view path,
                                       const json::Value* body);

}  // namespace zv::subs
