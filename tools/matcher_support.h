// What the matcher library's programs share: the texts of its status codes
// and the reading of a template file into a prepared template.
#pragma once

#include <filesystem>
#include <string>

#include "tqematcher.h"

namespace tqe::tools {

// The text of a matcher library status code.
std::string MatcherStatusText(int status);

// A prepared template of the first view of the template file, or null with
// the reason in *error.
TQM_TEMPLATE PrepareTemplateFile(const std::filesystem::path& path, std::string* error);

}  // namespace tqe::tools
