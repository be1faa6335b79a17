/*
 * Checks how a pasted link becomes a probe answer, with its cached description, its thumbnail and
 * the sign-in through installed browsers. Where yt-dlp is involved, a test first gives the fake an
 * entry under the normalised link, then sends the link as a command or calls fetch_link_json, and
 * compares the answer with what was left behind: recorded runs, cache file, thumbnail and log. The
 * number of recorded runs tells whether the cache was used, so each expected count builds on the
 * earlier probes of the same test.
 */
#include "linkdl/link_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "linkdl/cookies.h"
#include "linkdl/fetch.h"
#include "tests/linkdl/probe_fixture.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProbeRig;
using zv::testing::Reply;

// Already in normalised form: scenario entries and cache keys are made from this text, so a link
// in any other form would not match them.
constexpr const char* kVideoLink = "https://www.youtube.com/watch?v=aqz-KE-bpKQ";

std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The video-site fixture with its thumbnail on the rig's web service.
json::Value video_site(ProbeRig& rig, const std::string& thumb_path = "/vi/maxresdefault.webp") {
  // The fixture's thumbnail address is replaced because the rig's web service gets its address
  // only at run time.
  json::Value d = testing::data_fixture("video_site.json");
  d["thumbnail"] = rig.web.base_url() + thumb_path;
  return d;
}

TEST(ProbeCommand, AnswersElevenKeysInOrderAndAProbeWithin5HoursRunsNoYtdlp) {
  ProbeRig rig;
  const json::Value description = video_site(rig);
  rig.serve(kVideoLink, ProbeRig::describe(description));
  rig.web.on("GET", "/vi/maxresdefault.webp", Reply{200, std::string(5000, 'w'), "image/webp"});

  ::testing::internal::CaptureStdout();
  const auto answer = rig.probe("  www.youtube.com/watch?v=aqz-KE-bpKQ  ");
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok) << answer.value;
  const json::Value& v = answer.value;
  // The list is compared in order, so moving a key breaks this check even when all values are
  // right.
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"key", "url", "site", "title", "channel", "duration", "thumb",
                                                  "webpage_url", "qualities", "audio", "has_storyboard"}));
  const std::string key = probe_key(kVideoLink);
  EXPECT_EQ(v["key"], key);
  EXPECT_EQ(v["url"], kVideoLink) << "normalised";
  EXPECT_EQ(v["site"], "YouTube");
  EXPECT_EQ(v["title"], "Большое путешествие");
  EXPECT_EQ(v["channel"], "Travel Channel");
  EXPECT_EQ(v["duration"], 60.0);
  const fs::path thumb = rig.w / "thumbs" / (key + ".webp");
  EXPECT_EQ(v["thumb"], thumb.string());
  EXPECT_EQ(zv::testing::read_text(thumb), std::string(5000, 'w'));
  EXPECT_EQ(v["webpage_url"], kVideoLink);
  ASSERT_EQ(v["qualities"].size(), 4u);
  EXPECT_EQ(keys_of(v["qualities"][0]), (std::vector<std::string>{"h", "label", "fps", "size", "recode", "recode_sec"}));
  // This compares the whole object, so a changed number type or a further field in a quality entry
  // shows up here.
  EXPECT_EQ(v["qualities"][0], json::parse_json(R"({"h":2160,"label":"4K","fps":30.0,"size":81000000,"recode":true,
      "recode_sec":77.0})").value());
  EXPECT_EQ(v["qualities"][3]["h"], 360);
  EXPECT_EQ(v["audio"], json::parse_json(R"({"abr":129.5,"size":1000000,"codec":"AAC"})").value());
  EXPECT_EQ(v["has_storyboard"], true);

  // One yt-dlp run, the link after "--", no browser; the log's two lines.
  ASSERT_EQ(rig.calls().size(), 1u);
  const auto args = rig.calls()[0];
  ASSERT_GE(args.size(), 2u);
  // The "--" ends the options, so a link that starts with a dash can never be read as one.
  EXPECT_EQ(args[args.size() - 2], "--");
  EXPECT_EQ(args.back(), kVideoLink);
  EXPECT_EQ(rig.browsers_tried(), std::vector<std::string>{""});
  EXPECT_NE(log.find("linkdl: разбор youtube.com (YouTube) — "), std::string::npos) << log;
  EXPECT_NE(log.find(" с, качеств 4"), std::string::npos) << log;

  // The cache: yt-dlp's description exactly as it printed it, the owner's only.
  const fs::path cache = rig.cache_file(kVideoLink);
  const std::string cached = zv::testing::read_text(cache);
  // The description is stored whole, not just the fields that the answer uses, since later steps
  // such as the preview read their formats from the same file.
  EXPECT_EQ(json::parse_json(cached).value(), description);
  EXPECT_EQ(cached.find('\n'), std::string::npos) << "one line, trimmed";
  EXPECT_NE(cached.find("Большое"), std::string::npos) << "as printed (the fake writes no \\u escapes)";
  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  // 0600 lets only the owner read and write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A remaining .tmp would mean that the file written first was not moved into its final place.
  EXPECT_FALSE(fs::exists(cache.string() + ".tmp"));

  // Again: the same answer from the cache and the thumbnail on disk.
  const auto again = rig.probe("https://www.youtube.com/watch?v=aqz-KE-bpKQ");
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(again.value, v);
  EXPECT_EQ(rig.calls().size(), 1u) << "the fake did not run";
  EXPECT_EQ(rig.web.request_count(), 1u) << "the thumbnail was not fetched again";
}

TEST(ProbeCommand, CacheFreshUnder18000SecondsAndNeverFromTheFuture) {
  ProbeRig rig;
  rig.serve(kVideoLink, ProbeRig::describe(video_site(rig)));
  ASSERT_TRUE(rig.probe(kVideoLink).ok);
  ASSERT_EQ(rig.calls().size(), 1u);
  const fs::path cache = rig.cache_file(kVideoLink);

  struct Case {
    long mtime_from_now_s;
    bool runs_ytdlp;
  };
  // The limit itself is outside: 17,999 s old is still fresh, 18,000 s is not. A time one hour
  // ahead counts as stale too, otherwise a wrong clock could keep a cache valid for far too long.
  const Case cases[] = {{-17999, false}, {-18000, true}, {3600, true}, {-1, false}};
  std::size_t runs = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mtime_from_now_s);
    // Set again in every round, because a round that runs yt-dlp writes the file anew with the
    // current time.
    testing::set_mtime_from_now(cache, c.mtime_from_now_s);
    ASSERT_TRUE(rig.probe(kVideoLink).ok);
    runs += c.runs_ytdlp ? 1 : 0;
    EXPECT_EQ(rig.calls().size(), runs);
  }

  // The cache file as written by someone else (same inode, new content): its description counts.
  json::Value changed = video_site(rig);
  changed["title"] = "Другое";
  (void)files::write_file(cache, json::to_json_text(changed));
  // The file was just written, so it is fresh, and the changed title can only come from reading
  // the file again and not from a copy in memory.
  const auto edited = rig.probe(kVideoLink);
  ASSERT_TRUE(edited.ok);
  EXPECT_EQ(edited.value["title"], "Другое");
  EXPECT_EQ(rig.calls().size(), runs);

  // A damaged cache is passed over and replaced.
  (void)files::write_file(cache, "{\"broken\":");
  ASSERT_TRUE(rig.probe(kVideoLink).ok);
  // The age of the damaged file would allow its use. It is the failed parse that leads to one more
  // run, and that run puts readable JSON in its place.
  EXPECT_EQ(rig.calls().size(), runs + 1);
  EXPECT_TRUE(json::parse_json(zv::testing::read_text(cache)));
}

TEST(ProbeCommand, NotALinkAndEmptyOffers) {
  ProbeRig rig;
  for (const char* text : {"not a link", "", "-x.example", "https://example.com/a b"}) {
    const auto answer = rig.probe(text);
    ASSERT_FALSE(answer.ok) << text;
    // The complete error object is compared with the one built from the code "bad_url" and an
    // empty detail, so its text is covered as well as its code.
    EXPECT_EQ(testing::error_object(answer), json::parse_json(error_reply_text(LdError{"bad_url", ""})).value()) << text;
    EXPECT_EQ(testing::error_object(answer)["err"], "bad_url");
  }
  EXPECT_TRUE(rig.calls().empty());

  // Only sound: no qualities (an empty array); only picture: no sound (null); both keys present.
  rig.serve("https://a.example/sound", ProbeRig::describe(json::parse_json(R"({"title":"S","duration":10,
      "formats":[{"url":"https://a.example/s.m4a","ext":"m4a","acodec":"mp4a.40.2","vcodec":"none","abr":128}]})").value()));
  rig.serve("https://a.example/picture", ProbeRig::describe(json::parse_json(R"({"title":"P","duration":10,
      "formats":[{"url":"https://a.example/p.mp4","ext":"mp4","vcodec":"avc1.4d401f","acodec":"none","height":720}]})").value()));
  const auto sound = rig.probe("https://a.example/sound");
  ASSERT_TRUE(sound.ok) << sound.value;
  // The two empty cases differ on purpose: missing qualities are an empty array, missing sound is
  // null. Code that reads the answer has to handle both forms.
  EXPECT_EQ(sound.value["qualities"], json::Value::array());
  EXPECT_EQ(sound.value["audio"]["codec"], "AAC");
  EXPECT_EQ(sound.value["thumb"], "");
  EXPECT_EQ(sound.value["has_storyboard"], false);
  const auto picture = rig.probe("https://a.example/picture");
  ASSERT_TRUE(picture.ok) << picture.value;
  EXPECT_EQ(picture.value.size(), 11u);
  EXPECT_TRUE(picture.value["audio"].is_null());
  EXPECT_EQ(picture.value["qualities"].size(), 1u);
  EXPECT_EQ(picture.value["site"], "a.example") << "no extractor key: the host";
}

TEST(ProbeCommand, OwnUrlUnavailableDrmAndChannelFallbacks) {
  ProbeRig rig;
  json::Value own = testing::data_fixture("own_url.json");
  own["thumbnail"] = rig.web.base_url() + "/clip.gif";
  // 300 bytes are enough to be kept, as a thumbnail needs more than 100.
  rig.web.on("GET", "/clip.gif", Reply{200, std::string(300, 'g'), "image/gif"});
  rig.serve("https://cdn.example/page", ProbeRig::describe(own));
  const auto one = rig.probe("cdn.example/page");
  ASSERT_TRUE(one.ok) << one.value;
  ASSERT_EQ(one.value["qualities"].size(), 1u) << "the description's own url is its one format";
  EXPECT_EQ(one.value["qualities"][0]["label"], "480p");
  EXPECT_EQ(one.value["qualities"][0]["size"], 4000000) << "it carries its own sound";
  EXPECT_EQ(one.value["audio"]["codec"], "AAC");
  EXPECT_EQ(one.value["channel"], "Maker") << "an empty uploader: the creator";
  EXPECT_EQ(one.value["webpage_url"], "https://cdn.example/page") << "an empty webpage_url: the link";
  EXPECT_EQ(one.value["duration"], 12.5);
  EXPECT_EQ(one.value["thumb"], (rig.w / "thumbs" / (probe_key("https://cdn.example/page") + ".jpg")).string())
      << "a .gif is stored as .jpg";

  rig.serve("https://x.example/uploader",
            ProbeRig::describe(json::parse_json(R"({"url":"https://x.example/v.mp4","ext":"mp4","uploader":"Up",
                "creator":"Cr","channel":7})").value()));
  // The fields are tried in the order channel, uploader, creator, and a value counts only if it is
  // text that is not empty. The number 7 is skipped, and "Up" comes before "Cr".
  EXPECT_EQ(rig.probe("https://x.example/uploader").value["channel"], "Up") << "a channel that is no text";
  rig.serve("https://x.example/nobody", ProbeRig::describe(json::parse_json(R"({"url":"https://x.example/v.mp4",
      "ext":"mp4","channel":"","uploader":"","creator":""})").value()));
  EXPECT_EQ(rig.probe("https://x.example/nobody").value["channel"], "");

  struct Case {
    const char* link;
    json::Value description;
    const char* err;
  };
  // An empty format list and a list with nothing but storyboards end the same way, since neither
  // has anything to download. Protected formats get a code of their own.
  const Case cases[] = {
      {"https://x.example/nothing", json::parse_json(R"({"title":"t","formats":[]})").value(), "unavailable"},
      {"https://x.example/storyboards",
       json::parse_json(R"({"formats":[{"url":"u","format_note":"storyboard","fragments":[]}]})").value(), "unavailable"},
      {"https://x.example/drm", testing::data_fixture("drm.json"), "drm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    rig.serve(c.link, ProbeRig::describe(c.description));
    const auto answer = rig.probe(c.link);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(testing::error_object(answer)["err"], c.err);
  }
}

TEST(ProbeCommand, YtdlpFailuresAreLoggedAndAnswered) {
  ProbeRig rig;
  rig.serve("https://www.gone.example/v", {{"error", "404"}});
  ::testing::internal::CaptureStdout();
  const auto answer = rig.probe("https://www.gone.example/v");
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(testing::error_object(answer)["err"], "unavailable");
  EXPECT_NE(log.find("linkdl: разбор gone.example — unavailable ERROR: [generic] Unable to download webpage: HTTP "
                     "Error 404"),
            std::string::npos)
      << log;
  // A failure leaves no cache file, so the next probe of the link asks yt-dlp again.
  EXPECT_FALSE(fs::exists(rig.cache_file("https://www.gone.example/v")));
}

TEST(Thumbnail, ExtensionsSizesAndReuse) {
  ProbeRig rig;
  const fs::path w = rig.w;
  std::mutex write_lock;
  // The default key serves the two calls with unusable addresses, which store nothing. The others
  // pass their own key, so no file of one case is reused by another.
  auto thumb = [&](const std::string& url, const std::string& key = "0123456789abcdef") {
    return fetch_thumbnail(w, key, url, write_lock);
  };
  const std::string base = rig.web.base_url();
  rig.web.on("GET", "/t.webp", Reply{200, std::string(101, 'a'), "image/webp"});
  rig.web.on("GET", "/t.PNG", Reply{200, std::string(200, 'p'), "image/png"});
  rig.web.on("GET", "/small.jpg", Reply{200, std::string(100, 's'), "image/jpeg"});
  rig.web.on("GET", "/missing.jpg", Reply{404, std::string(500, 'm'), "text/html"});
  // A chunked body does not announce its length, so the size limit can only take effect while the
  // data is being read.
  rig.web.on("GET", "/huge.jpg", Reply{200, std::string(25'000'000, 'h'), "image/jpeg", {}, 0ms,
                                       zv::testing::BodyDelivery::chunked});

  // Only the last part of the path counts: the dot in the folder "a.b" gives no extension. In the
  // next case the ".png" after the question mark is ignored and "JPEG" is put into lower case.
  EXPECT_EQ(thumbnail_extension("https://x/a.b/c"), "jpg");
  EXPECT_EQ(thumbnail_extension("https://x/pic.JPEG?x=1.png"), "jpeg");
  EXPECT_EQ(thumbnail_extension("https://x/pic"), "jpg");
  EXPECT_EQ(thumbnail_extension("https://x/pic.gif"), "jpg");
  EXPECT_EQ(thumbnail_extension("not a url.png"), "jpg");

  EXPECT_EQ(thumb(base + "/t.webp", "aaaaaaaaaaaaaaa1"), (w / "thumbs" / "aaaaaaaaaaaaaaa1.webp").string())
      << "101 bytes is enough";
  EXPECT_EQ(thumb(base + "/t.PNG", "aaaaaaaaaaaaaaa2"), (w / "thumbs" / "aaaaaaaaaaaaaaa2.png").string());
  EXPECT_EQ(thumb(base + "/small.jpg", "aaaaaaaaaaaaaaa3"), "") << "100 bytes";
  EXPECT_EQ(thumb(base + "/missing.jpg", "aaaaaaaaaaaaaaa4"), "");
  EXPECT_EQ(thumb(base + "/huge.jpg", "aaaaaaaaaaaaaaa5"), "") << "25 MB";
  EXPECT_EQ(thumb("ftp://x/t.jpg"), "");
  EXPECT_EQ(thumb("htt"), "");
  for (const char* key : {"aaaaaaaaaaaaaaa3", "aaaaaaaaaaaaaaa4", "aaaaaaaaaaaaaaa5"}) {
    EXPECT_FALSE(fs::exists(w / "thumbs" / (std::string(key) + ".jpg"))) << key;
    // Data goes to a .download file first, so a rejected or broken-off transfer has to remove that
    // one as well.
    EXPECT_FALSE(fs::exists(w / "thumbs" / (std::string(key) + ".download"))) << key;
  }
  // A file already there is used without a request; an empty one is fetched again.
  const std::size_t requests = rig.web.request_count();
  EXPECT_EQ(thumb(base + "/t.webp", "aaaaaaaaaaaaaaa1"), (w / "thumbs" / "aaaaaaaaaaaaaaa1.webp").string());
  EXPECT_EQ(rig.web.request_count(), requests);
  (void)files::write_file(w / "thumbs" / "aaaaaaaaaaaaaaa1.webp", "");
  // The size of the existing file decides: an empty one is no thumbnail, and the request count
  // below rises by exactly one.
  EXPECT_NE(thumb(base + "/t.webp", "aaaaaaaaaaaaaaa1"), "");
  EXPECT_EQ(rig.web.request_count(), requests + 1);
}

TEST(CookieSiteKey, Labels) {
  struct Case {
    const char* link;
    const char* key;
  };
  const Case cases[] = {
      {"https://m.youtube.com/watch?v=1", "youtube.com"}, {"https://news.bbc.co.uk/x", "co.uk"},
      {"https://example.com/", "example.com"},            {"http://localhost:8080/v", "localhost"},
      {"https://www.example.org", "example.org"},         {"https://www.www.a.b.example.net", "example.net"},
      {"https://www.vk.com/video", "vk.com"},             {"not a link", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cookie_site_key(c.link), c.key) << c.link;
}

TEST(FetchLinkJson, SignInFallbackOverTheInstalledBrowsers) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::optional<std::string> remembered;
    json::Value entry;
    std::vector<std::string> tried;
    std::string code;              // empty: success
    std::optional<std::string> remembered_after;
  };
  // The entries built from this hold a description and an error side by side. The fake answers
  // with the error unless the run uses the browser named in "unlock".
  const json::Value ok = ProbeRig::describe({{"title", "t"}, {"url", "https://v.example/v.mp4"}, {"ext", "mp4"}});
  // Works on a copy, so what one case adds does not reach the next.
  auto with = [&ok](json::Value extra) {
    json::Value e = ok;
    for (auto& [k, v] : extra.items()) e[k] = v;
    return e;
  };
  const Case cases[] = {
      {"bot: the other installed browsers in table order, not the remembered one",
       {"brave", "firefox", "chromium", "chrome"}, "firefox", with({{"error", "bot"}, {"unlock", "brave"}}),
       {"firefox", "chrome", "chromium", "brave"}, "", "brave"},
      {"network: no browser tried", {"chrome", "firefox"}, std::nullopt, with({{"error", "network"}}), {""}, "network",
       std::nullopt},
      {"login without a browser comes back unchanged", {}, std::nullopt, with({{"error", "login"}}), {""}, "login",
       std::nullopt},
      {"chrome fails, chromium signs in", {"chrome", "chromium", "vivaldi"}, std::nullopt,
       with({{"error", "login"}, {"unlock", "chromium"}}), {"", "chrome", "chromium"}, "", "chromium"},
      {"age: every browser fails, the first error wins", {"chrome", "edge"}, std::nullopt,
       with({{"error", "age"}, {"browsers", {{"chrome", {{"error", "network"}}}, {"edge", {{"error", "403"}}}}}}),
       {"", "chrome", "edge"}, "age", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own rig, because installed browsers, the remembered browser and the
    // recorded runs would otherwise carry over.
    ProbeRig rig;
    for (const auto& b : c.installed) rig.install_browser(b);
    const std::string link = "https://www.youtube.com/watch?v=x";
    if (c.remembered) {
      // A remembered browser is used in the very first run, so the expected list starts with
      // "firefox" and has no run without a browser.
      ASSERT_TRUE(rig.store().cookie_sources().remember(link, *c.remembered));
    }
    rig.serve(link, c.entry);
    ::testing::internal::CaptureStdout();
    const LinkJson got = fetch_link_json(rig.store(), probe_key(link), link, "");
    const std::string log = ::testing::internal::GetCapturedStdout();
    // With brave, firefox, chromium and chrome installed and firefox remembered, the runs are
    // firefox, chrome, chromium, brave: the fixed table order counts, not the order of
    // installation, and firefox is not tried twice.
    EXPECT_EQ(rig.browsers_tried(), c.tried);
    if (c.code.empty()) {
      ASSERT_TRUE(got.value) << got.error.code << " " << got.error.detail;
      EXPECT_EQ((*got.value)["title"], "t");
      EXPECT_TRUE(fs::exists(rig.cache_file(link)));
    } else {
      EXPECT_FALSE(got.value);
      // In the "age" case chrome then fails with "network" and edge with "403", but the answer
      // stays "age", which is what the user can act on.
      EXPECT_EQ(got.error.code, c.code);
      EXPECT_NE(got.error.detail.find("ERROR:"), std::string::npos);
      EXPECT_FALSE(fs::exists(rig.cache_file(link))) << "nothing cached";
    }
    if (c.remembered_after) {
      const auto file = json::parse_json(zv::testing::read_text(rig.w / "cookies_from.json"));
      ASSERT_TRUE(file);
      // The browser is stored under the site key and not under the full link, so it also applies
      // to other videos of the same site.
      EXPECT_EQ((*file)["youtube.com"], *c.remembered_after);
      EXPECT_NE(log.find("linkdl: youtube.com — вход из браузера " + *c.remembered_after), std::string::npos) << log;
      EXPECT_EQ(rig.store().cookie_sources().cookie_browser_for(link), c.remembered_after);
    } else {
      EXPECT_EQ(log.find("вход из браузера"), std::string::npos) << log;
    }
  }
}

TEST(FetchLinkJson, ACancelledJobEndsTheFallbackAtOnce) {
  ProbeRig rig;
  for (const char* b : {"chrome", "chromium", "firefox"}) rig.install_browser(b);
  const std::string link = "https://www.youtube.com/watch?v=x";
  rig.serve(link, {{"error", "bot"}, {"browsers", {{"chromium", {{"sleep_s", 30}}}}}});
  std::thread cancel([&] {
    // The third recorded run is the one with chromium, after the plain run and chrome. It sleeps
    // for 30 s, so the mark is set while yt-dlp is running and not between two runs.
    testing::eventually([&] { return rig.calls().size() == 3; }, 20s);
    rig.store().set_cancel_mark("job1", true);
  });
  const LinkJson got = fetch_link_json(rig.store(), probe_key(link), link, "job1");
  // Joined before the checks, since the thread uses the rig and must have ended before the rig is
  // destroyed.
  cancel.join();
  // The result is "canceled" and not the "bot" error of the first run: a cancel takes precedence
  // over the rule that the first error wins.
  EXPECT_EQ(got.error, (LdError{"canceled", ""}));
  EXPECT_EQ(rig.browsers_tried(), (std::vector<std::string>{"", "chrome", "chromium"})) << "firefox never tried";
}

TEST(DailyRule, AProbePast86400SecondsStartsOneUpdateThreadEvenForTwoAtOnce) {
  // Atomic because the update thread and the command threads read it while the test moves it. It
  // is declared before the rig, so it outlives everything that reads it through the lambda.
  std::atomic<std::int64_t> wall{1'900'000'000};
  ProbeRig rig([&](LinkdlEnv& env) {
    env.wall_now = [&] { return std::chrono::system_clock::time_point(std::chrono::seconds(wall.load())); };
  });
  rig.serve(kVideoLink, ProbeRig::describe(video_site(rig)));
  rig.store().mark_tools_checked();
  // Exactly 86,400 s after the check is not yet due; the one second added further down is what
  // makes it so.
  wall += 86400;
  ASSERT_TRUE(rig.probe(kVideoLink).ok);
  EXPECT_EQ(rig.store().daily_updates_started(), 0u) << "within a day";

  wall += 1;
  // Both commands are sent before either answer is awaited, so both can find the check overdue.
  // Only one of them may start the update.
  auto first = rig.h.send("linkdl_probe", json::Value{{"url", kVideoLink}});
  auto second = rig.h.send("linkdl_probe", json::Value{{"url", kVideoLink}});
  EXPECT_TRUE(first.get().ok);
  EXPECT_TRUE(second.get().ok);
  EXPECT_EQ(rig.store().daily_updates_started(), 1u);
  // The new stamp is the current wall time, 1,900,000,000 + 86,401 = 1,900,086,401. It is set
  // although the release service answers 404, so a failed check is not repeated with every probe.
  EXPECT_EQ(rig.store().upd(), static_cast<std::uint64_t>(wall.load())) << "stamped";
  ASSERT_TRUE(rig.probe(kVideoLink).ok);
  EXPECT_EQ(rig.store().daily_updates_started(), 1u) << "the new stamp is not due";
}

}  // namespace
}  // namespace zv::linkdl
