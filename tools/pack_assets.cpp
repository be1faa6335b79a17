// pack_assets UI_DIR OUTPUT [LIST ROOT]: packs every file under UI_DIR into one blob that the
// program embeds as its asset table (src/platform/assets.cpp reads it). LIST adds files from outside
// UI_DIR (the published libraries under node_modules): one "URL-PATH FILE" pair a line, FILE
// relative to ROOT; empty lines and lines beginning with "#" are skipped.
//
// Layout, all integers little-endian:
//   "ZVASSET1"                                   8 bytes
//   u64 entry_count, u64 data_offset             data_offset: where the stored streams begin
//   entry_count x { u64 path_size, u64 stream_offset (from data_offset), u64 stream_size,
//                   u64 original_size, path bytes }
//   the brotli streams, one per distinct file content
//
// Entries are sorted by path (byte order), so the table and the blob are the same on every build
// of the same tree. Files whose bytes are equal share one stream. Names beginning with "." (and
// everything inside such folders) are left out: editor and version-control leftovers.

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string path;  // "/index.html"
  std::size_t stream = 0;
};

struct Stream {
  std::string original;
  std::string compressed;
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  std::uint64_t offset = 0;
};

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "pack_assets: %s\n", text.c_str());
  std::exit(1);
}

// Pages look names up as URL paths without decoding them, so a name must not need percent-encoding.
bool is_url_safe(std::string_view path) {
  return std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
  });
}

BrotliEncoderMode mode_for(std::string_view path) {
  static constexpr std::string_view text_endings[] = {".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt"};
  for (auto ending : text_endings) {
    if (path.ends_with(ending)) return BROTLI_MODE_TEXT;
  }
  if (path.ends_with(".woff2") || path.ends_with(".ttf") || path.ends_with(".otf")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("cannot open " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read " + file.string());
  return bytes;
}

std::vector<Entry> list_files(const fs::path& root, std::vector<fs::path>& sources) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) fail("not a folder: " + root.string());
  std::vector<std::pair<std::string, fs::path>> found;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) fail("cannot list " + root.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) fail("cannot list " + root.string() + ": " + ec.message());
    const auto name = it->path().filename().string();
    if (name.starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    std::string url_path = "/" + it->path().lexically_relative(root).generic_string();
    if (!is_url_safe(url_path)) {
      fail("asset name needs percent-encoding (use letters, digits, - . _ ~ only): " + url_path);
    }
    found.emplace_back(std::move(url_path), it->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<Entry> entries;
  for (auto& [url_path, file] : found) {
    entries.push_back({std::move(url_path), 0});
    sources.push_back(std::move(file));
  }
  return entries;
}

void add_listed(const fs::path& list, const fs::path& base, std::vector<Entry>& entries,
                std::vector<fs::path>& sources) {
  std::ifstream in(list);
  if (!in) fail("cannot open " + list.string());
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find(' ');
    if (space == std::string::npos) fail(list.string() + ":" + std::to_string(number) + ": expected URL-PATH FILE");
    std::string url_path = line.substr(0, space);
    const fs::path file = base / line.substr(space + 1);
    if (!url_path.starts_with("/") || !is_url_safe(url_path)) fail("bad asset path in " + list.string() + ": " + url_path);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) fail("missing " + file.string() + " (run scripts/setup: npm ci)");
    for (const auto& e : entries) {
      if (e.path == url_path) fail("asset path listed twice: " + url_path);
    }
    entries.push_back({std::move(url_path), 0});
    sources.push_back(file);
  }
  if (in.bad()) fail("cannot read " + list.string());
}

void sort_entries(std::vector<Entry>& entries, std::vector<fs::path>& sources) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return entries[a].path < entries[b].path; });
  std::vector<Entry> e2;
  std::vector<fs::path> s2;
  for (auto i : order) {
    e2.push_back(std::move(entries[i]));
    s2.push_back(std::move(sources[i]));
  }
  entries = std::move(e2);
  sources = std::move(s2);
}

void compress(Stream& stream) {
  std::string out(BrotliEncoderMaxCompressedSize(stream.original.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only when it overflows; tiny inputs still need room
  std::size_t out_size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, stream.mode, stream.original.size(),
                                        reinterpret_cast<const std::uint8_t*>(stream.original.data()), &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) fail("brotli could not compress a file");
  out.resize(out_size);
  stream.compressed = std::move(out);
}

// Quality 11 is slow on large media; the streams are independent, so each core takes its own.
void compress_all(std::vector<Stream>& streams) {
  std::atomic<std::size_t> next{0};
  const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 16));
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) {
    threads.emplace_back([&] {
      for (std::size_t k = next++; k < streams.size(); k = next++) compress(streams[k]);
    });
  }
  for (auto& t : threads) t.join();
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) fail("usage: pack_assets UI_DIR OUTPUT [LIST ROOT]");
  const fs::path root = argv[1];
  const fs::path output = argv[2];

  std::vector<fs::path> sources;
  std::vector<Entry> entries = list_files(root, sources);
  if (argc == 5) {
    add_listed(argv[3], argv[4], entries, sources);
    sort_entries(entries, sources);
  }

  std::vector<Stream> streams;
  std::map<std::string, std::size_t> stream_of_content;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string bytes = read_file(sources[i]);
    auto [at, inserted] = stream_of_content.try_emplace(bytes, streams.size());
    if (inserted) streams.push_back({std::move(bytes), {}, mode_for(entries[i].path), 0});
    entries[i].stream = at->second;
  }
  stream_of_content.clear();
  compress_all(streams);

  std::uint64_t data_offset = 8 + 16;
  for (const auto& e : entries) data_offset += 32 + e.path.size();

  std::string blob = "ZVASSET1";
  put_u64(blob, entries.size());
  put_u64(blob, data_offset);
  std::uint64_t offset = 0;
  for (auto& s : streams) {
    s.offset = offset;
    offset += s.compressed.size();
  }
  for (const auto& e : entries) {
    const Stream& s = streams[e.stream];
    put_u64(blob, e.path.size());
    put_u64(blob, s.offset);
    put_u64(blob, s.compressed.size());
    put_u64(blob, s.original.size());
    blob += e.path;
  }
  if (blob.size() != data_offset) fail("index size mismatch");
  std::uint64_t original_total = 0;
  for (const auto& s : streams) {
    blob += s.compressed;
    original_total += s.original.size();
  }

  // Written beside and renamed, so an interrupted build never leaves half a table to embed.
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + temporary.string());
    out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    out.close();
    if (!out) fail("cannot write " + temporary.string());
  }
  std::error_code ec;
  fs::rename(temporary, output, ec);
  if (ec) fail("cannot rename to " + output.string() + ": " + ec.message());

  std::printf("pack_assets: %zu files, %zu streams, %llu bytes stored as %llu\n", entries.size(), streams.size(),
              static_cast<unsigned long long>(original_total), static_cast<unsigned long long>(offset));
  return 0;
}
