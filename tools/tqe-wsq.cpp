// tqe-wsq: WSQ compression of fingerprint images, and back.
//
//   tqe-wsq encode IN OUT.wsq [--rate R]       any image the tools read to WSQ
//   tqe-wsq encode -o DIR IN|FOLDER...         NAME.wsq for each image
//   tqe-wsq decode IN.wsq OUT                  OUT's extension: .pgm, .bmp or .png
//   tqe-wsq decode -o DIR [--to pgm|bmp|png] IN|FOLDER...
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "module/wsq_images.h"
#include "tools/batch.h"
#include "tools/image_reader.h"
#include "tools/image_writers.h"
#include "tools/input_list.h"
#include "tools/output_file.h"
#include "tools/tool_cli.h"

namespace tqe::tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "tqe-wsq";

struct WsqOptions {
  BatchOptions batch;
  std::string outputFolder;
  float rate = 0.75f;
  std::string to = "pgm";
};

// Encodes the image at input as WSQ into bytes, with the library's encoder
// and no comment of its own; false with the reason in *error.
bool Encode(const fs::path& input, float rate, std::vector<std::uint8_t>* bytes,
            std::string* error) {
  GreyImage image;
  if (!LoadGreyImage(input, &image, error)) return false;
  if (!EncodeWsqLocked(image.pixels.data(), image.width, image.height, rate, "", *bytes)) {
    *error = "the WSQ encoder cannot encode this image at rate " + std::to_string(rate);
    return false;
  }
  return true;
}

bool Decode(const fs::path& input, const fs::path& output, std::vector<std::uint8_t>* bytes,
            std::string* error) {
  GreyImage image;
  if (!LoadGreyImage(input, &image, error)) return false;
  if (image.format != ImageFormat::kWsq) {
    *error = std::string("not a WSQ file but ") + FormatName(image.format);
    return false;
  }
  return EncodeGreyImage(output, image.pixels, image.width, image.height, bytes, error);
}

// Runs the conversion on one input or on a batch; returns the exit code.
int Convert(const WsqOptions& o, bool encode) {
  const auto convert = [&](const fs::path& input, const fs::path& output) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    bool ok = encode ? Encode(input, o.rate, &bytes, &error) : Decode(input, output, &bytes, &error);
    if (ok && !WriteFileAtomically(output, bytes, &error)) {
      Batch::PrintLine(std::string(kProgram) + ": " + output.string() + ": " + error);
      return false;
    }
    if (!ok) Batch::PrintLine(std::string(kProgram) + ": " + input.string() + ": " + error);
    return ok;
  };
  if (o.outputFolder.empty()) {
    if (o.batch.inputs.size() != 2 || !o.batch.list.empty()) {
      PrintError(kProgram, "", "give IN OUT, or -o DIR and the inputs");
      return kExitUsage;
    }
    const fs::path input = o.batch.inputs[0], output = o.batch.inputs[1];
    if (IsSameFile(input, output)) {
      PrintError(kProgram, output.string(), "refusing to overwrite the input");
      return kExitUsage;
    }
    if (!encode && !IsGreyOutputName(output)) {
      PrintError(kProgram, output.string(), "the output name must end in .pgm, .bmp or .png");
      return kExitUsage;
    }
    return convert(input, output) ? kExitOk : kExitInputFailed;
  }
  std::vector<fs::path> inputs, outputs;
  std::string error;
  if (!CollectInputs(o.batch.inputs, o.batch.list, o.batch.recursive, &inputs, &error)) {
    PrintError(kProgram, "", error);
    return kExitUsage;
  }
  std::error_code ec;
  fs::create_directories(o.outputFolder, ec);
  if (!OutputPaths(inputs, o.outputFolder, encode ? ".wsq" : "." + o.to, &outputs, &error)) {
    PrintError(kProgram, "", error);
    return kExitUsage;
  }
  std::vector<char> ok(inputs.size(), 0);
  Batch::Run(inputs.size(), o.batch.jobs > 0 ? o.batch.jobs : DefaultJobs(),
             [&](size_t i, TQE_HANDLE) { ok[i] = convert(inputs[i], outputs[i]); });
  return std::find(ok.begin(), ok.end(), 0) == ok.end() ? kExitOk : kExitInputFailed;
}

int Main(int argc, char** argv) {
  CLI::App app{"WSQ compression of fingerprint images, and back."};
  SetUpApp(app, kProgram);
  app.require_subcommand(1);
  WsqOptions o;
  CLI::App* encode = app.add_subcommand("encode", "any image the tools read to WSQ");
  CLI::App* decode = app.add_subcommand("decode", "WSQ to PGM, BMP or PNG");
  for (CLI::App* command : {encode, decode}) {
    AddBatchOptions(*command, &o.batch, false);
    command->add_option("-o,--output", o.outputFolder, "folder for the outputs, one per input");
  }
  encode->add_option("--rate", o.rate, "bits per pixel (default 0.75)")
      ->check(CLI::Range(0.01f, 8.0f));
  decode->add_option("--to", o.to, "output format in a batch (default pgm)")
      ->check(CLI::IsMember({"pgm", "bmp", "png"}));
  return RunApp(app, argc, argv, [&] { return Convert(o, encode->parsed()); });
}

}  // namespace
}  // namespace tqe::tools

int main(int argc, char** argv) { return tqe::tools::Main(argc, argv); }
