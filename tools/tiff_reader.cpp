// TIFF in through libtiff. Grey and RGB images of 8 or 16 bits in strips are
// read as they are (16 bits scaled to 8); every other layout (palette,
// tiles, YCbCr, fewer bits, separate planes) through libtiff's conversion
// to RGBA. Colour becomes grey by the mean of its components.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/image_decoders.h"

namespace tqe::tools {

namespace {

struct TiffErrors {
  std::string message;
};

// libtiff calls this for each error on the handle. Only the first message is kept, cut to 255
// characters, since later ones often just follow from it. The return value 1 tells libtiff the
// message is dealt with, so its global handler prints nothing.
int OnError(TIFF*, void* userData, const char*, const char* format, va_list args) {
  auto* errors = static_cast<TiffErrors*>(userData);
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  if (errors->message.empty()) errors->message = text;
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Stored resolution in dots per inch; 0 without one or without a unit.
int TiffDpi(TIFF* tiff) {
  float x = 0;
  std::uint16_t unit = RESUNIT_INCH;
  // The unit is looked at only once a resolution is present; a file that has one but names no unit
  // counts as inches, libtiff's default.
  if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x)) return 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  // The bounds keep the cast within int and turn a negative or NaN value into 0. Adding 0.5
  // rounds, so 299.99 gives 300.
  if (unit == RESUNIT_INCH) return x > 0 && x < 1e6 ? static_cast<int>(x + 0.5f) : 0;
  // Dots per centimetre times 100 are dots per metre: 118.11 becomes 11811, which is about 300
  // dpi.
  if (unit == RESUNIT_CENTIMETER) return DotsPerInchFromMetre(x * 100.0);
  return 0;
}

// Grey (channels 1) or RGB (channels 3) samples of 8 or 16 bits, samples
// per pixel interleaved (any extra ones ignored), in strips.
bool ReadScanlines(TIFF* tiff, int width, int height, int samples, int channels, int bits,
                   bool minIsWhite, GreyImage* image) {
  std::vector<std::uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(tiff)));
  // Bytes the loop below reads from a line: 100 RGB pixels need 300 at 8 bits and 600 at 16. A
  // file whose scanline is shorter than its tags imply is refused here, before any index can run
  // past the buffer.
  const size_t needed = static_cast<size_t>(width) * samples * (bits / 8);
  if (line.size() < needed) return false;
  const unsigned maxValue = bits == 16 ? 65535 : 255;
  for (int y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, line.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
    std::uint8_t* out = &image->pixels[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      unsigned v[3] = {};
      for (int c = 0; c < channels; ++c) {
        // The step is samples, not channels, so with RGB plus alpha pixel 2 starts at sample 8 and
        // its alpha, sample 11, is skipped.
        const size_t i = static_cast<size_t>(x) * samples + c;
        // 16-bit samples come in the machine's byte order.
        std::uint16_t wide = 0;
        if (bits == 16) std::memcpy(&wide, &line[2 * i], 2);
        v[c] = ScaleToByte(bits == 16 ? wide : line[i], maxValue);
      }
      const std::uint8_t grey =
          channels == 1 ? static_cast<std::uint8_t>(v[0]) : GreyOfRgb(v[0], v[1], v[2]);
      // Inverted after scaling to a byte, so 255 is the right maximum for both bit depths.
      out[x] = minIsWhite ? static_cast<std::uint8_t>(255 - grey) : grey;
    }
  }
  return true;
}

bool ReadThroughRgba(TIFF* tiff, int width, int height, GreyImage* image) {
  std::vector<std::uint32_t> rgba(static_cast<size_t>(width) * height);
  // Asks for the top row first; libtiff's plain RGBA call starts at the bottom, which would turn
  // the image upside down. White-is-zero images need no inversion here because the conversion has
  // already handled it.
  if (!TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height), rgba.data(),
                                 ORIENTATION_TOPLEFT, 0)) {
    return false;
  }
  for (size_t i = 0; i < rgba.size(); ++i) {
    image->pixels[i] = GreyOfRgb(TIFFGetR(rgba[i]), TIFFGetG(rgba[i]), TIFFGetB(rgba[i]));
  }
  return true;
}

}  // namespace

// Reads the tags, checks the size, then lets one of the two readers fill image->pixels, which must
// already have its full size. Width, height and resolution are set only on success; after a
// failure the pixels may be partly written.
bool DecodeTiff(const std::filesystem::path& path, GreyImage* image, std::string* error) {
  // Declared before the handle because the error handler writes into it: locals are destroyed in
  // reverse order, so it outlives the closing of the file.
  TiffErrors errors;
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(
      TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &errors);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.c_str(), "r", options.get()));
  const auto fail = [&](const char* what) {
    *error = std::string(what) + (errors.message.empty() ? "" : ": " + errors.message);
    return false;
  };
  if (!tiff) return fail("corrupt or truncated TIFF file");
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, bits = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  // Must come before the resize and the casts to int, as both numbers come straight from the file.
  // The check supplies its own reason, so fail is not used.
  if (!IsAcceptedSize(width, height, error)) return false;
  image->pixels.resize(static_cast<size_t>(width) * height);
  const bool grey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                    samples >= 1;
  const bool rgb = photometric == PHOTOMETRIC_RGB && samples >= 3;
  // ReadScanlines understands only this layout: strips, interleaved samples of whole bytes, grey
  // or RGB. An 8-bit palette image fails the test by its photometric value and takes the RGBA
  // path.
  const bool plain = !TIFFIsTiled(tiff.get()) && planar == PLANARCONFIG_CONTIG &&
                     (bits == 8 || bits == 16) && (grey || rgb);
  const bool ok = plain ? ReadScanlines(tiff.get(), static_cast<int>(width), static_cast<int>(height),
                                        samples, grey ? 1 : 3, bits,
                                        photometric == PHOTOMETRIC_MINISWHITE, image)
                        : ReadThroughRgba(tiff.get(), static_cast<int>(width),
                                          static_cast<int>(height), image);
  if (!ok) return fail("corrupt, truncated or unsupported TIFF image");
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->storedDpi = TiffDpi(tiff.get());
  return true;
}

}  // namespace tqe::tools
