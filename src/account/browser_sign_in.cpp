/*
 * Signs the user in through the browser by listening on a loopback port and sending the browser to
 * the service with that port, a random state and the hash of a secret verifier. The job then polls
 * for connections; a request's target is cut out, parsed and checked, and only a valid callback
 * has its code exchanged for the account's reply. The state ties a callback to this attempt, and
 * the verifier itself is sent only in the exchange. The shared login counter lets a newer attempt
 * or a cancel end the wait.
 */
#include "account/browser_sign_in.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "account/sign_in.h"
#include "core/identity.h"
#include "core/service_clients.h"
#include "platform/loopback_server.h"
#include "records/owned_fd.h"
#include "records/text.h"

namespace zv::account {

namespace {

constexpr std::size_t max_request_bytes = 4096;
constexpr std::size_t max_code_bytes = 128;
constexpr timeval read_limit{3, 0};

std::string system_error_text(int code) { return std::strerror(code); }

// One read of at most 4,096 bytes within 3 s; a failed or timed-out read gives nothing.
std::string read_request(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // The time limit set next matters only to a blocking read; a non-blocking one would return at
  // once, perhaps before the browser had sent its request.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
  std::vector<char> buffer(max_request_bytes);
  ssize_t got = -1;
  do {
    got = ::recv(fd, buffer.data(), buffer.size(), 0);
  } while (got < 0 && errno == EINTR);
  // Covers a peer that closed without sending as well as an error or timeout. The empty text has
  // no target, so the job answers 404 and keeps waiting.
  if (got <= 0) return {};
  return utf8_lossy(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
}

// The whole reply, then our side closed; write failures are the browser's problem, not ours.
void write_http_reply(int fd, std::string_view status) {
  // `status` may bring header lines of its own after a line break, as the redirect's Location
  // does.
  const std::string reply =
      fmt::format("HTTP/1.1 {}\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n", status);
  std::size_t sent = 0;
  while (sent < reply.size()) {
    // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE could end the
    // program. A send may take only part of the reply, hence the loop.
    const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  // A request longer than the one read leaves bytes behind; closing over them would reset the
  // connection and could cost the browser the reply it has not read yet.
  ::shutdown(fd, SHUT_WR);
  char discard[1024];
  // Takes at most 16 KiB and does not wait, so a peer that keeps sending cannot hold up the
  // sign-in.
  for (int i = 0; i < 16 && ::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
  }
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // The early return reveals only that the lengths differ; the time of the comparison below does
  // not depend on where the contents do.
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Empty pieces are kept: "a&&b" gives "a", "" and "b", and an empty text gives one empty piece.
// The pieces point into `text`, whose characters must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// The code's exchange once a callback passed its checks: the attempt's result.
Result<std::string> exchange_code(const std::string& base, const std::string& code, const std::string& verifier,
                                  const std::filesystem::path& machine_root) {
  const std::string hwid = device_id();
  auto client = HttpClient::create(sign_in_http_settings());
  if (!client) return std::move(client).take_error();
  auto reply = browser_token_exchange(*client, base, "api_login.php", code, verifier, hwid, machine_root);
  if (!reply) return reply;
  return apply_exchange_reply(*reply);
}

}  // namespace

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  std::string hex;
  append_hex(hex, std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return hex;
}

std::optional<std::string> request_target(std::string_view request) {
  // "GET /cb?code=A1&state=ff HTTP/1.1" yields "/cb?code=A1&state=ff". With no line break the
  // whole text is taken as the line.
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto rest = line.substr(first + 1);
  const auto target = rest.substr(0, rest.find(' '));
  if (target.empty()) return std::nullopt;
  return std::string(target);
}

CallbackQuery parse_callback_query(std::string_view query) {
  CallbackQuery out;
  for (const auto piece : split(query, '&')) {
    // Only the first "=" separates, so "code=a=b" has the value "a=b". A piece without one is
    // skipped.
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    const auto key = piece.substr(0, eq);
    const auto value = std::string(piece.substr(eq + 1));
    if (key == "code") out.code = value;
    else if (key == "state") out.state = value;
  }
  return out;
}

bool callback_is_valid(const CallbackQuery& callback, std::string_view expected_state) {
  const std::string code = callback.code.value_or("");
  // A missing code counts as empty and is refused here, so a caller may read `code` once this
  // function has returned true. As values are not decoded, an escaped "%41" fails on its percent
  // sign.
  if (code.empty() || code.size() > max_code_bytes) return false;
  for (const char c : code)
    if (!is_ascii_alnum(c)) return false;
  return callback.state && equal_in_constant_time(*callback.state, expected_state);
}

Result<std::string> browser_token_exchange(const HttpClient& client, const std::string& base, const std::string& path,
                                           const std::string& code, const std::string& verifier,
                                           const std::string& device_id, const std::filesystem::path& machine_root) {
  HttpRequest request{.method = HttpMethod::post, .url = base + "/" + path};
  request.form = {{"bcode", code}, {"verifier", verifier}, {"hwid", device_id}, {"pc_info", machine_info(machine_root)}};
  auto response = client.send(request);
  if (!response) return std::move(response).take_error();
  return std::move(response->body);
}

Result<std::string> apply_exchange_reply(const std::string& reply) {
  std::string email;
  for (const auto field : split(reply, '|')) {
    if (field.size() >= 6 && field.starts_with("email=")) {
      email = std::string(trim_unicode_space(field.substr(6)));
      break;
    }
  }
  // Only an "OK" reply needs an address; another reply goes on to apply_login_reply even with an
  // empty one.
  if (reply.starts_with("OK") && email.find('@') == std::string::npos)
    return error("ERROR|Сайт не прислал почту аккаунта");
  return apply_login_reply(email, reply);
}

Result<std::string> browser_sign_in_job(const AccountState& s) {
  // A newer attempt, or browser_login_cancel, moves the counter on and so ends this one.
  const std::uint64_t generation = s.login_generation.fetch_add(1) + 1;
  std::uint16_t port = 0;
  // Listening starts before the browser opens, so that even a quick callback finds the port, whose
  // number goes into the address below.
  auto listening = platform::listen_on_loopback(port, true, 128);
  if (!listening) return std::move(listening).take_error();
  const files::OwnedFd listener(*listening);

  const std::string state = random_hex(16);
  const std::string verifier = random_hex(32);
  const std::string base = service_base_url();
  if (auto opened = s.open_browser(
          fmt::format("{}/studio_connect.php?port={}&state={}&ch={}", base, port, state, code_challenge(verifier)));
      !opened) {
    return std::move(opened).take_error();
  }

  // Counted from after the browser was opened, so a slow start does not use up the user's time.
  const auto deadline = s.now() + s.browser_wait;
  for (;;) {
    // Looked at once per round, so a cancel is noticed after the current sleep or connection, not
    // at once.
    if (s.login_generation.load() != generation) return error("cancel");
    if (s.now() > deadline) return error("timeout");
    // SOCK_CLOEXEC keeps a program started meanwhile from inheriting the connection.
    const int accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      const int code = errno;
      // A connection given up before it was taken is no reason to give up the sign-in.
      if (code == EINTR || code == ECONNABORTED) continue;
      // Nothing waiting yet is the normal case and leads to the sleep; any other error ends the
      // attempt with the system's text.
      if (code != EAGAIN && code != EWOULDBLOCK) return error(system_error_text(code));
      s.sleep(browser_poll_interval);
      continue;
    }
    const files::OwnedFd connection(accepted);
    const auto target = request_target(read_request(connection.get()));
    // Browsers also ask for things like /favicon.ico; those get a 404 without ending the wait. The
    // prefix is the four characters cut off below.
    if (!target || !target->starts_with("/cb?")) {
      write_http_reply(connection.get(), "404 Not Found");
      continue;
    }
    const CallbackQuery callback = parse_callback_query(std::string_view(*target).substr(4));
    // A bad code or state does not end the attempt either, as the true callback may still come.
    if (!callback_is_valid(callback, state)) {
      write_http_reply(connection.get(), "400 Bad Request");
      continue;
    }
    // The exchange comes before the reply because the redirect tells the page whether it worked.
    // The browser waits meanwhile, and a failed exchange ends the attempt without another try.
    auto result = exchange_code(base, *callback.code, verifier, s.machine_root);
    write_http_reply(connection.get(),
                     fmt::format("302 Found\r\nLocation: {}/studio_connect.php?done={}", base, result ? "ok" : "fail"));
    return result;
  }
}

}  // namespace zv::account
