#pragma once
// The preview proxy: the one loopback server (platform/loopback_server.h) through which the
// page's player plays a probed link before it is downloaded. Started by the first preview that
// gets past the format choice and kept for the store's life with the same port and token; it
// serves "/p/{token}/{key}" for every key in its registry, for GET and HEAD. Each request is one
// upstream GET of the key's media URL through browser_http_client, with the format's own headers
// and the player's Range when it is a plain byte range; the upstream status, content type, length
// and range go back with the body as it arrives. A media URL the site refuses with 403 or 410 is
// probed afresh once (at most once per key in 30 s, whichever connection meets it) and the request
// tried again; a second refusal is passed on as it came.
//
// Threads: linkdl_preview_job on the blocking pool; the server's accept thread and one thread per
// connection. Locks: the proxy lock (starting the server, reading port and token), the registry's
// lock (a look-up or an insert), the re-probe lock (a whole re-probe, probe included, taken before
// the registry's). No lock is held while fetching or writing to the player, except the re-probe
// lock during a re-probe.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "linkdl/errors.h"
#include "linkdl/preview.h"
#include "platform/loopback_server.h"
#include "records/linkdl_preview.h"
#include "records/result.h"

namespace zv::linkdl {

class LinkdlStore;

inline constexpr std::chrono::seconds kPreviewReprobeWindow{30};

struct PreviewAnswer {
  std::optional<LdPreviewReply> reply;
  LdError error;  // when there is no reply
};

class PreviewProxy {
 public:
  PreviewProxy(LinkdlStore& store, platform::LoopbackServerOptions options);
  ~PreviewProxy();  // stops the server and waits for its connections
  PreviewProxy(const PreviewProxy&) = delete;
  PreviewProxy& operator=(const PreviewProxy&) = delete;

  // The port and token, the server started first when none runs yet; the system's error text when
  // it cannot be started (nothing is kept, so the next call tries again).
  Result<std::pair<std::uint16_t, std::string>> ensure_started();

  PreviewRegistry& registry() { return registry_; }

  // How many re-probes have run, and how many players are connected now (tests).
  std::size_t reprobes() const;
  std::size_t open_connections();

 private:
  void serve(const platform::LoopbackRequest& request, platform::LoopbackReplyWriter& reply);
  // After a refused first attempt: true when the key's entry may be tried again.
  bool reprobe(const std::string& key, const std::string& page_url);

  LinkdlStore& store_;
  platform::LoopbackServerOptions options_;
  PreviewRegistry registry_;

  mutable std::mutex reprobe_lock_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> reprobed_at_;
  std::size_t reprobes_ = 0;

  std::mutex proxy_lock_;
  // Last, so it stops first: its connections use everything above.
  std::unique_ptr<platform::LoopbackServer> server_;
};

// The preview command's work for a key already checked to be 16 hex digits: the description (from
// the probe cache, probed afresh when stale), the format, the proxy, the registration, the reply.
PreviewAnswer linkdl_preview_job(LinkdlStore& store, const std::string& key);

}  // namespace zv::linkdl
