/*
 * Checks covers on their way from base64 text to a picture on disk: decoding with exact error
 * texts, the size and type rules for saving, the names that may be deleted, and the same steps run
 * as commands. Two helpers build the input, one making bytes that begin like a JPEG and one
 * encoding bytes as base64. The direct save tests pass their own millisecond and folder, so file
 * names are predictable, while the command test works in the fixture's data folder.
 */
#include "library/covers.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/library/library_fixture.h"
#include "tests/support/scratch_dir.h"

namespace zv::library {
namespace {

namespace fs = std::filesystem;
using zv::testing::read_text;
using zv::testing::ScratchDir;

// Packs three bytes into 24 bits and emits four 6-bit symbols, with '=' for symbols that have no
// input byte behind them. "AB" gives the group 0x414200, indexes 16, 20 and 8, and so "QUI=".
std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Without the cast to unsigned char, a byte such as 0xFF could be negative and smear ones over
    // the higher bits.
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// Only the first two bytes matter to the type check; the rest is filler. n must be at least 1, and
// n = 1 leaves half a signature.
std::string jpeg_of_size(std::size_t n) {
  std::string b(n, '\x11');
  b[0] = '\xFF';
  if (n > 1) b[1] = '\xD8';
  return b;
}

TEST(Covers, Base64Decoding) {
  struct Case {
    std::string input;
    std::string decoded;  // when ok
    std::string error;    // empty: decodes
  };
  // A bad symbol is reported before a bad length: "QUJD\n" has five characters, yet the error
  // names symbol 10. Offsets and symbols count bytes, so a two-byte letter is reported by its
  // first byte, 208. The last symbol's unused bits must be zero: R is 17, binary 010001, and
  // "QR==" would drop the final 0001.
  const Case cases[] = {
      {"", "", ""},
      {"QQ==", "A", ""},
      {"QUI=", "AB", ""},
      {"QUJD", "ABC", ""},
      {"QUJDREVG", "ABCDEF", ""},
      {"QQ", "", "Invalid padding"},
      {"QUJDRA=", "", "Invalid padding"},
      {"Q", "", "Invalid input length: 1"},
      {"QUJDR", "", "Invalid input length: 5"},
      {"QUJD\n", "", "Invalid symbol 10, offset 4."},
      {"Q$==", "", "Invalid symbol 36, offset 1."},
      {"=QQQ", "", "Invalid symbol 61, offset 0."},
      {"QQ=A", "", "Invalid symbol 61, offset 2."},
      {"QQ==QUJD", "", "Invalid symbol 61, offset 2."},
      {"QQ===", "", "Invalid symbol 61, offset 2."},
      {"Q$JDQUJD", "", "Invalid symbol 36, offset 1."},
      {"QUJD$UJD", "", "Invalid symbol 36, offset 4."},
      {"\xD0\x96QQ", "", "Invalid symbol 208, offset 0."},
      {"QR==", "", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "", "Invalid last symbol 74, offset 2."},
  };
  for (const Case& c : cases) {
    const auto r = decode_base64(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
      EXPECT_EQ(*r, c.decoded) << c.input;
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_EQ(r.error(), c.error) << c.input;
    }
  }
  // Covers each byte value, zero included. 256 is 85 groups of three plus one byte, so the text
  // also ends in "==".
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  EXPECT_EQ(decode_base64(encode_base64(all)).value_or(""), all);
}

TEST(Covers, SizeAndTypeRules) {
  ScratchDir dir;
  const auto folder = [&]() -> Result<fs::path> { return dir.path(); };
  // The limit counts decoded bytes: this picture is exactly at it, although its base64 text has
  // 4,000,000 characters.
  const std::string biggest = jpeg_of_size(3'000'000);
  auto saved = save_cover(encode_base64(biggest), 1'700'000'000'123, folder);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, "1700000000123.jpg");
  EXPECT_EQ(read_text(dir.path() / *saved), biggest);

  const std::string refused = "Не удалось сохранить картинку";
  EXPECT_EQ(save_cover(encode_base64(jpeg_of_size(3'000'001)), 1, folder).error(), refused);
  EXPECT_EQ(save_cover(encode_base64("\x89PNG\r\n\x1a\n"), 1, folder).error(), refused);
  EXPECT_EQ(save_cover(encode_base64("\xFF"), 1, folder).error(), refused);
  // Empty text decodes without error to zero bytes, so this refusal comes from the picture rules,
  // not from the decoder.
  EXPECT_EQ(save_cover("", 1, folder).error(), refused);
  EXPECT_TRUE(save_cover(encode_base64("\xFF\xD8"), 2, folder).ok()) << "two bytes are enough";
  EXPECT_EQ(save_cover("QQ", 1, [] () -> Result<fs::path> { return error("нет папки данных"); }).error(),
            "Invalid padding")
      << "the data is checked before the folder";

  // The same millisecond names the same file: the later picture replaces the earlier.
  ASSERT_TRUE(save_cover(encode_base64(jpeg_of_size(10)), 5, folder).ok());
  ASSERT_TRUE(save_cover(encode_base64(jpeg_of_size(20)), 5, folder).ok());
  // 20 bytes means replaced; appending would give 30 and keeping the first picture 10.
  EXPECT_EQ(fs::file_size(dir.path() / "5.jpg"), 20u);
}

TEST(Covers, DeleteNameRule) {
  for (const char* good : {"12345.jpg", "1700000000123.jpg", "abcdefABCDEF.jpg", "0.jpg"}) {
    EXPECT_TRUE(is_cover_name(good)) << good;
  }
  // 29 digits and ".jpg" make 33 characters, one over the longest accepted name.
  const std::string long_stem = std::string(29, '1') + ".jpg";
  for (const std::string& bad : {std::string(".jpg"), std::string("a/b.jpg"), std::string("../1.jpg"),
                                std::string("..1.jpg"), std::string("123.png"), std::string("123.JPG"),
                                std::string("12g4.jpg"), std::string("1234.jpg.x"), long_stem}) {
    EXPECT_FALSE(is_cover_name(bad)) << bad;
  }
  EXPECT_TRUE(is_cover_name(std::string(28, 'f') + ".jpg")) << "32 characters";
}

// Adds nothing to the shared fixture; the derived class gives these tests a suite name of their
// own.
class CoverCommands : public testing::LibraryCommands {};

TEST_F(CoverCommands, SaveListAndDelete) {
  const json::Value dir = ok_value("sfx_covers_dir");
  EXPECT_EQ(dir, (data_dir() / "covers").string());
  EXPECT_TRUE(fs::is_directory(data_dir() / "covers"));

  const json::Value name = ok_value("sfx_cover_save", {{"data", encode_base64(jpeg_of_size(100))}});
  ASSERT_TRUE(name.is_string());
  const std::string n = name.get<std::string>();
  EXPECT_EQ(n.size(), 17u) << n;  // 13 digits and ".jpg"
  EXPECT_EQ(fs::file_size(data_dir() / "covers" / n), 100u);
  EXPECT_EQ(error_text("sfx_cover_save", {{"data", "QQ"}}), "Invalid padding");

  EXPECT_EQ(ok_value("sfx_cover_delete", {{"name", n}}), nullptr);
  EXPECT_FALSE(fs::exists(data_dir() / "covers" / n));
  EXPECT_EQ(ok_value("sfx_cover_delete", {{"name", n}}), nullptr) << "already gone";
  // Placed one level above the covers folder, so "../keep.jpg" points at a real file and its
  // survival shows that the name was refused before anything was removed.
  std::ofstream(data_dir() / "keep.jpg") << "x";
  EXPECT_EQ(error_text("sfx_cover_delete", {{"name", "../keep.jpg"}}), "Неверное имя");
  EXPECT_TRUE(fs::exists(data_dir() / "keep.jpg"));
}

}  // namespace
}  // namespace zv::library
