/*
 * Puts yt-dlp and deno into the work folder and later replaces yt-dlp with other builds. Both
 * tools have their published digest fetched before the archive, so a missing digest stops the step
 * before the large download. An install runs yt-dlp first and deno second, and each reports its
 * share of one progress bar to the board. A self-update shares the digest lookup and the
 * stage-then-swap steps with the install, but accepts a swap that could not happen yet.
 */
#include "linkdl/install.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include <system_error>

#include "core/log.h"
#include "linkdl/downloads.h"
#include "linkdl/progress.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::linkdl {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Newline is left out because sha256_from_sums has already split the text into lines; '\r' is in,
// so CRLF endings do not stick to the names.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::uint64_t> file_size_following(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool is_folder(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Reads each run of hex digits to its end before judging its length, so a run of 65 digits is
// skipped whole and not cut to 64. In "SHA256 = " followed by the digest, "A256" is a run of 4 and
// is passed over.
std::optional<std::string> first_sha256_run(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_hex(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_hex(text[i])) ++i;
    if (i - start == 64) return lower_ascii(text.substr(start, 64));
  }
  return std::nullopt;
}

std::optional<std::string> sha256_from_sums(std::string_view sums, std::string_view asset) {
  std::size_t next = 0;
  // The `<=` stays within what substr accepts and still ends the loop: on a last line without a
  // newline `end` is sums.size(), so `next` becomes one more.
  while (next <= sums.size()) {
    const std::size_t end = std::min(sums.find('\n', next), sums.size());
    const std::string_view line = sums.substr(next, end - next);
    next = end + 1;
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < 2) {
      while (i < line.size() && is_ascii_space(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !is_ascii_space(line[i])) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.size() < 2) continue;
    std::string_view name = words[1];
    while (name.starts_with('*')) name.remove_prefix(1);
    if (name == asset && words[0].size() == 64) return lower_ascii(words[0]);
  }
  return std::nullopt;
}

bool tools_update_due(std::uint64_t upd, std::uint64_t now) {
  // Clamping at 0 keeps the unsigned subtraction from wrapping: upd = 100 and now = 50 would
  // otherwise give a huge age and an update that is not due.
  const std::uint64_t since = now > upd ? now - upd : 0;
  return since >= 86401;
}

LinkTools::LinkTools(LinkToolsEnv env) : env_(std::move(env)) {}

Result<std::string> LinkTools::ytdlp_expected_sha256() {
  if (auto safe = check_release_url(env_.sources.ytdlp_release); !safe) return std::move(safe).take_error();
  auto client = link_http_client();
  if (!client) return std::move(client).take_error();
  auto sums = fetch_text(*client, env_.sources.ytdlp_release + env_.sources.ytdlp_sums);
  if (!sums) return std::move(sums).take_error();
  auto digest = sha256_from_sums(*sums, env_.sources.ytdlp_asset);
  if (!digest) return error("нет суммы yt-dlp");
  return *digest;
}

Status LinkTools::install_ytdlp() {
  const fs::path installed = env_.work_dir / "ytdlp";
  std::error_code ec;
  if (fs::exists(installed / "yt-dlp_macos", ec) && is_folder(installed / "_internal")) return {};
  auto digest = ytdlp_expected_sha256();
  if (!digest) return std::move(digest).take_error();
  auto client = link_http_client();
  if (!client) return std::move(client).take_error();
  ToolStatusBoard& board = env_.board;
  // The staging fraction is scaled to the first 0.35 of the bar, so a half-done yt-dlp shows
  // 0.175.
  auto staged = stage_ytdlp_update(env_.work_dir, env_.locks, *client, env_.sources, *digest,
                                   fraction_progress([&board](double f) { board.publish_progress(0.35 * f); }));
  if (!staged) return staged;
  auto swapped = swap_in_ytdlp_update(env_.work_dir, env_.locks);
  if (!swapped) return std::move(swapped).take_error();
  // The swap answers false, without an error, when it did not happen. That has to fail an install,
  // whose purpose is to have the build in place.
  if (!*swapped) return error("yt-dlp занят");
  return {};
}

Status LinkTools::install_deno() {
  const fs::path deno = env_.work_dir / "deno";
  if (auto size = file_size_following(deno); size && *size > 1000000) return {};
  if (auto safe = check_release_url(env_.sources.deno_release); !safe) return safe;
  auto client = link_http_client();
  if (!client) return std::move(client).take_error();
  const std::string archive_url = env_.sources.deno_release + env_.sources.deno_asset;
  auto digest_text = fetch_text(*client, archive_url + ".sha256sum");
  if (!digest_text) return std::move(digest_text).take_error();
  const auto expected = first_sha256_run(*digest_text);
  if (!expected) return error("нет суммы Deno");

  const fs::path archive = env_.work_dir / "deno.zip.download";
  ToolStatusBoard& board = env_.board;
  auto digest = download_with_sha256(*client, archive_url, archive, [&board](std::uint64_t done, std::uint64_t total) {
    // deno continues where yt-dlp stopped: half of the archive gives 0.35 + 0.63 × 0.5 = 0.665.
    // With a total of 0 the bar waits at 0.35, which also avoids a division by zero.
    board.publish_progress(total == 0 ? 0.35 : 0.35 + 0.63 * static_cast<double>(done) / static_cast<double>(total));
  });
  std::error_code ec;
  if (!digest) return std::move(digest).take_error();
  if (*digest != *expected) {
    fs::remove(archive, ec);
    return error("sha256 Deno не сошлась");
  }
  // Unpacked under another name and renamed last, so an interrupted unpacking leaves no partial
  // file called `deno`.
  const fs::path unpacked = env_.work_dir / "deno.download";
  if (auto copied = extract_zip_entry(archive, "deno", unpacked); !copied) return copied;
  fs::remove(archive, ec);
  make_executable(unpacked);
  return files::rename_file(unpacked, deno);
}

Status LinkTools::linkdl_install_tools() {
  std::lock_guard install(install_lock_);
  if (linkdl_tools_ready(env_.work_dir)) return {};
  env_.board.publish_now([](LdTools& t) {
    t.installing = true;
    t.pct = 0.0;
    t.err.clear();
  });
  const auto start = env_.steady_now();

  // `outcome` starts as success and each step runs only while it still is, so the first failure is
  // kept and one branch below clears `installing` for all of them.
  Status outcome;
  std::error_code ec;
  fs::create_directories(env_.work_dir, ec);
  if (ec) outcome = error(ec.message());
  if (outcome) outcome = install_ytdlp();
  if (outcome) outcome = install_deno();

  if (!outcome) {
    log_line("linkdl: загрузчик не поставился — " + outcome.error());
    const bool ready = linkdl_tools_ready(env_.work_dir);
    env_.board.publish_now([ready](LdTools& t) {
      t.installing = false;
      t.ready = ready;
      t.err = "no_tools";
    });
    return outcome;
  }
  const double seconds = std::chrono::duration<double>(env_.steady_now() - start).count();
  log_line("linkdl: загрузчик поставлен за " + std::to_string(std::llround(seconds)) + " с");
  if (env_.stamp_tools_update) env_.stamp_tools_update();
  // The skipped yt-dlp step trusts any existing executable: whether it is usable is the ready test's call.
  const bool ready = linkdl_tools_ready(env_.work_dir);
  env_.board.publish_now([ready](LdTools& t) {
    t.ready = ready;
    t.installing = false;
    t.pct = 1.0;
  });
  refresh_ytdlp_version(env_.work_dir, env_.locks, env_.board);
  return {};
}

bool LinkTools::self_update_ytdlp(bool force) {
  PoisonGuard updating(update_lock_, std::try_to_lock);
  if (!updating.owns_lock()) return false;
  // A poisoned lock costs one call: this one clears the mark and gives up, leaving the work to a
  // later call.
  if (update_lock_.poisoned()) {
    update_lock_.clear_poison();
    return false;
  }
  {
    // The time is noted before any network work, so a check that fails also uses up the interval,
    // and a forced one restarts it. After a check at 1,000 s, an unforced call at 2,799 s is
    // refused and one at 2,800 s goes ahead.
    std::lock_guard check(last_check_lock_);
    const auto now = env_.steady_now();
    if (!force && last_check_ && (now < *last_check_ || now - *last_check_ < 1800s)) return false;
    last_check_ = now;
  }

  // `fresh` stays the result in two cases: the digests match, or a build was staged but could not
  // be swapped in yet. The log text below tells them apart by whether `ytdlp.new` exists.
  enum class Outcome { failed, fresh, swapped } result = Outcome::fresh;
  std::string failure;
  auto expected = ytdlp_expected_sha256();
  if (!expected) {
    result = Outcome::failed;
    failure = expected.error();
  } else if (read_tool_sha(env_.work_dir / "ytdlp") != *expected) {
    auto client = link_http_client();
    Status staged = client ? stage_ytdlp_update(env_.work_dir, env_.locks, *client, env_.sources, *expected, {})
                           : Status(std::move(client).take_error());
    if (!staged) {
      result = Outcome::failed;
      failure = staged.error();
    } else if (auto swapped = swap_in_ytdlp_update(env_.work_dir, env_.locks); !swapped) {
      result = Outcome::failed;
      failure = swapped.error();
    } else if (*swapped) {
      result = Outcome::swapped;
    }
  }
  // Also reached after a failure, so a failed attempt still counts as the last check.
  if (env_.stamp_tools_update) env_.stamp_tools_update();

  std::error_code ec;
  std::string what;
  switch (result) {
    case Outcome::failed: what = "не вышло: " + failure; break;
    case Outcome::swapped: what = "встал новый"; break;
    case Outcome::fresh:
      what = fs::exists(env_.work_dir / "ytdlp.new", ec) ? "скачан, встанет, когда yt-dlp освободится" : "уже свежий";
      break;
  }
  log_line("linkdl: обновление yt-dlp — " + what);
  if (result == Outcome::swapped) refresh_ytdlp_version(env_.work_dir, env_.locks, env_.board);
  return result == Outcome::swapped;
}

}  // namespace zv::linkdl
