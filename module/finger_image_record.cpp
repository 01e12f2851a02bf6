#include "module/finger_image_record.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "build_settings.h"
#include "module/file_output.h"
#include "module/wsq_images.h"

namespace tqe {
namespace {

static_assert(TQE_CAPTURE_DEVICE_ID >= 0 && TQE_CAPTURE_DEVICE_ID <= 0xFFFF,
              "the capture device ID is a 16-bit value");

// Grey level above which a pixel counts as bright, and the bright-pixel
// counts of an 8 by 8 block below or above which the block is flat.
constexpr int kBrightLevel = 180;
constexpr int kFewestBrightOfMixed = 6;
constexpr int kMostBrightOfMixed = 58;
constexpr float kMaxWsqBitrate = 7.5f;
// Lowest bit rate at which a record retries an encoding that came out larger
// than the image.
constexpr float kLowestRetryBitrate = 0.75f;

void PutBigEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::int32_t GetBigEndian(const std::uint8_t* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return static_cast<std::int32_t>(value);
}

std::uint32_t Field(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Whether the block at (x0, y0) holds between 6 and 58 bright pixels.
bool IsMixedBlock(const std::uint8_t* image, int width, int x0, int y0) {
  int bright = 0;
  for (int y = y0; y < y0 + 8; ++y) {
    const std::uint8_t* row = image + static_cast<std::size_t>(y) * width;
    for (int x = x0; x < x0 + 8; ++x) bright += row[x] > kBrightLevel;
  }
  return bright >= kFewestBrightOfMixed && bright <= kMostBrightOfMixed;
}

// The headers of a record whose image data take dataBytes bytes.
void FillHeaders(int width, int height, int compression, std::size_t dataBytes,
                 FingerImageGeneralHeader* general, FingerImageViewHeader* view) {
  InitGeneralRecordHeader(general);
  general->compression = compression;
  InitFingerImageHeader(view);
  view->dataBlockLength = static_cast<std::int32_t>(kFingerImageHeaderBytes + dataBytes);
  view->lineLengthX = width;
  view->lineLengthY = height;
  PackFingerImageHeader(view);
  general->fingerCount = 1;
  general->recordLength = static_cast<std::int32_t>(kFingerImageRecordHeaderBytes + dataBytes);
  PackGeneralRecordHeader(general);
}

// The image data of a record: the caller's pixels, or their WSQ encoding in
// storage.
struct ImageData {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  int compression = kFingerImageUncompressed;
};

// The WSQ stream of the image at bitRate. The encoder refuses a stream larger
// than the pixels, as detailed or noisy images give at high rates; the
// stream at half the rate is then taken, and so on while the rate stays at
// least 0.75.
bool EncodeWsqData(const std::uint8_t* image, int width, int height, float bitRate,
                   std::vector<std::uint8_t>* storage) {
  for (float rate = bitRate;; rate /= 2) {
    if (EncodeWsqLocked(image, width, height, rate, kWsqComment, *storage)) return true;
    if (!(rate / 2 >= kLowestRetryBitrate)) return false;
  }
}

bool PrepareImageData(const std::uint8_t* image, int width, int height, int compression,
                      float bitRate, std::vector<std::uint8_t>* storage, ImageData* data) {
  if (UncompressedFingerImageRecordSize(width, height) == 0) return false;
  if (compression != kFingerImageWsq || bitRate == 0) {
    data->bytes = image;
    data->size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    data->compression = kFingerImageUncompressed;
    return true;
  }
  if (!EncodeWsqData(image, width, height, ChooseWsqBitrate(image, width, height, bitRate),
                     storage) ||
      storage->size() > static_cast<std::size_t>(INT32_MAX) - kFingerImageRecordHeaderBytes) {
    return false;
  }
  data->bytes = storage->data();
  data->size = storage->size();
  data->compression = kFingerImageWsq;
  return true;
}

// Writes the headers and the image data to out, which holds 46 + data.size
// bytes.
void WriteRecord(int width, int height, const ImageData& data, std::uint8_t* out) {
  FingerImageGeneralHeader general;
  FingerImageViewHeader view;
  FillHeaders(width, height, data.compression, data.size, &general, &view);
  std::memcpy(out, general.packed, kGeneralRecordHeaderBytes);
  std::memcpy(out + kGeneralRecordHeaderBytes, view.packed, kFingerImageHeaderBytes);
  std::memcpy(out + kFingerImageRecordHeaderBytes, data.bytes, data.size);
}

}  // namespace

void InitGeneralRecordHeader(FingerImageGeneralHeader* header) {
  std::memcpy(header->formatIdentifier, "FIR", 4);
  std::memcpy(header->version, "010", 4);
  header->recordLength = kGeneralRecordHeaderBytes;
  header->captureDeviceId = TQE_CAPTURE_DEVICE_ID;
  header->imageAcquisitionLevel = 31;
  header->fingerCount = 0;
  header->scaleUnits = 1;
  header->scanResolutionX = 500;
  header->scanResolutionY = 500;
  header->imageResolutionX = 500;
  header->imageResolutionY = 500;
  header->pixelDepth = 8;
  header->compression = kFingerImageUncompressed;
  header->reserved = 0;
  PackGeneralRecordHeader(header);
}

void InitFingerImageHeader(FingerImageViewHeader* header) {
  header->dataBlockLength = kFingerImageHeaderBytes;
  header->fingerPosition = 0;
  header->viewCount = 1;
  header->viewNumber = 1;
  header->quality = 254;
  header->impressionType = 0;
  header->lineLengthX = 0;
  header->lineLengthY = 0;
  header->reserved = 0;
  PackFingerImageHeader(header);
}

void PackGeneralRecordHeader(FingerImageGeneralHeader* header) {
  std::uint8_t* p = header->packed;
  std::memcpy(p, header->formatIdentifier, 4);
  std::memcpy(p + 4, header->version, 4);
  PutBigEndian(p + 8, 0, 2);
  PutBigEndian(p + 10, Field(header->recordLength), 4);
  PutBigEndian(p + 14, Field(header->captureDeviceId), 2);
  PutBigEndian(p + 16, Field(header->imageAcquisitionLevel), 2);
  PutBigEndian(p + 18, Field(header->fingerCount), 1);
  PutBigEndian(p + 19, Field(header->scaleUnits), 1);
  PutBigEndian(p + 20, Field(header->scanResolutionX), 2);
  PutBigEndian(p + 22, Field(header->scanResolutionY), 2);
  PutBigEndian(p + 24, Field(header->imageResolutionX), 2);
  PutBigEndian(p + 26, Field(header->imageResolutionY), 2);
  PutBigEndian(p + 28, Field(header->pixelDepth), 1);
  PutBigEndian(p + 29, Field(header->compression), 1);
  PutBigEndian(p + 30, Field(header->reserved), 2);
}

void PackFingerImageHeader(FingerImageViewHeader* header) {
  std::uint8_t* p = header->packed;
  PutBigEndian(p, Field(header->dataBlockLength), 4);
  PutBigEndian(p + 4, Field(header->fingerPosition), 1);
  PutBigEndian(p + 5, Field(header->viewCount), 1);
  PutBigEndian(p + 6, Field(header->viewNumber), 1);
  PutBigEndian(p + 7, Field(header->quality), 1);
  PutBigEndian(p + 8, Field(header->impressionType), 1);
  PutBigEndian(p + 9, Field(header->lineLengthX), 2);
  PutBigEndian(p + 11, Field(header->lineLengthY), 2);
  PutBigEndian(p + 13, Field(header->reserved), 1);
}

void UnpackGeneralRecordHeader(FingerImageGeneralHeader* header, const std::uint8_t* bytes) {
  std::memcpy(header->packed, bytes, kGeneralRecordHeaderBytes);
  const std::uint8_t* p = header->packed;
  std::memcpy(header->formatIdentifier, p, 4);
  std::memcpy(header->version, p + 4, 4);
  header->recordLength = GetBigEndian(p + 10, 4);
  header->captureDeviceId = GetBigEndian(p + 14, 2);
  header->imageAcquisitionLevel = GetBigEndian(p + 16, 2);
  header->fingerCount = GetBigEndian(p + 18, 1);
  header->scaleUnits = GetBigEndian(p + 19, 1);
  header->scanResolutionX = GetBigEndian(p + 20, 2);
  header->scanResolutionY = GetBigEndian(p + 22, 2);
  header->imageResolutionX = GetBigEndian(p + 24, 2);
  header->imageResolutionY = GetBigEndian(p + 26, 2);
  header->pixelDepth = GetBigEndian(p + 28, 1);
  header->compression = GetBigEndian(p + 29, 1);
  header->reserved = GetBigEndian(p + 30, 2);
}

void UnpackFingerImageHeader(FingerImageViewHeader* header, const std::uint8_t* bytes) {
  std::memcpy(header->packed, bytes, kFingerImageHeaderBytes);
  const std::uint8_t* p = header->packed;
  header->dataBlockLength = GetBigEndian(p, 4);
  header->fingerPosition = GetBigEndian(p + 4, 1);
  header->viewCount = GetBigEndian(p + 5, 1);
  header->viewNumber = GetBigEndian(p + 6, 1);
  header->quality = GetBigEndian(p + 7, 1);
  header->impressionType = GetBigEndian(p + 8, 1);
  header->lineLengthX = GetBigEndian(p + 9, 2);
  header->lineLengthY = GetBigEndian(p + 11, 2);
  header->reserved = GetBigEndian(p + 13, 1);
}

float ChooseWsqBitrate(const std::uint8_t* image, int width, int height, float requested) {
  const int columns = width / 8;
  const int rows = height / 8;
  int mixed = 0;
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < columns; ++bx) mixed += IsMixedBlock(image, width, bx * 8, by * 8);
  }
  // An image without a whole block tells nothing of its content; it is
  // treated as flat.
  const int blocks = columns * rows;
  const float mixedRate =
      blocks > 0 ? 12.0f * static_cast<float>(mixed) / static_cast<float>(blocks) : 0.0f;
  const float rate = std::min(kMaxWsqBitrate, requested);
  return std::min(rate, std::max(rate * 0.5f, mixedRate));
}

std::size_t UncompressedFingerImageRecordSize(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxFingerImageSide || height > kMaxFingerImageSide) {
    return 0;
  }
  const auto size = static_cast<std::size_t>(kFingerImageRecordHeaderBytes) +
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return size <= static_cast<std::size_t>(INT32_MAX) ? size : 0;
}

bool BuildFingerImageRecord(const std::uint8_t* image, int width, int height, int compression,
                            float bitRate, std::span<std::uint8_t> out, std::size_t* length) {
  try {
    std::vector<std::uint8_t> storage;
    ImageData data;
    if (!PrepareImageData(image, width, height, compression, bitRate, &storage, &data)) {
      return false;
    }
    const std::size_t size = kFingerImageRecordHeaderBytes + data.size;
    if (size > out.size()) return false;
    WriteRecord(width, height, data, out.data());
    *length = size;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WriteFingerImageRecordFile(const std::uint8_t* image, int width, int height, int compression,
                                const char* path, float bitRate) {
  try {
    std::vector<std::uint8_t> storage;
    ImageData data;
    if (!PrepareImageData(image, width, height, compression, bitRate, &storage, &data)) {
      return false;
    }
    std::vector<std::uint8_t> record(kFingerImageRecordHeaderBytes + data.size);
    WriteRecord(width, height, data, record.data());
    return WriteBytesToFile(path, record.data(), record.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tqe
