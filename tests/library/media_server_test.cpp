// The sound files' http server: only listed files, whole or one range, the token in the path.

#include "library/media_server.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/local_files.h"
#include "tests/library/library_fixture.h"
#include "tests/support/raw_http.h"
#include "tests/support/temp_home.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::body_of;
using zv::testing::raw_exchange;
using zv::testing::status_of;
using zv::library::testing::write_file;

// Only the path is filled in; the tests that need a trim add it themselves.
SoundEntry entry(const fs::path& path) {
  SoundEntry e;
  e.path = path.string();
  return e;
}

// Starts the server through base_url() and takes the address apart, so that tests can send raw
// requests with a path of their own making.
class LibraryMediaServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto got = media.base_url();
    ASSERT_TRUE(got) << got.error();
    base = *got;
    const auto port_at = base.find(':', 7) + 1;
    port = static_cast<std::uint16_t>(std::stoi(base.substr(port_at)));
    path_part = base.substr(base.find('/', port_at));  // "/sfx/<token>"
  }

  // The request line's path for a file, as the page makes it.
  std::string target(const fs::path& file) const {
    // Swaps only the prefix, so the file's part keeps the form local_file_url gave it.
    return path_part + local_file_url(file).substr(local_file_url_prefix.size());
  }

  // `extra` must be whole header lines, each ending in \r\n, because the blank line that closes
  // the headers follows directly.
  std::string get(const std::string& path, const std::string& extra = "", const std::string& method = "GET") const {
    return raw_exchange(port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
  }

  zv::testing::TempHome home;
  LibraryMedia media;
  std::string base;
  std::string path_part;
  std::uint16_t port = 0;
};

TEST_F(LibraryMediaServer, ServesOnlyListedFilesWholeOrOneRange) {
  EXPECT_EQ(media.base_url().value(), base) << "one server for the program's life";
  EXPECT_EQ(media.origin(), "http://127.0.0.1:" + std::to_string(port));
  const fs::path sound = home.path() / "Sounds" / "a b #1.wav";
  const fs::path other = home.path() / "Sounds" / "unlisted.wav";
  const fs::path trimmed = home.path() / "trims" / "a.wav";
  const fs::path text = home.path() / "Sounds" / "notes.txt";
  std::string bytes;
  // The repeating alphabet makes a shifted range visible: 300000 % 26 is 12, so the part asked for
  // below must begin with 'm'.
  for (int i = 0; i < 700'000; ++i) bytes += static_cast<char>('a' + i % 26);
  write_file(sound, bytes);
  write_file(other, "RIFF");
  write_file(trimmed, "trimmed");
  write_file(text, "secret");

  EXPECT_EQ(status_of(get(target(sound))), 404) << "nothing is listed yet";
  SoundEntry with_trim = entry(sound);
  with_trim.trim = TrimInfo{.path = trimmed.string(), .lead = 0, .tail = 0, .dur = 1};
  // The text file is listed on purpose: its refusal is then 403 for its kind, apart from the 404
  // of a file that is not listed.
  media.take_listing(false, {with_trim, entry(text)});
  EXPECT_TRUE(media.listed(sound.string()));
  EXPECT_FALSE(media.listed(other.string()));

  const std::string whole = get(target(sound));
  ASSERT_EQ(status_of(whole), 200) << whole.substr(0, 200);
  EXPECT_EQ(body_of(whole), bytes);
  EXPECT_NE(whole.find("Content-Length: 700000\r\n"), std::string::npos);
  EXPECT_NE(whole.find("Access-Control-Allow-Origin: zv://app\r\n"), std::string::npos);
  EXPECT_NE(whole.find("Content-Type: audio/"), std::string::npos);

  // Both ends of a range are included, so 300000-300009 is 10 bytes.
  const std::string part = get(target(sound), "Range: bytes=300000-300009\r\n");
  ASSERT_EQ(status_of(part), 206);
  EXPECT_EQ(body_of(part), bytes.substr(300000, 10));
  EXPECT_NE(part.find("Content-Range: bytes 300000-300009/700000\r\n"), std::string::npos);
  // The start lies past the 700000 bytes, so there is nothing to send; the answer names the full
  // size instead of a range.
  const std::string beyond = get(target(sound), "Range: bytes=800000-\r\n");
  EXPECT_EQ(status_of(beyond), 416);
  EXPECT_NE(beyond.find("Content-Range: bytes */700000\r\n"), std::string::npos);

  const std::string head = get(target(sound), "", "HEAD");
  EXPECT_EQ(status_of(head), 200);
  EXPECT_EQ(body_of(head), "");
  EXPECT_EQ(status_of(get(target(sound), "", "POST")), 405);

  EXPECT_EQ(body_of(get(target(trimmed))), "trimmed") << "a listed sound's trimmed copy";
  EXPECT_EQ(status_of(get(target(other))), 404) << "a sound beside a listed one";
  EXPECT_EQ(status_of(get(target(text))), 403) << "listed, but not a media file";
  std::string wrong_token = target(sound);
  // "/sfx/" takes places 0 to 4, so index 6 is inside the token. Changing one character keeps the
  // length and shape of the path.
  wrong_token[6] = wrong_token[6] == '0' ? '1' : '0';
  EXPECT_EQ(status_of(get(wrong_token)), 404);
  // 5 steps over "/sfx/" and 33 over the token part behind it.
  EXPECT_EQ(status_of(get("/sfx/" + target(sound).substr(5 + 33))), 404) << "no token";

  // A later listing of the section replaces its files; the other section's stay.
  media.take_listing(true, {entry(other)});
  // An empty listing still counts as one: it withdraws the sounds listed before.
  media.take_listing(false, {});
  EXPECT_EQ(status_of(get(target(sound))), 404);
  EXPECT_EQ(status_of(get(target(other))), 200);
}

// The link is listed and ends in .wav, so neither the list nor its own name stops the request. The
// refusal has to come from looking at what the path leads to.
TEST_F(LibraryMediaServer, ALinkNamedLikeASoundDoesNotHandOutItsTarget) {
  const fs::path secret = home.path() / "secret.key";
  write_file(secret, "key");
  const fs::path link = home.path() / "Sounds" / "x.wav";
  fs::create_directories(link.parent_path());
  fs::create_symlink(secret, link);
  media.take_listing(false, {entry(link)});
  EXPECT_EQ(status_of(get(target(link))), 403);
}

}  // namespace
}  // namespace zv::library
