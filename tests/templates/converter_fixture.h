// A MultiViewMinutiaeRecord made from a TestSet, and byte helpers, for the
// converter tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "templates/converter/multi_view_record.h"
#include "engine/settings.h"
#include "templates/converter/native_format.h"
#include "templates/native_template.h"
#include "templates/minutiae_set_fixture.h"

namespace tqe {

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kTestTag = 'Q' << 8 | 'T';
inline constexpr uint8_t kTestHeaderHigh = 9;

// count minutiae on a gridW by gridH grid, moved by (32, 16) into a 400 by
// 500 image at 500 dpi, with EdgeScore 77 and finger position 3.
inline MultiViewMinutiaeRecord MakeTestRecord(TestSet* t, int count = 24, int gridW = 12,
                                              int gridH = 14) {
  t->SetGrid(gridW, gridH);
  t->Spread(count, 16 * std::min(gridW, gridH));
  MultiViewMinutiaeRecord record{};
  MinutiaeSetToMultiView(&record, &t->set, 0, 32, 16, 400, 500, 500);
  EXPECT_EQ(record.views.size(), 1u);
  record.views[0].fingerPosition = 3;
  record.views[0].extension->edgeScore = std::make_unique<int32_t>(77);
  return record;
}

// The bytes of a file under the test data folder.
inline Bytes ReadTestFile(const std::string& name) {
  std::ifstream in(std::string(TQE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The native template of the set written under limit, cut to its size.
inline Bytes WriteNativeBytes(ExtractionSettings* settings, MinutiaeSet* set, int edgeScore,
                              size_t limit) {
  Bytes native(limit);
  WriteNativeTemplate(settings, set, edgeScore, native);
  native.resize(static_cast<size_t>(NativeTemplateSize(native)));
  return native;
}

// Circular distance of two angles in degrees.
inline int AngleDistance(int a, int b) {
  const int d = std::abs(a - b) % 360;
  return std::min(d, 360 - d);
}

}  // namespace tqe
