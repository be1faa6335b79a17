/*
 * Posts JSON to the inbox service and folds every failure on the way into one empty optional. Both
 * jobs go through inbox_request, which reads the token, builds the client and judges the reply;
 * the list job then picks out the items, while the read job needs only to know that an answer came
 * back.
 */
#include "account/inbox.h"

#include "core/service_clients.h"
#include "records/account_requests.h"

namespace zv::account {

using namespace std::chrono_literals;

HttpSettings inbox_http_settings() { return {"", std::nullopt, 8s}; }

std::optional<json::Value> inbox_request(json::Value body) {
  const std::string token = account_token();
  if (token.empty()) return std::nullopt;
  // Set after the caller has built the body, so a `token` already in it is replaced.
  body["token"] = token;
  auto client = HttpClient::create(inbox_http_settings());
  if (!client) return std::nullopt;
  HttpRequest request{.method = HttpMethod::post, .url = service_base_url() + "/api_studio_inbox.php"};
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::to_json_text(body);
  const auto response = client->send(request);
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto answer = json::parse_json_bytes(response->body);
  if (!answer || !answer->is_object()) return std::nullopt;
  const auto ok = answer->find("ok");
  // The type is tested before the value is read, so `"ok": 1` counts as a failure.
  if (ok == answer->end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  return std::move(answer).value();
}

json::Value inbox_list_job() {
  const auto answer = inbox_request(rec::to_value(InboxListBody{}));
  if (!answer) return json::Value::array();
  const auto items = answer->find("items");
  if (items == answer->end() || !items->is_array()) return json::Value::array();
  return *items;
}

bool inbox_read_job(const std::vector<std::int64_t>& ids) {
  return inbox_request(rec::to_value(InboxReadBody{.ids = ids})).has_value();
}

}  // namespace zv::account
