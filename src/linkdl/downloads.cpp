#include "linkdl/downloads.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "core/service_clients.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

Result<HttpClient> link_http_client(LinkHttpLimits limits) {
  HttpSettings settings = browser_http_settings();  // the desktop-browser identity
  settings.connect_timeout = limits.connect;
  settings.total_timeout = limits.total;
  return HttpClient::create(settings);
}

namespace {

// The destination, opened on the first body piece (or at the end for an empty body).
class Sink {
 public:
  explicit Sink(fs::path path) : path_(std::move(path)) { crypto_hash_sha256_init(&hash_); }
  ~Sink() {
    if (fd_ >= 0) ::close(fd_);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  bool open() {
    if (fd_ >= 0) return true;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = files::os_error(errno);
    return fd_ >= 0;
  }
  bool write(std::string_view piece) {
    if (!open()) return false;
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = files::os_error(errno);
        return false;
      }
      crypto_hash_sha256_update(&hash_, reinterpret_cast<const unsigned char*>(piece.data()),
                                static_cast<unsigned long long>(n));
      count_ += static_cast<std::uint64_t>(n);
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  Status close() {
    if (fd_ < 0) return {};
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR) return error(files::os_error(errno));
    return {};
  }
  std::string digest() {
    std::array<unsigned char, crypto_hash_sha256_BYTES> d{};
    crypto_hash_sha256_final(&hash_, d.data());
    std::string out;
    append_hex(out, std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    return out;
  }
  std::uint64_t count() const { return count_; }
  const std::string& error_text() const { return error_; }

 private:
  fs::path path_;
  int fd_ = -1;
  crypto_hash_sha256_state hash_{};
  std::uint64_t count_ = 0;
  std::string error_;
};

}  // namespace

Result<std::string> download_with_sha256(const HttpClient& client, const std::string& url, const fs::path& destination,
                                         const DownloadProgress& progress) {
  Sink sink(destination);
  std::uint64_t total = 0;
  long bad_status = 0;
  HttpRequest request;
  request.url = url;
  request.receive_buffer_bytes = 65536;
  auto status = client.send_streaming(
      request,
      [&](std::string_view piece) {
        // Pieces never exceed the receive buffer, but a larger one is still handed on in 64 KiB blocks.
        while (!piece.empty()) {
          const auto block = piece.substr(0, 65536);
          if (!sink.write(block)) return false;
          piece.remove_prefix(block.size());
          if (progress) progress(sink.count(), total);
        }
        return true;
      },
      [&](std::uint64_t, std::optional<std::uint64_t> announced) {
        if (announced) total = *announced;
      },
      [&](long code) {
        if (code < 200 || code > 299) {
          bad_status = code;
          return false;
        }
        return true;
      });
  if (bad_status != 0) return error("HTTP " + std::to_string(bad_status));
  if (!sink.error_text().empty()) return error(sink.error_text());
  if (!status) {
    if (is_short_body_error(status.error())) return error("оборвалось");
    return std::move(status).take_error();
  }
  if (*status < 200 || *status > 299) return error("HTTP " + std::to_string(*status));
  if (!sink.open()) return error(sink.error_text());
  if (auto closed = sink.close(); !closed) return std::move(closed).take_error();
  if (total > 0 && sink.count() < total) return error("оборвалось");
  return sink.digest();
}

Result<std::string> fetch_text(const HttpClient& client, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(30);
  auto response = client.send(request);
  if (!response) return std::move(response).take_error();
  if (response->status < 200 || response->status > 299) return error("HTTP " + std::to_string(response->status));
  return utf8_lossy(response->body);
}

}  // namespace zv::linkdl
