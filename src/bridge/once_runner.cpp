/*
 * Runs one Lua script in the fuscript host belonging to the running Resolve and returns the lines
 * it prints. The script goes into a uniquely named file, the host is started on it, and a reader
 * thread collects output while the caller waits up to the limit. Failures come back as short codes
 * such as "closed" or "timeout". After a start, the child is killed, the reader joined and the
 * file removed, in that order, on success and timeout alike.
 */
#include "bridge/once_runner.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/data_dirs.h"
#include "core/log.h"
#include "core/process_unique.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::bridge {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Shared Lua helpers for snippets. Values pass through clean, so a tab or line break inside one
// cannot split a "K" line or its fields. ctx returns project and timeline, or nil and a reason.
// ntools sorts the keys because pairs promises no order. "E noscript" is the line davinci_once
// turns into an error.
const std::string_view kSnippetPrelude = R"LUA(local function out(s)
  io.write(s, "\n")
  io.flush()
end
local function clean(s)
  if s == nil then return "" end
  return (string.gsub(tostring(s), "[\t\r\n]", " "))
end
local function kv(k, v)
  out("K\t" .. k .. "\t" .. clean(v))
end
local r = bmd and bmd.scriptapp and bmd.scriptapp("Resolve", "localhost")
if not r then
  out("E noscript")
  return
end
local function ctx()
  local pm = r:GetProjectManager()
  local p = pm and pm:GetCurrentProject()
  if not p then return nil, "noproject" end
  if p:IsRenderingInProgress() then return nil, "rendering" end
  local tl = p:GetCurrentTimeline()
  if not tl then return nil, "notimeline" end
  return p, tl
end
local function ntools(g, n)
  local t = g:GetToolsInNode(n)
  if type(t) ~= "table" then return 0, "" end
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) and (type(a) == "number" or type(a) == "string") then return a < b end
    return type(a) < type(b)
  end)
  local names = {}
  for _, k in ipairs(keys) do
    if type(t[k]) == "string" then names[#names + 1] = clean(t[k]) end
  end
  return #names, table.concat(names, "|")
end)LUA";

std::string lua_quote(std::string_view text) {
  static constexpr char kDigits[] = "0123456789";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, UTF-8 bytes could be negative where char is signed, fall into the
    // control-character branch and index kDigits out of range. As it is, they are copied
    // unchanged.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      // Three digits always, so a digit that follows cannot join the escape.
      out += '\\';
      // Byte 9 gives the digits 0, 0, 9 and byte 127 gives 1, 2, 7.
      out += kDigits[c / 100];
      out += kDigits[c / 10 % 10];
      out += kDigits[c % 10];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::optional<fs::path> resolve_exe_path(const std::vector<ProcessEntry>& snapshot) {
  for (const auto& p : snapshot) {
    std::error_code ec;
    // An entry with the right name but no usable executable path is passed over, and the search
    // goes on.
    if (p.name == kResolveProcessName && p.exe && fs::is_regular_file(*p.exe, ec)) return p.exe;
  }
  return std::nullopt;
}

std::optional<fs::path> fuscript_path(const fs::path& resolve_exe) {
  std::error_code ec;
  // A non-empty ZV_FUSCRIPT decides alone: if it names no regular file the result is none, with no
  // fallback to the folders below.
  if (const char* given = std::getenv("ZV_FUSCRIPT"); given && *given) {
    if (fs::is_regular_file(given, ec)) return fs::path(given);
    return std::nullopt;
  }
  if (!resolve_exe.has_parent_path()) return std::nullopt;
  const fs::path folder = resolve_exe.parent_path();
  // For /opt/resolve/bin/resolve this tries /opt/resolve/bin/fuscript, then
  // /opt/resolve/bin/../libs/Fusion/fuscript.
  for (const fs::path& candidate : {folder / "fuscript", folder / ".." / "libs" / "Fusion" / "fuscript"}) {
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

namespace {

std::string output_line(std::string_view raw) {
  while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return utf8_lossy(raw);
}

}  // namespace

Result<std::vector<std::string>> davinci_once(std::string_view script, const OnceOptions& options) {
  const auto processes = options.processes();
  // An unreadable process list ends as "closed" here, unlike in is_resolve_running, because the
  // executable's path is needed to find the host.
  const auto exe = processes ? resolve_exe_path(*processes) : std::nullopt;
  if (!exe) return error("closed");
  const auto host = fuscript_path(*exe);
  if (!host) return error("nofuscript");

  const auto data = options.data_dir ? options.data_dir() : studio_data_dir();
  if (!data) return error("disk");
  const fs::path folder = *data / "davinci";
  if (!files::create_private_folders(folder)) return error("disk");
  std::error_code ec;
  const fs::path file = folder / ("once_" + std::to_string(unique_stamp_ns()) + ".lua");
  if (!files::write_file(file, script)) {
    // A failed write may still have left a partial file.
    fs::remove(file, ec);
    return error("disk");
  }

  platform::ChildSpec spec;
  spec.program = *host;
  spec.args = {"-l", "lua", file.string()};
  spec.stdin_mode = platform::StdinMode::null_device;
  spec.stderr_mode = platform::StderrMode::discard;
  spec.failure_logging = platform::FailureLogging::quiet;
  auto started = platform::spawn_child(spec);
  if (!started) {
    log_line("davinci_once: " + started.error());
    fs::remove(file, ec);
    return error("nofuscript");
  }
  platform::ChildProcess child = std::move(*started);

  // The reader alone drains the pipe, so a script that prints a lot never blocks on it while the
  // caller waits. It gives up once told to stop, for a grandchild outside the process group could
  // keep the pipe open after the host is killed.
  std::promise<std::vector<std::string>> lines_promise;
  // The future must be taken before the promise moves into the reader's lambda.
  auto lines_future = lines_promise.get_future();
  std::atomic<bool> stop{false};
  std::thread reader([&child, &stop, promise = std::move(lines_promise)]() mutable {
    std::vector<std::string> lines;
    while (true) {
      platform::ChildRead got = child.read_line(100ms);
      if (got.kind == platform::ChildRead::Kind::ended) break;
      if (got.kind == platform::ChildRead::Kind::line) {
        if (got.stream == platform::ChildStream::stdout_stream) lines.push_back(output_line(got.text));
        continue;
      }
      // Reached only when a wait brought neither a line nor the end. Leaving without a value
      // breaks the promise, which is harmless: stop is set after the wait, and a timed-out caller
      // never calls get.
      if (stop.load()) return;
    }
    promise.set_value(std::move(lines));
  });

  // The outcome is fixed before the kill, so output that ends because of the kill still counts as
  // a timeout.
  const bool arrived = lines_future.wait_for(options.limit) == std::future_status::ready;
  child.kill_tree();
  stop.store(true);
  // The reader holds references to child and stop, so it must finish before this function returns;
  // once stop is set, a silent pipe delays it by about one 100 ms wait.
  reader.join();
  fs::remove(file, ec);

  if (!arrived) return error("timeout");
  std::vector<std::string> lines = lines_future.get();
  for (const auto& line : lines) {
    if (line.starts_with("E noscript")) return error("noscript");
  }
  return lines;
}

}  // namespace zv::bridge
