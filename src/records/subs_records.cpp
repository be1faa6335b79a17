/*
 * Binds the subtitle record structs to their JSON keys, so one table per struct describes the
 * conversion instead of code written by hand. Each schema() pairs key strings with member pointers
 * and returns a reference to a single shared table; subs_job_to_json hands a filled project to
 * rec::to_value. A member without a row has no key in the table, so a new member needs a line here
 * as well as in its struct.
 */
#include "records/subs_records.h"

namespace zv {

// The rows follow the member order of the struct, which the header promises to the pages as the
// key order. Put a new row at the same place as its member, and adjust the key count stated at
// subs_job_to_json.
const rec::Schema<SubsProjectInfo>& SubsProjectInfo::schema() {
  using S = SubsProjectInfo;
  // A local static is initialised once even when several threads make the first call together, and
  // it outlives the call, so the returned reference stays valid.
  static const rec::Schema<S> s("SubsProjectInfo",
                                rec::field("id", &S::id),
                                rec::field("dir", &S::dir),
                                rec::field("name", &S::name),
                                rec::field("media", &S::media),
                                rec::field("created", &S::created),
                                rec::field("recipe", &S::recipe),
                                rec::field("state", &S::state),
                                rec::field("err", &S::err),
                                rec::field("err_text", &S::err_text),
                                rec::field("heuristic", &S::heuristic),
                                rec::field("dur", &S::dur),
                                rec::field("w", &S::w),
                                rec::field("h", &S::h),
                                rec::field("fps", &S::fps),
                                rec::field("out", &S::out),
                                rec::field("mov", &S::mov),
                                rec::field("srt", &S::srt),
                                rec::field("out_mtime", &S::out_mtime),
                                rec::field("running", &S::running),
                                rec::field("kind", &S::kind),
                                rec::field("project", &S::project),
                                rec::field("timeline", &S::timeline),
                                rec::field("placed", &S::placed),
                                rec::field("place_err", &S::place_err),
                                rec::field("lost_edits", &S::lost_edits),
                                rec::field("look_kind", &S::look_kind));
  return s;
}

json::Value subs_job_to_json(const SubsProjectInfo& info) { return rec::to_value(info); }

// Nothing in this table deals with a pct that is not finite; the null promised in the header has
// to come from the record layer.
const rec::Schema<SubsProgress>& SubsProgress::schema() {
  using P = SubsProgress;
  static const rec::Schema<P> s("SubsProgress",
                                rec::field("id", &P::id),
                                rec::field("stage", &P::stage),
                                rec::field("pct", &P::pct),
                                rec::field("text", &P::text));
  return s;
}

// `tp` and `fonts` are JSON values, not typed members, so their inner shape is set by the code
// that fills the card. `id` and `recipe` are separate members too: both must be filled for them to
// agree.
const rec::Schema<StyleCard>& StyleCard::schema() {
  using C = StyleCard;
  static const rec::Schema<C> s("StyleCard",
                                rec::field("id", &C::id),
                                rec::field("group", &C::group),
                                rec::field("look", &C::look),
                                rec::field("name", &C::name),
                                rec::field("exit", &C::exit),
                                rec::field("vfx", &C::vfx),
                                rec::field("desc", &C::desc),
                                rec::field("size", &C::size),
                                rec::field("card", &C::card),
                                rec::field("frames", &C::frames),
                                rec::field("recipe", &C::recipe),
                                rec::field("tp", &C::tp),
                                rec::field("fonts", &C::fonts),
                                rec::field("kind", &C::kind));
  return s;
}

const rec::Schema<SubsStatus>& SubsStatus::schema() {
  using S = SubsStatus;
  static const rec::Schema<S> s("SubsStatus",
                                rec::field("engine", &S::engine),
                                rec::field("styles", &S::styles),
                                rec::field("dir", &S::dir),
                                rec::field("mock", &S::mock));
  return s;
}

}  // namespace zv
