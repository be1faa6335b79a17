/*
 * Checks the preview from the choice of a format to the bytes a player receives. The first tests
 * call the choosing, header and registry functions directly. The later ones run the whole chain: a
 * description is written as the probe cache, the linkdl_preview command answers a proxy URL for
 * its key, and raw HTTP requests to that URL are relayed to a loopback media server. The cache has
 * to be written before the command is called, since the key is looked up there. What the media
 * server recorded then shows what the proxy really asked for.
 */
#include "linkdl/preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "linkdl/preview_proxy.h"
#include "tests/linkdl/probe_fixture.h"
#include "tests/support/media_server_process.h"
#include "records/text.h"
#include "tests/support/raw_http.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::error_object;
using testing::ProbeRig;
using zv::testing::body_of;
using zv::testing::headers_of;
using zv::testing::MediaServerProcess;
using zv::testing::raw_exchange;
using zv::testing::RawConnection;
using zv::testing::status_of;

// One format entry of a description.
json::Value format(std::string id, int height, std::string vcodec, std::string acodec, std::string ext = "mp4",
                   std::string protocol = "https", int width = 0) {
  // Without a width, one is worked out for 16:9 in whole numbers: 360 gives 640 and 480 gives 853.
  // The height is also part of the URL, so formats of different heights have different addresses.
  return json::Value{{"format_id", std::move(id)},
                     {"url", "https://media.example/" + std::to_string(height) + ".mp4"},
                     {"ext", std::move(ext)},
                     {"vcodec", std::move(vcodec)},
                     {"acodec", std::move(acodec)},
                     {"protocol", std::move(protocol)},
                     {"height", height},
                     {"width", width ? width : height * 16 / 9},
                     {"tbr", 1000}};
}

json::Value described(std::vector<json::Value> formats) {
  json::Value d = json::Value::object();
  d["formats"] = json::Value::array();
  for (auto& f : formats) d["formats"].push_back(std::move(f));
  return d;
}

struct ChoiceCase {
  std::string name;
  json::Value description;
  std::optional<std::uint32_t> height;  // none: no preview
  // Compared only when a format is expected, so cases that end in std::nullopt leave it at its
  // default.
  bool with_sound = false;
};

TEST(PreviewChoice, TakesH264Mp4WithSoundFirstThenPictureAlone) {
  const std::vector<ChoiceCase> cases = {
      {"all VP9 or AV1",
       described({format("a", 360, "vp9", "opus", "webm"), format("b", 480, "av01.0.04M.08", "none", "mp4")}),
       std::nullopt},
      {"opus in MP4 is not sound; the picture-only 360 is taken",
       described({format("a", 480, "avc1.4d401e", "opus"), format("b", 360, "avc1.4d401e", "none")}), 360, false},
      {"360 against 480 with sound", described({format("a", 360, "avc1.4d401e", "mp4a.40.2"),
                                                format("b", 480, "avc1.4d401e", "mp4a.40.2")}),
       480, true},
      {"720 against 1080", described({format("a", 1080, "avc1.640028", "mp4a.40.2"),
                                      format("b", 720, "avc1.64001f", "mp4a.40.2")}),
       720, true},
      {"1440 alone", described({format("a", 1440, "avc1.640032", "mp4a.40.2")}), std::nullopt},
      {"HLS is never taken", described({format("a", 360, "avc1.4d401e", "mp4a.40.2", "mp4", "m3u8_native")}),
       std::nullopt},
      {"an acodec of three letters is no AAC", described({format("a", 360, "avc1.4d401e", "mp4")}), std::nullopt},
      {"picture alone needs a named H.264 codec",
       described({json::Value{{"url", "https://m/x.mp4"}, {"ext", "mp4"}, {"height", 360}, {"acodec", "none"}}}),
       std::nullopt},
      {"with sound, an unnamed codec passes",
       described({json::Value{
           {"url", "https://m/x.mp4"}, {"ext", "mp4"}, {"audio_ext", "mp4"}, {"height", 360}, {"width", 640}}}),
       360, true},
  };
  for (const auto& c : cases) {
    const auto choice = preview_format(c.description);
    // Presence is asserted first, which stops the test before *c.height could be read from an
    // empty optional. The cases that expect no preview end at the continue below.
    ASSERT_EQ(choice.has_value(), c.height.has_value()) << c.name;
    if (!choice) continue;
    EXPECT_EQ(choice->format.height, *c.height) << c.name;
    EXPECT_EQ(choice->with_sound, c.with_sound) << c.name;
  }
}

TEST(PreviewChoice, ForwardsTheSitesHeadersButTheHopOnes) {
  const json::Value headers = json::parse_json(
      R"({"User-Agent":"UA/1","Accept":"*/*","Range":"bytes=0-","HOST":"h","Connection":"x",)"
      R"("accept-encoding":"gzip","Referer":"https://site/","X-Number":5})").value();
  // Range, HOST, Connection and accept-encoding are dropped whatever their letter case, and
  // X-Number is dropped because its value is a number, not text. What remains keeps the order of
  // the description.
  const HeaderList expected = {{"User-Agent", "UA/1"}, {"Accept", "*/*"}, {"Referer", "https://site/"}};
  EXPECT_EQ(forwarded_headers(headers), expected);
  // Headers that are not an object, here a string and then a null, give an empty list instead of
  // an error.
  EXPECT_TRUE(forwarded_headers(json::Value("User-Agent")).empty());
  EXPECT_TRUE(forwarded_headers(json::Value()).empty());
}

TEST(PreviewChoice, RegisteringAKeyAgainReplacesItsSource) {
  PreviewRegistry registry;
  LdFormat first;
  first.url = "https://a/1.mp4";
  first.http_headers = json::Value{{"Referer", "https://a/"}};
  LdFormat second;
  second.url = "https://a/2.mp4";
  second.http_headers = json::Value("not an object");
  registry.register_preview_source("0123456789abcdef", first, "https://page/1");
  EXPECT_EQ(registry.find("0123456789abcdef"),
            (LdPreviewSource{"https://a/1.mp4", {{"Referer", "https://a/"}}, "https://page/1"}));
  registry.register_preview_source("0123456789abcdef", second, "https://page/2");
  // Nothing of the first source may survive: the second one has unusable headers, and the Referer
  // of the first must not fill the gap.
  EXPECT_EQ(registry.find("0123456789abcdef"), (LdPreviewSource{"https://a/2.mp4", {}, "https://page/2"}));
  EXPECT_FALSE(registry.find("0123456789ABCDEF")) << "byte for byte";
}

// ---- the command and the proxy against the loopback media server

constexpr const char* kPage = "https://site.example/watch/1";
// A second page gives a second key, for tests that need two independent sources behind one proxy.
constexpr const char* kOtherPage = "https://site.example/watch/2";

// 1,000 bytes of a known pattern as the media file.
std::string media_bytes() {
  // Byte i has the value i % 251, so a range that starts at the wrong offset shows up as wrong
  // content: bytes 10 to 19 hold 10 to 19, and byte 251 starts again at 0.
  std::string out;
  for (int i = 0; i < 1000; ++i) out.push_back(static_cast<char>(i % 251));
  return out;
}

// The order of the members matters, because they are built from top to bottom. The scratch folder
// comes first, prepare() then fills the media folder in it, and only after that does the server
// start on that folder. They are destroyed in reverse, so the server ends before its files are
// removed.
struct PreviewRig {
  ProbeRig rig;
  zv::testing::ScratchDir scratch{"zv-media"};
  fs::path media = prepare(scratch.path() / "media");
  MediaServerProcess server{media};

  explicit PreviewRig(const std::function<void(LinkdlEnv&)>& adjust = {}) : rig(adjust) {}

  static fs::path prepare(const fs::path& folder) {
    fs::create_directories(folder);
    (void)files::write_file(folder / "data.mp4", media_bytes());
    return folder;
  }

  // A description of `page` whose one combined H.264/AAC format is fetched from `media_path`.
  json::Value description(const std::string& page, const std::string& media_path) const {
    // The User-Agent and X-Site headers are there to be found upstream. The Range header is there
    // to be missed: it must never replace or join the one the player sends.
    json::Value f = format("18", 360, "avc1.42001e", "mp4a.40.2", "mp4", "https", 640);
    f["url"] = server.base() + media_path;
    f["http_headers"] = json::Value{{"User-Agent", "SiteAgent/2"}, {"X-Site", "yes"}, {"Range", "bytes=9-"}};
    json::Value d = described({f});
    d["original_url"] = page;
    d["webpage_url"] = page;
    return d;
  }
  // The probe cache of `page` as a probe leaves it.
  std::string cache(const std::string& page, const json::Value& d) {
    // Writing the file directly stands for a finished probe. Its modification time is now, so the
    // command takes it as fresh and has no reason to run yt-dlp.
    const std::string key = probe_key(page);
    fs::create_directories(rig.w / "cache");
    (void)files::write_file(probe_cache_path(rig.w, key), json::to_json_text(d));
    return key;
  }
  zv::testing::Answer preview(const std::string& key) {
    return rig.h.call("linkdl_preview", json::Value{{"key", key}});
  }
  // The answer's URL after a successful preview of a page whose media is `media_path`.
  std::string previewed(const std::string& page, const std::string& media_path) {
    // The command reads the cache and registers the source, so calling this again for the same
    // page with another media path points the same key elsewhere. A failure throws, which ends the
    // test at once instead of letting it go on with an empty URL.
    const auto answer = preview(cache(page, description(page, media_path)));
    if (!answer.ok) throw std::runtime_error(answer.value.dump());
    return answer.value["url"].get<std::string>();
  }
  std::uint16_t port() { return rig.store().preview_proxy().ensure_started()->first; }
  // The request line's target of a proxy URL.
  static std::string target(const std::string& url) { return url.substr(url.find('/', 7)); }
  std::string get(const std::string& url, const std::string& range = "", const std::string& method = "GET") {
    std::string head = method + " " + target(url) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!range.empty()) head += "Range: " + range + "\r\n";
    return raw_exchange(port(), head + "\r\n");
  }
  PreviewProxy& proxy() { return rig.store().preview_proxy(); }
};

std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

TEST(PreviewCommand, AnswersTheProxyUrlAndTwoKeysShareOnePortAndToken) {
  PreviewRig p;
  ::testing::internal::CaptureStdout();
  const std::string key = p.cache(kPage, p.description(kPage, "/media/data.mp4"));
  const auto first = p.preview(key);
  const std::string other = p.cache(kOtherPage, p.description(kOtherPage, "/media/data.mp4"));
  const auto second = p.preview(other);
  // The capture spans both calls because the proxy writes its line when it starts, which happens
  // during the first of them.
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first.ok) << first.value;
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_EQ(keys_of(first.value), (std::vector<std::string>{"url", "w", "h", "audio"}));
  // Asking again returns the port and token of the proxy that is already running, so both URLs can
  // be compared with one pair and differ only in the key.
  const auto [port, token] = *p.proxy().ensure_started();
  EXPECT_EQ(first.value["url"], fmt::format("http://127.0.0.1:{}/p/{}/{}", port, token, key));
  EXPECT_EQ(second.value["url"], fmt::format("http://127.0.0.1:{}/p/{}/{}", port, token, other));
  EXPECT_EQ(first.value["w"], 640);
  EXPECT_EQ(first.value["h"], 360);
  EXPECT_EQ(first.value["audio"], true);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(log.find(fmt::format("linkdl: просмотр — прокси на 127.0.0.1:{}", port)), std::string::npos) << log;
  EXPECT_TRUE(p.rig.calls().empty()) << "a fresh probe cache runs no yt-dlp";
}

TEST(PreviewCommand, FailsWithGoneNoPreviewOrTheProbesCode) {
  PreviewRig p;
  // The keys are, in order: empty, one character short, one too long, sixteen characters with a
  // letter outside hexadecimal, and a path that would lead out of the cache folder.
  for (const std::string bad : {"", "0123456789abcde", "0123456789abcdefa", "0123456789abcdeg", "../../etc/passwd0"}) {
    const auto answer = p.preview(bad);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(error_object(answer)["err"], "gone") << bad;
  }
  // This check has to stay ahead of the steps below. Up to here nothing in the test has asked for
  // the store, so existing() would reveal one made by the malformed keys.
  EXPECT_EQ(p.rig.linkdl->existing(), nullptr) << "a malformed key does no work";

  const auto missing = p.preview(probe_key(kPage));
  EXPECT_EQ(error_object(missing)["err"], "gone");
  EXPECT_EQ(error_object(missing)["err_text"], "Разбор ссылки устарел — вставьте ссылку ещё раз");

  json::Value no_page = p.description(kPage, "/media/data.mp4");
  no_page.erase("original_url");
  no_page["webpage_url"] = "";
  // The formats are fine here, but neither original_url nor webpage_url names a page. Without a
  // page the link could not be probed again later, so the answer is "gone".
  EXPECT_EQ(error_object(p.preview(p.cache(kPage, no_page)))["err"], "gone");
  const std::string not_object = probe_key(kOtherPage);
  (void)files::write_file(probe_cache_path(p.rig.w, not_object), "[1]");
  // "[1]" parses as JSON but is not an object, which counts the same as no cache.
  EXPECT_EQ(error_object(p.preview(not_object))["err"], "gone");

  json::Value vp9 = described({format("a", 360, "vp9", "opus", "webm")});
  vp9["webpage_url"] = kPage;
  const auto none = p.preview(p.cache(kPage, vp9));
  // Only webpage_url is set in this description. That the answer is "no_preview" and not "gone"
  // shows that either of the two page fields is enough.
  EXPECT_EQ(error_object(none)["err"], "no_preview");
  EXPECT_EQ(error_object(none)["err_text"], "Посмотреть это видео заранее нельзя — выберите отрезок по кадрам");

  // A stale cache is probed again; the probe's failure is the answer.
  const std::string key = p.cache(kPage, p.description(kPage, "/media/data.mp4"));
  // 20,000 s is past the 18,000 s for which a probe cache counts as fresh.
  testing::set_mtime_from_now(probe_cache_path(p.rig.w, key), -20000);
  p.rig.serve(kPage, json::Value{{"error", "404"}});
  EXPECT_EQ(error_object(p.preview(key))["err"], "unavailable");
  EXPECT_EQ(p.rig.calls().size(), 1u);
}

TEST(PreviewProxy, RelaysStatusContentHeadersAndBodyForGetAndHead) {
  PreviewRig p;
  const std::string url = p.previewed(kPage, "/media/data.mp4");
  const std::string bytes = media_bytes();

  const std::string whole = p.get(url);
  EXPECT_EQ(status_of(whole), 200);
  // The whole block is compared, so order matters as well: the upstream's headers come first in
  // lower case, then the ones the proxy adds itself.
  EXPECT_EQ(headers_of(whole),
            "content-type: video/mp4\r\ncontent-length: 1000\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n");
  EXPECT_EQ(body_of(whole), bytes);

  const std::string part = p.get(url, "bytes=10-19");
  EXPECT_EQ(part.substr(0, part.find("\r\n")), "HTTP/1.1 206 Partial Content");
  EXPECT_NE(headers_of(part).find("content-range: bytes 10-19/1000\r\n"), std::string::npos);
  EXPECT_EQ(body_of(part), bytes.substr(10, 10));

  // HEAD: the head of an upstream GET, no body.
  p.server.forget_requests();
  // The earlier requests were forgotten just before, so the single one recorded belongs to this
  // HEAD. It reaches the media server as a GET, whose head is passed on while its body is not.
  const std::string head = p.get(url, "bytes=0-", "HEAD");
  EXPECT_EQ(status_of(head), 206);
  EXPECT_NE(headers_of(head).find("content-length: 1000\r\n"), std::string::npos);
  EXPECT_EQ(body_of(head), "");
  const auto seen = p.server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");

  // The format's own headers went upstream in their order, the site's Range not among them.
  bool agent = false, site = false;
  int ranges = 0;
  for (const auto& h : seen[0]["headers"]) {
    const std::string name = ascii_lower(h[0].get<std::string>());
    if (name == "user-agent") agent = h[1] == "SiteAgent/2";
    if (name == "x-site") site = h[1] == "yes";
    if (name == "range") ++ranges;
  }
  EXPECT_TRUE(agent && site);
  // The format brings its own "bytes=9-" and the player sends "bytes=0-". Exactly one Range may
  // arrive, and the next line shows that it is the player's.
  EXPECT_EQ(ranges, 1);
  EXPECT_EQ(seen[0]["range"], "bytes=0-");

  // An upstream reply without a content type gets the default one.
  const std::string bare_url = p.previewed(kOtherPage, "/media/data.mp4?no_type=1");
  const std::string bare = p.get(bare_url, "bytes=0-1");
  // The default type stands among the proxy's own headers, after those of the upstream, and not in
  // the place where the upstream's type would have been.
  EXPECT_EQ(headers_of(bare),
            "content-length: 2\r\ncontent-range: bytes 0-1/1000\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n");
}

TEST(PreviewProxy, PassesOnlyPlainByteRangesUpstream) {
  PreviewRig p;
  const std::string url = p.previewed(kPage, "/media/data.mp4");
  struct Case {
    std::string range;
    std::optional<std::string> upstream;
  };
  // A list of ranges passes only without spaces, and the unit has to be "bytes" in lower case. The
  // last value is 6 + 94 = 100 characters long and does not go upstream either.
  const std::vector<Case> cases = {
      {"bytes=0-", "bytes=0-"},
      {"bytes=0-99,200-299", "bytes=0-99,200-299"},
      {"bytes=0-99, 200-299", std::nullopt},
      {"Bytes=0-", std::nullopt},
      {"items=0-1", std::nullopt},
      {"bytes=" + std::string(94, '1'), std::nullopt},
  };
  for (const auto& c : cases) {
    p.server.forget_requests();
    const std::string answer = p.get(url, c.range);
    // A range that is not passed on is no error for the player: the request goes upstream without
    // it and the whole file comes back with 200.
    EXPECT_TRUE(status_of(answer) == 200 || status_of(answer) == 206) << c.range;
    const auto seen = p.server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.range;
    if (c.upstream) {
      EXPECT_EQ(seen[0]["range"], *c.upstream) << c.range;
    } else {
      EXPECT_TRUE(seen[0]["range"].is_null()) << c.range;
    }
  }
}

TEST(PreviewProxy, AnswersPathMethodAndUpstreamFailuresWithShortReplies) {
  PreviewRig p;
  const std::string url = p.previewed(kPage, "/media/data.mp4");
  const std::string key = probe_key(kPage);
  const auto port = p.port();
  const std::string token = p.proxy().ensure_started()->second;
  // Replies made by the proxy itself are compared byte for byte: an empty body, its length of 0
  // and the closing of the connection.
  const auto short_reply = [](const std::string& status) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  };
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_EQ(raw_exchange(port, "POST " + PreviewRig::target(url) + " HTTP/1.1\r\n\r\n"),
            short_reply("405 Method Not Allowed"));
  // Method names are case-sensitive, so "get" is refused just like POST.
  EXPECT_EQ(raw_exchange(port, "get " + PreviewRig::target(url) + " HTTP/1.1\r\n\r\n"),
            short_reply("405 Method Not Allowed"));
  // Each path breaks one part: a trailing slash, another prefix, a wrong token, a key of 15
  // characters, a query string. POST gets 404 as well, which fixes the order of the checks: the
  // shape of the path and the token come before the method.
  for (const std::string& path :
       {"/p/" + token + "/" + key + "/", "/q/" + token + "/" + key, "/p/" + std::string(32, '0') + "/" + key,
        "/p/" + token + "/" + key.substr(1), "/p/" + token + "/" + key + "?t=1"}) {
    EXPECT_EQ(raw_exchange(port, "GET " + path + " HTTP/1.1\r\n\r\n"), short_reply("404 Not Found")) << path;
    EXPECT_EQ(raw_exchange(port, "POST " + path + " HTTP/1.1\r\n\r\n"), short_reply("404 Not Found")) << path;
  }
  // A well-formed key is looked up byte for byte after the method check: another letter case or
  // an unknown key is 404 for GET, while a POST to it is still 405.
  for (const std::string& other : {upper, std::string("fedcba9876543210")}) {
    const std::string path = "/p/" + token + "/" + other;
    EXPECT_EQ(raw_exchange(port, "GET " + path + " HTTP/1.1\r\n\r\n"), short_reply("404 Not Found")) << path;
    EXPECT_EQ(raw_exchange(port, "POST " + path + " HTTP/1.1\r\n\r\n"), short_reply("405 Method Not Allowed"));
  }

  // An upstream that nobody answers: 502.
  LdFormat closed;
  closed.url = "http://127.0.0.1:9/x.mp4";
  // Registering under the same key swaps the source behind the URL without a new command. A
  // connection that fails is not an expired link, so it is answered with 502.
  p.proxy().registry().register_preview_source(key, closed, kPage);
  EXPECT_EQ(p.get(url), short_reply("502 Bad Gateway"));

  // A head of 16,385 bytes without its blank line is closed unanswered.
  std::string huge = "GET " + PreviewRig::target(url) + " HTTP/1.1\r\nX: ";
  // The filler is measured against what the string already holds, so the total is exactly 16,385
  // bytes.
  huge += std::string(16385 - huge.size(), 'x');
  EXPECT_EQ(raw_exchange(port, huge), "");
}

TEST(PreviewProxy, AnExpiredLinkIsProbedAgainOnceAndASecondRefusalIsRelayed) {
  PreviewRig p;
  const std::string url = p.previewed(kPage, "/media/data.mp4?status=403&body=refused");
  p.rig.serve(kPage, ProbeRig::describe(p.description(kPage, "/media/data.mp4")));

  ::testing::internal::CaptureStdout();
  const std::string fixed = p.get(url, "bytes=0-9");
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status_of(fixed), 206);
  EXPECT_EQ(body_of(fixed), media_bytes().substr(0, 10));
  // The cache was written moments ago and is still fresh, but it holds the refused link. The
  // re-probe therefore has to go past it, and the one recorded yt-dlp run shows that it did.
  EXPECT_EQ(p.proxy().reprobes(), 1u);
  EXPECT_EQ(p.rig.calls().size(), 1u);
  EXPECT_NE(log.find("linkdl: просмотр — ссылка протухла, разбор заново: да"), std::string::npos) << log;

  // The fresh description refuses too (410): the second refusal goes to the player as it came.
  const std::string other = p.previewed(kOtherPage, "/media/data.mp4?status=410");
  // The status changes from 410 in the first description to 403 in the fresh one, so the code the
  // player sees tells which of the two refusals was relayed.
  p.rig.serve(kOtherPage, ProbeRig::describe(p.description(kOtherPage, "/media/data.mp4?status=403&body=refused")));
  const std::string refused = p.get(other);
  EXPECT_EQ(status_of(refused), 403);
  EXPECT_EQ(body_of(refused), "refused");
  EXPECT_NE(headers_of(refused).find("content-type: text/plain\r\n"), std::string::npos);
  EXPECT_EQ(p.proxy().reprobes(), 2u);

  // Within 30 s the key is not probed again, also for two connections at once.
  auto a = std::async(std::launch::async, [&] { return p.get(other); });
  auto b = std::async(std::launch::async, [&] { return p.get(other); });
  EXPECT_EQ(status_of(a.get()), 403);
  EXPECT_EQ(status_of(b.get()), 403);
  EXPECT_EQ(p.proxy().reprobes(), 2u);
  // One run for each of the two pages. Neither of the two simultaneous requests added another.
  EXPECT_EQ(p.rig.calls().size(), 2u);

  // After 30 s it is; a probe that fails then answers 502.
  p.rig.f.steady_offset_ms += 30'000;
  // The 30 s pass by moving the fixture's steady clock, without sleeping. The new entry makes this
  // next probe fail, so there is no fresh link to try.
  p.rig.serve(kOtherPage, json::Value{{"error", "404"}});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(status_of(p.get(other)), 502);
  log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.proxy().reprobes(), 3u);
  EXPECT_NE(log.find("linkdl: просмотр — ссылка протухла, разбор заново: не вышло"), std::string::npos) << log;
}

TEST(PreviewProxy, TwoConnectionsMeetingOneExpiredLinkCauseOneReprobe) {
  PreviewRig p;
  const std::string url = p.previewed(kPage, "/media/data.mp4?status=403&body=refused");
  // The re-probe takes a while, so the second connection meets the refusal while it runs.
  json::Value entry = ProbeRig::describe(p.description(kPage, "/media/data.mp4"));
  entry["sleep_s"] = 0.5;
  p.rig.serve(kPage, entry);
  auto a = std::async(std::launch::async, [&] { return p.get(url); });
  auto b = std::async(std::launch::async, [&] { return p.get(url); });
  // Both players get the full file although only one probe ran: the connection that comes second
  // waits for the running probe and uses its result instead of relaying the refusal.
  EXPECT_EQ(body_of(a.get()), media_bytes());
  EXPECT_EQ(body_of(b.get()), media_bytes());
  EXPECT_EQ(p.proxy().reprobes(), 1u);
  EXPECT_EQ(p.rig.calls().size(), 1u);
}

TEST(PreviewProxy, ConnectionsAboveTheCapAreRefusedWhileTheOthersAreServed) {
  PreviewRig p([](LinkdlEnv& env) {
    env.preview_server.max_connections = 2;
    // Long enough that the two half-sent requests below keep their places until the test completes
    // them.
    env.preview_server.receive_timeout = 5s;
  });
  const std::string url = p.previewed(kPage, "/media/data.mp4");
  const std::string head = "GET " + PreviewRig::target(url) + " HTTP/1.1\r\n";
  // Two players that have sent half their request hold both places.
  RawConnection first(p.port());
  RawConnection second(p.port());
  first.send(head);
  second.send(head);
  // Without this wait the third request could arrive before both places are counted as taken, and
  // be served.
  ASSERT_TRUE(testing::eventually([&] { return p.proxy().open_connections() == 2; }));
  const std::string third = p.get(url);
  // The refused client may see either a 503 or a connection closed without a reply, so both are
  // accepted.
  EXPECT_TRUE(third.empty() || status_of(third) == 503) << third;
  first.send("\r\n");
  second.send("\r\n");
  EXPECT_EQ(body_of(first.read_all()), media_bytes());
  EXPECT_EQ(body_of(second.read_all()), media_bytes());
  // A place becomes free only when its connection has ended on the proxy's side, which can be
  // slightly after the client has read everything. Hence the repeated tries.
  EXPECT_TRUE(testing::eventually([&] { return status_of(p.get(url)) == 200; }));
}

TEST(PreviewProxy, APlayerThatLeavesMidBodyEndsItsConnection) {
  PreviewRig p;
  (void)files::write_file(p.media / "big.mp4", std::string(64 << 20, 'v'));
  // 64 << 20 is 64 MiB, far more than the socket buffers on the way hold, so the proxy is still
  // sending when the player leaves.
  const std::string url = p.previewed(kPage, "/media/big.mp4");
  {
    RawConnection c(p.port());
    c.send("GET " + PreviewRig::target(url) + " HTTP/1.1\r\n\r\n");
    char some[4096];
    // Receiving something first makes sure that the reply has begun; otherwise the connection
    // might close before the relay is under way.
    ASSERT_GT(::recv(c.fd(), some, sizeof some, 0), 0);
  }  // closed with most of the body unread
  EXPECT_TRUE(testing::eventually([&] { return p.proxy().open_connections() == 0; }, 10s));
  // A new request after the broken one shows that the proxy itself kept running and still serves
  // the same key.
  EXPECT_EQ(body_of(p.get(url, "bytes=0-3")), "vvvv");
}

TEST(PreviewProxy, AHalfSentHeadIsClosedAfterTheReceiveTimeout) {
  PreviewRig p([](LinkdlEnv& env) { env.preview_server.receive_timeout = 200ms; });
  const std::string url = p.previewed(kPage, "/media/data.mp4");
  RawConnection c(p.port());
  c.send("GET " + PreviewRig::target(url) + " HTTP/1.1\r\n");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(c.read_all(), "");
  // An empty result alone could also mean that the reader gave up. That it did not time out shows
  // that the proxy closed the connection.
  EXPECT_FALSE(c.timed_out());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

}  // namespace
}  // namespace zv::linkdl
