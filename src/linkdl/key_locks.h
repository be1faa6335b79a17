#pragma once
// One holder per key at a time: callers that work on files named by a key (a link's storyboard
// sheets) take the key's lock first, so two of them never write the same file. A key's entry
// lives only while someone holds or waits for it.
//
// Threads: any; a holder may block for as long as its work takes, other keys are never held up.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zv::linkdl {

class KeyLocks {
  struct Entry {
    std::mutex lock;
    int users = 0;  // holders and waiters, guarded by the table's lock
  };

 public:
  // Holds the key's lock until destroyed.
  class Hold {
   public:
    Hold(Hold&&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    friend class KeyLocks;
    Hold(KeyLocks& owner, std::string key, std::shared_ptr<Entry> entry);
    KeyLocks& owner_;
    std::string key_;
    std::shared_ptr<Entry> entry_;
  };

  KeyLocks() = default;
  KeyLocks(const KeyLocks&) = delete;
  KeyLocks& operator=(const KeyLocks&) = delete;

  // Waits until no one else holds `key`. Guaranteed copy elision: the Hold is built in place.
  [[nodiscard]] Hold hold(std::string_view key);

  // Keys held or waited for (tests).
  std::size_t size() const;

 private:
  void release(const std::string& key);

  mutable std::mutex table_lock_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
};

}  // namespace zv::linkdl
