// The ridge stages run in the window around the foreground against the same
// stages on the whole image.
#include "engine/ridge_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/extraction_pipeline.h"
#include "engine/settings.h"
#include "extraction_test_images.h"
#include "random_image_fixture.h"

namespace tqe {
namespace {

using test_images::Image;

constexpr uint8_t kBackground = kOrientationBackgroundBit | 127;

ExtractionSettings Defaults() {
  ExtractionSettings settings;
  SetDefaultSettings(&settings);
  return settings;
}

// Orientation codes turning slowly over the image, with the background bit
// outside the foreground box.
Image CodesAround(int width, int height, const PixelBox& foreground) {
  Image codes(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= foreground.left && x < foreground.right && y >= foreground.top &&
                          y < foreground.bottom;
      codes.at(x, y) = inside ? static_cast<uint8_t>((x / 7 + y / 5) % 120) : kBackground;
    }
  }
  return codes;
}

// The box's pixels of image as a window image of their own.
Image Part(const Image& image, const PixelBox& box) {
  Image part(box.Width(), box.Height());
  for (int y = 0; y < box.Height(); ++y) {
    std::memcpy(part.rows()[y], image.rows()[box.top + y] + box.left, box.Width());
  }
  return part;
}

// Whether a and the window image b agree on the box (image coordinates), b
// lying at the window's place.
bool SameOn(const Image& a, const Image& b, const PixelBox& window, const PixelBox& box) {
  for (int y = box.top; y < box.bottom; ++y) {
    if (std::memcmp(a.rows()[y] + box.left, b.rows()[y - window.top] + box.left - window.left,
                    box.Width()) != 0) {
      return false;
    }
  }
  return true;
}

// Settings of the variants that change the stages' reach.
struct ReachCase {
  std::string name;
  void (*adjust)(ExtractionSettings&);
};

const ReachCase kReachCases[] = {
    {"defaults", [](ExtractionSettings&) {}},
    {"local_mean", [](ExtractionSettings& s) { s.useDensityBinarization = 0; }},
    {"one_iterated_pass", [](ExtractionSettings& s) {
       s.iteratedSmoothingPasses = 1;
       s.smoothingPassGain = 0;
     }},
    {"most_adaptive_passes", [](ExtractionSettings& s) {
       s.smoothingPassBase = 3;
       s.smoothingPassGain = 4;
     }},
    {"wide_windows", [](ExtractionSettings& s) { s.binarizeRadiusLarge = 11; }},
};

// The test print repeated over the image (flat grey 128 without it).
Image TiledPrint(int width, int height) {
  const test_images::GreyPixels print =
      test_images::LoadBmp(TQE_TEST_DATA_DIR "/plain_right_little.bmp");
  Image image(width, height, 128);
  if (print.empty()) return image;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.at(x, y) = print.pixels[(y % print.height) * print.width + x % print.width];
    }
  }
  return image;
}

// Where the reasoning's radii add up: on ridges everywhere, every pixel of the
// exact part has its whole-image binary value and code, for every variant,
// with the window cut inside the image on all sides or ending at its borders.
TEST(RidgeWindowTest, ExactPartHasWholeImageValues) {
  const PixelBox foregrounds[] = {{400, 380, 520, 500}, {0, 420, 90, 560}, {580, 0, 700, 130}};
  for (const ReachCase& variant : kReachCases) {
    ExtractionSettings settings = Defaults();
    variant.adjust(settings);
    for (const PixelBox& foreground : foregrounds) {
      SCOPED_TRACE(variant.name + " at " + std::to_string(foreground.left) + "," +
                   std::to_string(foreground.top));
      const Image grey = TiledPrint(900, 900);
      const Image codes = CodesAround(900, 900, foreground);
      RidgeWindow ridge;
      ASSERT_TRUE(FindRidgeWindow(settings, 900, 900, codes.rows(), ridge));
      Image partGrey = Part(grey, ridge.window), partCodes = Part(codes, ridge.window);
      Image partWork(ridge.window.Width(), ridge.window.Height());
      BinarizeSmoothedRidges(settings, partGrey.width(), partGrey.height(), partGrey.rows(),
                             partCodes.rows(), partWork.rows(), SingularPointList{});
      Image wholeGrey = grey, wholeCodes = codes, wholeWork(900, 900);
      BinarizeSmoothedRidges(settings, 900, 900, wholeGrey.rows(), wholeCodes.rows(),
                             wholeWork.rows(), SingularPointList{});
      EXPECT_TRUE(SameOn(wholeGrey, partGrey, ridge.window, ridge.exact));
      EXPECT_TRUE(SameOn(wholeCodes, partCodes, ridge.window, ridge.exact));
    }
  }
}

struct Outputs {
  Image image, codes, skeleton;
  uint8_t edgeScore = 0;
};

// A plain print at (x, y) on a canvas of grey 200, the foreground box 40
// pixels inside the print.
struct Canvas {
  Image grey, codes;
  PixelBox foreground;
};

Canvas PrintOnCanvas(int width, int height, int x, int y) {
  const test_images::GreyPixels print =
      test_images::LoadBmp(TQE_TEST_DATA_DIR "/plain_right_little.bmp");
  Canvas canvas{Image(width, height, 200), Image(width, height), {}};
  if (print.empty()) return canvas;
  for (int row = 0; row < print.height && y + row < height; ++row) {
    for (int column = 0; column < print.width && x + column < width; ++column) {
      canvas.grey.at(x + column, y + row) = print.pixels[row * print.width + column];
    }
  }
  canvas.foreground = {x + 40, y + 40, std::min(width, x + print.width) - 40,
                       std::min(height, y + print.height) - 40};
  canvas.codes = CodesAround(width, height, canvas.foreground);
  return canvas;
}

Outputs WholeImageRun(const ExtractionSettings& settings, const Canvas& canvas) {
  const int width = canvas.grey.width(), height = canvas.grey.height();
  Outputs out{canvas.grey, canvas.codes, Image(width, height)};
  Image thinning(width, height);
  BinarizeSmoothedRidges(settings, width, height, out.image.rows(), out.codes.rows(),
                         out.skeleton.rows(), SingularPointList{});
  out.edgeScore = SkeletonFromRidges(width, height, out.image.rows(), out.codes.rows(),
                                     out.skeleton.rows(), thinning.rows());
  return out;
}

// The later stages read the codes on the foreground and kQualityRadius around
// it, the background bit everywhere.
bool SameCodesWhereRead(const Image& a, const Image& b, const PixelBox& foreground) {
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const bool read = x >= foreground.left - kQualityRadius &&
                        x < foreground.right + kQualityRadius &&
                        y >= foreground.top - kQualityRadius &&
                        y < foreground.bottom + kQualityRadius;
      const uint8_t mask = read ? 0xFF : kOrientationBackgroundBit;
      if ((a.at(x, y) & mask) != (b.at(x, y) & mask)) return false;
    }
  }
  return true;
}

// A print in the middle of a canvas, against each border and in a corner:
// the window run gives the whole-image binary image, skeleton and edge score.
TEST(RidgeWindowTest, WindowRunEqualsWholeImageRun) {
  const struct {
    const char* name;
    int x, y;
  } placements[] = {{"middle", 240, 184}, {"left", 0, 200},   {"top", 260, 0},
                    {"right", 480, 150},  {"bottom", 200, 368}, {"corner", 0, 0}};
  const ExtractionSettings settings = Defaults();
  for (const auto& placement : placements) {
    SCOPED_TRACE(placement.name);
    const Canvas canvas = PrintOnCanvas(800, 800, placement.x, placement.y);
    ASSERT_GT(canvas.foreground.Width(), 0) << "no test print";
    const Outputs whole = WholeImageRun(settings, canvas);
    Outputs window{canvas.grey, canvas.codes, Image(800, 800)};
    PipelineWorkImages work;
    ASSERT_TRUE(RunRidgeStagesInWindow(settings, 800, 800, window.image.rows(),
                                       window.codes.rows(), window.skeleton.rows(),
                                       SingularPointList{}, work, window.edgeScore));
    EXPECT_TRUE(window.image == whole.image);
    EXPECT_TRUE(window.skeleton == whole.skeleton);
    EXPECT_EQ(window.edgeScore, whole.edgeScore);
    EXPECT_TRUE(SameCodesWhereRead(window.codes, whole.codes, canvas.foreground));
  }
}

// Dark stripes from the print to the image border leave no ring of
// background: the window is refused with the input as it was, and the
// pipeline's whole-image run follows.
TEST(RidgeWindowTest, NoMoatLeavesTheInputUnchanged) {
  Canvas canvas = PrintOnCanvas(800, 800, 240, 184);
  ASSERT_GT(canvas.foreground.Width(), 0) << "no test print";
  for (int y = 300; y < 500; ++y) {
    for (int x = 560; x < 800; ++x) canvas.grey.at(x, y) = (y / 4) % 2 ? 40 : 200;
  }
  Image image = canvas.grey, codes = canvas.codes, skeleton(800, 800);
  PipelineWorkImages work;
  uint8_t edgeScore = 0;
  EXPECT_FALSE(RunRidgeStagesInWindow(Defaults(), 800, 800, image.rows(), codes.rows(),
                                      skeleton.rows(), SingularPointList{}, work, edgeScore));
  EXPECT_TRUE(image == canvas.grey);
  EXPECT_TRUE(codes == canvas.codes);
}

// The ring test itself on drawn binary images: a ring is found between the
// box and the exact part's sides, around dark pixels beside it, and not when
// a line of ridge pixels joins the box to a cut side or a band has no room.
TEST(RidgeWindowTest, MoatNeedsAClosedRingOfBackground) {
  RidgeWindow ridge;
  ridge.window = {100, 100, 500, 500};
  ridge.exact = {200, 200, 400, 400};
  ridge.foreground = {270, 270, 330, 330};
  int height = 1000;
  const auto moat = [&](void (*draw)(Image&)) {
    Image binary(400, 400, 255);
    for (int y = 170; y < 230; ++y) {
      for (int x = 170; x < 230; ++x) binary.at(x, y) = 0;  // the foreground box
    }
    draw(binary);
    return HasWhiteMoat(ridge, 1000, height, binary.rows());
  };
  EXPECT_TRUE(moat([](Image&) {}));
  // Garbage outside the exact part does not matter.
  EXPECT_TRUE(moat([](Image& b) {
    for (int x = 0; x < 400; ++x) b.at(x, 50) = 0;
  }));
  // Dark pixels on every side beside the box: the ring goes round them.
  EXPECT_TRUE(moat([](Image& b) {
    for (int i = 150; i < 250; ++i) b.at(i, 165) = b.at(i, 235) = b.at(165, i) = b.at(235, i) = 0;
  }));
  // A line from the box to each side in turn.
  EXPECT_FALSE(moat([](Image& b) {
    for (int x = 0; x < 170; ++x) b.at(x, 200) = 0;
  }));
  EXPECT_FALSE(moat([](Image& b) {
    for (int y = 230; y < 400; ++y) b.at(200, y) = 0;
  }));
  // A diagonal line from the box's corner to the exact part's corner.
  EXPECT_FALSE(moat([](Image& b) {
    for (int i = 0; i < 120; ++i) b.at(230 + i, 230 + i) = 0;
  }));
  // Dark pixels leaving only four background columns beside the box.
  EXPECT_FALSE(moat([](Image& b) {
    for (int y = 0; y < 400; y += 2) {
      for (int x = 100; x < 166; ++x) b.at(x, y) = 0;
    }
  }));
  // A side on the image border needs no band.
  height = ridge.window.bottom;
  ridge.exact.bottom = ridge.window.bottom;
  EXPECT_TRUE(moat([](Image& b) {
    for (int y = 230; y < 400; ++y) b.at(200, y) = 0;
  }));
}

}  // namespace
}  // namespace tqe
