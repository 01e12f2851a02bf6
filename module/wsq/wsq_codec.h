// The WSQ codec (wavelet scalar quantisation of 8-bit grey fingerprint
// images): decoding from memory or from an open file, and encoding at a
// target bit rate.
#ifndef TQE_MODULE_WSQ_WSQ_CODEC_H
#define TQE_MODULE_WSQ_WSQ_CODEC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tqe::wsq {

// 8-bit grey pixels, width * height bytes, rows from the top.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a whole WSQ stream; false (with image untouched) when the stream
// is malformed, truncated, holds no block or describes an image too large to
// hold. A stream whose blocks code no coefficient (a flat image) decodes to
// the frame's mean grey everywhere.
bool DecodeWsq(const uint8_t* data, size_t size, GreyImage& image);

// The width and height that the stream's frame header declares, from the
// segments up to it alone, so a size limit can be checked before decoding;
// false when the stream is malformed before its frame header or has none.
bool ReadWsqFrameSize(const uint8_t* data, size_t size, int& width, int& height);

// Reads the bytes from the file's current position to its end; false on a
// read error or past the largest stream the decoder reads from a file.
bool ReadWsqStream(std::FILE* file, std::vector<uint8_t>& bytes);

// Decodes the WSQ stream read from the file's current position to its end.
bool DecodeWsqFile(std::FILE* file, GreyImage& image);

// Encodes width * height grey pixels so that the coded coefficients take
// about bitRate bits per pixel. The stream starts with a comment segment that
// describes the image, then one with the comment when it is not empty. False
// (with out untouched) for an empty image, one wider or higher than the
// format holds, a bit rate that is not positive, bin widths too wide for
// their fields, or a stream that would be larger than width * height bytes.
bool EncodeWsq(const uint8_t* pixels, int width, int height, float bitRate,
               std::string_view comment, std::vector<uint8_t>& out);

}  // namespace tqe::wsq

#endif
