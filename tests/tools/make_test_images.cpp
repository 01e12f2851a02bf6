// Writes the images the tools' test reads: one grey image in every layout
// the readers take, so that the test can check they all give the same
// pixels, and a few images that must fail or that stress a rule.
//
//   make_test_images copies IMAGE.bmp DIR   DIR/copy.* of the image
//   make_test_images raw IN.raw W H OUT.pgm  a raw 8-bit image as PGM
//   make_test_images padded IMAGE.bmp OUT.pgm  the image on a wide white field
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tqextractor.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Image {
  Bytes pixels;
  int width = 0, height = 0;
};

bool LoadBmp(const char* path, Image* image) {
  image->pixels.resize(2560 * 2550);
  if (TQE_LoadImageFromBMPFile(path, image->pixels.data(), &image->width, &image->height) != TQE_OK)
    return false;
  image->pixels.resize(static_cast<size_t>(image->width) * image->height);
  return true;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Pgm(const Image& im, const char* magic, int maxValue) {
  std::string out = std::string(magic) + "\n# a comment\n" + std::to_string(im.width) + " " +
                    std::to_string(im.height) + "\n" + std::to_string(maxValue) + "\n";
  for (size_t i = 0; i < im.pixels.size(); ++i) {
    const unsigned v = im.pixels[i] * 257u;
    if (magic[1] == '2') {
      out += std::to_string(im.pixels[i]) + (i % 16 == 15 ? "\n" : " ");
    } else if (maxValue > 255) {
      out += static_cast<char>(v >> 8);
      out += static_cast<char>(v & 255);
    } else {
      out += static_cast<char>(im.pixels[i]);
    }
  }
  return out;
}

// Grey 8-bit, or RGB 16-bit with the grey in every component; the density
// in dots per inch goes into pHYs.
void WritePng(const std::string& path, const Image& im, bool rgb16, int dpi) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, im.width, im.height, rgb16 ? 16 : 8,
               rgb16 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const auto perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  Bytes row(static_cast<size_t>(im.width) * (rgb16 ? 6 : 1));
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      const unsigned char g = im.pixels[static_cast<size_t>(y) * im.width + x];
      if (rgb16) {
        for (int c = 0; c < 6; ++c) row[6 * x + c] = g;  // g * 257, big-endian
      } else {
        row[x] = g;
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void WriteTiff(const std::string& path, const Image& im, bool rgb, uint16_t compression) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  const int samples = rgb ? 3 : 1;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, im.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, im.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 500.0f);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 500.0f);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  Bytes row(static_cast<size_t>(im.width) * samples);
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      for (int c = 0; c < samples; ++c) row[samples * x + c] = im.pixels[static_cast<size_t>(y) * im.width + x];
    }
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  TIFFClose(tiff);
}

int Copies(const char* bmp, const std::string& dir) {
  Image im;
  if (!LoadBmp(bmp, &im)) return 1;
  WriteFile(dir + "/copy.pgm", Pgm(im, "P5", 255));
  WriteFile(dir + "/copy16.pgm", Pgm(im, "P5", 65535));
  WriteFile(dir + "/copy-ascii.pgm", Pgm(im, "P2", 255));
  WritePng(dir + "/copy.png", im, false, 500);
  WritePng(dir + "/copy-rgb16.png", im, true, 72);  // 72 dpi: not a scan's, 500 is used
  WriteTiff(dir + "/copy.tif", im, false, COMPRESSION_NONE);
  WriteTiff(dir + "/copy-rgb.tif", im, true, COMPRESSION_LZW);
  TQE_HANDLE handle = nullptr;
  TQE_Create(&handle);
  TQE_SaveImageBufferToJPEG(handle, im.pixels.data(), im.width, im.height,
                            (dir + "/copy.jpg").c_str());
  TQE_Delete(handle);
  return 0;
}

int Raw(const char* path, int width, int height, const char* out) {
  std::ifstream in(path, std::ios::binary);
  Image im;
  im.width = width;
  im.height = height;
  im.pixels.resize(static_cast<size_t>(width) * height);
  if (!in.read(reinterpret_cast<char*>(im.pixels.data()), im.pixels.size())) return 1;
  WriteFile(out, Pgm(im, "P5", 255));
  return 0;
}

int Padded(const char* bmp, const char* out) {
  Image print;
  if (!LoadBmp(bmp, &print)) return 1;
  Image im;
  im.width = 1000;
  im.height = 1000;
  im.pixels.assign(1000 * 1000, 255);
  for (int y = 0; y < print.height; ++y) {
    for (int x = 0; x < print.width; ++x) {
      im.pixels[static_cast<size_t>(y + 300) * 1000 + x + 300] =
          print.pixels[static_cast<size_t>(y) * print.width + x];
    }
  }
  WriteFile(out, Pgm(im, "P5", 255));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "copies" && argc == 4) return Copies(argv[2], argv[3]);
  if (command == "raw" && argc == 6) return Raw(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  if (command == "padded" && argc == 4) return Padded(argv[2], argv[3]);
  std::fprintf(stderr, "usage: make_test_images copies|raw|padded ...\n");
  return 2;
}
