#pragma once
// What the subtitle engine side tells the pages: one project (the subs_project and subs_projects
// replies) and the "subs-progress" event.

#include <cstdint>
#include <string>
#include <vector>

#include "records/json.h"

#include "records/record.h"

namespace zv {

// One subtitle or auto-edit project as the pages see it; keys in this order.
struct SubsProjectInfo {
  std::string id;        // the project folder's name
  std::string dir;       // the project folder's path
  std::string name;
  std::string media;     // source media file; "" for a timeline project
  std::uint64_t created = 0;  // s since 1970
  std::string recipe;
  std::string state;     // after the interrupted-stage rule
  std::string err;
  std::string err_text;
  bool heuristic = false;
  double dur = 0;        // s
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  double fps = 0;
  std::string out;       // result file when it exists and is not empty
  std::string mov;       // rendered movie when it exists and is not empty
  std::string srt;
  std::uint64_t out_mtime = 0;  // s since 1970
  bool running = false;  // queued or running in this run of the program
  std::string kind = "file";
  std::string project;   // Resolve project of a timeline project
  std::string timeline;  // Resolve timeline of a timeline project
  std::string placed;    // track the subtitles were placed on
  std::string place_err;
  std::int64_t lost_edits = 0;
  std::string look_kind; // "fx", "live" or ""

  bool operator==(const SubsProjectInfo&) const = default;
  static const rec::Schema<SubsProjectInfo>& schema();
};

// The project object the pages get: the 26 keys in the order above.
json::Value subs_job_to_json(const SubsProjectInfo& info);

// "subs-progress": {id, stage, pct, text}; a pct that is not finite is written as null.
struct SubsProgress {
  std::string id;
  std::string stage;
  double pct = 0;
  std::string text;

  static const rec::Schema<SubsProgress>& schema();
};

// One style of the catalogue as the style picker shows it.
struct StyleCard {
  std::string id;
  std::string group;
  std::string look;
  std::string name;
  std::string exit;
  std::string vfx;
  std::string desc;
  std::string size;
  std::string card;                 // preview picture; "" when it does not exist
  std::vector<std::string> frames;  // preview frames, sorted
  std::string recipe;               // the id again
  json::Value tp;                   // template parameters of a live style; null for fx
  json::Value fonts;                // the live styles' fonts; null for fx
  std::string kind;                 // "live" or "fx"

  static const rec::Schema<StyleCard>& schema();
};

// The subs_status reply.
struct SubsStatus {
  std::string engine;  // "ok", "old" or "none"
  bool styles = false; // styles.json and catalog.tsv are both there
  std::string dir;     // the projects folder
  bool mock = false;

  static const rec::Schema<SubsStatus>& schema();
};

}  // namespace zv
