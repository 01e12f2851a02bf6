// The template readers, built once per format (TQE_FUZZ_TEMPLATE_TYPE is the
// template type). A refused template leaves the set and the EdgeScore
// untouched and the handle's template unchanged; a read one has its count and
// grid within bounds and reads the same from the bytes its header announces
// alone, and the handle's reader gives the same result as the internal one.
#include <algorithm>
#include <span>

#include "fuzz/fuzz_support.h"
#include "module/extractor_handle.h"
#include "templates/ansi_minutiae_record.h"
#include "templates/iso_minutiae_record.h"
#include "templates/native_template.h"

using namespace tqe;
using namespace tqe::fuzz;

namespace {

using Bytes = std::span<const std::uint8_t>;

#if TQE_FUZZ_TEMPLATE_TYPE == TQE_TEMPLATE_ISO19794_2
int Read(MinutiaeSet* set, std::uint8_t* edgeScore, Bytes bytes) {
  return ReadIsoRecord(set, edgeScore, bytes);
}
// The record length; the reader keeps at most this many minutiae.
std::size_t AnnouncedSize(Bytes bytes) {
  IsoMinutiaeRecord record;
  TQE_FUZZ_CHECK(ParseIsoRecord(&record, bytes));
  return record.recordLength;
}
constexpr int kMostMinutiae = kIsoMinutiaeTaken;
constexpr bool kReadsBlockMap = false;  // the standard records carry none
#elif TQE_FUZZ_TEMPLATE_TYPE == TQE_TEMPLATE_ANSI378
int Read(MinutiaeSet* set, std::uint8_t* edgeScore, Bytes bytes) {
  return ReadAnsiRecord(bytes, set, edgeScore);
}
std::size_t AnnouncedSize(Bytes bytes) {
  AnsiMinutiaeRecord record;
  TQE_FUZZ_CHECK(ParseAnsiRecord(&record, bytes));
  return record.recordLength;
}
constexpr int kMostMinutiae = kRecordMinutiaSlots;
constexpr bool kReadsBlockMap = false;
#else
int Read(MinutiaeSet* set, std::uint8_t* edgeScore, Bytes bytes) {
  return ReadNativeTemplate(set, edgeScore, bytes);
}
// An empty template announces 0 bytes but is read from its 8-byte header.
std::size_t AnnouncedSize(Bytes bytes) {
  return std::max<std::size_t>(NativeTemplateSize(bytes), 8);
}
constexpr int kMostMinutiae = kMaxNativeMinutiae;
constexpr bool kReadsBlockMap = true;
#endif

bool SameTemplate(const MinutiaeSet& a, const MinutiaeSet& b) {
  if (a.count != b.count || a.gridW != b.gridW || a.gridH != b.gridH) return false;
  for (int i = 0; i < a.count; ++i) {
    if (a.x[i] != b.x[i] || a.y[i] != b.y[i] || a.angle[i] != b.angle[i] ||
        a.quality[i] != b.quality[i] || a.type[i] != b.type[i]) {
      return false;
    }
  }
  for (int row = 0; kReadsBlockMap && row < a.gridH; ++row) {
    if (std::memcmp(a.blockMap[row], b.blockMap[row], a.gridW) != 0) return false;
  }
  return true;
}

// The handle's reader of the same format, on the same bytes.
void CheckHandleReader(Bytes bytes, int status, const MinutiaeSet& read, std::uint8_t edgeScore) {
  static TQE_HANDLE handle = [] {
    TQE_HANDLE h = ProcessHandle();
    TQE_FUZZ_CHECK(TQE_SetTemplateType(h, TQE_FUZZ_TEMPLATE_TYPE) == TQE_OK);
    return h;
  }();
  const ExtractorHandle* h = FromHandle(handle);
  const MinutiaeSet before = *h->minutiae;
  const std::uint8_t edgeBefore = h->summary->edgeScore;
  int count = kCanaryInt;
  const int handleStatus =
      TQE_GetFeatureNumber(handle, bytes.data(), static_cast<int>(bytes.size()), &count);
  TQE_FUZZ_CHECK(handleStatus == status);
  if (status != TQE_OK) {
    TQE_FUZZ_CHECK(count == kCanaryInt);
    TQE_FUZZ_CHECK(h->minutiae->count == before.count && h->minutiae->gridW == before.gridW &&
                   h->minutiae->gridH == before.gridH && h->summary->edgeScore == edgeBefore);
    return;
  }
  TQE_FUZZ_CHECK(count == read.count);
  TQE_FUZZ_CHECK(SameTemplate(*h->minutiae, read) && h->summary->edgeScore == edgeScore);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX)) return 0;
  const Bytes bytes(data, size);
  static CanarySet set;
  set.Fill();
  std::uint8_t edgeScore = kCanary;
  const int status = Read(&set.set, &edgeScore, bytes);
  if (status != TQE_OK) {
    TQE_FUZZ_CHECK(status == TQE_ERROR);
    TQE_FUZZ_CHECK(set.Untouched() && edgeScore == kCanary);
    CheckHandleReader(bytes, status, set.set, edgeScore);
    return 0;
  }
  TQE_FUZZ_CHECK(set.set.count >= 0 && set.set.count <= kMostMinutiae);
  TQE_FUZZ_CHECK(set.set.gridW <= kBlockMapSide && set.set.gridH <= kBlockMapSide);
  // Only the grid's corner of the block map is written.
  for (int row = 0; row < kBlockMapSide; ++row) {
    const int from = row < set.set.gridH ? set.set.gridW : 0;
    TQE_FUZZ_CHECK(Untouched(set.set.blockMap[row], from, kBlockMapSide));
  }
  const std::size_t announced = AnnouncedSize(bytes);
  TQE_FUZZ_CHECK(announced <= size);
  static CanarySet again;
  again.Fill();
  std::uint8_t edgeAgain = kCanary;
  TQE_FUZZ_CHECK(Read(&again.set, &edgeAgain, bytes.first(announced)) == TQE_OK);
  TQE_FUZZ_CHECK(SameTemplate(again.set, set.set) && edgeAgain == edgeScore);
  CheckHandleReader(bytes, status, set.set, edgeScore);
  return 0;
}
