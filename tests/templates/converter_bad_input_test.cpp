// Corrupt, truncated and lying templates: no format is detected, validation
// fails, import gives nothing, and no read goes past the buffer.
#include <gtest/gtest.h>

#include <functional>

#include "engine/settings.h"
#include "templates/converter/native_format.h"
#include "templates/converter/template_converter.h"
#include "templates/native_template.h"
#include "tests/templates/converter_fixture.h"
#include "tests/templates/converter_reference_records.h"

namespace tqe {
namespace {

// Appends a copy of the 2005 reference's view, numbered viewNumber, to the
// record.
std::function<void(Bytes*)> AppendSecondView(int viewNumber) {
  return [viewNumber](Bytes* b) {
    const Bytes view(b->begin() + 24, b->end());
    b->insert(b->end(), view.begin(), view.end());
    (*b)[22] = 2;
    (*b)[11] = static_cast<uint8_t>(b->size());
    (*b)[24 + view.size() + 1] = static_cast<uint8_t>(viewNumber << 4);
  };
}

struct Corruption {
  const char* what;
  const Bytes* reference;
  int code;
  std::function<void(Bytes*)> change;
};

Bytes Changed(const Corruption& c) {
  Bytes bytes = *c.reference;
  c.change(&bytes);
  return bytes;
}

const Corruption kCorruptions[] = {
    {"view count past the data", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[22] = 2; }},
    {"no view", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[22] = 0; }},
    {"minutiae count past the data", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[27] = 3; }},
    {"reserved minutia type", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[28] = 0xC0; }},
    {"quality above 100", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[33] = 101; }},
    {"extended data past the end", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[41] = 2; }},
    {"resolution 0", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[19] = 0; }},
    {"reserved header byte set", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[23] = 1; }},
    {"finger position 11", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[24] = 11; }},
    {"impression type 4", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[25] = 0x04; }},
    {"first view of a finger numbered 1", &kIso2005, kConverterIso2005,
     [](Bytes* b) { (*b)[25] = 0x10; }},
    {"two views of a finger numbered 0", &kIso2005, kConverterIso2005, AppendSecondView(0)},
    {"minutia at the image width", &kIso2005, kConverterIso2005,
     [](Bytes* b) {
       (*b)[28] = 0x41;  // x = 400
       (*b)[29] = 0x90;
     }},
    {"reserved bits of y set", &kIso2005, kConverterIso2005, [](Bytes* b) { (*b)[30] = 0x40; }},
    {"CBEFF owner 0", &kAnsi2004, kConverterAnsi2004, [](Bytes* b) { (*b)[10] = (*b)[11] = 0; }},
    {"area past its block", &kAnsi2004, kConverterAnsi2004, [](Bytes* b) { (*b)[47] = 8; }},
    {"area shorter than its header", &kAnsi2004, kConverterAnsi2004,
     [](Bytes* b) { (*b)[47] = 2; }},
    {"block shorter than its area", &kAnsi2004, kConverterAnsi2004,
     [](Bytes* b) {
       (*b)[43] = 5;
       b->pop_back();
       (*b)[9] = 49;
     }},
    {"2-degree angle of 180", &kAnsi2004, kConverterAnsi2004, [](Bytes* b) { (*b)[34] = 180; }},
    {"2004 long length form for a short record", &kAnsi2004, kConverterAnsi2004,
     [](Bytes* b) { (*b)[8] = (*b)[9] = 0; }},
    {"2009 view count past the data", &kAnsi2009, kConverterAnsi2009,
     [](Bytes* b) { (*b)[18] = 2; }},
    {"2009 minutiae count past the data", &kAnsi2009, kConverterAnsi2009,
     [](Bytes* b) { (*b)[36] = 9; }},
    {"2009 view resolution 0", &kAnsi2009, kConverterAnsi2009, [](Bytes* b) { (*b)[35] = 0; }},
    {"2009 minutia at its view's height", &kAnsi2009, kConverterAnsi2009,
     [](Bytes* b) {
       (*b)[30] = 0;  // height 200
       (*b)[31] = 200;
     }},
    {"2011 without representations", &kIso2011, kConverterIso2011, [](Bytes* b) { (*b)[13] = 0; }},
    {"2011 representations past the data", &kIso2011, kConverterIso2011,
     [](Bytes* b) { (*b)[13] = 3; }},
    {"2011 quality blocks past the data", &kIso2011, kConverterIso2011,
     [](Bytes* b) { (*b)[33] = 9; }},
    {"2011 minutia field length 7", &kIso2011, kConverterIso2011,
     [](Bytes* b) { (*b)[50] = 0x71; }},
    {"2011 minutiae count past the data", &kIso2011, kConverterIso2011,
     [](Bytes* b) { (*b)[51] = 200; }},
    {"2011 extended data past the end", &kIso2011, kConverterIso2011,
     [](Bytes* b) { (*b)[62] = 1; }},
    {"2011 record length past the buffer", &kIso2011, kConverterIso2011,
     [](Bytes* b) { (*b)[11] = 65; }},
    {"compact card of a reserved type", &kCompactCard, kConverterIsoCompactCard,
     [](Bytes* b) {
       b->resize(3);
       (*b)[2] = 0xC0;
     }},
    {"card of no minutiae", &kCompactCard, kConverterIsoCompactCard, [](Bytes* b) { b->clear(); }},
    {"card of a part minutia", &kCompactCard, kConverterIsoCompactCard,
     [](Bytes* b) { b->resize(4); }},
    {"card of 256 minutiae", &kCompactCard, kConverterIsoCompactCard,
     [](Bytes* b) { b->assign(768, 1); }},
};

TEST(ConverterBadInput, CorruptRecordsAreRefused) {
  for (const Corruption& c : kCorruptions) {
    const Bytes bytes = Changed(c);
    EXPECT_EQ(DetectTemplateFormat(bytes), kConverterNoFormat) << c.what;
    EXPECT_FALSE(ValidateTemplate(c.code, bytes)) << c.what;
    EXPECT_EQ(ImportTemplate(bytes), nullptr) << c.what;
  }
}

// The record length field is not compared with the bytes: a record whose
// content is whole and consistent reads whatever the field says, and bytes
// after the content are not read.
TEST(ConverterBadInput, LengthFieldsThatDifferFromTheBytesAreAccepted) {
  const Corruption kAccepted[] = {
      {"record length past the buffer", &kIso2005, kConverterIso2005,
       [](Bytes* b) { (*b)[11] = 43; }},
      {"record length short of its views", &kIso2005, kConverterIso2005,
       [](Bytes* b) { (*b)[11] = 41; }},
      {"record length below the header", &kIso2005, kConverterIso2005,
       [](Bytes* b) { (*b)[11] = 10; }},
      {"a byte after the content", &kIso2005, kConverterIso2005, [](Bytes* b) { b->push_back(7); }},
      {"2004 length past the buffer", &kAnsi2004, kConverterAnsi2004,
       [](Bytes* b) { (*b)[9] = 51; }},
      {"2009 length short of its views", &kAnsi2009, kConverterAnsi2009,
       [](Bytes* b) { (*b)[11] = 20; }},
      {"a second view of the finger numbered 1", &kIso2005, kConverterIso2005,
       AppendSecondView(1)},
  };
  for (const Corruption& c : kAccepted) {
    const Bytes bytes = Changed(c);
    EXPECT_EQ(DetectTemplateFormat(bytes), c.code) << c.what;
    EXPECT_TRUE(ValidateTemplate(c.code, bytes)) << c.what;
    const auto record = ImportTemplate(bytes);
    ASSERT_NE(record, nullptr) << c.what;
    EXPECT_EQ(record->views.at(0).minutiae.size(), 2u) << c.what;
  }
}

// Every prefix of every reference, and every value of every byte, is read
// within its buffer (checked by the sanitizers); a prefix is never taken for
// the whole template's format.
TEST(ConverterBadInput, TruncatedAndAlteredBytesReadSafely) {
  TestSet t;
  const MultiViewMinutiaeRecord record = MakeTestRecord(&t, 6, 3, 3);
  const std::vector<std::pair<Bytes, int>> references = {
      {kAnsi2004, kConverterAnsi2004},
      {kIso2005, kConverterIso2005},
      {kAnsi2009, kConverterAnsi2009},
      {kIso2011, kConverterIso2011},
      {kNormalCard, kConverterIsoNormalCard},
      {kCompactCard, kConverterIsoCompactCard},
      {ExportTemplate(record, kConverterNative, kTestTag, kTestHeaderHigh), kConverterNative},
  };
  for (const auto& [reference, code] : references) {
    for (size_t length = 0; length < reference.size(); ++length) {
      const Bytes prefix(reference.begin(), reference.begin() + static_cast<ptrdiff_t>(length));
      if (code != kConverterIsoNormalCard && code != kConverterIsoCompactCard) {
        EXPECT_NE(DetectTemplateFormat(prefix), code) << code << " cut to " << length;
      }
      ImportTemplate(prefix);
    }
    for (size_t offset = 0; offset < reference.size(); ++offset) {
      Bytes altered = reference;
      for (int value = 0; value < 256; ++value) {
        altered[offset] = static_cast<uint8_t>(value);
        ImportTemplate(altered);
      }
    }
  }
}

TEST(ConverterBadInput, NativeValidation) {
  TestSet t;
  t.SetGrid(2, 2);
  t.Add({10, 10, 0, 0, 0});
  ExtractionSettings settings{};
  const Bytes native = WriteNativeBytes(&settings, &t.set, 0, 64);  // 8 + 5 + 4 bytes
  ASSERT_EQ(native.size(), 17u);
  EXPECT_EQ(ValidateNativeTemplate(native), 1);

  const auto with = [&](std::function<void(Bytes*)> change) {
    Bytes bytes = native;
    change(&bytes);
    return ValidateNativeTemplate(bytes);
  };
  EXPECT_EQ(with([](Bytes* b) { (*b)[1] = 0; }), 0);     // no minutiae
  EXPECT_EQ(with([](Bytes* b) { (*b)[1] = 201; }), 0);   // more than 200
  EXPECT_EQ(with([](Bytes* b) { (*b)[2] = 0x80; }), 0);  // grid width 0
  EXPECT_EQ(with([](Bytes* b) { (*b)[3] = 0; }), 0);     // grid height 0
  EXPECT_EQ(with([](Bytes* b) { (*b)[0] = 0x46; }), 0);  // 6 bytes a minutia
  EXPECT_EQ(with([](Bytes* b) { b->pop_back(); }), 0);   // map cut short
  // x = 16 * 2 + 15 is the last accepted position, one more is refused.
  EXPECT_EQ(with([](Bytes* b) {
              (*b)[8] = 47 >> 2;
              (*b)[9] = (47 & 3) << 6 | ((*b)[9] & 0x3F);
            }),
            1);
  EXPECT_EQ(with([](Bytes* b) {
              (*b)[8] = 48 >> 2;
              (*b)[9] = (48 & 3) << 6 | ((*b)[9] & 0x3F);
            }),
            0);
  EXPECT_EQ(DetectTemplateFormat(native), kConverterNative);
}

}  // namespace
}  // namespace tqe
