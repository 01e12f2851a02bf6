/*
 * Gives the command-line programs their common start and their common messages. A program names
 * its app with SetUpApp, adds its options and hands its work to RunApp, which calls it only after
 * the command line has parsed.
 */
#include "tools/tool_cli.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "tqextractor.h"

namespace tqe::tools {

std::string LibraryVersion() {
  TQE_HANDLE handle = nullptr;
  if (TQE_Create(&handle) != TQE_OK) return "unknown";
  char text[18] = {};
  const int status = TQE_GetParameter(handle, TQE_PARAM_VERSION, text);
  TQE_Delete(handle);
  if (status != TQE_OK) return "unknown";
  // Ends the text even if the library filled the whole buffer.
  text[sizeof text - 1] = '\0';
  return text;
}

void SetUpApp(CLI::App& app, const std::string& name) {
  app.name(name);
  app.set_version_flag("--version", name + " (TQExtractor " + LibraryVersion() + ")");
}

int RunApp(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for the message it prints; the parser's own exit code is dropped in favour of
    // kExitUsage.
    app.exit(e);
    return kExitUsage;
  }
  return body();
}

std::string StatusText(int status) {
  char text[TQE_STATUS_TEXT_BYTES] = {};
  TQE_GetErrorString(status, text);
  return text;
}

// The line is put together first and written with one call, which keeps its parts together when
// several threads report.
void PrintError(std::string_view program, std::string_view path, std::string_view reason) {
  std::string line(program);
  line += ": ";
  if (!path.empty()) {
    line += path;
    line += ": ";
  }
  line += reason;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace tqe::tools

namespace tqe::tools {

void AddBatchOptions(CLI::App& app, BatchOptions* options, bool withReport) {
  app.add_option("inputs", options->inputs, "image files, and folders whose image files to take");
  app.add_option("-l,--list", options->list, "a file naming one image a line");
  app.add_flag("-r,--recursive", options->recursive, "take the images of subfolders too");
  // The range applies to values the user gives, so jobs stays 0 only when the option is absent.
  app.add_option("-j,--jobs", options->jobs, "threads (default: the number of cores)")
      ->check(CLI::Range(1, 1024));
  if (!withReport) return;
  app.add_option("--report", options->report,
                 "write a report, CSV or JSON lines when the name ends in .jsonl");
}

}  // namespace tqe::tools
