/*
 * Copies the arguments of the music_segment command into a SegmentRequest, waits for
 * music_segment_worker, and answers with its record as JSON or passes its error on.
 */
#include "library/segment_commands.h"

#include "library/music_segment.h"
#include "records/record.h"

namespace zv::library::cmd {

Result<json::Value> music_segment(commands::Context&, const commands::CallArgs& a) {
  SegmentRequest request;
  request.path = a.text("path");
  request.mode = a.text("mode");
  request.sec = a.get<double>("sec");
  request.bpm = a.opt<double>("bpm");
  request.title = a.opt<std::string>("title");
  auto reply = music_segment_worker(request);
  if (!reply) return std::move(reply).take_error();
  return rec::to_value(*reply);
}

}  // namespace zv::library::cmd
