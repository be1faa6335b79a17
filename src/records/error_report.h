#pragma once
// The body of an error report posted to the vendor service (api_telemetry.php).

#include <string>

#include "records/record.h"

namespace zv {

// {hwid, version, os, dev, session, error_text, log_tail}
struct ErrorReportBody {
  std::string hwid;
  std::string version;
  std::string os = "linux";
  bool dev = false;
  std::string session;
  std::string error_text;
  std::string log_tail;

  static const rec::Schema<ErrorReportBody>& schema();
};

}  // namespace zv
