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
// hold. The whole stream is checked before memory of the image's size is
// taken; a decode then takes about 4 bytes per pixel beside the image (the
// coefficient plane in single precision and strips of a few rows), and a
// stream whose blocks code no value other than zero decodes to the frame's
// mean grey everywhere without a coefficient plane.
bool DecodeWsq(const uint8_t* data, size_t size, GreyImage& image);

// The width and height that the stream's frame header declares, from the
// segments up to it alone, so a size limit can be checked before decoding;
// false when the stream is malformed before its frame header or has none.
bool ReadWsqFrameSize(const uint8_t* data, size_t size, int& width, int& height);

// Reads the segments from the file's current position up to and including
// the frame header (at most 1 MiB) into bytes, with the size the frame
// declares; false on a read error, when the file ends first, or when the
// segments are malformed or longer.
bool ReadWsqHeaders(std::FILE* file, std::vector<uint8_t>& bytes, int& width, int& height);

// Appends the rest of the stream of a width by height frame to bytes: at most
// 4 bytes per pixel and 1 MiB more, room for every coefficient coded in 32
// bits and for further tables and comments, so that bytes after the end
// marker cost little; the file is not read past that bound, and a stream
// that does not end within it fails to decode. False on a read error.
bool ReadWsqRest(std::FILE* file, int width, int height, std::vector<uint8_t>& bytes);

// Decodes the WSQ stream read from the file's current position, as far as the
// two readers above read it.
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
