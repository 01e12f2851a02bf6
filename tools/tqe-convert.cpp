// tqe-convert: a fingerprint template in another format.
//
//   tqe-convert IN OUT --to FORMAT [--view N]
//
// FORMAT is native, iso2005, iso2005-card-normal, iso2005-card-compact,
// iso2011, ansi2004 or ansi2009. Without --view every finger view is kept
// (the native format holds the first). OUT is written only when the
// conversion succeeds, and never half.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/matcher_support.h"
#include "tools/output_file.h"
#include "tools/tool_cli.h"
#include "tqematcher.h"

namespace tqe::tools {
namespace {

constexpr const char* kProgram = "tqe-convert";

const std::map<std::string, int> kFormats = {
    {"native", TQM_FORMAT_NATIVE},
    {"iso2005", TQM_FORMAT_ISO2005},
    {"iso2005-card-normal", TQM_FORMAT_ISO2005_CARD_NORMAL},
    {"iso2005-card-compact", TQM_FORMAT_ISO2005_CARD_COMPACT},
    {"iso2011", TQM_FORMAT_ISO2011},
    {"ansi2004", TQM_FORMAT_ANSI2004},
    {"ansi2009", TQM_FORMAT_ANSI2009},
};

int Main(int argc, char** argv) {
  CLI::App app{"Converts a fingerprint template into another format."};
  SetUpApp(app, kProgram);
  std::string in, out;
  int format = 0, view = -1;
  app.add_option("in", in, "the template file")->required();
  app.add_option("out", out, "the file to write")->required();
  app.add_option("--to", format, "the format to write")
      ->required()
      ->transform(CLI::CheckedTransformer(kFormats, CLI::ignore_case));
  app.add_option("--view", view, "the finger view to keep, 0 for the first (default: all)")
      ->check(CLI::NonNegativeNumber);
  return RunApp(app, argc, argv, [&] {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(in, &bytes, &error)) {
      PrintError(kProgram, in, error);
      return kExitInputFailed;
    }
    std::vector<std::uint8_t> converted(TQM_MAX_CONVERTED_BYTES);
    int written = 0;
    const int status =
        bytes.size() > TQM_MAX_TEMPLATE_BYTES || bytes.empty()
            ? TQM_ERR_BAD_TEMPLATE
            : TQM_ConvertTemplate(bytes.data(), static_cast<int>(bytes.size()), view, format,
                                  converted.data(), static_cast<int>(converted.size()), &written);
    if (status != TQM_OK) {
      PrintError(kProgram, in, MatcherStatusText(status));
      return kExitInputFailed;
    }
    converted.resize(static_cast<size_t>(written));
    if (!WriteFileAtomically(out, converted, &error)) {
      PrintError(kProgram, out, error);
      return kExitInputFailed;
    }
    return kExitOk;
  });
}

}  // namespace
}  // namespace tqe::tools

int main(int argc, char** argv) { return tqe::tools::Main(argc, argv); }
