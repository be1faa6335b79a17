/*
 * Runs an httplib server on a background thread and answers from a table of scripts keyed by
 * method and path. A request is turned into a RecordedRequest, stored, matched to its script,
 * possibly delayed, and then sent in the delivery form the reply names. The script table, the
 * recorded requests and the stop flag share one mutex, and one condition variable wakes both tests
 * waiting for requests and handlers being held back. Shutdown depends on order: handlers are
 * released first, then the accept loop ends, open connections are cut, and the threads are joined.
 */
#include "tests/support/fake_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zv::testing {

namespace {

// Enough server threads that kept-alive idle connections from many clients never starve a
// new request (httplib holds a thread per open connection).
constexpr std::size_t server_threads = 32;

// httplib keeps an idle kept-alive connection open for seconds even after stop(), and the
// clients under test keep theirs in their pools. Shutting down our side of every accepted
// connection (local port == the service's port) ends those waits at once.
void shut_down_accepted_connections(int port) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Descriptors that are not sockets fail getsockname and are passed over, as are sockets of
    // other address families.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_INET) continue;
    const auto* inet = reinterpret_cast<const sockaddr_in*>(&address);
    // A client in this same process has the service's port as its peer port, not its local one, so
    // its end is left alone. shutdown() rather than close() keeps the descriptor owned by httplib,
    // so its number cannot be reused under it.
    if (ntohs(inet->sin_port) == port && inet->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) shutdown(fd, SHUT_RDWR);
  }
}

// The server's thread pool; when the accept loop has ended it cuts the open connections before
// joining the threads that serve them.
class StoppablePool : public httplib::TaskQueue {
 public:
  StoppablePool(std::size_t threads, int port) : pool_(threads), port_(port) {}
  void enqueue(std::function<void()> work) override { pool_.enqueue(std::move(work)); }
  void shutdown() override {
    // Must come before pool_.shutdown(), which joins the workers: a worker still waiting on an
    // idle connection would hold up the join.
    shut_down_accepted_connections(port_);
    pool_.shutdown();
  }

 private:
  httplib::ThreadPool pool_;
  int port_;
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Every pair, repeated names too, in their order.
std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!text.empty()) {
    // Splits on the raw text and decodes afterwards, so an encoded %26 or %3D inside a value does
    // not act as a separator. For "a=1&&b" the pieces are "a=1", an empty one that is skipped, and
    // "b", giving (a, 1) and (b, empty).
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string name(pair.substr(0, eq));
    const std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    // The true argument also turns '+' into a space, as form encoding requires.
    fields.emplace_back(httplib::detail::decode_url(name, true), httplib::detail::decode_url(value, true));
  }
  return fields;
}

FieldMap parse_fields(std::string_view text) {
  FieldMap fields;
  // Fields of the same name are all kept by the multimap, but the order between different names is
  // lost; form_in_order exists for tests that need it.
  for (auto& [name, value] : parse_pairs(text)) fields.emplace(std::move(name), std::move(value));
  return fields;
}

// Returns nullopt for an absent name, which stays distinct from a field that is present with an
// empty value.
std::optional<std::string> first(const FieldMap& fields, std::string_view name) {
  const auto found = fields.find(std::string(name));
  if (found == fields.end()) return std::nullopt;
  return found->second;
}

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  // The query is cut from the raw target so that it stays exactly as sent, while query_fields gets
  // the decoded form.
  if (const auto mark = request.target.find('?'); mark != std::string::npos) {
    recorded.query = request.target.substr(mark + 1);
    recorded.query_fields = parse_fields(recorded.query);
  }
  for (const auto& [name, value] : request.headers) recorded.headers.emplace(lower(name), value);
  recorded.body = request.body;
  // A prefix match on the lower-cased value also accepts a header with parameters, such as ";
  // charset=utf-8" after the type.
  if (lower(request.get_header_value("Content-Type")).starts_with("application/x-www-form-urlencoded")) {
    recorded.form_in_order = parse_pairs(request.body);
    recorded.form = parse_fields(request.body);
  }
  recorded.remote_port = request.remote_port;
  return recorded;
}

}  // namespace

// Names were lower-cased when recorded and the lookup is exact, so "X-Zv-Token" finds nothing
// where "x-zv-token" does.
std::optional<std::string> RecordedRequest::header(std::string_view lower_name) const {
  return first(headers, lower_name);
}
std::optional<std::string> RecordedRequest::query_value(std::string_view name) const {
  return first(query_fields, name);
}
std::optional<std::string> RecordedRequest::form_value(std::string_view name) const { return first(form, name); }

std::optional<json::Value> RecordedRequest::json_body() const {
  auto value = json::parse_json(body);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

// Holds either a plain or a TLS server behind the common base type. owned must stay declared
// before http, because members are initialised in declaration order and http refers to what owned
// points to.
struct FakeService::Server {
  explicit Server(const TestTls* tls)
      : owned(tls ? std::make_unique<httplib::SSLServer>(tls->cert_file.c_str(), tls->key_file.c_str())
                  : std::make_unique<httplib::Server>()),
        http(*owned) {}
  std::unique_ptr<httplib::Server> owned;
  httplib::Server& http;
  std::thread thread;
  // Set once listen_after_bind() returns, so the constructor's wait also ends if the accept loop
  // finishes before it is seen running.
  std::atomic<bool> listen_returned{false};
};

FakeService::FakeService() : FakeService(nullptr) {}

FakeService::FakeService(const TestTls& tls) : FakeService(&tls) {}

// Both public constructors end up here; a null tls selects plain HTTP. The thread is started only
// after the checks that throw, so a failed construction leaves no running thread behind.
FakeService::FakeService(const TestTls* tls) : server_(std::make_unique<Server>(tls)), https_(tls != nullptr) {
  httplib::Server& http = server_->http;
  if (!http.is_valid()) throw std::runtime_error("fake service: the certificate or key cannot be used");
  // Headers and body go out in separate writes; without this each reply on a kept-alive
  // connection waits for the client's delayed acknowledgement.
  http.set_tcp_nodelay(true);
  // Runs on a pool thread. Capturing this is valid because the destructor joins the server thread
  // before the members are destroyed.
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    const Reply reply = answer(record(request));
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    // The content providers below run after this handler has returned and its local reply is gone,
    // so they share ownership of the body.
    const auto body = std::make_shared<std::string>(reply.body);
    switch (reply.delivery) {
      case BodyDelivery::whole:
        response.set_content(reply.body, reply.content_type);
        break;
      case BodyDelivery::chunked:
        response.set_chunked_content_provider(reply.content_type, [body](std::size_t, httplib::DataSink& sink) {
          // In chunked coding a zero-length chunk marks the end, so an empty body goes straight to
          // done().
          if (!body->empty()) sink.write(body->data(), body->size());
          sink.done();
          return true;
        });
        break;
      case BodyDelivery::short_of_announced:
        // Returning false once the body is out closes the connection short of the stated length.
        response.set_content_provider(reply.announced_bytes, reply.content_type,
                                      [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        // With 100 bytes announced and a body of 40, the first
                                        // call at offset 0 writes 40 and the next, at offset 40,
                                        // gives up.
                                        if (offset >= body->size()) return false;
                                        sink.write(body->data() + offset, body->size() - offset);
                                        return true;
                                      });
        break;
      case BodyDelivery::stall_after_body:
        // Announcing one byte more than the body makes httplib ask again once the body is out. A
        // 5-byte body is announced as 6, and the call at offset 5 is the one that blocks until the
        // service stops.
        response.set_content_provider(body->size() + 1, reply.content_type,
                                      [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        if (offset < body->size()) {
                                          sink.write(body->data() + offset, body->size() - offset);
                                          return true;
                                        }
                                        wait_for_stop();
                                        return false;
                                      });
        break;
    }
  };
  // Every path of every method reaches `answer`, so unscripted requests are recorded too.
  http.Get(".*", handle);
  http.Post(".*", handle);
  http.Put(".*", handle);
  http.Patch(".*", handle);
  http.Delete(".*", handle);
  http.Options(".*", handle);

  int listening_socket = -1;
  http.set_socket_options([&listening_socket](socket_t socket) {
    // A custom callback replaces httplib's default options, so they are applied here by hand
    // before the socket is noted.
    httplib::default_socket_options(socket);
    listening_socket = socket;
  });
  port_ = http.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake service: cannot bind a loopback port");
  // httplib listens with a backlog of 5; a burst of concurrent clients would then lose SYNs
  // and wait a second for the retry. Listening again only raises the backlog.
  if (listening_socket >= 0) ::listen(listening_socket, SOMAXCONN);
  // Drops the callback that refers to the local listening_socket, which ceases to exist when the
  // constructor returns.
  http.set_socket_options(httplib::default_socket_options);
  // Set after binding because the pool needs the actual port, and before listening because httplib
  // creates its queue when the loop starts. httplib deletes the returned pool.
  http.new_task_queue = [port = port_] { return new StoppablePool(server_threads, port); };
  server_->thread = std::thread([server = server_.get()] {
    server->http.listen_after_bind();
    server->listen_returned = true;
  });
  // stop() is a no-op until the accept loop runs, so the destructor must not come earlier.
  while (!http.is_running() && !server_->listen_returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Handlers held by a delay or a stalled body are woken before stop() and join(), since the pool
// waits for its workers to finish. Setting the flag under the mutex keeps a waiter from missing
// the notification between its check and its sleep.
FakeService::~FakeService() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->http.stop();
  server_->thread.join();
}

void FakeService::on(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeService::on(std::string method, std::string path, ReplyFunction reply) {
  std::lock_guard guard(mutex_);
  // Assignment through operator[] is what makes a later script replace an earlier one.
  scripts_[{std::move(method), std::move(path)}] = std::move(reply);
}

std::string FakeService::base_url() const {
  return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

std::optional<RecordedRequest> FakeService::last_request() const {
  std::lock_guard guard(mutex_);
  if (requests_.empty()) return std::nullopt;
  return requests_.back();
}

std::size_t FakeService::request_count() const {
  std::lock_guard guard(mutex_);
  return requests_.size();
}

bool FakeService::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The wait also ends when the service stops, so the count is checked again, still under the
  // lock, to report true only if enough requests came.
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count || stopping_; }) &&
         requests_.size() >= count;
}

void FakeService::wait_for_stop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_; });
}

Reply FakeService::answer(const RecordedRequest& request) {
  // The script is copied out and called without the mutex, so it may use the service's own
  // members, such as requests(), and does not block other requests.
  ReplyFunction script;
  {
    std::lock_guard guard(mutex_);
    // Recorded before any reply is computed, so a test that has its answer will find the request
    // here.
    requests_.push_back(request);
    if (const auto found = scripts_.find({request.method, request.path}); found != scripts_.end())
      script = found->second;
  }
  changed_.notify_all();

  Reply reply;
  if (script) {
    reply = script(request);
  } else {
    reply.status = 404;
    reply.content_type = "text/plain";
    reply.body = "not scripted: " + request.method + " " + request.path;
  }
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // Returns true only if the service is stopping; when the full delay passes it returns false
    // and the scripted reply goes out unchanged.
    if (changed_.wait_for(lock, reply.delay, [&] { return stopping_; })) {
      reply.status = 503;
      reply.body = "stopping";
    }
  }
  return reply;
}

}  // namespace zv::testing
