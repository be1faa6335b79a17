#pragma once
// The bodies the account's JSON requests post to the vendor service: feedback
// (api_main_feedback.php) and the inbox's two actions (api_studio_inbox.php, which gets the
// account token added after these keys).

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"

namespace zv {

// {topic, message, email, token, kind, version, os, context, screenshot}, all texts.
struct FeedbackBody {
  std::string topic;
  std::string message;
  std::string email;
  std::string token;
  std::string kind;
  std::string version;
  std::string os;
  std::string context;
  std::string screenshot;

  static const rec::Schema<FeedbackBody>& schema();
};

// {action: "list"}
struct InboxListBody {
  std::string action = "list";

  static const rec::Schema<InboxListBody>& schema();
};

// {action: "read", ids}
struct InboxReadBody {
  std::string action = "read";
  std::vector<std::int64_t> ids;

  static const rec::Schema<InboxReadBody>& schema();
};

}  // namespace zv
