/*
 * Checks the path from the downloader's output to what the user sees. linkdl_classify_error turns
 * output lines into a short code, error_message turns a code into Russian text, and
 * error_reply_text joins both into JSON, with a cleaned-up reason when the code is "unknown". The
 * helpers behind that reason, which pick a line and drop words or characters, are tested on their
 * own at the end.
 */
#include "linkdl/errors.h"

#include <gtest/gtest.h>

namespace zv::linkdl {
namespace {

TEST(ClassifyError, GroupsInOrderOverTheErrorLines) {
  // Error lines go first: in the first row the "timeout" line is passed over because an ERROR line
  // exists. Without one, other lines count, as with the connection reset. Order decides between
  // groups: "18+ and Private video" fits two and gives "age". The number matters as well, since
  // 404 means "unavailable" and 503 "network".
  struct Case {
    std::vector<std::string> lines;
    const char* code;
  } cases[] = {
      {{"[download] 10% of 5MiB", "timeout while connecting", "ERROR: [youtube] x: Sign in to confirm you're not a bot"}, "bot"},
      {{"ERROR: HTTP Error 404: Not Found"}, "unavailable"},
      {{"ERROR: HTTP Error 503: Service Unavailable"}, "network"},
      {{"ERROR: Unsupported URL: https://example.com"}, "unsupported"},
      {{"ERROR: 18+ and Private video"}, "age"},
      {{"something: Connection reset by peer"}, "network"},
      {{"ERR No space left on device"}, "disk"},
      {{"progress only", "ERR could not encode"}, "unknown"},
      {{"ERROR: This video is DRM protected"}, "drm"},
      {{"ERROR: Join this channel to get access to members-only content"}, "private"},
      {{"ERROR: The uploader has not made this video available in your country"}, "geo"},
      {{"ERROR: This live event will begin in 3 hours"}, "live"},
      {{"ERROR: Use --cookies-from-browser"}, "login"},
      {{}, "unknown"},
      {{"all fine"}, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(linkdl_classify_error(c.lines), c.code) << (c.lines.empty() ? "" : c.lines.back());
}

TEST(ErrorMessage, EveryCodeHasItsTextAndSlowDependsOnTheSite) {
  EXPECT_EQ(error_message("gone"), "Разбор ссылки устарел — вставьте ссылку ещё раз");
  EXPECT_EQ(error_message("interrupted"), "Загрузка прервалась — нажмите «Повторить», докачаем с того же места");
  EXPECT_EQ(error_message("canceled"), "Отменено");
  EXPECT_EQ(error_message("network", "Rutube"), "Нет связи с сайтом — проверьте интернет и попробуйте ещё раз");
  // A code without a text of its own falls back to the one for "unknown".
  EXPECT_EQ(error_message("whatever"), "Не получилось скачать — попробуйте ещё раз");
  EXPECT_EQ(error_message("unknown"), "Не получилось скачать — попробуйте ещё раз");
  const std::string youtube = "Похоже, ютуб замедлен — включите VPN и нажмите «Повторить»";
  EXPECT_EQ(error_message("slow"), youtube);
  // An empty site name counts as none given, and both get the YouTube wording.
  EXPECT_EQ(error_message("slow", ""), youtube);
  EXPECT_EQ(error_message("slow", "YouTube"), youtube);
  EXPECT_EQ(error_message("slow", "Rutube"), "Сайт отдаёт видео очень медленно — попробуйте включить VPN и нажмите «Повторить»");
  // Each of these needs its own text; a forgotten one would quietly fall back to the general
  // message.
  for (const char* code : {"bot", "age", "geo", "drm", "live", "disk", "login", "private", "bad_url", "no_tools", "playlist",
                           "no_engine", "no_preview", "unavailable", "unsupported"}) {
    EXPECT_NE(error_message(code), error_message("unknown")) << code;
  }
}

TEST(ErrorReplyText, ExactCompactJsonWithAReasonOnlyForUnknown) {
  EXPECT_EQ(error_reply_text({"network", "ERROR: timed out"}),
            R"({"err":"network","err_text":"Нет связи с сайтом — проверьте интернет и попробуйте ещё раз","why":""})");
  // The reason comes from the last line without its "ERROR:" mark. The link, the path and the
  // eight-digit number drop out, leaving "[generic] Could not read at id ok".
  EXPECT_EQ(error_reply_text({"unknown", "line one\nERROR: [generic] Could not read https://x.y/z at /tmp/a id 12345678 ok"}),
            R"({"err":"unknown","err_text":"Не получилось скачать — попробуйте ещё раз","why":"[generic] Could not read at id ok"})");
  EXPECT_EQ(error_reply_text({"bad_url", ""}), R"({"err":"bad_url","err_text":"Это не похоже на ссылку на видео","why":""})");
}

TEST(ReasonWords, DropLinksPathsAddressesAndLongNumbers) {
  const auto words = reason_words("see https://x.y a/b c\\d me@host id12345678 x123 ok\u2003fine");
  EXPECT_EQ(words, (std::vector<std::string_view>{"see", "x123", "ok", "fine"}));
}

TEST(ShortErrorText, KeepsSafeCharactersUpTo80AndFallsBackToTheLastLine) {
  // The empty lines at the end are skipped. The quoted word falls outside the kept characters, but
  // the spaces around it remain, hence two in a row.
  EXPECT_EQ(short_error_text("first\nsecond «шум» line\n\n"), "second  line");
  // The mark is removed before the cut to 80, so it uses up none of the length.
  EXPECT_EQ(short_error_text(std::string("ERROR: ") + std::string(100, 'a')), std::string(80, 'a'));
  EXPECT_EQ(short_error_text(""), "");
  // A line marked as an error wins over a later plain one; without any mark the last line is
  // taken.
  EXPECT_EQ(last_error_line({"a", "ERR b", "c"}), "ERR b");
  EXPECT_EQ(last_error_line({"a", "c"}), "c");
  EXPECT_EQ(last_error_line({}), "");
}

}  // namespace
}  // namespace zv::linkdl
