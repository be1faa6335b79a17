/*
 * Lists the JSON member names that tie each argument record to its struct members, for the
 * ParamSet and StartOpts conversions in args.cpp.
 */
#include "commands/arg_records.h"

namespace zv::commands {

const rec::Schema<ParamSet>& ParamSet::schema() {
  // Built on the first call and then kept, so the returned reference stays valid.
  static const rec::Schema<ParamSet> s("ParamSet", rec::required("id", &ParamSet::id),
                                       rec::required("value", &ParamSet::value));
  return s;
}

const rec::Schema<StartOpts>& StartOpts::schema() {
  using O = StartOpts;
  static const rec::Schema<O> s("StartOpts",
                                rec::field("quality", &O::quality),
                                rec::field("from", &O::from),
                                rec::field("to", &O::to),
                                rec::field("audio_only", &O::audio_only),
                                rec::field("name", &O::name));
  return s;
}

}  // namespace zv::commands
