#include "library/listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <unordered_set>

#include "library/durations_cache.h"
#include "library/folders.h"
#include "library/frecency.h"
#include "library/sound_files.h"
#include "library/trim_store.h"
#include "library/usage_stats_store.h"
#include "core/file_names.h"
#include "core/settings_store.h"
#include "records/text.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

struct Stamp {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  std::uint64_t added = 0;
};

std::uint64_t whole_seconds(std::int64_t s) { return s > 0 ? static_cast<std::uint64_t>(s) : 0; }

// Size, modification and creation time, links followed; none when the file cannot be read.
// `name` is taken relative to the open folder `folder_fd`.
std::optional<Stamp> read_stamp_at(int folder_fd, const char* name) {
  struct statx sx {};
  if (::statx(folder_fd, name, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return std::nullopt;
  Stamp s;
  s.size = sx.stx_size;
  s.mtime = whole_seconds(sx.stx_mtime.tv_sec);
  const std::uint64_t born = (sx.stx_mask & STATX_BTIME) ? whole_seconds(sx.stx_btime.tv_sec) : 0;
  s.added = born != 0 ? born : s.mtime;
  return s;
}

bool is_directory_followed(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists_followed(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Statistics of an item: under its key, else under its bare name when that entry is a sound's.
void attach_stats(SoundEntry& e, const SfxStatsDB& stats, const std::string& key, const std::string& bare) {
  auto it = stats.stats.find(key);
  if (it == stats.stats.end()) {
    it = stats.stats.find(bare);
    if (it != stats.stats.end() && it->second.type != "sound") it = stats.stats.end();
  }
  if (it != stats.stats.end()) {
    e.score = it->second.score;
    e.last_used = it->second.last_used;
  }
}

void add_cloud_entries(std::vector<SoundEntry>& out, bool music, const SfxStatsDB& stats,
                       const ListingOptions& options) {
  const auto dir = music ? cloud_music_dir() : cloud_sound_dir();
  if (!dir) return;
  const CloudManifest manifest =
      load_cloud_manifest(*dir, music ? CloudKind::music : CloudKind::sound, options.manifest);
  const fs::path files = *dir / "files";
  for (const CloudManifestEntry& m : manifest.entries) {
    SoundEntry e;
    e.name = m.title;
    e.path = path_text(files / m.file);
    const auto dot = m.file.rfind('.');
    e.ext = dot == std::string::npos ? std::string("m4a") : m.file.substr(dot + 1);
    e.rel = "zelvo/" + m.file;
    e.sub = m.folder;
    attach_stats(e, stats, unicode_lower(e.rel), m.title);
    CloudInfo c;
    c.file = m.file;
    c.url = manifest.base + m.file;
    c.folder = m.folder;
    c.dur = m.dur;
    c.peaks = m.peaks;
    c.genres = m.genres;
    c.cached = exists_followed(e.path);
    c.moods = m.moods;
    c.bpm = m.bpm;
    c.energy = m.energy;
    c.descr = m.descr;
    c.kind = music ? "" : "sfx";
    c.src = m.src;
    c.en = m.en;
    e.cloud = std::move(c);
    out.push_back(std::move(e));
  }
}

// The trim store, prepared for one lookup per file.
struct TrimLookup {
  TrimDb db;
  std::vector<std::string> folder_keys;
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> off;
  bool active = false;

  explicit TrimLookup(TrimDb loaded) : db(std::move(loaded)) {
    for (const auto& f : db.folders) folder_keys.push_back(sfx_path_key(std::string_view(f)));
    files.insert(db.files.begin(), db.files.end());
    off.insert(db.off.begin(), db.off.end());
    active = !db.folders.empty() || !db.files.empty();
  }

  std::optional<TrimInfo> find(const std::string& key, const std::optional<Stamp>& stamp) const {
    if (!active || off.count(key)) return std::nullopt;
    const bool trimmed = files.count(key) ||
                         std::any_of(folder_keys.begin(), folder_keys.end(),
                                     [&](const std::string& fk) { return path_is_inside(key, fk); });
    if (!trimmed) return std::nullopt;
    const auto it = db.items.find(key);
    if (it == db.items.end() || !stamp) return std::nullopt;
    const TrimEntry& t = it->second;
    if (t.size != stamp->size || t.mtime != stamp->mtime) return std::nullopt;
    if (t.out && !exists_followed(*t.out)) return std::nullopt;
    return TrimInfo{t.out, t.lead, t.tail, t.dur};
  }
};

std::string text_before_last_slash(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

}  // namespace

std::vector<SoundEntry> sfx_library_scan(bool music, bool ai_enabled, const ListingOptions& options) {
  std::vector<SoundEntry> out;
  const Config config = load_config();
  const std::vector<std::string>& folders = music ? config.music_paths : config.sfx_paths;
  const bool cloud_on = music ? config.sfx_cloud_lib : config.sfx_cloud_sfx;
  if (folders.empty() && !cloud_on) return out;

  const SfxStatsDB stats = load_sfx_stats();
  const std::uint64_t now_s = options.now_s ? options.now_s() : unix_now_s();

  if (cloud_on) add_cloud_entries(out, music, stats, options);

  const TrimLookup trims(music ? TrimDb{} : load_trims());
  ListingMemory* const memory = options.memory.get();
  const std::shared_ptr<const DurationCache> cache_kept =
      memory ? memory->durations.get() : std::make_shared<const DurationCache>(load_durations());
  const DurationCache& cache = *cache_kept;
  // The walk, for an sfx_durations right after this listing; kept only when a sound lacks a
  // duration. Noted cheaply (the key lives in `listed`, the path in the entry) and made into probe
  // items only then.
  struct Walked {
    const std::string* key;
    std::size_t index;
    std::uint64_t size, mtime;
    std::string native;  // the path's bytes when they are not UTF-8 (the entry holds U+FFFD then)
  };
  std::vector<Walked> walked;
  bool lacking = false;

  // Room for about as many files as the cache knows (no more than the walks can return).
  out.reserve(out.size() + std::min(cache.size(), folders.size() * kMaxSoundFiles));
  std::unordered_set<std::string> listed;
  listed.reserve(cache.size() + 1024);
  if (memory) walked.reserve(cache.size() + 1024);
  std::vector<std::size_t> split_entries;
  std::vector<ProbeItem> probes;
  for (const std::string& folder : folders) {
    if (!is_directory_followed(folder)) continue;
    const bool split = std::find(config.split_paths.begin(), config.split_paths.end(), folder) !=
                       config.split_paths.end();
    // Each sound is handled as the walk meets it; its metadata is read relative to the open
    // folder, so the path is not looked up again from the root.
    walk_sound_files(fs::path(folder), [&](const SoundFileVisit& s) {
      SoundEntry e;
      // The same text path_text gives; almost every path is valid UTF-8 already.
      e.path = json::is_utf8(s.path) ? std::string(s.path) : utf8_lossy(s.path);
      // Stem and extension as std::filesystem gives them, without parsing the path into parts.
      const std::string_view file_name = std::string_view(e.path).substr(e.path.rfind('/') + 1);
      const std::size_t dot = file_name.rfind('.');
      const bool has_ext = dot != std::string_view::npos && dot != 0 && file_name != "..";
      e.name = std::string(has_ext ? file_name.substr(0, dot) : file_name);
      e.ext = has_ext ? unicode_lower(file_name.substr(dot + 1)) : std::string();
      e.sub = text_before_last_slash(s.rel);
      if (!stats.stats.empty()) attach_stats(e, stats, unicode_lower(trim_ascii_space(s.rel)), e.name);
      const auto [listed_at, fresh] = listed.insert(sfx_path_key(std::string_view(e.path)));
      if (!fresh) return;
      const std::string& key = *listed_at;
      const std::optional<Stamp> stamp = read_stamp_at(s.folder_fd, s.name);
      e.trim = trims.find(key, stamp);
      e.rel = std::move(s.rel);
      const std::size_t index = out.size();
      if (stamp) {
        e.added = stamp->added;
        const auto hit = cache.find(key);
        const bool cached = hit != cache.end() && entry_serves(hit->second, stamp->size, stamp->mtime);
        if (cached) e.dur = hit->second.duration_s;
        else lacking = true;
        if (memory) walked.push_back(Walked{&key, index, stamp->size, stamp->mtime,
                                            e.path.size() == s.path.size() && e.path == s.path ? std::string() : std::string(s.path)});
        if (split) {
          split_entries.push_back(index);
          if (!cached) probes.push_back(ProbeItem{fs::path(std::string(s.path)), key, index, stamp->size, stamp->mtime});
        }
      }
      out.push_back(std::move(e));
    });
  }

  if (!split_entries.empty() && !probes.empty()) {
    const std::vector<ProbeResult> results = run_probe_pool(probes, options.probe);
    DurationCache updated = cache;
    for (const ProbeResult& r : results) {
      updated[r.key] = DurationCacheEntry{r.size_bytes, r.mtime_s, r.duration_s};
      out[r.index].dur = r.duration_s;
    }
    if (memory) memory->durations.save(std::move(updated));
    else save_durations(updated);
  }
  if (memory && lacking) {
    std::vector<ProbeItem> files;
    files.reserve(walked.size());
    for (const Walked& w : walked) {
      files.push_back(ProbeItem{fs::path(w.native.empty() ? out[w.index].path : w.native), *w.key, 0, w.size, w.mtime});
    }
    memory->keep_walk(folders, std::move(files));
  } else if (memory) {
    memory->forget_walk();
  }

  if (!split_entries.empty()) {
    std::vector<bool> drop(out.size(), false);
    for (const std::size_t i : split_entries) {
      const double d = out[i].dur;
      // A duration that is not a number stays with the sound effects.
      drop[i] = music ? !(d >= kSplitMusicSeconds) : (d >= kSplitMusicSeconds);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!drop[i]) {
        if (kept != i) out[kept] = std::move(out[i]);
        ++kept;
      }
    }
    out.resize(kept);
  }

  // Sort indexes by keys made once per entry, then move the entries into place.
  // The lower-cased names live in one buffer, viewed once it is complete.
  std::string lower_names;
  std::size_t name_bytes = 0;
  for (const SoundEntry& e : out) name_bytes += e.name.size();
  lower_names.reserve(name_bytes + name_bytes / 8);
  std::vector<std::size_t> lower_ends(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    append_unicode_lower(lower_names, out[i].name);
    lower_ends[i] = lower_names.size();
  }
  std::vector<std::string_view> lower(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t begin = i == 0 ? 0 : lower_ends[i - 1];
    lower[i] = std::string_view(lower_names).substr(begin, lower_ends[i] - begin);
  }
  std::vector<std::size_t> order(out.size());
  std::iota(order.begin(), order.end(), 0);
  if (ai_enabled) {
    const double decay = stats.ai_config.decay_days;
    std::vector<double> weight(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      weight[i] = frecency_weight(out[i].score, out[i].last_used, now_s, decay);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return frecency_cmp_weighted(weight[a], out[a].last_used, lower[a], weight[b], out[b].last_used,
                                   lower[b]) < 0;
    });
  } else {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lower[a] < lower[b]; });
  }
  // Entries are large; they are moved along the cycles of the order, in place, not into a copy.
  std::vector<bool> placed(out.size(), false);
  for (std::size_t start = 0; start < out.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    SoundEntry held = std::move(out[start]);
    std::size_t at = start;
    for (;;) {
      placed[at] = true;
      const std::size_t from = order[at];
      if (from == start) {
        out[at] = std::move(held);
        break;
      }
      out[at] = std::move(out[from]);
      at = from;
    }
  }
  return out;
}

}  // namespace zv::library
