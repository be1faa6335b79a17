/*
 * Signs a user in and out and carries the account calls, with the stored settings as the only
 * state shared between them. A sign-in describes the machine, posts the form and passes the reply
 * text to apply_login_reply, which alone decides success and writes the account's settings;
 * sign_out clears the same three settings. Account calls store nothing and hand the parsed reply
 * back.
 */
#include "account/sign_in.h"

#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/data_dirs.h"
#include "core/identity.h"
#include "core/machine.h"
#include "core/service_clients.h"
#include "core/settings_store.h"
#include "records/text.h"

namespace zv::account {

using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t gibibyte = 1073741824;

// The fields are views into `text`, which must outlive them. Empty fields are kept, so positions
// stay fixed: "OK|a||t" gives "OK", "a", "" and "t".
std::vector<std::string_view> split_bars(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto bar = text.find('|');
    fields.push_back(text.substr(0, bar));
    // The last field has no bar after it; substr with npos has already taken the whole rest.
    if (bar == std::string_view::npos) return fields;
    text.remove_prefix(bar + 1);
  }
}

// Standard output only: these lines must never reach app.log.
void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

HttpSettings sign_in_http_settings() { return {"ZelvoApp/1.0", 5s, 10s}; }

HttpSettings account_api_http_settings() { return {"ZelvoApp/1.0", 5s, 25s}; }

std::string machine_info(const std::filesystem::path& root) {
  return fmt::format("{} {} | {} | {} GB RAM", kernel_name(root).value_or("Unknown OS"), os_product_version(root),
                     cpu_model_name(root).value_or("Unknown CPU"), total_memory_bytes(root).value_or(0) / gibibyte);
}

Result<std::string> apply_login_reply(const std::string& email, const std::string& reply) {
  if (!reply.starts_with("OK")) return error(reply);
  const auto fields = split_bars(reply);
  // "OK|a|b|tok| Ann " stores "tok" and "Ann", while "OK|a|b" has three fields, so it clears the
  // token and leaves the nickname alone.
  update_config([&](Config& c) {
    c.user_email = email;
    if (fields.size() >= 4 && !fields[3].empty()) c.auth_token = std::string(fields[3]);
    else c.auth_token.reset();
    if (fields.size() >= 5) c.nickname = std::string(trim_unicode_space(fields[4]));
  });
  return reply;
}

Result<std::string> login_job(const std::string& email, const std::string& password,
                              const std::filesystem::path& machine_root) {
  const std::string hwid = device_id();
  const std::string pc_info = machine_info(machine_root);
  print_line(fmt::format("Попытка входа: {} (HWID: {})", email, hwid));
  // This yields a client rather than a result, so there is no early return here as in
  // account_api_job.
  const HttpClient client = build_client_or_fallback(sign_in_http_settings(), default_blocking_http_settings());
  HttpRequest request{.method = HttpMethod::post, .url = service_base_url() + "/api_login.php"};
  request.form = {{"email", email}, {"password", password}, {"hwid", hwid}, {"pc_info", pc_info}};
  auto response = client.send(request);
  if (!response) return std::move(response).take_error();
  return apply_login_reply(email, response->body);
}

Result<json::Value> account_api_job(const std::string& action, std::map<std::string, std::string> fields) {
  auto client = HttpClient::create(account_api_http_settings());
  if (!client) return std::move(client).take_error();
  fields["action"] = action;
  HttpRequest request{.method = HttpMethod::post, .url = service_base_url() + "/api_app_account.php"};
  // The map is sorted by key, so the form goes out in key order.
  request.form.assign(fields.begin(), fields.end());
  auto response = client->send(request);
  if (!response) return std::move(response).take_error();
  return json::parse_json_bytes(response->body);
}

void sign_out() {
  update_config([](Config& c) {
    c.user_email.reset();
    c.nickname.reset();
    c.auth_token.reset();
  });
  // Without an app data folder there is no cache of this account to remove.
  const auto folder = app_data_dir();
  if (!folder) return;
  const auto cache = *folder / "effects_cache.json";
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and is removed.
  if (!std::filesystem::exists(std::filesystem::symlink_status(cache, ignored))) return;
  std::filesystem::remove(cache, ignored);
  print_line("Кэш эффектов удален в целях безопасности.");
}

}  // namespace zv::account
