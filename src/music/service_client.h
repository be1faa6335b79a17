#pragma once
// The music service of the vendor: one POST of a JSON object to api_studio_music.php, with the
// account token and the program's version set in the object, turned into the reply object or a
// JobError a music job records as it is:
//   HTTP 401                       "no_account", empty text
//   an object whose `ok` is true   the reply, whatever the status
//   otherwise                      the reply's text `error` ("code|text": code before the first
//                                  bar, text the whole), else "no_server" (404) or "server"
//   no client, no answer           "net" with the transport's description
// Nothing is retried or logged here.
//
// Threads: blocking, on the caller's thread (a job thread or the blocking pool); no state.

#include "records/json.h"
#include "subs/job_result.h"
#include "subs/subs_state.h"

#include <variant>

namespace zv::music {

using ServiceReply = std::variant<json::Value, subs::JobError>;

// The exchange's outcome mapped as above (`body` as sent, `status` of the response).
ServiceReply map_service_reply(long status, std::string_view body);

// `request` must be an object. The token and the service address come from `engine_side`'s
// replacements when set.
ServiceReply music_service_call(const subs::SubsState& engine_side, json::Value request);

}  // namespace zv::music
