/*
 * Binds the report's members to their JSON keys in one schema object. It is a function-local
 * static, so the first call builds it and every later call returns a reference to that same
 * object.
 */
#include "records/error_report.h"

namespace zv {

const rec::Schema<ErrorReportBody>& ErrorReportBody::schema() {
  using R = ErrorReportBody;
  static const rec::Schema<R> s("ErrorReportBody",
                                rec::field("hwid", &R::hwid),
                                rec::field("version", &R::version),
                                rec::field("os", &R::os),
                                rec::field("dev", &R::dev),
                                rec::field("session", &R::session),
                                rec::field("error_text", &R::error_text),
                                rec::field("log_tail", &R::log_tail));
  return s;
}

}  // namespace zv
