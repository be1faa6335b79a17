/*
 * Checks the input stream that serves a byte range of a file. The fixture writes a small file for
 * each test, and read_all opens it, runs a Reader in a GLib main loop until the stream ends and
 * can report how many file reads that took. Reader is a chain of callbacks: next() starts one
 * read, and on_read stores the bytes and calls next() again until the end or a failure.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gtk/range_stream.h"

namespace zv::platform::gtk {
namespace {

class RangeStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing one file.
    path_ = std::filesystem::temp_directory_path() / ("zv_range_" + std::to_string(getpid()) + ".bin");
    // The unnamed stream is destroyed at the end of this statement, which flushes the bytes before
    // a test opens the file.
    std::ofstream(path_, std::ios::binary) << content_;
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // Reads the stream to its end in small pieces, asynchronously, the way WebKit reads it.
  struct Reader {
    GInputStream* stream = nullptr;
    GMainLoop* loop = nullptr;
    std::string out;
    std::vector<char> buffer;
    bool failed = false;

    void next() {
      // The buffer must stay in place until on_read runs, so read_all sizes it before the first
      // call and it is not resized afterwards.
      g_input_stream_read_async(stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, nullptr, on_read, this);
    }
    static void on_read(GObject* source, GAsyncResult* result, gpointer p) {
      auto* r = static_cast<Reader*>(p);
      const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
      // Zero is the end of the stream and a negative count is a failure. Both must quit the loop,
      // or read_all would never return.
      if (n <= 0) {
        r->failed = n < 0;
        g_main_loop_quit(r->loop);
        return;
      }
      r->out.append(r->buffer.data(), static_cast<std::size_t>(n));
      r->next();
    }
  };

  std::string read_all(std::uint64_t offset, std::uint64_t length, std::size_t piece = 7,
                       std::uint64_t* file_reads = nullptr) {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    Reader reader;
    reader.buffer.resize(piece);
    reader.stream = new_file_range_stream(fd, offset, length);
    reader.loop = g_main_loop_new(nullptr, FALSE);
    reader.next();
    g_main_loop_run(reader.loop);
    g_main_loop_unref(reader.loop);
    EXPECT_FALSE(reader.failed);
    // The count is taken while the stream is still referenced, before the unref below.
    if (file_reads) *file_reads = file_range_stream_reads(reader.stream);
    EXPECT_TRUE(g_input_stream_close(reader.stream, nullptr, nullptr));
    g_object_unref(reader.stream);
    return reader.out;
  }

  std::filesystem::path path_;
  std::string content_ = "0123456789abcdefghijklmnopqrstuvwxyz";
};

TEST_F(RangeStreamTest, GivesExactlyTheRange) {
  struct Case {
    std::uint64_t offset, length;
    std::string bytes;
  };
  // With the default piece of 7 bytes, the 15-byte range takes at least three reads. A range that
  // starts past the end of the file gives no bytes, not an error.
  const Case cases[] = {
      {0, 36, "0123456789abcdefghijklmnopqrstuvwxyz"},
      {2, 4, "2345"},
      {10, 15, "abcdefghijklmno"},  // more than one read
      {35, 1, "z"},
      {30, 100, "uvwxyz"},  // the file is shorter than asked
      {5, 0, ""},
      {50, 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.offset, c.length), c.bytes) << c.offset << "+" << c.length;
}

// WebKit asks for 8 KiB at a time; the file is read in pieces of the stream's read size.
TEST_F(RangeStreamTest, ReadsTheFileInLargePieces) {
  std::string big(3 * kFileReadBytes + 1000, '\0');
  // The pattern repeats every 251 bytes, which does not divide 8192, so bytes taken one piece too
  // early or too late compare unequal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << big;
  struct Case {
    std::uint64_t offset, length;
    std::size_t piece;
    std::uint64_t reads;
  };
  // The whole file is three full reads and one of 1000 bytes, so 4. Two full lengths from offset
  // 100 take 2 reads, not 3, so reads start at the range's offset and not at a block boundary.
  const Case cases[] = {
      {0, big.size(), 8192, 4},
      {100, 2 * kFileReadBytes, 8192, 2},
      {5, 10, 8192, 1},
      {0, big.size(), 1024 * 1024, 4},  // a reader asking for more still gets at most one file read a call
  };
  for (const auto& c : cases) {
    std::uint64_t reads = 0;
    EXPECT_EQ(read_all(c.offset, c.length, c.piece, &reads), big.substr(c.offset, c.length)) << c.offset;
    EXPECT_EQ(reads, c.reads) << c.offset << "+" << c.length;
  }
}

}  // namespace
}  // namespace zv::platform::gtk
