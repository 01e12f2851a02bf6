// The quality detector against the reference figures of the bundled prints:
// block maps, quality map, minutiae left after each step, final minutiae with
// their reliabilities, feature vector and class.
#include "module/nfiq/nfiq_detector.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "module/bmp_codec.h"
#include "module/nfiq/nfiq_network.h"
#include "module/quality_score.h"

namespace tqe {
namespace {

const std::string kDataDir = std::string(TQE_TEST_DATA_DIR) + "/";
const std::string kReferenceDir = kDataDir + "nfiq/";

// Reads a file, gzip-compressed or not.
std::string ReadMaybeCompressed(const std::string& path) {
  std::string text;
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[1 << 16];
  for (int n; (n = gzread(file, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  gzclose(file);
  return text;
}

struct Print {
  const char* name;
  const char* file;  // under the test data folder: a BMP, or raw rows
  int width;
  int height;
};

constexpr Print kPrints[] = {
    {"left_little_card_512", "left_little_card_512.raw", 512, 512},
    {"right_thumb_800", "right_thumb_800.raw", 800, 800},
    {"plain_right_index", "nfiq/plain_right_index.raw.gz", 368, 496},
    {"plain_right_middle", "nfiq/plain_right_middle.raw.gz", 384, 432},
    {"plain_right_ring", "nfiq/plain_right_ring.raw.gz", 384, 672},
    {"plain_right_little", "plain_right_little.bmp", 320, 432},
    {"right_four_plain_1600x976", "right_four_plain_1600x976.raw", 1600, 976},
    {"ink_right_thumb", "ink_right_thumb.bmp", 400, 375},
    {"ink_right_index", "ink_right_index.bmp", 400, 375},
    {"ink_right_middle", "nfiq/ink_right_middle.raw.gz", 400, 375},
    {"ink_right_ring", "nfiq/ink_right_ring.raw.gz", 400, 375},
    {"ink_right_little", "nfiq/ink_right_little.raw.gz", 400, 375},
};

std::vector<uint8_t> LoadPixels(const Print& print) {
  const std::string path = kDataDir + print.file;
  if (path.ends_with(".bmp")) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kBmpFileMaxWidth) * kBmpFileMaxHeight);
    int width = 0, height = 0;
    if (ReadBmpFileToGray(path.c_str(), &width, &height, pixels.data()) != 1 ||
        width != print.width || height != print.height) {
      return {};
    }
    pixels.resize(static_cast<size_t>(width) * height);
    return pixels;
  }
  const std::string raw = ReadMaybeCompressed(path);
  if (raw.size() != static_cast<size_t>(print.width) * print.height) return {};
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

// The detector's results for one print, computed once.
struct PrintRun {
  std::vector<uint8_t> pixels;
  NfiqDetection detection;
  NfiqDetectorStages stages;
};

const PrintRun& RunOf(const Print& print) {
  static std::map<std::string, PrintRun> runs;
  auto [it, added] = runs.try_emplace(print.name);
  if (added) {
    it->second.pixels = LoadPixels(print);
    EXPECT_FALSE(it->second.pixels.empty()) << print.file;
    DetectNfiqMinutiae(it->second.pixels.data(), print.width, print.height, 8, 500 / 25.4,
                       &it->second.detection, &it->second.stages);
  }
  return it->second;
}

std::vector<int> ReadValues(std::istream& in, int width, int height) {
  std::vector<int> values(static_cast<size_t>(width) * height);
  for (int& v : values) in >> v;
  return values;
}

std::vector<int> AsInts(const std::vector<uint8_t>& flags) {
  return std::vector<int>(flags.begin(), flags.end());
}

TEST(NfiqDetector, BlockMapsAndQualityMapEqualTheReference) {
  for (const Print& print : kPrints) {
    const PrintRun& run = RunOf(print);
    // "mw mh", then four titled sections of mh rows of mw values.
    std::istringstream maps(ReadMaybeCompressed(kReferenceDir + print.name + ".maps.gz"));
    int mw = 0, mh = 0;
    maps >> mw >> mh;
    EXPECT_EQ(run.stages.maps.width, mw) << print.name;
    EXPECT_EQ(run.stages.maps.height, mh) << print.name;
    std::map<std::string, std::vector<int>> sections;
    for (std::string title; maps >> title;) sections[title] = ReadValues(maps, mw, mh);
    EXPECT_EQ(run.stages.maps.direction, sections["direction"]) << print.name;
    EXPECT_EQ(AsInts(run.stages.maps.lowContrast), sections["lowcontrast"]) << print.name;
    EXPECT_EQ(AsInts(run.stages.maps.lowFlow), sections["lowflow"]) << print.name;
    EXPECT_EQ(AsInts(run.stages.maps.highCurvature), sections["highcurve"]) << print.name;

    std::istringstream quality(ReadMaybeCompressed(kReferenceDir + print.name + ".qmap.gz"));
    quality >> mw >> mh;
    const std::vector<int> expected = ReadValues(quality, mw, mh);
    EXPECT_EQ(run.detection.qualityMap, std::vector<int32_t>(expected.begin(), expected.end()))
        << print.name;
  }
}

// "name WxH: detected n | islands_lakes n | ... | dedup n | class c | features"
std::map<std::string, std::vector<size_t>> ReferenceStageCounts() {
  std::map<std::string, std::vector<size_t>> counts;
  std::ifstream in(kReferenceDir + "stage-counts.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line.substr(line.find(':') + 1));
    std::vector<size_t>& list = counts[line.substr(0, line.find(' '))];
    for (std::string step, bar; fields >> step && step != "class";) {
      size_t n = 0;
      fields >> n >> bar;
      list.push_back(n);
    }
  }
  return counts;
}

TEST(NfiqDetector, MinutiaeAfterEachStepCountAsInTheReference) {
  const auto reference = ReferenceStageCounts();
  for (const Print& print : kPrints) {
    const PrintRun& run = RunOf(print);
    std::vector<size_t> counts;
    for (size_t step = 0; step < run.stages.minutiae.size(); ++step) {
      if (step != 1) counts.push_back(run.stages.minutiae[step].size());  // 1: the sort
    }
    EXPECT_EQ(counts, reference.at(print.name)) << print.name;
  }
}

TEST(NfiqDetector, FinalMinutiaeEqualTheReference) {
  for (const Print& print : kPrints) {
    const PrintRun& run = RunOf(print);
    std::ifstream in(kReferenceDir + print.name + ".min");
    size_t i = 0;
    for (NfiqMinutia r; in >> r.x >> r.y >> r.reliability >> r.type >> r.direction; ++i) {
      ASSERT_LT(i, run.detection.minutiae.size()) << print.name;
      const NfiqMinutia& m = run.detection.minutiae[i];
      EXPECT_EQ(m.x, r.x) << print.name << " " << i;
      EXPECT_EQ(m.y, r.y) << print.name << " " << i;
      EXPECT_EQ(m.type, r.type) << print.name << " " << i;
      EXPECT_EQ(m.direction, r.direction) << print.name << " " << i;
      EXPECT_NEAR(m.reliability, r.reliability, 1e-6) << print.name << " " << i;
    }
    EXPECT_EQ(i, run.detection.minutiae.size()) << print.name;
  }
}

TEST(NfiqDetector, FeaturesAndClassEqualTheReference) {
  std::ifstream in(kReferenceDir + "features.tsv");
  std::string header;
  std::getline(in, header);
  std::map<std::string, std::pair<std::vector<double>, int>> reference;
  for (std::string name; in >> name;) {
    std::vector<double> features(kNfiqFeatureCount);
    for (double& f : features) in >> f;
    double confidence = 0.0;
    in >> reference[name].second >> confidence;
    reference[name].first = features;
  }
  for (const Print& print : kPrints) {
    const PrintRun& run = RunOf(print);
    const auto& [features, expectedClass] = reference.at(print.name);
    float computed[kNfiqFeatureCount];
    const NfiqDetection& d = run.detection;
    ASSERT_EQ(ComputeNfiqFeaturesAndScore(computed, kNfiqFeatureCount, d.minutiae,
                                          d.qualityMap.data(), d.mapWidth, d.mapHeight, nullptr),
              0);
    for (int f = 0; f < kNfiqFeatureCount; ++f) {
      EXPECT_NEAR(computed[f], features[f], 1e-6) << print.name << " feature " << f;
    }
    int nfiqClass = 0;
    float confidence = 0.0f;
    EXPECT_EQ(ComputeNfiqWithQualityMap(&nfiqClass, &confidence, run.pixels.data(), print.width,
                                        print.height, 8, 500, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(nfiqClass, expectedClass) << print.name;
  }
}

// Every size around the block, window and frame limits, and long thin
// images, with noise or a flat grey, run clean and rate the image.
TEST(NfiqDetector, AnySizeGetsAScore) {
  const int sides[] = {1, 2, 7, 8, 9, 16, 23, 24, 25, 26, 27, 31, 33, 40};
  std::vector<std::pair<int, int>> sizes = {{1500, 1}, {1, 1500},  {1500, 8},
                                            {8, 1500}, {1500, 26}, {26, 1500}};
  for (int w : sides) {
    for (int h : sides) sizes.emplace_back(w, h);
  }
  std::mt19937 random(5);
  for (const auto& [w, h] : sizes) {
    std::vector<uint8_t> noise(static_cast<size_t>(w) * h);
    for (uint8_t& p : noise) p = static_cast<uint8_t>(random());
    for (const auto& image : {noise, std::vector<uint8_t>(noise.size(), 128)}) {
      int score = -1;
      ASSERT_EQ(ComputeQualityScore(image.data(), nullptr, w, h, &score, nullptr), 0);
      EXPECT_GE(score, 0) << w << "x" << h;
      EXPECT_LE(score, 100) << w << "x" << h;
      if (w < kNfiqBlockSide || h < kNfiqBlockSide) {
        EXPECT_EQ(score, 20) << w << "x" << h;
      }
    }
  }
}

// Beyond 64 million pixels the detector refuses the image before it reads a
// pixel or claims work memory.
TEST(NfiqDetector, HugeImagesAreRefused) {
  const uint8_t pixel = 0;
  NfiqDetection detection;
  EXPECT_EQ(DetectNfiqMinutiae(&pixel, 8193, 8192, 8, 500 / 25.4, &detection),
            kNfiqErrorBadImage);
  EXPECT_EQ(DetectNfiqMinutiae(&pixel, 1 << 30, 1 << 30, 8, 500 / 25.4, &detection),
            kNfiqErrorBadImage);
  EXPECT_TRUE(detection.qualityMap.empty());
}

}  // namespace
}  // namespace tqe
