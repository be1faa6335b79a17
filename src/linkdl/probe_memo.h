#pragma once
// The offers last built from each probe cache file. A repeated probe of a link whose cache file
// is still the same fresh file (same inode, size and time) takes its offers from here instead of
// parsing a description of hundreds of KB again; the thumbnail step and the rest of the probe run
// as always. A file that changed, went stale or was replaced simply misses.
//
// Threads: any; one lock guards the table, held only for a lookup or an insert.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "linkdl/fetch.h"
#include "records/linkdl.h"

namespace zv::linkdl {

struct ProbeMemo {
  std::string link;
  CacheStamp stamp;
  LdProbe probe;              // without its thumbnail
  std::string thumbnail_url;  // the description's `thumbnail` text
};

class ProbeMemos {
 public:
  static constexpr std::size_t kMaxEntries = 32;

  std::optional<ProbeMemo> find(const std::string& link, const CacheStamp& stamp) const {
    std::lock_guard hold(lock_);
    for (const auto& memo : memos_) {
      if (memo.link == link && memo.stamp == stamp) return memo;
    }
    return std::nullopt;
  }
  // Replaces the link's entry; the oldest entries go past kMaxEntries.
  void remember(ProbeMemo memo) {
    std::lock_guard hold(lock_);
    std::erase_if(memos_, [&](const ProbeMemo& m) { return m.link == memo.link; });
    memos_.push_back(std::move(memo));
    while (memos_.size() > kMaxEntries) memos_.pop_front();
  }

 private:
  mutable std::mutex lock_;
  std::deque<ProbeMemo> memos_;
};

}  // namespace zv::linkdl
