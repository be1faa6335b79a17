/*
 * Describes the module records to the generic record code, copies the live state and turns it into
 * JSON. A snapshot is taken first, and the writers then work from that copy. The numbers are all
 * unsigned integers, so none has to be made finite before writing.
 */
#include "records/modules.h"

namespace zv {

const rec::Schema<ModuleEntry>& ModuleEntry::schema() {
  using E = ModuleEntry;
  static const rec::Schema<E> s("ModuleEntry",
                                rec::field("id", &E::id),
                                rec::field("status", &E::status),
                                rec::field("size", &E::size),
                                rec::field("done", &E::done),
                                rec::field("speed", &E::speed),
                                rec::field("error", &E::error),
                                rec::field("need", &E::need));
  return s;
}

const rec::Schema<ModulesProgress>& ModulesProgress::schema() {
  using P = ModulesProgress;
  static const rec::Schema<P> s("ModulesProgress",
                                rec::field("running", &P::running),
                                rec::field("net", &P::net),
                                rec::field("dir", &P::dir),
                                rec::field("gen_dir", &P::gen_dir),
                                rec::field("ver", &P::ver),
                                rec::field("disk", &P::disk),
                                rec::field("mods", &P::mods));
  return s;
}

// Copies member by member, so a member added to ModulesProgress needs its line here too, or the
// copy keeps that member's initial value.
ModulesProgress modules_snapshot(const ModulesProgress& live) {
  ModulesProgress copy;
  copy.net = live.net;
  copy.dir = live.dir;
  copy.gen_dir = live.gen_dir;
  copy.ver = live.ver;
  // Makes room once, so the loop below does not reallocate.
  copy.mods.reserve(live.mods.size());
  for (const auto& m : live.mods) copy.mods.push_back(m);
  copy.disk = live.disk;
  copy.running = live.running;
  return copy;
}

void mods_to_json(const std::vector<ModuleEntry>& mods, json::Value& obj) {
  // Replaces a mods entry that obj already has; the other keys stay.
  obj["mods"] = rec::to_value(mods);
}

json::Value modules_progress_to_json(const ModulesProgress& p) { return rec::to_value(p); }

std::string modules_progress_to_text(const ModulesProgress& p) { return rec::to_text(p); }

}  // namespace zv
