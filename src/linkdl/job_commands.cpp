// The commands on download jobs: starting one from a probed link, retrying, cancelling and
// removing jobs.

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "commands/arg_records.h"
#include "commands/reply.h"
#include "core/log.h"
#include "linkdl/commands.h"
#include "linkdl/formats.h"
#include "linkdl/job_ids.h"
#include "linkdl/keys.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;
using commands::CallArgs;
using commands::Context;

namespace {

// An empty string passes, so the commands below test for emptiness themselves.
bool all_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// A missing field and a field of another JSON type both read as empty text, which lets callers
// fall through to the next candidate.
std::string text_of(const json::Value& v, const char* name) {
  const auto it = v.find(name);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A clock set before 1970 gives 0 rather than wrapping round to a huge unsigned number.
std::uint64_t unix_seconds(const LinkdlStore& store) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(store.env().wall_now().time_since_epoch()).count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// The link a job downloads: the description's own link when it is the one probed under `key`.
std::string chosen_link(const json::Value& description, const std::string& key) {
  std::string raw = text_of(description, "original_url");
  const std::string page = text_of(description, "webpage_url");
  if (raw.empty()) raw = page;
  for (const std::string& candidate : {raw, page}) {
    if (auto normal = normalize_link(candidate); normal && probe_key(*normal) == key) return *normal;
  }
  // Neither candidate hashes to the key, so the text goes back as the description has it, not
  // normalised, and empty if both fields were empty.
  return raw;
}

// The id becomes part of a path that is deleted with everything in it, so callers must first check
// that it is plain hex. A missing folder or a failed deletion is ignored.
void remove_job_folder(LinkdlStore& store, const std::string& id) {
  std::error_code ec;
  fs::remove_all(fs::path(store.dir()) / (".linkdl-" + id), ec);
}

}  // namespace

namespace cmd {

// Builds the job from the description that an earlier probe left in the cache, without asking the
// site again. A malformed key, an unreadable cache file and text that is not JSON all answer
// "gone".
Result<json::Value> linkdl_start(Linkdl& linkdl, Context&, const CallArgs& a) {
  LinkdlStore& store = linkdl.store();
  const std::string& key = a.text("key");
  const auto& opts = a.get<commands::StartOpts>("opts");
  const std::string gone = error_reply_text(LdError{"gone", ""});
  if (!is_probe_key(key)) return error(gone);

  auto text = files::read_regular_file(probe_cache_path(store.work_dir(), key), 256ull << 20);
  if (!text) return error(gone);
  auto parsed = json::parse_json(*text);
  if (!parsed) return error(gone);
  const json::Value& d = *parsed;

  LdItem item;
  item.key = key;
  item.url = chosen_link(d, key);
  const double duration = description_duration(d);

  // One given end is enough to make a cut: a missing start becomes 0 and a missing end becomes the
  // full duration. With a duration of 60, a request from 10 to 75 is stored as 10 to 60.
  if (opts.from || opts.to) {
    const double start = opts.from ? std::max(*opts.from, 0.0) : 0.0;
    double end = opts.to ? *opts.to : duration;
    if (duration > 0 && end > duration) end = duration;
    // A cut must be longer than 0.05 s: 10 to 10.04 is refused, 10 to 10.2 passes. The negated
    // form also refuses NaN, and a start without an end when the duration is 0.
    if (!(start + 0.05 < end)) {
      json::Value reply = json::Value::object();
      reply["err"] = "unknown";
      reply["err_text"] = "Конец отрезка должен быть позже начала";
      return error(json::to_json_text(reply));
    }
    item.from = start;
    item.to = end;
  }

  if (opts.audio_only) {
    item.label = "Звук";
  } else {
    // The label shows the height that the requested quality comes to among this description's
    // formats, while item.quality keeps the request itself. If no format fits, the label stays
    // empty and the job is queued all the same.
    const auto formats = parse_formats(d);
    if (const auto height = choose_height(video_heights(formats), opts.quality)) {
      if (const LdFormat* f = pick_video_format(formats, *height)) item.label = quality_label(f->height, f->width);
    }
  }
  // Finds the picture the probe saved under the same key; the extension is not recorded, so each
  // possible one is tried and the first hit wins. A job without a picture is still valid.
  for (const char* ext : {"jpg", "jpeg", "webp", "png"}) {
    const fs::path thumb = store.work_dir() / "thumbs" / fmt::format("{}.{}", key, ext);
    std::error_code ec;
    (void)fs::status(thumb, ec);
    if (!ec && fs::exists(thumb, ec)) {
      item.thumb = path_to_string(thumb);
      break;
    }
  }
  item.id = new_job_id(store.env().wall_now());
  item.site = site_name(d, text_of(d, "webpage_url"));
  item.title = text_of(d, "title");
  for (const char* name : {"channel", "uploader", "creator"}) {
    item.channel = text_of(d, name);
    if (!item.channel.empty()) break;
  }
  item.duration = duration;
  item.quality = opts.quality;
  item.audio_only = opts.audio_only;
  item.state = "queued";
  item.stage = "В очереди";
  item.at = unix_seconds(store);
  // A name of nothing but white space ends up empty, the same as no name given.
  item.name = opts.name ? std::string(trim_unicode_space(*opts.name)) : std::string();

  log_line(fmt::format("linkdl: {} в очередь — {} {}{}", item.id, item.site, item.audio_only ? "звук" : item.label,
                       item.from ? " (отрезок)" : ""));
  // Passes true because this record is new to the store; a retry under an existing id passes
  // false.
  return ld_item_to_json(store.linkdl_enqueue(item, true));
}

// A canceled or failed job starts over under its own id, and a finished one is copied into a new
// job. A job in another state is returned unchanged, so a repeated retry does not queue it twice.
Result<json::Value> linkdl_retry(Linkdl& linkdl, Context&, const CallArgs& a) {
  LinkdlStore& store = linkdl.store();
  const std::string& id = a.text("id");
  auto item = store.linkdl_find_item(id);
  if (!item) return error("no_item");
  if (item->state == "canceled" || item->state == "error") {
    LdItem reset = *item;
    reset.state = "queued";
    reset.stage = "В очереди";
    reset.err.clear();
    reset.err_text.clear();
    reset.why.clear();
    reset.done_at = 0;
    reset.pct = reset.speed = reset.eta = 0;
    reset.got = reset.total = 0;
    store.update_item(id, [&](LdItem& i) { i = reset; });
    // The id is reused, so a mark left by an earlier cancel must go before the job is queued, or
    // it would stop the new run too.
    store.set_cancel_mark(id, false);
    return ld_item_to_json(store.linkdl_enqueue(reset, false));
  }
  if (item->state == "done") {
    LdItem again = *item;
    // The new id leaves the finished record and its file alone. Path, size and progress describe
    // the old run and are cleared, while link, quality and cut carry over.
    again.id = new_job_id(store.env().wall_now());
    again.state = "queued";
    again.stage = "В очереди";
    again.path.clear();
    again.err.clear();
    again.err_text.clear();
    again.why.clear();
    again.pct = again.speed = again.eta = 0;
    again.got = again.total = again.size = 0;
    again.done_at = 0;
    again.at = unix_seconds(store);
    return ld_item_to_json(store.linkdl_enqueue(again, true));
  }
  return ld_item_to_json(*item);
}

// A waiting job is finished off here: state, event, save and folder. A running one just gets the
// cancel mark, and its record and folder are left to the worker.
Result<json::Value> linkdl_cancel(Linkdl& linkdl, Context&, const CallArgs& a) {
  const std::string& id = a.text("id");
  // Ids from new_job_id fit easily: 11 hex digits for present-day milliseconds plus 3 for the
  // counter.
  if (id.empty() || id.size() > 32 || !all_hex(id)) return error("bad_args");
  LinkdlStore& store = linkdl.store();
  // Leaving the queue comes before reading the state, so the worker cannot take the job between
  // the two steps.
  const bool was_queued = store.take_out_of_queue(id);
  const auto item = store.linkdl_find_item(id);
  if (item && is_finished_state(item->state)) return commands::reply::nothing();
  const bool waiting = item ? (was_queued || item->state == "queued") : was_queued;
  if (!waiting) {
    store.set_cancel_mark(id, true);
    return commands::reply::nothing();
  }
  // A job the worker took a moment ago still reads "queued": its mark keeps it from going on.
  if (!was_queued) store.set_cancel_mark(id, true);
  LdItem copy;
  // The copy is taken inside the update, so the event sent below shows exactly what was stored.
  const bool found = store.update_item(id, [&](LdItem& i) {
    i.state = "canceled";
    i.stage.clear();
    i.err = "canceled";
    i.err_text = "Отменено";
    copy = i;
  });
  if (found) {
    store.stamp_item_emit(id);
    store.emit_item(copy);
    (void)store.save_linkdl_store();
  }
  // Reached only for waiting jobs; a running one returned earlier because it may still be writing
  // in this folder.
  remove_job_folder(store, id);
  return commands::reply::nothing();
}

// Malformed and unknown ids are skipped without failing the rest, and one save after the loop
// covers all removals. The downloaded file stays on disk unless deleteFiles is set and the job is
// done.
Result<json::Value> linkdl_remove(Linkdl& linkdl, Context&, const CallArgs& a) {
  LinkdlStore& store = linkdl.store();
  const bool delete_files = a.flag("deleteFiles");
  for (const std::string& id : a.get<std::vector<std::string>>("ids")) {
    if (id.empty() || id.size() > 32 || !all_hex(id)) continue;
    const auto item = store.linkdl_find_item(id);
    if (!item) continue;
    // The mark must be set before the record disappears, since a worker that already holds the job
    // learns of the removal through it.
    if (!is_finished_state(item->state)) {
      (void)store.take_out_of_queue(id);
      store.set_cancel_mark(id, true);
    }
    remove_job_folder(store, id);
    if (delete_files && item->state == "done" && !item->path.empty() && files::is_regular(item->path)) {
      std::error_code ec;
      // Only a regular file itself goes; a link is never followed to delete what it names.
      if (fs::is_regular_file(fs::symlink_status(item->path, ec))) fs::remove(item->path, ec);
    }
    store.remove_items(id);
  }
  (void)store.save_linkdl_store();
  return commands::reply::nothing();
}

}  // namespace cmd

}  // namespace zv::linkdl
