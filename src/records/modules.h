#pragma once
// The state of the downloadable modules as the module worker keeps it, and its JSON form (the
// reply of modules_state and the payload of "modules-progress").

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"

namespace zv {

struct ModuleEntry {
  std::string id;        // "engine", "subs", "gen_…" …
  std::string status;    // "ok", "wait", "load", "unpack", "pause", "err"
  std::uint64_t size = 0;
  std::uint64_t done = 0;
  std::uint64_t speed = 0;  // bytes per second
  std::string error;        // with "err": "net", "none", "space", "sha", "disk"
  std::uint64_t need = 0;   // free bytes still missing (error "space")

  bool operator==(const ModuleEntry&) const = default;
  static const rec::Schema<ModuleEntry>& schema();
};

struct ModulesProgress {
  bool running = false;
  std::string net;       // "unsupported": no modules for this computer
  std::string dir;
  std::string gen_dir;
  std::string ver;
  std::uint64_t disk = 0;
  std::vector<ModuleEntry> mods;

  bool operator==(const ModulesProgress&) const = default;
  static const rec::Schema<ModulesProgress>& schema();
};

// An independent copy of the live state. The caller holds the module state's lock; the JSON is
// written from the copy after the lock is released.
ModulesProgress modules_snapshot(const ModulesProgress& live);

// Sets `mods` of the object being built to one object per entry.
void mods_to_json(const std::vector<ModuleEntry>& mods, json::Value& obj);

json::Value modules_progress_to_json(const ModulesProgress& p);
std::string modules_progress_to_text(const ModulesProgress& p);  // compact, for the event

}  // namespace zv
