#include "templates/converter/standard_record_conversion.h"

#include <algorithm>
#include <cmath>

#include "build_settings.h"

namespace tqe {

namespace {

constexpr uint16_t kCompactCardPixelsPerCm = 100;  // 0.1 mm units
constexpr uint16_t kNormalCardPixelsPerCm = 1000;  // 0.01 mm units
constexpr long kCoordinateLimit = 0x3FFF;
constexpr long kCompactCoordinateLimit = 0xFF;
constexpr uint32_t kCbeffProductId = TQE_CBEFF_PRODUCT_ID;

// Pixels per centimetre that the card formats' units amount to, else 0.
uint16_t CardPixelsPerCm(int code) {
  if (code == kConverterIsoCompactCard) return kCompactCardPixelsPerCm;
  if (code == kConverterIsoNormalCard) return kNormalCardPixelsPerCm;
  return 0;
}

int ClampSide(int side) { return std::min(side, kConverterMaxImageSide); }

bool Fits(long value, long limit) { return value >= 0 && value <= limit; }

void FmrViewToView(ConverterView* view, const FingerView& source, int code) {
  view->fingerPosition = source.fingerPosition;
  view->viewNumber = source.viewNumber;
  view->impressionType = source.impressionType;
  view->fingerQuality = source.fingerQuality;
  if (code == kConverterAnsi2009) {
    view->width = ClampSide(source.width);
    view->height = ClampSide(source.height);
    view->xResolution = PixelsPerCmToDpi(source.xResolution);
    view->yResolution = PixelsPerCmToDpi(source.yResolution);
  }
  view->minutiae.reserve(source.minutiae.size());
  for (const auto& m : source.minutiae)
    view->minutiae.push_back({static_cast<float>(m->x), static_cast<float>(m->y),
                              AngleUnitsToDegrees(code, m->angle), 0.0f, 0,
                              FmrTypeToViewType(m->type)});
}

// Fills the standard view of code from view; false when a value does not fit.
bool ViewToFmrView(const ConverterView& view, int code, FingerView* target) {
  const uint16_t cardPixelsPerCm = CardPixelsPerCm(code);
  if (!Fits(view.width, UINT16_MAX) || !Fits(view.height, UINT16_MAX) ||
      !Fits(view.fingerPosition, UINT8_MAX) || !Fits(view.viewNumber, UINT8_MAX) ||
      !Fits(view.impressionType, UINT8_MAX) || !Fits(view.fingerQuality, UINT8_MAX) ||
      view.minutiae.size() > kMaxFingerViewMinutiae)
    return false;
  target->fingerPosition = static_cast<uint8_t>(view.fingerPosition);
  target->viewNumber = static_cast<uint8_t>(view.viewNumber);
  target->impressionType = static_cast<uint8_t>(view.impressionType);
  target->fingerQuality = static_cast<uint8_t>(view.fingerQuality);
  target->width = static_cast<uint16_t>(view.width);
  target->height = static_cast<uint16_t>(view.height);
  const long xResolution = cardPixelsPerCm ? cardPixelsPerCm : DpiToPixelsPerCm(view.xResolution);
  const long yResolution = cardPixelsPerCm ? cardPixelsPerCm : DpiToPixelsPerCm(view.yResolution);
  if (!Fits(xResolution, UINT16_MAX) || !Fits(yResolution, UINT16_MAX)) return false;
  target->xResolution = static_cast<uint16_t>(xResolution);
  target->yResolution = static_cast<uint16_t>(yResolution);

  const long coordinateLimit =
      code == kConverterIsoCompactCard ? kCompactCoordinateLimit : kCoordinateLimit;
  for (const ConverterMinutia& m : view.minutiae) {
    const long x = PixelsToFmrUnits(code, m.x, view.xResolution);
    const long y = PixelsToFmrUnits(code, m.y, view.yResolution);
    if (!Fits(x, coordinateLimit) || !Fits(y, coordinateLimit)) return false;
    FingerMinutia* minutia = nullptr;
    if (AllocFingerMinutia(code, &minutia) != 0) return false;
    minutia->angle = static_cast<uint8_t>(DegreesToAngleUnits(code, m.angle));
    minutia->x = static_cast<uint16_t>(x);
    minutia->y = static_cast<uint16_t>(y);
    minutia->type = static_cast<uint8_t>(ViewTypeToFmrType(m.type));
    AppendFingerMinutia(minutia, target);
  }
  return true;
}

}  // namespace

float AngleUnitsToDegrees(int code, int units) {
  switch (code) {
    case kConverterAnsi2004:
    case kConverterAnsi2009:
      return 2.0f * units;
    case kConverterIsoCompactCard:
      return 360.0f * units / 64.0f;
    default:
      return 360.0f * units / 256.0f;
  }
}

int DegreesToAngleUnits(int code, float degrees) {
  double d = std::isfinite(degrees) ? std::fmod(static_cast<double>(degrees), 360.0) : 0.0;
  if (d < 0) d += 360.0;
  switch (code) {
    case kConverterAnsi2004:
    case kConverterAnsi2009:
      return static_cast<int>(d / 2) % 180;
    case kConverterIso2005:
    case kConverterIsoNormalCard:
      return static_cast<int>(RoundHalfAway(256.0 * d / 360.0) % 256);
    case kConverterIsoCompactCard:
      return static_cast<int>(RoundHalfAway(64.0 * d / 360.0) % 64);
    default:
      return static_cast<int>(d);
  }
}

long PixelsToFmrUnits(int code, float pixels, int dpi) {
  const double v = std::isfinite(pixels) ? pixels : -1.0;
  const double limit = 1e9;  // far beyond every field, and within long
  if (code == kConverterIsoNormalCard || code == kConverterIsoCompactCard) {
    if (dpi <= 0) return -1;
    const double units = (code == kConverterIsoNormalCard ? 2540.0 : 254.0) * v / dpi;
    return RoundHalfAway(std::clamp(units, -limit, limit));
  }
  return static_cast<long>(std::clamp(v, -limit, limit));
}

int FmrTypeToViewType(int type) {
  return type == kFingerMinutiaEnding || type == kFingerMinutiaBifurcation ? type
                                                                           : kConverterMinutiaOther;
}

int ViewTypeToFmrType(int type) {
  return type == kConverterMinutiaEnding || type == kConverterMinutiaBifurcation
             ? type
             : kFingerMinutiaOther;
}

bool FmrToMultiView(MultiViewMinutiaeRecord* record, FingerMinutiaeRecord* standardRecord) {
  ClearMultiViewRecord(record);
  if (standardRecord->views.empty()) return false;
  const int code = standardRecord->standard;
  if (const uint16_t cardPixelsPerCm = CardPixelsPerCm(code)) {
    standardRecord->xResolution = standardRecord->yResolution = cardPixelsPerCm;
    for (auto& view : standardRecord->views)
      view->xResolution = view->yResolution = cardPixelsPerCm;
  }
  record->width = ClampSide(standardRecord->width);
  record->height = ClampSide(standardRecord->height);
  if (code != kConverterAnsi2009) {
    record->xResolution = PixelsPerCmToDpi(standardRecord->xResolution);
    record->yResolution = PixelsPerCmToDpi(standardRecord->yResolution);
  }
  record->cbeffProductId = standardRecord->cbeffProductId;
  record->formatCode = static_cast<ConverterFormatCode>(code);
  record->nativeSizeLimit = 0;

  record->views.resize(standardRecord->views.size());
  for (size_t i = 0; i < record->views.size(); ++i) {
    ConverterView& view = record->views[i];
    FmrViewToView(&view, *standardRecord->views[i], code);
    if (code == kConverterAnsi2009) {
      record->xResolution = view.xResolution;
      record->yResolution = view.yResolution;
    } else {
      view.xResolution = record->xResolution;
      view.yResolution = record->yResolution;
      view.width = record->width;
      view.height = record->height;
    }
  }
  return true;
}

int MultiViewToFmr(const MultiViewMinutiaeRecord& record, int code,
                   FingerMinutiaeRecord* standardRecord) {
  if (!Fits(record.width, UINT16_MAX) || !Fits(record.height, UINT16_MAX)) return -1;
  // A record that names no product (from a native, ISO or card template) is
  // written as this build's.
  standardRecord->cbeffProductId = record.cbeffProductId ? record.cbeffProductId : kCbeffProductId;
  standardRecord->width = static_cast<uint16_t>(record.width);
  standardRecord->height = static_cast<uint16_t>(record.height);
  const uint16_t cardPixelsPerCm = CardPixelsPerCm(code);
  const long xResolution = cardPixelsPerCm ? cardPixelsPerCm : DpiToPixelsPerCm(record.xResolution);
  const long yResolution = cardPixelsPerCm ? cardPixelsPerCm : DpiToPixelsPerCm(record.yResolution);
  if (!Fits(xResolution, UINT16_MAX) || !Fits(yResolution, UINT16_MAX)) return -1;
  standardRecord->xResolution = static_cast<uint16_t>(xResolution);
  standardRecord->yResolution = static_cast<uint16_t>(yResolution);

  for (const ConverterView& view : record.views) {
    FingerView* target = nullptr;
    if (AllocFingerView(code, &target) != 0) return -1;
    AppendFingerView(target, standardRecord);
    if (!ViewToFmrView(view, code, target)) return -1;
  }
  standardRecord->recordLength = static_cast<uint32_t>(FingerRecordLength(standardRecord));
  return 0;
}

}  // namespace tqe
