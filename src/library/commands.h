#pragma once
// The sound library's commands. Their bodies are in the concern files (store_commands,
// duration_scan, listing_commands, trim_commands, cloud_commands, import_commands, finder_commands), named like the
// commands in zv::library::cmd.

#include "library/audio_finder.h"
#include "library/audio_folder.h"
#include "library/listing.h"
#include "library/media_server.h"
#include "library/trim_jobs.h"

namespace zv::commands {
class Dispatcher;
}

#include <memory>

namespace zv::library {

// What the library's commands run with; the defaults are the real clocks, emitters and probes,
// tests give their own. Must outlive the dispatcher's calls.
struct LibraryEnv {
  TrimJobEnv trim;
  ListingOptions listing;
  AudioFindOptions finder;  // its `stop` is the dispatcher's audio_find_stop flag
  DurationProbe probe;      // the finder's folder commands; empty: audio::probe_audio
  // The sound files' http server (media_server.h); none: sfx_media_base fails.
  std::shared_ptr<LibraryMedia> media;
};

void register_library_commands(commands::Dispatcher& d, const LibraryEnv& env);

}  // namespace zv::library
