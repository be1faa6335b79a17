#pragma once
// The web browsers whose sign-in yt-dlp may borrow (--cookies-from-browser), in the order they
// are tried, each with the folder whose presence marks it as installed on Linux:
//
//   chrome    $XDG_CONFIG_HOME/google-chrome
//   chromium  $XDG_CONFIG_HOME/chromium
//   firefox   ~/.mozilla/firefox
//   brave     $XDG_CONFIG_HOME/BraveSoftware/Brave-Browser
//   edge      $XDG_CONFIG_HOME/microsoft-edge
//   opera     $XDG_CONFIG_HOME/opera
//   vivaldi   $XDG_CONFIG_HOME/vivaldi
//
// The names are yt-dlp's own browser words. The program never reads a browser's files itself.
//
// Threads: any; the folders are looked up afresh on every call.

#include <string>
#include <vector>

namespace zv::linkdl {

// The browsers whose folder (or a file of that name) exists, in table order.
std::vector<std::string> installed_browsers();

}  // namespace zv::linkdl
