/*
 * Checks the asset table, the lookups on it, the policy header text and the packer that writes
 * such a table. The first tests compare the table served by all_assets and find_asset with the
 * source tree, entry by entry, and then feed decompress entries altered on copies. The content
 * type and policy tests are plain input and answer cases, with directives_of splitting a policy so
 * that single directives can be compared. The packer tests build a small tree in a temporary home,
 * run the separate packer program on it and read its output with read_asset_table, so writer and
 * reader are held to the same format.
 */
#include "platform/assets.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Binary mode keeps line ends and other bytes as stored. A file that cannot be opened reads as an
// empty string, not as an error.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing parent folders are created first. The unnamed stream closes at the end of its statement,
// so the bytes are in the file before a packer run starts.
void write_bytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The files the table must hold: everything under ui/ but names beginning with ".", and the
// published libraries' files listed in tools/vendor_assets.txt.
std::map<std::string, fs::path> ui_files(const fs::path& root) {
  // A map, because its keys come out in byte order, the order the table is compared in.
  std::map<std::string, fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // For a folder, turning recursion off skips everything below it, so the files inside ".git"
    // are never seen. For a plain file the call changes nothing and the entry is just passed over.
    if (it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    // The key is the path below root with forward slashes and a leading one: ui/assets/pixel.png
    // becomes "/assets/pixel.png".
    if (it->is_regular_file()) files["/" + it->path().lexically_relative(root).generic_string()] = it->path();
  }
  // The list lies beside ui/, in the parent's tools folder. If it cannot be opened, the loop ends
  // at once and adds nothing.
  std::ifstream list(root.parent_path() / "tools" / "vendor_assets.txt");
  for (std::string line; std::getline(list, line);) {
    const auto space = line.find(' ');
    // Only lines of the form "/served/path file" count; blank lines and lines without a leading
    // slash or a space are passed over.
    if (!line.starts_with("/") || space == std::string::npos) continue;
    // Split at the first space: "/lib/a.js vendor/a.js" would serve vendor/a.js, taken from the
    // folder that holds ui/, as "/lib/a.js". A path already in the map gets the listed file
    // instead.
    files[line.substr(0, space)] = root.parent_path() / line.substr(space + 1);
  }
  return files;
}

// Runs both ways: comparing the path lists finds missing and surplus entries, and the loop then
// checks the type, size and content of each expected file.
TEST(Assets, EveryUiFileIsInTheTableWithItsExactBytes) {
  const auto expected = ui_files(fs::path(ZV_SOURCE_DIR) / "ui");
  // Without this, an empty tree and an empty table would agree and the test would prove nothing.
  ASSERT_FALSE(expected.empty());

  const auto table = all_assets();
  std::vector<std::string> paths;
  for (const auto& asset : table) paths.emplace_back(asset.path);
  // The comparison below covers order too, as the expected paths are sorted. This line tells a
  // wrong order apart from a wrong set of files.
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  std::vector<std::string> expected_paths;
  for (const auto& [path, file] : expected) expected_paths.push_back(path);
  EXPECT_EQ(paths, expected_paths);

  for (const auto& [path, file] : expected) {
    SCOPED_TRACE(path);
    const Asset* asset = find_asset(path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, path);
    EXPECT_EQ(asset->content_type, content_type_for(path));
    const auto bytes = read_bytes(file);
    // The size in an entry is that of the original file, not of its compressed stream.
    EXPECT_EQ(asset->size, bytes.size());
    auto decoded = decompress(*asset);
    // Has to stop the test on failure, because the next line reads the decoded value.
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_TRUE(*decoded == bytes);  // not EXPECT_EQ: a mismatch would print megabytes
  }
}

TEST(Assets, ServesThePagesAndABinaryImage) {
  const Asset* index = find_asset("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  ASSERT_NE(find_asset("/quick.html"), nullptr);

  const Asset* pixel = find_asset("/assets/pixel.png");
  ASSERT_NE(pixel, nullptr);
  EXPECT_EQ(pixel->content_type, "image/png");
  auto bytes = decompress(*pixel);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The eight-byte PNG signature. Its high byte, CR LF pair and 0x1A would not survive handling as
  // text. The escape \x89 ends before the P, which is no hex digit.
  EXPECT_TRUE(bytes->starts_with("\x89PNG\r\n\x1a\n"));
}

// Lookup is an exact match on the stored path: no normalising, no case folding, no query
// stripping. Most of the refused strings are near misses of entries that do exist, so any tidying
// of the input would turn a null answer into a hit.
TEST(Assets, FindsOnlyPlainPaths) {
  // The s suffix on the last entry keeps its NUL; as a plain literal it would shrink to
  // "/index.html", which is found.
  const std::vector<std::string> refused = {
      "",
      "/",
      "index.html",
      "/./index.html",
      "/assets/../index.html",
      "/../index.html",
      "/..",
      "//index.html",
      "/assets//pixel.png",
      "/index.html/",
      "/INDEX.HTML",
      "/index%2Ehtml",  // nothing is decoded
      "/index.html?x=1",
      "/index.html\0"s,
  };
  for (const auto& path : refused) {
    EXPECT_EQ(find_asset(path), nullptr) << path;
  }
  // A path that must be found, so the refusals above cannot come from an empty table.
  EXPECT_NE(find_asset("/assets/pixel.png"), nullptr);
}

TEST(Assets, DecompressRefusesABrokenEntry) {
  const Asset* pixel = find_asset("/assets/pixel.png");
  ASSERT_NE(pixel, nullptr);

  // The entries are altered on copies, so the table's own entry stays intact for other tests. A
  // stated size one byte too large and one too small must both fail: the decoded length has to
  // match exactly.
  Asset longer = *pixel;
  longer.size += 1;
  Asset shorter = *pixel;
  shorter.size -= 1;
  Asset cut = *pixel;
  cut.compressed = cut.compressed.substr(0, cut.compressed.size() / 2);
  // An entry only points at its compressed bytes, so this string must stay alive for as long as
  // noise is used.
  const std::string garbage = "not brotli at all";
  Asset noise = *pixel;
  noise.compressed = garbage;

  for (const Asset& broken : {longer, shorter, cut, noise}) {
    auto result = decompress(broken);
    ASSERT_FALSE(result.ok());
    // The four kinds of damage give one and the same message, which names the asset.
    EXPECT_EQ(result.error(), "asset /assets/pixel.png does not decompress");
  }
}

struct TypeCase {
  std::string name;
  std::string type;
};

// The type comes from what follows the last dot of the last path component, ignoring case. So
// "archive.tar.gz" is judged by "gz", which has no type here, and gets application/octet-stream,
// as do names with no extension or an empty one.
TEST(Assets, ContentTypeFollowsTheExtensionInAnyCase) {
  const std::vector<TypeCase> cases = {
      {"index.html", "text/html; charset=utf-8"},
      {"/assets/main.js", "text/javascript; charset=utf-8"},
      {"lib.mjs", "text/javascript; charset=utf-8"},
      {"main.css", "text/css; charset=utf-8"},
      {"effects.json", "application/json"},
      {"notes.txt", "text/plain; charset=utf-8"},
      {"icon.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"A.PNG", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.JPEG", "image/jpeg"},
      {"a.webp", "image/webp"},
      {"a.gif", "image/gif"},
      {"a.bmp", "image/bmp"},
      {"favicon.ico", "image/x-icon"},
      {"manrope.woff2", "font/woff2"},
      {"manrope.woff", "font/woff"},
      {"a.ttf", "font/ttf"},
      {"a.otf", "font/otf"},
      {"a.wav", "audio/wav"},
      {"a.Mp3", "audio/mpeg"},
      {"a.ogg", "audio/ogg"},
      {"a.opus", "audio/ogg"},
      {"a.flac", "audio/flac"},
      {"a.m4a", "audio/mp4"},
      {"a.aac", "audio/aac"},
      {"a.aif", "audio/aiff"},
      {"a.AIFF", "audio/aiff"},
      {"a.wma", "audio/x-ms-wma"},
      {"logo2.mp4", "video/mp4"},
      {"a.m4v", "video/mp4"},
      {"a.mov", "video/quicktime"},
      {"a.webm", "video/webm"},
      {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"a.", "application/octet-stream"},
      {"/assets/page.html/data", "application/octet-stream"},  // only the last component counts
      {"a.html.bak", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
  }
}

// directive name -> its sources, each directive required to appear once.
std::map<std::string, std::string> directives_of(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  // The bound is inclusive, so a policy ending in ";" yields one more, empty part. That part lands
  // in the map under an empty name, where the callers' checks of names or count notice it.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    auto part = policy.substr(start, end - start);
    // For an empty or all-blank part the search gives npos, and erasing that many characters
    // clears it.
    part.erase(0, part.find_first_not_of(' '));
    const auto space = part.find(' ');
    // A directive without sources has no space; substr with npos then takes the whole part as the
    // name.
    const auto name = part.substr(0, space);
    // emplace keeps the first entry and reports false for a repeat, which fails the test here
    // instead of hiding the second one.
    EXPECT_TRUE(out.emplace(name, space == std::string::npos ? "" : part.substr(space + 1)).second)
        << "twice: " << name;
    start = end + 1;
  }
  return out;
}

TEST(Assets, ContentSecurityPolicyHasEachDirectiveOnce) {
  // The whole text is compared first, which also fixes the order of directives and sources; the
  // set below then lists the names that must be there.
  const std::string policy = content_security_policy("https://zelvo.studio");
  EXPECT_EQ(policy,
            "default-src 'self'; "
            "script-src 'self' 'unsafe-inline'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: zv-file: https://zelvo.studio; "
            "media-src 'self' blob: zv-file: https://zelvo.studio http://127.0.0.1:*; "
            "font-src 'self' data: zv-file:; "
            "connect-src 'self' zv-file: https://zelvo.studio ws://localhost:3421 http://localhost:3421; "
            "object-src 'none'; "
            "base-uri 'self'; "
            "frame-src 'none'");
  const auto directives = directives_of(policy);
  const std::set<std::string> names = {"default-src", "script-src", "style-src",  "img-src",  "media-src",
                                       "font-src",    "connect-src", "object-src", "base-uri", "frame-src"};
  std::set<std::string> found;
  for (const auto& [name, sources] : directives) found.insert(name);
  EXPECT_EQ(found, names);
}

struct OriginCase {
  std::string service_url;
  std::string origin;  // empty: left out of the policy
};

// Only scheme, host and port of the service URL may enter the policy; path, query and fragment are
// cut off. The scheme is lowercased while the host keeps its case. A URL that is not plain http or
// https, has no host, or carries user data or a semicolon adds nothing, and the rest of the policy
// stays as it is.
TEST(Assets, ContentSecurityPolicyTakesOnlyTheServiceOrigin) {
  const std::vector<OriginCase> cases = {
      {"https://zelvo.studio", "https://zelvo.studio"},
      {"https://zelvo.studio/api/v2/", "https://zelvo.studio"},
      {"http://127.0.0.1:45123", "http://127.0.0.1:45123"},
      {"http://127.0.0.1:45123/base?x#y", "http://127.0.0.1:45123"},
      {"HTTPS://Zelvo.Studio", "https://Zelvo.Studio"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"https://zelvo.studio; script-src *", ""},
      {"https://user:pw@zelvo.studio", ""},
      {"javascript:alert(1)", ""},
      {"ftp://zelvo.studio", ""},
      {"https://", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service_url);
    const auto directives = directives_of(content_security_policy(c.service_url));
    // Ten directives for each URL, accepted or not. Stopping here also keeps at() below from
    // throwing on a missing name.
    ASSERT_EQ(directives.size(), 10u);
    // The space belongs to the origin, so a URL that is left out leaves no double space behind.
    const std::string with = c.origin.empty() ? "" : " " + c.origin;
    EXPECT_EQ(directives.at("img-src"), "'self' data: blob: zv-file:" + with);
    EXPECT_EQ(directives.at("media-src"), "'self' blob: zv-file:" + with + " http://127.0.0.1:*");
    EXPECT_EQ(directives.at("connect-src"),
              "'self' zv-file:" + with + " ws://localhost:3421 http://localhost:3421");
    EXPECT_EQ(directives.at("script-src"), "'self' 'unsafe-inline'");
  }
}

// The sound files' loopback server joins connect-src alone, by its exact origin, by the same rule.
TEST(Assets, ContentSecurityPolicyLetsThePagesFetchTheMediaServer) {
  const auto with = directives_of(content_security_policy("https://zelvo.studio", "http://127.0.0.1:41234"));
  EXPECT_EQ(with.at("connect-src"),
            "'self' zv-file: https://zelvo.studio http://127.0.0.1:41234 ws://localhost:3421 http://localhost:3421");
  EXPECT_EQ(with.at("media-src"), "'self' blob: zv-file: https://zelvo.studio http://127.0.0.1:*");
  EXPECT_EQ(with.at("img-src"), "'self' data: blob: zv-file: https://zelvo.studio");
  // A refused media origin drops out alone; the service origin before it stays.
  for (const std::string bad : {"", "http://127.0.0.1:1; script-src *", "javascript:x"}) {
    EXPECT_EQ(directives_of(content_security_policy("https://zelvo.studio", bad)).at("connect-src"),
              "'self' zv-file: https://zelvo.studio ws://localhost:3421 http://localhost:3421")
        << bad;
  }
}

// The packer itself, on a folder made for the test, read back with the program's own reader.
class AssetsPacker : public ::testing::Test {
 protected:
  fs::path ui() const { return home_.path() / "ui"; }
  fs::path out() const { return home_.path() / "assets.bin"; }

  // Returns the packer's exit code, or -1 when it did not exit normally. The command goes through
  // a shell, so the paths are quoted and must not contain a single quote.
  int pack() const {
    const std::string packer = std::string(ZV_BINARY_DIR) + "/tools/zv_pack_assets";
    const std::string command = "'" + packer + "' '" + ui().string() + "' '" + out().string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Each test gets its own fixture object and with it a new folder.
  zv::testing::TempHome home_;
};

TEST_F(AssetsPacker, PacksSortedDedupedAndReadsBack) {
  // The fixed seed gives the same bytes on each run. Random bytes hardly compress, which the size
  // check below relies on.
  std::mt19937 random(7);
  std::string noise(300'000, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  // The map's order is the one the table must have: "/assets/logo-CPfeyRsz.png" comes before
  // "/assets/logo.png" because "-" sorts before ".".
  const std::map<std::string, std::string> files = {
      {"/index.html", "<!doctype html><p>Привет</p>"},
      {"/assets/logo-CPfeyRsz.png", noise},
      {"/assets/logo.png", noise},
      {"/assets/empty.txt", ""},
      {"/assets/deep/er/x.json", std::string(100'000, 'a')},
  };
  // Joined as strings on purpose: the path operator "/" would let the absolute "/index.html"
  // replace the folder.
  for (const auto& [path, bytes] : files) write_bytes(ui().string() + path, bytes);
  // The three kinds of dot name: a file at the top, a folder whose content has a plain name, and a
  // file further down.
  write_bytes(ui() / ".hidden.html", "left out");
  write_bytes(ui() / ".git" / "config", "left out");
  write_bytes(ui() / "assets" / ".index.html.swp", "left out");

  ASSERT_EQ(pack(), 0);
  const std::string blob = read_bytes(out());
  auto table = read_asset_table(blob);
  ASSERT_TRUE(table.ok()) << table.error();

  // Must stop on a mismatch, since the loop advances the expected iterator once per table entry
  // and would run past its end.
  ASSERT_EQ(table->size(), files.size());
  auto expected = files.begin();
  for (const auto& asset : *table) {
    SCOPED_TRACE(expected->first);
    EXPECT_EQ(asset.path, expected->first);
    EXPECT_EQ(asset.size, expected->second.size());
    auto bytes = decompress(asset);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_TRUE(*bytes == expected->second);
    ++expected;
  }
  // The two names of one picture share a stream, and the repeated letters shrank.
  std::map<std::string_view, const Asset*> by_path;
  for (const auto& asset : *table) by_path[asset.path] = &asset;
  EXPECT_EQ(by_path.at("/assets/logo-CPfeyRsz.png")->compressed.data(),
            by_path.at("/assets/logo.png")->compressed.data());
  // Two copies of the picture would need about 600,000 bytes. Staying below 310,000 shows one
  // stored copy, with 10,000 to spare for the header, the index and the small files.
  EXPECT_LT(blob.size(), noise.size() + 10'000);
  EXPECT_LT(by_path.at("/assets/deep/er/x.json")->compressed.size(), 1000u);

  // The same tree packs to the same bytes.
  ASSERT_EQ(pack(), 0);
  EXPECT_TRUE(read_bytes(out()) == blob);
}

// Each name holds something a URL would have to escape: a space, "#", "%" or letters beyond ASCII.
// As lookup decodes nothing, such a file could not be reached, and the packer fails instead of
// storing it.
TEST_F(AssetsPacker, RefusesNamesThatWouldNeedDecoding) {
  for (const std::string name : {"my page.html", "a#b.png", "100%.css", "шрифт.woff2"}) {
    SCOPED_TRACE(name);
    // Starts each round from an empty tree; otherwise the previous round's name would still be
    // there to cause the failure.
    fs::remove_all(ui());
    write_bytes(ui() / "index.html", "x");
    write_bytes(ui() / "assets" / name, "x");
    EXPECT_NE(pack(), 0);
  }
}

TEST_F(AssetsPacker, ReaderRefusesDamagedBlobs) {
  write_bytes(ui() / "index.html", "<p>one</p>");
  write_bytes(ui() / "quick.html", "<p>two</p>");
  ASSERT_EQ(pack(), 0);
  const std::string blob = read_bytes(out());
  // The undamaged blob must be readable, or the refusals below would say nothing about the damage.
  ASSERT_TRUE(read_asset_table(blob).ok());

  std::string bad_magic = blob;
  bad_magic[0] = 'X';
  std::string unsorted = blob;
  // The first match is the path in the index, since file contents come out compressed and do not
  // hold it.
  const auto second = unsorted.find("/quick.html");
  ASSERT_NE(second, std::string::npos);
  unsorted[second + 1] = 'a';  // "/auick.html" now sorts before "/index.html"
  std::string huge_count = blob;
  // A single changed byte, at offset 15, with the blob's length left as it was.
  huge_count[8 + 7] = '\x7f';

  // The text tells which check refused the blob. Cutting just the last byte leaves header and
  // index whole, so the error names the one entry whose stream now reaches past the end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not an asset table"},
      {bad_magic, "not an asset table"},
      {blob.substr(0, 20), "bad asset table header"},
      {huge_count, "bad asset table header"},
      {blob.substr(0, 40), "bad asset table header"},  // the index is longer than this
      {blob.substr(0, blob.size() - 1), "asset stream outside the table: /quick.html"},
      {unsorted, "asset table not sorted"},
  };
  for (const auto& [damaged, text] : cases) {
    auto result = read_asset_table(damaged);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), text);
  }
}

}  // namespace
}  // namespace zv
