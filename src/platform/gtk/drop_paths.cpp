/*
 * Turns dropped URIs into paths one by one, keeping their order; an empty result means none was
 * local.
 */
#include "platform/gtk/drop_paths.h"

#include <glib.h>

#include "records/text.h"

namespace zv::platform::gtk {

std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* host = nullptr;
    gchar* file_name = g_filename_from_uri(uri.c_str(), &host, nullptr);
    if (file_name == nullptr) continue;
    const bool local = host == nullptr || g_strcmp0(host, "localhost") == 0;
    if (local) paths.push_back(utf8_lossy(file_name));
    g_free(file_name);
    g_free(host);
  }
  return paths;
}

}  // namespace zv::platform::gtk
