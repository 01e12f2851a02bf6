/*
 * Turns rows of named fields into the text of a report and writes it out. WriteReport has
 * FormatReport build the full text before it touches the disk; FormatReport picks JSON lines or
 * CSV by the path's extension and quotes values through JsonString or CsvValue. The number flag
 * that TextField and NumberField set matters to the JSON branch only.
 */
#include "tools/report.h"

#include <cstdio>

#include "tools/output_file.h"

namespace tqe::tools {

namespace {

// Quotes inside are doubled and the whole is wrapped in quotes: a,"b" becomes "a,""b""".
std::string CsvValue(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonString(const std::string& value) {
  std::string out = "\"";
  for (const char c : value) {
    // Unsigned, because a plain char may be negative, and bytes from 0x80 up, as in UTF-8 text,
    // must not pass for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

ReportField TextField(std::string name, std::string value) {
  return {std::move(name), std::move(value), false};
}
ReportField NumberField(std::string name, long long value) {
  return {std::move(name), std::to_string(value), true};
}
// The text goes into JSON unquoted, so it must be a valid number or empty.
ReportField NumberField(std::string name, const std::string& value) {
  return {std::move(name), value, true};
}

std::string FormatReport(const std::filesystem::path& path, const std::vector<ReportRow>& rows) {
  std::string text;
  if (path.extension() == ".jsonl") {
    for (const ReportRow& row : rows) {
      text += '{';
      for (size_t i = 0; i < row.size(); ++i) {
        const ReportField& f = row[i];
        if (i) text += ", ";
        text += JsonString(f.name);
        text += ": ";
        text += f.number ? (f.value.empty() ? "null" : f.value) : JsonString(f.value);
      }
      text += "}\n";
    }
    return text;
  }
  if (rows.empty()) return text;
  // The header comes from the first row alone, so later rows must hold the same fields in the same
  // order.
  for (size_t i = 0; i < rows[0].size(); ++i) {
    if (i) text += ',';
    text += rows[0][i].name;
  }
  text += '\n';
  for (const ReportRow& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) text += ',';
      text += CsvValue(row[i].value);
    }
    text += '\n';
  }
  return text;
}

bool WriteReport(const std::filesystem::path& path, const std::vector<ReportRow>& rows,
                 std::string* error) {
  const std::string text = FormatReport(path, rows);
  return WriteFileAtomically(
      path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error);
}

}  // namespace tqe::tools
