// Stage hashes: a check for speed changes that must keep every output bit.
//
// For every input image (the shared fingerprints or those of tests/data, and
// synthetic images: prints on large plain canvases, prints touching each
// border, a slap cut to the size limit, ridge patterns, noise, flat images)
// and at every vector level the build and CPU have, it hashes
//   - the image or record after each stage of the main pipeline, each stage
//     called on its own as the pipeline calls it, and the stages that only the
//     other pipelines use;
//   - the results of every pipeline variant;
//   - ExtractFeatures (quality types 0 to 3, scales 100, 50 and 80) and the
//     reduced top levels;
//   - TQE_ExtractEx in every mode 1001 to 1012 with every template type, twice
//     on one handle, and at a second resolution.
// Each line is "input level label hash". Run it on the base commit and on the
// change and compare the two lists (diff).
//
// Usage: tqe_stage_hashes [output file] (standard output without one). The
// images come from TQE_FINGERPRINT_DIR when set, else from the shared folder
// beside the repository, else from tests/data.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bifurcation_repair.h"
#include "engine/binarization.h"
#include "engine/binary_cleanup.h"
#include "engine/edge_density.h"
#include "engine/extraction_pipeline.h"
#include "engine/feature_extraction.h"
#include "engine/foreground_crop.h"
#include "engine/foreground_equalization.h"
#include "engine/gap_joining.h"
#include "engine/grey_envelope_filters.h"
#include "engine/grey_filters.h"
#include "engine/minutiae_detection.h"
#include "engine/minutiae_filtering.h"
#include "engine/orientation_field.h"
#include "engine/oriented_smoothing.h"
#include "engine/records.h"
#include "engine/settings.h"
#include "engine/simd_dispatch.h"
#include "engine/singular_points.h"
#include "engine/thinning.h"
#include "module/bmp_codec.h"
#include "module/scanner_modes.h"
#include "tqextractor.h"

namespace {

namespace fs = std::filesystem;
using namespace tqe;

// Pixels are row-major with no padding, so row y starts at y * width. Load and Paste compute
// addresses from this, and HashExports passes the buffer straight to TQE_ExtractEx.
struct Grey {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// ---- Hashing -------------------------------------------------------------

class Hash {
 public:
  // FNV-1a with 64 bits: the byte is XORed in before the multiplication, and the product wraps
  // modulo 2^64. The result depends on byte order, and nothing marks where one call ends and the
  // next begins, so variable-length data needs its size hashed first.
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001b3ull;
  }
  // Hashes the object's bytes in memory, so the type matters as well as the value: 1 as an int
  // adds four bytes, 1 as a uint8_t adds one. Changing a hashed field's type therefore changes the
  // hash even when its values stay the same.
  template <class T>
  void AddValue(T v) {
    Add(&v, sizeof v);
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ull;
};

// The dimensions go in first so that the same bytes arranged as 2 by 8 and as 4 by 4 give
// different hashes. Reading through the row pointers keeps bytes beyond the width out of the hash.
void AddImage(Hash& h, int width, int height, RowImage image) {
  h.AddValue(width);
  h.AddValue(height);
  for (int y = 0; y < height; ++y) h.Add(image[y], width);
}

// The raw count is hashed but the loop runs to the clamped one. A count outside the range still
// shows in the hash, without reading beyond the arrays.
void AddPoints(Hash& h, const SingularPointList& p) {
  h.AddValue(p.count);
  for (int i = 0; i < std::clamp<int>(p.count, 0, kMaxSingularPoints); ++i) {
    h.AddValue(p.x[i]);
    h.AddValue(p.y[i]);
    h.AddValue(p.direction[i]);
    h.AddValue(p.type[i]);
  }
}

// Entries at or after count are left out, but blockMap goes in whole, including cells outside
// gridW by gridH. The set must therefore be zeroed before the stage that fills it, or leftovers
// would change the hash.
void AddFeatures(Hash& h, const FeatureSet& f) {
  h.AddValue(f.count);
  for (int i = 0; i < std::clamp<int>(f.count, 0, kMaxFeatureMinutiae); ++i) {
    h.AddValue(f.x[i]);
    h.AddValue(f.y[i]);
    h.AddValue(f.angle[i]);
    h.AddValue(f.type[i]);
    h.AddValue(f.quality[i]);
  }
  AddPoints(h, f.singularPoints);
  h.AddValue(f.edgeScore);
  h.AddValue(f.gridW);
  h.AddValue(f.gridH);
  h.Add(&f.blockMap, sizeof f.blockMap);
}

// Quality is taken before type here, the other way round from AddFeatures, so the two functions
// give different hashes for the same minutiae and their lines cannot be compared with each other.
void AddMinutiae(Hash& h, const MinutiaeSet& m, const ExtractionSummary& s) {
  h.AddValue(m.count);
  for (int i = 0; i < m.count; ++i) {
    h.AddValue(m.x[i]);
    h.AddValue(m.y[i]);
    h.AddValue(m.angle[i]);
    h.AddValue(m.quality[i]);
    h.AddValue(m.type[i]);
  }
  h.AddValue(m.gridW);
  h.AddValue(m.gridH);
  h.Add(&m.blockMap, sizeof m.blockMap);
  h.AddValue(s.edgeScore);
  h.AddValue(s.quality);
  AddPoints(h, s.singularPoints);
}

// ---- Output --------------------------------------------------------------

class Report {
 public:
  // The stream is borrowed: main opens it and closes it after the last line.
  explicit Report(std::FILE* out) : out_(out) {}
  // Must be called before the first Line of an input and level, because the prefix stays in force
  // until the next call. With "synthetic_noise" and "sse2", lines start "synthetic_noise sse2 ".
  void Begin(const std::string& input, const std::string& level) {
    prefix_ = input + " " + level + " ";
  }
  void Line(const std::string& label, const Hash& h) {
    // Zero padding to 16 digits keeps the hash column at a fixed width. The cast makes the
    // argument match %llx where uint64_t is a different type.
    std::fprintf(out_, "%s%s %016llx\n", prefix_.c_str(), label.c_str(),
                 static_cast<unsigned long long>(h.value()));
    ++lines_;
  }
  void Image(const std::string& label, int width, int height, RowImage image) {
    Hash h;
    AddImage(h, width, height, image);
    Line(label, h);
  }
  long lines() const { return lines_; }

 private:
  std::FILE* out_;
  std::string prefix_;
  long lines_ = 0;
};

// A zero-filled work image that frees itself.
struct Work {
  // A side of zero is raised to 1, so the allocation is never asked for an empty image.
  Work(int width, int height) : image(AllocRowImage(std::max(width, 1), std::max(height, 1))) {}
  ~Work() { FreeRowImage(image); }
  // A copy would hold the same row pointers, and both destructors would free them.
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  RowImage image;
};

// The target needs at least g.height rows of g.width bytes. Callers load again before each
// extraction, since the extraction gets the image as a writable buffer.
void Load(const Grey& g, RowImage image) {
  for (int y = 0; y < g.height; ++y) {
    std::memcpy(image[y], g.pixels.data() + static_cast<size_t>(y) * g.width, g.width);
  }
}

// ---- The stages, each called on its own ------------------------------------

// The main pipeline's stages in its order, then the stages of the other
// pipelines on the images they would take there. The image is a cropped grey
// image within the pipeline's size bounds.
void HashStages(Report& r, const std::string& tag, const ExtractionSettings& s, int w, int h,
                RowImage input) {
  // The buffers change roles on the way down. image goes from grey to binary; a holds stretched
  // grey, then reliability, density, pass counts and finally the skeleton; b holds block grey and
  // then orientation codes. t, u and v keep intermediate results that the later sections need
  // after the originals are overwritten.
  Work image(w, h), a(w, h), b(w, h), t(w, h), u(w, h), v(w, h);
  // Work on a copy: the untouched input is needed again by the texture test in FilterMinutiae and
  // by the envelope stages.
  CopyRowImage(w, h, input, image.image);
  auto img = [&](const char* label, RowImage x) { r.Image(tag + label, w, h, x); };

  MeanSmooth(w, h, image.image);
  img("mean_smooth", image.image);
  CopyRowImage(w, h, image.image, a.image);
  BoxMean(w, h, a.image, kFilterRadius);
  img("box_mean16", a.image);
  // a enters as the local mean of image and leaves as the stretched image, so the box mean has to
  // be hashed before this call.
  LocalContrastStretch(w, h, image.image, a.image, kFilterRadius);
  img("contrast_stretch", a.image);
  // The block estimator gets a version smoothed twice more, while a stays as it is for the ridge
  // smoothing below.
  CopyRowImage(w, h, a.image, b.image);
  MeanSmooth(w, h, b.image);
  MeanSmooth(w, h, b.image);
  img("block_grey", b.image);

  int fw = 0, fh = 0, cw = 0, ch = 0;
  // Two grid sizes come back. The block images are allocated and hashed at cw by ch, while
  // DetectSingularPoints and the single-scale stages walk fw by fh of them, which must therefore
  // fit inside.
  GetBlockGridCeil(w, h, &fw, &fh, &cw, &ch, kBlockSide);
  Work fine(cw, ch), combined(cw, ch), rel(cw, ch), fineCopy(cw, ch);
  for (int y = 0; y < ch; ++y) {
    // Known starting values make the hashes repeatable even for blocks that an estimator leaves
    // unwritten.
    std::memset(fine.image[y], 127, cw);
    std::memset(combined.image[y], 127, cw);
    std::memset(fineCopy.image[y], 127, cw);
    std::memset(rel.image[y], 255, cw);
  }
  auto grid = [&](const char* label, RowImage x) { r.Image(tag + label, cw, ch, x); };
  EstimateBlockOrientationTwoScale(s, w, h, b.image, cw, ch, kBlockSide, fine.image,
                                   combined.image, rel.image);
  grid("two_scale_fine", fine.image);
  grid("two_scale_combined", combined.image);
  grid("two_scale_reliability", rel.image);
  // CleanBlockMask changes fine in place. Singular points are detected on the cleaned blocks, but
  // MixNearSingularPoints below takes the codes from before the cleaning, so the copy has to be
  // made here.
  CopyRowImage(cw, ch, fine.image, fineCopy.image);
  CleanBlockMask(s, cw, ch, fine.image, rel.image);
  grid("clean_block_mask", fine.image);
  SingularPointList blockPoints{};
  DetectSingularPoints(fw, fh, fine.image, blockPoints);
  {
    Hash hp;
    AddPoints(hp, blockPoints);
    r.Line(tag + "block_singular_points", hp);
  }
  MixNearSingularPoints(cw, ch, blockPoints, fineCopy.image, combined.image);
  grid("mixed_blocks", combined.image);
  ExpandBlockCodes(w, h, combined.image, b.image);
  img("expanded_blocks", b.image);
  // b is about to be replaced by pixel codes, so this is the last point at which the expanded
  // block codes can be saved.
  CopyRowImage(w, h, b.image, t.image);  // block codes for the passes below
  SmoothAlongRidges(w, h, a.image, b.image);
  img("smooth_block_codes", a.image);
  CopyRowImage(w, h, a.image, u.image);  // smoothed grey for the other estimators
  // On return b holds the orientation code of each pixel and a holds the reliability instead of
  // the grey image. That is why u was saved just before.
  EstimatePixelOrientation(s, w, h, a.image, b.image, kPixelOrientationRadius,
                           s.pixelOrientationThreshold);
  img("pixel_codes", b.image);
  img("pixel_reliability", a.image);

  SingularPointList points{};
  LocateSingularPoints(w, h, kBlockSide, b.image, blockPoints, points);
  // The points are hashed after this call rather than after LocateSingularPoints, so one line
  // covers both steps. From here on b also serves as the background mask of the binary and thinned
  // images.
  const uint8_t meanReliability =
      SegmentForeground(s, w, h, b.image, a.image, points, kFilterRadius);
  {
    Hash hp;
    AddPoints(hp, points);
    hp.AddValue(meanReliability);
    r.Line(tag + "singular_points_reliability", hp);
  }
  img("foreground_codes", b.image);

  // This smooths the mean-smoothed grey image, not the contrast-stretched one, which was needed
  // only to find the orientation.
  SmoothAlongRidges(w, h, image.image, b.image);
  img("smooth_pixel_codes", image.image);
  CopyRowImage(w, h, image.image, v.image);  // the grey image before binarisation
  // With density binarisation a is rebuilt in three steps, two-means binary, edge density and its
  // box mean, and then steers BinarizeMultiWindow. The other branch needs no second image and
  // prints fewer lines, so the list of labels depends on the settings.
  if (s.useDensityBinarization != 0) {
    BinarizeTwoMeans(s, w, h, image.image, a.image);
    img("two_means", a.image);
    EdgeDensityMap(w, h, a.image, b.image, kFilterRadius);
    img("edge_density", a.image);
    BoxMean(w, h, a.image, kFilterRadius);
    img("density_mean", a.image);
    BinarizeMultiWindow(s, w, h, image.image, a.image);
  } else {
    BinarizeLocalMean(w, h, image.image, kLocalMeanRadius);
  }
  img("first_binary", image.image);
  if (s.iteratedSmoothingPasses != 0) {
    SmoothAlongRidgesIterated(s, w, h, image.image, kPixelOrientationRadius);
    img("iterated_smoothing", image.image);
  }
  // When base and gain add up to zero the adaptive smoothing is skipped along with its lines.
  // Otherwise b and a are overwritten with the codes and pass counts that the smoothing reads.
  if (s.smoothingPassBase + s.smoothingPassGain != 0) {
    EstimateSmoothingPasses(s, w, h, image.image, b.image, a.image, points,
                            kPixelOrientationRadius);
    img("pass_codes", b.image);
    img("pass_counts", a.image);
    SmoothAlongRidgesAdaptive(w, h, image.image, b.image, a.image);
    img("adaptive_smoothing", image.image);
    img("pass_counts_after", a.image);
  }
  if (s.useDensityBinarization != 0) {
    BinarizeMultiWindow(s, w, h, image.image, a.image);
  } else {
    BinarizeLocalMean(w, h, image.image, kLocalMeanRadius);
  }
  img("second_binary", image.image);
  MajoritySmooth(w, h, image.image);
  img("majority", image.image);
  // a takes the binary image before masking, because the edge score and the thinning both work on
  // the unmasked ridges.
  CopyRowImage(w, h, image.image, a.image);
  ApplyBackgroundMask(w, h, image.image, b.image);
  img("masked_binary", image.image);
  {
    Hash he;
    // Has to come before ThinRidges, which replaces the full-width ridges in a with the skeleton.
    he.AddValue(ComputeEdgeScore(w, h, a.image, b.image));
    r.Line(tag + "edge_score", he);
  }
  ThinRidges(w, h, a.image);
  img("thinned", a.image);
  // The mask goes on after thinning and before gap joining, so the joining and all later steps see
  // a skeleton already limited to the foreground.
  ApplyBackgroundMask(w, h, a.image, b.image);
  JoinRidgeGaps(w, h, a.image, b.image, kGapSearchRadius);
  img("gaps_joined", a.image);
  CleanBifurcations(w, h, a.image, b.image, kShortBranchLimit, kBridgeLimit);
  img("bifurcations_cleaned", a.image);
  FeatureSet result{};
  // AddFeatures hashes the singular points with the minutiae, so they are put in place before
  // detection fills in the rest.
  result.singularPoints = points;
  DetectMinutiae(w, h, a.image, b.image, result, kEndingSteps, kMinEndingSteps, kMinBranchSteps,
                 kQualityRadius);
  {
    Hash hf;
    AddFeatures(hf, result);
    r.Line(tag + "detected", hf);
  }
  // The texture test looks at the cropped grey input; a null image is passed when the setting
  // turns the test off. The hash is taken after CompactMinutiae, so it covers filtering and
  // compaction together.
  FilterMinutiae(s, w, h, s.textureTest != 0 ? input : nullptr, b.image, result,
                 meanReliability);
  CompactMinutiae(result);
  {
    Hash hf;
    AddFeatures(hf, result);
    r.Line(tag + "filtered", hf);
  }

  // The stages of the other pipelines, on the images they would see.
  Work codes(w, h), extra(w, h), extra2(w, h);
  {
    Work single(cw, ch), singleRel(cw, ch);
    EstimateBlockOrientation(s, w, h, u.image, fw, fh, kBlockSide, single.image,
                             singleRel.image);
    r.Image(tag + "single_scale_blocks", fw, fh, single.image);
    r.Image(tag + "single_scale_reliability", fw, fh, singleRel.image);
    // Both cleaning variants work in place on the same starting blocks. The loose one gets a copy,
    // and the strict one may then use up the original.
    Work loose(cw, ch);
    CopyRowImage(fw, fh, single.image, loose.image);
    CleanBlockMaskLoose(s, fw, fh, loose.image, singleRel.image);
    r.Image(tag + "clean_loose", fw, fh, loose.image);
    CleanBlockMaskStrict(s, fw, fh, single.image, singleRel.image);
    r.Image(tag + "clean_strict", fw, fh, single.image);
  }
  CopyRowImage(w, h, u.image, extra.image);
  EstimatePixelOrientationBasic(s, w, h, extra.image, codes.image, kPixelOrientationRadius);
  img("basic_codes", codes.image);
  img("basic_reliability", extra.image);
  // extra now holds reliability, so the smoothed grey has to be copied in again. Images of 51 rows
  // or fewer produce no basic_codes_r24 line.
  if (h >= 52) {  // the radius the binarising pipeline uses
    CopyRowImage(w, h, u.image, extra.image);
    EstimatePixelOrientationBasic(s, w, h, extra.image, codes.image, 24);
    img("basic_codes_r24", codes.image);
  }
  EstimatePixelOrientationContrast(s, w, h, u.image, codes.image, extra.image, extra2.image,
                                   kPixelOrientationRadius);
  img("contrast_codes", codes.image);
  img("contrast_contrast", extra.image);
  img("contrast_reliability", extra2.image);
  EstimatePixelOrientationContrastBasic(s, w, h, u.image, codes.image, extra.image,
                                        extra2.image, kPixelOrientationRadius);
  img("contrast_basic_codes", codes.image);
  img("contrast_basic_contrast", extra.image);
  img("contrast_basic_reliability", extra2.image);

  CopyRowImage(w, h, input, extra.image);
  // codes and extra2 are reused here for the upper and lower envelope. MeanBetweenEnvelopes then
  // fills mean, which EnvelopeContrastStretch reads and overwrites with its result.
  LevelEnvelope(w, h, extra.image, codes.image, extra2.image, 8);
  img("envelope_upper", codes.image);
  img("envelope_lower", extra2.image);
  Work mean(w, h);
  MeanBetweenEnvelopes(w, h, extra.image, codes.image, extra2.image, mean.image, kFilterRadius);
  img("mean_between_envelopes", mean.image);
  EnvelopeContrastStretch(w, h, extra.image, codes.image, extra2.image, mean.image,
                          kFilterRadius);
  img("envelope_stretch", mean.image);

  // This chain starts from the grey image saved before binarisation and the saved block codes. The
  // difference between v and its smoothed copy becomes the mask of SmoothAlongRidgesMasked. That
  // call changes v in place, so the difference must be computed first.
  CopyRowImage(w, h, v.image, extra.image);
  SmoothAlongRidgesRepeated(w, h, extra.image, t.image, 3);
  img("smooth_repeated", extra.image);
  ShiftedAbsoluteDifference(w, h, v.image, extra.image, extra2.image, 3);
  img("shifted_difference", extra2.image);
  SmoothAlongRidgesMasked(w, h, v.image, t.image, extra2.image, 2);
  img("smooth_masked", v.image);
  BinarizeTwoMeans(s, w, h, v.image, extra.image);
  EdgeDensityMapUnmasked(w, h, extra.image, b.image, kFilterRadius);
  img("edge_density_unmasked", extra.image);

  // image is the masked binary by now, so this thinning starts from masked ridges, whereas the
  // main path thinned the unmasked ones.
  CopyRowImage(w, h, image.image, extra.image);
  Work labels(w, h);
  ThinRidgesLabelled(w, h, extra.image, labels.image);
  img("thinned_labelled", extra.image);
  img("thinning_labels", labels.image);
  ApplyBackgroundMask(w, h, extra.image, b.image);
  // The labels get the same background as the skeleton, so the width detection sees both limited
  // to the same foreground.
  ApplyBackgroundValue(w, h, labels.image, b.image, 0);
  FeatureSet widths{};
  widths.singularPoints = points;
  DetectMinutiaeWithWidths(w, h, extra.image, labels.image, b.image, widths, kEndingSteps,
                           kMinEndingSteps, kMinBranchSteps, kQualityRadius);
  {
    Hash hf;
    AddFeatures(hf, widths);
    r.Line(tag + "detected_with_widths", hf);
  }
}

// ---- Pipelines and top levels -----------------------------------------------

void HashPipelines(Report& r, const std::string& tag, ExtractionSettings s, int w, int h,
                   RowImage input) {
  // The settings come in by value because the loop stores pointers to these local images in them;
  // the caller's copy must not keep pointers to freed rows.
  Work image(w, h), out(w, h), upper(w, h), lower(w, h), mask(w, h), skeleton(w, h);
  using Driver = uint8_t (*)(const ExtractionSettings&, int, int, RowImage, FeatureSet&);
  // The drivers share one signature, so another variant needs just a row here and adds two lines,
  // with and without the optional outputs.
  const struct {
    const char* name;
    Driver run;
  } drivers[] = {{"run_pipeline", RunPipeline},
                 {"single_scale", RunPipelineSingleScale},
                 {"envelope", RunPipelineEnvelope}};
  auto features = std::make_unique<FeatureSet>();
  for (const auto& d : drivers) {
    for (int outputs = 0; outputs < 2; ++outputs) {
      s.maskOutputEnabled = outputs;
      s.maskOutputRows = outputs ? mask.image : nullptr;
      s.skeletonOutputEnabled = outputs;
      s.skeletonOutputRows = outputs ? skeleton.image : nullptr;
      // The drivers get the image as a writable buffer, and it is hashed afterwards, so each run
      // starts from a fresh copy of the input.
      CopyRowImage(w, h, input, image.image);
      // Clears what the previous run left behind, which would otherwise reach the hash through the
      // full blockMap.
      std::memset(features.get(), 0, sizeof *features);
      Hash hp;
      hp.AddValue(d.run(s, w, h, image.image, *features));
      AddFeatures(hp, *features);
      AddImage(hp, w, h, image.image);
      // With the outputs off these images still hold the rows of an earlier run, so they are
      // hashed only when this run was asked to write them.
      if (outputs) {
        AddImage(hp, w, h, mask.image);
        AddImage(hp, w, h, skeleton.image);
      }
      r.Line(tag + d.name + (outputs ? "+outputs" : ""), hp);
    }
  }
  // The three image builders below run with the optional outputs off and without pointers to the
  // work images.
  s.maskOutputEnabled = s.skeletonOutputEnabled = 0;
  s.maskOutputRows = s.skeletonOutputRows = nullptr;
  {
    Hash hp;
    hp.AddValue(BinarizeFingerprintImage(s, w, h, input, out.image));
    AddImage(hp, w, h, out.image);
    // Hashing the input as well reveals whether the call changed it, which matters because the
    // next two calls read the same rows.
    AddImage(hp, w, h, input);
    r.Line(tag + "binarize_fingerprint", hp);
  }
  {
    Hash hp;
    hp.AddValue(BuildBlockOrientationImage(s, w, h, input, out.image));
    AddImage(hp, w, h, out.image);
    r.Line(tag + "block_orientation_image", hp);
  }
  {
    Hash hp;
    hp.AddValue(
        BuildBlockOrientationImageEnvelope(s, w, h, input, upper.image, lower.image, out.image));
    AddImage(hp, w, h, out.image);
    AddImage(hp, w, h, upper.image);
    AddImage(hp, w, h, lower.image);
    r.Line(tag + "block_orientation_envelope", hp);
  }
}

// Runs eight extractions on one shared result pair, so data carried over from one to the next
// shows in the hashes. Each starts from a copy of base, since the extraction receives its settings
// by pointer and the crop offsets are read back from them.
void HashTopLevels(Report& r, const std::string& tag, const ExtractionSettings& base,
                   const Grey& g) {
  MinutiaeSet* set = nullptr;
  ExtractionSummary* summary = nullptr;
  CreateMinutiaeSet(&set, &summary);
  Work image(g.width, g.height);
  // The image is hashed at its full original size, so changes outside the cropped area count too.
  // The result code goes first, which keeps a failed extraction visible.
  auto finish = [&](const std::string& label, int result, const ExtractionSettings& s) {
    Hash h;
    h.AddValue(result);
    AddMinutiae(h, *set, *summary);
    h.AddValue(s.cropX);
    h.AddValue(s.cropY);
    AddImage(h, g.width, g.height, image.image);
    r.Line(tag + label, h);
  };
  for (int scale : {100, 50, 80}) {
    for (int quality = 0; quality <= 3; ++quality) {
      // Scale 100 runs with quality types 0 to 3, scales 50 and 80 with type 3 alone: six
      // combinations instead of twelve.
      if (scale != 100 && quality != 3) continue;
      ExtractionSettings s = base;
      Load(g, image.image);
      const int result =
          ExtractFeatures(&s, g.width, g.height, image.image, scale, set, summary, 384, quality);
      finish("extract_s" + std::to_string(scale) + "_q" + std::to_string(quality), result, s);
    }
  }
  {
    ExtractionSettings s = base;
    Load(g, image.image);
    finish("extract_simple", ExtractFeaturesSimple(&s, g.width, g.height, image.image, set,
                                                   summary, 384),
           s);
    // Start from base again, so that no setting or crop offset of the simple run reaches the
    // bounded one.
    s = base;
    Load(g, image.image);
    finish("extract_simple_bounded",
           ExtractFeaturesSimpleBounded(&s, g.width, g.height, image.image, set, summary, 1024,
                                        g.width / 2, g.height / 2),
           s);
  }
  DestroyMinutiaeSet(set, summary);
}

// One handle serves every mode and template type, so state kept in it is part of what is checked.
// A mode gives seven lines: three for the native type and two for each of the other two. The order
// of the loops is therefore part of the result.
void HashExports(Report& r, const Grey& g) {
  std::vector<unsigned char> templ(4096);
  TQE_HANDLE handle = nullptr;
  TQE_Create(&handle);
  for (int mode = TQE_MODE_1001; mode <= TQE_MODE_1012; ++mode) {
    TQE_SetMode(handle, mode);
    for (int type : {TQE_TEMPLATE_NATIVE, TQE_TEMPLATE_ISO19794_2, TQE_TEMPLATE_ANSI378}) {
      TQE_SetTemplateType(handle, type);
      // Twice on one handle, as a stream of extractions runs, and once at
      // another resolution with the position check on.
      for (int run = 0; run < 3; ++run) {
        if (run == 2 && type != TQE_TEMPLATE_NATIVE) continue;
        const int dpi = run == 2 ? 600 : 500;
        const int check = run == 2 ? 1 : 0;
        // Set on every run, also to 0, because the handle is reused: the 1 from the third native
        // run would otherwise still apply to the next template type.
        TQE_SetParameter(handle, TQE_PARAM_POSITION_CHECK, &check);
        // The whole buffer is hashed, not just the reported size. Zeroing it removes the previous
        // template and makes bytes written beyond that size visible.
        std::fill(templ.begin(), templ.end(), 0);
        // The starting values of -1 show in the hash when an extraction returns without setting
        // them.
        int size = -1, quality = -1;
        const int status = TQE_ExtractEx(handle, g.pixels.data(), g.width, g.height, dpi,
                                         templ.data(), &size, &quality);
        Hash h;
        h.AddValue(status);
        h.AddValue(size);
        h.AddValue(quality);
        h.Add(templ.data(), templ.size());
        r.Line("export_m" + std::to_string(mode) + "_t" + std::to_string(type) +
                   (run == 2 ? "_dpi600" : run == 1 ? "_again" : ""),
               h);
      }
    }
  }
  TQE_Delete(handle);
}

// ---- Inputs ---------------------------------------------------------------

std::vector<Grey> LoadPrints() {
  // The folders are tried in this order and the first with a usable print wins; they are not
  // merged. If the environment folder yields nothing, the search goes on to the next one.
  std::vector<fs::path> folders;
  if (const char* dir = std::getenv("TQE_FINGERPRINT_DIR")) folders.emplace_back(dir);
  folders.emplace_back(TQE_TEST_DATA_DIR "/../../../shared/data/fingerprints");
  folders.emplace_back(TQE_TEST_DATA_DIR);
  std::vector<uint8_t> buffer(static_cast<size_t>(kBmpFileMaxWidth) * kBmpFileMaxHeight);
  for (const fs::path& folder : folders) {
    std::error_code error;
    std::vector<fs::path> files;
    // With the error_code argument a missing folder gives an empty range instead of an exception,
    // so the search simply moves on. The extension test is case-sensitive.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting keeps the lines of two runs in the same order, which
    // a plain diff needs.
    std::sort(files.begin(), files.end());
    std::vector<Grey> prints;
    for (const fs::path& path : files) {
      Grey g;
      // Files that cannot be read, or that are under 34 pixels on a side, are dropped without a
      // message and show only as a lower input count at the end.
      if (ReadBmpFileToGray(path.c_str(), &g.width, &g.height, buffer.data()) != 1) continue;
      if (g.width < 34 || g.height < 34) continue;
      g.name = path.stem().string();
      g.pixels.assign(buffer.begin(), buffer.begin() + static_cast<size_t>(g.width) * g.height);
      prints.push_back(std::move(g));
    }
    if (!prints.empty()) return prints;
  }
  return {};
}

Grey Canvas(const std::string& name, int width, int height, uint8_t level) {
  Grey g;
  g.name = name;
  g.width = width;
  g.height = height;
  g.pixels.assign(static_cast<size_t>(width) * height, level);
  return g;
}

// The part of print at (sx, sy) of size w by h pasted at (x, y) of canvas.
void Paste(const Grey& print, int sx, int sy, int w, int h, Grey& canvas, int x, int y) {
  // Nothing is clipped: the caller must choose a rectangle that lies inside both the print and the
  // canvas.
  for (int row = 0; row < h; ++row) {
    std::memcpy(canvas.pixels.data() + static_cast<size_t>(y + row) * canvas.width + x,
                print.pixels.data() + static_cast<size_t>(sy + row) * print.width + sx, w);
  }
}

// Falls back to the first print when the name is missing, so the synthetic images can be built
// from any folder; null comes back only for an empty list. The pointer is valid as long as the
// vector is not changed.
const Grey* Find(const std::vector<Grey>& prints, const std::string& name) {
  for (const Grey& g : prints) {
    if (g.name == name) return &g;
  }
  return prints.empty() ? nullptr : &prints.front();
}

std::vector<Grey> SyntheticImages(const std::vector<Grey>& prints) {
  std::vector<Grey> images;
  if (const Grey* print = Find(prints, "plain_right_little")) {
    for (int side : {1024, 800}) {
      Grey g = Canvas(print->name + "_on_grey200_" + std::to_string(side), side, side, 200);
      Paste(*print, 0, 0, print->width, print->height, g, (side - print->width) / 2,
            (side - print->height) / 2);
      images.push_back(std::move(g));
    }
    // Flush against each border of a 600 by 600 canvas, and in a corner.
    const int side = 600, w = print->width, h = print->height;
    const struct {
      const char* where;
      int x, y;
    } places[] = {{"left", 0, (side - h) / 2},         {"right", side - w, (side - h) / 2},
                  {"top", (side - w) / 2, 0},          {"bottom", (side - w) / 2, side - h},
                  {"bottom_right", side - w, side - h}};
    for (const auto& p : places) {
      Grey g = Canvas(print->name + "_at_" + p.where, side, side, 200);
      Paste(*print, 0, 0, w, h, g, p.x, p.y);
      images.push_back(std::move(g));
    }
    // The print cut so that ridges run into every border of the image.
    Grey cut = Canvas(print->name + "_cut", w - 80, h - 120, 0);
    Paste(*print, 40, 60, cut.width, cut.height, cut, 0, 0);
    images.push_back(std::move(cut));
  }
  if (const Grey* slap = Find(prints, "right_four_plain_1600x976")) {
    // Each side is limited to 1024 and the middle part is kept. A slap of 1600 by 976 gives 1024
    // by 976, taken from column 288 and row 0.
    const int w = std::min(slap->width, 1024), h = std::min(slap->height, 1024);
    Grey g = Canvas(slap->name + "_cut1024", w, h, 0);
    Paste(*slap, (slap->width - w) / 2, (slap->height - h) / 2, w, h, g, 0, 0);
    images.push_back(std::move(g));
  }
  // Concentric rings about an off-centre point (a whorl-like flow with ends
  // at the borders), noise, a flat grey image and a ramp.
  Grey rings = Canvas("synthetic_rings", 420, 380, 0);
  for (int y = 0; y < rings.height; ++y) {
    for (int x = 0; x < rings.width; ++x) {
      const int dx = x - 190, dy = y - 170;
      // The distance is in eighths of a pixel, so dividing by 9 splits the 72 units of a period
      // into eight phases. At dx 3 and dy 4 the distance is 5, d is 40 and the phase is 4, giving
      // grey 220. Phases 0 to 3 give the dark values 60 to 90.
      const int d = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)) * 8);
      const int phase = (d / 9) % 8;  // ridge period of 9 pixels
      rings.pixels[static_cast<size_t>(y) * rings.width + x] =
          static_cast<uint8_t>(phase < 4 ? 60 + 10 * phase : 220 - 10 * (phase - 4));
    }
  }
  images.push_back(std::move(rings));
  Grey noise = Canvas("synthetic_noise", 300, 260, 0);
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on every run.
  // The top byte is used because the low bits of such a generator repeat after short periods.
  uint32_t state = 12345;
  for (uint8_t& p : noise.pixels) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(state >> 24);
  }
  images.push_back(std::move(noise));
  images.push_back(Canvas("synthetic_flat200", 200, 180, 200));
  Grey ramp = Canvas("synthetic_ramp", 256, 100, 0);
  for (int y = 0; y < ramp.height; ++y) {
    for (int x = 0; x < ramp.width; ++x) {
      // The grey value rises with x while the row number flips its two lowest bits, in a pattern
      // that repeats every four rows. At x = 5, rows 0 to 3 hold 5, 4, 7 and 6.
      ramp.pixels[static_cast<size_t>(y) * ramp.width + x] = static_cast<uint8_t>(x ^ (y & 3));
    }
  }
  images.push_back(std::move(ramp));
  return images;
}

// ---- Main -----------------------------------------------------------------

ExtractionSettings SettingsForMode(int mode) {
  // The settings start zeroed, and a mode without a scanner code is given code 0.
  ExtractionSettings s{};
  ApplyScannerMode(ScannerCodeForMode(mode).value_or(0), &s);
  return s;
}

void HashInput(Report& r, const Grey& g) {
  // Runs in parallel with tags: entry k of one belongs to entry k of the other.
  const ExtractionSettings settings[] = {SettingsForMode(TQE_MODE_1007),
                                         SettingsForMode(TQE_MODE_1001)};
  const char* tags[] = {"default.", "tuned."};
  for (int k = 0; k < 2; ++k) {
    HashTopLevels(r, tags[k], settings[k], g);
    // The stages and pipelines on the image as ExtractFeatures crops it.
    ExtractionSettings s = settings[k];
    Work image(g.width, g.height);
    Load(g, image.image);
    int w = g.width, h = g.height;
    // Equalisation comes before the crop, so the crop decides on the equalised image.
    // CropToForeground then shrinks w and h and records the offsets in s; from there on only the
    // first h rows and w columns of image count.
    if (s.equalizeForeground != 0) EqualizeForeground(s, w, h, image.image, image.image);
    CropToForeground(s, &w, &h, image.image, 8);
    {
      Hash hc;
      hc.AddValue(s.cropX);
      hc.AddValue(s.cropY);
      AddImage(hc, w, h, image.image);
      r.Line(std::string(tags[k]) + "cropped", hc);
    }
    // A crop outside the pipeline's bounds ends this setting after its "cropped" line. The next
    // setting and the exports still run.
    if (!IsPipelineSize(w, h)) continue;
    HashStages(r, std::string(tags[k]) + "stage.", s, w, h, image.image);
    HashPipelines(r, std::string(tags[k]), s, w, h, image.image);
  }
  HashExports(r, g);
}

}  // namespace

int main(int argc, char** argv) {
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::vector<Grey> inputs = LoadPrints();
  if (inputs.empty()) {
    std::fprintf(stderr, "no fingerprint images found\n");
    return 1;
  }
  // The synthetic images are cut from the loaded prints, so they are built while inputs holds
  // nothing else and are appended afterwards.
  std::vector<Grey> synthetic = SyntheticImages(inputs);
  inputs.insert(inputs.end(), std::make_move_iterator(synthetic.begin()),
                std::make_move_iterator(synthetic.end()));

  Report report(out);
  const SimdLevel supported = SupportedSimdLevel();
  // Indexed by the numeric SimdLevel, so a new level needs its name here in the same position.
  const char* levelNames[] = {"scalar", "sse2", "avx2"};
  // Levels above what is supported produce no lines, so two lists match line for line only if both
  // runs had the same levels.
  for (int level = 0; level <= static_cast<int>(supported); ++level) {
    SetSimdLevel(static_cast<SimdLevel>(level));
    for (const Grey& g : inputs) {
      report.Begin(g.name, levelNames[level]);
      HashInput(report, g);
    }
  }
  SetSimdLevel(supported);
  if (out != stdout) std::fclose(out);
  // The summary goes to stderr so that it does not end up among the hashes when they are written
  // to standard output.
  std::fprintf(stderr, "%ld hashes of %zu inputs\n", report.lines(), inputs.size());
  return 0;
}
