/*
 * Hands one operation to the bridge inside Resolve through files in a shared folder and waits for
 * its answer. run_bridge_task first makes sure the bridge is alive, asking Resolve through
 * fuscript to start it when its heartbeat is old. It then takes the busy flag, turns the JSON
 * arguments into a text of KEY=value lines, puts that in place as the task file and polls the
 * result file for the same id. Calls share a TaskChannel, whose atomics hold the busy flag, the
 * last task id and the time of the last start request.
 */
#include "bridge/task_runner.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "bridge/bridge_folder.h"
#include "bridge/once_runner.h"
#include "core/log.h"
#include "platform/child_process.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::bridge {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// kick() searches the host's output for the marker printed here, so the two must change together.
// The marker appears only when scriptapp returned an object, which tells a refused connection from
// a request that was sent.
const std::string_view kKickScriptText =
    "-- kick.lua: Zelvo bridge starter.\n"
    "-- Runs outside Resolve (through fuscript) to start the bridge inside it.\n"
    "local app = bmd.scriptapp(\"Fusion\", \"localhost\")\n"
    "if app then\n"
    "  app:DoAction(\"RunScript\", { filename = \"UserData:Zelvo/autostart.lua\" })\n"
    "  print(\"ZV_KICK_OK\")\n"
    "end\n";

std::string resolve_error(std::string_view text) { return fmt::format("resolve|{}", text); }

// The operation name goes into the CMD line unescaped, so run_bridge_task lets only names from
// this closed list reach build_task_text.
bool is_bridge_operation(std::string_view op) {
  static constexpr std::array<std::string_view, 11> kOps = {
      "ping", "frame", "fonts", "timeline", "subs_sync", "subs_place",
      "subs_titles", "subs_remove", "audio_place", "subs_replace", "audio_remove"};
  for (std::string_view known : kOps) {
    if (known == op) return true;
  }
  return false;
}

TaskChannel& process_task_channel() {
  // A function-local static gives the whole process one channel, initialised once even when
  // threads race for it. Calls that bring no channel of their own therefore exclude each other.
  static TaskChannel channel;
  return channel;
}

namespace {

const Error kBadArgs{"bad_args"};

// A value on one task line: line breaks and tabs would split or bend it.
std::string line_value(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return out;
}

// A title text: tabs separate its fields and line feeds end it.
std::string clean_task_value(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\t') {
      out += ' ';
    } else if (c == '\n') {
      // A line feed becomes the two characters backslash and n, so a title of several lines still
      // fits on one task line. Carriage returns are dropped, which makes CR LF and a lone LF come
      // out alike.
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// The pointer leads into args and holds only while args lives unchanged. Arguments that are not an
// object act like an object without the key.
const json::Value* member(const json::Value& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

const std::string* nonempty_string(const json::Value& args, const char* key) {
  const json::Value* v = member(args, key);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return nullptr;
  return &v->get_ref<const std::string&>();
}

// Shortest text that reads back as the same double, never with an exponent.
std::string plain_number(double v) {
  // Fixed notation can be long: the largest double has 309 digits and the smallest, 5e-324, takes
  // 326 characters, so 400 leaves room and the conversion result needs no check.
  std::array<char, 400> buf{};
  const auto done = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), done.ptr);
}

std::uint64_t saturating_u64(double rounded) {
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  // Converting a double of 2^64 or more to a 64-bit integer is undefined, hence the cap. Negative
  // values must be ruled out by the caller, as clip_line does.
  if (rounded >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

// A clip's whole number of frames; unsigned integers pass unchanged so large ones keep every digit.
std::uint64_t whole_frames(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  return saturating_u64(std::round(v.get<double>()));
}

Result<std::string> clip_line(const json::Value& clip,
                              const std::function<bool(const fs::path&)>& is_regular_file) {
  if (!clip.is_object()) return kBadArgs;
  const json::Value* file = member(clip, "file");
  if (!file || !file->is_string()) return kBadArgs;
  const std::string& path = file->get_ref<const std::string&>();
  // A path with a tab or line break is refused rather than blanked as line_value would do, since a
  // changed path would name a different file.
  if (path.empty() || path.front() != '/' || path.find_first_of("\t\n\r") != std::string::npos) return kBadArgs;
  const json::Value* frame = member(clip, "frame");
  if (!frame || !frame->is_number() || frame->get<double>() < 0) return kBadArgs;
  const json::Value* frames = member(clip, "frames");
  // The limit applies before rounding: 0.6 frames is refused although it would round to 1, while
  // 1.5 passes and is written as 2.
  if (!frames || !frames->is_number() || frames->get<double>() < 1) return kBadArgs;
  // The disk is asked last, so a malformed clip reports "bad_args" even when its file is missing
  // too.
  if (!is_regular_file(fs::path(path))) return Error{"no_file"};
  return fmt::format("CLIP={}\t{}\t{}\n", whole_frames(*frame), whole_frames(*frames), path);
}

double number_or(const json::Value& obj, const char* key, double fallback) {
  const json::Value* v = member(obj, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

std::string text_or_empty(const json::Value& obj, const char* key) {
  const json::Value* v = member(obj, key);
  return v && v->is_string() ? clean_task_value(v->get_ref<const std::string&>()) : std::string();
}

Result<std::string> title_line(const json::Value& title) {
  if (!title.is_object()) return kBadArgs;
  double start = 0;
  if (const json::Value* frame = member(title, "frame"); frame && frame->is_number()) {
    start = frame->get<double>();
    // A negative start is refused before rounding, so -0.4 fails instead of becoming 0. A start
    // that is absent or not a number counts as 0.
    if (start < 0) return kBadArgs;
    start = std::round(start);
  }
  const json::Value* frames = member(title, "frames");
  if (!frames || !frames->is_number()) return kBadArgs;
  // Here rounding comes before the limit, unlike in clip_line: 0.5 becomes 1 and passes, 0.4
  // becomes 0 and is refused.
  const double length = std::round(frames->get<double>());
  if (length < 1) return kBadArgs;

  // Parts that are missing or not numbers keep the value 1, so a "color" of [0.5] gives 0.5, 1, 1.
  std::array<double, 3> colour{1, 1, 1};
  if (const json::Value* c = member(title, "color"); c && c->is_array()) {
    for (std::size_t i = 0; i < colour.size() && i < c->size(); ++i) {
      if ((*c)[i].is_number()) colour[i] = (*c)[i].get<double>();
    }
  }
  std::string line = "TITLE=";
  // The fields have no names in the task text, so their order is the format: ten numbers, then
  // three texts, separated by tabs. Absent values are still written, as 0 or as empty text, to
  // keep later fields in position.
  for (double v : {start, length, number_or(title, "d_l1", 0), number_or(title, "d_acc", 0),
                   number_or(title, "d_l3", 0), number_or(title, "l1_size", 0), number_or(title, "acc_size", 0),
                   colour[0], colour[1], colour[2]}) {
    line += plain_number(v);
    line += '\t';
  }
  line += text_or_empty(title, "l1") + '\t' + text_or_empty(title, "acc") + '\t' + text_or_empty(title, "l3") + '\n';
  return line;
}

bool op_in(std::string_view op, std::initializer_list<std::string_view> ops) {
  for (std::string_view o : ops) {
    if (o == op) return true;
  }
  return false;
}

}  // namespace

Result<std::string> build_task_text(std::string_view op, const json::Value& args, std::uint64_t task_id,
                                    const std::function<bool(const fs::path&)>& is_regular_file) {
  // ID has to stay the first line, because stale_task_running compares exactly that line with the
  // id in the result file.
  std::string out = fmt::format("ID={}\nCMD={}\n", task_id, op);
  if (const json::Value* name = member(args, "name"); name && name->is_string()) {
    const std::string_view trimmed = trim_ascii_space(name->get_ref<const std::string&>());
    if (!trimmed.empty()) out += "NAME=" + line_value(trimmed) + '\n';
  }
  bool has_track = false;
  if (const json::Value* track = member(args, "track"); track && track->is_number()) {
    out += "TRACK=" + json::to_json_text(*track) + '\n';
    has_track = true;
  } else if (const std::string* t = nonempty_string(args, "track")) {
    out += "TRACK=" + line_value(*t) + '\n';
    has_track = true;
  }
  // These operations are refused without a track; for the others a missing track just leaves the
  // line out.
  if (!has_track && op_in(op, {"subs_remove", "subs_replace", "audio_remove"})) return kBadArgs;
  if (const std::string* tl = nonempty_string(args, "timeline")) out += "TL=" + line_value(*tl) + '\n';
  if (const std::string* path = nonempty_string(args, "path")) out += "PATH=" + line_value(*path) + '\n';

  const json::Value* clips = member(args, "clips");
  const bool has_clips = clips && clips->is_array() && !clips->empty();
  if (!has_clips && op_in(op, {"subs_sync", "subs_place", "audio_place"})) return kBadArgs;
  // Clips are checked and written for whichever operation brings them, and the first bad one fails
  // the whole task. The lists of removals and fonts below instead skip entries they cannot use.
  if (clips && clips->is_array()) {
    for (const json::Value& clip : *clips) {
      auto line = clip_line(clip, is_regular_file);
      if (!line) return std::move(line).take_error();
      out += *line;
    }
  }
  if (const json::Value* remove = member(args, "remove"); remove && remove->is_array()) {
    for (const json::Value& r : *remove) {
      if (r.is_string() && !r.get_ref<const std::string&>().empty()) {
        out += "REMOVE=" + line_value(r.get_ref<const std::string&>()) + '\n';
      }
    }
  }
  for (auto [key, field] : {std::pair{"TPL", "tpl"}, std::pair{"TBIN", "tbin"}, std::pair{"DRB", "drb"}}) {
    if (const std::string* v = nonempty_string(args, field)) out += fmt::format("{}={}\n", key, line_value(*v));
  }
  if (const json::Value* keep = member(args, "keep"); keep && keep->is_boolean() && keep->get<bool>()) {
    out += "KEEP=1\n";
  }
  if (const json::Value* fonts = member(args, "fonts"); fonts && fonts->is_array()) {
    for (const json::Value& f : *fonts) {
      if (f.is_string() && !f.get_ref<const std::string&>().empty() && f.get_ref<const std::string&>().front() == '/') {
        out += "FONT=" + line_value(f.get_ref<const std::string&>()) + '\n';
      }
    }
  }
  const json::Value* titles = member(args, "titles");
  if (op == "subs_titles" && !(titles && titles->is_array() && !titles->empty())) return kBadArgs;
  if (titles && titles->is_array()) {
    for (const json::Value& title : *titles) {
      auto line = title_line(title);
      if (!line) return std::move(line).take_error();
      out += *line;
    }
  }
  out += "END=1\n";
  return out;
}

// A file that is absent, unreadable or not valid JSON gives none, which poll_answer treats as no
// answer yet and tries again.
std::optional<json::Value> read_task_result(const fs::path& bridge_dir) {
  auto text = files::read_file(bridge_dir / bridge_file::task_result);
  if (!text) return std::nullopt;
  auto parsed = json::parse_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

namespace {

std::uint64_t now_ms(const TaskOptions& options) {
  if (options.unix_ms) return options.unix_ms();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void pause(const TaskOptions& options, milliseconds d) {
  if (options.sleep) {
    options.sleep(d);
  } else {
    std::this_thread::sleep_for(d);
  }
}

// One call's view of its options: the shared channel and the clock the liveness tests use.
struct Env {
  explicit Env(const TaskOptions& o)
      : options(o),
        channel(o.channel ? *o.channel : process_task_channel()),
        clock{[this] { return now_ms() / 1000; }, [this](milliseconds d) { sleep(d); }} {}
  // The lambdas in clock hold this object's address, so a copy would carry a clock that still
  // points at the original.
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  const TaskOptions& options;
  TaskChannel& channel;
  BridgeClock clock;

  std::uint64_t now_ms() const { return bridge::now_ms(options); }
  void sleep(milliseconds d) const { pause(options, d); }
  bool fresh(const fs::path& dir, std::uint64_t max_age_s) const { return heartbeat_fresh(dir, max_age_s, clock); }
  bool resolve_running() const { return is_resolve_running(options.processes); }
};

bool elapsed_over(std::uint64_t start_ms, std::uint64_t now, milliseconds limit) {
  // The first test keeps the unsigned subtraction from wrapping when the clock was set back. The
  // limit itself is not yet over: with a start of 1000 and a limit of 500, 1500 gives false and
  // 1501 true.
  return now > start_ms && now - start_ms > static_cast<std::uint64_t>(limit.count());
}

// Asks the running Resolve to start the bridge; true once its heartbeat is fresh.
bool kick(const fs::path& bridge_dir, const Env& env) {
  const TaskOptions& o = env.options;
  if (!env.resolve_running()) return false;

  const std::uint64_t now_s = env.now_ms() / 1000;
  std::uint64_t last = env.channel.last_kick_s.load();
  do {
    // Zero means no request was made yet. With a last request at 100 and a spacing of 30, second
    // 129 is refused and second 130 passes. When another thread changes the value first, the
    // exchange reloads last and the spacing is tested again, so only one of several simultaneous
    // callers goes on. The slot is taken before the checks below, so an attempt that fails there
    // also uses it up.
    if (last != 0 && now_s < last + o.kick_spacing_s) return false;
  } while (!env.channel.last_kick_s.compare_exchange_weak(last, now_s));

  const auto user_dir = o.user_data_dir ? o.user_data_dir() : user_data_dir();
  if (!user_dir) return false;
  std::error_code ec;
  if (!fs::is_regular_file(*user_dir / kAutostartScript, ec)) return false;

  const auto snapshot = o.processes ? o.processes() : std::nullopt;
  if (!snapshot) return false;
  std::optional<fs::path> host;
  if (o.find_host) {
    // A finder given in the options replaces the whole search, including the lookup of Resolve's
    // executable.
    host = o.find_host(*snapshot);
  } else if (const auto exe = resolve_exe_path(*snapshot)) {
    host = fuscript_path(*exe);
  }
  if (!host) return false;

  const fs::path script = *user_dir / kKickScript;
  write_if_changed(script, kKickScriptText);

  auto output = o.launch_kick ? o.launch_kick(*host, script, o) : run_kick_host(*host, script, o);
  if (!output) {
    log_line(fmt::format("davinci: fuscript не запустился: {}", output.error()));
    return false;
  }
  const bool sent = output->find("ZV_KICK_OK") != std::string::npos;
  log_line(fmt::format("davinci: мост молчал — просьба запустить его через fuscript: {}",
                       sent ? "отправлена" : "DaVinci не пустил"));
  // A sent request is no proof of a running bridge, so success is reported only after a fresh
  // heartbeat shows up within the wait below.
  if (!sent) return false;

  const std::uint64_t wait_start = env.now_ms();
  while (true) {
    if (env.fresh(bridge_dir, o.live_heartbeat_s)) return true;
    if (elapsed_over(wait_start, env.now_ms(), o.kick_heartbeat_wait)) return false;
    env.sleep(o.kick_heartbeat_poll);
  }
}

// Clears the busy flag on every way out once it was taken.
struct BusyHold {
  std::atomic<bool>& flag;
  ~BusyHold() { flag.store(false); }
};

std::uint64_t next_task_id(const Env& env) {
  const std::uint64_t now = env.now_ms();
  std::uint64_t last = env.channel.last_task_id.load();
  std::uint64_t id = 0;
  do {
    // Ids are the time in milliseconds but must keep rising when two calls share a millisecond or
    // the clock steps back: after 5000, a clock at 5000 or 4990 gives 5001, and one at 7000 gives
    // 7000.
    id = now > last ? now : last + 1;
  } while (!env.channel.last_task_id.compare_exchange_weak(last, id));
  return id;
}

// Catches a task that is still running although no caller holds the busy flag, for example after
// poll_answer gave up with "timeout". Result and task file must agree: state "run" with id "5000"
// counts only if the task file begins with ID=5000.
bool stale_task_running(const fs::path& dir) {
  const auto answer = read_task_result(dir);
  auto task = files::read_file(dir / bridge_file::task);
  if (!answer || !task || !answer->is_object()) return false;
  const auto id = answer->find("id");
  const auto state = answer->find("state");
  if (id == answer->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return false;
  if (state == answer->end() || !state->is_string() || state->get_ref<const std::string&>() != "run") return false;
  const std::string_view text = *task;
  const std::string_view first = text.substr(0, text.find('\n'));
  return first == "ID=" + id->get_ref<const std::string&>();
}

Result<json::Value> failed_answer(std::string_view op, const json::Value& answer) {
  const auto e = answer.find("error");
  const auto m = answer.find("msg");
  const std::string err = e != answer.end() && e->is_string() ? e->get<std::string>() : "resolve";
  const std::string msg = m != answer.end() && m->is_string() ? m->get<std::string>() : "";
  log_line(fmt::format("davinci_cmd {}: {} {}", op, err, msg));
  // Error words other than "resolve" go back alone and their message is only logged. With
  // "resolve" the message is attached, so "no media" becomes "resolve|no media". The answer must
  // be an object, which poll_answer has checked.
  if (err != "resolve") return Error{err};
  if (msg.empty()) return Error{"resolve"};
  return Error{resolve_error(msg)};
}

Result<json::Value> poll_answer(std::string_view op, const fs::path& dir, std::uint64_t task_id, const Env& env) {
  const TaskOptions& o = env.options;
  const std::string id_text = std::to_string(task_id);
  const std::uint64_t start = env.now_ms();
  bool picked_up = false;
  while (true) {
    env.sleep(o.result_poll);
    if (const auto answer = read_task_result(dir); answer && answer->is_object()) {
      const auto id = answer->find("id");
      // The result file may still hold the answer to an earlier task, so an answer with another id
      // is ignored. The id is compared as text because the answer carries it as a string.
      if (id != answer->end() && id->is_string() && id->get_ref<const std::string&>() == id_text) {
        const auto state = answer->find("state");
        if (state != answer->end() && state->is_string() && state->get_ref<const std::string&>() == "done") {
          const auto ok = answer->find("ok");
          if (ok != answer->end() && ok->is_boolean() && ok->get<bool>()) {
            const auto data = answer->find("data");
            // Success without "data" is still success and yields JSON null.
            return data == answer->end() ? json::Value(nullptr) : *data;
          }
          return failed_answer(op, *answer);
        }
        // Our id with a state other than "done" shows that the bridge took the task. From then on
        // the pickup limit no longer applies and the heartbeat decides instead.
        picked_up = true;
      }
    }
    if (picked_up) {
      if (!env.fresh(dir, o.running_heartbeat_s)) return Error{"timeout"};
    } else if (elapsed_over(start, env.now_ms(), o.pickup_limit)) {
      // The heartbeat tells the two cases apart: a bridge that is alive but left the task alone
      // gives "no_answer", a silent one "offline".
      return Error{env.fresh(dir, o.live_heartbeat_s) ? "no_answer" : "offline"};
    }
    // The overall limit counts from the start of polling, in both phases. It is tested after the
    // result was read, so an answer that came during the last pause still counts.
    if (elapsed_over(start, env.now_ms(), o.task_limit)) return Error{"timeout"};
  }
}

}  // namespace

Result<std::string> run_kick_host(const fs::path& host, const fs::path& script, const TaskOptions& options) {
  platform::ChildSpec spec;
  spec.program = host;
  spec.args = {"-l", "lua", script.string()};
  spec.stdin_mode = platform::StdinMode::null_device;
  spec.stderr_mode = platform::StderrMode::discard;
  spec.failure_logging = platform::FailureLogging::quiet;
  auto child = platform::spawn_child(spec);
  if (!child) return std::move(child).take_error();

  // Until the whole wait has passed (elapsed >= host_wait), unless the host ends first.
  const std::uint64_t start = now_ms(options);
  // elapsed_over is true only beyond its limit, hence the one millisecond less: with a wait of
  // 3000, 2999 ms goes on and 3000 ms stops.
  while (!elapsed_over(start, now_ms(options), options.host_wait - milliseconds(1))) {
    if (child->has_exited()) break;
    pause(options, options.host_poll);
  }
  // The group is killed even after a normal exit, to end processes the host may have left behind.
  // Output is collected only afterwards, up to the first read that brings no line.
  child->kill_group();
  child->wait();
  std::string output;
  while (true) {
    const platform::ChildRead read = child->read_line(milliseconds(1000));
    if (read.kind != platform::ChildRead::Kind::line) break;
    output += read.text;
    output += '\n';
  }
  return output;
}

Result<json::Value> run_bridge_task(std::string_view op, const json::Value& args, const TaskOptions& options) {
  if (!is_bridge_operation(op)) return kBadArgs;
  const Env env(options);

  auto dir = options.bridge_dir ? options.bridge_dir() : davinci_bridge_dir();
  if (!dir) return Error{"offline"};

  if (!env.fresh(*dir, options.live_heartbeat_s) && !kick(*dir, env)) return Error{"offline"};
  // A heartbeat can look fresh for a while after Resolve has quit, so the process itself is
  // checked as well.
  if (!env.resolve_running()) return Error{"offline"};

  // The guard below may be created only after the flag was found clear; created earlier, its
  // destructor would release another call's hold.
  if (env.channel.busy.exchange(true)) return Error{"busy"};
  BusyHold hold{env.channel.busy};

  // This has to come before the new task file is put in place, because it compares the old one
  // with the result file.
  if (stale_task_running(*dir)) return Error{"busy"};

  const std::uint64_t task_id = next_task_id(env);
  auto text = build_task_text(op, args, task_id, [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
  });
  // Bad arguments end the call before the bridge folder is touched; only the task id is used up.
  if (!text) return std::move(text).take_error();

  // The text is written under another name in the same folder and then renamed, so the bridge does
  // not pick up a half-written task.
  const fs::path tmp = *dir / bridge_file::task_tmp;
  if (auto written = files::write_file(tmp, *text); !written) return Error{resolve_error(written.error())};
  if (auto moved = files::rename_file(tmp, *dir / bridge_file::task); !moved) {
    return Error{resolve_error(moved.error())};
  }
  return poll_answer(op, *dir, task_id, env);
}

}  // namespace zv::bridge
