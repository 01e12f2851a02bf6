// What every command-line program shares: the library's version text, the
// exit codes, the option parser set up with --help and --version, and error
// messages that name the file and the reason.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tqe::tools {

// Exit status of every program.
enum ExitCode : int {
  kExitOk = 0,           // everything succeeded
  kExitInputFailed = 1,  // at least one input or output failed
  kExitUsage = 2,        // the command line was wrong; nothing was done
};

// The library's version text, as the handle reports it.
std::string LibraryVersion();

// Sets app up with the program's name and description, and --version
// printing "NAME (TQExtractor VERSION)".
void SetUpApp(CLI::App& app, const std::string& name);

// Parses the command line into app and runs body. --help and --version
// exit 0, a bad option or argument 2 (with the parser's message on standard
// error), otherwise the exit code body returns.
int RunApp(CLI::App& app, int argc, char** argv, const std::function<int()>& body);

// The text of a library status code.
std::string StatusText(int status);

// "PROGRAM: PATH: REASON" on standard error; an empty path leaves it out.
void PrintError(std::string_view program, std::string_view path, std::string_view reason);

}  // namespace tqe::tools

namespace tqe::tools {

// The options of every program that works on a batch of images.
struct BatchOptions {
  std::vector<std::string> inputs;  // files and folders
  std::string list;                 // a file of paths, one a line
  bool recursive = false;
  int jobs = 0;  // 0: DefaultJobs()
  std::string report;
};

// Adds INPUT..., -l, -r, -j and, with withReport, --report to app.
void AddBatchOptions(CLI::App& app, BatchOptions* options, bool withReport = true);

}  // namespace tqe::tools
