/*
 * Turns Base64 picture text into JPEG files in the covers folder and recognises the names of such
 * files. A save decodes the text, checks the decoded bytes, and only then asks for the folder and
 * writes, so refused input touches no disk.
 */
#include "library/covers.h"

#include <fmt/format.h>

#include "core/data_dirs.h"
#include "records/files.h"
#include "records/text.h"

namespace zv::library {

namespace fs = std::filesystem;

namespace {

constexpr unsigned char kPad = '=';
constexpr std::size_t kMaxCoverBytes = 3'000'000;

// Gives -1 for the padding sign too, so "=" inside a group before the last is reported as an
// invalid symbol.
int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Error invalid_symbol(std::size_t offset, unsigned char c) {
  return error(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned>(c), offset));
}

}  // namespace

// The checks run in the order of the usual Rust decoder, so that the first fault reported is the
// same: a stray last byte of a 4n+1 input, then every full group but the last, then the last
// group with its padding and unused bits.
Result<std::string> decode_base64(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t rem = text.size() % 4;
  if (rem == 1) {
    const unsigned char last = byte(text.size() - 1);
    if (last != kPad && symbol_value(last) < 0) return invalid_symbol(text.size() - 1, last);
  }
  std::size_t body = text.size() - rem;
  // When the length is a multiple of four, the last full group is held back because it may carry
  // padding: 8 bytes leave a body of 4. With 6 bytes the body is also 4 and the tail 2.
  if (rem == 0) body = body >= 4 ? body - 4 : 0;

  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int v = symbol_value(byte(i + k));
      if (v < 0) return invalid_symbol(i + k, byte(i + k));
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<char>(group >> 16));
    out.push_back(static_cast<char>((group >> 8) & 0xFF));
    out.push_back(static_cast<char>(group & 0xFF));
  }

  // The last (possibly padded) group.
  std::uint32_t morsels[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t padding = 0;
  std::size_t first_padding = 0;
  unsigned char last_symbol = 0;
  for (std::size_t k = 0; body + k < text.size(); ++k) {
    const unsigned char c = byte(body + k);
    if (c == kPad) {
      // A group needs two symbols to make one byte, so padding cannot stand in its first two
      // places.
      if (k < 2) return invalid_symbol(body + k, c);
      if (padding == 0) first_padding = k;
      ++padding;
      continue;
    }
    // The fault is placed at the first padding sign, not at the symbol after it: "QQ=A" reports
    // symbol 61 at offset 2.
    if (padding > 0) return invalid_symbol(body + first_padding, kPad);
    last_symbol = c;
    const int v = symbol_value(c);
    if (v < 0) return invalid_symbol(body + k, c);
    morsels[count++] = static_cast<std::uint32_t>(v);
  }
  // Empty text passes this and the later checks and decodes to nothing. A lone symbol is refused:
  // "QUJDR" gives length 5.
  if (!text.empty() && count < 2) return error(fmt::format("Invalid input length: {}", body + count));
  if ((padding + count) % 4 != 0) return error("Invalid padding");
  const std::size_t tail_bytes = count * 6 / 8;
  const std::uint32_t bits = (morsels[0] << 26) | (morsels[1] << 20) | (morsels[2] << 14) | (morsels[3] << 8);
  // Selects the bits below the decoded bytes, which must be zero. "QQ==" gives bits 0x41000000 and
  // one byte, "A"; "QR==" gives 0x41100000, whose leftover bit is reported as last symbol 82 at
  // offset 1.
  const std::uint32_t unused = ~std::uint32_t{0} >> (tail_bytes * 8);
  if ((bits & unused) != 0) {
    return error(fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned>(last_symbol), body + count - 1));
  }
  for (std::size_t k = 0; k < tail_bytes; ++k) out.push_back(static_cast<char>((bits >> (24 - 8 * k)) & 0xFF));
  return out;
}

Result<fs::path> covers_dir(const fs::path& data_dir) {
  fs::path dir = data_dir / "covers";
  if (Status made = files::create_private_folders(dir); !made) return std::move(made).take_error();
  return dir;
}

Result<fs::path> covers_dir() {
  const auto data = app_data_dir();
  if (!data) return error("нет папки данных");
  return covers_dir(*data);
}

// `dir` is called only once the picture has passed its checks, so a refused picture does not cause
// the folder to be created.
Result<std::string> save_cover(std::string_view base64, std::uint64_t now_ms,
                               const std::function<Result<fs::path>()>& dir) {
  auto bytes = decode_base64(base64);
  if (!bytes) return std::move(bytes).take_error();
  const std::string& b = *bytes;
  // The size limit applies to the decoded bytes, not the Base64 text. FF D8 is the marker that
  // opens a JPEG; the rest of the picture is not examined.
  const bool jpeg = b.size() >= 2 && b.size() <= kMaxCoverBytes && static_cast<unsigned char>(b[0]) == 0xFF &&
                    static_cast<unsigned char>(b[1]) == 0xD8;
  if (!jpeg) return error("Не удалось сохранить картинку");
  std::string name = std::to_string(now_ms) + ".jpg";
  auto folder = dir();
  if (!folder) return std::move(folder).take_error();
  // Through a temporary sibling, so that a cut-short save never leaves half a picture.
  const Status st = files::write_file_atomic(*folder / name, b, files::FileMode::owner_only);
  if (!st) return error(st.error());
  return name;
}

// The stem has 1 to 28 hexadecimal digits, which leaves no room for a slash or a second dot, so an
// accepted name stays inside the covers folder.
bool is_cover_name(std::string_view name) {
  constexpr std::string_view kExt = ".jpg";
  if (name.size() < 5 || name.size() > 32 || !name.ends_with(kExt)) return false;
  for (const char c : name.substr(0, name.size() - kExt.size())) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

}  // namespace zv::library
