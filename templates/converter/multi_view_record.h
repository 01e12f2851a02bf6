// The converter's in-memory template: several finger views with
// floating-point minutiae, an optional block orientation map and the
// EdgeScore, and the codes of the seven formats it moves between.
//
// Minutia angles are record angles: degrees, the MinutiaeSet angle turned by
// 180. Coordinates are pixels of the view (card units for the card formats,
// whose views carry the matching resolution).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tqe {

enum ConverterFormatCode : int {
  kConverterNoFormat = 0,
  kConverterAnsi2004 = 1,
  kConverterIso2005 = 2,
  kConverterIsoNormalCard = 3,
  kConverterIsoCompactCard = 4,
  kConverterAnsi2009 = 5,
  kConverterNative = 6,
  kConverterIso2011 = 7,
};

// Converter minutia types.
inline constexpr int kConverterMinutiaOther = 0;
inline constexpr int kConverterMinutiaEnding = 1;
inline constexpr int kConverterMinutiaBifurcation = 2;

struct ConverterMinutia {
  float x{};
  float y{};
  float angle{};            // record degrees
  float quality{};          // from a native set (0 best)
  int32_t recordQuality{};  // the quality byte of a 6-byte 2011 minutia
  int32_t type{};           // kConverterMinutia*
};

// One OrientationCode per block, row by row, 255 where there is no block.
struct ConverterBlockMap {
  int32_t columns{};
  int32_t rows{};
  int32_t blockSize{};
  std::vector<uint8_t> cells;
};

struct ConverterExtension {
  std::unique_ptr<int32_t> edgeScore;
  std::unique_ptr<ConverterBlockMap> blockMap;
};

struct ConverterView {
  int32_t fingerPosition{};
  int32_t viewNumber{};
  int32_t impressionType{};
  int32_t fingerQuality{};
  int32_t width{};
  int32_t height{};
  int32_t xResolution{};  // dots per inch
  int32_t yResolution{};
  std::vector<ConverterMinutia> minutiae;
  std::unique_ptr<ConverterExtension> extension;
  int64_t captureTime{};  // seconds since 1970 (UTC), 0 when unknown
};

struct MultiViewMinutiaeRecord {
  int32_t width{};
  int32_t height{};
  int32_t xResolution{};  // dots per inch
  int32_t yResolution{};
  uint32_t cbeffProductId{};
  std::vector<ConverterView> views;
  ConverterFormatCode formatCode{};
  int32_t nativeSizeLimit{};  // 1024 after a native import, else 0
};

// Image side a record gets when its template tells none.
inline constexpr int kConverterDefaultImageSide = 512;

// Releases the views and everything they own; the header fields stay.
void ClearMultiViewRecord(MultiViewMinutiaeRecord* record);

// Grows each view's image to at least the default side and to hold every
// minutia of the view (its largest x + 1 and y + 1, in the view's own
// coordinates), and the record's image to hold every view's.
void FitImagesToMinutiae(MultiViewMinutiaeRecord* record);

// Rounds to the nearest integer, halves away from zero.
inline long RoundHalfAway(double value) {
  return static_cast<long>(value < 0 ? value - 0.5 : value + 0.5);
}

// Pixels per centimetre to dots per inch and back, rounded.
int PixelsPerCmToDpi(int pixelsPerCm);
int DpiToPixelsPerCm(int dpi);

}  // namespace tqe
