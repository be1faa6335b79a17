/*
 * Takes one queued link to a finished file, or to an error code with a detail. After the tools are
 * ready, a loop reads the link's description, chooses formats, works out the cut and builds the
 * output in a job folder. The output comes either from the mux helper reading the media links
 * itself, or from yt-dlp followed by a rename or a mux. Both routes hand an `Attempt` to the same
 * tail, which places the file, returns the error or goes round the loop once more.
 */
#include "linkdl/job.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/log.h"
#include "linkdl/fetch.h"
#include "linkdl/formats.h"
#include "linkdl/keys.h"
#include "linkdl/linkmux.h"
#include "linkdl/engine.h"
#include "linkdl/placement.h"
#include "linkdl/progress.h"
#include "records/file_moves.h"
#include "records/files.h"

namespace zv::linkdl {

namespace fs = std::filesystem;

namespace {

JobOutcome fail(std::string code, std::string detail) { return JobOutcome{std::nullopt, LdError{std::move(code), std::move(detail)}}; }
JobOutcome disk_failure(const std::string& text) { return fail("disk", text); }

// Wider than is_direct_fetch, as HLS playlists pass too. A format without a URL fails, because the
// helper is given nothing but the links; such a format has to come through yt-dlp.
bool is_cut_protocol(const LdFormat& f) {
  return !f.url.empty() && (f.protocol.empty() || f.protocol == "http" || f.protocol == "https" ||
                            f.protocol == "m3u8" || f.protocol == "m3u8_native");
}

Status make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error{ec.message()};
  return {};
}

// Every failure, from an unreadable file to a missing key, gives an empty string; the caller then
// runs yt-dlp without browser cookies.
std::string page_address_of(const fs::path& cache_file) {
  auto text = files::read_regular_file(cache_file, 256ull << 20);
  if (!text) return "";
  auto v = json::parse_json(*text);
  if (!v || !v->is_object()) return "";
  const auto it = v->find("webpage_url");
  return it != v->end() && it->is_string() ? it->get<std::string>() : "";
}

// Carries the result of either route to the shared end of the loop; when `produced` is false,
// `outcome` holds the error and its detail decides about a retry.
struct Attempt {
  JobOutcome outcome;
  bool produced = false;  // outcome.path is the produced file, still to be placed
};

}  // namespace

std::vector<std::string> ytdlp_download_args(const std::optional<std::string>& browser, const fs::path& info_json,
                                             const std::string& selection, const fs::path& job_folder) {
  std::vector<std::string> a;
  if (browser) {
    a.emplace_back("--cookies-from-browser");
    a.push_back(*browser);
  }
  // Loading the saved description makes yt-dlp work from the same format list the choice was made
  // from. Files are named by format id because linkdl_run_job looks them up by id afterwards, and
  // `--newline` gives each progress report its own line for the line-by-line parser.
  a.insert(a.end(), {"--load-info-json", path_to_string(info_json), "-f", selection, "-P", path_to_string(job_folder),
                     "-o", "%(format_id)s.%(ext)s", "--newline", "--progress-delta", "0.2", "--progress-template",
                     "download:ZVP %(progress.downloaded_bytes)s %(progress.total_bytes)s "
                     "%(progress.total_bytes_estimate)s %(progress.speed)s",
                     "--no-mtime", "--fixup", "never", "--retries", "10", "--fragment-retries", "10",
                     "--concurrent-fragments", "4"});
  return a;
}

LinkdlEnv linkdl_program_env() {
  LinkdlEnv env;
  env.run_job = linkdl_run_job;
  return env;
}

JobOutcome linkdl_run_job(LinkdlStore& store, const std::string& id) {
  const auto item = store.linkdl_find_item(id);
  if (!item) return fail("unknown", "нет задачи");
  if (!linkdl_tools_ready(store.work_dir())) {
    store.set_job_stage(id, "tools", "Готовлю загрузчик", 0);
    if (auto installed = store.link_tools().linkdl_install_tools(); !installed) return fail("no_tools", installed.error());
  }
  const fs::path download_dir(store.dir());
  const fs::path cache_file = probe_cache_path(store.work_dir(), item->key);

  // Runs at most twice: only the first attempt can reach `continue`, and the second returns
  // whatever it gets. The cancel mark is read at the top, so a job canceled between attempts does
  // not start again.
  for (int attempt = 1;; ++attempt) {
    const bool force = attempt > 1;
    if (store.is_cancel_marked(id)) return fail("canceled", "");

    // The stage is shown only when the description is not freshly cached. A second attempt deletes
    // the cache file first, since its media links are what may have been refused.
    if (force || !fresh_cache_stamp(cache_file, store.env().wall_now())) {
      store.set_job_stage(id, "download", "Разбираю ссылку", 0);
      if (force) {
        std::error_code ec;
        fs::remove(cache_file, ec);
      }
    }
    LinkJson info = fetch_link_json(store, item->key, item->url, id);
    if (!info.value) return JobOutcome{std::nullopt, std::move(info.error)};
    const double duration = description_duration(*info.value);
    const std::vector<LdFormat> formats = parse_formats(*info.value);
    const JobFormatChoice choice = choose_job_formats(formats, item->quality, item->audio_only);
    if (!choice.formats) return fail("unavailable", choice.error);
    const JobFormats& chosen = *choice.formats;

    // The cut; a range that covers the whole video within 0.05 s at both ends is no cut.
    const double start = item->from && *item->from > 0 ? *item->from : 0;
    double end = duration;
    // `to` is limited to a known duration: from 10, to 250 in a 100 s video gives 10 to 100. A
    // duration of 0 means unknown, and then `to` is taken as it stands.
    if (item->to && *item->to > 0) end = duration > 0 ? std::min(*item->to, duration) : *item->to;
    const bool asked = item->from || item->to;
    // With a duration of 100, a range of 0.02 to 99.97 counts as the whole video, because 99.97 >=
    // 99.95 and 0.02 < 0.05.
    const bool cut = asked && end > start + 0.05 && !(duration > 0 && end >= duration - 0.05 && start < 0.05);
    // Also catches a start beyond the end of the video: from 120 in a 100 s video leaves end =
    // 100, which is not above 120.05.
    if (asked && end > 0 && end <= start + 0.05) return fail("unknown", "пустой отрезок");

    const bool direct = is_direct_download(chosen, item->audio_only, cut);
    // Checked before anything is fetched, so a job that needs the helper does not fail only after
    // a long download.
    if (!direct && !linkmux_helper_cmd()) return fail("no_engine", "");

    if (Status made = make_folders(download_dir); !made) return disk_failure(made.error());
    const fs::path job_folder = download_dir / (".linkdl-" + id);
    if (Status made = make_folders(job_folder); !made) return disk_failure(made.error());

    std::string name = download_base_name(item->name, item->title);
    if (cut) name = cut_file_name(name, start, end);
    const std::string ext = item->audio_only ? "m4a" : "mp4";
    const fs::path final_path = unique_file_name(download_dir, name, ext);
    const fs::path work_output = job_folder / ("out." + ext);
    // The order decides the text: a cut is named first, even when it is sound only or also
    // converted.
    const std::string mux_stage = cut ? "Вырезаю отрезок"
                                  : item->audio_only ? "Достаю звук"
                                  : chosen.recode    ? "Перевожу в формат DaVinci"
                                                     : "Склеиваю картинку и звук";

    Attempt result;
    const auto chosen_list = chosen.chosen();
    // One format that cannot be read by link sends the whole cut through yt-dlp, which then
    // downloads the full streams and leaves the cutting to the mux step.
    const bool direct_cut =
        cut && std::all_of(chosen_list.begin(), chosen_list.end(), [](const LdFormat* f) { return is_cut_protocol(*f); });
    if (direct_cut) {
      const fs::path headers = job_folder / "headers.json";
      // The helper takes one headers file for all links, and the first chosen format supplies it.
      // Passing a path keeps the header values out of the helper's argument list.
      const json::Value& header_value = chosen_list.front()->http_headers;
      if (Status written = files::write_file(headers, json::to_json_text(header_value), files::FileMode::owner_only);
          !written) {
        std::error_code ec;
        fs::remove(headers, ec);
        return disk_failure(written.error());
      }
      std::vector<std::string> urls;
      for (const LdFormat* f : chosen_list) urls.push_back(f->url);
      auto args = build_linkmux_args(work_output, urls, item->audio_only, chosen.recode, true, start, end);
      args.emplace_back("--headers");
      args.push_back(path_to_string(headers));
      store.set_job_stage(id, "mux", "Вырезаю отрезок", 0);
      MuxResult mux = run_linkmux(store, id, std::move(args), "Вырезаю отрезок", true);
      std::error_code ec;
      fs::remove(headers, ec);
      result = mux.path ? Attempt{JobOutcome{mux.path, {}}, true} : Attempt{JobOutcome{std::nullopt, mux.error}, false};
    } else {
      const std::string page = page_address_of(cache_file);
      const auto browser = page.empty() ? std::nullopt : store.cookie_sources().cookie_browser_for(page);
      platform::ChildSpec command = ytdlp_command(store.work_dir());
      for (auto& a : ytdlp_download_args(browser, cache_file, chosen.selection(), job_folder))
        command.args.push_back(std::move(a));
      store.set_job_stage(id, "download", "Скачиваю", 0, chosen.expected_bytes());

      YtdlpProgress progress;
      progress.job_id = id;
      for (const LdFormat* f : chosen_list) progress.expected.push_back(f->size);
      // The clock has to be set before the next line calls it to take the start time.
      progress.now = store.env().steady_now;
      progress.start = progress.now();
      progress.publish = [&store](const std::string& job, const std::function<void(LdItem&)>& change) {
        store.publish_item_throttled(job, change);
      };
      auto run = run_tool_process(store.tool_run_env(), id, false, std::move(command),
                                  [&progress](const ToolLine& line) { return ytdlp_output_parse(progress, line); });
      // These three outcomes return at once and never reach the 403 retry; cancel and stop are
      // tested before the exit code, so an ended child is not reported as a yt-dlp error.
      if (!run) return fail("no_tools", run.error());
      if (run->canceled) return fail("canceled", "");
      if (run->stop) return fail(*run->stop, "");
      if (run->exited && run->code == 0) {
        std::vector<std::string> ids;
        for (const LdFormat* f : chosen_list) ids.push_back(f->format_id);
        FormatFiles found = find_format_file(ids, job_folder_files(job_folder));
        if (found.error) return JobOutcome{std::nullopt, *found.error};
        if (direct) {
          if (!files::rename_file(found.files.front(), work_output)) {
            // The copy is the fallback when the rename fails; a leftover output from an earlier
            // run is removed first because the copy is exclusive.
            std::error_code ec;
            fs::remove(work_output, ec);
            if (Status copied = files::copy_file_exclusive(found.files.front(), work_output); !copied)
              return disk_failure(copied.error());
          }
          result = Attempt{JobOutcome{work_output, {}}, true};
        } else {
          std::vector<std::string> inputs;
          for (const fs::path& p : found.files) inputs.push_back(path_to_string(p));
          MuxResult mux = run_linkmux(store, id,
                                      build_linkmux_args(work_output, inputs, item->audio_only, chosen.recode, cut,
                                                         start, end),
                                      mux_stage, false);
          result = mux.path ? Attempt{JobOutcome{mux.path, {}}, true} : Attempt{JobOutcome{std::nullopt, mux.error}, false};
        }
      } else {
        result = Attempt{fail(linkdl_classify_error(run->stderr_tail), last_error_line(run->stderr_tail)), false};
      }
    }

    if (!result.produced) {
      // The detail is searched as text, so both routes can trigger the retry. Going round again
      // also repeats the format choice, as a new description may offer other formats.
      if (attempt == 1 && result.outcome.error.detail.find("403") != std::string::npos) {
        log_line(fmt::format("linkdl: {} — 403, разбираю ссылку заново", id));
        continue;
      }
      return result.outcome;
    }

    // The produced file goes into the download folder under a name nobody holds.
    fs::path produced = *result.outcome.path;
    fs::path final_file = produced;
    // Only a file inside the job folder is moved; one the helper reports elsewhere stays where it
    // is.
    if (produced.parent_path() == job_folder) {
      Placed placed = place_finished_file(produced, final_path, id, name);
      if (!placed.path) return JobOutcome{std::nullopt, placed.error};
      final_file = *placed.path;
    }
    std::error_code ec;
    // The file is already in place by now, so a failed cleanup is ignored and the job still
    // succeeds.
    fs::remove_all(job_folder, ec);
    return JobOutcome{final_file, {}};
  }
}

}  // namespace zv::linkdl
