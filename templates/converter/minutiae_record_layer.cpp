#include "templates/converter/minutiae_record_layer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "templates/big_endian.h"

namespace tqe {

namespace {

constexpr char kFormatId[4] = {'F', 'M', 'R', '\0'};
constexpr char kVersion2004[4] = {' ', '2', '0', '\0'};
constexpr char kVersion2009[4] = {'0', '3', '0', '\0'};
constexpr uint16_t kCoordinateMask = 0x3FFF;
constexpr int kTypeShift = 14;
constexpr int kMaxQuality = 100;
constexpr int kAnsiAngleSteps = 180;
constexpr int kCompactAngleSteps = 64;
constexpr size_t kShortLengthLimit = 0xFFFF;  // above it the 2004 record length takes 6 bytes
constexpr size_t kAreaHeaderBytes = 4;
constexpr int kMaxViews = 255;
constexpr int kMaxFingerPosition = 10;
constexpr uint32_t kCbeffOwnerMask = 0xFFFF0000;

bool IsCard(int standard) {
  return standard == kFingerRecordIsoNormalCard || standard == kFingerRecordIsoCompactCard;
}

bool IsAnsi(int standard) {
  return standard == kFingerRecordAnsi2004 || standard == kFingerRecordAnsi2009;
}

size_t MinutiaBytes(int standard) {
  if (standard == kFingerRecordIsoNormalCard) return 5;
  if (standard == kFingerRecordIsoCompactCard) return 3;
  return 6;
}

size_t ViewHeaderBytes(int standard) {
  if (IsCard(standard)) return 0;
  return standard == kFingerRecordAnsi2009 ? 17 : 4;
}

// Header bytes for a record whose content after the header is body bytes.
size_t HeaderBytes(int standard, size_t body) {
  switch (standard) {
    case kFingerRecordAnsi2004:
      return body + 26 > kShortLengthLimit ? 30 : 26;
    case kFingerRecordIso2005:
      return 24;
    case kFingerRecordAnsi2009:
      return 20;
    default:
      return 0;
  }
}

const char* VersionOf(int standard) {
  return standard == kFingerRecordAnsi2009 ? kVersion2009 : kVersion2004;
}

size_t ViewBytes(const FingerView& view) {
  const size_t minutiae = view.minutiae.size() * MinutiaBytes(view.standard);
  if (IsCard(view.standard)) return minutiae;
  return ViewHeaderBytes(view.standard) + minutiae + 2 + view.extendedData.size();
}

// true when the areas (type, length counting their 4 header bytes, data)
// follow one another and end exactly at the end of the block.
bool AreasFillBlock(std::span<const uint8_t> block) {
  size_t offset = 0;
  while (offset < block.size()) {
    if (block.size() - offset < kAreaHeaderBytes) return false;
    const size_t length = size_t{block[offset + 2]} << 8 | block[offset + 3];
    if (length < kAreaHeaderBytes || length > block.size() - offset) return false;
    offset += length;
  }
  return true;
}

bool ReadMinutia(BigEndianReader* in, int standard, FingerMinutia* m) {
  m->standard = standard;
  m->quality = 0;
  if (standard == kFingerRecordIsoCompactCard) {
    m->x = in->U8();
    m->y = in->U8();
    const uint8_t typeAndAngle = in->U8();
    m->type = typeAndAngle >> 6;
    m->angle = typeAndAngle & 0x3F;
    return in->ok();
  }
  const uint16_t typeAndX = in->U16();
  m->type = static_cast<uint8_t>(typeAndX >> kTypeShift);
  m->x = typeAndX & kCoordinateMask;
  m->y = in->U16();  // with its two reserved bits, for validation to see
  m->angle = in->U8();
  if (standard != kFingerRecordIsoNormalCard) m->quality = in->U8();
  return in->ok();
}

void WriteMinutia(BigEndianWriter* out, const FingerMinutia& m) {
  if (m.standard == kFingerRecordIsoCompactCard) {
    out->U8(static_cast<uint8_t>(m.x));
    out->U8(static_cast<uint8_t>(m.y));
    out->U8(static_cast<uint8_t>(m.type << 6 | m.angle));
    return;
  }
  out->U16(static_cast<uint16_t>(m.type << kTypeShift | m.x));
  out->U16(m.y);
  out->U8(m.angle);
  if (m.standard != kFingerRecordIsoNormalCard) out->U8(m.quality);
}

// Reads count minutiae into view, checking first that they fit the data left.
bool ReadMinutiae(BigEndianReader* in, size_t count, FingerView* view) {
  if (count > in->remaining() / MinutiaBytes(view->standard)) return false;
  view->minutiae.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto minutia = std::make_unique<FingerMinutia>();
    if (!ReadMinutia(in, view->standard, minutia.get())) return false;
    view->minutiae.push_back(std::move(minutia));
  }
  return true;
}

bool ReadView(BigEndianReader* in, int standard, FingerView* view) {
  view->fingerPosition = in->U8();
  if (standard == kFingerRecordAnsi2009) {
    view->viewNumber = in->U8();
    view->impressionType = in->U8();
    view->fingerQuality = in->U8();
    view->qualityOwner = in->U16();
    view->qualityAlgorithm = in->U16();
    view->width = in->U16();
    view->height = in->U16();
    view->xResolution = in->U16();
    view->yResolution = in->U16();
  } else {
    const uint8_t viewAndImpression = in->U8();
    view->viewNumber = viewAndImpression >> 4;
    view->impressionType = viewAndImpression & 0x0F;
    view->fingerQuality = in->U8();
  }
  const size_t count = in->U8();
  if (!in->ok() || !ReadMinutiae(in, count, view)) return false;
  const size_t blockLength = in->U16();
  if (!in->ok() || blockLength > in->remaining()) return false;
  view->extendedData.resize(blockLength);
  in->Bytes(view->extendedData);
  return in->ok() && AreasFillBlock(view->extendedData);
}

void WriteView(BigEndianWriter* out, const FingerView& view) {
  out->U8(view.fingerPosition);
  if (view.standard == kFingerRecordAnsi2009) {
    out->U8(view.viewNumber);
    out->U8(view.impressionType);
    out->U8(view.fingerQuality);
    out->U16(view.qualityOwner);
    out->U16(view.qualityAlgorithm);
    out->U16(view.width);
    out->U16(view.height);
    out->U16(view.xResolution);
    out->U16(view.yResolution);
  } else {
    out->U8(static_cast<uint8_t>(view.viewNumber << 4 | view.impressionType));
    out->U8(view.fingerQuality);
  }
  out->U8(static_cast<uint8_t>(view.minutiae.size()));
  for (const auto& m : view.minutiae) WriteMinutia(out, *m);
  out->U16(static_cast<uint16_t>(view.extendedData.size()));
  out->Bytes(view.extendedData);
}

int ReadCardRecord(FingerMinutiaeRecord* record, std::span<const uint8_t> bytes) {
  const size_t minutiaBytes = MinutiaBytes(record->standard);
  const size_t count = bytes.size() / minutiaBytes;
  if (bytes.empty() || bytes.size() % minutiaBytes != 0 || count > kMaxFingerViewMinutiae)
    return -1;
  FingerView* view = nullptr;
  if (AllocFingerView(record->standard, &view) != 0) return -1;
  AppendFingerView(view, record);
  BigEndianReader in(bytes);
  if (!ReadMinutiae(&in, count, view)) return -1;
  record->recordLength = static_cast<uint32_t>(bytes.size());
  return 0;
}

// Reads a record with a header from the start of bytes: the header, then
// the views it counts. The record length field is kept but not compared
// with the bytes, and what follows the last view is not read. With
// certificationByte, the 2009 header carries a certification flag of its
// own before a 2-byte device identifier (21 bytes in all).
bool ReadHeaderedRecord(FingerMinutiaeRecord* record, std::span<const uint8_t> bytes,
                        bool certificationByte) {
  const int standard = record->standard;
  BigEndianReader in(bytes);
  in.Bytes(std::span(reinterpret_cast<uint8_t*>(record->formatId), 4));
  in.Bytes(std::span(reinterpret_cast<uint8_t*>(record->version), 4));
  if (!in.ok() || std::memcmp(record->formatId, kFormatId, 4) != 0 ||
      std::memcmp(record->version, VersionOf(standard), 4) != 0)
    return false;
  if (standard == kFingerRecordAnsi2004) {
    record->recordLength = in.U16();
    if (record->recordLength == 0) record->recordLength = in.U32();  // the long form
  } else {
    record->recordLength = in.U32();
  }
  if (IsAnsi(standard)) record->cbeffProductId = in.U32();
  if (certificationByte) in.U8();
  record->captureEquipment = in.U16();
  if (standard != kFingerRecordAnsi2009) {
    record->width = in.U16();
    record->height = in.U16();
    record->xResolution = in.U16();
    record->yResolution = in.U16();
  }
  const int viewCount = in.U8();
  record->reserved = in.U8();
  if (!in.ok() || viewCount == 0) return false;
  for (int i = 0; i < viewCount; ++i) {
    FingerView* view = nullptr;
    if (AllocFingerView(standard, &view) != 0) return false;
    AppendFingerView(view, record);
    if (!ReadView(&in, standard, view)) return false;
  }
  return in.ok();
}

bool IsImpressionType(int type) {
  return (type >= 0 && type <= 3) || type == 8 || type == 9;
}

// true when the views of each finger are numbered from 0 and rising, in
// record order.
bool ViewNumbersRise(const FingerMinutiaeRecord& record) {
  int last[UINT8_MAX + 1];
  std::fill(std::begin(last), std::end(last), -1);
  for (const auto& view : record.views) {
    int& previous = last[view->fingerPosition];
    if (previous < 0 ? view->viewNumber != 0 : view->viewNumber <= previous) return false;
    previous = view->viewNumber;
  }
  return true;
}

// width and height: the image the view's minutiae lie in (headered
// standards only).
bool ViewIsValid(const FingerView& view, int width, int height) {
  const int standard = view.standard;
  if (view.minutiae.size() > kMaxFingerViewMinutiae) return false;
  if (!IsCard(standard)) {
    if (view.fingerQuality > kMaxQuality || view.fingerPosition > kMaxFingerPosition ||
        !IsImpressionType(view.impressionType))
      return false;
    if (standard != kFingerRecordAnsi2009 && view.viewNumber > 15) return false;
    if (standard == kFingerRecordAnsi2009 && (view.xResolution == 0 || view.yResolution == 0))
      return false;
    if (view.extendedData.size() > kShortLengthLimit || !AreasFillBlock(view.extendedData))
      return false;
  }
  const uint16_t coordinateLimit = standard == kFingerRecordIsoCompactCard ? 0xFF : kCoordinateMask;
  for (const auto& m : view.minutiae) {
    if (m->standard != standard || m->type > kFingerMinutiaBifurcation) return false;
    if (m->x > coordinateLimit || m->y > coordinateLimit) return false;
    if (IsAnsi(standard) && m->angle >= kAnsiAngleSteps) return false;
    if (standard == kFingerRecordIsoCompactCard && m->angle >= kCompactAngleSteps) return false;
    if (!IsCard(standard) && (m->quality > kMaxQuality || m->x >= width || m->y >= height))
      return false;
  }
  return true;
}

}  // namespace

int AllocFingerRecord(int standard, FingerMinutiaeRecord** record) {
  *record = nullptr;
  if (standard < kFingerRecordAnsi2004 || standard > kFingerRecordAnsi2009) return -1;
  auto* created = new (std::nothrow) FingerMinutiaeRecord{};
  if (!created) return -1;
  created->standard = standard;
  if (!IsCard(standard)) {
    std::memcpy(created->formatId, kFormatId, sizeof kFormatId);
    std::memcpy(created->version, VersionOf(standard), sizeof kVersion2004);
  }
  *record = created;
  return 0;
}

void ReleaseFingerRecord(FingerMinutiaeRecord* record) { delete record; }

int AllocFingerView(int standard, FingerView** view) {
  *view = new (std::nothrow) FingerView{};
  if (!*view) return -1;
  (*view)->standard = standard;
  return 0;
}

int AllocFingerMinutia(int standard, FingerMinutia** minutia) {
  *minutia = new (std::nothrow) FingerMinutia{};
  if (!*minutia) return -1;
  (*minutia)->standard = standard;
  return 0;
}

void AppendFingerView(FingerView* view, FingerMinutiaeRecord* record) {
  record->views.emplace_back(view);
}

void AppendFingerMinutia(FingerMinutia* minutia, FingerView* view) {
  view->minutiae.emplace_back(minutia);
}

int ReadFingerRecord(FingerMinutiaeRecord* record, std::span<const uint8_t> bytes) {
  if (IsCard(record->standard)) return ReadCardRecord(record, bytes);
  if (ReadHeaderedRecord(record, bytes, false)) return 0;
  if (record->standard != kFingerRecordAnsi2009) return -1;
  record->views.clear();
  return ReadHeaderedRecord(record, bytes, true) ? 0 : -1;
}

int ValidateFingerRecord(const FingerMinutiaeRecord* record) {
  if (!record) return -1;
  const int standard = record->standard;
  const size_t views = record->views.size();
  if (IsCard(standard)) {
    if (views != 1) return -1;
  } else {
    if (std::memcmp(record->formatId, kFormatId, 4) != 0 ||
        std::memcmp(record->version, VersionOf(standard), 4) != 0 || views == 0 ||
        views > kMaxViews || record->reserved != 0 || !ViewNumbersRise(*record))
      return -1;
    if (standard == kFingerRecordAnsi2004 && (record->cbeffProductId & kCbeffOwnerMask) == 0)
      return -1;
    if (standard != kFingerRecordAnsi2009 && (record->xResolution == 0 || record->yResolution == 0))
      return -1;
  }
  const bool viewsHaveImages = standard == kFingerRecordAnsi2009;
  for (const auto& view : record->views) {
    if (view->standard != standard ||
        !ViewIsValid(*view, viewsHaveImages ? view->width : record->width,
                     viewsHaveImages ? view->height : record->height))
      return -1;
  }
  return 0;
}

size_t FingerRecordLength(const FingerMinutiaeRecord* record) {
  size_t body = 0;
  for (const auto& view : record->views) body += ViewBytes(*view);
  return HeaderBytes(record->standard, body) + body;
}

int WriteFingerRecord(std::span<uint8_t> out, const FingerMinutiaeRecord* record, size_t* written) {
  if (ValidateFingerRecord(record) != 0) return -1;
  const int standard = record->standard;
  const size_t length = FingerRecordLength(record);
  if (length > out.size() || length > UINT32_MAX) return -1;

  BigEndianWriter writer(out.first(length));
  if (!IsCard(standard)) {
    writer.Bytes(std::span(reinterpret_cast<const uint8_t*>(record->formatId), 4));
    writer.Bytes(std::span(reinterpret_cast<const uint8_t*>(record->version), 4));
    if (standard == kFingerRecordAnsi2004 && length <= kShortLengthLimit) {
      writer.U16(static_cast<uint16_t>(length));
    } else {
      if (standard == kFingerRecordAnsi2004) writer.U16(0);
      writer.U32(static_cast<uint32_t>(length));
    }
    if (IsAnsi(standard)) writer.U32(record->cbeffProductId);
    writer.U16(record->captureEquipment);
    if (standard != kFingerRecordAnsi2009) {
      writer.U16(record->width);
      writer.U16(record->height);
      writer.U16(record->xResolution);
      writer.U16(record->yResolution);
    }
    writer.U8(static_cast<uint8_t>(record->views.size()));
    writer.U8(0);
    for (const auto& view : record->views) WriteView(&writer, *view);
  } else {
    for (const auto& m : record->views.front()->minutiae) WriteMinutia(&writer, *m);
  }
  if (!writer.ok() || writer.position() != length) return -1;
  *written = length;
  return 0;
}

}  // namespace tqe
