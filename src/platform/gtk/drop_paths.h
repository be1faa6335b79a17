#pragma once
// What a drop of files carries, as the window handlers want it: the local paths of a text/uri-list,
// as UTF-8 text.

#include <string>
#include <vector>

namespace zv::platform::gtk {

// The paths of the local file: URIs among `uris`, in order; other URIs (http:, a file: URI of
// another host, a malformed one) are left out.
std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris);

}  // namespace zv::platform::gtk
