#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "build_settings.h"
#include "engine/settings.h"
#include "include/tqextractor.h"
#include "templates/converter/native_format.h"
#include "templates/converter/template_converter.h"
#include "templates/native_template.h"
#include "tests/templates/converter_fixture.h"
#include "tests/templates/converter_reference_records.h"

namespace tqe {
namespace {

struct FormatCase {
  int code;
  int positionTolerance;  // pixels at 500 dpi
  int angleTolerance;     // degrees
};

// Whole pixels everywhere but the card formats; angles in each format's
// steps (2 degrees, 360/256, 360/64) plus the truncation to whole degrees.
const FormatCase kFormats[] = {
    {kConverterAnsi2004, 0, 2},       {kConverterIso2005, 0, 2},  {kConverterIsoNormalCard, 1, 2},
    {kConverterIsoCompactCard, 2, 4}, {kConverterAnsi2009, 0, 2}, {kConverterNative, 0, 0},
    {kConverterIso2011, 0, 2},
};

class ConverterRoundTrip : public testing::TestWithParam<FormatCase> {};

TEST_P(ConverterRoundTrip, ExportDetectValidateImportExport) {
  const FormatCase c = GetParam();
  TestSet t;
  const MultiViewMinutiaeRecord record = MakeTestRecord(&t);
  const Bytes first = ExportTemplate(record, c.code, kTestTag, kTestHeaderHigh);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(DetectTemplateFormat(first), c.code);
  EXPECT_TRUE(ValidateTemplate(c.code, first));

  const auto imported = ImportTemplate(first);
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(imported->formatCode, c.code);
  EXPECT_EQ(ExportTemplate(*imported, c.code, kTestTag, kTestHeaderHigh), first);

  // The minutiae come back in the set's frame (moved by the record's offset).
  TestSet back(1);
  uint8_t twoBytes[2] = {};
  ASSERT_TRUE(MultiViewToMinutiaeSet(imported.get(), &back.set, twoBytes));
  ASSERT_EQ(back.set.count, t.set.count);
  for (int i = 0; i < t.set.count; ++i) {
    const TestMinutia want = t.At(i), got = back.At(i);
    EXPECT_LE(std::abs(got.x - (want.x + 32)), c.positionTolerance) << i;
    EXPECT_LE(std::abs(got.y - (want.y + 16)), c.positionTolerance) << i;
    EXPECT_LE(AngleDistance(got.angle, want.angle), c.angleTolerance) << i;
    EXPECT_EQ(got.type, want.type) << i;
  }
  if (c.code == kConverterNative) {
    EXPECT_EQ(twoBytes[0], 77);  // EdgeScore
    EXPECT_EQ(imported->nativeSizeLimit, kConverterNativeLimit);
  }
}

bool HoldsOneView(int code) {
  return code == kConverterIsoNormalCard || code == kConverterIsoCompactCard ||
         code == kConverterNative;
}

// A coordinate of a view at resolution in pixels at 500 dpi.
float At500Dpi(float coordinate, int resolution) { return coordinate * 500.0f / resolution; }

// The minutiae of got are those of want: positions and angles within the
// steps of the code's format and the truncation to whole degrees, and the
// same types (the native format knows no type "other" and reads it as an
// ending).
void ExpectSameMinutiae(const ConverterView& want, const ConverterView& got, const FormatCase& c) {
  ASSERT_EQ(got.minutiae.size(), want.minutiae.size());
  for (size_t i = 0; i < want.minutiae.size(); ++i) {
    const ConverterMinutia& w = want.minutiae[i];
    const ConverterMinutia& g = got.minutiae[i];
    EXPECT_NEAR(At500Dpi(g.x, got.xResolution), At500Dpi(w.x, want.xResolution),
                c.positionTolerance + 0.5f)
        << i;
    EXPECT_NEAR(At500Dpi(g.y, got.yResolution), At500Dpi(w.y, want.yResolution),
                c.positionTolerance + 0.5f)
        << i;
    EXPECT_LE(AngleDistance(static_cast<int>(g.angle), static_cast<int>(w.angle)),
              c.angleTolerance + 1)
        << i;
    const bool other = w.type == kConverterMinutiaOther && c.code == kConverterNative;
    EXPECT_EQ(g.type, other ? kConverterMinutiaEnding : w.type) << i;
  }
}

// The template in source, imported, exported to the code's format (one view
// at a time for the formats that hold one), detected, validated and imported
// again, gives back every view with the same minutiae.
void ExpectRoundTrip(const Bytes& source, const FormatCase& c) {
  const auto whole = ImportTemplate(source);
  ASSERT_NE(whole, nullptr);
  const size_t parts = HoldsOneView(c.code) ? whole->views.size() : 1;
  for (size_t part = 0; part < parts; ++part) {
    auto record = ImportTemplate(source);
    if (HoldsOneView(c.code)) {
      ConverterView view = std::move(record->views[part]);
      record->views.clear();
      record->views.push_back(std::move(view));
    }
    const Bytes exported = ExportTemplate(*record, c.code, kTestTag, kTestHeaderHigh);
    ASSERT_FALSE(exported.empty()) << "view " << part;
    EXPECT_EQ(DetectTemplateFormat(exported), c.code) << "view " << part;
    EXPECT_TRUE(ValidateTemplate(c.code, exported)) << "view " << part;
    const auto back = ImportTemplate(exported);
    ASSERT_NE(back, nullptr) << "view " << part;
    ASSERT_EQ(back->views.size(), record->views.size());
    for (size_t v = 0; v < record->views.size(); ++v)
      ExpectSameMinutiae(record->views[v], back->views[v], c);
  }
}

// The published worked examples of both editions.
TEST_P(ConverterRoundTrip, PublishedExamplesKeepTheirMinutiae) {
  for (const char* name :
       {"records/ansi378-2004-annex-example.fmr", "records/iso19794-2-2005-annex-example.fmr"}) {
    SCOPED_TRACE(name);
    ExpectRoundTrip(ReadTestFile(name), GetParam());
  }
}

// The native template of a bundled print (a BMP file, or the 800 by 800
// pixels of a raw one) extracted at 500 dpi.
Bytes ExtractNative(TQE_HANDLE handle, const std::string& name) {
  std::vector<unsigned char> image(2560 * 2550);
  int width = 800, height = 800;
  if (name.ends_with(".raw")) {
    const Bytes raw = ReadTestFile(name);
    std::copy(raw.begin(), raw.end(), image.begin());
  } else {
    const std::string path = std::string(TQE_TEST_DATA_DIR) + "/" + name;
    EXPECT_EQ(TQE_LoadImageFromBMPFile(path.c_str(), image.data(), &width, &height), TQE_OK);
  }
  Bytes native(1024);
  int size = 0, quality = 0;
  EXPECT_EQ(
      TQE_ExtractEx(handle, image.data(), width, height, 500, native.data(), &size, &quality),
      TQE_OK)
      << name;
  native.resize(static_cast<size_t>(size));
  return native;
}

// Native templates of bundled real prints, extracted as a new user would,
// under the default and the largest size limit. The compact card format
// holds 25.5 mm (255 tenths of a millimetre); a print whose minutiae reach
// further is refused there.
TEST_P(ConverterRoundTrip, NativeTemplatesOfRealPrints) {
  static const std::vector<Bytes> natives = [] {
    std::vector<Bytes> out;
    TQE_HANDLE handle = nullptr;
    EXPECT_EQ(TQE_Create(&handle), TQE_OK);
    for (const int limit : {384, 1024}) {
      EXPECT_EQ(TQE_SetParameter(handle, TQE_PARAM_SIZE_LIMIT, &limit), TQE_OK);
      for (const char* name : {"plain_right_little.bmp", "ink_right_index.bmp",
                               "ink_right_thumb.bmp", "right_thumb_800.raw"})
        out.push_back(ExtractNative(handle, name));
    }
    TQE_Delete(handle);
    return out;
  }();
  const FormatCase c = GetParam();
  for (size_t i = 0; i < natives.size(); ++i) {
    SCOPED_TRACE(i);
    const auto record = ImportTemplate(natives[i]);
    ASSERT_NE(record, nullptr);
    float widest = 0;
    for (const ConverterMinutia& m : record->views[0].minutiae)
      widest = std::max({widest, m.x, m.y});
    if (c.code == kConverterIsoCompactCard && std::lround(widest * 254 / 500) > 255) {
      EXPECT_TRUE(ExportTemplate(*record, c.code, 0, 0).empty());
      continue;
    }
    ExpectRoundTrip(natives[i], c);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ConverterRoundTrip, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           return "Code" + std::to_string(info.param.code);
                         });

// Every format's export is refused by the six other formats' tests.
TEST(ConverterDetection, EachFormatRefusesTheOthers) {
  TestSet t;
  const MultiViewMinutiaeRecord record = MakeTestRecord(&t);
  for (const FormatCase& from : kFormats) {
    const Bytes bytes = ExportTemplate(record, from.code, kTestTag, kTestHeaderHigh);
    ASSERT_FALSE(bytes.empty()) << from.code;
    for (const FormatCase& to : kFormats)
      EXPECT_EQ(ValidateTemplate(to.code, bytes), to.code == from.code)
          << "code " << from.code << " tested as " << to.code;
  }
}

// The native path keeps minutiae, grid, map and EdgeScore, and the angle
// passes through the record turned by 180 degrees.
TEST(ConverterNative, ImportKeepsTheTemplate) {
  TestSet t;
  t.SetGrid(3, 2);
  t.Add({20, 5, 10, 0, 4});
  t.Add({40, 30, 200, 1, 9});
  ExtractionSettings settings{};
  settings.nativeHeaderHigh = kTestHeaderHigh;
  settings.nativeHeaderLow = 2;
  settings.nativeTag[0] = 'Q';
  settings.nativeTag[1] = 'T';
  const Bytes native = WriteNativeBytes(&settings, &t.set, 150, 64);

  const auto record = ImportTemplate(native);
  ASSERT_NE(record, nullptr);
  const ConverterView& view = record->views.at(0);
  EXPECT_FLOAT_EQ(view.minutiae.at(0).angle, 190.0f);
  EXPECT_FLOAT_EQ(view.minutiae.at(1).angle, 20.0f);
  EXPECT_EQ(view.minutiae.at(1).type, kConverterMinutiaBifurcation);
  EXPECT_EQ(*view.extension->edgeScore, 150);
  EXPECT_EQ(view.extension->blockMap->columns, 3);
  EXPECT_EQ(ExportTemplate(*record, kConverterNative, kTestTag, kTestHeaderHigh), native);
}

// A record without a map (from a standard record) still gives a native
// template that reads: its grid covers the minutiae.
TEST(ConverterNative, RecordWithoutMapGetsAGridOverItsMinutiae) {
  TestSet t;
  const MultiViewMinutiaeRecord record = MakeTestRecord(&t);
  const auto iso = ImportTemplate(ExportTemplate(record, kConverterIso2005, 0, 0));
  ASSERT_NE(iso, nullptr);
  const Bytes native = ExportTemplate(*iso, kConverterNative, kTestTag, kTestHeaderHigh);
  ASSERT_FALSE(native.empty());
  EXPECT_EQ(DetectTemplateFormat(native), kConverterNative);
  const auto back = ImportTemplate(native);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->views.at(0).minutiae.size(), static_cast<size_t>(t.set.count));
}

// Trimmed to the record's size limit when the plan exceeds it.
TEST(ConverterNative, ExportHonoursTheSizeLimit) {
  TestSet t;
  MultiViewMinutiaeRecord record = MakeTestRecord(&t, 60, 30, 30);
  record.nativeSizeLimit = 300;
  const Bytes native = ExportTemplate(record, kConverterNative, kTestTag, kTestHeaderHigh);
  ASSERT_FALSE(native.empty());
  EXPECT_LE(native.size(), 300u);
  EXPECT_EQ(static_cast<size_t>(NativeTemplateSize(native)), native.size());
}

// Native minutiae reach past 512 pixels: the imported image holds them, and
// the standard records made of it are valid.
TEST(ConverterNative, ImportedImageHoldsEveryMinutia) {
  TestSet t;
  t.SetGrid(45, 40);
  t.Add({20, 600, 10, 0, 4});
  t.Add({700, 5, 200, 1, 9});
  ExtractionSettings settings{};
  const auto record = ImportTemplate(WriteNativeBytes(&settings, &t.set, 0, 1024));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->width, 701);
  EXPECT_EQ(record->height, 601);
  EXPECT_EQ(record->views.at(0).width, 701);
  EXPECT_EQ(record->views.at(0).height, 601);
  for (const int code : {kConverterAnsi2004, kConverterIso2005, kConverterAnsi2009})
    EXPECT_TRUE(ValidateTemplate(code, ExportTemplate(*record, code, 0, 0))) << code;
}

// Card data carry no image size: the image holds the minutiae in card units
// (pixels at the card's resolution), and an ISO record made of it is valid.
TEST(ConverterImport, CardImageHoldsEveryMinutia) {
  const Bytes card = {0x43, 0x40, 0x00, 0x64, 64};  // an ending at (832, 100) in 0.01 mm
  const auto record = ImportTemplate(card);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->width, 833);
  EXPECT_EQ(record->height, 512);
  EXPECT_EQ(record->views.at(0).width, 833);
  EXPECT_TRUE(ValidateTemplate(kConverterIso2005, ExportTemplate(*record, kConverterIso2005, 0, 0)));
}

// A record that names no product is written to the ANSI editions as this
// build's product; one that names a product keeps it.
TEST(ConverterExport, AnsiRecordsNameAProduct) {
  TestSet t;
  const MultiViewMinutiaeRecord record = MakeTestRecord(&t);
  const Bytes own = {TQE_CBEFF_PRODUCT_ID >> 24, (TQE_CBEFF_PRODUCT_ID >> 16) & 0xFF,
                     (TQE_CBEFF_PRODUCT_ID >> 8) & 0xFF, TQE_CBEFF_PRODUCT_ID & 0xFF};
  const Bytes ansi2004 = ExportTemplate(record, kConverterAnsi2004, 0, 0);
  const Bytes ansi2009 = ExportTemplate(record, kConverterAnsi2009, 0, 0);
  ASSERT_GE(ansi2004.size(), 14u);
  ASSERT_GE(ansi2009.size(), 16u);
  EXPECT_EQ(Bytes(ansi2004.begin() + 10, ansi2004.begin() + 14), own);
  EXPECT_EQ(Bytes(ansi2009.begin() + 12, ansi2009.begin() + 16), own);

  const auto named = ImportTemplate(kAnsi2004);
  ASSERT_NE(named, nullptr);
  const Bytes again = ExportTemplate(*named, kConverterAnsi2004, 0, 0);
  ASSERT_GE(again.size(), 14u);
  EXPECT_EQ(Bytes(again.begin() + 10, again.begin() + 14), (Bytes{0x00, 0x33, 0x01, 0x02}));
}

TEST(ConverterExport, CompactCardCoordinatesInTenthsOfAMillimetre) {
  MultiViewMinutiaeRecord record{};
  ConverterView& view = record.views.emplace_back();
  view.xResolution = view.yResolution = 500;
  view.minutiae.push_back({500.0f, 250.0f, 90.0f, 0.0f, 0, kConverterMinutiaEnding});
  const Bytes card = ExportTemplate(record, kConverterIsoCompactCard, 0, 0);
  EXPECT_EQ(card, (Bytes{254, 127, 0x40 | 16}));
  const auto back = ImportTemplate(card);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->xResolution, 254);  // 100 pixels per centimetre
  EXPECT_FLOAT_EQ(back->views.at(0).minutiae.at(0).x, 254.0f);
}

TEST(ConverterExport, StandardRecordsStopAt2048Bytes) {
  TestSet t;
  MultiViewMinutiaeRecord record = MakeTestRecord(&t, 200, 40, 40);
  ConverterView second;
  second.minutiae = record.views[0].minutiae;
  second.xResolution = second.yResolution = 500;
  record.views.push_back(std::move(second));  // 24 + 2 * (4 + 1200 + 2) bytes
  EXPECT_TRUE(ExportTemplate(record, kConverterIso2005, 0, 0).empty());
  EXPECT_FALSE(ExportTemplate(record, kConverterIso2011, 0, 0).empty());
  record.views.clear();
  for (int code = 1; code <= 7; ++code)
    EXPECT_TRUE(ExportTemplate(record, code, 0, 0).empty()) << code;
}

}  // namespace
}  // namespace tqe
