/*
 * Sends the user's feedback to the service as one JSON post. The job checks the form, fills the
 * body from the form, the stored account and the machine, and then reads success or an error text
 * out of the JSON answer.
 */
#include "account/feedback.h"

#include "build_settings.h"
#include "core/service_clients.h"
#include "core/settings_store.h"
#include "records/account_requests.h"
#include "core/machine.h"
#include "records/json.h"
#include "records/text.h"

namespace zv::account {

using namespace std::chrono_literals;

namespace {

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

}  // namespace

HttpSettings feedback_http_settings() { return {"ZelvoApp/1.0", 5s, 30s}; }

std::string feedback_os_text(const std::filesystem::path& machine_root) {
  std::string name = os_pretty_name(machine_root);
  // A system that gives no name is reported as plain "Linux".
  return name.empty() ? "Linux" : name;
}

std::string feedback_text(const std::string& message, const std::string& version, const std::string& os,
                          const std::optional<std::string>& context, bool has_screenshot) {
  // For " Hi ", version "1.2", "Linux", context "Editor" and a screenshot, the text is "Hi", a
  // blank line, then "— Studio 1.2 · Linux · Editor · снимок окна приложен". A blank context is
  // left out with its separator.
  std::string text(trim_unicode_space(message));
  text += "\n\n— Studio ";
  text += version;
  text += " · ";
  text += os;
  if (context && !is_blank(*context)) {
    text += " · ";
    text += *context;
  }
  if (has_screenshot) text += " · снимок окна приложен";
  return text;
}

Status send_feedback_job(const FeedbackForm& form, const std::filesystem::path& machine_root) {
  // Checked before the settings are read or anything is sent; white space alone counts as empty.
  if (is_blank(form.topic) || is_blank(form.message)) return error("Заполните тему и сообщение");
  const Config config = load_config();
  // A stored address takes precedence over the one in the form; a blank stored one counts as none.
  const bool stored_email = config.user_email && !is_blank(*config.user_email);

  FeedbackBody body;
  body.topic = form.topic;
  body.version = build::version;
  body.os = feedback_os_text(machine_root);
  // Needs the version and system set just above, so that the text and the separate fields agree.
  body.message = feedback_text(form.message, body.version, body.os, form.context, form.screenshot.has_value());
  body.email = stored_email ? *config.user_email : form.email.value_or("");
  body.token = account_token();
  body.kind = form.kind.value_or("");
  body.context = form.context.value_or("");
  body.screenshot = form.screenshot.value_or("");

  const HttpClient client = build_client_or_fallback(feedback_http_settings(), default_blocking_http_settings());
  HttpRequest request{.method = HttpMethod::post, .url = service_base_url() + "/api_main_feedback.php"};
  request.headers = {{"Content-Type", "application/json"}};
  request.body = rec::to_text(body);
  const auto response = client.send(request);
  // Covers only a request that got no response. The HTTP status is not looked at; the JSON body
  // decides.
  if (!response) return error("Нет связи с сервером. Проверьте интернет.");
  const auto answer = json::parse_json_bytes(response->body);
  if (!answer) return error(answer.error());
  if (answer->is_object()) {
    const auto success = answer->find("success");
    // Only the JSON boolean true counts as success; 1 or "true" does not.
    if (success != answer->end() && success->is_boolean() && success->get<bool>()) return {};
    const auto message = answer->find("error");
    if (message != answer->end() && message->is_string()) return error(message->get<std::string>());
  }
  // Reached by an answer that is no object, or one with neither a true "success" nor an error
  // text.
  return error("Не удалось отправить сообщение");
}

}  // namespace zv::account
