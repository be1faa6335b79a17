#pragma once
// get_sfx_files: the sound list of one library section.

#include "library/listing.h"

namespace zv::commands {
class Dispatcher;
}

namespace zv::library {

void register_listing_commands(commands::Dispatcher& d, ListingOptions options = {});

}  // namespace zv::library
