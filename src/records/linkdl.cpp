/*
 * Describes the link downloader's records to the generic record code, reads the stored list and
 * writes the JSON forms of jobs, state, probe and storyboard replies. Each writer cleans a copy of
 * its record of numbers that are not finite and only then hands it to the record code, so the
 * caller's record stays as it was. Reading needs no such step. The last functions work out a
 * video's quality label, its expected conversion time and the error for an empty cut.
 */
#include "records/linkdl.h"

#include <cmath>

namespace zv {

namespace {

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// A missing value stays missing, so a cut without a limit keeps that meaning. A value that is not
// finite becomes 0; left alone it would be written as null and read back as missing.
std::optional<double> finite_or_zero(const std::optional<double>& v) {
  if (!v) return v;
  return finite_or_zero(*v);
}

// Takes the item by value, so the cleaned copy is the result. A new floating member of LdItem
// needs its own line here, or a NaN in it is written as null.
LdItem finite(LdItem item) {
  item.duration = finite_or_zero(item.duration);
  item.pct = finite_or_zero(item.pct);
  item.speed = finite_or_zero(item.speed);
  item.eta = finite_or_zero(item.eta);
  item.from = finite_or_zero(item.from);
  item.to = finite_or_zero(item.to);
  return item;
}

Saved finite(Saved saved) {
  // Moves each job through the LdItem overload and back, so its strings are not copied a second
  // time.
  for (auto& item : saved.items) item = finite(std::move(item));
  return saved;
}

LinkdlState finite(LinkdlState state) {
  // pct is the one floating member of LdTools, so it is cleaned here directly.
  state.tools.pct = finite_or_zero(state.tools.pct);
  for (auto& item : state.items) item = finite(std::move(item));
  return state;
}

LdProbe finite(LdProbe probe) {
  probe.duration = finite_or_zero(probe.duration);
  for (auto& q : probe.qualities) {
    q.fps = finite_or_zero(q.fps);
    q.recode_sec = finite_or_zero(q.recode_sec);
  }
  if (probe.audio) probe.audio->abr = finite_or_zero(probe.audio->abr);
  return probe;
}

}  // namespace

const rec::Schema<LdItem>& LdItem::schema() {
  using I = LdItem;
  // Built once, on the first call, and shared from then on. The order of the fields sets the order
  // of the written keys and also the meaning of each place when a record is given as an array, so
  // moving a field changes both. A missing key takes the member's initial value.
  static const rec::Schema<I> s("LdItem", rec::field("id", &I::id), rec::field("key", &I::key),
                                rec::field("url", &I::url), rec::field("site", &I::site),
                                rec::field("title", &I::title), rec::field("channel", &I::channel),
                                rec::field("thumb", &I::thumb), rec::field("duration", &I::duration),
                                rec::field("quality", &I::quality), rec::field("label", &I::label),
                                rec::field("audio_only", &I::audio_only), rec::field("from", &I::from),
                                rec::field("to", &I::to), rec::field("state", &I::state),
                                rec::field("stage", &I::stage), rec::field("pct", &I::pct),
                                rec::field("speed", &I::speed), rec::field("eta", &I::eta),
                                rec::field("got", &I::got), rec::field("total", &I::total),
                                rec::field("path", &I::path), rec::field("size", &I::size),
                                rec::field("err", &I::err), rec::field("err_text", &I::err_text),
                                rec::field("at", &I::at), rec::field("done_at", &I::done_at),
                                rec::field("why", &I::why), rec::field("name", &I::name));
  return s;
}

const rec::Schema<Saved>& Saved::schema() {
  static const rec::Schema<Saved> s("Saved", rec::field("dir", &Saved::dir), rec::field("upd", &Saved::upd),
                                    rec::field("items", &Saved::items));
  return s;
}

const rec::Schema<LdTools>& LdTools::schema() {
  using T = LdTools;
  static const rec::Schema<T> s("LdTools", rec::field("ready", &T::ready), rec::field("installing", &T::installing),
                                rec::field("pct", &T::pct), rec::field("ytdlp", &T::ytdlp),
                                rec::field("err", &T::err));
  return s;
}

const rec::Schema<LinkdlState>& LinkdlState::schema() {
  using S = LinkdlState;
  static const rec::Schema<S> s("LinkdlState", rec::field("dir", &S::dir), rec::field("tools", &S::tools),
                                rec::field("engine", &S::engine), rec::field("items", &S::items));
  return s;
}

const rec::Schema<LdQuality>& LdQuality::schema() {
  using Q = LdQuality;
  static const rec::Schema<Q> s("LdQuality", rec::field("h", &Q::h), rec::field("label", &Q::label),
                                rec::field("fps", &Q::fps), rec::field("size", &Q::size),
                                rec::field("recode", &Q::recode), rec::field("recode_sec", &Q::recode_sec));
  return s;
}

const rec::Schema<LdAudio>& LdAudio::schema() {
  using A = LdAudio;
  static const rec::Schema<A> s("LdAudio", rec::field("abr", &A::abr), rec::field("size", &A::size),
                                rec::field("codec", &A::codec));
  return s;
}

const rec::Schema<LdProbe>& LdProbe::schema() {
  using P = LdProbe;
  static const rec::Schema<P> s("LdProbe", rec::field("key", &P::key), rec::field("url", &P::url),
                                rec::field("site", &P::site), rec::field("title", &P::title),
                                rec::field("channel", &P::channel), rec::field("duration", &P::duration),
                                rec::field("thumb", &P::thumb), rec::field("webpage_url", &P::webpage_url),
                                rec::field("qualities", &P::qualities), rec::field("audio", &P::audio),
                                rec::field("has_storyboard", &P::has_storyboard));
  return s;
}

const rec::Schema<LdStoryboard>& LdStoryboard::schema() {
  using S = LdStoryboard;
  static const rec::Schema<S> s("LdStoryboard", rec::field("sheets", &S::sheets), rec::field("cols", &S::cols),
                                rec::field("rows", &S::rows), rec::field("fw", &S::fw), rec::field("fh", &S::fh),
                                rec::field("n", &S::n), rec::field("interval", &S::interval));
  return s;
}

// Uses the byte reader, so a string that is not valid UTF-8 fails the read too.
Result<Saved> parse_saved(std::string_view bytes) { return rec::from_bytes<Saved>(bytes); }

// Appends to out and keeps what it already holds.
void write_ld_item(std::string& out, const LdItem& item) { out += rec::to_text(finite(item)); }
json::Value ld_item_to_json(const LdItem& item) { return rec::to_value(finite(item)); }
std::string saved_to_text(const Saved& saved) { return rec::to_text(finite(saved)); }
json::Value linkdl_state_json(const LinkdlState& state) { return rec::to_value(finite(state)); }
json::Value ld_probe_to_json(const LdProbe& probe) { return rec::to_value(finite(probe)); }
json::Value ld_storyboard_to_json(const LdStoryboard& storyboard) {
  LdStoryboard out = storyboard;
  // interval is the only floating member, so the copy is cleaned here.
  out.interval = finite_or_zero(out.interval);
  return rec::to_value(out);
}

std::string quality_label(std::uint32_t height, std::uint32_t width) {
  if (height == 0) return "Видео";
  // The smaller side names the quality: an upright video 1080 wide and 1920 high is "1080p", and
  // so is one 1920 wide and 1080 high.
  const std::uint32_t side = width != 0 && width < height ? width : height;
  if (side >= 4320) return "8K";
  if (side >= 2160) return "4K";
  return std::to_string(side) + "p";
}

double recode_seconds(std::uint32_t height, std::uint32_t width, double fps, double duration_s) {
  // With neither side known the frame is 720 by 1280. A rate that is NaN fails the comparison
  // below and becomes 30 too.
  const double h = height != 0 ? height : 720.0;
  const double w = width != 0 ? width : h * 16.0 / 9.0;
  const double rate = fps > 0 ? fps : 30.0;
  // 1080 by 1920 at 30 frames per second for 60 s gives 3732480000 / 195000000 = 19.14, rounded to
  // 19.
  const double s = std::round(h * w * rate * finite_or_zero(duration_s) / 195000000.0);
  // An infinite rate passes the test above and makes the product infinite, or NaN when the
  // duration is 0; both end as 0.
  return std::isfinite(s) ? s : 0.0;
}

LdFailure empty_range_error() { return LdFailure{"пустой отрезок", "unknown"}; }

}  // namespace zv
