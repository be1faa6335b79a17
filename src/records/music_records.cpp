/*
 * Describes the music progress record to the generic record code; an empty pct is written as null,
 * not left out.
 */
#include "records/music_records.h"

namespace zv {

const rec::Schema<MusicProgress>& MusicProgress::schema() {
  using P = MusicProgress;
  static const rec::Schema<P> s("MusicProgress",
                                rec::field("id", &P::id),
                                rec::field("stage", &P::stage),
                                rec::field("pct", &P::pct),
                                rec::field("text", &P::text));
  return s;
}

}  // namespace zv
