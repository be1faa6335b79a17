#pragma once
// Opening a web, mail or telephone link in the user's default program (the command open_url).

#include <string>
#include <string_view>

namespace zv {

// True for a text the link gate lets through: it begins with "mailto:", "tel:", "http://" or
// "https://" followed by an ASCII word character, and something more follows.
bool is_openable_url(std::string_view url);

// Opens an openable link with the desktop's default handler; drops anything else, and any
// failure, silently. Any thread; never blocks on the handler.
void open_url(const std::string& url);

}  // namespace zv
