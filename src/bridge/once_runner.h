#pragma once
// Runs one short Lua script against the running Resolve through its command-line script host
// fuscript and returns what the script printed, one text per line.
//
// Resolve for Linux: the Resolve process is named "resolve" (/opt/resolve/bin/resolve) and
// fuscript lies beside it or in ../libs/Fusion (/opt/resolve/libs/Fusion/fuscript), where the
// macOS bundle has it in ../Libraries/Fusion. ZV_FUSCRIPT names the host to use instead.
//
// Scripts share one convention: a data line is "K", tab, key, tab, value; success prints "OK";
// failure prints "E <word>[ <detail>]". The runner itself reads only "E noscript".

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/resolve_process.h"
#include "records/result.h"

namespace zv::bridge {

// The Lua head every one-shot script starts with (callers add a line feed and their body):
// out(s), clean(s), kv(k, v), r (the Resolve object; "E noscript" and the end of the script when
// there is none), ctx() -> project, timeline or nil, "noproject" | "rendering" | "notimeline",
// ntools(g, n) -> count, "name|name".
extern const std::string_view kSnippetPrelude;

// `text` as a Lua string literal ("..." with every byte that could end or bend it escaped), for
// putting outside values into script text.
std::string lua_quote(std::string_view text);

// The executable of the first process named "resolve" whose executable is a regular file.
std::optional<std::filesystem::path> resolve_exe_path(const std::vector<ProcessEntry>& snapshot);

// ZV_FUSCRIPT when set (and a regular file), else the first regular file of <exe dir>/fuscript and
// <exe dir>/../libs/Fusion/fuscript; none also when the executable has no parent folder.
std::optional<std::filesystem::path> fuscript_path(const std::filesystem::path& resolve_exe);

struct OnceOptions {
  ProcessSource processes = process_snapshot;
  // Where once_<ns>.lua goes: the folder "davinci" of this one (the studio data folder).
  std::function<std::optional<std::filesystem::path>()> data_dir;  // empty: studio_data_dir
  std::chrono::milliseconds limit{15000};                          // for the whole output
};

// The script's output lines (a line feed ends a line; trailing carriage returns are dropped;
// bad UTF-8 becomes U+FFFD), or one of the error words "closed", "nofuscript", "disk",
// "timeout", "noscript". Blocks for at most `limit` plus the time to stop the host; the host and
// everything it started are killed and the script file removed before it returns.
Result<std::vector<std::string>> davinci_once(std::string_view script, const OnceOptions& options = {});

}  // namespace zv::bridge
