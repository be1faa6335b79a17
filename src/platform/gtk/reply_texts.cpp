/*
 * Keeps large reply texts in a map under random ids until they are fetched or grow too old. put
 * stores a text and returns its URL, and take removes the entry a path names; both first drop
 * expired entries, since no timer does. One mutex guards the map.
 */
#include "platform/gtk/reply_texts.h"

#include <random>

#include "platform/gtk/schemes.h"
#include "records/text.h"

namespace zv::platform::gtk {
namespace {

std::string random_id() {
  static std::mutex mutex;
  static std::random_device device;
  std::string bytes;
  {
    // All callers share one device, and std::random_device does not promise that concurrent calls
    // are free of data races.
    std::lock_guard lock(mutex);
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t word = device();
      for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((word >> shift) & 0xFF);
    }
  }
  std::string id;
  append_hex(id, bytes);
  return id;
}

}  // namespace

std::string ReplyTexts::put(std::string text, Clock::time_point now) {
  std::string id = random_id();
  std::string url = std::string(app_origin) + std::string(reply_path_prefix) + id;
  std::lock_guard lock(mutex_);
  drop_expired(now);
  texts_[std::move(id)] = Entry{std::make_shared<const std::string>(std::move(text)), now};
  return url;
}

std::shared_ptr<const std::string> ReplyTexts::take(std::string_view path, Clock::time_point now) {
  if (!path.starts_with(reply_path_prefix)) return nullptr;
  const std::string_view id = path.substr(reply_path_prefix.size());
  std::lock_guard lock(mutex_);
  drop_expired(now);
  const auto it = texts_.find(id);
  if (it == texts_.end()) return nullptr;
  // Moved out before the erase destroys the entry; the caller's pointer then keeps the text alive.
  auto text = std::move(it->second.text);
  texts_.erase(it);
  return text;
}

std::size_t ReplyTexts::waiting() const {
  std::lock_guard lock(mutex_);
  return texts_.size();
}

void ReplyTexts::drop_expired(Clock::time_point now) {
  // With the default of two minutes, an entry stored exactly 120 seconds ago is already dropped.
  std::erase_if(texts_, [&](const auto& entry) { return now - entry.second.stored >= keep_; });
}

ReplyTexts& reply_texts() {
  static ReplyTexts table;
  return table;
}

}  // namespace zv::platform::gtk
