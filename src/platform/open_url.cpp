#include "platform/open_url.h"

#include <re2/re2.h>

#include "platform/open_with.h"

namespace zv {

namespace {

const RE2& link_gate() {
  // RE2's \w is ASCII; PartialMatch with the leading ^ matches from the start only, and the
  // trailing .+ asks for at least one more character after the word character.
  static const RE2 gate(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return gate;
}

}  // namespace

bool is_openable_url(std::string_view url) { return RE2::PartialMatch(url, link_gate()); }

void open_url(const std::string& url) {
  if (!is_openable_url(url)) return;
  platform::open_with_default_handler(url);
}

}  // namespace zv
