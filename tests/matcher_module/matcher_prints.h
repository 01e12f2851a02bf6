// The prints behind the bundled matcher templates: real images of the test
// data and copies of some turned and moved or cut differently, each with the
// number of its finger (prints of one finger share it).
#pragma once

#include <string>
#include <vector>

#include "engine/extraction_test_images.h"

namespace tqe::test {

struct MatcherPrint {
  const char* name;  // file stem of its templates
  int finger;
  const char* image;  // file in the test data
  int rawSide;        // side of a square raw image, 0 for a BMP file
  double degrees;     // turned about the centre by this much and moved by dx, dy
  double dx, dy;
  int cutLeft, cutTop;  // then the first columns and rows cut off
};

inline const std::vector<MatcherPrint>& MatcherPrints() {
  static const std::vector<MatcherPrint> prints = {
      {"plain_right_little", 0, "plain_right_little.bmp", 0, 0, 0, 0, 0, 0},
      {"plain_right_little_turned", 0, "plain_right_little.bmp", 0, 12, 10, -6, 0, 0},
      {"plain_right_little_cut", 0, "plain_right_little.bmp", 0, 0, 0, 0, 24, 40},
      {"plain_right_index", 1, "plain_right_index.bmp", 0, 0, 0, 0, 0, 0},
      {"plain_right_index_turned", 1, "plain_right_index.bmp", 0, -8, 6, 12, 0, 0},
      {"plain_right_middle", 2, "plain_right_middle.bmp", 0, 0, 0, 0, 0, 0},
      {"plain_right_middle_cut", 2, "plain_right_middle.bmp", 0, 0, 0, 0, 30, 36},
      {"plain_right_ring", 3, "plain_right_ring.bmp", 0, 0, 0, 0, 0, 0},
      {"ink_right_index", 4, "ink_right_index.bmp", 0, 0, 0, 0, 0, 0},
      {"ink_right_index_turned", 4, "ink_right_index.bmp", 0, -10, -8, 5, 0, 0},
      {"ink_right_thumb", 5, "ink_right_thumb.bmp", 0, 0, 0, 0, 0, 0},
      {"ink_right_thumb_cut", 5, "ink_right_thumb.bmp", 0, 0, 0, 0, 30, 20},
      {"ink_right_middle", 6, "ink_right_middle.bmp", 0, 0, 0, 0, 0, 0},
      {"ink_right_middle_turned", 6, "ink_right_middle.bmp", 0, 15, 4, -4, 0, 0},
      {"ink_right_ring", 7, "ink_right_ring.bmp", 0, 0, 0, 0, 0, 0},
      {"left_little_card", 8, "left_little_card_512.raw", 512, 0, 0, 0, 0, 0},
      {"right_thumb_800", 9, "right_thumb_800.raw", 800, 0, 0, 0, 0, 0},
      {"right_thumb_800_turned", 9, "right_thumb_800.raw", 800, 6, -10, 10, 0, 0},
  };
  return prints;
}

inline test_images::GreyPixels LoadMatcherPrint(const std::string& dir, const MatcherPrint& p) {
  const std::string path = dir + "/" + p.image;
  test_images::GreyPixels image = p.rawSide == 0 ? test_images::LoadBmp(path)
                                                 : test_images::LoadRaw(path, p.rawSide, p.rawSide);
  if (image.empty()) return image;
  if (p.degrees != 0 || p.dx != 0 || p.dy != 0)
    image = test_images::Rotated(image, p.degrees, p.dx, p.dy);
  if (p.cutLeft != 0 || p.cutTop != 0) image = test_images::Cropped(image, p.cutLeft, p.cutTop);
  return image;
}

}  // namespace tqe::test
