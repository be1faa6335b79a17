/*
 * Runs the tool installer, the yt-dlp self-update and the link probe against a local fake service
 * and a scratch work folder. Releases builds real ZIP archives, hashes them and serves them with
 * their digest files; ToolRig points a LinkdlStore at those addresses and gives it a clock the
 * tests can push forward. A test then changes a route or places a prepared build on disk, calls
 * the store, and judges the result by the files left behind, the events sent and the number of
 * requests per path. Event capture has to begin before the call it observes.
 */
#include "linkdl/install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "linkdl/commands.h"
#include "linkdl/probe.h"
#include "tests/linkdl/store_fixture.h"
#include "tests/linkdl/tool_fixtures.h"
#include "tests/support/command_harness.h"
#include "tests/support/fake_events.h"
#include "tests/support/fake_service.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::BodyDelivery;
using zv::testing::FakeService;
using zv::testing::Reply;
using zv::testing::ScopedFakeEvents;

// The packaged wrapper prints this for --version, so seeing it in a status shows that the
// downloaded build was really run.
constexpr std::string_view kVersion = "2026.01.01-test";

// Hashes with the system's sha256sum, so the expected digests don't come from the code being
// tested. Each call overwrites the same scratch file, and the path is put in single quotes, so it
// must not contain one.
std::string sha256_of(const std::string& bytes, const fs::path& scratch) {
  const fs::path file = scratch / "to-hash";
  (void)files::write_file(file, bytes);
  FILE* pipe = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
  char buffer[65] = {};
  // The output starts with 64 hex digits followed by the file name; reading just 64 bytes drops
  // the name. If the command prints less, the returned text is shorter too.
  const std::size_t n = std::fread(buffer, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(buffer, n);
}

// A ZIP of (name, bytes, mode) entries, stored uncompressed, made by Python's zipfile.
std::string make_zip(const fs::path& scratch, const std::vector<std::tuple<std::string, fs::path, int>>& entries) {
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
  for (const auto& [name, source, mode] : entries) {
    // create_system 3 marks the entry as made on Unix, which is what gives the upper 16 bits of
    // external_attr the meaning of a file mode. The mode is written in decimal: 0100755 becomes
    // 33261.
    script += "i = zipfile.ZipInfo('" + name + "'); i.create_system = 3; i.external_attr = " + std::to_string(mode) +
              " << 16\n";
    // An empty source path makes an entry without content, used for the _internal/ folder;
    // otherwise the bytes are read from the file at that path.
    script += source.empty() ? "z.writestr(i, b'')\n" : "z.writestr(i, open('" + source.string() + "', 'rb').read())\n";
  }
  // Closing writes the central directory, without which the archive can't be opened.
  script += "z.close()\n";
  const fs::path maker = scratch / "make_zip.py";
  const fs::path out = scratch / "out.zip";
  (void)files::write_file(maker, script);
  // EXPECT is used because gtest's ASSERT macros return without a value and so don't compile in a
  // function that returns a string.
  EXPECT_EQ(std::system(("python3 '" + maker.string() + "' '" + out.string() + "'").c_str()), 0);
  return zv::testing::read_text(out);
}

// The two projects' release locations on the fake service, serving a padded yt-dlp wrapper with
// its _internal folder and a deno above 1,000,000 bytes, with their digest files.
struct Releases {
  FakeService service;
  zv::testing::ScratchDir scratch{"zv-releases"};
  // The archive bytes and digests stay available so a test can serve them again with a different
  // delivery or a different digest.
  std::string ytdlp_zip;
  std::string deno_zip;
  std::string ytdlp_sha;
  std::string deno_sha;

  // body is what the packaged yt-dlp does for every call other than --version.
  explicit Releases(const std::string& body = "exec yt-dlp \"$@\"") {
    const fs::path wrapper = scratch.path() / "yt-dlp_linux";
    // The padding to 300000 bytes matters: an executable that is too short is not reported ready,
    // as the 50000-byte one further down shows.
    testing::write_script(wrapper, "if [ \"$1\" = --version ]; then echo " + std::string(kVersion) + "; exit 0; fi\n" + body,
                          300000);
    const fs::path lib = scratch.path() / "lib.so";
    (void)files::write_file(lib, "runtime");
    // The modes describe an executable file, a directory and a plain file, so unpacking has to
    // handle all three kinds.
    ytdlp_zip = make_zip(scratch.path(), {{"yt-dlp_linux", wrapper, 0100755}, {"_internal/", {}, 040755},
                                          {"_internal/lib.so", lib, 0100644}});
    const fs::path deno = scratch.path() / "deno";
    (void)files::write_file(deno, std::string(1200000, 'd'));
    deno_zip = make_zip(scratch.path(), {{"deno", deno, 0100755}});
    ytdlp_sha = sha256_of(ytdlp_zip, scratch.path());
    deno_sha = sha256_of(deno_zip, scratch.path());
    // The first line names a longer file and has to be passed over. The second has an upper-case
    // digest and a star before the name, so a good install also proves that both are normalised.
    serve_sums("0123  yt-dlp_linux.zip.sig\n" + upper(ytdlp_sha) + " *yt-dlp_linux.zip\n");
    service.on("GET", "/yt/yt-dlp_linux.zip", Reply{200, ytdlp_zip, "application/zip"});
    service.on("GET", "/deno/deno-x86_64-unknown-linux-gnu.zip", Reply{200, deno_zip, "application/zip"});
    service.on("GET", "/deno/deno-x86_64-unknown-linux-gnu.zip.sha256sum",
               Reply{200, deno_sha + "  deno-x86_64-unknown-linux-gnu.zip\n", "text/plain"});
  }
  static std::string upper(std::string s) {
    // std::toupper is undefined for negative values, hence the step through unsigned char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // Calling this again replaces the earlier answer, which is how a test changes the published
  // digest between two attempts.
  void serve_sums(const std::string& text, std::chrono::milliseconds delay = 0ms) {
    service.on("GET", "/yt/SHA2-256SUMS", Reply{.status = 200, .body = text, .content_type = "text/plain", .delay = delay});
  }
  // ytdlp_asset_exe is the executable's name inside the archive, not the name it gets once
  // installed. The Deno digest has no field of its own, because it is served under the asset's
  // name plus ".sha256sum".
  ToolSources sources() const {
    ToolSources s;
    s.ytdlp_release = service.base_url() + "/yt/";
    s.ytdlp_asset = "yt-dlp_linux.zip";
    s.ytdlp_asset_exe = "yt-dlp_linux";
    s.ytdlp_sums = "SHA2-256SUMS";
    s.deno_release = service.base_url() + "/deno/";
    s.deno_asset = "deno-x86_64-unknown-linux-gnu.zip";
    return s;
  }
  std::size_t requests_to(std::string_view path) const {
    std::size_t n = 0;
    // The path is compared whole, so a request for the .sha256sum file doesn't count as one for
    // the archive.
    for (const auto& r : service.requests()) n += r.path == path;
    return n;
  }
};

// A store whose steady clock moves 50 ms at every reading, so the 200 ms throttle lets some
// progress through however fast the loopback is.
struct ToolRig {
  // Declaration order matters here. Members are destroyed in reverse, so the store goes before the
  // tick counter, the folders and the service it uses.
  Releases releases;
  testing::StoreFolders f;
  std::atomic<std::int64_t> ticks{0};
  std::unique_ptr<LinkdlStore> store;
  fs::path w = f.work_dir;

  explicit ToolRig(std::function<void(LinkdlEnv&)> adjust = {}, const std::string& release_body = "exec yt-dlp \"$@\"")
      : releases(release_body) {
    LinkdlEnv env = f.env();
    env.sources = releases.sources();
    // Time passes only when it is read, so the span between two checks depends on the number of
    // readings and not on how fast the machine is. The lambda holds this, which ties it to the
    // rig's lifetime.
    env.steady_now = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(50 * ++ticks)); };
    // Runs after the defaults are in place and before the store takes the environment, so a test
    // can override any of them.
    if (adjust) adjust(env);
    store = std::make_unique<LinkdlStore>(std::move(env));
  }
  LinkTools& tools() { return store->link_tools(); }
};

// Turns the captured payloads back into LdTools in the order they were sent, so tests can check
// the sequence as well as the values.
std::vector<LdTools> tool_events(zv::testing::FakeEvents& events) {
  std::vector<LdTools> out;
  for (const auto& e : events.named("linkdl-tools")) {
    LdTools t;
    t.ready = e.payload["ready"].get<bool>();
    t.installing = e.payload["installing"].get<bool>();
    t.pct = e.payload["pct"].get<double>();
    t.ytdlp = e.payload["ytdlp"].get<std::string>();
    t.err = e.payload["err"].get<std::string>();
    out.push_back(t);
  }
  return out;
}

TEST(ReleaseDigests, SumsLinesAndHexRuns) {
  const std::string hex(64, 'a');
  const std::string upper_hex(64, 'B');
  EXPECT_EQ(sha256_from_sums(upper_hex + " *yt-dlp_linux.zip\n", "yt-dlp_linux.zip"), std::string(64, 'b'));
  // The name has to match as a whole word: .zsync on the first line is a different file. Extra
  // stars, trailing words and a carriage return on the second line do no harm.
  EXPECT_EQ(sha256_from_sums(hex + "  yt-dlp_linux.zip.zsync\n" + upper_hex + "  **yt-dlp_linux.zip extra\r\n",
                             "yt-dlp_linux.zip"),
            std::string(64, 'b'));
  EXPECT_FALSE(sha256_from_sums(hex + "  yt-dlp_linux.zip_x\n", "yt-dlp_linux.zip")) << "a longer name";
  EXPECT_FALSE(sha256_from_sums(hex.substr(1) + "  yt-dlp_linux.zip\n", "yt-dlp_linux.zip")) << "63 digits";
  EXPECT_FALSE(sha256_from_sums("", "yt-dlp_linux.zip"));

  // The run has to be exactly 64 digits long. The 40-digit one before it is skipped, and the
  // 65-digit one below is rejected as a whole instead of being cut to size.
  EXPECT_EQ(first_sha256_run(std::string(40, 'c') + " " + upper_hex + " x"), std::string(64, 'b'));
  EXPECT_EQ(first_sha256_run("SHA256 (deno.zip) = " + hex), hex);
  EXPECT_FALSE(first_sha256_run(std::string(65, 'a')));
  EXPECT_FALSE(first_sha256_run("no digest here"));
}

TEST(ReleaseSources, OnlyHttpsOrLoopback) {
  EXPECT_TRUE(check_release_url("https://example.org/releases/"));
  EXPECT_TRUE(check_release_url("http://127.0.0.1:8080/yt/"));
  EXPECT_TRUE(check_release_url("http://localhost/yt/"));
  EXPECT_TRUE(check_release_url("http://[::1]:9/yt/"));
  EXPECT_FALSE(check_release_url("http://example.org/yt/"));
  // The loopback address is only the beginning of this host name, and in the next case it is the
  // user part before the @. Both really lead to example.org, so the parsed host has to be compared
  // and not the text's prefix.
  EXPECT_FALSE(check_release_url("http://127.0.0.1.example.org/yt/"));
  EXPECT_FALSE(check_release_url("http://127.0.0.1@example.org/yt/"));
  EXPECT_FALSE(check_release_url("ftp://127.0.0.1/yt/"));
}

TEST(InstallTools, MissingToolsAreInstalledWithRisingProgressThenTheVersion) {
  ToolRig rig;
  ScopedFakeEvents events;
  // The job installs what is missing and then runs a forced update check. That is why the version
  // arrives as one more event after the one that ends the installation.
  ASSERT_TRUE(rig.store->install_link_tools_job());
  EXPECT_TRUE(linkdl_tools_ready(rig.w));
  EXPECT_EQ(read_tool_sha(rig.w / "ytdlp"), rig.releases.ytdlp_sha);
  EXPECT_FALSE(fs::exists(rig.w / "ytdlp" / "yt-dlp_linux")) << "installed under the layout's own name";
  EXPECT_TRUE(fs::exists(rig.w / "ytdlp" / "_internal" / "lib.so"));
  for (const char* leftover : {"ytdlp.new", "ytdlp.zip.download", "deno.zip.download", "deno.download"}) {
    EXPECT_FALSE(fs::exists(rig.w / leftover)) << leftover;
  }

  const auto seen = tool_events(*events);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_TRUE(seen.front().installing);
  EXPECT_EQ(seen.front().pct, 0.0);
  // The last event carries the version, so the end of the installation is the one before it.
  const LdTools& end = seen[seen.size() - 2];
  EXPECT_TRUE(end.ready);
  EXPECT_FALSE(end.installing);
  EXPECT_EQ(end.pct, 1.0);
  EXPECT_EQ(seen.back().ytdlp, kVersion);
  // yt-dlp takes the progress from 0 to 0.35 and Deno from there to at most 0.98; 1.0 is kept for
  // the finished state. Both flags have to be set, or the throttle has swallowed one tool's
  // progress entirely.
  bool in_ytdlp_share = false;
  bool in_deno_share = false;
  double previous = 0;
  // Skips the opening event and the last two, which are the end of the installation and the
  // version.
  for (std::size_t i = 1; i + 2 < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].installing);
    EXPECT_GE(seen[i].pct, previous) << "rising";
    EXPECT_LE(seen[i].pct, 0.98);
    (seen[i].pct <= 0.35 ? in_ytdlp_share : in_deno_share) = true;
    previous = seen[i].pct;
  }
  EXPECT_TRUE(in_ytdlp_share);
  EXPECT_TRUE(in_deno_share);

  const auto state = linkdl_state_json(rig.store->linkdl_state_snapshot());
  EXPECT_EQ(state["tools"]["ready"], true);
  EXPECT_EQ(state["tools"]["ytdlp"], kVersion);
}

TEST(InstallTools, ReadyToolsSendNothingAndTheUpdateIsForced) {
  ToolRig rig;
  // The build is recorded with the digest that the service publishes, so every update check finds
  // it current.
  testing::write_ytdlp_build(rig.w / "ytdlp", "1.0", rig.releases.ytdlp_sha);
  testing::write_deno(rig.w);
  ScopedFakeEvents events;
  ASSERT_TRUE(rig.tools().linkdl_install_tools());
  // With both tools in place the plain install returns before it announces anything or contacts
  // the service. The job below differs, as it asks for the digest list each time.
  EXPECT_TRUE(events->named("linkdl-tools").empty());
  EXPECT_EQ(rig.releases.service.request_count(), 0u);
  ASSERT_TRUE(rig.store->install_link_tools_job());
  ASSERT_TRUE(rig.store->install_link_tools_job());
  EXPECT_EQ(rig.releases.requests_to("/yt/SHA2-256SUMS"), 2u) << "forced: no 1,800 s wait";
  EXPECT_EQ(rig.releases.requests_to("/yt/yt-dlp_linux.zip"), 0u) << "the digest is the installed one";
}

TEST(InstallTools, ShortExecutableIsKeptButNeverReportedReady) {
  ToolRig rig;
  // At 50000 bytes the file is present but too short to count as working. The installer goes by
  // presence and fetches only Deno, while the status applies the stricter test, so a successful
  // install can still end with ready false.
  testing::write_script(rig.w / "ytdlp" / "yt-dlp_macos", "echo 1", 50000);
  fs::create_directories(rig.w / "ytdlp" / "_internal");
  ASSERT_TRUE(rig.tools().linkdl_install_tools());
  EXPECT_EQ(rig.releases.requests_to("/yt/yt-dlp_linux.zip"), 0u);
  EXPECT_EQ(rig.releases.requests_to("/deno/deno-x86_64-unknown-linux-gnu.zip"), 1u);
  EXPECT_FALSE(rig.store->tools().status().ready);
  EXPECT_FALSE(rig.store->tools().status().installing);
}

TEST(InstallTools, WithoutAnnouncedLengthsProgressStaysAtEachShareStart) {
  ToolRig rig;
  // A chunked body has no announced length, so there is no total to compute a fraction from.
  rig.releases.service.on("GET", "/yt/yt-dlp_linux.zip",
                          Reply{.status = 200, .body = rig.releases.ytdlp_zip, .content_type = "application/zip",
                                .delivery = BodyDelivery::chunked});
  rig.releases.service.on("GET", "/deno/deno-x86_64-unknown-linux-gnu.zip",
                          Reply{.status = 200, .body = rig.releases.deno_zip, .content_type = "application/zip",
                                .delivery = BodyDelivery::chunked});
  ScopedFakeEvents events;
  ASSERT_TRUE(rig.tools().linkdl_install_tools());
  const auto seen = tool_events(*events);
  ASSERT_GE(seen.size(), 4u);
  for (std::size_t i = 1; i + 2 < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].pct == 0.0 || seen[i].pct == 0.35) << seen[i].pct;
  }
  EXPECT_EQ(seen[seen.size() - 2].pct, 1.0);
}

TEST(InstallTools, FailuresEndInNoToolsAndLeaveWhatWasComplete) {
  // serve breaks one route and text is the exact error the install must return. The event carries
  // just the general code no_tools.
  struct Case {
    const char* name;
    std::function<void(Releases&)> serve;
    std::string text;
  };
  // The first four cases fail at yt-dlp, before anything is installed. The last two fail at Deno,
  // by which time yt-dlp has already been put in place.
  const std::vector<Case> cases = {
      {"yt-dlp digest mismatch", [](Releases& r) { r.serve_sums(std::string(64, 'e') + "  yt-dlp_linux.zip\n"); },
       "sha256 yt-dlp не сошлась"},
      {"no sum line", [](Releases& r) { r.serve_sums("nothing\n"); }, "нет суммы yt-dlp"},
      {"404", [](Releases& r) { r.service.on("GET", "/yt/yt-dlp_linux.zip", Reply{404, "gone", "text/plain"}); },
       "HTTP 404"},
      {"short body",
       [](Releases& r) {
         // Announces the full archive size but sends 1000 bytes, so the transfer has to be
         // recognised as broken off before any digest is compared.
         r.service.on("GET", "/yt/yt-dlp_linux.zip",
                      Reply{.status = 200, .body = r.ytdlp_zip.substr(0, 1000), .content_type = "application/zip",
                            .delivery = BodyDelivery::short_of_announced, .announced_bytes = r.ytdlp_zip.size()});
       },
       "оборвалось"},
      {"deno digest mismatch",
       [](Releases& r) {
         r.service.on("GET", "/deno/deno-x86_64-unknown-linux-gnu.zip.sha256sum",
                      Reply{200, std::string(64, 'f'), "text/plain"});
       },
       "sha256 Deno не сошлась"},
      {"no deno digest",
       [](Releases& r) {
         // Runs of 40 and 63 digits: neither is a SHA-256, so this counts as having no digest and
         // not as a mismatch.
         r.service.on("GET", "/deno/deno-x86_64-unknown-linux-gnu.zip.sha256sum",
                      Reply{200, std::string(40, 'f') + " " + std::string(63, 'f'), "text/plain"});
       },
       "нет суммы Deno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, since a tool installed by one would change what the next has to
    // fetch.
    ToolRig rig;
    c.serve(rig.releases);
    ScopedFakeEvents events;
    auto installed = rig.tools().linkdl_install_tools();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.text);
    const auto seen = tool_events(*events);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().err, "no_tools");
    EXPECT_FALSE(seen.back().installing);
    EXPECT_FALSE(seen.back().ready);
    EXPECT_FALSE(fs::exists(rig.w / "deno")) << "no unchecked deno";
    EXPECT_FALSE(fs::exists(rig.w / "deno.zip.download"));
    // The branch is chosen by the case's name, so renaming a case or adding one has to be matched
    // here.
    if (std::string_view(c.name).starts_with("yt-dlp") || std::string_view(c.name) == "no sum line" ||
        std::string_view(c.name) == "404" || std::string_view(c.name) == "short body") {
      EXPECT_FALSE(fs::exists(rig.w / "ytdlp"));
    } else {
      EXPECT_EQ(read_tool_sha(rig.w / "ytdlp"), rig.releases.ytdlp_sha) << "an installed yt-dlp stays";
    }
  }
}

TEST(InstallTools, BusyYtdlpFailsTheSwap) {
  ToolRig rig;
  ScopedFakeEvents events;
  std::optional<LdTools> last;
  {
    // Holds in_use as a shared user, the way a running yt-dlp would. Replacing the folder needs
    // that lock to itself, so the download succeeds and the swap is what fails. The guard goes at
    // the closing brace, which clears the way for the second attempt.
    PoisonSharedGuard running(rig.store->tool_locks().in_use);
    auto installed = rig.tools().linkdl_install_tools();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "yt-dlp занят");
  }
  EXPECT_EQ(rig.store->tools().status().err, "no_tools");
  EXPECT_TRUE(fs::exists(rig.w / "ytdlp.new" / ".sha")) << "the staged build waits for the next attempt";
  ASSERT_TRUE(rig.tools().linkdl_install_tools());
  EXPECT_EQ(rig.releases.requests_to("/yt/yt-dlp_linux.zip"), 1u) << "the staged build was not fetched again";
}

TEST(SelfUpdate, ThrottleForceAndOneUpdateAtATime) {
  ToolRig rig;
  testing::write_ytdlp_build(rig.w / "ytdlp", "1.0", std::string(64, '0'));
  testing::write_deno(rig.w);
  // The 300 ms delay keeps the first update busy long enough for the second one to run into it.
  rig.releases.serve_sums(rig.releases.ytdlp_sha + "  yt-dlp_linux.zip\n", 300ms);

  std::atomic<int> swapped{0};
  std::thread a([&] { swapped += rig.tools().self_update_ytdlp(true); });
  // Waits until the first update has reached the service; without this the second call might get
  // in first.
  ASSERT_TRUE(rig.releases.service.wait_for_requests(1, 5s));
  // false means only that no build was swapped in. It is the answer for a busy, a throttled and an
  // already current yt-dlp alike, so the request counts below are what tell these cases apart.
  EXPECT_FALSE(rig.tools().self_update_ytdlp(true)) << "a second update gives up at once";
  a.join();
  EXPECT_EQ(swapped, 1);
  EXPECT_EQ(rig.releases.requests_to("/yt/SHA2-256SUMS"), 1u);
  EXPECT_EQ(read_tool_sha(rig.w / "ytdlp"), rig.releases.ytdlp_sha);
  EXPECT_EQ(rig.store->tools().status().ytdlp, kVersion);
  EXPECT_GT(rig.store->upd(), 0u) << "stamped";

  EXPECT_FALSE(rig.tools().self_update_ytdlp(false)) << "within 1,800 s";
  EXPECT_EQ(rig.releases.requests_to("/yt/SHA2-256SUMS"), 1u);
  // 36,000 ticks of 50 ms make exactly 1,800 s, and the readings since the last check push it past
  // the limit.
  rig.ticks += 1800 * 20;  // 30 minutes on the 50 ms clock
  EXPECT_FALSE(rig.tools().self_update_ytdlp(false)) << "checked, already current";
  EXPECT_EQ(rig.releases.requests_to("/yt/SHA2-256SUMS"), 2u);
}

TEST(SelfUpdate, AFailedCheckIsStampedToo) {
  ToolRig rig;
  testing::write_ytdlp_build(rig.w / "ytdlp", "1.0", std::string(64, '0'));
  rig.releases.service.on("GET", "/yt/SHA2-256SUMS", Reply{503, "busy", "text/plain"});
  EXPECT_FALSE(rig.tools().self_update_ytdlp(true));
  // The failed attempt counts as a check, so the daily rule measures from here and doesn't ask
  // again at once.
  EXPECT_GT(rig.store->upd(), 0u);
  EXPECT_EQ(read_tool_sha(rig.w / "ytdlp"), std::string(64, '0'));
}

TEST(DailyRule, UpdatesOnlyPast86400Seconds) {
  // Declared before the rig because the store's clock reads it by reference.
  std::atomic<std::int64_t> wall{1'800'000'000};
  ToolRig rig([&](LinkdlEnv& env) {
    env.wall_now = [&] { return std::chrono::system_clock::time_point(std::chrono::seconds(wall.load())); };
  });
  testing::write_ytdlp_build(rig.w / "ytdlp", "1.0", rig.releases.ytdlp_sha);
  testing::write_deno(rig.w);
  rig.store->mark_tools_checked();
  EXPECT_TRUE(tools_update_due(0, 86401));
  // The stamps are unsigned, so a plain 50 - 100 would wrap around to an enormous age and make the
  // update due.
  EXPECT_FALSE(tools_update_due(100, 50)) << "a check ahead of the clock";
  // Exactly 86,400 s is not yet enough; the one second added below tips it over.
  wall += 86400;
  EXPECT_FALSE(rig.store->run_daily_tools_rule());
  EXPECT_EQ(rig.releases.service.request_count(), 0u);
  wall += 1;
  EXPECT_TRUE(rig.store->run_daily_tools_rule());
  EXPECT_EQ(rig.store->upd(), static_cast<std::uint64_t>(wall.load())) << "stamped before the update starts";
  // The rule may return before the update has sent anything, so the request is waited for.
  EXPECT_TRUE(rig.releases.service.wait_for_requests(1, 5s));
}

TEST(ToolsUpdateCommand, AnswersTheStateOrTheNoToolsText) {
  Releases releases;
  testing::StoreFolders f;
  LinkdlEnv env = f.env();
  env.sources = releases.sources();
  // Built without ToolRig because the commands need a whole Linkdl, which means the real clock
  // applies here.
  Linkdl linkdl(env);
  zv::testing::CommandHarness h;
  register_linkdl_commands(h.d(), linkdl);

  releases.serve_sums(std::string(64, 'e') + "  yt-dlp_linux.zip\n");
  auto failed = h.call("linkdl_tools_update");
  ASSERT_FALSE(failed.ok);
  // The error value is a string that itself holds JSON, so it has to be parsed a second time. why
  // stays empty, and the digest mismatch behind the failure isn't passed on.
  const auto text = json::parse_json(failed.value.get<std::string>());
  ASSERT_TRUE(text) << failed.value;
  EXPECT_EQ((*text)["err"], "no_tools");
  EXPECT_EQ((*text)["why"], "");

  // The same instance recovers as soon as the published digest fits, and err is cleared again.
  releases.serve_sums(releases.ytdlp_sha + "  yt-dlp_linux.zip\n");
  auto answer = h.call("linkdl_tools_update");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["tools"]["ready"], true);
  EXPECT_EQ(answer.value["tools"]["installing"], false);
  EXPECT_EQ(answer.value["tools"]["pct"], 1.0);
  EXPECT_EQ(answer.value["tools"]["ytdlp"], kVersion);
  EXPECT_EQ(answer.value["tools"]["err"], "");
}

// A stand-in yt-dlp that answers by the link it is given (its last argument).
constexpr const char* kProbeTool = R"SH(for a; do last="$a"; done
case "$last" in
  *playlist*) echo '{"_type":"playlist","entries":[]}' ;;
  *upcoming*) echo '{"is_live":false,"live_status":"is_upcoming"}' ;;
  *live*) echo '{"is_live":true}' ;;
  *garbled*) echo 'not json' ;;
  *odd*) echo 'ERROR: [generic] something odd happened' >&2; exit 1 ;;
  *cookies*) case " $* " in *" --cookies-from-browser firefox "*) echo '{"id":"c"}' ;; *) exit 1 ;; esac ;;
  *) printf '{"id":"v1",\n"title":"T"}\n' ;;
esac)SH";

// The script picks its answer from words in the link. Its order matters in one place: a link
// containing both upcoming and live would take the upcoming branch, as the shell runs the first
// pattern that matches.
TEST(YtdlpProbeJson, DescriptionsPlaylistsLiveStreamsAndFailures) {
  ToolRig rig;
  // 100001 bytes is enough for the script to be accepted. The .sha written below equals the
  // published digest, so an update check finds nothing newer and this script stays in place.
  testing::write_script(rig.w / "ytdlp" / "yt-dlp_macos", kProbeTool, 100001);
  fs::create_directories(rig.w / "ytdlp" / "_internal");
  (void)files::write_file(rig.w / "ytdlp" / ".sha", rig.releases.ytdlp_sha);

  auto video = ytdlp_probe_json(*rig.store, "https://example.com/v", "", std::nullopt);
  ASSERT_TRUE(video.value) << video.error.code << " " << video.error.detail;
  // The script prints this object over two lines, so the output has to be parsed as a whole and
  // not line by line.
  EXPECT_EQ((*video.value)["title"], "T");
  // The script succeeds here only if it is passed --cookies-from-browser firefox, so a value
  // proves that the browser choice reached the command line.
  EXPECT_TRUE(ytdlp_probe_json(*rig.store, "https://example.com/cookies", "", std::string("firefox")).value);

  struct Case {
    const char* link;
    LdError error;
  };
  const Case cases[] = {
      {"https://example.com/playlist", {"playlist", ""}},
      {"https://example.com/live", {"live", ""}},
      {"https://example.com/upcoming", {"live", "is_upcoming"}},
      {"https://example.com/garbled", {"unknown", ""}},
      {"https://example.com/odd", {"unknown", "ERROR: [generic] something odd happened"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto probe = ytdlp_probe_json(*rig.store, c.link, "", std::nullopt);
    EXPECT_FALSE(probe.value);
    EXPECT_EQ(probe.error, c.error);
  }
  // Two of the links end as unknown, garbled and odd, but the second falls within 1,800 s of the
  // first check and sends no request.
  EXPECT_EQ(rig.releases.requests_to("/yt/SHA2-256SUMS"), 1u) << "one unthrottled update for the unknown failures";

  // Without the executable the probe can't start, and it has to say no_tools instead of unknown.
  fs::remove(rig.w / "ytdlp" / "yt-dlp_macos");
  const auto missing = ytdlp_probe_json(*rig.store, "https://example.com/v", "", std::nullopt);
  EXPECT_EQ(missing.error.code, "no_tools");
  EXPECT_FALSE(missing.error.detail.empty());
}

TEST(YtdlpProbeJson, RetriedOnceWithTheNewBuildAfterAnUnknownFailure) {
  // The published build answers with this object, while the installed one below fails each time.
  // Only an update followed by a second run can produce the id.
  ToolRig rig({}, "echo '{\"id\":\"fresh\"}'");
  testing::write_script(rig.w / "ytdlp" / "yt-dlp_macos", "echo 'ERROR: odd' >&2; exit 1", 100001);
  fs::create_directories(rig.w / "ytdlp" / "_internal");
  (void)files::write_file(rig.w / "ytdlp" / ".sha", std::string(64, '0'));
  testing::write_deno(rig.w);
  const auto probe = ytdlp_probe_json(*rig.store, "https://example.com/v", "", std::nullopt);
  ASSERT_TRUE(probe.value) << probe.error.code << " " << probe.error.detail;
  EXPECT_EQ((*probe.value)["id"], "fresh");
  EXPECT_EQ(read_tool_sha(rig.w / "ytdlp"), rig.releases.ytdlp_sha);
}

TEST(YtdlpProbeJson, CancelAndSilence) {
  ToolRig rig;
  // The background sleep inherits the script's output. Ending just the shell would leave that
  // output open for up to 30 s, so the sleep has to be stopped along with it.
  testing::write_script(rig.w / "ytdlp" / "yt-dlp_macos", "sleep 30 & wait", 100001);
  fs::create_directories(rig.w / "ytdlp" / "_internal");
  // The mark is set before the probe starts, so a cancellation that comes early must not be lost.
  rig.store->set_cancel_mark("job1", true);
  const auto canceled = ytdlp_probe_json(*rig.store, "https://example.com/v", "job1", std::nullopt);
  EXPECT_EQ(canceled.error, (LdError{"canceled", ""}));
  // The 50 ms-a-reading clock passes two minutes after 2,400 readings: one per tick is far too
  // slow, so jump it.
  rig.store->set_cancel_mark("job1", false);
  std::thread jump([&] {
    std::this_thread::sleep_for(200ms);
    // 3000 ticks of 50 ms are 150 s, past the two-minute limit. The 200 ms wait lets the probe
    // start its silence timer first, since a jump before that would not count towards it.
    rig.ticks += 3000;
  });
  // No job id is given, so a cancellation mark can't end this probe and only the silence limit
  // can.
  const auto silent = ytdlp_probe_json(*rig.store, "https://example.com/v", "", std::nullopt);
  jump.join();
  EXPECT_EQ(silent.error, (LdError{"network", "разбор не ответил за 2 мин"}));
}

}  // namespace
}  // namespace zv::linkdl
