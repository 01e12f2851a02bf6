// tqe-quality: the NFIQ class of fingerprint images, with the score and the
// custom score of TQE_GetQualityScoreEx.
//
//   tqe-quality IMAGE|FOLDER...   prints PATH CLASS SCORE CUSTOM per image
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/batch.h"
#include "tools/image_reader.h"
#include "tools/input_list.h"
#include "tools/nfiq_rating.h"
#include "tools/report.h"
#include "tools/tool_cli.h"

namespace tqe::tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "tqe-quality";

// Result of one input. The defaults describe an image that failed, and width, height and rating
// count as results only when ok is true; status is text for the report in both cases.
struct Rated {
  bool ok = false;
  std::string status;
  int width = 0, height = 0;
  NfiqRating rating;
};

// Loading comes first, and its failure returns early with the loader's reason in status and a size
// of 0 by 0. The size is stored before rating, so it is set even when the rating then fails.
Rated RateOne(TQE_HANDLE handle, const fs::path& input) {
  Rated r;
  GreyImage image;
  if (!LoadGreyImage(input, &image, &r.status)) return r;
  r.width = image.width;
  r.height = image.height;
  r.ok = RateNfiq(handle, image, &r.rating);
  r.status = r.ok ? StatusText(TQE_OK) : "the library cannot rate this image";
  return r;
}

int Main(int argc, char** argv) {
  CLI::App app{"Rates fingerprint images by their NFIQ class (1 best to 5 worst).\n"
               "Prints PATH CLASS SCORE CUSTOM per image."};
  SetUpApp(app, kProgram);
  BatchOptions o;
  AddBatchOptions(app, &o);
  return RunApp(app, argc, argv, [&] {
    std::vector<fs::path> inputs;
    std::string error;
    if (!CollectInputs(o.inputs, o.list, o.recursive, &inputs, &error)) {
      PrintError(kProgram, "", error);
      return kExitUsage;
    }
    if (inputs.empty()) {
      PrintError(kProgram, "", "no images to rate");
      return kExitUsage;
    }
    // Sized in full before the batch starts, so each job writes only the element of its own index
    // and the later loop can print in input order, whatever order the jobs finish in.
    std::vector<Rated> rated(inputs.size());
    const bool ran = Batch::Run(inputs.size(), o.jobs > 0 ? o.jobs : DefaultJobs(),
                                [&](size_t i, TQE_HANDLE handle) {
                                  rated[i] = RateOne(handle, inputs[i]);
                                  if (!rated[i].ok) {
                                    Batch::PrintLine(std::string(kProgram) + ": " +
                                                     inputs[i].string() + ": " + rated[i].status);
                                  }
                                });
    // Leaves before any rating is printed or any report is written.
    if (!ran) {
      PrintError(kProgram, "", "out of memory");
      return kExitInputFailed;
    }
    int failed = 0;
    std::vector<ReportRow> rows;
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Rated& r = rated[i];
      if (r.ok) {
        std::printf("%s %d %d %d\n", inputs[i].c_str(), r.rating.nfiqClass, r.rating.score,
                    r.rating.custom);
      } else {
        ++failed;
      }
      // Gives empty text for a failed image, so its zeros cannot pass for measurements. An image
      // that loads as 300 by 400 but cannot be rated gets an empty width and height too.
      const auto number = [&](int v) { return r.ok ? std::to_string(v) : std::string(); };
      // Failed images get a row as well: with 10 inputs and 1 failure, the report has 10 rows and
      // the standard output 9 lines.
      rows.push_back({TextField("path", inputs[i].string()), TextField("status", r.status),
                      NumberField("width", number(r.width)),
                      NumberField("height", number(r.height)),
                      NumberField("nfiq_class", number(r.rating.nfiqClass)),
                      NumberField("score", number(r.rating.score)),
                      NumberField("custom", number(r.rating.custom))});
    }
    // The rating lines are already printed here, so a report that cannot be written changes only
    // the exit code.
    if (!o.report.empty()) {
      if (!WriteReport(o.report, rows, &error)) {
        PrintError(kProgram, o.report, error);
        return kExitInputFailed;
      }
    }
    return failed == 0 ? kExitOk : kExitInputFailed;
  });
}

}  // namespace
}  // namespace tqe::tools

int main(int argc, char** argv) { return tqe::tools::Main(argc, argv); }
