#include "core/http.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <exception>
#include <mutex>

#include "records/text.h"

namespace zv {

namespace {

constexpr std::string_view timeout_prefix = "time-out: ";
constexpr std::string_view aborted_text = "aborted by the receiver";
constexpr long max_redirects = 10;
// Idle easy handles kept per client; each keeps its own kept-alive connections.
constexpr std::size_t max_idle_handles = 8;

Status init_curl_once() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return error(std::string("curl: ") + curl_easy_strerror(code));
  return {};
}

// A header line with CR, LF or NUL would end early or smuggle in another header.
bool has_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Result<std::string> form_encode(CURL* easy, const HttpFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    char* escaped_name = curl_easy_escape(easy, name.data(), static_cast<int>(name.size()));
    char* escaped_value = curl_easy_escape(easy, value.data(), static_cast<int>(value.size()));
    if (escaped_name == nullptr || escaped_value == nullptr) {
      curl_free(escaped_name);
      curl_free(escaped_value);
      return error("cannot escape a form field");
    }
    if (!out.empty()) out += '&';
    out += escaped_name;
    out += '=';
    out += escaped_value;
    curl_free(escaped_name);
    curl_free(escaped_value);
  }
  return out;
}

// State of one transfer, seen by the curl callbacks.
struct Transfer {
  CURL* easy = nullptr;
  HttpFields headers;
  const HttpBodySink* on_body = nullptr;
  const HttpProgress* on_progress = nullptr;
  const HttpStatusCheck* on_status = nullptr;
  const HttpHeadCheck* on_head = nullptr;
  bool status_told = false;
  std::uint64_t received_bytes = 0;
  bool aborted = false;
  // The phase limits: when the exchange began, when the final response's headers were complete.
  std::optional<std::chrono::milliseconds> headers_timeout;
  std::optional<std::chrono::milliseconds> body_timeout;
  std::chrono::steady_clock::time_point started{};
  std::optional<std::chrono::steady_clock::time_point> headers_done{};
  bool phase_timed_out = false;
  std::exception_ptr failure;  // thrown by a receiver; rethrown once curl has unwound
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  // Each response (a followed redirect, a 100 Continue) starts with its status line: keep only
  // the headers of the last one.
  if (line.starts_with("HTTP/")) {
    transfer->headers.clear();
    transfer->received_bytes = 0;
    transfer->status_told = false;
    transfer->headers_done.reset();
    return length;
  }
  const std::string_view content = trim(line);
  if (content.empty()) {
    // The blank line ends a response's headers; a redirect's next status line starts over.
    transfer->headers_done = std::chrono::steady_clock::now();
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !transfer->headers.empty()) {
    // Obsolete line folding: the line continues the previous header's value.
    transfer->headers.back().second += ' ';
    transfer->headers.back().second += content;
    return length;
  }
  const auto colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  transfer->headers.emplace_back(ascii_lower(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1))));
  return length;
}

std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    if (!transfer->status_told && transfer->on_head != nullptr && *transfer->on_head) {
      transfer->status_told = true;
      long status = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
      if (!(*transfer->on_head)(status, transfer->headers)) {
        transfer->aborted = true;
        return 0;
      }
    }
    if (!transfer->status_told && transfer->on_status != nullptr && *transfer->on_status) {
      transfer->status_told = true;
      long status = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
      if (!(*transfer->on_status)(status)) {
        transfer->aborted = true;
        return 0;
      }
    }
    if (!(*transfer->on_body)(std::string_view(data, length))) {
      transfer->aborted = true;
      return 0;  // anything but `length` makes curl stop with CURLE_WRITE_ERROR
    }
    transfer->received_bytes += length;
    if (transfer->on_progress != nullptr && *transfer->on_progress) {
      curl_off_t announced = -1;
      std::optional<std::uint64_t> total;
      if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced >= 0)
        total = static_cast<std::uint64_t>(announced);
      (*transfer->on_progress)(transfer->received_bytes, total);
    }
  } catch (...) {
    transfer->failure = std::current_exception();
    transfer->aborted = true;
    return 0;
  }
  return length;
}

// curl calls this while the transfer runs (at least about once a second when nothing moves).
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  const bool headers_late = !transfer->headers_done && transfer->headers_timeout &&
                            now - transfer->started > *transfer->headers_timeout;
  const bool body_late = transfer->headers_done && transfer->body_timeout &&
                         now - *transfer->headers_done > *transfer->body_timeout;
  if (!headers_late && !body_late) return 0;
  transfer->phase_timed_out = true;
  return 1;
}

}  // namespace

bool is_timeout_error(std::string_view error_text) { return error_text.starts_with(timeout_prefix); }
bool is_aborted_error(std::string_view error_text) { return error_text == aborted_text; }
bool is_short_body_error(std::string_view error_text) {
  return error_text.starts_with(curl_easy_strerror(CURLE_PARTIAL_FILE));
}

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

// Connections are pooled by keeping idle easy handles: an easy handle keeps its connections
// alive between transfers. libcurl 7.x does not support sharing its connection cache between
// threads through a share handle, so only the DNS cache and TLS sessions are shared (those are
// safe with the lock callbacks), and a handle serves one transfer at a time.
struct HttpClient::Pool {
  CURLSH* share = nullptr;
  std::array<std::mutex, static_cast<std::size_t>(CURL_LOCK_DATA_LAST)> share_locks;
  std::mutex idle_mutex;
  std::vector<EasyHandle> idle;  // most recently used last

  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    idle.clear();  // every easy handle must be gone before its share
    if (share != nullptr) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    auto* pool = static_cast<Pool*>(user);
    const auto index = static_cast<std::size_t>(data);
    if (index < pool->share_locks.size()) pool->share_locks[index].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    auto* pool = static_cast<Pool*>(user);
    const auto index = static_cast<std::size_t>(data);
    if (index < pool->share_locks.size()) pool->share_locks[index].unlock();
  }

  EasyHandle take() {
    {
      std::lock_guard guard(idle_mutex);
      if (!idle.empty()) {
        EasyHandle easy = std::move(idle.back());
        idle.pop_back();
        return easy;
      }
    }
    return EasyHandle(curl_easy_init());
  }

  void give_back(EasyHandle easy) {
    // Drops every option, which point at the finished call's locals, and keeps the handle's
    // live connections.
    curl_easy_reset(easy.get());
    std::lock_guard guard(idle_mutex);
    if (idle.size() < max_idle_handles) idle.push_back(std::move(easy));
  }
};

HttpClient::HttpClient(HttpSettings settings, std::shared_ptr<Pool> pool)
    : settings_(std::move(settings)), pool_(std::move(pool)) {}

Result<HttpClient> HttpClient::create(HttpSettings settings) {
  if (has_line_break(settings.user_agent)) return error("the user agent holds a line break");
  if (settings.connect_timeout && settings.connect_timeout->count() <= 0)
    return error("the connection time-out must be positive");
  if (settings.total_timeout && settings.total_timeout->count() <= 0)
    return error("the whole-request time-out must be positive");
  if (auto init = init_curl_once(); !init) return std::move(init).take_error();

  auto pool = std::make_shared<Pool>();
  pool->share = curl_share_init();
  if (pool->share == nullptr) return error("curl: cannot make a share handle");
  const CURLSHcode codes[] = {
      curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, &Pool::lock),
      curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock),
      curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get()),
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION),
  };
  for (const CURLSHcode code : codes)
    if (code != CURLSHE_OK) return error(std::string("curl: ") + curl_share_strerror(code));
  return HttpClient(std::move(settings), std::move(pool));
}

namespace {

// Applies everything but the body receiver; `post_body` must outlive the transfer.
Status prepare(CURL* easy, const HttpSettings& settings, CURLSH* share, const HttpRequest& request,
               std::string& url, std::string& post_body, Slist& header_list, char* error_buffer) {
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos)
      return error("invalid request header \"" + name + "\"");
  }
  const auto timeout = request.timeout ? request.timeout : settings.total_timeout;
  if (timeout && timeout->count() <= 0) return error("the request time-out must be positive");

  url = request.url;
  if (!request.form.empty()) {
    auto encoded = form_encode(easy, request.form);
    if (!encoded) return std::move(encoded).take_error();
    if (request.method == HttpMethod::post) {
      post_body = std::move(*encoded);
    } else {
      url += url.find('?') == std::string::npos ? '?' : '&';
      url += *encoded;
    }
  } else if (request.method == HttpMethod::post) {
    post_body = request.body;
  }

  auto append = [&header_list](const std::string& line) {
    curl_slist* head = curl_slist_append(header_list.get(), line.c_str());  // the same head once there is one
    if (head == nullptr) return false;
    if (!header_list) header_list.reset(head);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    // "Name:" would remove a header instead of sending it empty; curl spells an empty one "Name;".
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return error("out of memory");
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  if (request.method == HttpMethod::post && !append("Expect:")) return error("out of memory");

  bool ok = curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_SHARE, share) == CURLE_OK;
  // No signals: time-outs must work on any thread.
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK;
  const char* protocols = settings.https_only ? "https" : "http,https";
  ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
  // An empty proxy turns off every proxy, those of the environment included.
  if (settings.no_proxy) ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
  if (!settings.ca_file.empty()) ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file.c_str()) == CURLE_OK;
  if (!settings.user_agent.empty())
    ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str()) == CURLE_OK;
  if (settings.connect_timeout)
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout->count())) ==
                   CURLE_OK;
  if (timeout) ok = ok && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count())) == CURLE_OK;
  if (request.receive_buffer_bytes)
    ok = ok && curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(*request.receive_buffer_bytes)) == CURLE_OK;
  if (header_list) ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get()) == CURLE_OK;
  if (request.method == HttpMethod::post) {
    ok = ok && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body.size())) ==
                   CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body.data()) == CURLE_OK;
  } else {
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (!ok) return error("curl: cannot set the request options");
  return {};
}

std::string transport_error(CURLcode code, const char* error_buffer) {
  std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) return std::string(timeout_prefix) + detail;
  std::string text = curl_easy_strerror(code);
  if (detail != text) text += ": " + detail;
  return text;
}

}  // namespace

Result<long> HttpClient::perform(const HttpRequest& request, const HttpBodySink& on_body,
                                 const HttpProgress& on_progress, const HttpStatusCheck& on_status,
                                 HttpFields* headers, const HttpHeadCheck* on_head) const {
  // Declared before the handle: the handle points at them until it is back in the pool.
  std::string url;
  std::string post_body;
  Slist header_list;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;

  EasyHandle easy = pool_->take();
  if (!easy) return error("curl: cannot make an easy handle");
  // A handle whose transfer failed is dropped, not pooled: libcurl 7.88 refuses some options on a
  // reset handle after certain failures (CURLOPT_BUFFERSIZE after an unsupported protocol, as a
  // redirect an https-only client refuses), which would fail every later call that drew it.
  struct GiveBack {
    Pool& pool;
    EasyHandle& easy;
    bool failed = true;
    ~GiveBack() {
      if (!failed) pool.give_back(std::move(easy));
    }
  } give_back{*pool_, easy};

  if (auto prepared = prepare(easy.get(), settings_, pool_->share, request, url, post_body, header_list, error_buffer);
      !prepared)
    return std::move(prepared).take_error();

  transfer.easy = easy.get();
  transfer.on_body = &on_body;
  transfer.on_progress = &on_progress;
  transfer.on_status = &on_status;
  transfer.on_head = on_head;
  bool ok = curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &on_header_line) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &on_body_data) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (request.headers_timeout || request.body_timeout) {
    transfer.headers_timeout = request.headers_timeout;
    transfer.body_timeout = request.body_timeout;
    transfer.started = std::chrono::steady_clock::now();
    ok = ok && curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, &on_transfer_info) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  }
  if (!ok) return error("curl: cannot set the request options");

  const CURLcode code = curl_easy_perform(easy.get());
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);

  give_back.failed = code != CURLE_OK;
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (transfer.phase_timed_out) {
    return error(std::string(timeout_prefix) + (transfer.headers_done ? "the body took too long" : "no answer in time"));
  }
  if (transfer.aborted) return error(std::string(aborted_text));
  if (code != CURLE_OK) return error(transport_error(code, error_buffer));
  if (headers != nullptr) *headers = std::move(transfer.headers);
  return status;
}

Result<long> HttpClient::send_streaming(const HttpRequest& request, HttpBodySink on_body, HttpProgress on_progress,
                                        HttpStatusCheck on_status) const {
  return perform(request, on_body, on_progress, on_status, nullptr);
}

Result<long> HttpClient::send_streaming_with_head(const HttpRequest& request, HttpHeadCheck on_head,
                                                  HttpBodySink on_body, HttpFields* final_headers) const {
  return perform(request, on_body, {}, {}, final_headers, &on_head);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  HttpResponse response;
  const HttpBodySink collect = [&response](std::string_view chunk) {
    response.body.append(chunk);
    return true;
  };
  auto status = perform(request, collect, {}, {}, &response.headers);
  if (!status) return std::move(status).take_error();
  response.status = *status;
  return response;
}

}  // namespace zv
