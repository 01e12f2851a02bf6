// The matcher library's handle, parameters, status texts, template reading,
// conversion and classification, and its answers to bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/extraction_test_images.h"
#include "matcher_test_support.h"
#include "templates/converter/template_converter.h"

namespace tqe::test {
namespace {

const MatcherPrint& PrintNamed(const std::string& name) {
  for (const MatcherPrint& p : MatcherPrints())
    if (name == p.name) return p;
  std::abort();
}

TEST(MatcherInterface, ParametersHaveDefaultsAndRanges) {
  const Matcher m;
  struct Case {
    int id, byDefault, least, most;
  };
  const Case cases[] = {
      {TQM_PARAM_MAX_ROTATION, 45, 0, 180},       {TQM_PARAM_DISTANCE_TOLERANCE, 6, 0, 64},
      {TQM_PARAM_ANGLE_TOLERANCE, 15, 0, 180},    {TQM_PARAM_MIN_PAIR_DISTANCE, 10, 0, 1023},
      {TQM_PARAM_MIN_SEED_DISTANCE, 20, 0, 1023}, {TQM_PARAM_MIN_MATCH_SHARE, 20, 0, 100},
      {TQM_PARAM_TYPE_MISMATCH_WEIGHT, 5, 0, 10}, {TQM_PARAM_TYPE_MISMATCH_FACTOR, 7, 0, 10},
      {TQM_PARAM_QUALITY_RAMP, 128, 1, 256},      {TQM_PARAM_NEIGHBOUR_RADIUS, 40, 0, 1023},
      {TQM_PARAM_SEARCH_MODE, TQM_SEARCH_PLAIN, TQM_SEARCH_PLAIN, TQM_SEARCH_CACHED_REDUCED},
  };
  for (const Case& c : cases) {
    int value = -1;
    EXPECT_EQ(TQM_GetParameter(m.get(), c.id, &value), TQM_OK);
    EXPECT_EQ(value, c.byDefault) << c.id;
    EXPECT_EQ(TQM_SetParameter(m.get(), c.id, c.least - 1), TQM_ERROR) << c.id;
    EXPECT_EQ(TQM_SetParameter(m.get(), c.id, c.most + 1), TQM_ERROR) << c.id;
    EXPECT_EQ(TQM_GetParameter(m.get(), c.id, &value), TQM_OK);
    EXPECT_EQ(value, c.byDefault) << c.id;
    for (int v : {c.least, c.most}) {
      EXPECT_EQ(TQM_SetParameter(m.get(), c.id, v), TQM_OK) << c.id;
      EXPECT_EQ(TQM_GetParameter(m.get(), c.id, &value), TQM_OK);
      EXPECT_EQ(value, v) << c.id;
    }
  }
  int value = 0;
  EXPECT_EQ(TQM_GetParameter(m.get(), 0, &value), TQM_ERROR);
  EXPECT_EQ(TQM_SetParameter(m.get(), 11, 1), TQM_ERROR);
  EXPECT_EQ(TQM_GetParameter(nullptr, TQM_PARAM_MAX_ROTATION, &value), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_GetParameter(m.get(), TQM_PARAM_MAX_ROTATION, nullptr), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_SetParameter(nullptr, TQM_PARAM_MAX_ROTATION, 1), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_Create(nullptr), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_Delete(nullptr), TQM_ERR_INVALID_PARAMETERS);
}

// A new quality ramp changes the weights the matcher uses, as a handle that
// starts with that ramp would.
TEST(MatcherInterface, QualityRampTakesEffect) {
  const Prepared a(BundledTemplate(PrintNamed("ink_right_index"), "1024.tpl"));
  const Prepared b(BundledTemplate(PrintNamed("ink_right_index_turned"), "1024.tpl"));
  const Matcher m;
  const int before = Score(m.get(), a, b);
  ASSERT_EQ(TQM_SetParameter(m.get(), TQM_PARAM_QUALITY_RAMP, 8), TQM_OK);
  const int narrow = Score(m.get(), a, b);
  EXPECT_NE(narrow, before);
  ASSERT_EQ(TQM_SetParameter(m.get(), TQM_PARAM_QUALITY_RAMP, 128), TQM_OK);
  EXPECT_EQ(Score(m.get(), a, b), before);
}

TEST(MatcherInterface, StatusTexts) {
  char text[TQM_STATUS_TEXT_BYTES];
  EXPECT_EQ(TQM_GetErrorString(TQM_OK, text), TQM_OK);
  EXPECT_STREQ(text, "OK");
  EXPECT_EQ(TQM_GetErrorString(TQM_ERR_NO_SUCH_VIEW, text), TQM_OK);
  EXPECT_STREQ(text, "ERROR: No such view in the template");
  EXPECT_EQ(TQM_GetErrorString(-5, text), TQM_ERROR);
  EXPECT_STREQ(text, "Undefined status");
  EXPECT_EQ(TQM_GetErrorString(TQM_OK, nullptr), TQM_ERR_INVALID_PARAMETERS);
}

// Truncated, corrupt and oversized templates, missing views and null
// pointers get their status and leave the outputs empty.
TEST(MatcherInterface, BadTemplatesAndArguments) {
  const Bytes native = BundledTemplate(PrintNamed("plain_right_little"), "1024.tpl");
  const Bytes iso = BundledTemplate(PrintNamed("plain_right_little"), "1024.iso");
  ASSERT_FALSE(native.empty());
  Bytes corrupt = iso;
  corrupt[0] = 'X';
  Bytes oversized = iso;
  oversized.resize(TQM_MAX_TEMPLATE_BYTES + 1);
  const Bytes zeros(64, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    int view, status;
  };
  const Case cases[] = {
      // Not 3 or 5 bytes a minutia: no card format either.
      {"native, cut in the header", Bytes(native.begin(), native.begin() + 7), 0,
       TQM_ERR_BAD_TEMPLATE},
      {"native, half", Bytes(native.begin(), native.begin() + native.size() / 2), 0,
       TQM_ERR_BAD_TEMPLATE},
      {"ISO, one byte short", Bytes(iso.begin(), iso.end() - 1), 0, TQM_ERR_BAD_TEMPLATE},
      {"ISO, corrupt identifier", corrupt, 0, TQM_ERR_BAD_TEMPLATE},
      {"zeros", zeros, 0, TQM_ERR_BAD_TEMPLATE},
      {"oversized", oversized, 0, TQM_ERR_BAD_TEMPLATE},
      {"second view of one", iso, 1, TQM_ERR_NO_SUCH_VIEW},
      {"the view", iso, 0, TQM_OK},
  };
  for (const Case& c : cases) {
    int canary = 0;
    TQM_TEMPLATE t = reinterpret_cast<TQM_TEMPLATE>(&canary);
    EXPECT_EQ(TQM_PrepareTemplate(c.bytes.data(), static_cast<int>(c.bytes.size()), c.view, &t),
              c.status)
        << c.name;
    EXPECT_EQ(t == nullptr, c.status != TQM_OK) << c.name;
    if (t) TQM_DeleteTemplate(t);
    unsigned char out[TQM_MAX_CONVERTED_BYTES];
    int written = -1;
    EXPECT_EQ(TQM_ConvertTemplate(c.bytes.data(), static_cast<int>(c.bytes.size()), c.view,
                                  TQM_FORMAT_ANSI2009, out, sizeof out, &written),
              c.status)
        << c.name;
    EXPECT_EQ(written == 0, c.status != TQM_OK) << c.name;
  }

  TQM_TEMPLATE t = nullptr;
  int value = 0;
  EXPECT_EQ(TQM_PrepareTemplate(iso.data(), static_cast<int>(iso.size()), -1, &t),
            TQM_ERR_NO_SUCH_VIEW);
  EXPECT_EQ(TQM_PrepareTemplate(nullptr, 10, 0, &t), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_PrepareTemplate(native.data(), 0, 0, &t), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_PrepareTemplate(native.data(), -3, 0, &t), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_PrepareTemplate(native.data(), static_cast<int>(native.size()), 0, nullptr),
            TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_DetectFormat(zeros.data(), 64, &value), TQM_ERR_BAD_TEMPLATE);
  EXPECT_EQ(value, TQM_FORMAT_UNKNOWN);
  EXPECT_EQ(TQM_DetectFormat(native.data(), static_cast<int>(native.size()), nullptr),
            TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_GetViewCount(nullptr, 5, &value), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_DeleteTemplate(nullptr), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_GetTemplateInfo(nullptr, &value, &value), TQM_ERR_INVALID_PARAMETERS);
  unsigned char out[16];
  int written = 0;
  EXPECT_EQ(TQM_ConvertTemplate(native.data(), static_cast<int>(native.size()), 0,
                                TQM_FORMAT_ISO2005, out, sizeof out, &written),
            TQM_ERROR);
  EXPECT_EQ(written, 0);
  for (int format : {0, 8})
    EXPECT_EQ(TQM_ConvertTemplate(native.data(), static_cast<int>(native.size()), 0, format, out,
                                  sizeof out, &written),
              TQM_ERR_INVALID_PARAMETERS);

  const Matcher m;
  const Prepared a(native);
  int score = 0, index = 0, found = 5;
  const TQM_TEMPLATE gallery[2] = {a.get(), nullptr};
  EXPECT_EQ(TQM_Match(m.get(), a.get(), nullptr, &score), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_Match(nullptr, a.get(), a.get(), &score), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_Match(m.get(), a.get(), a.get(), nullptr), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_Search(m.get(), a.get(), gallery, 0, 1, &index, &score, &found),
            TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(TQM_Search(m.get(), a.get(), gallery, 1, 0, &index, &score, &found),
            TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_Search(m.get(), a.get(), gallery, 2, 1, &index, &score, &found),
            TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_Search(m.get(), a.get(), nullptr, 1, 1, &index, &score, &found),
            TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_Search(m.get(), a.get(), gallery, 1, 1, &index, &score, &found), TQM_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(index, 0);
}

// Every format the conversion writes validates as that format, is detected as
// it, and prepares with the same minutiae as the template converted, within
// the format's units; converting it again to its own format changes nothing.
TEST(MatcherInterface, ConversionsValidateAndKeepTheMinutiae) {
  const Bytes native = BundledTemplate(PrintNamed("ink_right_thumb"), "384.tpl");
  const Prepared source(native);
  const Matcher m;
  for (int format = TQM_FORMAT_ANSI2004; format <= TQM_FORMAT_ISO2011; ++format) {
    Bytes out(TQM_MAX_CONVERTED_BYTES);
    int written = 0;
    ASSERT_EQ(TQM_ConvertTemplate(native.data(), static_cast<int>(native.size()), 0, format,
                                  out.data(), static_cast<int>(out.size()), &written),
              TQM_OK)
        << format;
    out.resize(static_cast<size_t>(written));
    EXPECT_TRUE(ValidateTemplate(format, std::span<const uint8_t>(out))) << format;
    int detected = 0;
    EXPECT_EQ(TQM_DetectFormat(out.data(), written, &detected), TQM_OK);
    EXPECT_EQ(detected, format);
    const Prepared converted(out);
    ASSERT_EQ(converted.status(), TQM_OK) << format;
    EXPECT_EQ(converted.minutiae(), source.minutiae()) << format;
    // The same minutiae score as a near-identical print against the source.
    EXPECT_GT(Score(m.get(), source, converted), 3000) << format;
    Bytes again(TQM_MAX_CONVERTED_BYTES);
    int againWritten = 0;
    ASSERT_EQ(TQM_ConvertTemplate(out.data(), written, 0, format, again.data(),
                                  static_cast<int>(again.size()), &againWritten),
              TQM_OK);
    again.resize(static_cast<size_t>(againWritten));
    EXPECT_EQ(again, out) << format;
  }
}

// A record of two finger views: the caller picks each, converts one alone or
// both, and asks past the last in vain.
TEST(MatcherInterface, ViewsOfARecord) {
  const Bytes first = BundledTemplate(PrintNamed("ink_right_index"), "1024.iso");
  const Bytes second = BundledTemplate(PrintNamed("ink_right_thumb"), "1024.iso");
  auto record = ImportTemplate(std::span<const uint8_t>(first));
  auto other = ImportTemplate(std::span<const uint8_t>(second));
  ASSERT_TRUE(record && other);
  record->views.push_back(std::move(other->views[0]));
  record->views[1].viewNumber = 1;
  const Bytes both = ExportTemplate(*record, TQM_FORMAT_ISO2005, 0, 0);
  ASSERT_FALSE(both.empty());
  int views = 0;
  ASSERT_EQ(TQM_GetViewCount(both.data(), static_cast<int>(both.size()), &views), TQM_OK);
  EXPECT_EQ(views, 2);

  const Matcher m;
  const Prepared index(first), thumb(second), view0(both, 0), view1(both, 1), view2(both, 2);
  EXPECT_EQ(view2.status(), TQM_ERR_NO_SUCH_VIEW);
  EXPECT_EQ(Score(m.get(), view0, index), Score(m.get(), index, index));
  EXPECT_EQ(Score(m.get(), view1, thumb), Score(m.get(), thumb, thumb));
  EXPECT_LT(Score(m.get(), view1, index), 200);

  for (int view : {-1, 1}) {
    Bytes out(TQM_MAX_CONVERTED_BYTES);
    int written = 0;
    ASSERT_EQ(TQM_ConvertTemplate(both.data(), static_cast<int>(both.size()), view,
                                  TQM_FORMAT_ISO2011, out.data(), static_cast<int>(out.size()),
                                  &written),
              TQM_OK);
    EXPECT_EQ(TQM_GetViewCount(out.data(), written, &views), TQM_OK);
    EXPECT_EQ(views, view == -1 ? 2 : 1);
  }
}

TEST(MatcherInterface, PatternClassOfImages) {
  struct Case {
    const char* file;
    int side;  // of a raw image, 0 for BMP
    int least, most;
  };
  const Case cases[] = {
      {"right_thumb_800.raw", 800, TQM_CLASS_TWO_DELTAS_NEAR_SIDE, TQM_CLASS_TWO_DELTAS_FAR_SIDE},
      {"ink_right_thumb.bmp", 0, TQM_CLASS_DELTA_OFFSIDE, TQM_CLASS_DELTA_OFFSIDE},
      {"plain_right_little.bmp", 0, TQM_CLASS_NONE, TQM_CLASS_NONE},
  };
  for (const Case& c : cases) {
    const std::string path = std::string(TQE_TEST_DATA_DIR "/") + c.file;
    const test_images::GreyPixels image =
        c.side ? test_images::LoadRaw(path, c.side, c.side) : test_images::LoadBmp(path);
    ASSERT_FALSE(image.empty());
    int cls = -1;
    EXPECT_EQ(TQM_ClassifyImage(image.pixels.data(), image.width, image.height, 500, &cls),
              TQM_OK)
        << c.file;
    EXPECT_GE(cls, c.least) << c.file;
    EXPECT_LE(cls, c.most) << c.file;
  }
  const std::vector<unsigned char> blank(200 * 200, 255);
  int cls = -1;
  EXPECT_EQ(TQM_ClassifyImage(blank.data(), 200, 200, 500, &cls), TQM_ERR_EXTRACTION_FAILED);
  EXPECT_EQ(cls, TQM_CLASS_NONE);
  EXPECT_EQ(TQM_ClassifyImage(blank.data(), 20, 200, 500, &cls), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_ClassifyImage(blank.data(), 200, 200, 100, &cls), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_ClassifyImage(nullptr, 200, 200, 500, &cls), TQM_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TQM_ClassifyImage(blank.data(), 200, 200, 500, nullptr), TQM_ERR_INVALID_PARAMETERS);
}

}  // namespace
}  // namespace tqe::test
