#pragma once
// What music_segment answers: the written loop or fragment and where it was cut. Write-only; the
// key order is the page's.

#include <cstdint>
#include <string>

#include "records/record.h"

namespace zv {

// {out, start, end, bpm, bars}
struct SegmentReply {
  std::string out;      // the written WAV file
  double start = 0;     // seconds in the source
  double end = 0;
  double bpm = 0;       // the analysed tempo to one decimal
  std::uint64_t bars = 0;

  static const rec::Schema<SegmentReply>& schema();
};

}  // namespace zv
