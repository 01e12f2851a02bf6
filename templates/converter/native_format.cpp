#include "templates/converter/native_format.h"

#include <algorithm>
#include <cmath>

#include "engine/orientation_from_sums.h"
#include "engine/settings.h"
#include "engine/template_fitting.h"
#include "include/tqextractor.h"
#include "templates/native_template.h"

namespace tqe {

namespace {

constexpr int kMaxDetectedMinutiae = 200;
constexpr int kViewDpi = 500;
constexpr uint8_t kNativeHeaderLowMark = 2;

// x and y of native minutia record p as the reader decodes them, before it
// clamps them to the grid.
void NativeMinutiaPosition(const uint8_t* p, int bytesPerMinutia, int* x, int* y) {
  if (bytesPerMinutia == 4) {
    *x = 2 * p[0];
    *y = 2 * p[1];
  } else {
    *x = p[0] << 2 | p[1] >> 6;
    *y = (p[1] & 0x3F) << 4 | p[2] >> 4;
  }
}

// Truncates toward zero into [low, high]; NaN gives low.
int TruncInto(float value, int low, int high) {
  if (!(value >= static_cast<float>(low))) return low;
  if (value >= static_cast<float>(high)) return high;
  return static_cast<int>(value);
}

int ViewTypeToNativeType(int type) { return type == kConverterMinutiaBifurcation ? 1 : 0; }

int NativeTypeToViewType(int type) {
  if (type == 0) return kConverterMinutiaEnding;
  if (type == 1) return kConverterMinutiaBifurcation;
  return kConverterMinutiaOther;
}

// Half a turn between set angles and record angles; 360 or more counts as 0.
int TurnHalf(int angle) {
  if (angle >= 360 || angle < 0) angle = 0;
  return angle < 180 ? angle + 180 : angle - 180;
}

// The grid of whole blocks that covers the set's minutiae, each block
// without a known orientation: what a record without a map tells of the area.
void CoverMinutiaeWithGrid(MinutiaeSet* set) {
  int columns = 0, rows = 0;
  for (int i = 0; i < set->count; ++i) {
    columns = std::max(columns, set->x[i] / kBlockSide + 1);
    rows = std::max(rows, set->y[i] / kBlockSide + 1);
  }
  set->gridW = static_cast<uint8_t>(std::min(columns, kBlockMapSide));
  set->gridH = static_cast<uint8_t>(std::min(rows, kBlockMapSide));
  for (int row = 0; row < set->gridH; ++row)
    for (int column = 0; column < set->gridW; ++column) set->blockMap[row][column] = kNoOrientation;
}

}  // namespace

bool UsableMap(const ConverterView& view) {
  if (!view.extension || !view.extension->blockMap) return false;
  const ConverterBlockMap& map = *view.extension->blockMap;
  return map.columns >= 1 && map.rows >= 1 && map.columns <= kBlockMapSide &&
         map.rows <= kBlockMapSide &&
         map.cells.size() >= static_cast<size_t>(map.columns) * static_cast<size_t>(map.rows);
}

int ValidateNativeTemplate(std::span<const uint8_t> bytes) {
  if (bytes.size() < kNativeHeaderBytes) return 0;
  const int headerBytes = bytes[0] >> 3;
  const int bytesPerMinutia = bytes[0] & 7;
  const int count = bytes[1];
  const int columns = bytes[2] & 0x7F;
  const int rows = bytes[3] & 0x7F;
  const bool byteMap = (bytes[2] & 0x80) != 0;
  if (count < 1 || count > kMaxDetectedMinutiae || columns < 1 || rows < 1 ||
      columns > kBlockMapSide || rows > kBlockMapSide ||
      (bytesPerMinutia != 5 && bytesPerMinutia != 4) || headerBytes != kNativeHeaderBytes)
    return 0;
  const size_t mapBytes = byteMap ? columns * rows : (columns * rows + 1) / 2;
  if (bytes.size() < kNativeHeaderBytes + static_cast<size_t>(count * bytesPerMinutia) + mapBytes)
    return 0;
  for (int i = 0; i < count; ++i) {
    int x = 0, y = 0;
    NativeMinutiaPosition(bytes.data() + headerBytes + i * bytesPerMinutia, bytesPerMinutia, &x,
                          &y);
    if (x > kBlockSide * columns + 15 || y > kBlockSide * rows + 15) return 0;
  }
  return 1;
}

void MinutiaeSetToMultiView(MultiViewMinutiaeRecord* record, const MinutiaeSet* set, int sizeLimit,
                            int xOffset, int yOffset, int width, int height, int resolution) {
  if (!record || !set || set->count <= 0) return;
  ClearMultiViewRecord(record);
  record->width = width;
  record->height = height;
  record->xResolution = record->yResolution = resolution;
  record->formatCode = kConverterNative;
  record->nativeSizeLimit = sizeLimit;

  ConverterView& view = record->views.emplace_back();
  view.width = view.height = kConverterDefaultImageSide;
  view.xResolution = view.yResolution = kViewDpi;
  const int count = std::min(set->count, set->capacity);
  view.minutiae.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    view.minutiae.push_back(
        {static_cast<float>(set->x[i] + xOffset), static_cast<float>(set->y[i] + yOffset),
         static_cast<float>(TurnHalf(set->angle[i])), static_cast<float>(set->quality[i]), 0,
         NativeTypeToViewType(set->type[i])});

  const int gridW = std::min<int>(set->gridW, kBlockMapSide);
  const int gridH = std::min<int>(set->gridH, kBlockMapSide);
  if (gridW < 1 || gridH < 1) return;
  const int firstColumn = std::max(0, xOffset / kBlockSide);
  const int firstRow = std::max(0, yOffset / kBlockSide);
  auto map = std::make_unique<ConverterBlockMap>();
  map->columns = gridW + firstColumn;
  map->rows = gridH + firstRow;
  map->blockSize = kBlockSide;
  map->cells.assign(static_cast<size_t>(map->columns) * map->rows, kNoBlockOrientation);
  for (int j = 0; j < gridH; ++j)
    for (int k = 0; k < gridW; ++k)
      map->cells[static_cast<size_t>(firstRow + j) * map->columns + firstColumn + k] =
          set->blockMap[j][k];
  view.extension = std::make_unique<ConverterExtension>();
  view.extension->blockMap = std::move(map);
}

bool MultiViewToMinutiaeSet(const MultiViewMinutiaeRecord* record, MinutiaeSet* set,
                            uint8_t twoBytesOut[2]) {
  if (!record || !set || !twoBytesOut || record->views.empty()) return false;
  const ConverterView& view = record->views.front();
  const float sx = view.xResolution > 0 ? static_cast<float>(kViewDpi) / view.xResolution : 1.0f;
  const float sy = view.yResolution > 0 ? static_cast<float>(kViewDpi) / view.yResolution : 1.0f;
  const int count = static_cast<int>(std::min<size_t>(view.minutiae.size(), kMaxFeatureMinutiae));
  if (set->capacity < count) {
    FreeMinutiaeArrays(set);
    if (!InitMinutiaeSet(set, count)) return false;
  }
  set->count = count;
  for (int i = 0; i < count; ++i) {
    const ConverterMinutia& m = view.minutiae[static_cast<size_t>(i)];
    set->x[i] = static_cast<int16_t>(TruncInto(m.x * sx, 0, INT16_MAX));
    set->y[i] = static_cast<int16_t>(TruncInto(m.y * sy, 0, INT16_MAX));
    set->angle[i] = static_cast<int16_t>(TurnHalf(TruncInto(m.angle, -1, 360)));
    set->quality[i] = static_cast<uint8_t>(TruncInto(m.quality, 0, UINT8_MAX));
    set->type[i] = static_cast<uint8_t>(ViewTypeToNativeType(m.type));
  }
  if (UsableMap(view)) {
    const ConverterBlockMap& map = *view.extension->blockMap;
    set->gridW = static_cast<uint8_t>(map.columns);
    set->gridH = static_cast<uint8_t>(map.rows);
    for (int row = 0; row < map.rows; ++row)
      std::copy_n(map.cells.begin() + static_cast<ptrdiff_t>(row) * map.columns, map.columns,
                  set->blockMap[row]);
  } else {
    CoverMinutiaeWithGrid(set);
  }
  if (view.extension && view.extension->edgeScore)
    twoBytesOut[0] = static_cast<uint8_t>(*view.extension->edgeScore);
  twoBytesOut[1] = static_cast<uint8_t>(view.fingerQuality);
  return true;
}

bool MultiViewToNativeSet(const MultiViewMinutiaeRecord* record, MinutiaeSet** setOut,
                          ExtractionSummary** summaryOut) {
  if (!CreateMinutiaeSet(setOut, summaryOut)) return false;
  uint8_t twoBytes[2] = {(*summaryOut)->edgeScore, (*summaryOut)->quality};
  if (!MultiViewToMinutiaeSet(record, *setOut, twoBytes)) {
    DestroyMinutiaeSet(*setOut, *summaryOut);
    *setOut = nullptr;
    *summaryOut = nullptr;
    return false;
  }
  (*summaryOut)->edgeScore = twoBytes[0];
  (*summaryOut)->quality = twoBytes[1];
  return true;
}

std::unique_ptr<MultiViewMinutiaeRecord> ImportNativeTemplate(std::span<const uint8_t> bytes) {
  MinutiaeSet* set = nullptr;
  ExtractionSummary* summary = nullptr;
  if (!CreateMinutiaeSet(&set, &summary)) return nullptr;
  auto record = std::make_unique<MultiViewMinutiaeRecord>();
  uint8_t edgeScore = 0;
  const bool read = ReadNativeTemplate(set, &edgeScore, bytes) == TQE_OK;
  if (read)
    MinutiaeSetToMultiView(record.get(), set, kConverterNativeLimit, 0, 0,
                           kConverterDefaultImageSide, kConverterDefaultImageSide, kViewDpi);
  DestroyMinutiaeSet(set, summary);
  // A template without minutiae gives no view to carry the EdgeScore.
  if (!read || record->views.empty()) return nullptr;
  // Native minutiae reach past 512 pixels (feature areas up to 1024).
  FitImagesToMinutiae(record.get());
  ConverterView& view = record->views.front();
  if (!view.extension) view.extension = std::make_unique<ConverterExtension>();
  view.extension->edgeScore = std::make_unique<int32_t>(edgeScore);
  return record;
}

std::vector<uint8_t> ExportNativeTemplate(const MultiViewMinutiaeRecord& record, uint16_t tag,
                                          uint8_t headerHigh) {
  if (record.views.empty()) return {};
  const ConverterView& first = record.views.front();
  const int edgeScore =
      first.extension && first.extension->edgeScore ? *first.extension->edgeScore : 0;
  MinutiaeSet* set = nullptr;
  ExtractionSummary* summary = nullptr;
  if (!MultiViewToNativeSet(&record, &set, &summary)) return {};

  ExtractionSettings settings{};
  const int planned = PlanNativeSize(&settings, set, kConverterNativeLimit);
  std::vector<uint8_t> out;
  if (planned > 0) {
    settings = ExtractionSettings{};
    settings.nativeHeaderHigh = headerHigh;
    settings.nativeHeaderLow = kNativeHeaderLowMark;
    settings.nativeTag[0] = static_cast<char>(tag >> 8);
    settings.nativeTag[1] = static_cast<char>(tag & 0xFF);
    const int limit = record.nativeSizeLimit > 0 && record.nativeSizeLimit < planned
                          ? record.nativeSizeLimit
                          : planned;
    out.resize(static_cast<size_t>(limit));
    WriteNativeTemplate(&settings, set, edgeScore, out);
    // The written template may be shorter than planned (trimming, or a set
    // cut to the most minutiae a template holds).
    out.resize(static_cast<size_t>(std::min(NativeTemplateSize(out), limit)));
  }
  DestroyMinutiaeSet(set, summary);
  return out;
}

}  // namespace tqe
