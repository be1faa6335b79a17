#include "linkdl/preview_proxy.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/http.h"
#include "core/log.h"
#include "core/service_clients.h"
#include "linkdl/fetch.h"
#include "linkdl/keys.h"
#include "linkdl/store.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;
using platform::LoopbackReplyWriter;
using platform::LoopbackRequest;

namespace {

// Upstream pieces of up to this size go to the player as they arrive.
constexpr std::size_t kRelayPieceBytes = 512 * 1024;

std::string text_of(const json::Value& v, const char* name) {
  const auto it = v.find(name);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_relayable_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

const std::string* header_value(const HttpFields& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return &value;
  }
  return nullptr;
}

// The head sent to the player: the three content headers the player needs (a value with other
// than visible ASCII and tabs left out), the default type when the site named none, and then
// what every relayed reply carries; the writer ends it with "Connection: close".
HeaderList relayed_headers(const HttpFields& upstream) {
  HeaderList out;
  for (const char* name : {"content-type", "content-length", "content-range"}) {
    const std::string* value = header_value(upstream, name);
    if (value != nullptr && is_relayable_value(*value)) out.emplace_back(name, *value);
  }
  if (header_value(upstream, "content-type") == nullptr) out.emplace_back("Content-Type", "video/mp4");
  out.emplace_back("Accept-Ranges", "bytes");
  out.emplace_back("Cache-Control", "no-store");
  return out;
}

bool is_refusal(long status) { return status == 403 || status == 410; }

// Hands the body to the player on a thread of its own. curl gives the body in pieces of at most
// 16 KiB; written one by one, a send per piece is most of the relay's cost. Here the pieces gather
// in one buffer while the other is being written, and the writer takes all that has gathered at
// once: while the player keeps up each piece goes out at once, and while a write is under way the
// next ones make one larger write. At most kGatherBytes wait (room to ride out a writer that is
// briefly off the CPU); the two buffers keep their room for the reply's life.
class BodyPipe {
 public:
  static constexpr std::size_t kGatherBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kStartBytes = 1024 * 1024;  // grown only when the player lags

  explicit BodyPipe(LoopbackReplyWriter& writer) : writer_(writer) {}
  ~BodyPipe() { finish(); }
  BodyPipe(const BodyPipe&) = delete;
  BodyPipe& operator=(const BodyPipe&) = delete;

  // False once the player is gone.
  bool push(std::string_view piece) {
    if (!started_) {
      // Started with the first piece: a reply without a body needs no thread.
      started_ = true;
      gathering_.reserve(kStartBytes);
      writing_.reserve(kStartBytes);
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        inline_ = true;  // no thread to spare: each piece written in turn
      }
    }
    if (inline_) return writer_.send_body(piece);
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return gathering_.size() < kGatherBytes || failed_; });
    if (failed_) return false;
    const bool was_empty = gathering_.empty();
    gathering_.append(piece);
    if (was_empty) ready_.notify_one();
    return true;
  }

  // Waits until everything gathered is written (or the player has gone).
  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !gathering_.empty() || done_; });
      if (gathering_.empty()) return;
      gathering_.swap(writing_);
      lock.unlock();
      space_.notify_one();
      const bool written = writer_.send_body(writing_);
      writing_.clear();
      lock.lock();
      if (!written) {
        failed_ = true;
        space_.notify_all();
        return;
      }
    }
  }

  LoopbackReplyWriter& writer_;
  bool started_ = false;
  bool inline_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable space_;
  std::string gathering_;  // guarded by mutex_
  std::string writing_;    // the writer thread's own
  bool done_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace

PreviewProxy::PreviewProxy(LinkdlStore& store, platform::LoopbackServerOptions options)
    : store_(store), options_(std::move(options)) {
  if (options_.name.empty()) options_.name = "linkdl preview proxy";
}

PreviewProxy::~PreviewProxy() {
  std::unique_ptr<platform::LoopbackServer> server;
  {
    std::lock_guard lock(proxy_lock_);
    server = std::move(server_);
  }
  server.reset();
}

Result<std::pair<std::uint16_t, std::string>> PreviewProxy::ensure_started() {
  std::lock_guard lock(proxy_lock_);
  if (!server_) {
    auto started = platform::LoopbackServer::start(
        [this](const LoopbackRequest& request, LoopbackReplyWriter& reply) { serve(request, reply); }, options_);
    if (!started) return error(started.error());
    server_ = std::move(*started);
    log_line(fmt::format("linkdl: просмотр — прокси на 127.0.0.1:{}", server_->port()));
  }
  return std::pair(server_->port(), server_->token());
}

std::size_t PreviewProxy::reprobes() const {
  std::lock_guard lock(reprobe_lock_);
  return reprobes_;
}

std::size_t PreviewProxy::open_connections() {
  std::lock_guard lock(proxy_lock_);
  return server_ ? server_->active_connections() : 0;
}

bool PreviewProxy::reprobe(const std::string& key, const std::string& page_url) {
  // Held across the probe: connections that meet the same expired link wait here and then find
  // the fresh time, so one re-probe serves them all.
  std::lock_guard lock(reprobe_lock_);
  if (const auto it = reprobed_at_.find(key);
      it != reprobed_at_.end() && store_.env().steady_now() - it->second < kPreviewReprobeWindow)
    return true;

  std::error_code ec;
  fs::remove(probe_cache_path(store_.work_dir(), key), ec);
  const std::string link = normalize_link(page_url).value_or(page_url);
  const LinkJson info = fetch_link_json(store_, key, link, "");
  bool registered = false;
  if (info.value) {
    if (const auto choice = preview_format(*info.value)) {
      registry_.register_preview_source(key, choice->format, page_url);
      registered = true;
    }
  }
  log_line(fmt::format("linkdl: просмотр — ссылка протухла, разбор заново: {}", registered ? "да" : "не вышло"));
  reprobed_at_[key] = store_.env().steady_now();
  ++reprobes_;
  return registered;
}

void PreviewProxy::serve(const LoopbackRequest& request, LoopbackReplyWriter& reply) {
  if (request.route != "p" || !is_probe_key(request.rest)) {
    reply.send_short(404);
    return;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    reply.send_short(405);
    return;
  }
  const std::string& key = request.rest;
  const bool body_wanted = request.method == "GET";
  const std::optional<std::string> range = request.range ? platform::filter_range_value(*request.range) : std::nullopt;

  for (int attempt = 1; attempt <= 2; ++attempt) {
    const std::optional<LdPreviewSource> source = registry_.find(key);
    if (!source) {
      reply.send_short(404);
      return;
    }
    HttpRequest upstream;
    upstream.url = source->media_url;
    upstream.headers = source->headers;
    if (range) upstream.headers.emplace_back("Range", *range);
    upstream.receive_buffer_bytes = kRelayPieceBytes;

    bool refused = false;
    const auto on_head = [&](long status, const HttpFields& headers) {
      if (attempt == 1 && is_refusal(status)) {
        refused = true;
        return false;  // the body of a refusal is not wanted: the link is probed again
      }
      return reply.send_head(static_cast<int>(status), relayed_headers(headers)) && body_wanted;
    };
    BodyPipe pipe(reply);
    const auto on_body = [&](std::string_view piece) { return pipe.push(piece); };
    HttpFields final_headers;
    const Result<long> fetched =
        browser_http_client().send_streaming_with_head(upstream, on_head, on_body, &final_headers);
    pipe.finish();

    if (reply.head_sent()) return;  // relayed; a transfer cut short just ends the connection
    if (!refused) {
      if (!fetched) {
        reply.send_short(502);
        return;
      }
      refused = attempt == 1 && is_refusal(*fetched);  // a refusal without a body
      if (!refused) {
        // A response without body bytes (announced to nobody yet).
        reply.send_head(static_cast<int>(*fetched), relayed_headers(final_headers));
        return;
      }
    }
    if (!reprobe(key, source->page_url)) {
      reply.send_short(502);
      return;
    }
  }
}

PreviewAnswer linkdl_preview_job(LinkdlStore& store, const std::string& key) {
  const PreviewAnswer gone{std::nullopt, LdError{"gone", ""}};
  const auto text = files::read_regular_file(probe_cache_path(store.work_dir(), key), 256ull << 20);
  if (!text) return gone;
  const auto cached = json::parse_json(*text);
  if (!cached || !cached->is_object()) return gone;
  std::string page_url = text_of(*cached, "original_url");
  if (page_url.empty()) page_url = text_of(*cached, "webpage_url");
  if (page_url.empty()) return gone;

  const LinkJson info = fetch_link_json(store, key, normalize_link(page_url).value_or(page_url), "");
  if (!info.value) return PreviewAnswer{std::nullopt, info.error};
  const auto choice = preview_format(*info.value);
  if (!choice) return PreviewAnswer{std::nullopt, LdError{"no_preview", ""}};

  PreviewProxy& proxy = store.preview_proxy();
  const auto started = proxy.ensure_started();
  if (!started) return PreviewAnswer{std::nullopt, LdError{"unknown", started.error()}};
  proxy.registry().register_preview_source(key, choice->format, page_url);

  LdPreviewReply reply;
  reply.url = fmt::format("http://127.0.0.1:{}/p/{}/{}", started->first, started->second, key);
  reply.w = choice->format.width;
  reply.h = choice->format.height;
  reply.audio = choice->with_sound;
  return PreviewAnswer{reply, {}};
}

}  // namespace zv::linkdl
