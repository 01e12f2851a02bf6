// What hostile WSQ input may cost: a stream is checked whole before memory
// of its image's size is taken, a decode holds little beside the image, the
// file loader reads a bounded stream and does not hold the codec lock while
// it reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

#include "include/tqextractor.h"
#include "module/wsq/wsq_codec.h"
#include "tests/module/heap_peak.h"
#include "tests/module/wsq_test_support.h"

namespace tqe::wsq {
namespace {

using heap_test::HeapPeak;
using wsq_test::Bytes;

// Beside its output, a decode may hold this many bytes per output pixel.
constexpr int64_t kBytesPerPixel = 5;

Bytes Sample(const char* name) {
  return wsq_test::ReadFile(wsq_test::DataPath(std::string(name) + ".wsq"));
}

// Offset just past the frame header's segment.
size_t AfterFrameHeader(const Bytes& b) {
  for (size_t i = 0; i + 3 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == kMarkerSof) return i + 2 + ((b[i + 2] << 8) | b[i + 3]);
  }
  return 0;
}

// The stream with count comment segments of 65,535 bytes after its frame
// header.
Bytes WithComments(const Bytes& stream, int count) {
  Bytes comment = {0xFF, kMarkerCom, 0xFF, 0xFF};
  comment.resize(2 + 0xFFFF, 'c');
  Bytes b(stream.begin(), stream.begin() + AfterFrameHeader(stream));
  for (int i = 0; i < count; ++i) b.insert(b.end(), comment.begin(), comment.end());
  b.insert(b.end(), stream.begin() + AfterFrameHeader(stream), stream.end());
  return b;
}

// Peak heap of one decode beyond its output.
int64_t DecodeOverhead(const Bytes& stream, GreyImage& image) {
  HeapPeak peak;
  EXPECT_TRUE(DecodeWsq(stream.data(), stream.size(), image));
  EXPECT_GE(peak.Bytes(), static_cast<int64_t>(image.pixels.size())) << "the output is counted";
  return peak.Bytes() - static_cast<int64_t>(image.pixels.size());
}

// A 3 KB stream whose blocks fill an 8192 by 8192 image with zero runs
// decodes to the flat image with no memory beyond it; without its end marker
// it is refused before anything of the image's size is allocated.
TEST(WsqDecodeCost, ZeroRunsOfAHugeFrame) {
  const Bytes stream = wsq_test::ZeroRunStream(8192, 8192, true);
  EXPECT_LT(stream.size(), 4000u);
  GreyImage image;
  EXPECT_LE(DecodeOverhead(stream, image), int64_t{1} << 20);
  ASSERT_EQ(image.pixels.size(), size_t{8192} * 8192);
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(),
                          [](uint8_t p) { return p == 128; }));

  const Bytes unterminated = wsq_test::ZeroRunStream(8192, 8192, false);
  HeapPeak peak;
  EXPECT_FALSE(DecodeWsq(unterminated.data(), unterminated.size(), image));
  EXPECT_LT(peak.Bytes(), int64_t{1} << 20);
}

// Real prints, and a noise image whose every subband is coded, decode within
// the bound beside their output.
TEST(WsqDecodeCost, DecodesWithinFiveBytesPerPixel) {
  std::vector<Bytes> streams;
  for (const auto& sample : wsq_test::kSamples) streams.push_back(Sample(sample.name));
  Bytes noise(size_t{2048} * 1536);
  uint32_t state = 1;
  for (uint8_t& p : noise) p = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  streams.emplace_back();
  ASSERT_TRUE(EncodeWsq(noise.data(), 2048, 1536, 2.25f, "", streams.back()));
  for (const Bytes& stream : streams) {
    GreyImage image;
    const int64_t overhead = DecodeOverhead(stream, image);
    SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height));
    EXPECT_LE(overhead, kBytesPerPixel * static_cast<int64_t>(image.pixels.size()));
  }
}

// A named pipe that the test writes while the file loader reads it.
class Fifo {
 public:
  Fifo() : path_(std::string(TQE_TEST_OUTPUT_DIR) + "/wsq_fifo_" + std::to_string(getpid())) {
    unlink(path_.c_str());
    ok_ = mkfifo(path_.c_str(), 0600) == 0;
  }
  ~Fifo() {
    Close();
    unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  const char* path() const { return path_.c_str(); }
  // Blocks until the reader has opened the pipe.
  bool OpenForWriting() {
    fd_ = open(path_.c_str(), O_WRONLY);
    return fd_ >= 0;
  }
  // Bytes written before the reader went away or the write ended.
  size_t Write(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  bool ok_ = false;
  int fd_ = -1;
};

struct FileLoad {
  int status = 1;
  int width = -1;
  int height = -1;
  Bytes image = Bytes(1024 * 1024);
};

FileLoad LoadFile(const char* path) {
  FileLoad load;
  load.status = TQE_LoadImageFromWSQFile(path, load.image.data(), &load.width, &load.height);
  return load;
}

// While a file load waits on a slow pipe, a decode from memory on another
// thread goes through: the loader holds the codec lock only while decoding.
TEST(WsqDecodeCost, SlowFileReadKeepsNoDecodeWaiting) {
  Fifo fifo;
  ASSERT_TRUE(fifo.ok());
  const Bytes card = Sample("left_little_card_512");
  // Two comments fill more than a pipe holds: once they are written, the
  // loader is reading.
  const Bytes stream = WithComments(card, 2);
  const size_t head = AfterFrameHeader(stream) + 2 * (2 + 0xFFFF);
  auto loader = std::async(std::launch::async, [&] { return LoadFile(fifo.path()); });
  ASSERT_TRUE(fifo.OpenForWriting());
  ASSERT_EQ(fifo.Write(stream.data(), head), head);

  auto fromMemory = std::async(std::launch::async, [&] {
    Bytes image(512 * 512);
    int width = 0, height = 0;
    return TQE_LoadImageFromWSQBuffer(card.data(), static_cast<int>(card.size()), image.data(),
                                      &width, &height);
  });
  // Only a decode kept waiting on the lock could take this long; the rest of
  // the stream is written either way, so that the loader finishes.
  const bool done = fromMemory.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(done) << "the memory decode waited for the file read";
  EXPECT_EQ(fifo.Write(stream.data() + head, stream.size() - head), stream.size() - head);
  fifo.Close();
  EXPECT_EQ(fromMemory.get(), TQE_OK);
  const FileLoad load = loader.get();
  EXPECT_EQ(load.status, TQE_OK);
  EXPECT_EQ(load.width, 512);
}

// Bytes after the stream are not read beyond a bound set by the frame: a
// pipe that never ends loads, and its writer is cut off after a few
// megabytes.
TEST(WsqDecodeCost, FileLoaderStopsReadingAfterTheStream) {
  Fifo fifo;
  ASSERT_TRUE(fifo.ok());
  const Bytes card = Sample("left_little_card_512");
  GreyImage expected;
  ASSERT_TRUE(DecodeWsq(card.data(), card.size(), expected));
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  auto loader = std::async(std::launch::async, [&] { return LoadFile(fifo.path()); });
  ASSERT_TRUE(fifo.OpenForWriting());
  size_t written = fifo.Write(card.data(), card.size());
  const Bytes zeros(1 << 16, 0);
  constexpr size_t kGiveUp = size_t{64} << 20;
  for (size_t n = zeros.size(); n == zeros.size() && written < kGiveUp;) {
    n = fifo.Write(zeros.data(), zeros.size());
    written += n;
  }
  fifo.Close();
  const FileLoad load = loader.get();
  std::signal(SIGPIPE, previous);
  EXPECT_LT(written, size_t{4} << 20);
  ASSERT_EQ(load.status, TQE_OK);
  EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), load.image.begin()));
}

// A stream that does not end within that bound fails from a file and still
// decodes from memory.
TEST(WsqDecodeCost, FileStreamLongerThanTheBoundFails) {
  const Bytes pixels(64 * 64, 90);
  Bytes small;
  ASSERT_TRUE(EncodeWsq(pixels.data(), 64, 64, 0.75f, "", small));
  const std::string path = std::string(TQE_TEST_OUTPUT_DIR) + "/wsq_long_stream.wsq";
  for (int comments : {15, 17}) {
    SCOPED_TRACE(comments);
    const Bytes stream = WithComments(small, comments);
    wsq_test::WriteFile(path, stream);
    FileLoad load = LoadFile(path.c_str());
    EXPECT_EQ(load.status, comments == 15 ? TQE_OK : TQE_ERROR);
    GreyImage image;
    EXPECT_TRUE(DecodeWsq(stream.data(), stream.size(), image));
  }
}

}  // namespace
}  // namespace tqe::wsq
