/*
 * Asks the service how much allowance is left and turns its text answer into a JSON object or an
 * error. subs_quota_task makes a client for the one request and hands the response body to
 * parse_quota_answer, which needs no network.
 */
#include "subs/quota.h"

#include "core/http.h"
#include "records/text.h"

namespace zv::subs {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool whole_number(const json::Value& v) { return v.is_number_integer(); }

}  // namespace

Result<json::Value> parse_quota_answer(std::string_view body) {
  std::string_view rest = body;
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  // No space is needed after "OK". An object with a whole left, say 12, is returned with all its
  // fields; "OK" alone, a left of 1.5 or trailing text gives "bad".
  if (rest.substr(0, 2) == "OK") {
    auto value = json::parse_json(trim(rest.substr(2)));
    if (!value || !value->is_object()) return error("bad");
    const auto left = value->find("left");
    if (left == value->end() || !whole_number(*left)) return error("bad");
    return std::move(*value);
  }
  std::string_view line = body.substr(0, body.find('\n'));
  // The "\r" goes only when a "\n" followed it. The line is taken from the untrimmed body, so a
  // body starting with a newline gives an empty error text.
  if (!line.empty() && line.back() == '\r' && line.size() < body.size()) line.remove_suffix(1);
  return error(first_characters(line, 60));
}

Result<json::Value> subs_quota_task(std::string_view service_url, std::string_view token,
                                    std::chrono::milliseconds timeout) {
  HttpSettings settings;
  settings.user_agent = "ZelvoApp/1.0";
  settings.total_timeout = timeout;
  auto client = HttpClient::create(settings);
  if (!client) return error(client.error());
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = std::string(service_url) + "/api_studio_subs.php";
  request.form = {{"token", std::string(token)}, {"left", "1"}};
  auto response = client->send(request);
  // The cause of a failed request is not passed on: callers see the single code "net".
  if (!response) return error("net");
  return parse_quota_answer(response->body);
}

}  // namespace zv::subs
