#pragma once
// Hands a link or file to the desktop's default handler (xdg-open, or the program named by
// ZV_OPEN_TOOL). Fire and forget: the tool runs detached and nothing waits for the handler.

#include <string>

#include "records/result.h"

namespace zv::platform {

// Starts the tool with `target` as its only argument, never through a shell. Does nothing for
// an empty target or one beginning with '-' (the tool would read it as an option). Failures are
// dropped silently. Any thread.
void open_with_default_handler(const std::string& target);

// The same, telling whether the tool started: the system's text when it could not (no such
// program, no process to spare), or a refusal of a target the tool would misread. Whether the
// handler then manages to show the target is not known here.
Status start_default_handler(const std::string& target);

}  // namespace zv::platform
