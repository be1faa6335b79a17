/*
 * Sends one JSON request to the music service and sorts the outcome into a reply object or a job
 * error. The sender deals with transport failures itself and leaves the judgement of status and
 * body to the mapping function, which needs no network.
 */
#include "music/service_client.h"

#include <chrono>

#include "build_settings.h"
#include "core/http.h"
#include "core/service_clients.h"

namespace zv::music {

ServiceReply map_service_reply(long status, std::string_view body) {
  if (status == 401) return subs::job_error("no_account", "");
  json::Value reply = nullptr;
  if (auto parsed = json::parse_json(body)) reply = std::move(*parsed);
  if (reply.is_object()) {
    const auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) return reply;
  }
  // This default holds only when the body brings no `error` text, so a 404 with such a text
  // reports the text.
  std::string message = status == 404 ? "no_server" : "server";
  if (reply.is_object()) {
    const auto err = reply.find("error");
    if (err != reply.end() && err->is_string()) message = err->get<std::string>();
  }
  const auto bar = message.find('|');
  // "limit|Try later" gives the code "limit" and the whole string as text. Without a bar, `bar` is
  // npos and the code equals the text.
  return subs::job_error(message.substr(0, bar), message);
}

ServiceReply music_service_call(const subs::SubsState& engine_side, json::Value request) {
  // Set on the function's own copy, replacing any `token` or `v` the caller put in.
  request["token"] = engine_side.token ? engine_side.token() : account_token();
  request["v"] = build::version;

  auto client = HttpClient::create(HttpSettings{"ZelvoApp/1.0", std::nullopt, std::chrono::seconds(150)});
  if (!client) return subs::job_error("net", client.error());

  HttpRequest http;
  http.method = HttpMethod::post;
  http.url = (engine_side.service_url ? engine_side.service_url() : service_base_url()) + "/api_studio_music.php";
  http.headers = {{"Content-Type", "application/json"}};
  http.body = json::to_json_text(request);
  auto response = client->send(http);
  if (!response) return subs::job_error("net", response.error());
  return map_service_reply(response->status, response->body);
}

}  // namespace zv::music
