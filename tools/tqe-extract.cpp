// tqe-extract: fingerprint templates from images, one image or a batch.
//
//   tqe-extract IMAGE OUT                  one image, one template
//   tqe-extract -o DIR IMAGE|FOLDER...     a template per image, in DIR
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/batch.h"
#include "tools/image_reader.h"
#include "tools/input_list.h"
#include "tools/nfiq_rating.h"
#include "tools/output_file.h"
#include "tools/report.h"
#include "tools/tool_cli.h"
#include "tqextractor.h"

namespace tqe::tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "tqe-extract";
// Upper end of --size-limit and the size of the template buffers, so a template within the limit
// fits.
constexpr int kLargestSizeLimit = 1024;

struct ExtractOptions {
  BatchOptions batch;
  std::string outputFolder;
  std::string format = "native";
  // 0 when --dpi is absent; the option itself accepts nothing below 1.
  int dpi = 0;
  int mode = TQE_MODE_1007;
  int sizeLimit = 384;
  bool nfiq = false;
  // Goes to the engine and also decides whether ContrastRefusal may name the dominant-level rule.
  bool contrastGate = true;
};

// The three functions from here on must know the same format names as the --format check in Main;
// an unknown name counts as native.
int TemplateType(const std::string& format) {
  if (format == "iso") return TQE_TEMPLATE_ISO19794_2;
  if (format == "ansi") return TQE_TEMPLATE_ANSI378;
  return TQE_TEMPLATE_NATIVE;
}
const char* TemplateExtension(const std::string& format) {
  if (format == "iso") return ".iso";
  if (format == "ansi") return ".ansi";
  return ".tpl";
}
const char* FormatTitle(const std::string& format) {
  if (format == "iso") return "ISO/IEC 19794-2";
  if (format == "ansi") return "ANSI INCITS 378";
  return "native";
}

// True for the run of status codes between these two, ends included. With such a status a template
// was still made, so callers treat it as a success with advice on finger placement.
bool IsPositionHint(int status) {
  return status <= TQE_ERR_CORE_NOT_DETECTED && status >= TQE_ERR_MOVE_FINGER_LEFT_BOTTOM;
}

// Why the contrast gate refused the image, from its grey-level histogram: too
// few frequent levels, or (with the dominant-level rule on) one level
// covering more than 80 % of it. Empty when neither rule explains it.
std::string ContrastRefusal(const GreyImage& image, bool dominantRule) {
  std::array<size_t, 256> histogram{};
  for (const std::uint8_t p : image.pixels) ++histogram[p];
  // Counts the levels that occur at least 11 times; rare levels, such as a few specks of noise, do
  // not count.
  const int frequent = static_cast<int>(
      std::count_if(histogram.begin(), histogram.end(), [](size_t n) { return n > 10; }));
  // Returning here also covers an empty image, which has no frequent level, so the division below
  // never meets a size of 0.
  if (frequent < 5) {
    return "only " + std::to_string(frequent) +
           " grey levels occur more than ten times in the image; extraction needs five";
  }
  const auto top = std::max_element(histogram.begin(), histogram.end());
  const size_t share = *top * 100 / image.pixels.size();
  // Whole-number form of "more than 80 %": 81 of 100 pixels gives 405 > 400, while exactly 80
  // gives 400 and does not count. The share in the message is rounded down, so 80.5 % is shown as
  // 80.
  if (dominantRule && *top * 5 > image.pixels.size() * 4) {
    return "grey level " + std::to_string(top - histogram.begin()) + " covers " +
           std::to_string(share) +
           " % of the image; for stored images with a wide plain background, use "
           "--no-contrast-gate";
  }
  return "";
}

// Why the engine may have refused an image with enough contrast.
std::string SizeRefusal(const GreyImage& image, int dpi) {
  constexpr int kEngineSide = 1024;  // the largest finger area, at 500 dpi
  // The size the image would have at 500 dpi: 2100 pixels at 1000 dpi make 1050, above the limit.
  // The LL keeps the product from overflowing an int.
  const long long w = image.width * 500LL / dpi, h = image.height * 500LL / dpi;
  if (w > kEngineSide || h > kEngineSide) {
    return "the finger area is probably larger than the " + std::to_string(kEngineSide) +
           " pixels a side (at 500 dpi) that the engine takes, or holds too few minutiae";
  }
  return "the finger area is too small or holds too few minutiae";
}

// What one image gave.
struct Outcome {
  // Loaded and extracted decide which of the other fields mean anything; Row leaves the rest
  // blank.
  bool loaded = false;
  bool extracted = false;
  std::string status;  // "OK", or why the image failed
  GreyImage image;     // pixels released after use
  Resolution resolution{0, ""};
  int minutiae = 0;
  // Minutiae lost to the size limit, 0 if none or not known.
  int dropped = 0;
  // Stays -1 until the engine reports a value.
  int quality = -1;
  // TQE_OK or one of the position hints, kept apart from status because a hint is no failure.
  int position = TQE_OK;
  int templateBytes = 0;
  NfiqRating nfiq;
  bool rated = false;
  double milliseconds = 0;
};

// Sets all the options each time, since one handle serves many images and DroppedMinutiae changes
// the limit in between. Position checking is always on, which is why callers must expect hint
// statuses.
void Configure(TQE_HANDLE handle, const ExtractOptions& o, int sizeLimit) {
  const int on = 1, gate = o.contrastGate ? 1 : 0;
  TQE_SetMode(handle, o.mode);
  TQE_SetTemplateType(handle, TemplateType(o.format));
  TQE_SetParameter(handle, TQE_PARAM_POSITION_CHECK, &on);
  TQE_SetParameter(handle, TQE_PARAM_SIZE_LIMIT, &sizeLimit);
  TQE_SetParameter(handle, TQE_PARAM_CONTRAST_GATE, &gate);
}

// A template that cannot be read counts as 0 minutiae.
int CountMinutiae(TQE_HANDLE handle, const std::vector<std::uint8_t>& templ, int size) {
  int count = 0;
  return TQE_GetFeatureNumber(handle, templ.data(), size, &count) == TQE_OK ? count : 0;
}

// How many minutiae the size limit cut: a template close to its limit is
// extracted again at the largest limit and the counts compared.
int DroppedMinutiae(TQE_HANDLE handle, const ExtractOptions& o, const GreyImage& image, int dpi,
                    int size, int count) {
  constexpr int kSlack = 32;  // a template this close to its limit may have been cut
  // With a limit of 384, a template of 352 bytes returns at once and one of 353 is extracted
  // again. At the largest limit there is nothing bigger to compare with.
  if (o.sizeLimit >= kLargestSizeLimit || size + kSlack <= o.sizeLimit) return 0;
  Configure(handle, o, kLargestSizeLimit);
  std::vector<std::uint8_t> full(kLargestSizeLimit);
  int fullSize = 0, quality = 0;
  const int status = TQE_Extract(handle, image.pixels.data(), image.width, image.height, dpi,
                                 full.data(), &fullSize, &quality);
  // If the second extraction fails, the first count stands in for the full one and the result is
  // 0, not a false loss.
  const int fullCount =
      status == TQE_OK || IsPositionHint(status) ? CountMinutiae(handle, full, fullSize) : count;
  // Puts the user's limit back, so the handle leaves as it came.
  Configure(handle, o, o.sizeLimit);
  return std::max(0, fullCount - count);
}

// Extracts from the loaded image and (when output is not empty) writes the
// template.
void ExtractLoaded(TQE_HANDLE handle, const ExtractOptions& o, const fs::path& output,
                   Outcome* outcome) {
  Outcome& r = *outcome;
  std::string error;
  r.resolution = ChooseResolution(r.image.storedDpi, o.dpi);
  Configure(handle, o, o.sizeLimit);
  // Sized for the largest limit whatever limit is set.
  std::vector<std::uint8_t> templ(kLargestSizeLimit);
  int size = 0, quality = -1;
  const int status = TQE_Extract(handle, r.image.pixels.data(), r.image.width, r.image.height,
                                 r.resolution.dpi, templ.data(), &size, &quality);
  r.quality = quality;
  // Independent of the extraction's status, so an image that gave no template can still get an
  // NFIQ class in the report.
  if (o.nfiq) r.rated = RateNfiq(handle, r.image, &r.nfiq);
  if (status != TQE_OK && !IsPositionHint(status)) {
    r.status = StatusText(status);
    // Only this status is vague enough to need an explanation. The contrast rules can be checked
    // against the pixels and come first; the size text is the fallback when neither rule applies.
    if (status == TQE_ERR_EXTRACTION_FAILED) {
      const std::string contrast = ContrastRefusal(r.image, o.contrastGate);
      r.status += ": " + (contrast.empty() ? SizeRefusal(r.image, r.resolution.dpi) : contrast);
    }
  } else {
    r.position = status;
    r.templateBytes = size;
    r.minutiae = CountMinutiae(handle, templ, size);
    r.dropped = DroppedMinutiae(handle, o, r.image, r.resolution.dpi, size, r.minutiae);
    // Cuts the buffer to the bytes the engine filled, so only the template reaches the file.
    templ.resize(static_cast<size_t>(size));
    // An empty output means that no template is wanted and counts as success. If writing fails,
    // extracted stays false and the image is counted as failed, although a template was made.
    if (!output.empty() && !WriteFileAtomically(output, templ, &error)) {
      r.status = output.string() + ": " + error;
    } else {
      r.extracted = true;
      // Also for a position hint: the status says OK and the hint travels in position.
      r.status = StatusText(TQE_OK);
    }
  }
}

// Loads one image, extracts its template and writes it, timed.
Outcome ExtractOne(TQE_HANDLE handle, const ExtractOptions& o, const fs::path& input,
                   const fs::path& output) {
  const auto start = std::chrono::steady_clock::now();
  Outcome r;
  // On failure the loader's reason lands in status, which is where the callers look for it.
  r.loaded = LoadGreyImage(input, &r.image, &r.status);
  if (r.loaded) ExtractLoaded(handle, o, output, &r);
  // Only the pixels go, so that a batch does not keep those of its finished images; width, height
  // and format stay for Row and the printed details.
  r.image.pixels = {};
  // Covers loading, rating, writing and the possible second extraction, not just the first one.
  r.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// The position check's result as a hint: the status text without the
// "ERROR: " that the library's texts of these statuses start with.
std::string PositionText(int position) {
  if (position == TQE_OK) return "centred";
  const std::string text = StatusText(position);
  const std::string prefix = "ERROR: ";
  // The search is pinned to position 0, so only a leading prefix is removed; a text without it is
  // returned whole.
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

// The columns depend on the nfiq option and never on the outcome, so rows of one report line up
// under the CSV header. Values that are not known are left empty rather than dropped.
ReportRow Row(const fs::path& input, const Outcome& r, bool nfiq) {
  // An unknown number becomes empty text, which the report shows as an empty CSV cell or as null
  // in JSON, so it cannot be mistaken for a real 0.
  const auto number = [](bool known, long long v) { return known ? std::to_string(v) : ""; };
  ReportRow row = {
      TextField("path", input.string()),
      TextField("status", r.status),
      TextField("format", r.loaded ? FormatName(r.image.format) : ""),
      NumberField("width", number(r.loaded, r.image.width)),
      NumberField("height", number(r.loaded, r.image.height)),
      NumberField("dpi", number(r.loaded, r.resolution.dpi)),
      TextField("dpi_source", r.resolution.source),
      NumberField("minutiae", number(r.extracted, r.minutiae)),
      NumberField("dropped", number(r.extracted, r.dropped)),
      NumberField("quality", number(r.quality >= 0, r.quality)),
      TextField("position", r.extracted ? PositionText(r.position) : ""),
      NumberField("template_bytes", number(r.extracted, r.templateBytes)),
      NumberField("ms", number(true, std::llround(r.milliseconds))),
  };
  if (nfiq) {
    row.push_back(NumberField("nfiq_class", number(r.rated, r.nfiq.nfiqClass)));
    row.push_back(NumberField("nfiq_score", number(r.rated, r.nfiq.score)));
  }
  return row;
}

// The one-image form: IMAGE OUT, with the details on standard output.
int ExtractSingle(const ExtractOptions& o, const fs::path& input, const fs::path& output) {
  std::error_code ec;
  // Both checks come before the extraction, so a wrong command line costs no work and overwrites
  // nothing.
  if (IsSameFile(input, output)) {
    PrintError(kProgram, output.string(), "refusing to overwrite the input image");
    return kExitUsage;
  }
  if (fs::is_directory(output, ec)) {
    PrintError(kProgram, output.string(), "is a folder; use -o DIR to write templates into it");
    return kExitUsage;
  }
  TQE_HANDLE handle = nullptr;
  if (TQE_Create(&handle) != TQE_OK) {
    PrintError(kProgram, "", "out of memory");
    return kExitInputFailed;
  }
  const Outcome r = ExtractOne(handle, o, input, output);
  TQE_Delete(handle);
  // Printed for a failed extraction too, as the size and resolution often help to explain the
  // failure.
  if (r.loaded) {
    const std::string source = r.resolution.source;
    std::printf("image:    %s (%s, %d x %d, %d dpi%s)\n", input.c_str(), FormatName(r.image.format),
                r.image.width, r.image.height, r.resolution.dpi,
                source == "file" ? " from the file" : source == "option" ? " from --dpi" : "");
  }
  if (!r.extracted) {
    PrintError(kProgram, input.string(), r.status);
    return kExitInputFailed;
  }
  std::printf("status:   %s\n", r.status.c_str());
  std::printf("minutiae: %d", r.minutiae);
  if (r.dropped > 0) {
    std::printf(" (%d more dropped to fit the size limit of %d bytes; --size-limit 1024 keeps more)",
                r.dropped, o.sizeLimit);
  }
  std::printf("\nquality:  %d\n", r.quality);
  if (r.rated) std::printf("nfiq:     class %d (score %d)\n", r.nfiq.nfiqClass, r.nfiq.score);
  std::printf("%s %s\n", r.position == TQE_OK ? "position:" : "hint:    ",
              PositionText(r.position).c_str());
  std::printf("template: %s (%d bytes, %s)\n", output.c_str(), r.templateBytes,
              FormatTitle(o.format));
  return kExitOk;
}

// Works in three stages: the inputs and output paths are settled first, then the images run in
// parallel, and the report and totals follow from the stored outcomes. Problems in the first stage
// end the run before any image is read; a failing image does not stop the others.
int ExtractBatch(const ExtractOptions& o) {
  std::vector<fs::path> inputs, outputs;
  std::string error;
  if (!CollectInputs(o.batch.inputs, o.batch.list, o.batch.recursive, &inputs, &error)) {
    PrintError(kProgram, "", error);
    return kExitUsage;
  }
  if (inputs.empty()) {
    PrintError(kProgram, "", "no images to work on");
    return kExitUsage;
  }
  // Without a folder, outputs stays empty and the images are extracted only for their results,
  // such as the report.
  if (!o.outputFolder.empty()) {
    std::error_code ec;
    fs::create_directories(o.outputFolder, ec);
    // Judged by whether the folder exists now, not by the error code.
    if (!fs::is_directory(o.outputFolder, ec)) {
      PrintError(kProgram, o.outputFolder, "cannot create the output folder");
      return kExitInputFailed;
    }
    if (!OutputPaths(inputs, o.outputFolder, TemplateExtension(o.format), &outputs, &error)) {
      PrintError(kProgram, "", error);
      return kExitUsage;
    }
  }
  // Given its full size up front: each task writes only its own element, so threads need no lock
  // and nothing moves in memory. It also keeps the results in input order, whichever image
  // finishes first.
  std::vector<Outcome> outcomes(inputs.size());
  const double start = SecondsSinceStart();
  const int jobs = o.batch.jobs > 0 ? o.batch.jobs : DefaultJobs();
  const bool ran = Batch::Run(inputs.size(), jobs, [&](size_t i, TQE_HANDLE handle) {
    outcomes[i] = ExtractOne(handle, o, inputs[i], outputs.empty() ? fs::path() : outputs[i]);
    // Failures are shown as they happen; the totals follow at the end.
    if (!outcomes[i].extracted) {
      Batch::PrintLine(std::string(kProgram) + ": " + inputs[i].string() + ": " + outcomes[i].status);
    }
  });
  if (!ran) {
    PrintError(kProgram, "", "out of memory");
    return kExitInputFailed;
  }
  const double seconds = SecondsSinceStart() - start;
  int failed = 0, dropped = 0;
  std::vector<ReportRow> rows;
  for (size_t i = 0; i < inputs.size(); ++i) {
    failed += outcomes[i].extracted ? 0 : 1;
    // Counts templates that lost minutiae, not the minutiae.
    dropped += outcomes[i].dropped > 0 ? 1 : 0;
    if (!o.batch.report.empty()) rows.push_back(Row(inputs[i], outcomes[i], o.nfiq));
  }
  bool reportOk = true;
  if (!o.batch.report.empty()) {
    reportOk = WriteReport(o.batch.report, rows, &error);
    if (!reportOk) PrintError(kProgram, o.batch.report, error);
  }
  // Goes to standard error, like the failure lines. The lower bound on the time avoids a division
  // by zero in a very short run.
  std::fprintf(stderr, "%s: %zu extracted, %d failed, %.2f s (%.1f images/s)\n", kProgram,
               inputs.size() - failed, failed, seconds, inputs.size() / std::max(seconds, 1e-9));
  if (dropped > 0) {
    std::fprintf(stderr,
                 "%s: %d templates lost minutiae to the size limit of %d bytes; "
                 "--size-limit 1024 keeps more\n",
                 kProgram, dropped, o.sizeLimit);
  }
  // A report that could not be written makes the run fail even if each image succeeded.
  return failed == 0 && reportOk ? kExitOk : kExitInputFailed;
}

int Main(int argc, char** argv) {
  CLI::App app{"Extracts fingerprint templates from BMP, WSQ, PGM, PNG, JPEG and TIFF images.\n"
               "  tqe-extract IMAGE OUT              one image, one template\n"
               "  tqe-extract -o DIR IMAGE|FOLDER... a template per image, in DIR"};
  SetUpApp(app, kProgram);
  ExtractOptions o;
  AddBatchOptions(app, &o.batch);
  app.add_option("-o,--output", o.outputFolder, "folder for the templates, one per image");
  app.add_option("--format", o.format, "template format")
      ->check(CLI::IsMember({"native", "iso", "ansi"}));
  app.add_option("--dpi", o.dpi, "resolution of every image, whatever its file says")
      ->check(CLI::Range(1, 100000));
  app.add_option("--mode", o.mode, "scanner mode, 1001 to 1012")
      ->check(CLI::Range(TQE_MODE_1001, TQE_MODE_1012));
  app.add_option("--size-limit", o.sizeLimit,
                 "template size limit in bytes, 256 to 1024 (default 384)")
      ->check(CLI::Range(256, kLargestSizeLimit));
  app.add_flag("--nfiq", o.nfiq, "rate each image's NFIQ class too");
  app.add_flag("!--no-contrast-gate", o.contrastGate,
               "accept images in which one grey level covers more than 80 %");
  return RunApp(app, argc, argv, [&] {
    // Two plain names and neither -o nor --list: "a.png a.tpl" is an image and its output. One
    // name, three names, or two with -o are a batch, where each name is an input.
    const bool single = o.outputFolder.empty() && o.batch.list.empty() && o.batch.inputs.size() == 2;
    if (single) return ExtractSingle(o, o.batch.inputs[0], o.batch.inputs[1]);
    return ExtractBatch(o);
  });
}

}  // namespace
}  // namespace tqe::tools

int main(int argc, char** argv) { return tqe::tools::Main(argc, argv); }
