#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/records.h"
#include "engine/settings.h"
#include "include/tqextractor.h"
#include "module/drawing_surface.h"
#include "templates/ansi_minutiae_record.h"
#include "templates/iso_minutiae_record.h"
#include "templates/native_template.h"

namespace tqe {
namespace {

constexpr std::uint32_t kBackground = 0xDEADBEEF;
constexpr std::uint32_t kPen = 0x000F0FFF;    // red 15, green 15, blue 255
constexpr std::uint32_t kBrush = 0x0037CDFF;  // red 55, green 205, blue 255

// A surface with a margin of extra pixels on every row, so that writes past
// the width show up.
struct TestSurface {
  TestSurface(int width, int height, int margin = 3)
      : pixels(static_cast<std::size_t>((width + margin) * height), kBackground),
        surface{pixels.data(), width, height, width + margin} {}

  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * surface.stride + x)];
  }
  bool MarginUntouched() const {
    for (int y = 0; y < surface.height; ++y) {
      for (int x = surface.width; x < surface.stride; ++x) {
        if (At(x, y) != kBackground) return false;
      }
    }
    return true;
  }

  std::vector<std::uint32_t> pixels;
  TQE_Surface surface;
};

std::uint32_t Grey(int g) { return static_cast<std::uint32_t>(g) * 0x010101u; }

std::vector<std::uint8_t> Ramp(int width, int height) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height));
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

TEST(DrawImage, RectangleOfTheImageSizeGetsThePixelsAsTheyAre) {
  // Width 3: rows that a device-independent bitmap would pad to 4 bytes.
  const auto image = Ramp(3, 4);
  TestSurface s(8, 8);
  ASSERT_EQ(TQE_DrawImage(image.data(), 3, 4, &s.surface, 2, 1, 5, 5), TQE_OK);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 5;
      EXPECT_EQ(s.At(x, y), inside ? Grey(image[(y - 1) * 3 + (x - 2)]) : kBackground)
          << x << "," << y;
    }
  }
  EXPECT_TRUE(s.MarginUntouched());
}

TEST(DrawImage, StretchTakesTheNearestPixel) {
  struct Case {
    int width, height, rectWidth, rectHeight;
  };
  for (const Case c : {Case{3, 4, 4, 4}, Case{3, 4, 7, 9}, Case{10, 6, 4, 3}, Case{5, 5, 1, 1},
                       Case{7, 3, 13, 2}}) {
    const auto image = Ramp(c.width, c.height);
    TestSurface s(20, 20);
    ASSERT_EQ(TQE_DrawImage(image.data(), c.width, c.height, &s.surface, 1, 2, 1 + c.rectWidth,
                            2 + c.rectHeight),
              TQE_OK);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const int i = x - 1;
        const int j = y - 2;
        if (i < 0 || j < 0 || i >= c.rectWidth || j >= c.rectHeight) {
          ASSERT_EQ(s.At(x, y), kBackground) << x << "," << y;
          continue;
        }
        // Reference: the source pixel whose span holds the destination
        // pixel's centre.
        const double sourceX = (i + 0.5) * c.width / c.rectWidth;
        const double sourceY = (j + 0.5) * c.height / c.rectHeight;
        const int expected = image[static_cast<int>(sourceY) * c.width + static_cast<int>(sourceX)];
        ASSERT_EQ(s.At(x, y), Grey(expected))
            << c.width << "x" << c.height << " into " << c.rectWidth << "x" << c.rectHeight
            << " at " << i << "," << j;
      }
    }
  }
}

TEST(DrawImage, ClipsToTheSurface) {
  const auto image = Ramp(4, 4);
  TestSurface s(5, 5);
  // Twice the size, starting above and left of the surface.
  ASSERT_EQ(TQE_DrawImage(image.data(), 4, 4, &s.surface, -3, -1, 5, 7), TQE_OK);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(s.At(x, y), Grey(image[(y + 1) / 2 * 4 + (x + 3) / 2]));
  }
  EXPECT_TRUE(s.MarginUntouched());
  // Far outside: nothing drawn.
  TestSurface t(5, 5);
  ASSERT_EQ(TQE_DrawImage(image.data(), 4, 4, &t.surface, -TQE_MAX_COORDINATE, 0, -10, 4), TQE_OK);
  ASSERT_EQ(
      TQE_DrawImage(image.data(), 4, 4, &t.surface, 0, 6, TQE_MAX_COORDINATE, TQE_MAX_COORDINATE),
      TQE_OK);
  for (const std::uint32_t p : t.pixels) EXPECT_EQ(p, kBackground);
}

TEST(DrawImage, RejectsBadArguments) {
  const auto image = Ramp(4, 4);
  TestSurface s(8, 8);
  TQE_Surface noPixels = s.surface;
  noPixels.pixels = nullptr;
  TQE_Surface narrowStride = s.surface;
  narrowStride.stride = s.surface.width - 1;
  TQE_Surface empty = s.surface;
  empty.height = 0;
  struct Case {
    const unsigned char* image;
    int width, height;
    TQE_Surface* dc;
    int left, top, right, bottom;
  };
  const Case cases[] = {
      {nullptr, 4, 4, &s.surface, 0, 0, 4, 4},
      {image.data(), 4, 4, nullptr, 0, 0, 4, 4},
      {image.data(), 4, 4, &noPixels, 0, 0, 4, 4},
      {image.data(), 4, 4, &narrowStride, 0, 0, 4, 4},
      {image.data(), 4, 4, &empty, 0, 0, 4, 4},
      {image.data(), 0, 4, &s.surface, 0, 0, 4, 4},
      {image.data(), 4, -1, &s.surface, 0, 0, 4, 4},
      {image.data(), 4, 4, &s.surface, 2, 0, 2, 4},  // zero width
      {image.data(), 4, 4, &s.surface, 0, 3, 4, 1},  // negative height
      {image.data(), 4, 4, &s.surface, 5, 0, 1, 4},  // negative width
      {image.data(), 4, 4, &s.surface, 0, 0, TQE_MAX_COORDINATE + 1, 4},
      {image.data(), 4, 4, &s.surface, -TQE_MAX_COORDINATE - 1, 0, 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TQE_DrawImage(c.image, c.width, c.height, c.dc, c.left, c.top, c.right, c.bottom),
              TQE_ERR_INVALID_PARAMETERS)
        << c.width << " " << c.height << " " << c.left << " " << c.top << " " << c.right << " "
        << c.bottom;
  }
  for (const std::uint32_t p : s.pixels) EXPECT_EQ(p, kBackground);
}

TEST(DrawingSurface, LineAndEllipseWithPenAndBrush) {
  TestSurface s(40, 40);
  DrawingSurface d(&s.surface);
  d.SelectPen(0xFF0F0F, 2);
  d.SelectBrush(0xFFCD37);
  // A horizontal line from (30, 20) to (20, 20) with a 2-pixel pen covers
  // columns 19 to 30 of rows 19 and 20.
  d.MoveTo(30, 20);
  d.LineTo(20, 20);
  for (int y = 17; y <= 22; ++y) {
    for (int x = 15; x <= 33; ++x) {
      EXPECT_EQ(s.At(x, y), x >= 19 && x <= 30 && (y == 19 || y == 20) ? kPen : kBackground)
          << x << "," << y;
    }
  }
  // A circle of radius 5 around (10, 10): pixel centres within 1 of the
  // radius take the pen, those further in the brush.
  d.Ellipse(5, 5, 15, 15);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 18; ++x) {
      const double dx = x + 0.5 - 10;
      const double dy = y + 0.5 - 10;
      const double r2 = dx * dx + dy * dy;
      const std::uint32_t expected = r2 < 16 ? kBrush : r2 <= 36 ? kPen : kBackground;
      EXPECT_EQ(s.At(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_TRUE(s.MarginUntouched());
}

TEST(DrawingSurface, DiagonalLinesFollowTheNearestPixels) {
  struct Case {
    int x0, y0, x1, y1;
  };
  for (const Case c : {Case{2, 3, 12, 7}, Case{12, 7, 2, 3}, Case{5, 1, 8, 14}, Case{8, 14, 5, 1},
                       Case{3, 3, 3, 3}}) {
    TestSurface s(16, 16, 0);
    DrawingSurface d(&s.surface);
    d.SelectPen(0xFFFFFF, 1);
    d.MoveTo(c.x0, c.y0);
    d.LineTo(c.x1, c.y1);
    const int dx = c.x1 - c.x0;
    const int dy = c.y1 - c.y0;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    int drawn = 0;
    for (const std::uint32_t p : s.pixels) drawn += p == 0x00FFFFFF;
    EXPECT_EQ(drawn, steps + 1);
    for (int k = 0; k <= steps; ++k) {
      // Every step lies within half a pixel of the exact line.
      const double t = steps == 0 ? 0 : static_cast<double>(k) / steps;
      const double ex = c.x0 + t * dx;
      const double ey = c.y0 + t * dy;
      bool near = false;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          if (s.At(x, y) == 0x00FFFFFF && std::abs(x - ex) <= 0.5 && std::abs(y - ey) <= 0.5) {
            near = true;
          }
        }
      }
      EXPECT_TRUE(near) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << " step " << k;
    }
  }
}

TEST(DrawingSurface, FarCoordinatesAreClipped) {
  TestSurface s(10, 10);
  DrawingSurface d(&s.surface);
  d.SelectPen(0xFFFFFF, 2);
  // A horizontal line through the surface from far outside, and a huge
  // circle whose outline misses the surface while its inside covers it.
  d.MoveTo(-(std::int64_t{1} << 40), 4);
  d.LineTo(std::int64_t{1} << 40, 4);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(s.At(x, 4), 0x00FFFFFFu);
  d.SelectBrush(0x000000);
  d.Ellipse(-1000000, -1000000, 1000000, 1000000);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(s.At(x, y), 0u);
  }
  EXPECT_TRUE(s.MarginUntouched());
}

// Templates of the three formats holding the same four minutiae of a 112 by
// 80 image, one pointing each way.
class DrawTemplateTest : public ::testing::Test {
 protected:
  using Bytes = std::vector<std::uint8_t>;

  void SetUp() override {
    ASSERT_TRUE(CreateMinutiaeSet(&set_, &summary_));
    set_->count = 0;
    set_->gridW = 7;
    set_->gridH = 5;
    FillBlockOrientationMap(&set_->blockMap, 30);
    const int minutiae[][3] = {{20, 30, 0}, {60, 20, 90}, {80, 50, 180}, {40, 60, 270}};
    for (const auto& m : minutiae) {
      const int i = set_->count++;
      set_->x[i] = static_cast<std::int16_t>(m[0]);
      set_->y[i] = static_cast<std::int16_t>(m[1]);
      set_->angle[i] = static_cast<std::int16_t>(m[2]);
      set_->type[i] = static_cast<std::uint8_t>(i % 2);
      set_->quality[i] = 20;
    }
    SetDefaultSettings(&settings_);
  }
  void TearDown() override { DestroyMinutiaeSet(set_, summary_); }

  Bytes Native() {
    Bytes out(384);
    WriteNativeTemplate(&settings_, set_, 100, out);
    return out;
  }
  Bytes Iso() {
    Bytes out(384);
    int size = 0;
    EXPECT_GT(WriteIsoRecord(&settings_, set_, 100, out, &size, 112, 80, 500), 0);
    return out;
  }
  Bytes Ansi() {
    Bytes out(384);
    int size = 0;
    EXPECT_GT(WriteAnsiRecord(set_, 100, 0, 0, out, &size, 112, 80, 0, 0, 60), 0);
    return out;
  }

  MinutiaeSet* set_ = nullptr;
  ExtractionSummary* summary_ = nullptr;
  ExtractionSettings settings_{};
};

// The minutia drawn at (px, py) whose stroke runs from the centre toward
// (dirX, dirY) on the screen, at scale 2: a circle of radius 10 and a stroke
// reaching 29 or 30 pixels out.
void ExpectMinutiaAt(const TestSurface& s, int px, int py, int dirX, int dirY) {
  const auto at = [&](int along, int across) {
    return s.At(px + dirX * along - dirY * across, py + dirY * along + dirX * across);
  };
  SCOPED_TRACE(::testing::Message() << "minutia at " << px << "," << py);
  EXPECT_EQ(at(0, 0), kBrush);
  EXPECT_EQ(at(-8, 0), kBrush);
  EXPECT_EQ(at(-10, 0), kPen);  // the outline, on the side away from the stroke
  EXPECT_EQ(at(-12, 0), kBackground);
  EXPECT_EQ(at(20, 0), kPen);  // the stroke
  EXPECT_EQ(at(20, 3), kBackground);
  EXPECT_EQ(at(20, -3), kBackground);
  EXPECT_EQ(at(32, 0), kBackground);
}

TEST_F(DrawTemplateTest, EachFormatDrawsCirclesAndStrokesAtTheScaledPositions) {
  const Bytes iso = Iso();
  const Bytes ansi = Ansi();
  // The bytes after the version tell the two standard records apart.
  EXPECT_EQ(iso[8] | iso[9], 0);
  EXPECT_EQ(ansi[8], 0);
  EXPECT_NE(ansi[9], 0);
  for (const Bytes& templ : {Native(), iso, ansi}) {
    TestSurface s(260, 200);
    // Twice the image size, 5 pixels in from the surface's corner.
    ASSERT_EQ(TQE_DrawTemplate(templ.data(), 112, 80, &s.surface, 5, 5, 229, 165), TQE_OK);
    ExpectMinutiaAt(s, 45, 65, 1, 0);     // angle 0: stroke to the right
    ExpectMinutiaAt(s, 125, 45, 0, -1);   // angle 90: upward on the screen
    ExpectMinutiaAt(s, 165, 105, -1, 0);  // angle 180
    ExpectMinutiaAt(s, 85, 125, 0, 1);    // angle 270
    // Strokes toward negative axes stop a pixel short: the half-pixel
    // offset is truncated toward zero.
    EXPECT_EQ(s.At(136, 105), kPen);
    EXPECT_EQ(s.At(134, 105), kBackground);
    EXPECT_EQ(s.At(85, 154), kPen);
    EXPECT_EQ(s.At(85, 156), kBackground);
    EXPECT_TRUE(s.MarginUntouched());
  }
}

// The standard records carry the feature area's offset in the image, and
// their minutiae are drawn there; a native template holds no image position
// and its minutiae are drawn relative to the rectangle's corner.
TEST_F(DrawTemplateTest, StandardRecordsAreDrawnAtTheirImageCoordinates) {
  settings_.cropX = 200;
  settings_.cropY = 150;
  Bytes iso(384), ansi(384);
  int size = 0;
  ASSERT_GT(WriteIsoRecord(&settings_, set_, 100, iso, &size, 400, 300, 500), 0);
  ASSERT_GT(WriteAnsiRecord(set_, 100, 200, 150, ansi, &size, 400, 300, 0, 0, 60), 0);
  for (const Bytes& templ : {iso, ansi}) {
    TestSurface s(810, 610);
    ASSERT_EQ(TQE_DrawTemplate(templ.data(), 400, 300, &s.surface, 5, 5, 805, 605), TQE_OK);
    ExpectMinutiaAt(s, 445, 365, 1, 0);
    ExpectMinutiaAt(s, 525, 345, 0, -1);
    ExpectMinutiaAt(s, 565, 405, -1, 0);
    ExpectMinutiaAt(s, 485, 425, 0, 1);
    EXPECT_EQ(s.At(45, 65), kBackground);
  }
  TestSurface s(810, 610);
  ASSERT_EQ(TQE_DrawTemplate(Native().data(), 400, 300, &s.surface, 5, 5, 805, 605), TQE_OK);
  ExpectMinutiaAt(s, 45, 65, 1, 0);
  EXPECT_EQ(s.At(445, 365), kBackground);
}

TEST_F(DrawTemplateTest, EachAxisHasItsOwnScaleAndTheSmallerSizesTheMarks) {
  const Bytes templ = Native();
  TestSurface s(240, 100);
  // sx = 2, sy = 1: radius 5, stroke 15.
  ASSERT_EQ(TQE_DrawTemplate(templ.data(), 112, 80, &s.surface, 0, 0, 224, 80), TQE_OK);
  EXPECT_EQ(s.At(40, 30), kBrush);
  EXPECT_EQ(s.At(35, 30), kPen);
  EXPECT_EQ(s.At(33, 30), kBackground);
  EXPECT_EQ(s.At(50, 30), kPen);
  EXPECT_EQ(s.At(57, 30), kBackground);
  EXPECT_EQ(s.At(120, 20), kBrush);
  EXPECT_EQ(s.At(120, 10), kPen);
  EXPECT_EQ(s.At(120, 3), kBackground);
}

TEST_F(DrawTemplateTest, RejectsBadArgumentsAndUnreadableTemplates) {
  const Bytes native = Native();
  TestSurface s(50, 50);
  TQE_Surface noPixels = s.surface;
  noPixels.pixels = nullptr;
  const auto draw = [&](const unsigned char* t, int w, int h, TQE_HDC dc, int l, int tp, int r,
                        int b) { return TQE_DrawTemplate(t, w, h, dc, l, tp, r, b); };
  EXPECT_EQ(draw(nullptr, 112, 80, &s.surface, 0, 0, 50, 50), TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(draw(native.data(), 0, 80, &s.surface, 0, 0, 50, 50), TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(draw(native.data(), 112, -1, &s.surface, 0, 0, 50, 50), TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(draw(native.data(), 112, 80, nullptr, 0, 0, 50, 50), TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(draw(native.data(), 112, 80, &noPixels, 0, 0, 50, 50), TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(draw(native.data(), 112, 80, &s.surface, 10, 0, 10, 50), TQE_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(draw(native.data(), 112, 80, &s.surface, 0, 50, 50, 0), TQE_ERR_INVALID_PARAMETERS);

  // Templates that fail to parse, in buffers long enough for what their
  // headers announce.
  Bytes empty(384, 0);  // what the native writer leaves for an empty set
  Bytes isoAsAnsi = Iso();
  isoAsAnsi[9] = 0x2C;
  Bytes badVersion = Iso();
  badVersion[5] = '3';
  Bytes badNative = native;
  badNative[0] = 0x47;  // a header length of 8 with 7 bytes per minutia
  for (const Bytes* t : {&empty, &isoAsAnsi, &badVersion, &badNative}) {
    EXPECT_EQ(draw(t->data(), 112, 80, &s.surface, 0, 0, 50, 50), TQE_ERROR);
  }
  for (const std::uint32_t p : s.pixels) EXPECT_EQ(p, kBackground);
}

}  // namespace
}  // namespace tqe
