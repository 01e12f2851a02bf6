#include "templates/converter/template_converter.h"

#include <cstring>

#include "templates/converter/iso2011_record.h"
#include "templates/converter/minutiae_record_layer.h"
#include "templates/converter/native_format.h"
#include "templates/converter/standard_record_conversion.h"

namespace tqe {

namespace {

constexpr size_t kStandardExportBytes = 2048;
constexpr int kStandardDetectionOrder[] = {kConverterIso2005, kConverterAnsi2004,
                                           kConverterAnsi2009, kConverterIsoCompactCard,
                                           kConverterIsoNormalCard};

bool IsStandardRecordCode(int code) {
  return code >= kConverterAnsi2004 && code <= kConverterAnsi2009;
}

bool IsCardCode(int code) {
  return code == kConverterIsoNormalCard || code == kConverterIsoCompactCard;
}

// Bytes that name a format of their own: a finger minutiae record identifier
// or a plausible native template.
bool CarriesOwnFormat(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kIdentifier[4] = {'F', 'M', 'R', 0};
  return (bytes.size() >= 4 && std::memcmp(bytes.data(), kIdentifier, 4) == 0) ||
         ValidateNativeTemplate(bytes) != 0;
}

// Owns a standard record for the length of a scope.
struct StandardRecord {
  explicit StandardRecord(int code) { AllocFingerRecord(code, &record); }
  ~StandardRecord() { ReleaseFingerRecord(record); }
  StandardRecord(const StandardRecord&) = delete;
  StandardRecord& operator=(const StandardRecord&) = delete;
  FingerMinutiaeRecord* record = nullptr;
};

bool ValidateStandardRecord(int code, std::span<const uint8_t> bytes) {
  if (IsCardCode(code) && CarriesOwnFormat(bytes)) return false;
  StandardRecord standard(code);
  return standard.record && ReadFingerRecord(standard.record, bytes) == 0 &&
         ValidateFingerRecord(standard.record) == 0;
}

std::unique_ptr<MultiViewMinutiaeRecord> ImportStandardRecord(int code,
                                                              std::span<const uint8_t> bytes) {
  StandardRecord standard(code);
  if (!standard.record || ReadFingerRecord(standard.record, bytes) != 0) return nullptr;
  auto record = std::make_unique<MultiViewMinutiaeRecord>();
  if (!FmrToMultiView(record.get(), standard.record)) return nullptr;
  if (code == kConverterAnsi2009) {
    record->width = record->views.front().width;
    record->height = record->views.front().height;
  }
  // Card data tell no image size; a card unit is a pixel at the record's
  // resolution.
  if (IsCardCode(code)) FitImagesToMinutiae(record.get());
  if (record->width == 0) record->width = kConverterDefaultImageSide;
  if (record->height == 0) record->height = kConverterDefaultImageSide;
  return record;
}

std::vector<uint8_t> ExportStandardRecord(const MultiViewMinutiaeRecord& record, int code) {
  StandardRecord standard(code);
  if (!standard.record || MultiViewToFmr(record, code, standard.record) != 0) return {};
  std::vector<uint8_t> out(kStandardExportBytes);
  size_t written = 0;
  if (WriteFingerRecord(out, standard.record, &written) != 0) return {};
  out.resize(written);
  return out;
}

}  // namespace

ConverterFormatCode DetectTemplateFormat(std::span<const uint8_t> bytes) {
  for (const int code : kStandardDetectionOrder)
    if (ValidateStandardRecord(code, bytes)) return static_cast<ConverterFormatCode>(code);
  if (ValidateIso2011Record(bytes)) return kConverterIso2011;
  if (ValidateNativeTemplate(bytes)) return kConverterNative;
  return kConverterNoFormat;
}

bool ValidateTemplate(int code, std::span<const uint8_t> bytes) {
  if (IsStandardRecordCode(code)) return ValidateStandardRecord(code, bytes);
  if (code == kConverterNative) return ValidateNativeTemplate(bytes) != 0;
  if (code == kConverterIso2011) return ValidateIso2011Record(bytes);
  return false;
}

std::unique_ptr<MultiViewMinutiaeRecord> ImportTemplate(std::span<const uint8_t> bytes) {
  const ConverterFormatCode code = DetectTemplateFormat(bytes);
  if (code == kConverterNative) return ImportNativeTemplate(bytes);
  if (code == kConverterIso2011) {
    auto record = std::make_unique<MultiViewMinutiaeRecord>();
    if (!ReadIso2011Record(record.get(), Iso2011RecordBytes(bytes))) return nullptr;
    return record;
  }
  if (IsStandardRecordCode(code)) return ImportStandardRecord(code, bytes);
  return nullptr;
}

std::vector<uint8_t> ExportTemplate(const MultiViewMinutiaeRecord& record, int code, uint16_t tag,
                                    uint8_t headerHigh) {
  if (record.views.empty()) return {};
  if (code == kConverterNative) return ExportNativeTemplate(record, tag, headerHigh);
  if (code == kConverterIso2011) return WriteIso2011Record(record);
  if (IsStandardRecordCode(code)) return ExportStandardRecord(record, code);
  return {};
}

}  // namespace tqe
