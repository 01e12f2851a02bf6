// The batch report: one row per input, as CSV with a header line, or as JSON
// lines when the file name ends in ".jsonl". Rows are kept in input order
// and the file is written once, complete, at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tqe::tools {

struct ReportField {
  std::string name;
  std::string value;
  bool number = false;  // unquoted in JSON; an empty number is JSON null
};
using ReportRow = std::vector<ReportField>;

// A text field and a number field.
ReportField TextField(std::string name, std::string value);
ReportField NumberField(std::string name, long long value);
ReportField NumberField(std::string name, const std::string& value);

// The report's text for rows (all with the same fields), in the format
// path's name asks for.
std::string FormatReport(const std::filesystem::path& path, const std::vector<ReportRow>& rows);

// Writes the report of rows to path, whole or not at all; false with the
// reason in *error.
bool WriteReport(const std::filesystem::path& path, const std::vector<ReportRow>& rows,
                 std::string* error);

}  // namespace tqe::tools
