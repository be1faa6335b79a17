#pragma once
// The sound library's files for the pages' fetches over http (a waveform reads a whole sound):
// the program's loopback server (platform/loopback_server.h) at route "sfx", serving only the
// files the latest listing of each section named (and their trimmed copies), whole or one byte
// range, to GET and HEAD. WebKitGTK hands a custom scheme's body to the page in small pieces; a
// loopback connection carries it much faster.
//
//   <base_url()>/<the absolute path as local_file_url encodes it, without its first "/">
//   base_url() = "http://127.0.0.1:<port>/sfx/<token>"
//
// A path the listings did not name gets "404", whatever is on the disk; one they named is still
// checked as the file scheme checks it (media extension, a regular file once every link is
// resolved). Replies carry "Access-Control-Allow-Origin: zv://app", the pages' origin.
//
// Threads: any. A listing (on the blocking pool) replaces its section's files; the server's
// connection threads read them; a mutex guards both.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/result.h"
#include "records/sound_entry.h"

namespace zv::platform {
class LoopbackServer;
}

namespace zv::library {

class LibraryMedia {
 public:
  LibraryMedia();
  ~LibraryMedia();
  LibraryMedia(const LibraryMedia&) = delete;
  LibraryMedia& operator=(const LibraryMedia&) = delete;

  // Starts the server on the first call; later calls give the same. The error is the system's
  // text of the failed step.
  Result<std::string> base_url();
  // "http://127.0.0.1:<port>" of a started server, else empty.
  std::string origin() const;

  // The files a listing of the section named: its entries' paths and their trimmed copies.
  void take_listing(bool music, const std::vector<SoundEntry>& entries);
  bool listed(std::string_view path) const;

  struct Served;  // what the connection threads share

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Served> served_;
  std::unique_ptr<platform::LoopbackServer> server_;
  std::string base_;
};

}  // namespace zv::library
