#pragma once
// Feedback to the vendor (api_main_feedback.php): the user's message with a signature line of the
// program's version, the system and where the form was opened from. Nothing is stored or logged.
//
// Threads: send_feedback_job blocks on the network (the blocking pool).

#include <filesystem>
#include <optional>
#include <string>

#include "core/http.h"
#include "records/result.h"

namespace zv::account {

// 5 s / 30 s.
HttpSettings feedback_http_settings();

// The system's long name (os-release's PRETTY_NAME), "Linux" when there is none.
std::string feedback_os_text(const std::filesystem::path& machine_root = "/");

// "{message trimmed}\n\n— Studio {version} · {os}[ · {context}][ · снимок окна приложен]": the
// context when it is not blank (as given), the note when there is a screenshot (even "").
std::string feedback_text(const std::string& message, const std::string& version, const std::string& os,
                          const std::optional<std::string>& context, bool has_screenshot);

struct FeedbackForm {
  std::string topic;
  std::string message;
  std::optional<std::string> email;
  std::optional<std::string> kind;
  std::optional<std::string> context;
  std::optional<std::string> screenshot;
};

// The whole command: "Заполните тему и сообщение" for a blank topic or message before anything is
// read or sent; the stored e-mail before the form's; the service's verdict whatever the status.
Status send_feedback_job(const FeedbackForm& form, const std::filesystem::path& machine_root = "/");

}  // namespace zv::account
