/*
 * Makes one blocking HTTP exchange with a JSON peer, using a client built for this call alone, and
 * sorts the outcome into answered, no_response (the transfer failed) or failed (no client, or a
 * body that does not parse).
 */
#include "core/loopback_json.h"

namespace zv {

LoopbackExchange loopback_json_exchange(const std::string& url, const HttpFields& headers, const json::Value* body,
                                        std::chrono::milliseconds limit) {
  LoopbackExchange out;
  HttpSettings settings;
  settings.total_timeout = limit;
  settings.no_proxy = true;
  auto client = HttpClient::create(settings);
  if (!client) {
    out.kind = LoopbackExchange::Kind::failed;
    out.error = client.error();
    return out;
  }
  HttpRequest request;
  request.url = url;
  request.headers = headers;
  // A null pointer and a JSON null both leave the request a GET without a body.
  if (body && !body->is_null()) {
    request.method = HttpMethod::post;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::to_json_text(*body);
  }
  auto response = client->send(request);
  if (!response) {
    out.kind = LoopbackExchange::Kind::no_response;
    out.error = response.error();
    return out;
  }
  // The status plays no part here: a 404 with a JSON body still counts as answered.
  auto value = json::parse_json(response->body);
  if (!value) {
    out.kind = LoopbackExchange::Kind::failed;
    out.error = "error decoding response body: " + value.error();
    return out;
  }
  out.kind = LoopbackExchange::Kind::answered;
  out.status = response->status;
  out.value = std::move(*value);
  return out;
}

}  // namespace zv
