/*
 * Checks the text rules that come before any download: which pasted text counts as a web link, how
 * its host is read, which key and cache path it gets, which site name is shown and how the yt-dlp
 * command line begins. The functions are called directly with literal input, with no rig, process
 * or network. The key is a digest of the link's exact text, so the rules on what normalize_link
 * keeps or changes also decide which links share a key.
 */
#include "linkdl/keys.h"

#include <gtest/gtest.h>

#include "linkdl/web_url.h"

namespace zv::linkdl {
namespace {

TEST(NormalizeLink, AcceptsWebLinksAndKeepsTheirText) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"  example.com/watch?v=1  ", "https://example.com/watch?v=1"},
      {"\u3000vk.com/video1\u00a0", "https://vk.com/video1"},
      {"http://example.com/x", "http://example.com/x"},
      {"https://www.YouTube.com/watch?v=a#t=3", "https://www.YouTube.com/watch?v=a#t=3"},
      {"localhost:8080/x", std::nullopt},
      {"http://localhost:8080/x", "http://localhost:8080/x"},
      {"-example.com", std::nullopt},
      {"exa mple.com", std::nullopt},
      {"example.com/\tx", std::nullopt},
      {"example.com/\u2003x", std::nullopt},
      {"example.com/\u0085x", std::nullopt},
      {"HTTPS://example.com", std::nullopt},
      {"ftp://example.com/x", std::nullopt},
      {"http://", std::nullopt},
      {"http://example.com:99999/", std::nullopt},
      {"http://exa<mple.com/", std::nullopt},
      {"https://пример.рф/видео", "https://пример.рф/видео"},
      {"http://[::1]/", std::nullopt},
      {"http://1.2.3.4/x", "http://1.2.3.4/x"},
      {"http://1.2.3.999/x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"nodot", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_link(c.in), c.out) << c.in;
  // The prefix is 20 characters long, so the link is exactly 4096. The limit applies after
  // trimming, as the outer spaces do no harm, and one more character is refused.
  const std::string long_link = "https://example.com/" + std::string(4096 - 20, 'a');
  ASSERT_EQ(long_link.size(), 4096u);
  EXPECT_TRUE(normalize_link(" " + long_link + " "));
  EXPECT_FALSE(normalize_link(long_link + "a"));
}

TEST(NormalizeLink, HostsReadAsABrowserReadsThem) {
  EXPECT_EQ(parse_web_url("https://user:pw@WWW.Example.COM:443/a")->host, "www.example.com");
  // 443 is the default port of https, so it reads as no port at all.
  EXPECT_EQ(parse_web_url("https://user:pw@WWW.Example.COM:443/a")->port, "");
  // 0x7f is 127, and the last part of a short IPv4 address fills the remaining bytes, so 1 becomes
  // 0.0.1.
  EXPECT_EQ(parse_web_url("http://0x7f.1:8080")->host, "127.0.0.1");
  EXPECT_EQ(parse_web_url("http://0x7f.1:8080")->port, "8080");
  EXPECT_EQ(parse_web_url("https://пример.рф")->host, "xn--e1afmkfd.xn--p1ai");
  EXPECT_EQ(parse_web_url("https://[2001:DB8::1]/")->host, "[2001:db8::1]");
  EXPECT_FALSE(parse_web_url("https://[2001:db8::1::2]/"));
  EXPECT_EQ(host_without_www("https://www.www.example.com/x"), "example.com");
  EXPECT_EQ(host_without_www("not a link"), "");
}

TEST(ProbeKey, SixteenHexDigitsOfTheLinksDigest) {
  // SHA-256("abc") begins ba7816bf8f01cfea.
  EXPECT_EQ(probe_key("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(probe_key("https://example.com/v"), probe_key("https://example.com/v"));
  // The link is not tidied before hashing: a trailing slash alone gives another key.
  EXPECT_NE(probe_key("https://example.com/v"), probe_key("https://example.com/v/"));
}

TEST(SiteName, FixedNamesByExtractorElseTheHost) {
  auto desc = [](const char* key) { return json::Value::object({{"extractor_key", key}}); };
  struct Case {
    json::Value description;
    const char* site;
  } cases[] = {
      {desc("YoutubeTab"), "YouTube"},   {desc("Twitter"), "X"},        {desc("VKPlay"), "VK"},
      {desc("DzenVideo"), "Дзен"},        {desc("Generic"), "example.com"}, {desc("SomethingNew"), "SomethingNew"},
      {json::Value::object(), "example.com"}, {json::Value::object({{"extractor_key", 5}}), "example.com"},
      {desc(""), "example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(site_name(c.description, "https://www.example.com/v"), c.site) << c.description;
  // This link has no host to fall back on, so the extractor's key is shown as given instead of an
  // empty name.
  EXPECT_EQ(site_name(desc("generic"), "not a link"), "generic");
}

TEST(YtdlpCommand, CommonArgumentsAndEnvironment) {
  const auto spec = ytdlp_command("/w/linkdl");
  EXPECT_EQ(spec.program, "/w/linkdl/ytdlp/yt-dlp_macos");
  EXPECT_EQ(spec.args, (std::vector<std::string>{"--js-runtimes", "deno:/w/linkdl/deno", "--ignore-config", "--no-playlist",
                                                 "--cache-dir", "/w/linkdl/cache"}));
  // The exact count guards against further variables slipping into the command's environment.
  EXPECT_EQ(spec.env.size(), 2u);
  EXPECT_EQ(spec.env.at("PYTHONIOENCODING"), "utf-8");
  EXPECT_EQ(spec.env.at("PYTHONUTF8"), "1");
  EXPECT_EQ(probe_cache_path("/w", "0123456789abcdef"), "/w/cache/0123456789abcdef.json");
}

}  // namespace
}  // namespace zv::linkdl
