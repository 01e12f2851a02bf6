// The window of the image around the foreground in which the ridge stages
// (from the grey image smoothed along the pixel orientations to the masked
// skeleton) give the same results as on the whole image, and the test that
// tells whether a run in that window may stand for the run on the whole image.
//
// Why a window can stand for the whole image:
// - Every ridge stage works on square neighbourhoods of bounded radius. A
//   pixel whose neighbourhood in every stage lies inside the window gets the
//   same value in the window as in the whole image: the window's borders
//   differ from the image's only for pixels within reach of them.
//   RidgeStagesReach adds those radii up, so every pixel at least that far
//   from each side of the window that is cut inside the image (the exact part)
//   has its whole-image binary value and orientation code.
// - What the later stages read of those images lies in the foreground and
//   within kQualityRadius of it: the masked binary image and skeleton are 255
//   elsewhere, the edge score reads the foreground pixels' 3-by-3
//   neighbourhoods, the minutiae stages read the masked skeleton, the
//   background bit (which the ridge stages never change) and the codes within
//   kQualityRadius of skeleton pixels.
// - The thinning, though, is not local: it runs until nothing changes, and a
//   ridge region that reaches out of the exact part could change inside it.
//   HasWhiteMoat therefore asks for a band of kMoatWidth (5) rows or columns
//   of background (255) in the binary image between the foreground and each
//   cut side; the bands close a ring around the foreground. No pixel of the
//   ring's middle line ever turns to ridge, so the pixels inside the ring see
//   only themselves and that constant line, and thin alike in the window and
//   in the whole image:
//   - holes are filled where more than five of the eight neighbours are
//     ridge, in raster order: a ring pixel has at most five neighbours
//     outside a ring two or more pixels wide, and the first ring pixel to be
//     filled would see its ring neighbours still background;
//   - the thinning sub-iterations only delete ridge pixels;
//   - the final clean-up, in raster order, bridges a background pixel whose
//     only two ridge neighbours form a gap code. For a pixel whose eight
//     neighbours all lie in the ring, the neighbours after it in that order
//     are still background, and the only gap code of the four before it is
//     north-east with west, with the north neighbour background. Its
//     north-east neighbour is then a bridged ring pixel; if all of that one's
//     neighbours lie in the ring too, as they do for the middle line of a
//     five-pixel ring, it was bridged the same way and needed a ridge pixel
//     west of it: the first pixel's north neighbour, which is background.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/settings.h"

namespace tqe {

// Width of the band of background that HasWhiteMoat looks for.
inline constexpr int kMoatWidth = 5;
// How far beyond the foreground's box the band is looked for, on each side.
inline constexpr int kMoatSearch = 64;

// Columns left .. right - 1 and rows top .. bottom - 1.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct RidgeWindow {
  PixelBox window;      // where the ridge stages run
  PixelBox foreground;  // the box of the pixels without the background bit
  PixelBox exact;       // the pixels of the window with their whole-image values
};

// How many pixels away a change of the ridge stages' input (grey image and
// codes) can change their binary image or codes, with these settings.
int RidgeStagesReach(const ExtractionSettings& settings);

// The window for the codes' foreground (background bit clear): its box grown
// by kMoatSearch and then by RidgeStagesReach, cut to the image. False when
// there is no foreground or the window would not leave out a tenth of the
// image, where running on the whole image is as cheap.
bool FindRidgeWindow(const ExtractionSettings& settings, int width, int height, RowImage codes,
                     RidgeWindow& found);

// True when the binary image of the window (its own coordinates) holds a
// ring of 255 around the foreground box, kMoatWidth wide, inside the exact
// part: a band on each side of the window cut inside the image of width by
// height, the four bands meeting at the corners.
bool HasWhiteMoat(const RidgeWindow& ridge, int width, int height, RowImage binary);

// Row pointers of the box of image, into rows (box height entries).
RowImage WindowRows(RowImage image, const PixelBox& box, uint8_t** rows);

// Sets every pixel of the width by height image outside the box to value.
void FillOutsideBox(int width, int height, RowImage image, const PixelBox& box, uint8_t value);

}  // namespace tqe
