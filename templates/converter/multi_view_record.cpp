#include "templates/converter/multi_view_record.h"

#include <algorithm>
#include <cstdint>

namespace tqe {

namespace {

constexpr double kCmPerInch = 2.54;

// The image side that holds a minutia at coordinate (the pixel it lies in,
// plus one).
int SideHolding(float coordinate) {
  if (!(coordinate >= 0.0f)) return 0;
  return static_cast<int>(std::min(coordinate, static_cast<float>(INT16_MAX))) + 1;
}

}  // namespace

void ClearMultiViewRecord(MultiViewMinutiaeRecord* record) { record->views.clear(); }

void FitImagesToMinutiae(MultiViewMinutiaeRecord* record) {
  for (ConverterView& view : record->views) {
    view.width = std::max(view.width, kConverterDefaultImageSide);
    view.height = std::max(view.height, kConverterDefaultImageSide);
    for (const ConverterMinutia& m : view.minutiae) {
      view.width = std::max(view.width, SideHolding(m.x));
      view.height = std::max(view.height, SideHolding(m.y));
    }
    record->width = std::max(record->width, view.width);
    record->height = std::max(record->height, view.height);
  }
}

int PixelsPerCmToDpi(int pixelsPerCm) {
  return static_cast<int>(RoundHalfAway(pixelsPerCm * kCmPerInch));
}

int DpiToPixelsPerCm(int dpi) { return static_cast<int>(RoundHalfAway(dpi / kCmPerInch)); }

}  // namespace tqe
