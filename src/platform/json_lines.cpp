#include "platform/json_lines.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/panic.h"
#include "records/text.h"

namespace zv::platform {

namespace {

// How often the reader looks up from an idle service to see whether it ended or must stop.
constexpr std::chrono::milliseconds kReaderCheck{200};
// Slice of a write, so that stop() never waits on a service that does not read its input.
constexpr std::chrono::milliseconds kWriteSlice{100};
constexpr std::size_t kLoggedLineBytes = 200;

bool is_well_formed_utf8(std::string_view text) {
  while (!text.empty()) {
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    const Utf8Char c = decode_utf8_front(text);
    if (!c.valid) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

std::optional<std::uint64_t> integer_id(const json::Value& object) {
  const auto found = object.find("id");
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

struct JsonLinesClient::Impl {
  struct Pending {
    std::condition_variable answered;
    std::optional<Result<json::Value>> answer{};
  };
  struct Outgoing {
    std::uint64_t id = 0;
    std::string line{};
  };

  Impl(ChildProcess started, std::string area, std::string program, JsonLinesOptions opts)
      : child(std::move(started)), log_area(std::move(area)), program_text(std::move(program)),
        options(std::move(opts)),
        ids(options.id_counter ? options.id_counter : std::make_shared<std::atomic<std::uint64_t>>(1)) {}

  ChildProcess child;
  const std::string log_area;
  const std::string program_text;
  const JsonLinesOptions options;
  const std::shared_ptr<std::atomic<std::uint64_t>> ids;  // the next id to hand out

  mutable std::mutex mutex;  // guards everything below
  std::map<std::uint64_t, std::shared_ptr<Pending>> waiting{};
  std::deque<Outgoing> outgoing{};
  std::condition_variable writer_wake;
  std::condition_variable ended;  // `dead` became true
  bool dead = false;              // no answer can come any more
  bool stopping = false;          // stop() began: nothing more is written
  bool dying = false;             // mark_dead() has begun
  bool reader_stop = false;       // stop() killed the service: the reader may leave

  std::mutex stop_mutex;  // one stop() at a time
  bool stopped = false;
  std::thread reader{};
  std::thread writer{};

  // Marks the service as gone and releases every waiter; the request `failed_write` (when not 0)
  // gets the write failure's text.
  void mark_dead(std::uint64_t failed_write = 0) {
    bool unexpected = false;
    {
      std::lock_guard lock(mutex);
      if (dead || dying) return;
      dying = true;
      unexpected = !stopping;
    }
    // Logged before any waiter is released, so whoever sees the failure finds the reason logged.
    if (unexpected) {
      log_line(options.exit_log_text.empty() ? log_area + program_text + ": процесс службы завершился"
                                             : options.exit_log_text);
    }
    {
      std::lock_guard lock(mutex);
      dead = true;
      for (auto& [id, pending] : waiting) {
        const bool write_failed = id == failed_write && !options.write_failed_text.empty();
        pending->answer.emplace(error(write_failed ? options.write_failed_text : options.exited_text));
        pending->answered.notify_all();
      }
      waiting.clear();
      outgoing.clear();
      writer_wake.notify_all();
      ended.notify_all();
    }
  }

  void handle_stdout_line(const std::string& text) {
    if (options.skip_ill_formed_utf8 && !is_well_formed_utf8(text)) {
      if (options.log_unreadable_lines)
        log_line(log_area + program_text + ": строка службы не в UTF-8, пропущена");
      return;
    }
    Result<json::Value> parsed = json::parse_json(text);
    if (!parsed || !parsed->is_object()) {
      if (options.log_unreadable_lines)
        log_line(log_area + program_text + ": строка службы не в формате JSON: " + text.substr(0, kLoggedLineBytes));
      return;
    }
    const bool event = options.is_event && options.is_event(*parsed);
    if (const std::optional<std::uint64_t> id = event ? std::nullopt : integer_id(*parsed)) {
      std::lock_guard lock(mutex);
      if (const auto found = waiting.find(*id); found != waiting.end()) {
        found->second->answer.emplace(std::move(*parsed));
        found->second->answered.notify_all();
        waiting.erase(found);
        return;
      }
      if (*id != 0 && *id < ids->load()) return;  // a late answer: its request gave up
    }
    if (options.on_event) options.on_event(*parsed);
  }

  void read_loop() {
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (reader_stop) return;
      }
      ChildRead next = child.read_line(kReaderCheck);
      if (next.kind == ChildRead::Kind::ended) return;
      if (next.kind == ChildRead::Kind::timed_out) {
        // Something the service started may hold its pipes open after the service itself ended.
        if (child.has_exited()) return;
        continue;
      }
      if (next.stream == ChildStream::stderr_stream) {
        if (options.on_stderr_line) options.on_stderr_line(next.text);
      } else {
        handle_stdout_line(next.text);
      }
    }
  }

  void write_loop() {
    for (;;) {
      Outgoing next;
      {
        std::unique_lock lock(mutex);
        writer_wake.wait(lock, [&] { return stopping || dead || !outgoing.empty(); });
        if (stopping || dead) return;
        next = std::move(outgoing.front());
        outgoing.pop_front();
      }
      std::string_view rest = next.line;
      while (!rest.empty()) {
        Result<std::size_t> written = child.write_stdin_some(rest, kWriteSlice);
        if (!written) {
          // The service no longer reads its input, so it can answer nothing more.
          mark_dead(next.id);
          return;
        }
        rest.remove_prefix(*written);
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
    }
  }

  Result<json::Value> request(json::Value object, std::chrono::milliseconds timeout) {
    if (!object.is_object()) return error("request is not a JSON object");
    const std::uint64_t id = ids->fetch_add(1);
    // The caller's request passes through as it is, beside our "id"; its keys are the service's,
    // not ours, so there is no record of them here.
    json::Value line = json::Value::object();
    if (options.id_placement == IdPlacement::first) {
      line["id"] = id;
      for (auto& [key, value] : object.items()) {
        if (key != "id") line[key] = std::move(value);
      }
    } else {
      line = std::move(object);
      line["id"] = id;  // replaced where it stands, else added last
    }
    std::string text = json::to_json_text(line);
    text += '\n';

    auto pending = std::make_shared<Pending>();
    std::unique_lock lock(mutex);
    if (dead || stopping) return error(options.exited_text);
    waiting.emplace(id, pending);
    outgoing.push_back(Outgoing{id, std::move(text)});
    writer_wake.notify_one();
    if (!pending->answered.wait_for(lock, timeout, [&] { return pending->answer.has_value(); })) {
      waiting.erase(id);
      std::erase_if(outgoing, [id](const Outgoing& o) { return o.id == id; });
      return error(std::string(kServiceTimeout));
    }
    return std::move(*pending->answer);
  }

  void stop() {
    std::lock_guard stop_lock(stop_mutex);
    if (stopped) return;
    stopped = true;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      writer_wake.notify_all();
    }
    if (writer.joinable()) writer.join();
    child.close_stdin();
    {
      std::unique_lock lock(mutex);
      ended.wait_for(lock, options.stop_grace, [&] { return dead; });
    }
    // Also takes whatever the service left running in its group.
    child.kill_group();
    {
      std::lock_guard lock(mutex);
      reader_stop = true;
    }
    if (reader.joinable()) reader.join();
    child.wait();
    mark_dead();
  }
};

JsonLinesClient::JsonLinesClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JsonLinesClient::JsonLinesClient(JsonLinesClient&&) noexcept = default;

JsonLinesClient& JsonLinesClient::operator=(JsonLinesClient&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->stop();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

JsonLinesClient::~JsonLinesClient() {
  if (impl_) impl_->stop();
}

Result<JsonLinesClient> JsonLinesClient::start(ChildSpec spec, JsonLinesOptions options) {
  spec.stdin_mode = StdinMode::pipe;
  // insert_or_assign of whole strings: GCC 12 at -O3 misreads an assignment of a short literal
  // into a map's string as an overlapping copy (-Wrestrict).
  spec.env.insert_or_assign("PYTHONUTF8", std::string("1"));
  spec.env.insert_or_assign("PYTHONIOENCODING", std::string("utf-8"));
  Result<ChildProcess> child = spawn_child(spec);
  if (!child) return std::move(child).take_error();

  auto impl = std::make_unique<Impl>(std::move(*child), spec.log_area, spec.program.string(), std::move(options));
  Impl* shared = impl.get();
  try {
    shared->reader = std::thread([shared] {
      run_guarded("platform/json_lines.cpp: reader", [shared] { shared->read_loop(); });
      shared->mark_dead();
    });
    shared->writer = std::thread([shared] {
      // A writer that failed leaves requests nobody would send: treat the service as lost.
      if (run_guarded("platform/json_lines.cpp: writer", [shared] { shared->write_loop(); })) shared->mark_dead();
    });
  } catch (const std::system_error& e) {
    shared->stop();
    return error(e.what());
  }
  return JsonLinesClient(std::move(impl));
}

Result<json::Value> JsonLinesClient::request(json::Value object_without_id, std::chrono::milliseconds timeout) {
  return impl_->request(std::move(object_without_id), timeout);
}

bool JsonLinesClient::is_running() const {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->dead || impl_->stopping) return false;
  }
  return !impl_->child.has_exited();
}

pid_t JsonLinesClient::pid() const { return impl_->child.pid(); }

void JsonLinesClient::stop() { impl_->stop(); }

}  // namespace zv::platform
