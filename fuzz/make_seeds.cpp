// Writes the seed inputs of every fuzz target from the test images and from
// what the library itself writes: bitmaps of every depth and row order, small
// WSQ streams, templates of every type and limit, their encryptions, every
// converter format, calibration files and extraction inputs.
//
// Usage: make_seeds <test data folder> <seed folder>; the seeds of target T
// go into <seed folder>/T/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "include/tqextractor.h"
#include "module/wsq/wsq_codec.h"
#include "templates/converter/template_converter.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

fs::path seedRoot;

void Fail(const std::string& what) {
  std::fprintf(stderr, "make_seeds: %s\n", what.c_str());
  std::exit(1);
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

void Seed(const char* target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = seedRoot / target;
  fs::create_directories(dir);
  std::ofstream file(dir / name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) Fail("cannot write " + (dir / name).string());
}

struct Grey {
  int width;
  int height;
  Bytes pixels;
};

Grey Crop(const Grey& image, int x, int y, int width, int height) {
  Grey out{width, height, {}};
  for (int r = 0; r < height; ++r) {
    const auto* row = image.pixels.data() + static_cast<std::size_t>(y + r) * image.width + x;
    out.pixels.insert(out.pixels.end(), row, row + width);
  }
  return out;
}

void PutLe(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A bitmap of the image at 1, 4, 8 bits (grey palette of 2, 16 or 256
// entries), 24 or 32 bits; the palettised depths keep the high bits of the
// grey level.
Bytes Bitmap(const Grey& image, int bits, bool topDown) {
  const int entries = bits <= 8 ? 1 << bits : 0;
  const std::size_t stride = (static_cast<std::size_t>(bits) * image.width + 31) / 32 * 4;
  const std::uint32_t offset = 54 + 4 * entries;
  Bytes out = {0x42, 0x4D};
  PutLe(out, static_cast<std::uint32_t>(offset + stride * image.height), 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<std::uint32_t>(image.width), 4);
  PutLe(out, static_cast<std::uint32_t>(topDown ? -image.height : image.height), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<std::uint32_t>(bits), 2);
  PutLe(out, 0, 4);
  PutLe(out, static_cast<std::uint32_t>(stride * image.height), 4);
  PutLe(out, 19687, 4);
  PutLe(out, 19687, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  for (int i = 0; i < entries; ++i) {
    const auto grey = static_cast<std::uint8_t>(i * 255 / (entries - 1));
    out.insert(out.end(), {grey, grey, grey, 0});
  }
  for (int r = 0; r < image.height; ++r) {
    const int source = topDown ? r : image.height - 1 - r;
    Bytes row(stride, 0);
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t grey = image.pixels[static_cast<std::size_t>(source) * image.width + x];
      if (bits > 8) {
        for (int c = 0; c < bits / 8; ++c) row[x * bits / 8 + c] = grey;
      } else {
        const int bit = x * bits;
        row[bit / 8] |= static_cast<std::uint8_t>((grey >> (8 - bits)) << (8 - bits - bit % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

void BitmapSeeds(const Grey& image, const fs::path& data) {
  const Bytes given = ReadFile(data / "gray_3x2.bmp");
  for (const char* target : {"fuzz_bmp_buffer", "fuzz_bmp_file"}) {
    Seed(target, "gray_3x2.bmp", given);
    for (int bits : {1, 4, 8, 24, 32}) {
      for (bool topDown : {false, true}) {
        Seed(target, std::to_string(bits) + (topDown ? "_top_down.bmp" : "_bottom_up.bmp"),
             Bitmap(image, bits, topDown));
      }
    }
  }
}

// Small streams only: the decoder's speed on them keeps a short run useful.
void WsqSeeds(const Grey& print) {
  int n = 0;
  for (const auto& [side, rate] : {std::pair{48, 0.75f}, {64, 2.25f}, {80, 0.75f}, {96, 1.5f}}) {
    const Grey crop = Crop(print, 300, 300, side, side * 3 / 4 + 1);
    Bytes wsq;
    if (!tqe::wsq::EncodeWsq(crop.pixels.data(), crop.width, crop.height, rate, "seed", wsq)) {
      Fail("cannot encode a WSQ seed");
    }
    for (const char* target : {"fuzz_wsq_buffer", "fuzz_wsq_file"}) {
      Seed(target, "crop" + std::to_string(n) + ".wsq", wsq);
    }
    ++n;
  }
}

// Templates of each type and several size limits, extracted from prints.
std::vector<std::pair<std::string, Bytes>> ExtractTemplates(const std::vector<Grey>& prints) {
  TQE_HANDLE handle = nullptr;
  if (TQE_Create(&handle) != TQE_OK) Fail("cannot create a handle");
  std::vector<std::pair<std::string, Bytes>> templates;
  const std::pair<int, const char*> types[] = {
      {TQE_TEMPLATE_NATIVE, "native"}, {TQE_TEMPLATE_ISO19794_2, "iso"}, {TQE_TEMPLATE_ANSI378, "ansi"}};
  for (std::size_t p = 0; p < prints.size(); ++p) {
    for (const auto& [type, name] : types) {
      for (int limit : {256, 1024}) {
        TQE_SetTemplateType(handle, type);
        TQE_SetParameter(handle, TQE_PARAM_SIZE_LIMIT, &limit);
        Bytes templ(static_cast<std::size_t>(limit));
        int size = 0;
        int quality = 0;
        const Grey& print = prints[p];
        if (TQE_ExtractEx(handle, print.pixels.data(), print.width, print.height, 500, templ.data(),
                          &size, &quality) != TQE_OK) {
          Fail("cannot extract a seed template");
        }
        templ.resize(static_cast<std::size_t>(size));
        templates.emplace_back(std::string(name) + "_" + std::to_string(p) + "_" +
                                   std::to_string(limit),
                               templ);
      }
    }
  }
  TQE_Delete(handle);
  return templates;
}

void TemplateSeeds(const std::vector<std::pair<std::string, Bytes>>& templates) {
  TQE_HANDLE handle = nullptr;
  if (TQE_Create(&handle) != TQE_OK) Fail("cannot create a handle");
  for (const auto& [name, templ] : templates) {
    const std::string kind = name.substr(0, name.find('_'));
    Seed(("fuzz_" + kind + "_template").c_str(), name, templ);
    Seed("fuzz_converter", name, templ);

    // An image of 512 by 512 pixels drawn into a 48-by-40 surface.
    Bytes drawing = {0x02, 0x01, 0x02, 0x01, 47, 39, 0, 0, 0, 0, 0, 0, 48, 0, 40};
    drawing.insert(drawing.end(), templ.begin(), templ.end());
    Seed("fuzz_drawing", name, drawing);

    Bytes encrypted((templ.size() + 31) / 32 * 32);
    int size = static_cast<int>(encrypted.size());
    if (TQE_EncryptTemplate(handle, templ.data(), static_cast<int>(templ.size()), encrypted.data(),
                            &size) != TQE_OK) {
      Fail("cannot encrypt a seed template");
    }
    Seed("fuzz_decrypt", name, encrypted);

    const auto record = tqe::ImportTemplate(templ);
    if (!record) Fail("cannot import seed template " + name);
    for (int code = tqe::kConverterAnsi2004; code <= tqe::kConverterIso2011; ++code) {
      const Bytes exported = tqe::ExportTemplate(*record, code, 0x5451, 0);
      if (exported.empty()) continue;
      Seed("fuzz_converter", name + "_as_" + std::to_string(code), exported);
      // The matcher library's reader takes a view byte before the template.
      Bytes matcherSeed = {0};
      matcherSeed.insert(matcherSeed.end(), exported.begin(), exported.end());
      Seed("fuzz_matcher_template", name + "_as_" + std::to_string(code), matcherSeed);
    }
  }
  TQE_Delete(handle);
}

void CalibrationSeeds() {
  const std::pair<const char*, const char*> files[] = {
      {"fit.json",
       R"({"matWidth": 3, "matHeight": 3, "mode": "fit", "dstCenter": [4, 4],)"
       R"( "srcCenter": [1, 1], "sclFactor": [8.5, 8.0],)"
       R"( "coordX": [0, 1, 2, 0, 1, 2, 0, 1, 2], "coordY": [0, 0, 0, 1, 1, 1, 2, 2, 2]})"},
      {"extra.json",
       R"({"matWidth": 5, "matHeight": 5, "mode": "extra_1_2", "sclFactor": [6, 6],)"
       R"( "coordX": [0,1,2,3,4, 0,1,2,3,4, 0,1,2,3,4, 0,1,2,3,4, 0,1,2,3,4],)"
       R"( "coordY": [0,0,0,0,0, 1,1,1,1,1, 2,2,2,2,2, 3,3,3,3,3, 4,4,4,4,4]})"},
  };
  for (const auto& [name, text] : files) {
    Bytes seed = {15, 11, 0, 0};  // maps of 16 by 12 pixels, no offset
    seed.insert(seed.end(), text, text + std::char_traits<char>::length(text));
    Seed("fuzz_calibration", name, seed);
  }
}

// Mode 1007, native, limit 384, no position check, 500 dpi, then the size
// and pixels of a central crop of each print.
void ExtractionSeeds(const std::vector<Grey>& prints) {
  constexpr int kSide = 144;
  for (std::size_t p = 0; p < prints.size(); ++p) {
    const Grey& print = prints[p];
    const Grey crop = Crop(print, (print.width - kSide) / 2, (print.height - kSide) / 2, kSide, kSide);
    Bytes seed = {6, 0, 4, 0, 125, 0, kSide - 1, 0, kSide - 1};
    seed.insert(seed.end(), crop.pixels.begin(), crop.pixels.end());
    Seed("fuzz_extraction", "print" + std::to_string(p), seed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Fail("usage: make_seeds <test data folder> <seed folder>");
  const fs::path data = argv[1];
  seedRoot = argv[2];
  const std::vector<Grey> prints = {{800, 800, ReadFile(data / "right_thumb_800.raw")},
                                    {512, 512, ReadFile(data / "left_little_card_512.raw")}};
  for (const Grey& print : prints) {
    if (print.pixels.size() != static_cast<std::size_t>(print.width) * print.height) {
      Fail("unexpected size of a test print");
    }
  }
  BitmapSeeds(Crop(prints[0], 380, 380, 13, 7), data);
  WsqSeeds(prints[0]);
  std::vector<Grey> centres;
  for (const Grey& print : prints) {
    centres.push_back(Crop(print, (print.width - 320) / 2, (print.height - 320) / 2, 320, 320));
  }
  TemplateSeeds(ExtractTemplates(centres));
  CalibrationSeeds();
  ExtractionSeeds(prints);
  return 0;
}
