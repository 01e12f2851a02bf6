// tqe-draw: a fingerprint image with its minutiae drawn over it, as PNG.
//
//   tqe-draw IMAGE OUT.png [--template T]
//
// Without a template it extracts an ISO/IEC 19794-2 record from the image.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/image_reader.h"
#include "tools/image_writers.h"
#include "tools/output_file.h"
#include "tools/tool_cli.h"
#include "tqextractor.h"

namespace tqe::tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "tqe-draw";
constexpr int kLargestSizeLimit = 1024;
// Zero bytes after a template read from a file, more than any template's
// header can announce, so that a truncated file is never read past its end.
constexpr size_t kTemplatePadding = 70000;

struct DrawOptions {
  std::string image;
  std::string output;
  std::string templ;
  // 0 when --dpi is absent; the option itself accepts nothing below 1.
  int dpi = 0;
  int mode = TQE_MODE_1007;
  // On unless --no-contrast-gate is given.
  bool contrastGate = true;
};

// An ISO/IEC 19794-2 record of the image; false with the reason in *error.
bool ExtractRecord(const DrawOptions& o, const GreyImage& image, int dpi,
                   std::vector<std::uint8_t>* templ, std::string* error) {
  TQE_HANDLE handle = nullptr;
  if (TQE_Create(&handle) != TQE_OK) {
    *error = "out of memory";
    return false;
  }
  // The library takes parameters by address, so the values need variables of their own.
  const int limit = kLargestSizeLimit, gate = o.contrastGate ? 1 : 0;
  TQE_SetMode(handle, o.mode);
  TQE_SetTemplateType(handle, TQE_TEMPLATE_ISO19794_2);
  TQE_SetParameter(handle, TQE_PARAM_SIZE_LIMIT, &limit);
  TQE_SetParameter(handle, TQE_PARAM_CONTRAST_GATE, &gate);
  // The buffer is 1024 + 70000 zero bytes and is not cut to size afterwards, so the drawing call
  // finds the same zero padding behind an extracted record as behind one read from a file.
  templ->assign(kLargestSizeLimit + kTemplatePadding, 0);
  int size = 0, quality = 0;
  const int status = TQE_Extract(handle, image.pixels.data(), image.width, image.height, dpi,
                                 templ->data(), &size, &quality);
  // The handle is released before the status is examined, so success and failure share one
  // clean-up.
  TQE_Delete(handle);
  if (status != TQE_OK) *error = "cannot extract a template: " + StatusText(status);
  return status == TQE_OK;
}

// Takes the minutiae from the given template or from a fresh extraction, draws the image and then
// the template on one surface, and writes that as PNG. Nothing is written until each earlier step
// has succeeded.
int Draw(const DrawOptions& o) {
  // Checked before anything is read, because the final write would replace the user's own image or
  // template.
  if (IsSameFile(o.image, o.output) || (!o.templ.empty() && IsSameFile(o.templ, o.output))) {
    PrintError(kProgram, o.output, "refusing to overwrite an input");
    return kExitUsage;
  }
  GreyImage image;
  std::string error;
  if (!LoadGreyImage(o.image, &image, &error)) {
    PrintError(kProgram, o.image, error);
    return kExitInputFailed;
  }
  // Needed even with a template from a file: the scale below depends on it.
  const int dpi = ChooseResolution(image.storedDpi, o.dpi).dpi;
  std::vector<std::uint8_t> templ;
  if (o.templ.empty()) {
    if (!ExtractRecord(o, image, dpi, &templ, &error)) {
      PrintError(kProgram, o.image, error);
      return kExitInputFailed;
    }
  } else {
    if (!ReadWholeFile(o.templ, &templ, &error)) {
      PrintError(kProgram, o.templ, error);
      return kExitInputFailed;
    }
    // Compares the first four bytes, the zero included, which is why the length 4 is spelled out.
    // The min keeps a file shorter than four bytes from being read past its end; such a file
    // simply differs and gets the notice. It is only a notice: drawing goes on.
    if (std::string(templ.begin(), templ.begin() + std::min<size_t>(templ.size(), 4)) !=
        std::string("FMR\0", 4)) {
      std::fprintf(stderr,
                   "%s: %s: a native template holds no image position; its minutiae are drawn "
                   "from the image's corner\n",
                   kProgram, o.templ.c_str());
    }
    templ.resize(templ.size() + kTemplatePadding, 0);
  }

  // Minutiae are at 500 dpi (in mode 1002 of the image enlarged by 108/100):
  // the image's size in those pixels scales them back onto its own.
  const double scale = 500.0 / dpi * (o.mode == TQE_MODE_1002 ? 1.08 : 1.0);
  // An image 800 pixels wide at 1000 dpi has scale 0.5 and a frame of 400; in mode 1002 the scale
  // is 0.54 and the frame 432. The lower bound of 1 matters for tiny images: 1 pixel at 2000 dpi
  // would round to 0.
  const int frameWidth = std::max(1, static_cast<int>(std::lround(image.width * scale)));
  const int frameHeight = std::max(1, static_cast<int>(std::lround(image.height * scale)));
  std::vector<std::uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  TQE_Surface surface{pixels.data(), image.width, image.height, image.width};
  // The image goes first because it covers the whole surface; the minutiae are then drawn over it.
  TQE_DrawImage(image.pixels.data(), image.width, image.height, &surface, 0, 0, image.width,
                image.height);
  const int status = TQE_DrawTemplate(templ.data(), frameWidth, frameHeight, &surface, 0, 0,
                                      image.width, image.height);
  if (status != TQE_OK) {
    // Blames the file the template came from, which is the image when it was extracted here.
    PrintError(kProgram, o.templ.empty() ? o.image : o.templ,
               "cannot draw the template: " + StatusText(status));
    return kExitInputFailed;
  }
  std::vector<std::uint8_t> png;
  // The write runs only if the encoding succeeded, and either one leaves its reason in error.
  if (!EncodeColourPng(pixels, image.width, image.height, &png, &error) ||
      !WriteFileAtomically(o.output, png, &error)) {
    PrintError(kProgram, o.output, error);
    return kExitInputFailed;
  }
  return kExitOk;
}

int Main(int argc, char** argv) {
  CLI::App app{"Draws a fingerprint image with its minutiae over it, as PNG."};
  SetUpApp(app, kProgram);
  DrawOptions o;
  app.add_option("image", o.image, "the image")->required();
  app.add_option("output", o.output, "the PNG file to write")->required();
  app.add_option("--template", o.templ,
                 "the template to draw (default: an ISO/IEC 19794-2 record extracted now)");
  app.add_option("--dpi", o.dpi, "resolution of the image, whatever its file says")
      ->check(CLI::Range(1, 100000));
  app.add_option("--mode", o.mode, "scanner mode of the extraction, 1001 to 1012")
      ->check(CLI::Range(TQE_MODE_1001, TQE_MODE_1012));
  // The leading ! makes this a negative flag: giving it sets contrastGate to false.
  app.add_flag("!--no-contrast-gate", o.contrastGate,
               "accept images in which one grey level covers more than 80 %");
  return RunApp(app, argc, argv, [&] { return Draw(o); });
}

}  // namespace
}  // namespace tqe::tools

int main(int argc, char** argv) { return tqe::tools::Main(argc, argv); }
