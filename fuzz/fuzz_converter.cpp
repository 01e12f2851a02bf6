// The seven-format template converter: a detected format validates as that
// format, an imported template was detectable, and a record exports to every
// format without fault, the standard records within 2048 bytes.
#include <span>

#include "fuzz/fuzz_support.h"
#include "templates/converter/template_converter.h"

using namespace tqe;
using namespace tqe::fuzz;

namespace {
constexpr std::size_t kLongestStandardExport = 2048;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const ConverterFormatCode detected = DetectTemplateFormat(bytes);
  TQE_FUZZ_CHECK(detected >= kConverterNoFormat && detected <= kConverterIso2011);
  if (detected != kConverterNoFormat) TQE_FUZZ_CHECK(ValidateTemplate(detected, bytes));
  for (int code = kConverterAnsi2004; code <= kConverterIso2011; ++code) ValidateTemplate(code, bytes);

  const std::unique_ptr<MultiViewMinutiaeRecord> record = ImportTemplate(bytes);
  if (!record) return 0;
  TQE_FUZZ_CHECK(detected != kConverterNoFormat);
  for (int code = kConverterAnsi2004; code <= kConverterIso2011; ++code) {
    const std::vector<std::uint8_t> exported = ExportTemplate(*record, code, 0x5451, 0);
    if (code != kConverterNative) TQE_FUZZ_CHECK(exported.size() <= kLongestStandardExport);
    if (!exported.empty()) ImportTemplate(exported);
  }
  return 0;
}
