// The exported drawing functions: a grey image, or the minutiae of a
// template, drawn into a rectangle of the caller's surface.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "engine/records.h"
#include "include/tqextractor.h"
#include "module/drawing_surface.h"
#include "templates/ansi_minutiae_record.h"
#include "templates/iso_minutiae_record.h"
#include "templates/native_template.h"

namespace {

struct Rectangle {
  std::int64_t left, top, right, bottom;

  std::int64_t Width() const { return right - left; }
  std::int64_t Height() const { return bottom - top; }
};

bool IsUsableRectangle(const Rectangle& r) {
  const auto inRange = [](std::int64_t v) {
    return v >= -TQE_MAX_COORDINATE && v <= TQE_MAX_COORDINATE;
  };
  return inRange(r.left) && inRange(r.top) && inRange(r.right) && inRange(r.bottom) &&
         r.Width() >= 1 && r.Height() >= 1;
}

// Drawing style of the minutiae, as device colours 0x00BBGGRR.
constexpr tqe::ColourRef kMinutiaPen = 0xFF0F0F;    // red 15, green 15, blue 255
constexpr tqe::ColourRef kMinutiaBrush = 0xFFCD37;  // red 55, green 205, blue 255
constexpr int kMinutiaPenWidth = 2;
constexpr double kStrokeLength = 15;
constexpr double kCircleRadius = 5;
constexpr double kPi = 3.141592654;

enum class TemplateFormat { kNative, kIso, kAnsi };

// "FMR" and a zero byte start both standard records; the two bytes after
// the version are the high half of the ISO/IEC 19794-2 record's 32-bit
// length, zero for any record the module reads, and the ANSI INCITS 378
// record's 16-bit length, never zero.
TemplateFormat RecogniseTemplateFormat(const std::uint8_t* templ) {
  if (std::memcmp(templ, "FMR", 4) != 0) return TemplateFormat::kNative;
  return templ[8] != 0 || templ[9] != 0 ? TemplateFormat::kAnsi : TemplateFormat::kIso;
}

// Length of a standard record whose minutiae start at minutiaeOffset and
// whose count byte is at countOffset: the minutiae, the 16-bit length of the
// extended data block after them, and that block.
std::size_t StandardRecordLength(const std::uint8_t* templ, int countOffset, int minutiaeOffset) {
  const std::size_t blockLengthAt = minutiaeOffset + 6 * std::size_t{templ[countOffset]};
  const std::size_t blockLength = std::size_t{templ[blockLengthAt]} << 8 | templ[blockLengthAt + 1];
  return blockLengthAt + 2 + blockLength;
}

// A minutia as the drawing places it: a position and an angle in degrees.
struct DrawnMinutia {
  int x, y, angle;
};
using DrawnMinutiae = std::vector<DrawnMinutia>;

// The minutiae a standard record holds, at the record's own coordinates:
// those carry the feature area's offset, so they are the image's.
void AppendRecordMinutiae(std::span<const tqe::RecordMinutia> minutiae,
                          tqe::RecordAngleDecoder decodeAngle, DrawnMinutiae* out) {
  constexpr int kCoordinateMask = 0x3FFF;
  for (const tqe::RecordMinutia& m : minutiae) {
    out->push_back({m.typeAndX & kCoordinateMask, m.y & kCoordinateMask, decodeAngle(m.angle)});
  }
}

// Parses a standard record and takes the minutiae it holds.
template <typename Record>
int ReadRecordMinutiae(std::span<const std::uint8_t> bytes,
                       bool (*parse)(Record*, std::span<const std::uint8_t>),
                       tqe::RecordAngleDecoder decodeAngle, DrawnMinutiae* out) {
  Record record;
  if (!parse(&record, bytes)) return TQE_ERROR;
  const std::size_t held = std::min<std::size_t>(record.minutiaCount, tqe::kRecordMinutiaSlots);
  AppendRecordMinutiae({record.minutiae, held}, decodeAngle, out);
  return TQE_OK;
}

// A native template holds its minutiae relative to the feature area, and not
// where that area lies in the image: they are drawn as they are.
int ReadNativeMinutiae(const std::uint8_t* templ, DrawnMinutiae* out) {
  tqe::MinutiaeSet* set = nullptr;
  tqe::ExtractionSummary* summary = nullptr;
  if (!tqe::CreateMinutiaeSet(&set, &summary)) return TQE_ERROR;
  set->count = 0;
  const int size = tqe::NativeTemplateSize({templ, 4});
  const int status = tqe::ReadNativeTemplate(
      set, &summary->edgeScore, {templ, static_cast<std::size_t>(size > 0 ? size : 0)});
  if (status == TQE_OK) {
    for (int i = 0; i < set->count; ++i) out->push_back({set->x[i], set->y[i], set->angle[i]});
  }
  tqe::DestroyMinutiaeSet(set, summary);
  return status;
}

int ReadMinutiae(const std::uint8_t* templ, DrawnMinutiae* out) {
  switch (RecogniseTemplateFormat(templ)) {
    case TemplateFormat::kIso:
      return ReadRecordMinutiae<tqe::IsoMinutiaeRecord>(
          {templ, StandardRecordLength(templ, 27, tqe::kIsoHeaderBytes)}, tqe::ParseIsoRecord,
          tqe::IsoAngleDegrees, out);
    case TemplateFormat::kAnsi:
      return ReadRecordMinutiae<tqe::AnsiMinutiaeRecord>(
          {templ, StandardRecordLength(templ, 29, tqe::kAnsiHeaderBytes)}, tqe::ParseAnsiRecord,
          tqe::AnsiAngleDegrees, out);
    case TemplateFormat::kNative:
      break;
  }
  return ReadNativeMinutiae(templ, out);
}

// Each minutia as a stroke along its direction ending at its position, and a
// circle around that position, scaled from the image to the rectangle.
void DrawMinutiae(const DrawnMinutiae& minutiae, int imageWidth, int imageHeight,
                  const Rectangle& rect, tqe::DrawingSurface* surface) {
  const double sx = static_cast<double>(rect.Width()) / imageWidth;
  const double sy = static_cast<double>(rect.Height()) / imageHeight;
  const double s = std::min(sx, sy);
  const double length = kStrokeLength * s;
  const auto r = static_cast<std::int64_t>(kCircleRadius * s + 0.5);
  surface->SelectPen(kMinutiaPen, kMinutiaPenWidth);
  surface->SelectBrush(kMinutiaBrush);
  for (const DrawnMinutia& m : minutiae) {
    const std::int64_t px = rect.left + static_cast<std::int64_t>(m.x * sx + 0.5);
    const std::int64_t py = rect.top + static_cast<std::int64_t>(m.y * sy + 0.5);
    const double a = m.angle * kPi / 180;
    surface->MoveTo(px + static_cast<std::int64_t>(std::cos(a) * length + 0.5),
                    py - static_cast<std::int64_t>(std::sin(a) * length + 0.5));
    surface->LineTo(px, py);
    surface->Ellipse(px - r, py - r, px + r, py + r);
  }
}

}  // namespace

extern "C" {

TQE_API(int)
TQE_DrawImage(const unsigned char* image, int width, int height, TQE_HDC dc, int left, int top,
              int right, int bottom) {
  const Rectangle rect{left, top, right, bottom};
  if (!image || width < 1 || height < 1 || !tqe::IsUsableSurface(dc) || !IsUsableRectangle(rect)) {
    return TQE_ERR_INVALID_PARAMETERS;
  }
  try {
    tqe::DrawingSurface(dc).StretchGreyImage(image, width, height, rect.left, rect.top,
                                             rect.Width(), rect.Height());
  } catch (const std::bad_alloc&) {
    return TQE_ERROR;
  }
  return TQE_OK;
}

TQE_API(int)
TQE_DrawTemplate(const unsigned char* templ, int imageWidth, int imageHeight, TQE_HDC dc, int left,
                 int top, int right, int bottom) {
  const Rectangle rect{left, top, right, bottom};
  if (!templ || imageWidth < 1 || imageHeight < 1 || !tqe::IsUsableSurface(dc) ||
      !IsUsableRectangle(rect)) {
    return TQE_ERR_INVALID_PARAMETERS;
  }
  try {
    DrawnMinutiae minutiae;
    if (ReadMinutiae(templ, &minutiae) != TQE_OK) return TQE_ERROR;
    tqe::DrawingSurface surface(dc);
    DrawMinutiae(minutiae, imageWidth, imageHeight, rect, &surface);
  } catch (const std::bad_alloc&) {
    return TQE_ERROR;
  }
  return TQE_OK;
}

}  // extern "C"
