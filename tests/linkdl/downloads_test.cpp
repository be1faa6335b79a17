/*
 * Checks downloading with a digest, fetching text, and staging a yt-dlp release, against a local
 * FakeService that can also cut a body short or stall. stage_ytdlp_update fetches the archive,
 * compares its digest with the expected one, and unpacks it into "ytdlp.new" with the digest
 * recorded beside the files. The tests follow that order, checking after each kind of failure what
 * is left on disk.
 */
#include "linkdl/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "linkdl/staging.h"
#include "tests/linkdl/tool_fixtures.h"
#include "tests/support/fake_service.h"
#include "tests/support/scratch_dir.h"

namespace zv::linkdl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::testing::BodyDelivery;
using zv::testing::FakeService;
using zv::testing::Reply;
using zv::testing::ScratchDir;
using zv::testing::read_text;

// Takes the digest from the system's sha256sum, so the code under test is not compared with
// itself. The path is put in single quotes and must not contain one.
std::string sha256_of_file(const fs::path& p) {
  const std::string command = "sha256sum '" + p.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // 64 hex digits and a closing zero; the file name that sha256sum prints after them is not read.
  char buffer[65] = {};
  const std::size_t n = std::fread(buffer, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(buffer, n);
}

// The asset name is joined straight onto the release address, so that address must end with a
// slash.
ToolSources sources_at(const std::string& release) {
  ToolSources sources;
  sources.ytdlp_release = release;
  sources.ytdlp_asset = "yt-dlp_macos.zip";
  return sources;
}

HttpClient client(LinkHttpLimits limits = {}) { return std::move(link_http_client(limits)).value(); }

TEST(DownloadWithSha256, DigestOfWhatArrivedAndTheFailuresItTellsApart) {
  FakeService service;
  ScratchDir dir;
  const fs::path file = dir.path() / "f.download";
  // Three pieces of 65536 bytes hold 196608, so 200000 bytes need at least four, the number
  // expected below.
  const std::string big(200000, 'z');
  service.on("GET", "/big", Reply{200, big, "application/octet-stream"});
  service.on("GET", "/missing", Reply{404, "no", "text/plain"});
  service.on("GET", "/empty", Reply{200, "", "application/octet-stream"});
  service.on("GET", "/short", Reply{.status = 200, .body = std::string(900, 's'), .content_type = "application/zip",
                                    .delivery = BodyDelivery::short_of_announced, .announced_bytes = 1000});
  service.on("GET", "/chunked", Reply{.status = 200, .body = std::string(900, 's'), .content_type = "application/zip",
                                      .delivery = BodyDelivery::chunked});

  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  auto digest = download_with_sha256(client(), service.base_url() + "/big", file,
                                     [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(*digest, sha256_of_file(file));
  EXPECT_EQ(read_text(file), big);
  ASSERT_GE(progress.size(), 4u) << "pieces of at most 64 KiB";
  // Progress reports a running total, so the difference from the previous report is the size of
  // one piece.
  std::uint64_t previous = 0;
  for (auto [done, total] : progress) {
    EXPECT_LE(done - previous, 65536u);
    EXPECT_TRUE(total == 0 || total == big.size()) << "the announced length once it is known";
    previous = done;
  }
  EXPECT_EQ(previous, big.size());
  EXPECT_EQ(progress.back().second, big.size());

  const fs::path not_written = dir.path() / "404.download";
  auto missing = download_with_sha256(client(), service.base_url() + "/missing", not_written, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "HTTP 404");
  // The status is known before the body, so an error page must not end up in the target file.
  EXPECT_FALSE(fs::exists(not_written));

  auto empty = download_with_sha256(client(), service.base_url() + "/empty", dir.path() / "e", {});
  ASSERT_TRUE(empty) << empty.error();
  // The digest of zero bytes: an empty body counts as a successful download and still creates its
  // file.
  EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(fs::exists(dir.path() / "e"));

  // 900 bytes arrive where 1000 were announced, which must be told apart from a complete download.
  auto short_body = download_with_sha256(client(), service.base_url() + "/short", dir.path() / "s", {});
  ASSERT_FALSE(short_body);
  EXPECT_EQ(short_body.error(), "оборвалось");

  // The same 900 bytes without an announced length are complete once the last chunk has come.
  auto chunked = download_with_sha256(client(), service.base_url() + "/chunked", dir.path() / "c", {});
  ASSERT_TRUE(chunked) << chunked.error();
  EXPECT_EQ(*chunked, sha256_of_file(dir.path() / "c"));
}

TEST(DownloadWithSha256, AStalledServerEndsAtTheClientsLimit) {
  FakeService service;
  ScratchDir dir;
  service.on("GET", "/stall", Reply{.status = 200, .body = "part", .content_type = "application/zip",
                                    .delivery = BodyDelivery::stall_after_body});
  const auto started = std::chrono::steady_clock::now();
  // The server sends four bytes and then nothing more, so only the total limit of 400 ms can end
  // the call. The 10 s bound below is loose on purpose: it separates a timeout from a hang, even
  // on a slow machine.
  auto stalled = download_with_sha256(client({.connect = 2s, .total = 400ms}), service.base_url() + "/stall",
                                      dir.path() / "x", {});
  EXPECT_FALSE(stalled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(FetchText, BodyOrStatus) {
  FakeService service;
  service.on("GET", "/sums", Reply{200, "abc  yt-dlp_macos.zip\n", "text/plain"});
  service.on("GET", "/gone", Reply{410, "", "text/plain"});
  EXPECT_EQ(*fetch_text(client(), service.base_url() + "/sums"), "abc  yt-dlp_macos.zip\n");
  EXPECT_EQ(fetch_text(client(), service.base_url() + "/gone").error(), "HTTP 410");
}

// A release archive with hostile entries beside the real ones.
std::string make_release_zip(const fs::path& path) {
  // A create_system of 3 marks an entry as made on Unix, where the upper 16 bits of external_attr
  // hold the file mode. ZipInfo cuts a name at a NUL byte, so that name is first written as "nulX"
  // and patched in the finished archive; both forms are four bytes long, so the offsets inside
  // stay right.
  const std::string script = R"PY(
import sys, zipfile
out = sys.argv[1]
z = zipfile.ZipFile(out, 'w')
def add(name, data, mode=None):
    i = zipfile.ZipInfo(name)
    i.create_system = 3
    if mode is not None:
        i.external_attr = mode << 16
    z.writestr(i, data)
add('yt-dlp_macos', b'#!/bin/sh\necho staged\n', 0o100700)
add('_internal/', b'', 0o40755)
add('_internal/lib.so', b'lib', 0o104700)
add('plain.txt', b'no mode')
add('../escape.txt', b'x')
add('/abs.txt', b'x')
add('_internal/../../up.txt', b'x')
add('link', b'../../outside', 0o120777)
add('nulX../../nul.txt', b'x')
z.close()
data = open(out, 'rb').read().replace(b'nulX', b'nul\x00')
open(out, 'wb').write(data)
)PY";
  // The script lands beside the archive, outside the staging folder whose entries are counted
  // later.
  const fs::path maker = path.parent_path() / "make_zip.py";
  (void)files::write_file(maker, script);
  const std::string command = "python3 '" + maker.string() + "' '" + path.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return sha256_of_file(path);
}

// lstat does not follow links, so an unpacked symbolic link would show up as one. The result
// includes the file type bits, hence the 07777 mask where just the permissions are compared.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

TEST(StageYtdlp, UnpacksOnlySafeEntriesAndWritesTheShaLast) {
  ScratchDir dir;
  const fs::path source = dir.path() / "served.zip";
  // Three levels deep, so that an entry climbing out with "../" would still land inside the
  // scratch folder, where the checks can see it.
  const fs::path w = dir.path() / "a" / "b" / "linkdl";
  fs::create_directories(w);
  const std::string digest = make_release_zip(source);
  FakeService service;
  service.on("GET", "/rel/yt-dlp_macos.zip", Reply{200, read_text(source), "application/zip"});
  ToolLocks locks;
  ToolSources sources;
  sources.ytdlp_release = service.base_url() + "/rel/";
  sources.ytdlp_asset = "yt-dlp_macos.zip";

  auto staged = stage_ytdlp_update(w, locks, client(), sources, digest, {});
  ASSERT_TRUE(staged) << staged.error();
  const fs::path n = w / "ytdlp.new";
  EXPECT_EQ(read_tool_sha(n), digest);
  // The program was packed as 0700 and must come out as 0755.
  EXPECT_EQ(mode_of(n / "yt-dlp_macos") & 07777, 0755u);
  // Packed as 04700: the owner's rights stay and the set-user-id bit goes.
  EXPECT_EQ(mode_of(n / "_internal" / "lib.so") & 07777, 0700u) << "no set-id bits";
  EXPECT_TRUE(S_ISREG(mode_of(n / "link"))) << "a link is stored as a plain file";
  EXPECT_EQ(read_text(n / "plain.txt"), "no mode");
  EXPECT_FALSE(fs::exists(w / "ytdlp.zip.download"));
  for (const fs::path& outside : {w / "escape.txt", w.parent_path() / "escape.txt", w / "abs.txt", w / "up.txt",
                                  w.parent_path() / "up.txt", w.parent_path() / "nul.txt", w / "nul.txt"}) {
    EXPECT_FALSE(fs::exists(outside)) << outside;
  }
  // Counting everything below the folder also catches an entry unpacked under a name the list
  // above does not foresee.
  std::size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(w); it != fs::recursive_directory_iterator(); ++it) ++entries;
  // ytdlp.new, yt-dlp_macos, _internal, lib.so, plain.txt, link, .sha and at most the cut-off nul entry.
  EXPECT_LE(entries, 8u);

  // The same digest again downloads nothing.
  const auto requests = service.request_count();
  // The digest recorded in the staging matches the wanted one, so the call succeeds before it
  // contacts the server.
  ASSERT_TRUE(stage_ytdlp_update(w, locks, client(), sources, digest, {}));
  EXPECT_EQ(service.request_count(), requests);
}

TEST(StageYtdlp, ABadDigestLeavesNoArchiveAndTheStagedBuildUntouched) {
  ScratchDir dir;
  const fs::path w = dir.path();
  // Stands for a build staged by an earlier run, whose recorded digest shows below whether it was
  // touched.
  testing::write_ytdlp_build(w / "ytdlp.new", "earlier", "1111");
  FakeService service;
  service.on("GET", "/rel/yt-dlp_macos.zip", Reply{200, "not the archive", "application/zip"});
  service.on("GET", "/gone/yt-dlp_macos.zip", Reply{404, "", "text/plain"});
  ToolLocks locks;
  // No body served here has a digest of 64 letters "a", so the comparison fails after a complete
  // download, before anything is unpacked.
  auto bad = stage_ytdlp_update(w, locks, client(), sources_at(service.base_url() + "/rel/"),
                                std::string(64, 'a'), {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "sha256 yt-dlp не сошлась");
  EXPECT_FALSE(fs::exists(w / "ytdlp.zip.download"));
  EXPECT_EQ(read_tool_sha(w / "ytdlp.new"), "1111");
  auto missing = stage_ytdlp_update(w, locks, client(), sources_at(service.base_url() + "/gone/"),
                                    std::string(64, 'a'), {});
  EXPECT_EQ(missing.error(), "HTTP 404");
  EXPECT_FALSE(fs::exists(w / "ytdlp.zip.download"));

  // An archive that does not unpack removes the staging and returns the reader's error.
  service.on("GET", "/rel/yt-dlp_macos.zip", Reply{200, "PK\x03\x04 broken", "application/zip"});
  // Holds the same bytes as the served reply just to get their digest, so the comparison passes
  // and the failure comes from unpacking.
  const fs::path probe = dir.path() / "broken.zip";
  (void)files::write_file(probe, std::string("PK\x03\x04 broken"));
  auto broken = stage_ytdlp_update(w, locks, client(), sources_at(service.base_url() + "/rel/"),
                                   sha256_of_file(probe), {});
  EXPECT_FALSE(broken);
  // Once unpacking has begun, the earlier staged build is gone as well, not only the broken one.
  EXPECT_FALSE(fs::exists(w / "ytdlp.new"));
}

}  // namespace
}  // namespace zv::linkdl
