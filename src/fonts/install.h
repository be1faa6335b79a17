#pragma once
// Installing a catalogue family: every file fetched (the download cache first, then the network),
// written into the user's font folder, recorded in installed.json, fontconfig's cache refreshed,
// and a running Resolve asked through the bridge to load the new files at once. Progress goes to
// every window as "fonts-progress" {id, done, total[, end]}.
//
// Threads: blocking; runs on the blocking pool. Installs of one family never overlap ("busy");
// the file work of installs of different families is serialised by FontsState::fonts_lock, which
// is released before the bridge is asked, so a slow Resolve never holds up the Fonts section.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/fonts_state.h"
#include "records/font_replies.h"
#include "records/result.h"

namespace zv::fonts {

// One font file handed from the download to the job, in catalogue order.
struct FontDownload {
  std::string file_name;
  std::string bytes;
};

// What the job wrote, before Resolve is asked.
struct InstalledFiles {
  std::vector<std::string> paths;
};

// The checks (in this order: "no_font", "no_install", "busy", "no_dir", "no_files"), the
// downloads with their progress, the job, then Resolve.
Result<FontsInstallReply> fonts_install_task(FontsState& state, std::string_view id);

// Writes the files under fonts_lock and records them: identical files are left as they are, a
// different file of the same name that this family did not write makes the new one
// "Zelvo-<name>". A failed write ends the job with its error text; the files written before it
// stay recorded.
Result<InstalledFiles> install_font_job(FontsState& state, const std::filesystem::path& font_dir, std::string_view id,
                                        std::string_view family_name, const std::vector<FontDownload>& downloads);

}  // namespace zv::fonts
