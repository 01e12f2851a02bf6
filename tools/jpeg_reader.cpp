// JPEG in through libjpeg: grey images as they are, colour ones to grey by
// the mean of their components; the JFIF density gives the resolution.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "tools/image_decoders.h"

namespace tqe::tools {

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}
// A warning means damaged data (libjpeg fills a truncated image with grey
// and goes on): it fails the image too.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0) OnError(cinfo);
}

// Resolution of the JFIF density: dots per inch or per centimetre.
int DensityDpi(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.saw_JFIF_marker) return 0;
  if (cinfo.density_unit == 1) return cinfo.X_density;
  if (cinfo.density_unit == 2) return DotsPerInchFromMetre(cinfo.X_density * 100.0);
  return 0;
}

// The decoded samples, kept outside the frame that libjpeg may jump out of.
struct JpegRows {
  std::vector<std::uint8_t> samples;
  int width = 0, height = 0, components = 0, dpi = 0;
};

bool ReadJpeg(std::span<const std::uint8_t> bytes, JpegRows* rows, std::string* error,
              JpegErrors* errors) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&errors->manager);
  errors->manager.error_exit = OnError;
  errors->manager.emit_message = OnMessage;
  bool ok = false;
  if (setjmp(errors->jump) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
      *error = "CMYK JPEG: the reader takes grey and colour (RGB) images";
    } else if (IsAcceptedSize(cinfo.image_width, cinfo.image_height, error)) {
      cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
      jpeg_start_decompress(&cinfo);
      rows->width = static_cast<int>(cinfo.output_width);
      rows->height = static_cast<int>(cinfo.output_height);
      rows->components = cinfo.output_components;
      rows->dpi = DensityDpi(cinfo);
      const size_t rowBytes = static_cast<size_t>(rows->width) * rows->components;
      rows->samples.resize(rowBytes * rows->height);
      while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rows->samples[cinfo.output_scanline * rowBytes];
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      jpeg_finish_decompress(&cinfo);
      ok = true;
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace

bool DecodeJpeg(std::span<const std::uint8_t> bytes, GreyImage* image, std::string* error) {
  JpegErrors errors{};
  JpegRows rows;
  error->clear();
  if (!ReadJpeg(bytes, &rows, error, &errors)) {
    if (error->empty()) *error = std::string("corrupt or truncated JPEG file: ") + errors.message;
    return false;
  }
  const size_t count = static_cast<size_t>(rows.width) * rows.height;
  if (rows.components == 1) {
    image->pixels = std::move(rows.samples);
  } else {
    image->pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &rows.samples[3 * i];
      image->pixels[i] = GreyOfRgb(p[0], p[1], p[2]);
    }
  }
  image->width = rows.width;
  image->height = rows.height;
  image->storedDpi = rows.dpi;
  return true;
}

}  // namespace tqe::tools
