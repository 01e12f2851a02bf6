#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/records.h"
#include "module/extraction_exports.h"
#include "module/extractor_handle.h"
#include "module/image_quality.h"
#include "tests/module/heap_peak.h"
#include "tqextractor.h"

namespace tqe {
namespace {

using Bytes = std::vector<unsigned char>;

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TQE_Create(&handle), TQE_OK); }
    void TearDown() override { EXPECT_EQ(TQE_Delete(handle), TQE_OK); }
    TQE_HANDLE handle = nullptr;
};

Bytes Pattern(int size) {
    Bytes bytes(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

// ---- Contrast gate, quality value, position check -------------------------------

// A 10 by 10 working image filled from a list of (level, count) runs.
RowImage RunsImage(std::initializer_list<std::pair<int, int>> runs) {
    RowImage image = AllocRowImage(10, 10);
    int i = 0;
    for (auto [level, count] : runs)
        for (int k = 0; k < count; ++k, ++i) image[i / 10][i % 10] = static_cast<std::uint8_t>(level);
    EXPECT_EQ(i, 100);
    return image;
}

TEST(ScaleToResolutionTest, WorkingSizeByMode) {
    // 400 by 500 at 500 dpi: mode 1007 at 500 dpi, 1001 at 550, 1002 at 550 enlarged.
    EXPECT_EQ(ScaleToResolution(400, 500, 500, TQE_MODE_1007), 400);
    EXPECT_EQ(ScaleToResolution(500, 500, 500, TQE_MODE_1007), 500);
    EXPECT_EQ(ScaleToResolution(400, 550, 500, TQE_MODE_1001), 440);
    EXPECT_EQ(ScaleToResolution(500, 550, 500, TQE_MODE_1001), 550);
    EXPECT_EQ(ScaleToResolution(400, 550, 500, TQE_MODE_1002), 475);
    EXPECT_EQ(ScaleToResolution(500, 550, 500, TQE_MODE_1002), 594);
    EXPECT_EQ(ScaleToResolution(1, 500, 1000, TQE_MODE_1007), 0);
    EXPECT_EQ(ScaleToResolution(2147483647, 550, 1, TQE_MODE_1002), 2147483647LL * 594);
}

TEST_F(ExportsTest, ResamplesToTheWorkingSizeOfTheMode) {
    Bytes image = Pattern(400 * 500);
    struct Case {
        int mode, width, height;
    } cases[] = {{TQE_MODE_1007, 400, 500}, {TQE_MODE_1001, 440, 550}, {TQE_MODE_1002, 475, 594},
                 {TQE_MODE_1009, 440, 550}, {TQE_MODE_1012, 400, 500}};
    for (const Case& c : cases) {
        ASSERT_EQ(TQE_SetMode(handle, c.mode), TQE_OK);
        RowImage working = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(ResampleToWorkingResolution(FromHandle(handle)->settings, c.mode, image.data(), 400, 500,
                                              500, &working, &w, &h),
                  TQE_OK);
        EXPECT_EQ(w, c.width) << c.mode;
        EXPECT_EQ(h, c.height) << c.mode;
        if (c.mode == TQE_MODE_1007) {  // the same resolution: an exact copy
            EXPECT_TRUE(std::equal(image.begin(), image.end(), working[0]));
        }
        FreeRowImage(working);
    }
    RowImage working = reinterpret_cast<RowImage>(&image);
    int w = -1, h = -1;
    EXPECT_EQ(ResampleToWorkingResolution(FromHandle(handle)->settings, TQE_MODE_1012, image.data(), 1, 1, 1001,
                                          &working, &w, &h),
              TQE_ERR_EXTRACTION_FAILED);
    EXPECT_EQ(working, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// A working image over 4096 pixels a side is refused before any work, so
// that a small image at a low resolution costs nothing; 4096 itself passes.
TEST_F(ExportsTest, RefusesAHugeWorkingImageBeforeResampling) {
    struct Case {
        int mode, width, height, dpi;
        bool passes;
    } cases[] = {{TQE_MODE_1007, 100, 100, 1, false},  // 50000 a side
                 {TQE_MODE_1007, 100, 100, 2, false},  {TQE_MODE_1007, 50, 50, 1, false},
                 {TQE_MODE_1007, 4096, 1, 500, true},  {TQE_MODE_1007, 4097, 1, 500, false},
                 {TQE_MODE_1007, 1, 4097, 500, false}, {TQE_MODE_1002, 3448, 1, 500, true},
                 {TQE_MODE_1002, 3449, 1, 500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.dpi));
        ASSERT_EQ(TQE_SetMode(handle, c.mode), TQE_OK);
        const Bytes image = Pattern(c.width * c.height);
        Bytes templ(1024, 0xAB);
        int size = -1, quality = -1;
        heap_test::HeapPeak peak;
        const int status = TQE_ExtractEx(handle, image.data(), c.width, c.height, c.dpi, templ.data(), &size,
                                         &quality);
        if (c.passes) {
            EXPECT_EQ(status, TQE_ERR_EXTRACTION_FAILED);  // one row has no finger
            continue;
        }
        EXPECT_EQ(status, TQE_ERROR);
        EXPECT_EQ(peak.Bytes(), 0);
        EXPECT_EQ(quality, -1);
        EXPECT_EQ(size, -1);
    }
}

TEST(ContrastGateTest, NeedsFiveFrequentLevelsAndNoDominantOne) {
    struct Case {
        std::initializer_list<std::pair<int, int>> runs;
        bool passes;
    } cases[] = {
        {{{128, 100}}, false},                                            // one level
        {{{10, 25}, {20, 25}, {30, 25}, {40, 25}}, false},                // four levels
        {{{10, 11}, {20, 11}, {30, 11}, {40, 11}, {50, 56}}, true},       // five, each > 10
        {{{10, 11}, {20, 11}, {30, 11}, {40, 10}, {50, 57}}, false},      // one at exactly 10
        {{{10, 80}, {20, 11}, {30, 3}, {40, 3}, {50, 3}}, false},        // 80 %, but two levels
        {{{1, 11}, {2, 11}, {3, 11}, {4, 11}, {5, 56}}, true},
    };
    for (const Case& c : cases) {
        RowImage image = RunsImage(c.runs);
        EXPECT_EQ(PassesContrastGate(image, 10, 10), c.passes);
        FreeRowImage(image);
    }
}

TEST(ContrastGateTest, DominantLevelUpToEightyPercent) {
    // 25 by 20: 400 of 500 pixels at one level is exactly 80 % and passes.
    RowImage image = AllocRowImage(25, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 25; ++x) image[y][x] = y < 16 ? 200 : static_cast<std::uint8_t>(x % 5);
    EXPECT_TRUE(PassesContrastGate(image, 25, 20));
    image[16][0] = 200;  // 401
    EXPECT_FALSE(PassesContrastGate(image, 25, 20));
    FreeRowImage(image);
}

TEST(ContrastGateTest, WithoutTheDominantLevelRuleOnlyTheLevelCountRefuses) {
    RowImage image = AllocRowImage(25, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 25; ++x) image[y][x] = y < 17 ? 255 : static_cast<std::uint8_t>(x % 5);
    EXPECT_FALSE(PassesContrastGate(image, 25, 20));  // 85 % at one level
    EXPECT_TRUE(PassesContrastGate(image, 25, 20, false));
    // Three levels beside 255: four frequent levels in all.
    for (int y = 17; y < 20; ++y)
        for (int x = 0; x < 25; ++x) image[y][x] = static_cast<std::uint8_t>(x % 3);
    EXPECT_FALSE(PassesContrastGate(image, 25, 20, false));
    FreeRowImage(image);
}

TEST(CombinedQualityTest, EstimateLoweredByTheExtractionShortfall) {
    EXPECT_EQ(CombinedQuality(70, 65), 40);
    EXPECT_EQ(CombinedQuality(70, 85), 70);
    EXPECT_EQ(CombinedQuality(70, 80), 70);
    EXPECT_EQ(CombinedQuality(10, 50), 0);
}

SingularPointList Points(std::initializer_list<std::tuple<int, int, int>> points) {
    SingularPointList list{};
    for (auto [x, y, type] : points) {
        list.x[list.count] = static_cast<std::int16_t>(x);
        list.y[list.count] = static_cast<std::int16_t>(y);
        list.type[list.count] = static_cast<std::int8_t>(type);
        ++list.count;
    }
    return list;
}

TEST(FingerPositionTest, MeanCoreAgainstTheQuartersOfTheImage) {
    // 400 by 500: quarters at x 100 and 300, y 125 and 375.
    struct Case {
        int x, y, status;
    } cases[] = {
        {120, 130, TQE_OK},    {100, 125, TQE_OK},   {300, 375, TQE_OK},
        {99, 200, TQE_ERR_MOVE_FINGER_RIGHT},        {99, 124, TQE_ERR_MOVE_FINGER_RIGHT_BOTTOM},
        {99, 376, TQE_ERR_MOVE_FINGER_RIGHT_TOP},    {200, 124, TQE_ERR_MOVE_FINGER_BOTTOM},
        {200, 376, TQE_ERR_MOVE_FINGER_TOP},         {301, 124, TQE_ERR_MOVE_FINGER_LEFT_BOTTOM},
        {301, 200, TQE_ERR_MOVE_FINGER_LEFT},        {301, 376, TQE_ERR_MOVE_FINGER_LEFT_TOP},
    };
    for (const Case& c : cases) {
        // One core given relative to a crop origin of (20, 30), beside a delta
        // and a double index that do not count.
        const SingularPointList list = Points({{c.x - 20, c.y - 30, 1}, {0, 0, -1}, {399, 499, 2}});
        EXPECT_EQ(FingerPositionStatus(list, 20, 30, 400, 500), c.status) << c.x << "," << c.y;
    }
    // The mean of two cores, truncated: (99 + 100) / 2 = 99.
    EXPECT_EQ(FingerPositionStatus(Points({{99, 200, 1}, {100, 200, 1}}), 0, 0, 400, 500),
              TQE_ERR_MOVE_FINGER_RIGHT);
    EXPECT_EQ(FingerPositionStatus(Points({{200, 200, -1}, {200, 250, -2}}), 0, 0, 400, 500),
              TQE_ERR_CORE_NOT_DETECTED);
    EXPECT_EQ(FingerPositionStatus(Points({}), 0, 0, 400, 500), TQE_ERR_CORE_NOT_DETECTED);
}

// ---- Writing and reading templates ---------------------------------------------------

// Three minutiae on a 4 by 4 grid with a crop origin of (16, 32).
void FillHandleSet(ExtractorHandle* h) {
    MinutiaeSet* set = h->minutiae;
    const int xs[] = {20, 40, 60}, ys[] = {10, 30, 50}, angles[] = {0, 90, 271};
    set->count = 3;
    for (int i = 0; i < 3; ++i) {
        set->x[i] = static_cast<std::int16_t>(xs[i]);
        set->y[i] = static_cast<std::int16_t>(ys[i]);
        set->angle[i] = static_cast<std::int16_t>(angles[i]);
        set->type[i] = static_cast<std::uint8_t>(i % 2);
        set->quality[i] = 10;
    }
    set->gridW = set->gridH = 4;
    FillBlockOrientationMap(&set->blockMap, 255);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) set->blockMap[r][c] = static_cast<std::uint8_t>(8 * (r + c));
    h->summary->edgeScore = 150;
    h->settings.cropX = 16;
    h->settings.cropY = 32;
}

TEST_F(ExportsTest, TemplatesOfEachTypeReadBack) {
    struct Case {
        int type, size;
        const char* start;
    } cases[] = {{TQE_TEMPLATE_NATIVE, 8 + 3 * 5 + 16, nullptr},
                 {TQE_TEMPLATE_ISO19794_2, 35 + 3 * 6, "FMR"},
                 {TQE_TEMPLATE_ANSI378, 37 + 3 * 6, "FMR"},
                 {12345, 8 + 3 * 5 + 16, nullptr}};
    ExtractorHandle* h = FromHandle(handle);
    for (const Case& c : cases) {
        ASSERT_EQ(TQE_SetTemplateType(handle, c.type), TQE_OK);
        FillHandleSet(h);
        Bytes out(384, 0xEE);
        EXPECT_EQ(WriteHandleTemplate(h, 300, 400, out.data()), c.size) << c.type;
        // The native writer clears the whole limit; the records write only
        // their length.
        const unsigned char behind = c.start ? 0xEE : 0;
        if (c.start) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 3), c.start);
        }
        EXPECT_TRUE(std::all_of(out.begin() + c.size, out.end(), [&](unsigned char b) { return b == behind; }));

        h->minutiae->count = 0;
        h->summary->edgeScore = 0;
        int count = -1;
        EXPECT_EQ(TQE_GetFeatureNumber(handle, out.data(), c.size, &count), TQE_OK) << c.type;
        EXPECT_EQ(count, 3) << c.type;
        EXPECT_EQ(h->minutiae->count, 3);
        EXPECT_EQ(h->summary->edgeScore, 150);
    }
}

TEST_F(ExportsTest, BadTemplatesLeaveTheHandleUnchanged) {
    ExtractorHandle* h = FromHandle(handle);
    FillHandleSet(h);
    Bytes native(384);
    const int size = WriteHandleTemplate(h, 300, 400, native.data());
    ASSERT_EQ(size, 39);
    h->minutiae->count = 7;
    int count = -1;
    for (int cut : {-1, 0, 7, 8, size - 1}) {
        EXPECT_EQ(TQE_GetFeatureNumber(handle, native.data(), cut, &count), TQE_ERROR) << cut;
    }
    EXPECT_EQ(count, -1);
    EXPECT_EQ(h->minutiae->count, 7);
    EXPECT_EQ(TQE_GetFeatureNumber(nullptr, native.data(), size, &count), TQE_ERR_INVALID_PARAMETERS);
    EXPECT_EQ(TQE_GetFeatureNumber(handle, nullptr, size, &count), TQE_ERR_INVALID_PARAMETERS);
    EXPECT_EQ(TQE_GetFeatureNumber(handle, native.data(), size, nullptr), TQE_ERR_INVALID_PARAMETERS);

    // Records cut anywhere, and a native template read as a record: a status,
    // never a read past the given size.
    for (int type : {TQE_TEMPLATE_ISO19794_2, TQE_TEMPLATE_ANSI378}) {
        ASSERT_EQ(TQE_SetTemplateType(handle, type), TQE_OK);
        FillHandleSet(h);
        Bytes record(384);
        const int length = WriteHandleTemplate(h, 300, 400, record.data());
        for (int cut = 1; cut < length; ++cut) {
            Bytes exact(record.begin(), record.begin() + cut);  // no slack behind the bytes
            const int status = TQE_GetFeatureNumber(handle, exact.data(), cut, &count);
            EXPECT_TRUE(status == TQE_OK || status == TQE_ERROR) << type << " " << cut;
        }
        Bytes exact(native.begin(), native.begin() + size);
        const int status = TQE_GetFeatureNumber(handle, exact.data(), size, &count);
        EXPECT_TRUE(status == TQE_OK || status == TQE_ERROR) << type;
    }
}

// ---- Extraction on real images ------------------------------------------------------

struct LoadedImage {
    Bytes pixels;
    int width = 0, height = 0;
};

LoadedImage LoadBmp(const char* name) {
    LoadedImage im;
    im.pixels.resize(2560 * 2550);
    const std::string path = std::string(TQE_TEST_DATA_DIR) + "/" + name;
    EXPECT_EQ(TQE_LoadImageFromBMPFile(path.c_str(), im.pixels.data(), &im.width, &im.height), TQE_OK);
    im.pixels.resize(static_cast<std::size_t>(im.width) * im.height);
    return im;
}

struct Extraction {
    int status = 0, size = 0, quality = 0;
    Bytes templ = Bytes(1024);
};

Extraction ExtractWith(TQE_HANDLE h, const LoadedImage& im) {
    Extraction e;
    e.status = TQE_Extract(h, im.pixels.data(), im.width, im.height, 500, e.templ.data(), &e.size, &e.quality);
    return e;
}

TEST(ExtractionThreadsTest, TwoHandlesInTwoThreadsMatchOneAfterTheOther) {
    const LoadedImage im = LoadBmp("plain_right_little.bmp");
    TQE_HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(TQE_Create(&a), TQE_OK);
    ASSERT_EQ(TQE_Create(&b), TQE_OK);
    ASSERT_EQ(TQE_SetTemplateType(b, TQE_TEMPLATE_ISO19794_2), TQE_OK);
    const Extraction firstA = ExtractWith(a, im), firstB = ExtractWith(b, im);
    ASSERT_EQ(firstA.status, TQE_OK);
    ASSERT_EQ(firstB.status, TQE_OK);

    Extraction inA, inB;
    std::thread ta([&] { for (int i = 0; i < 3; ++i) inA = ExtractWith(a, im); });
    std::thread tb([&] { for (int i = 0; i < 3; ++i) inB = ExtractWith(b, im); });
    ta.join();
    tb.join();
    EXPECT_EQ(inA.templ, firstA.templ);
    EXPECT_EQ(inB.templ, firstB.templ);
    EXPECT_EQ(inA.quality, firstA.quality);
    EXPECT_EQ(inB.quality, firstB.quality);
    EXPECT_EQ(TQE_Delete(a), TQE_OK);
    EXPECT_EQ(TQE_Delete(b), TQE_OK);
}

TEST(ExtractionExportTest, QualityMethods) {
    const LoadedImage im = LoadBmp("plain_right_little.bmp");
    TQE_HANDLE handle = nullptr;
    ASSERT_EQ(TQE_Create(&handle), TQE_OK);
    ExtractorHandle* h = FromHandle(handle);
    // At 500 dpi in mode 1007 the working image is the caller's image.
    const int estimate = EstimateImageQuality(im.pixels.data(), im.width, im.height);
    const Extraction withEstimate = ExtractWith(handle, im);
    ASSERT_EQ(withEstimate.status, TQE_OK);
    EXPECT_EQ(withEstimate.quality, CombinedQuality(estimate, h->summary->quality));

    const int method = 2;
    ASSERT_EQ(TQE_SetParameter(handle, TQE_PARAM_QUALITY_METHOD, &method), TQE_OK);
    const Extraction own = ExtractWith(handle, im);
    ASSERT_EQ(own.status, TQE_OK);
    EXPECT_EQ(own.quality, h->summary->quality);
    EXPECT_EQ(own.templ, withEstimate.templ);
    EXPECT_EQ(TQE_Delete(handle), TQE_OK);
}

TEST(ExtractionExportTest, FailuresAfterTheEngineReportQualityButWriteNoTemplate) {
    const LoadedImage im = LoadBmp("plain_right_little.bmp");
    TQE_HANDLE handle = nullptr;
    ASSERT_EQ(TQE_Create(&handle), TQE_OK);
    // A 48-pixel piece of the finger passes the contrast gate but holds too
    // few minutiae.
    LoadedImage piece;
    piece.width = piece.height = 48;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) piece.pixels.push_back(im.pixels[(150 + y) * im.width + 150 + x]);
    Extraction e;
    std::fill(e.templ.begin(), e.templ.end(), 0xAB);
    e.size = e.quality = -1;
    EXPECT_EQ(TQE_Extract(handle, piece.pixels.data(), 48, 48, 500, e.templ.data(), &e.size, &e.quality),
              TQE_ERR_EXTRACTION_FAILED);
    EXPECT_GE(e.quality, 0);
    EXPECT_EQ(e.size, -1);
    EXPECT_TRUE(std::all_of(e.templ.begin(), e.templ.end(), [](unsigned char b) { return b == 0xAB; }));

    // A mode that the handle cannot hold through TQE_SetMode.
    FromHandle(handle)->mode = 1013;
    EXPECT_EQ(ExtractWith(handle, im).status, TQE_ERROR);
    EXPECT_EQ(TQE_Delete(handle), TQE_OK);
}

TEST(ExtractionExportTest, ContrastGateParameter) {
    TQE_HANDLE handle = nullptr;
    ASSERT_EQ(TQE_Create(&handle), TQE_OK);
    int value = -1;
    ASSERT_EQ(TQE_GetParameter(handle, TQE_PARAM_CONTRAST_GATE, &value), TQE_OK);
    EXPECT_EQ(value, 1);
    const int off = 0;
    ASSERT_EQ(TQE_SetParameter(handle, TQE_PARAM_CONTRAST_GATE, &off), TQE_OK);
    for (int bad : {2, -1, 255}) {
        EXPECT_EQ(TQE_SetParameter(handle, TQE_PARAM_CONTRAST_GATE, &bad), TQE_ERR_INVALID_PARAMETERS);
    }
    ASSERT_EQ(TQE_GetParameter(handle, TQE_PARAM_CONTRAST_GATE, &value), TQE_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(TQE_SetParameter(handle, TQE_PARAM_CONTRAST_GATE, nullptr), TQE_ERR_INVALID_PARAMETERS);
    EXPECT_EQ(TQE_Delete(handle), TQE_OK);
}

TEST(ExtractionExportTest, ContrastGateOffExtractsAPrintOnAWidePlainBackground) {
    // A 200 by 300 piece of a print pasted onto a 640 by 480 canvas of level
    // 255: the background covers 80.5 % of the image.
    const LoadedImage print = LoadBmp("plain_right_index.bmp");
    LoadedImage canvas;
    canvas.width = 640;
    canvas.height = 480;
    canvas.pixels.assign(640 * 480, 255);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x)
            canvas.pixels[(90 + y) * 640 + 220 + x] = print.pixels[(100 + y) * print.width + 84 + x];
    TQE_HANDLE handle = nullptr;
    ASSERT_EQ(TQE_Create(&handle), TQE_OK);
    Extraction e = ExtractWith(handle, canvas);
    EXPECT_EQ(e.status, TQE_ERR_EXTRACTION_FAILED);
    EXPECT_EQ(e.size, 0);

    const int off = 0;
    ASSERT_EQ(TQE_SetParameter(handle, TQE_PARAM_CONTRAST_GATE, &off), TQE_OK);
    e = ExtractWith(handle, canvas);
    EXPECT_EQ(e.status, TQE_OK);
    EXPECT_GT(e.size, 0);
    EXPECT_GT(FromHandle(handle)->minutiae->count, 12);

    // A blank frame is still refused.
    LoadedImage blank;
    blank.width = 640;
    blank.height = 480;
    blank.pixels.assign(640 * 480, 255);
    EXPECT_EQ(ExtractWith(handle, blank).status, TQE_ERR_EXTRACTION_FAILED);
    EXPECT_EQ(TQE_Delete(handle), TQE_OK);
}

// ---- Template key and cipher ------------------------------------------------

using ExportsCipherTest = ExportsTest;

TEST_F(ExportsCipherTest, OutputIsPaddedToWholeBlocksAndMustFit) {
    const Bytes plain = Pattern(300);
    Bytes out(400, 0xEE);
    int outSize = 319;
    EXPECT_EQ(TQE_EncryptTemplate(handle, plain.data(), 300, out.data(), &outSize), TQE_ERROR);
    EXPECT_EQ(outSize, 319);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char b) { return b == 0xEE; }));

    outSize = 320;
    EXPECT_EQ(TQE_EncryptTemplate(handle, plain.data(), 300, out.data(), &outSize), TQE_OK);
    EXPECT_EQ(outSize, 320);
    EXPECT_EQ(out[320], 0xEE);  // nothing beyond the padded length

    Bytes back(320, 0xEE);
    int backSize = 320;
    EXPECT_EQ(TQE_DecryptTemplate(handle, out.data(), 320, back.data(), &backSize), TQE_OK);
    EXPECT_EQ(backSize, 320);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 300, back.end(), [](unsigned char b) { return b == 0; }));

    int zero = 0;
    EXPECT_EQ(TQE_EncryptTemplate(handle, plain.data(), 0, out.data(), &zero), TQE_OK);
    EXPECT_EQ(zero, 0);
}

TEST_F(ExportsCipherTest, WorksInPlace) {
    const Bytes plain = Pattern(64);
    Bytes buffer = plain;
    int size = 64;
    ASSERT_EQ(TQE_EncryptTemplate(handle, buffer.data(), 64, buffer.data(), &size), TQE_OK);
    EXPECT_NE(buffer, plain);
    ASSERT_EQ(TQE_DecryptTemplate(handle, buffer.data(), 64, buffer.data(), &size), TQE_OK);
    EXPECT_EQ(buffer, plain);
}

TEST_F(ExportsCipherTest, KeyBelongsToTheHandle) {
    const Bytes plain = Pattern(96);
    auto encrypt = [&](TQE_HANDLE h) {
        Bytes out(96);
        int size = 96;
        EXPECT_EQ(TQE_EncryptTemplate(h, plain.data(), 96, out.data(), &size), TQE_OK);
        return out;
    };
    TQE_HANDLE other = nullptr;
    ASSERT_EQ(TQE_Create(&other), TQE_OK);
    const Bytes withDefault = encrypt(handle);
    EXPECT_EQ(encrypt(other), withDefault);  // every new handle has the built-in key

    const Bytes key = Pattern(TQE_KEY_BYTES);
    ASSERT_EQ(TQE_SetEncryptionKey(other, key.data()), TQE_OK);
    const Bytes withKey = encrypt(other);
    EXPECT_NE(withKey, withDefault);
    EXPECT_EQ(encrypt(handle), withDefault);  // the first handle is untouched

    Bytes back(96);
    int size = 96;
    ASSERT_EQ(TQE_DecryptTemplate(other, withKey.data(), 96, back.data(), &size), TQE_OK);
    EXPECT_EQ(back, plain);
    ASSERT_EQ(TQE_SetMode(other, TQE_MODE_1001), TQE_OK);  // a mode change keeps the key
    EXPECT_EQ(encrypt(other), withKey);
    EXPECT_EQ(TQE_Delete(other), TQE_OK);
}

TEST_F(ExportsCipherTest, BadArguments) {
    Bytes in(64), out(64);
    int size = 64;
    EXPECT_EQ(TQE_SetEncryptionKey(nullptr, in.data()), TQE_ERR_INVALID_PARAMETERS);
    EXPECT_EQ(TQE_SetEncryptionKey(handle, nullptr), TQE_ERR_INVALID_PARAMETERS);
    for (auto run : {TQE_EncryptTemplate, TQE_DecryptTemplate}) {
        EXPECT_EQ(run(nullptr, in.data(), 32, out.data(), &size), TQE_ERR_INVALID_PARAMETERS);
        EXPECT_EQ(run(handle, nullptr, 32, out.data(), &size), TQE_ERR_INVALID_PARAMETERS);
        EXPECT_EQ(run(handle, in.data(), 32, nullptr, &size), TQE_ERR_INVALID_PARAMETERS);
        EXPECT_EQ(run(handle, in.data(), 32, out.data(), nullptr), TQE_ERR_INVALID_PARAMETERS);
        EXPECT_EQ(run(handle, in.data(), -1, out.data(), &size), TQE_ERR_INVALID_PARAMETERS);
        int negative = -5;
        EXPECT_EQ(run(handle, in.data(), 32, out.data(), &negative), TQE_ERROR);
        EXPECT_EQ(negative, -5);
    }
    // Decryption reads whole blocks only, never past the caller's size.
    size = 64;
    EXPECT_EQ(TQE_DecryptTemplate(handle, in.data(), 40, out.data(), &size), TQE_ERROR);
    EXPECT_EQ(size, 64);
}

}  // namespace
}  // namespace tqe
