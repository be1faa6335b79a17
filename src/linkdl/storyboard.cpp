/*
 * Produces the storyboard of a probed link: image sheets, each a grid of small frames, with the
 * numbers needed to find a frame by time. The path runs from link_storyboard_job to
 * fetch_storyboard, which reads the cached probe description, lets choose_storyboard pick a
 * format, downloads its sheets on several threads and computes the tiles. Sheets stay on disk and
 * are reused by later calls. A "gone" result leads to one new probe and a second attempt.
 */
#include "linkdl/storyboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/panic.h"
#include "core/poison_mutex.h"
#include "linkdl/downloads.h"
#include "linkdl/fetch.h"
#include "linkdl/formats.h"
#include "linkdl/keys.h"
#include "linkdl/link_probe.h"
#include "linkdl/store.h"
#include "records/files.h"

namespace zv::linkdl {

namespace fs = std::filesystem;
using json::Value;

namespace {

// A description is at most a few MB; the bound only keeps a stray file from being read whole.
constexpr std::uint64_t kMaxDescriptionBytes = 512ull * 1024 * 1024;

// Its code differs from "gone", so link_storyboard_job returns it at once and does not probe the
// link again.
LdError no_storyboard() { return LdError{"unavailable", "нет раскадровки"}; }

// The pointer leads into `object` and is valid only while that value lives unchanged. Anything
// that is not an object gives null, so malformed descriptions can be walked without checks at each
// level.
const Value* member(const Value& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string text_or_empty(const Value& object, const char* name) {
  const Value* v = member(object, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A member that is a whole number not below 0 (however the reader stored it), or none.
std::optional<std::uint64_t> unsigned_member(const Value& object, const char* name) {
  const Value* v = member(object, name);
  if (!v) return std::nullopt;
  // Tested first so that numbers beyond the signed 64-bit range are taken as they are. Fractions
  // and numbers stored as floating point give none.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// Its low 32 bits.
std::optional<std::uint32_t> low_u32(const Value& object, const char* name) {
  const auto v = unsigned_member(object, name);
  if (!v) return std::nullopt;
  // Higher bits are dropped: 4294967297 becomes 1.
  return static_cast<std::uint32_t>(*v);
}

// A grid has at least one column and one row; a missing or zero value would make the tile count 0.
std::uint32_t at_least_one(std::optional<std::uint32_t> v) { return v && *v != 0 ? *v : 1; }

// Precondition: the format has a "fragments" member, otherwise a null pointer is dereferenced.
// choose_storyboard calls it only for candidates it has checked for that.
std::size_t sheet_count(const Value& format) { return member(format, "fragments")->size(); }

std::optional<Value> read_description(const fs::path& cache_file) {
  auto text = files::read_regular_file(cache_file, kMaxDescriptionBytes);
  if (!text) return std::nullopt;
  auto value = json::parse_json(*text);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

// What the four workers share.
struct SheetWork {
  // Holds references only, so the client, the URLs and the targets must outlive the workers.
  // urls[i] and targets[i] belong to the same sheet, and both lists stay unchanged while workers
  // run.
  SheetWork(const HttpClient& c, const std::vector<std::string>& u, const std::vector<fs::path>& t)
      : client(c), urls(u), targets(t) {}
  const HttpClient& client;
  const std::vector<std::string>& urls;
  const std::vector<fs::path>& targets;
  std::atomic<std::size_t> next{0};
  PoisonMutex errors_lock;
  std::vector<std::string> errors;  // guarded by errors_lock
};

void push_error(SheetWork& work, std::string text) {
  PoisonGuard guard(work.errors_lock);
  work.errors.push_back(std::move(text));
}

bool has_content(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return !ec && size > 0;
}

// The atomic counter gives each index to one worker, so no two write the same file. A failed sheet
// is recorded and the worker moves on to the next.
void storyboard_sheet_worker(SheetWork& work) {
  for (;;) {
    const std::size_t i = work.next.fetch_add(1);
    if (i >= work.urls.size()) return;
    const fs::path& target = work.targets[i];
    if (has_content(target)) continue;  // fetched by an earlier call; an empty file is fetched again

    HttpRequest request;
    request.url = work.urls[i];
    request.timeout = kSheetTimeout;
    auto response = work.client.send(request);
    if (!response) {
      push_error(work, response.error());
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      push_error(work, fmt::format("HTTP {}", response->status));
      continue;
    }
    // Sheet "3.jpg" is written as "3.download" and renamed when complete, so has_content never
    // takes a half-written sheet for a finished one. The index keeps the workers' temporary names
    // apart.
    fs::path partial = target;
    partial.replace_extension("download");
    if (!files::write_file(partial, response->body) || !files::rename_file(partial, target)) {
      push_error(work, "запись");
    }
  }
}

}  // namespace

// Smaller is better. Widths from 150 up rank by closeness to 150, narrower ones come after them,
// widest first: 160 gives 10, 320 gives 170, 100 gives 9900. A missing width gives 10000.
std::uint64_t storyboard_width_key(const Value& format) {
  const auto width = unsigned_member(format, "width");
  if (!width) return 10000;
  return *width >= 150 ? *width - 150 : 10000 - *width;
}

StoryboardChoice choose_storyboard(const Value& description) {
  const Value* formats = member(description, "formats");
  if (!formats || !formats->is_array() || formats->empty()) return {std::nullopt, no_storyboard()};

  std::vector<const Value*> candidates;
  for (const Value& entry : *formats) {
    if (!is_storyboard_format(entry)) continue;
    const Value* fragments = member(entry, "fragments");
    // Formats without sheets are dropped here, which is what lets sheet_count and the loop over
    // fragments below skip the null check.
    if (fragments && fragments->is_array() && !fragments->empty()) candidates.push_back(&entry);
  }
  if (candidates.empty()) return {std::nullopt, no_storyboard()};

  // Of those with at most 80 sheets the smallest width key (the first of equals); when all have
  // more, the fewest sheets (the first of equals).
  const Value* chosen = nullptr;
  for (const Value* c : candidates) {
    if (sheet_count(*c) > kStoryboardMaxSheets) continue;
    // The strict comparison keeps the earlier of two equal keys.
    if (!chosen || storyboard_width_key(*c) < storyboard_width_key(*chosen)) chosen = c;
  }
  // Reached only when each candidate is over the limit: with 120 and 90 sheets, the one with 90 is
  // taken.
  if (!chosen) {
    chosen = *std::min_element(candidates.begin(), candidates.end(),
                               [](const Value* a, const Value* b) { return sheet_count(*a) < sheet_count(*b); });
  }

  const Value& f = *chosen;
  StoryboardPlan plan;
  plan.format_id = text_or_empty(f, "format_id");
  plan.cols = at_least_one(low_u32(f, "columns"));
  plan.rows = at_least_one(low_u32(f, "rows"));
  plan.fw = low_u32(f, "width").value_or(0);
  plan.fh = low_u32(f, "height").value_or(0);
  if (const Value* fps = member(f, "fps"); fps && fps->is_number()) plan.fps = fps->get<double>();
  const std::string base = text_or_empty(f, "fragment_base_url");
  for (const Value& sheet : *member(f, "fragments")) {
    std::string url = text_or_empty(sheet, "url");
    // A sheet's own URL wins; otherwise base and path are joined with nothing between them. A
    // sheet with neither still adds an entry, so positions in plan.urls match the sheet order.
    plan.urls.push_back(url.empty() ? fmt::format("{}{}", base, text_or_empty(sheet, "path")) : std::move(url));
  }
  return {std::move(plan), {}};
}

// Example: 5 columns, 5 rows and 4 sheets make 100 tiles. At 0.5 fps and 130.2 s, ceil(65.1) gives
// 66 used tiles, 2 s apart. Without fps all 100 count, spread evenly: 200 s gives 2 s each.
StoryboardTiles storyboard_tiles(std::uint32_t cols, std::uint32_t rows, std::size_t sheets, double fps,
                                 double duration_s) {
  // In 32-bit unsigned arithmetic, as the page reads the count.
  const std::uint32_t total = cols * rows * static_cast<std::uint32_t>(sheets);
  StoryboardTiles out;
  if (fps > 0) {
    out.n = total;
    if (duration_s > 0) {
      const double frames = std::ceil(duration_s * fps);
      // Limited before the cast, because converting a double outside the range of uint32 is
      // undefined behaviour.
      const double limited = std::clamp(frames, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
      // At least one frame, yet no more than the sheets can hold; the outer min comes last, so a
      // total of 0 stays 0.
      out.n = std::min(std::max(static_cast<std::uint32_t>(limited), std::uint32_t{1}), total);
    }
    out.interval = 1.0 / fps;
  } else {
    out.n = total;
    // An interval of 0 stands for an unknown duration or no tiles, and the check keeps the
    // division away from zero.
    out.interval = duration_s > 0 && total > 0 ? duration_s / total : 0;
  }
  return out;
}

// Only ASCII letters and digits of the format id are kept, so it cannot add separators or dots to
// the path: "sb/0" becomes "sb0". An id with none of them leaves the key's folder itself. The key
// is used as given.
fs::path storyboard_folder(const fs::path& work_dir, std::string_view key, std::string_view format_id) {
  std::string fid;
  for (const char c : format_id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) fid.push_back(c);
  }
  fs::path folder = work_dir / "sb" / std::string(key);
  return fid.empty() ? folder : folder / fid;
}

// Returns either a storyboard or an error whose code steers the caller: "gone" asks for a new
// probe, the others are final.
StoryboardOutcome fetch_storyboard(const fs::path& work_dir, std::string_view key) {
  const auto description = read_description(probe_cache_path(work_dir, key));
  if (!description) return {std::nullopt, LdError{"gone", ""}};
  const double duration = description->is_object() ? description_duration(*description) : 0;
  StoryboardChoice choice = choose_storyboard(*description);
  if (!choice.plan) return {std::nullopt, std::move(choice.error)};
  const StoryboardPlan& plan = *choice.plan;

  const fs::path folder = storyboard_folder(work_dir, key, plan.format_id);
  if (auto made = files::create_private_folders(folder); !made) return {std::nullopt, LdError{"disk", made.error()}};
  std::vector<fs::path> targets;
  targets.reserve(plan.urls.size());
  // Files are named by sheet index, so a later call finds the same names and the workers skip what
  // is already there.
  for (std::size_t i = 0; i < plan.urls.size(); ++i) {
    // The same whitelist as thumbnails: "jpg", "png", "jpeg" or "webp" from the URL's path.
    targets.push_back(folder / fmt::format("{}.{}", i, thumbnail_extension(plan.urls[i])));
  }

  auto client = link_http_client();
  if (!client) return {std::nullopt, LdError{"network", client.error()}};

  SheetWork work(*client, plan.urls, targets);
  {
    // Leaving this block destroys the jthreads, which joins them; only then may work.errors be
    // read without its lock.
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < kStoryboardWorkers; ++w) {
      workers.emplace_back([&work] { (void)run_guarded("storyboard_sheet_worker", [&work] { storyboard_sheet_worker(work); }); });
    }
  }  // every worker has ended here

  // A worker that failed while adding to the list leaves it in doubt: it counts as empty.
  const std::vector<std::string> errors = work.errors_lock.poisoned() ? std::vector<std::string>{} : work.errors;
  if (!errors.empty()) {
    log_line(fmt::format("linkdl: раскадровка — {} листов не скачалось ({})", errors.size(), errors.front()));
    // Some missing sheets are tolerated: with 3 of 10 failed the storyboard is still returned.
    // Only when all fail is it an error, and the first one recorded decides the code: "HTTP 403"
    // becomes "gone", anything else "network".
    if (errors.size() == plan.urls.size()) {
      const bool forbidden = errors.front().find("403") != std::string::npos;
      return {std::nullopt, LdError{forbidden ? "gone" : "network", errors.front()}};
    }
  }

  const StoryboardTiles tiles = storyboard_tiles(plan.cols, plan.rows, plan.urls.size(), plan.fps, duration);
  LdStoryboard out;
  out.cols = plan.cols;
  out.rows = plan.rows;
  out.fw = plan.fw;
  out.fh = plan.fh;
  out.n = tiles.n;
  out.interval = tiles.interval;
  // A missing sheet leaves an empty string in its place, so the sheets after it keep the index the
  // tile numbering expects.
  for (const fs::path& target : targets) out.sheets.push_back(files::is_regular(target) ? path_to_string(target) : "");
  return {std::move(out), {}};
}

StoryboardOutcome link_storyboard_job(LinkdlStore& store, std::string_view key) {
  // Held to the end of the function, so calls for the same key run one after another; the later
  // one can reuse the sheets already on disk.
  const auto holding = store.storyboard_fetches().hold(key);
  StoryboardOutcome first = fetch_storyboard(store.work_dir(), key);
  if (first.storyboard || first.error.code != "gone") return first;

  // The sheet links have expired (or the description is gone): probe the link once more.
  const fs::path cache_file = probe_cache_path(store.work_dir(), key);
  // The link itself is known only from the description, so it must be read before the cache file
  // is removed. Without a readable description the first error stands.
  const auto description = read_description(cache_file);
  if (!description) return first;
  std::string url = text_or_empty(*description, "original_url");
  if (url.empty()) url = text_or_empty(*description, "webpage_url");
  if (url.empty()) return {std::nullopt, LdError{"gone", ""}};

  std::error_code ec;
  fs::remove(cache_file, ec);
  LinkJson fresh = fetch_link_json(store, key, url, "");
  if (!fresh.value) return {std::nullopt, std::move(fresh.error)};
  // Reads the cache path afresh, so the sheet links come from the new probe. Its result is final,
  // even when it is "gone" again, which rules out an endless loop.
  return fetch_storyboard(store.work_dir(), key);
}

}  // namespace zv::linkdl
