#include <gtest/gtest.h>

#include "templates/converter/minutiae_record_layer.h"
#include "tests/templates/converter_fixture.h"

namespace tqe {
namespace {

// Owns a record of the layer for one test.
struct OwnedRecord {
  explicit OwnedRecord(int standard) { EXPECT_EQ(AllocFingerRecord(standard, &record), 0); }
  ~OwnedRecord() { ReleaseFingerRecord(record); }
  FingerMinutiaeRecord* record = nullptr;
};

void AddView(FingerMinutiaeRecord* record, int minutiae, int fingerPosition = 0,
             int viewNumber = 0) {
  FingerView* view = nullptr;
  ASSERT_EQ(AllocFingerView(record->standard, &view), 0);
  view->fingerPosition = static_cast<uint8_t>(fingerPosition);
  view->viewNumber = static_cast<uint8_t>(viewNumber);
  for (int i = 0; i < minutiae; ++i) {
    FingerMinutia* m = nullptr;
    ASSERT_EQ(AllocFingerMinutia(record->standard, &m), 0);
    m->type = kFingerMinutiaEnding;
    m->x = static_cast<uint16_t>(i);
    m->y = static_cast<uint16_t>(2 * i);
    m->angle = static_cast<uint8_t>(i % 64);
    AppendFingerMinutia(m, view);
  }
  AppendFingerView(view, record);
}

TEST(FingerRecordLayer, LongAnsi2004RecordsTakeTheSixByteLength) {
  OwnedRecord written(kFingerRecordAnsi2004);
  FingerMinutiaeRecord& header = *written.record;
  header.cbeffProductId = 0x00330102;
  header.width = header.height = 512;
  header.xResolution = header.yResolution = 197;
  // 30 + 43 * 1536 bytes: fingers 0 to 10, the views of each numbered 0 to 3.
  for (int v = 0; v < 43; ++v) AddView(written.record, 255, v % 11, v / 11);
  const size_t length = FingerRecordLength(written.record);
  ASSERT_EQ(length, 30u + 43u * 1536u);
  Bytes bytes(length);
  size_t size = 0;
  ASSERT_EQ(WriteFingerRecord(bytes, written.record, &size), 0);
  EXPECT_EQ(size, length);
  EXPECT_EQ((Bytes{bytes.begin() + 8, bytes.begin() + 14}),
            (Bytes{0, 0, 0, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                   static_cast<uint8_t>(length)}));

  OwnedRecord read(kFingerRecordAnsi2004);
  ASSERT_EQ(ReadFingerRecord(read.record, bytes), 0);
  EXPECT_EQ(ValidateFingerRecord(read.record), 0);
  ASSERT_EQ(read.record->views.size(), 43u);
  EXPECT_EQ(read.record->views[42]->minutiae[254]->y, 508);
}

TEST(FingerRecordLayer, InvalidRecordsAreNotWritten) {
  Bytes out(256);
  size_t size = 0;
  OwnedRecord noView(kFingerRecordIso2005);
  EXPECT_NE(WriteFingerRecord(out, noView.record, &size), 0);

  OwnedRecord twoCards(kFingerRecordIsoCompactCard);  // card data holds one finger
  AddView(twoCards.record, 2);
  AddView(twoCards.record, 2);
  EXPECT_NE(ValidateFingerRecord(twoCards.record), 0);
  EXPECT_NE(WriteFingerRecord(out, twoCards.record, &size), 0);

  OwnedRecord tooShort(kFingerRecordIso2005);
  AddView(tooShort.record, 40);  // 24 + 4 + 240 + 2 bytes
  EXPECT_NE(WriteFingerRecord(out, tooShort.record, &size), 0);

  FingerMinutiaeRecord* none = nullptr;
  EXPECT_NE(AllocFingerRecord(6, &none), 0);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace tqe
