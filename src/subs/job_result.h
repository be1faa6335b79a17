#pragma once
// What an engine or bridge step of a subtitle job gives: success with a text, or a JobError.

#include <optional>
#include <string>
#include <string_view>

namespace zv::subs {

// The failure of a step; stored as `err` and `err_text` of the project.
struct JobError {
  std::string code;
  std::string text;
  bool operator==(const JobError&) const = default;
};

inline JobError job_error(std::string_view code, std::string_view text) {
  return {std::string(code), std::string(text)};
}

struct StepResult {
  std::string text;
  std::optional<JobError> error;

  bool ok() const { return !error; }
  static StepResult success(std::string text = {}) { return {std::move(text), std::nullopt}; }
  static StepResult failure(JobError e) { return {{}, std::move(e)}; }
};

}  // namespace zv::subs
