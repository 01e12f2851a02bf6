// PNG in (any colour type and depth, to grey) and colour PNG out, through
// libpng, from and to memory.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/image_decoders.h"
#include "tools/image_writers.h"

namespace tqe::tools {

namespace {

// What libpng's callbacks share with the caller: the bytes read or written
// and the text of the error that stopped it.
struct PngStream {
  std::span<const std::uint8_t> in;
  // Offset of the next unread byte; ReadBytes keeps it from passing in.size().
  size_t at = 0;
  // Belongs to the caller, and stays null when decoding.
  std::vector<std::uint8_t>* out = nullptr;
  // Starts with a text, so that a failure that does not go through OnError still has a message.
  char message[160] = "corrupt PNG file";
};

// libpng requires that an error handler does not return. The text is saved in the stream, which
// outlives the jump, and is cut to fit message; control then resumes at the setjmp of ReadPng or
// EncodeColourPng.
void OnError(png_structp png, png_const_charp text) {
  auto* stream = static_cast<PngStream*>(png_get_error_ptr(png));
  std::snprintf(stream->message, sizeof stream->message, "corrupt PNG file: %s", text);
  png_longjmp(png, 1);
}
// Does nothing, so work goes on after a warning and libpng's default printing is replaced.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
  // Comparing with the bytes left avoids a sum that could overflow. With 100 bytes and at = 96, a
  // request for 8 finds 4 left and ends in OnError; png_error does not return.
  if (length > stream->in.size() - stream->at) png_error(png, "truncated file");
  std::memcpy(data, stream->in.data() + stream->at, length);
  stream->at += length;
}
void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
  stream->out->insert(stream->out->end(), data, data + length);
}
// Memory needs no flushing, but a null callback would make libpng use its default one, which
// expects a FILE.
void Flush(png_structp) {}

// The decoded rows, kept outside the frame that libpng may jump out of.
struct PngRows {
  std::vector<std::uint8_t> samples;
  // One pointer into samples for each image row, as png_read_image wants them; resizing samples
  // would leave them dangling.
  std::vector<png_bytep> rows;
  png_uint_32 width = 0, height = 0;
  int channels = 0, depth = 0, dpi = 0;
};

// Reads the image as 8- or 16-bit grey or colour samples without alpha.
// false, with the reason in stream->message or *error, on failure.
bool ReadPng(PngStream* stream, PngRows* rows, std::string* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, stream, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 when first called and non-zero when OnError jumps back, so this one branch
  // cleans up after a failed allocation and after an error in the libpng calls below.
  if (!info || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, stream, ReadBytes);
  png_read_info(png, info);
  rows->width = png_get_image_width(png, info);
  rows->height = png_get_image_height(png, info);
  // Checked before the sample buffer is allocated, as the header alone sets its size.
  const bool accepted = IsAcceptedSize(rows->width, rows->height, error);
  if (accepted) {
    // Expanding turns palette images into RGB, grey below 8 bits into 8 bits, and a transparency
    // chunk into alpha. Stripping alpha then leaves one grey or three colour channels.
    png_set_expand(png);
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    // Brings info up to date with the transformations, so the values read below describe the
    // delivered samples. A 4-bit palette image 100 pixels wide now has 3 channels of 8 bits and
    // 300 bytes a row.
    png_read_update_info(png, info);
    rows->channels = png_get_channels(png, info);
    rows->depth = png_get_bit_depth(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    rows->samples.resize(rowBytes * rows->height);
    rows->rows.resize(rows->height);
    for (png_uint_32 y = 0; y < rows->height; ++y) rows->rows[y] = &rows->samples[y * rowBytes];
    png_read_image(png, rows->rows.data());
    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    int unit = 0;
    // dpi stays 0 without a pHYs chunk or with an unknown unit. Only the horizontal density is
    // used; 11811 dots per metre give 300 dpi.
    if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit) && unit == PNG_RESOLUTION_METER) {
      rows->dpi = DotsPerInchFromMetre(xPerUnit);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return accepted;
}

}  // namespace

bool DecodePng(std::span<const std::uint8_t> bytes, GreyImage* image, std::string* error) {
  PngStream stream;
  stream.in = bytes;
  PngRows rows;
  // Cleared so that any text found after a failure is ReadPng's own reason, which takes precedence
  // over stream.message.
  error->clear();
  if (!ReadPng(&stream, &rows, error)) {
    if (error->empty()) *error = stream.message;
    return false;
  }
  if ((rows.channels != 1 && rows.channels != 3) || (rows.depth != 8 && rows.depth != 16)) {
    *error = "a PNG layout the reader does not take";
    return false;
  }
  const size_t count = static_cast<size_t>(rows.width) * rows.height;
  const bool wide = rows.depth == 16;
  // i counts samples, not bytes: 16-bit sample 5 lies in bytes 10 and 11, the high byte first.
  const auto sample = [&](size_t i) -> unsigned {
    return wide ? ScaleToByte(rows.samples[2 * i] << 8 | rows.samples[2 * i + 1], 65535)
                : rows.samples[i];
  };
  image->pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    image->pixels[i] = rows.channels == 1
                           ? static_cast<std::uint8_t>(sample(i))
                           : GreyOfRgb(sample(3 * i), sample(3 * i + 1), sample(3 * i + 2));
  }
  image->width = static_cast<int>(rows.width);
  image->height = static_cast<int>(rows.height);
  image->storedDpi = rows.dpi;
  return true;
}

// Needs width * height entries in pixels. After a failure *out may hold part of a picture, so only
// a true result makes it usable.
bool EncodeColourPng(std::span<const std::uint32_t> pixels, int width, int height,
                     std::vector<std::uint8_t>* out, std::string* error) {
  PngStream stream;
  stream.out = out;
  out->clear();
  // One row, reused for the whole picture. It is created before setjmp, so an error jump does not
  // skip its destructor.
  std::vector<std::uint8_t> row(static_cast<size_t>(width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &stream, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png)) != 0) {
    *error = std::string("cannot encode PNG: ") + stream.message;
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &stream, WriteBytes, Flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* p = &pixels[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      // The pixel 0x00123456 becomes the bytes 0x12, 0x34, 0x56; the casts drop the higher bits.
      row[3 * x] = static_cast<std::uint8_t>(p[x] >> 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(p[x] >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(p[x]);
    }
    png_write_row(png, row.data());
  }
  // Writes the closing chunk; *out is a complete PNG only after this call.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace tqe::tools
