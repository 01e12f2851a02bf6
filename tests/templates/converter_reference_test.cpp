// Records built by hand from the field tables of each edition, detected and
// imported.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "templates/converter/iso2011_record.h"
#include "templates/converter/template_converter.h"
#include "tests/templates/converter_fixture.h"
#include "tests/templates/converter_reference_records.h"

namespace tqe {
namespace {

// The two minutiae of every reference: an ending at (100, 200) pointing at
// 90 degrees and a bifurcation at (300, 150) pointing at 180.
void ExpectReferenceMinutiae(const ConverterView& view) {
  ASSERT_EQ(view.minutiae.size(), 2u);
  EXPECT_FLOAT_EQ(view.minutiae[0].x, 100.0f);
  EXPECT_FLOAT_EQ(view.minutiae[0].y, 200.0f);
  EXPECT_FLOAT_EQ(view.minutiae[0].angle, 90.0f);
  EXPECT_EQ(view.minutiae[0].type, kConverterMinutiaEnding);
  EXPECT_FLOAT_EQ(view.minutiae[1].x, 300.0f);
  EXPECT_FLOAT_EQ(view.minutiae[1].y, 150.0f);
  EXPECT_FLOAT_EQ(view.minutiae[1].angle, 180.0f);
  EXPECT_EQ(view.minutiae[1].type, kConverterMinutiaBifurcation);
}

struct ReferenceCase {
  const char* name;
  const Bytes* bytes;
  int code;
};

class ConverterReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ConverterReference, DetectedAndImported) {
  const ReferenceCase c = GetParam();
  EXPECT_EQ(DetectTemplateFormat(*c.bytes), c.code);
  const auto record = ImportTemplate(*c.bytes);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->formatCode, c.code);
  EXPECT_EQ(record->width, 400);
  EXPECT_EQ(record->height, 500);
  EXPECT_EQ(record->xResolution, 500);
  EXPECT_EQ(record->yResolution, 500);
  ASSERT_EQ(record->views.size(), 1u);
  const ConverterView& view = record->views[0];
  EXPECT_EQ(view.fingerPosition, 2);
  EXPECT_EQ(view.viewNumber, 0);
  EXPECT_EQ(view.xResolution, 500);
  ExpectReferenceMinutiae(view);
  if (c.code != kConverterIso2011) {
    EXPECT_EQ(view.fingerQuality, 80);
  }
  if (c.code == kConverterAnsi2004 || c.code == kConverterAnsi2009) {
    EXPECT_EQ(record->cbeffProductId, 0x00330102u);
  }
  if (c.code == kConverterIso2011) {
    EXPECT_EQ(view.captureTime, 1589718896);  // 2020-05-17 12:34:56 UTC
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, ConverterReference,
                         testing::Values(ReferenceCase{"Ansi2004", &kAnsi2004, kConverterAnsi2004},
                                         ReferenceCase{"Iso2005", &kIso2005, kConverterIso2005},
                                         ReferenceCase{"Ansi2009", &kAnsi2009, kConverterAnsi2009},
                                         ReferenceCase{"Iso2011", &kIso2011, kConverterIso2011}),
                         [](const testing::TestParamInfo<ReferenceCase>& info) {
                           return info.param.name;
                         });

TEST(ConverterReference, CardFormats) {
  const Bytes& normal = kNormalCard;
  const Bytes& compact = kCompactCard;
  EXPECT_EQ(DetectTemplateFormat(normal), kConverterIsoNormalCard);
  EXPECT_EQ(DetectTemplateFormat(compact), kConverterIsoCompactCard);

  const auto normalRecord = ImportTemplate(normal);
  ASSERT_NE(normalRecord, nullptr);
  EXPECT_EQ(normalRecord->xResolution, 2540);  // 0.01 mm units
  ExpectReferenceMinutiae(normalRecord->views.at(0));

  const auto compactRecord = ImportTemplate(compact);
  ASSERT_NE(compactRecord, nullptr);
  EXPECT_EQ(compactRecord->xResolution, 254);  // 0.1 mm units
  EXPECT_EQ(compactRecord->width, 512);        // no size in the card data
  const ConverterView& view = compactRecord->views.at(0);
  ASSERT_EQ(view.minutiae.size(), 2u);
  EXPECT_FLOAT_EQ(view.minutiae[1].x, 44.0f);
  EXPECT_FLOAT_EQ(view.minutiae[1].angle, 180.0f);
  EXPECT_EQ(view.minutiae[1].type, kConverterMinutiaBifurcation);
}

// The worked examples published with both editions: two fingers of one view
// each, 27 and 22 minutiae, extended data in the second view. The 2005
// example's length field says 340 for its 341 bytes.
TEST(ConverterReference, PublishedExamples) {
  for (const auto& [name, code] :
       {std::pair{"ansi378-2004-annex-example.fmr", kConverterAnsi2004},
        std::pair{"iso19794-2-2005-annex-example.fmr", kConverterIso2005}}) {
    const Bytes bytes = ReadTestFile(std::string("records/") + name);
    EXPECT_EQ(DetectTemplateFormat(bytes), code) << name;
    EXPECT_TRUE(ValidateTemplate(code, bytes)) << name;
    const auto record = ImportTemplate(bytes);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->width, 512);
    ASSERT_EQ(record->views.size(), 2u);
    EXPECT_EQ(record->views[0].fingerPosition, 7);
    EXPECT_EQ(record->views[0].fingerQuality, 90);
    EXPECT_EQ(record->views[0].minutiae.size(), 27u);
    EXPECT_EQ(record->views[1].fingerPosition, 2);
    EXPECT_EQ(record->views[1].minutiae.size(), 22u);
    const ConverterMinutia& first = record->views[0].minutiae[0];
    EXPECT_FLOAT_EQ(first.x, 100.0f);
    EXPECT_FLOAT_EQ(first.y, 14.0f);
    EXPECT_EQ(first.type, kConverterMinutiaEnding);
  }
}

// Some writers give the 2009 header a certification flag of its own before a
// 2-byte device identifier (21 bytes); such records read too, and are
// written back in the 20-byte form.
TEST(ConverterReference, Ansi2009WithACertificationByte) {
  Bytes bytes = kAnsi2009;
  bytes.insert(bytes.begin() + 16, 0);
  bytes[11] = static_cast<uint8_t>(bytes.size());
  EXPECT_EQ(DetectTemplateFormat(bytes), kConverterAnsi2009);
  const auto record = ImportTemplate(bytes);
  ASSERT_NE(record, nullptr);
  ExpectReferenceMinutiae(record->views.at(0));
  const auto plain = ImportTemplate(kAnsi2009);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ExportTemplate(*record, kConverterAnsi2009, 0, 0),
            ExportTemplate(*plain, kConverterAnsi2009, 0, 0));
}

// The 2004 and 2005 records share identifier and version; the two bytes
// after the version tell them apart, and each reader refuses the other.
TEST(ConverterReference, EditionsOfOneVersionAreToldApart) {
  EXPECT_FALSE(ValidateTemplate(kConverterAnsi2004, kIso2005));
  EXPECT_FALSE(ValidateTemplate(kConverterIso2005, kAnsi2004));
  EXPECT_FALSE(ValidateTemplate(kConverterAnsi2009, kIso2011));
  EXPECT_FALSE(ValidateTemplate(kConverterIso2011, kAnsi2009));
}

// ---- The 2011 record as written ------------------------------------------------

MultiViewMinutiaeRecord RecordOfViews(std::initializer_list<int> counts) {
  MultiViewMinutiaeRecord record{};
  for (const int n : counts) {
    ConverterView& view = record.views.emplace_back();
    view.xResolution = view.yResolution = 500;
    view.captureTime = 1589718896;
    for (int i = 0; i < n; ++i)
      view.minutiae.push_back({10.0f * i, 5.0f * i, 359.9f, 0, 0, kConverterMinutiaBifurcation});
  }
  return record;
}

TEST(ConverterIso2011, WrittenLengths) {
  const Bytes one = WriteIso2011Record(RecordOfViews({10}));
  ASSERT_EQ(one.size(), 99u);
  EXPECT_EQ((Bytes{one.begin() + 8, one.begin() + 12}), (Bytes{0, 0, 0, 0x63}));
  EXPECT_EQ(one[97], 0);
  EXPECT_EQ(one[98], 0);
  EXPECT_EQ(one[15 + 21], 0);  // 500 dpi written as 197 pixels per centimetre
  EXPECT_EQ(one[15 + 22], 197);
  EXPECT_EQ(one[15 + 32 + 4], 255);  // 359.9 degrees
  EXPECT_EQ(WriteIso2011Record(RecordOfViews({10, 20})).size(), 233u);

  const auto back = ImportTemplate(one);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->views.at(0).xResolution, 500);
  EXPECT_EQ(back->views.at(0).captureTime, 1589718896);
  EXPECT_EQ(back->views.at(0).minutiae.at(3).type, kConverterMinutiaBifurcation);
}

TEST(ConverterIso2011, AnglesAndCaptureTime) {
  MultiViewMinutiaeRecord record = RecordOfViews({3});
  record.views[0].minutiae[0].angle = 0.0f;
  record.views[0].minutiae[1].angle = 180.0f;
  const Bytes bytes = WriteIso2011Record(record);
  EXPECT_EQ(bytes[15 + 32 + 4], 0);
  EXPECT_EQ(bytes[15 + 32 + 9], 128);
  MultiViewMinutiaeRecord back{};
  ASSERT_TRUE(ReadIso2011Record(&back, bytes));
  EXPECT_FLOAT_EQ(back.views[0].minutiae[1].angle, 180.0f);

  record.views[0].captureTime = 0;  // now
  const int64_t before = std::time(nullptr);
  ASSERT_TRUE(ReadIso2011Record(&back, WriteIso2011Record(record)));
  EXPECT_GE(back.views[0].captureTime, before);
  EXPECT_LE(back.views[0].captureTime, std::time(nullptr));

  uint8_t field[kIso2011CaptureTimeBytes];
  for (const int64_t time :
       {int64_t{0}, int64_t{951782400} /* 2000-02-29 */, int64_t{4102444799}}) {
    CaptureTimeToBytes(time, field);
    EXPECT_EQ(CaptureTimeFromBytes(field), time);
  }
}

TEST(ConverterIso2011, PaddingAndTrailingBytes) {
  Bytes padded = kIso2011;
  padded.resize(kIso2011.size() + 11, 0);
  EXPECT_EQ(DetectTemplateFormat(padded), kConverterIso2011);
  EXPECT_NE(ImportTemplate(padded), nullptr);
  padded.back() = 1;
  EXPECT_EQ(DetectTemplateFormat(padded), kConverterNoFormat);

  Bytes longer = kIso2011;  // one byte more than the representations hold
  longer.push_back(0);
  longer[11] = static_cast<uint8_t>(longer.size());
  MultiViewMinutiaeRecord record{};
  EXPECT_FALSE(ReadIso2011Record(&record, longer));
  EXPECT_EQ(DetectTemplateFormat(longer), kConverterNoFormat);
}

}  // namespace
}  // namespace tqe
