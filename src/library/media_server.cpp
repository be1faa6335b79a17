/*
 * Answers the pages' http requests for sound files out of a set of permitted paths. A listing
 * replaces one section's paths through take_listing; serve runs for each request, looks the path
 * up in that set before it opens anything, then streams the file or one byte range of it. Both
 * sides meet in a shared Served object with a mutex of its own, while mutex_ guards the server
 * pointer and the base address. Nothing can be fetched until base_url has started the server and a
 * listing has named the file.
 */
#include "library/media_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/assets.h"
#include "platform/local_files.h"
#include "platform/loopback_server.h"
#include "records/owned_fd.h"

namespace zv::library {

namespace {

constexpr std::string_view route = "sfx";
constexpr std::string_view page_origin = "zv://app";
// The file is read and sent in pieces of this size.
constexpr std::size_t piece_bytes = 256 * 1024;

}  // namespace

// Held by shared_ptr because the request handler keeps a reference of its own: the sets stay alive
// for as long as the handler does, whatever happens to the LibraryMedia.
struct LibraryMedia::Served {
  mutable std::mutex mutex;
  std::unordered_set<std::string> files[2];  // sound effects, music

  bool has(std::string_view path) const {
    // Copied before the lock is taken, so the lock covers just the two lookups.
    const std::string key(path);
    std::lock_guard lock(mutex);
    return files[0].contains(key) || files[1].contains(key);
  }
};

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

Headers common_headers() {
  return {{"Access-Control-Allow-Origin", std::string(page_origin)},
          {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range"},
          {"Cache-Control", "no-store"}};
}

// Answers without a body. The common headers go out here too, so that a page of the other origin
// can read the status of a refusal.
void reply_status(platform::LoopbackReplyWriter& reply, int status, Headers extra = {}) {
  Headers headers = common_headers();
  for (auto& h : extra) headers.push_back(std::move(h));
  headers.emplace_back("Content-Length", "0");
  reply.send_head(status, headers);
}

void serve(const LibraryMedia::Served& served, const platform::LoopbackRequest& request,
           platform::LoopbackReplyWriter& reply) {
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return reply_status(reply, 405, {{"Allow", "GET, HEAD"}});
  if (request.route != route) return reply_status(reply, 404);
  std::string_view rest = request.rest;
  // Cuts off a query: "a/b.wav?x=1" becomes "a/b.wav". Without a '?' find gives npos and the whole
  // text stays.
  rest = rest.substr(0, rest.find('?'));
  // Appended rather than "/" + rest: GCC 12 at -O3 sees a restrict fault in the latter.
  std::string url_path;
  url_path.reserve(rest.size() + 1);
  url_path += '/';
  url_path.append(rest);
  // Only what a listing named, before the disk is touched.
  const auto asked = url_percent_decode(url_path);
  // Listings hold plain paths, so the lookup needs the decoded form: "%20" is looked up as a
  // space. The call below gets the still encoded path.
  if (!asked || !served.has(*asked)) return reply_status(reply, 404);
  const auto file = local_file_from_url_path(url_path);
  if (!file) return reply_status(reply, file.error() == local_file_errors::not_allowed ? 403 : 404);

  const files::OwnedFd fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // Type and size are asked of the open descriptor, not of the path, so they describe the very
  // file that is read below even if the name is replaced meanwhile.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return reply_status(reply, 404);
  const auto size = static_cast<std::uint64_t>(st.st_size);

  // Three outcomes: an error is answered with 416 and the real size, an empty optional means the
  // whole file, and a value is the one range to send.
  const auto range = parse_range_header(request.range.value_or(""), size);
  if (!range) return reply_status(reply, 416, {{"Content-Range", content_range_value(std::nullopt, size)}});
  const std::uint64_t first = *range ? (*range)->first : 0;
  const std::uint64_t length = *range ? (*range)->length() : size;

  Headers headers = common_headers();
  headers.emplace_back("Content-Type", std::string(content_type_for(file->filename().string())));
  headers.emplace_back("Accept-Ranges", "bytes");
  headers.emplace_back("Content-Length", std::to_string(length));
  if (*range) headers.emplace_back("Content-Range", content_range_value(*range, size));
  // HEAD gets the headers a GET would get, Content-Length included, and stops here.
  if (!reply.send_head(*range ? 206 : 200, headers) || head) return;

  // No larger than the reply needs: a 100-byte range takes 100 bytes, a long file one piece. An
  // empty file still gets one byte, and the loop is then skipped.
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(piece_bytes, std::max<std::uint64_t>(length, 1))), '\0');
  std::uint64_t sent = 0;
  while (sent < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - sent));
    // Reads at an explicit offset and may get less than asked. For a range of 1000 bytes from
    // 1000, once 400 are sent the next read starts at 1400 and wants 600.
    const ssize_t got = ::pread(fd.get(), buffer.data(), want, static_cast<off_t>(first + sent));
    // A file cut short meanwhile ends the reply early: the player sees a short body.
    if (got <= 0) return;
    if (!reply.send_body(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return;
    sent += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

LibraryMedia::LibraryMedia() : served_(std::make_shared<Served>()) {}

LibraryMedia::~LibraryMedia() {
  if (server_) server_->stop();
}

Result<std::string> LibraryMedia::base_url() {
  std::lock_guard lock(mutex_);
  // server_ is set only after a successful start, so a failed one is tried again on the next call.
  if (server_) return base_;
  auto started = platform::LoopbackServer::start(
      [served = served_](const platform::LoopbackRequest& request, platform::LoopbackReplyWriter& reply) {
        serve(*served, request, reply);
      },
      {.receive_timeout = std::chrono::milliseconds(30'000), .max_connections = 32, .head_limit_bytes = 16'384,
       .name = "library media server"});
  if (!started) return error(started.error());
  server_ = std::move(*started);
  // The token ends the base: the page appends "/" and the encoded path.
  base_ = server_->url(route, "");
  if (base_.ends_with('/')) base_.pop_back();
  return base_;
}

std::string LibraryMedia::origin() const {
  std::lock_guard lock(mutex_);
  if (!server_) return {};
  return "http://127.0.0.1:" + std::to_string(server_->port());
}

void LibraryMedia::take_listing(bool music, const std::vector<SoundEntry>& entries) {
  std::unordered_set<std::string> files;
  files.reserve(entries.size());
  for (const SoundEntry& e : entries) {
    files.insert(e.path);
    if (e.trim && e.trim->path) files.insert(*e.trim->path);
  }
  std::lock_guard lock(served_->mutex);
  // The new set is built outside the lock and put in place in one step, so a request sees either
  // the old list or the new one. A reply already under way is not checked again.
  served_->files[music ? 1 : 0] = std::move(files);
}

bool LibraryMedia::listed(std::string_view path) const { return served_->has(path); }

}  // namespace zv::library
