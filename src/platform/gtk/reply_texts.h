#pragma once
// Reply texts too large to hand to a page in one piece on the main thread. Making a script string
// of a listing of 100,000 sounds and copying it to the page's process holds the window's loop for
// a long time; instead the text waits here and the page is answered with its address on the app
// scheme (zv://app/.reply/<id>), which WebKit reads in small pieces between other work of the
// loop. An id is 128 random bits, is served once, and is forgotten when not fetched within two
// minutes (a page that died or was reloaded meanwhile). Any thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zv::platform::gtk {

// Texts up to this size travel directly in the reply.
inline constexpr std::size_t direct_reply_max_bytes = 32 * 1024;
inline constexpr std::string_view reply_path_prefix = "/.reply/";

class ReplyTexts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReplyTexts(Clock::duration keep = std::chrono::minutes(2)) : keep_(keep) {}

  // Keeps the text and gives the URL the page fetches it from.
  std::string put(std::string text, Clock::time_point now = Clock::now());
  // The text of an URL path ("/.reply/<id>"), once; null when unknown, taken or expired.
  std::shared_ptr<const std::string> take(std::string_view path, Clock::time_point now = Clock::now());
  std::size_t waiting() const;

 private:
  struct Entry {
    std::shared_ptr<const std::string> text;
    Clock::time_point stored;
  };
  void drop_expired(Clock::time_point now);  // with mutex_ held

  Clock::duration keep_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> texts_;
};

// The one table of the shell's views.
ReplyTexts& reply_texts();

}  // namespace zv::platform::gtk
