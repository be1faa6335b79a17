/*
 * Describes the bridge announcement as a table of three keys, each marked required, built once and
 * shared by later calls.
 */
#include "records/bridge_records.h"

namespace zv {

const rec::Schema<ResolveBridgeInfo>& ResolveBridgeInfo::schema() {
  using I = ResolveBridgeInfo;
  static const rec::Schema<I> s("ResolveBridgeInfo",
                                rec::required("port", &I::port),
                                rec::required("token", &I::token),
                                rec::required("at", &I::at));
  return s;
}

}  // namespace zv
