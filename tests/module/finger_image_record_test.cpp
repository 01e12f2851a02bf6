#include "module/finger_image_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "build_settings.h"
#include "include/tqextractor.h"
#include "module/wsq/wsq_codec.h"
#include "module/wsq_images.h"
#include "tests/module/wsq_test_support.h"

namespace tqe {
namespace {

using Bytes = std::vector<std::uint8_t>;

int handleStandIn = 0;
const TQE_HANDLE kHandle = reinterpret_cast<TQE_HANDLE>(&handleStandIn);

std::string OutputPath(const std::string& name) {
  return std::string(TQE_TEST_OUTPUT_DIR) + "/" + name;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Append(Bytes& b, std::uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The record as the standard lays it out, field by field: general header,
// finger image header, image data.
Bytes ReferenceRecord(int width, int height, int compression, const Bytes& data) {
  Bytes b;
  for (const char c : {'F', 'I', 'R', '\0', '0', '1', '0', '\0'}) b.push_back(c);
  Append(b, 46 + data.size(), 6);  // record length
  Append(b, TQE_CAPTURE_DEVICE_ID, 2);
  Append(b, 31, 2);                               // image acquisition level
  Append(b, 1, 1);                                // number of fingers
  Append(b, 1, 1);                                // scale units: pixels per inch
  for (int i = 0; i < 4; ++i) Append(b, 500, 2);  // scan and image resolutions
  Append(b, 8, 1);                                // pixel depth
  Append(b, compression, 1);
  Append(b, 0, 2);                 // reserved
  Append(b, 14 + data.size(), 4);  // finger data block length
  Append(b, 0, 1);                 // finger position
  Append(b, 1, 1);                 // count of views
  Append(b, 1, 1);                 // view number
  Append(b, 254, 1);               // finger image quality
  Append(b, 0, 1);                 // impression type
  Append(b, width, 2);
  Append(b, height, 2);
  Append(b, 0, 1);  // reserved
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Pattern(int width, int height) {
  Bytes image(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  return image;
}

TEST(FingerImageRecord, ExportMatchesTheStandardLayoutByteForByte) {
  for (const auto& [width, height] : {std::pair{300, 400}, std::pair{7, 3}, std::pair{1, 1}}) {
    const Bytes image = Pattern(width, height);
    Bytes out(TQE_19794_4_RECORD_SIZE(width, height) + 8, 0xAA);
    int size = -1;
    ASSERT_EQ(TQE_GetImageBufferTo19794_4ImageBuffer(kHandle, image.data(), width, height,
                                                     out.data(), &size),
              TQE_OK);
    ASSERT_EQ(size, 46 + width * height);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size),
              ReferenceRecord(width, height, kFingerImageUncompressed, image))
        << width << "x" << height;
    for (std::size_t i = static_cast<std::size_t>(size); i < out.size(); ++i) {
      ASSERT_EQ(out[i], 0xAA) << "written past the record at " << i;
    }
  }
}

TEST(FingerImageRecord, LengthFieldsOfA300By400Image) {
  const Bytes image = Pattern(300, 400);
  Bytes out(120046);
  int size = 0;
  ASSERT_EQ(
      TQE_GetImageBufferTo19794_4ImageBuffer(kHandle, image.data(), 300, 400, out.data(), &size),
      TQE_OK);
  EXPECT_EQ(size, 120046);
  EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 14), (Bytes{0, 0, 0, 0x01, 0xD4, 0xEE}));
  FingerImageGeneralHeader general;
  FingerImageViewHeader view;
  UnpackGeneralRecordHeader(&general, out.data());
  UnpackFingerImageHeader(&view, out.data() + 32);
  EXPECT_EQ(general.recordLength, 120046);
  EXPECT_EQ(general.compression, 0);
  EXPECT_EQ(general.captureDeviceId, TQE_CAPTURE_DEVICE_ID);
  EXPECT_EQ(view.dataBlockLength, 120014);
  EXPECT_EQ(view.lineLengthX, 300);
  EXPECT_EQ(view.lineLengthY, 400);
  // Unpacking and packing again gives the same bytes.
  PackGeneralRecordHeader(&general);
  PackFingerImageHeader(&view);
  EXPECT_EQ(Bytes(general.packed, general.packed + 32), Bytes(out.begin(), out.begin() + 32));
  EXPECT_EQ(Bytes(view.packed, view.packed + 14), Bytes(out.begin() + 32, out.begin() + 46));
}

TEST(FingerImageRecord, ExportRejectsBadArgumentsWithoutWriting) {
  const Bytes image = Pattern(4, 4);
  Bytes out(64, 0xAA);
  int size = 123;
  struct Case {
    TQE_HANDLE handle;
    const unsigned char* image;
    int width, height;
    unsigned char* out;
    int* size;
  };
  const Case cases[] = {
      {nullptr, image.data(), 4, 4, out.data(), &size},
      {kHandle, nullptr, 4, 4, out.data(), &size},
      {kHandle, image.data(), 4, 4, nullptr, &size},
      {kHandle, image.data(), 4, 4, out.data(), nullptr},
      {kHandle, image.data(), 0, 4, out.data(), &size},
      {kHandle, image.data(), 4, -2, out.data(), &size},
      {kHandle, image.data(), 65536, 1, out.data(), &size},
      {kHandle, image.data(), 1, 65536, out.data(), &size},
      {kHandle, image.data(), 65535, 65535, out.data(), &size},  // longer than INT_MAX
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        TQE_GetImageBufferTo19794_4ImageBuffer(c.handle, c.image, c.width, c.height, c.out, c.size),
        TQE_ERR_INVALID_PARAMETERS)
        << c.width << "x" << c.height;
  }
  EXPECT_EQ(size, 123);
  for (const std::uint8_t b : out) EXPECT_EQ(b, 0xAA);
}

TEST(FingerImageRecord, BuilderRefusesARecordLongerThanItsBuffer) {
  const Bytes image = Pattern(5, 5);
  Bytes out(46 + 25 - 1, 0xAA);
  std::size_t length = 7;
  EXPECT_FALSE(
      BuildFingerImageRecord(image.data(), 5, 5, kFingerImageUncompressed, 0, out, &length));
  EXPECT_EQ(length, 7u);
  for (const std::uint8_t b : out) EXPECT_EQ(b, 0xAA);
}

TEST(FingerImageRecord, FileHoldsTheSameRecord) {
  const Bytes image = Pattern(13, 9);
  const std::string path = OutputPath("finger_image_record.fir");
  ASSERT_TRUE(
      WriteFingerImageRecordFile(image.data(), 13, 9, kFingerImageUncompressed, path.c_str(), 0));
  EXPECT_EQ(ReadFile(path), ReferenceRecord(13, 9, kFingerImageUncompressed, image));
  std::remove(path.c_str());
  EXPECT_FALSE(WriteFingerImageRecordFile(image.data(), 13, 9, kFingerImageUncompressed,
                                          OutputPath("no/such/folder/x.fir").c_str(), 0));
  EXPECT_FALSE(
      WriteFingerImageRecordFile(image.data(), 0, 9, kFingerImageUncompressed, path.c_str(), 0));
}

// The WSQ form of a real fingerprint: the encoder's data at the bit rate
// chosen from the image, behind headers that announce WSQ and its length, and
// decoding back to the image within the codec's error.
TEST(FingerImageRecord, WsqFormDecodesBackToTheImage) {
  const Bytes raw = wsq_test::ReadFile(wsq_test::DataPath("right_thumb_800.raw"));
  ASSERT_EQ(raw.size(), 800u * 800u);
  const float rate = ChooseWsqBitrate(raw.data(), 800, 800, 10);
  EXPECT_GE(rate, 3.75f);
  EXPECT_LE(rate, 7.5f);
  Bytes expectedData;
  ASSERT_TRUE(wsq::EncodeWsq(raw.data(), 800, 800, rate, kWsqComment, expectedData));

  Bytes out(46 + raw.size());
  std::size_t length = 0;
  ASSERT_TRUE(BuildFingerImageRecord(raw.data(), 800, 800, kFingerImageWsq, 10, out, &length));
  ASSERT_EQ(length, 46 + expectedData.size());
  out.resize(length);
  EXPECT_EQ(out, ReferenceRecord(800, 800, kFingerImageWsq, expectedData));

  wsq::GreyImage decoded;
  ASSERT_TRUE(wsq::DecodeWsq(out.data() + 46, length - 46, decoded));
  ASSERT_EQ(decoded.width, 800);
  ASSERT_EQ(decoded.height, 800);
  EXPECT_LT(wsq_test::RootMeanSquareError(raw, decoded.pixels), 2);

  // The file holds the same record.
  const std::string path = OutputPath("finger_image_record_wsq.fir");
  ASSERT_TRUE(WriteFingerImageRecordFile(raw.data(), 800, 800, kFingerImageWsq, path.c_str(), 10));
  EXPECT_EQ(ReadFile(path), out);
  std::remove(path.c_str());

  // Too small a buffer for the compressed record: refused, nothing written.
  Bytes small(length - 1, 0xAA);
  EXPECT_FALSE(BuildFingerImageRecord(raw.data(), 800, 800, kFingerImageWsq, 10, small, &length));
  for (const std::uint8_t b : small) ASSERT_EQ(b, 0xAA);
}

// Fine detail everywhere at the highest rate would give a stream larger than
// the image, which the encoder refuses: the record holds the stream at half
// that rate. An image too small for any stream to fit gives no record.
TEST(FingerImageRecord, WsqFormLowersTheRateUntilTheStreamFits) {
  Bytes noise(256 * 256);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(i * 2654435761u) >> 24);
  }
  ASSERT_EQ(ChooseWsqBitrate(noise.data(), 256, 256, 10), 7.5f);
  Bytes data;
  ASSERT_FALSE(wsq::EncodeWsq(noise.data(), 256, 256, 7.5f, kWsqComment, data));
  ASSERT_TRUE(wsq::EncodeWsq(noise.data(), 256, 256, 3.75f, kWsqComment, data));
  Bytes out(46 + noise.size());
  std::size_t length = 0;
  ASSERT_TRUE(BuildFingerImageRecord(noise.data(), 256, 256, kFingerImageWsq, 10, out, &length));
  out.resize(length);
  EXPECT_EQ(out, ReferenceRecord(256, 256, kFingerImageWsq, data));

  const Bytes tiny = Pattern(16, 16);
  Bytes small(46 + tiny.size(), 0xAA);
  EXPECT_FALSE(BuildFingerImageRecord(tiny.data(), 16, 16, kFingerImageWsq, 10, small, &length));
  for (const std::uint8_t b : small) ASSERT_EQ(b, 0xAA);
}

TEST(FingerImageRecord, WsqOnlyWithCompressionTwoAndANonzeroRate) {
  const Bytes image = Pattern(16, 16);
  const Bytes uncompressed = ReferenceRecord(16, 16, kFingerImageUncompressed, image);
  for (const auto& [compression, rate] :
       {std::pair{kFingerImageWsq, 0.0f}, std::pair{0, 5.0f}, std::pair{1, 5.0f}}) {
    Bytes out(46 + image.size());
    std::size_t length = 0;
    ASSERT_TRUE(BuildFingerImageRecord(image.data(), 16, 16, compression, rate, out, &length));
    EXPECT_EQ(out, uncompressed) << compression << " " << rate;
  }
  // A negative rate is not one the encoder takes.
  Bytes out(46 + image.size());
  std::size_t length = 0;
  EXPECT_FALSE(BuildFingerImageRecord(image.data(), 16, 16, kFingerImageWsq, -1, out, &length));
}

// An image of whole 8 by 8 blocks, mixedBlocks of them (in raster order)
// holding brightInMixed pixels above 180 and the others none.
Bytes BlockImage(int width, int height, int mixedBlocks, int brightInMixed) {
  Bytes image(static_cast<std::size_t>(width) * height, 100);
  const int columns = width / 8;
  for (int b = 0; b < mixedBlocks; ++b) {
    const int x0 = b % columns * 8;
    const int y0 = b / columns * 8;
    for (int i = 0; i < brightInMixed; ++i) {
      image[static_cast<std::size_t>(y0 + i / 8) * width + x0 + i % 8] = 181;
    }
  }
  return image;
}

TEST(ChooseWsqBitrate, FollowsTheShareOfMixedBlocks) {
  struct Case {
    int width, height, mixedBlocks, bright;
    float requested, expected;
  };
  const Case cases[] = {
      {64, 64, 0, 0, 10, 3.75f},        // all flat: half the capped rate
      {64, 64, 64, 32, 10, 7.5f},       // all mixed: the cap
      {640, 480, 1200, 32, 10, 3.75f},  // 12 * 1/4 = 3, raised to half of 7.5
      {640, 480, 1200, 32, 5, 3.0f},   {64, 64, 32, 32, 10, 6.0f},  // 12 * 1/2
      {64, 64, 64, 6, 10, 7.5f},  // 6 and 58 bright pixels make a block mixed
      {64, 64, 64, 58, 10, 7.5f},      {64, 64, 64, 5, 10, 3.75f},  // 5 and 59 leave it flat
      {64, 64, 64, 59, 10, 3.75f},     {64, 64, 64, 64, 10, 3.75f},
      {7, 100, 0, 0, 10, 3.75f},  // no whole block: taken as flat
  };
  for (const Case& c : cases) {
    const Bytes image = BlockImage(c.width, c.height, c.mixedBlocks, c.bright);
    EXPECT_FLOAT_EQ(ChooseWsqBitrate(image.data(), c.width, c.height, c.requested), c.expected)
        << c.width << "x" << c.height << " mixed " << c.mixedBlocks << " bright " << c.bright;
  }
  // Partial blocks at the right and bottom edges are not looked at.
  Bytes image = BlockImage(68, 68, 0, 0);
  for (int y = 0; y < 68; ++y) {
    for (int x = 64; x < 68; ++x) image[static_cast<std::size_t>(y) * 68 + x] = 255;
  }
  EXPECT_FLOAT_EQ(ChooseWsqBitrate(image.data(), 68, 68, 10), 3.75f);
}

}  // namespace
}  // namespace tqe
