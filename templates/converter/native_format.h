// The module's native template as a converter format (code 6): its own
// plausibility test, and the conversions between a MinutiaeSet and a
// MultiViewMinutiaeRecord through which the native reader and writer serve
// the converter.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/records.h"
#include "templates/converter/multi_view_record.h"

namespace tqe {

// Size limit a native import gives its record, and the limit a native export
// plans with.
inline constexpr int kConverterNativeLimit = 1024;

// 1 for a plausible native template: 1 to 200 minutiae, a grid of at least 1
// by 1, an 8-byte header with 5 or 4 bytes per minutia, a buffer that holds
// the minutiae and the map, and every minutia within 16 pixels past the last
// pixel of the grid; else 0.
int ValidateNativeTemplate(std::span<const uint8_t> bytes);

// Makes the record one view of the set (a set without minutiae leaves it
// untouched): minutiae moved by the offsets, record angles, and the map
// placed at the offsets' blocks when the set has a grid. The record gets
// width by height at resolution; the view is 512 by 512 at 500 dpi.
void MinutiaeSetToMultiView(MultiViewMinutiaeRecord* record, const MinutiaeSet* set, int sizeLimit,
                            int xOffset, int yOffset, int width, int height, int resolution);

// true when the view carries a block map that a MinutiaeSet can hold: 1 to
// 64 blocks each way, with every cell.
bool UsableMap(const ConverterView& view);

// Converts view 0 into the set (growing its arrays when they are too small)
// at 500 dpi. A view without a usable map (none, or wider or taller than 64
// blocks) gets the grid of blocks that covers its minutiae, every block
// undefined. twoBytesOut[0] takes the EdgeScore when the view carries one,
// twoBytesOut[1] the view's finger quality. false, with nothing changed, for
// a record without views; false with an empty set when memory runs out.
bool MultiViewToMinutiaeSet(const MultiViewMinutiaeRecord* record, MinutiaeSet* set,
                            uint8_t twoBytesOut[2]);

// A new set and summary (CreateMinutiaeSet) holding view 0; the summary's
// EdgeScore and quality take the two bytes. false, with both null, on
// failure.
bool MultiViewToNativeSet(const MultiViewMinutiaeRecord* record, MinutiaeSet** setOut,
                          ExtractionSummary** summaryOut);

// A record of the native template in bytes, its images grown to hold every
// minutia, or null.
std::unique_ptr<MultiViewMinutiaeRecord> ImportNativeTemplate(std::span<const uint8_t> bytes);

// The native template of view 0 with the tag letters (high byte first) and
// header byte high * 8 + 2, trimmed to the record's native size limit when
// that is smaller than the planned size; empty when there is nothing to
// write.
std::vector<uint8_t> ExportNativeTemplate(const MultiViewMinutiaeRecord& record, uint16_t tag,
                                          uint8_t headerHigh);

}  // namespace tqe
