/*
 * Keeps a table from key to a shared mutex and a count of its users. Taking a key counts the
 * caller in under the table's lock before waiting on the key's mutex, so the entry cannot be
 * erased while someone waits. The returned guard unlocks and counts itself out when destroyed, and
 * the last one out erases the entry.
 */
#include "linkdl/key_locks.h"

namespace zv::linkdl {

KeyLocks::Hold::Hold(KeyLocks& owner, std::string key, std::shared_ptr<Entry> entry)
    : owner_(owner), key_(std::move(key)), entry_(std::move(entry)) {
  entry_->lock.lock();
}

KeyLocks::Hold::~Hold() {
  // The key is unlocked before the table is locked, so this thread never waits for the table while
  // holding a key. The guard's own pointer keeps the mutex alive even if release erases the entry.
  entry_->lock.unlock();
  owner_.release(key_);
}

KeyLocks::Hold KeyLocks::hold(std::string_view key) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard table(table_lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) it = entries_.emplace(std::string(key), std::make_shared<Entry>()).first;
    entry = it->second;
    ++entry->users;
  }
  // The key's own lock is taken outside the table's, so a long holder blocks no other key.
  return Hold(*this, std::string(key), std::move(entry));
}

void KeyLocks::release(const std::string& key) {
  std::lock_guard table(table_lock_);
  const auto it = entries_.find(key);
  if (it != entries_.end() && --it->second->users == 0) entries_.erase(it);
}

std::size_t KeyLocks::size() const {
  std::lock_guard table(table_lock_);
  return entries_.size();
}

}  // namespace zv::linkdl
