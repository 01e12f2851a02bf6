// ISO/IEC 19794-4:2005 finger image records holding one view of one finger:
// a 32-byte general header, a 14-byte finger image header, then the image
// data, uncompressed or WSQ-compressed. Each header is kept both as one
// integer per field and in its packed big-endian form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tqe {

inline constexpr int kGeneralRecordHeaderBytes = 32;
inline constexpr int kFingerImageHeaderBytes = 14;
inline constexpr int kFingerImageRecordHeaderBytes =
    kGeneralRecordHeaderBytes + kFingerImageHeaderBytes;

// Image compression algorithm codes of the general header.
inline constexpr int kFingerImageUncompressed = 0;
inline constexpr int kFingerImageWsq = 2;

// Widths and heights a record can describe.
inline constexpr int kMaxFingerImageSide = 65535;

struct FingerImageGeneralHeader {
  char formatIdentifier[4];  // "FIR" and a zero byte
  char version[4];           // "010" and a zero byte
  std::int32_t recordLength;
  std::int32_t captureDeviceId;
  std::int32_t imageAcquisitionLevel;
  std::int32_t fingerCount;
  std::int32_t scaleUnits;  // 1 pixels per inch, 2 pixels per centimetre
  std::int32_t scanResolutionX;
  std::int32_t scanResolutionY;
  std::int32_t imageResolutionX;
  std::int32_t imageResolutionY;
  std::int32_t pixelDepth;
  std::int32_t compression;
  std::int32_t reserved;
  std::uint8_t packed[kGeneralRecordHeaderBytes];
};

struct FingerImageViewHeader {
  std::int32_t dataBlockLength;  // this header and the image data
  std::int32_t fingerPosition;
  std::int32_t viewCount;
  std::int32_t viewNumber;
  std::int32_t quality;
  std::int32_t impressionType;
  std::int32_t lineLengthX;  // image width
  std::int32_t lineLengthY;  // image height
  std::int32_t reserved;
  std::uint8_t packed[kFingerImageHeaderBytes];
};

// The defaults (an empty record of 500 pixels per inch, 8 bits per pixel,
// uncompressed, the build's capture device ID; one view of an unknown finger
// with quality 254), packed at once.
void InitGeneralRecordHeader(FingerImageGeneralHeader* header);
void InitFingerImageHeader(FingerImageViewHeader* header);

// Write the packed form from the fields. The record length takes six bytes,
// two zero bytes and then the 32-bit value.
void PackGeneralRecordHeader(FingerImageGeneralHeader* header);
void PackFingerImageHeader(FingerImageViewHeader* header);

// Copy 32 or 14 packed bytes into the header and set every field from them;
// the record length is read from its low four bytes only.
void UnpackGeneralRecordHeader(FingerImageGeneralHeader* header, const std::uint8_t* bytes);
void UnpackFingerImageHeader(FingerImageViewHeader* header, const std::uint8_t* bytes);

// The WSQ bit rate for an image: requested, at most 7.5, lowered toward half
// of that for images with few whole 8 by 8 blocks that mix bright (above 180)
// and dark pixels.
float ChooseWsqBitrate(const std::uint8_t* image, int width, int height, float requested);

// Length of the uncompressed record of a width-by-height image; 0 when the
// sides are not 1 to 65535 or the record would be longer than its 32-bit
// length fields hold as signed values.
std::size_t UncompressedFingerImageRecordSize(int width, int height);

// Builds the record of a grey image (rows top to bottom, no padding) into out
// and stores its length. compression kFingerImageWsq with a nonzero bitRate
// compresses the image with WSQ at ChooseWsqBitrate(image, width, height,
// bitRate), or, where that stream would be larger than the image, at the
// first of half, a quarter, ... of that rate (down to 0.75) whose stream is
// not; any other combination stores the pixels as they are. False, with
// nothing written, for sides the record cannot hold, a failed encoding or a
// record longer than out.
bool BuildFingerImageRecord(const std::uint8_t* image, int width, int height, int compression,
                            float bitRate, std::span<std::uint8_t> out, std::size_t* length);

// The same record written to the file at path (created or truncated). False
// when the record cannot be built or the file cannot be written; a file left
// incomplete is removed.
bool WriteFingerImageRecordFile(const std::uint8_t* image, int width, int height, int compression,
                                const char* path, float bitRate);

}  // namespace tqe
