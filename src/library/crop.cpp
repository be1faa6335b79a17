/*
 * Prepares the file that a drag hands over: the source or a readable copy of it, or a piece cut
 * from it when both crop bounds are given. A crop first reserves its output name, then tries the
 * built-in cutter and, if that fails, ffmpeg on the same file. Problems are printed, not returned,
 * and the drag falls back to the whole source. A reserved file must end up either filled or
 * removed.
 */
#include "library/crop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "audio/decode.h"
#include "library/folders.h"
#include "library/readable_copy.h"
#include "library/wav_writer.h"
#include "core/file_names.h"
#include "core/settings_store.h"
#include "platform/child_process.h"
#include "records/files.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

constexpr int kLastNumber = 9999;

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// Uses stat, so a link whose target is gone counts as missing.
bool exists_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::uint64_t system_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Takes the first free name of "{stem}.wav", "{stem} (2).wav", … by creating it empty and
// exclusively: nothing that exists is ever written over or later deleted as this crop.
Result<fs::path> reserve_crop_file(const fs::path& dir, const fs::path& wanted) {
  const std::string stem = wanted.stem().string();
  const std::string ext = wanted.extension().string();
  for (int n = 1; n <= kLastNumber; ++n) {
    // For "kick.wav" the second try is "kick (2).wav", the third "kick (3).wav".
    const fs::path candidate = dir / (n == 1 ? wanted.filename().string() : fmt::format("{} ({}){}", stem, n, ext));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another number; other errors, such as a missing folder, end the
    // search at once.
    if (errno != EEXIST) return error(files::os_error(errno));
  }
  return error(files::os_error(EEXIST));
}

// The program's own cut; the reason when it fails.
Status own_cut(const std::string& path, double start, double duration, const fs::path& out) {
  // Written as a negation so that NaN is refused along with zero and negative lengths.
  if (!(duration > 0)) return error("пустой кусок");
  auto audio = audio::decode_audio_range(path, start, duration);
  if (!audio) return error(audio.error());
  const std::size_t frames = audio->frames();
  const std::size_t fade = crop_fade_frames(audio->sample_rate, frames);
  // A piece that starts within the first millisecond keeps the source's own beginning and gets no
  // fade-in; the fade-out is applied in either case.
  const std::size_t fade_in = start > 0.001 ? fade : 0;
  return write_wav_part(*audio, 0, frames, fade_in, fade, out);
}

enum class Fallback { made, failed };

Fallback ffmpeg_cut(const std::string& path, double start, double duration, const fs::path& out,
                    const CropSettings& settings) {
  platform::ChildSpec spec;
  spec.program = settings.ffmpeg ? *settings.ffmpeg : crop_ffmpeg_program();
  // An absolute output path: a name beginning with "-" is never read as an option.
  spec.args = {"-y", "-i", path, "-ss", fmt::format("{}", start), "-t", fmt::format("{}", duration),
               fs::absolute(out).string()};
  spec.deadline = settings.ffmpeg_limit;
  spec.failure_logging = platform::FailureLogging::quiet;
  std::string errors;
  auto exit = platform::run_child(spec, nullptr, [&](std::string_view line) {
    errors.append(line);
    errors.push_back('\n');
  });
  if (!exit) {
    say(fmt::format(">>> FFMPEG EXEC ERROR: {}\n", exit.error()));
    return Fallback::failed;
  }
  if (exit->timed_out) {
    say(fmt::format(">>> FFMPEG ERROR: no result within {} s\n", settings.ffmpeg_limit.count() / 1000.0));
    return Fallback::failed;
  }
  if (!exit->success()) {
    say(fmt::format(">>> FFMPEG ERROR: {}\n", errors));
    return Fallback::failed;
  }
  say(fmt::format(">>> CROP CREATED (ffmpeg): {}\n", out.string()));
  return Fallback::made;
}

}  // namespace

// One five-hundredth of a second is 2 ms, or 96 frames at 48000 Hz. The limit of half the piece
// keeps the two fades from overlapping: 100 frames allow at most 50.
std::size_t crop_fade_frames(std::uint32_t sample_rate_hz, std::size_t frames) {
  return std::min<std::size_t>(sample_rate_hz / 500, frames / 2);
}

// Prefers a copy beside the running program, then the one in /usr/local/bin; the bare name is the
// last resort and is not checked here.
fs::path crop_ffmpeg_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / "ffmpeg";
    if (exists_following_links(beside)) return beside;
  }
  if (exists_following_links("/usr/local/bin/ffmpeg")) return "/usr/local/bin/ffmpeg";
  return "ffmpeg";
}

DragFiles make_drag_files(const DragRequest& request, const CropSettings& settings) {
  const std::string& path = request.path;
  // The handshake has checked the source already; one that vanished since is dragged as it is.
  if (!exists_following_links(path)) return DragFiles{{path}, std::nullopt};
  // One bound without the other is treated as no crop at all. If no readable copy can be had, the
  // source path itself is dragged.
  if (!request.crop_start || !request.crop_duration) {
    const auto copy = readable_copy(path, true);
    const std::string drag = copy ? *copy : path;
    say(fmt::format(">>> READY TO DRAG (FINAL): {}\n", drag));
    return DragFiles{{drag}, std::nullopt};
  }

  const double start = *request.crop_start;
  const double duration = *request.crop_duration;
  say(fmt::format(">>> PREPARING CROP: {} (Start: {}, Dur: {})\n", path, start, duration));
  const fs::path dir(export_folder(load_config()));
  if (!exists_following_links(dir)) {
    std::error_code ec;
    // The error is not examined here: if the folder is still missing, reserve_crop_file fails and
    // the source is dragged.
    fs::create_directories(dir, ec);
  }
  fs::path wanted;
  if (request.target_name && is_safe_file_name(*request.target_name)) {
    // The output is WAV whatever the requested name says, so "loop.mp3" becomes "loop.wav".
    wanted = fs::path(*request.target_name).replace_extension("wav");
  } else {
    wanted = fmt::format("zelvo_crop_{}.wav", settings.now_ms ? settings.now_ms() : system_now_ms());
  }
  const auto out = reserve_crop_file(dir, wanted);

  std::string drag = path;
  if (!out) {
    // Without a file of its own neither cutter can write: the whole source is dragged.
    say(fmt::format(">>> CROP (свой) не вышел: {} — пробую ffmpeg\n", out.error()));
    say(fmt::format(">>> FFMPEG EXEC ERROR: {}\n", out.error()));
  } else if (Status cut = own_cut(path, start, duration, *out); cut) {
    say(fmt::format(">>> CROP CREATED: {}\n", out->string()));
    drag = path_text(*out);
  } else {
    say(fmt::format(">>> CROP (свой) не вышел: {} — пробую ffmpeg\n", cut.error()));
    // Writes to the name already reserved, replacing anything the first cutter left in it.
    if (ffmpeg_cut(path, start, duration, *out, settings) == Fallback::made) {
      drag = path_text(*out);
    } else {
      // The whole source is dragged; the reserved name was this call's own.
      std::error_code ec;
      fs::remove(*out, ec);
    }
  }
  say(fmt::format(">>> READY TO DRAG (FINAL): {}\n", drag));
  std::optional<fs::path> crop;
  // The paths differ only when a cut succeeded: the source existed before the reservation, so the
  // exclusively created file cannot be it. The caller thus learns which file was made for this
  // drag.
  if (drag != path) crop = fs::path(drag);
  return DragFiles{{drag}, crop};
}

}  // namespace zv::library
