/*
 * Reads and writes whole files through system calls and reports failures as text. A write creates
 * a temporary file, fills it, sets its mode, closes it and renames it, in that order; the first
 * recorded error code is the one reported.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace tqe::tools {

namespace fs = std::filesystem;

namespace {

std::string SystemError(int code) { return std::generic_category().message(code); }

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked, so the loop goes on with the rest. A call interrupted
    // by a signal before writing anything is repeated with the same bytes.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                         std::string* error) {
  // The temporary file goes into the target's own folder because rename cannot cross file systems.
  // A bare file name has no parent, hence ".".
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".XXXXXX";
  const std::string name = (folder / hidden).string();
  // mkstemp replaces the X's in place, so it needs a writable, null-terminated copy; the rename
  // below uses the resulting name.
  std::vector<char> temporary(name.begin(), name.end());
  temporary.push_back('\0');
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    *error = "cannot create a file in " + folder.string() + ": " + SystemError(errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  // Saved at once, as the calls below may change errno.
  int code = ok ? 0 : errno;
  // The temporary file is created 0600; give the result the usual mode. The
  // process's mask is read once, as reading it means setting it.
  static const mode_t mask = [] {
    // A mask of 022, for example, gives the finished file mode 0644.
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  ::fchmod(fd, 0666 & ~mask);
  // close can report a delayed write error, so it is checked before the rename. Its code counts
  // only when the writing itself succeeded.
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && std::rename(temporary.data(), path.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temporary.data());
    *error = "cannot write: " + SystemError(code);
  }
  return ok;
}

bool IsSameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // This compares the files themselves, so two hard links to one file match. The comparison of
  // resolved paths below serves names that do not exist yet.
  if (fs::equivalent(a, b, ec)) return true;
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

bool ReadWholeFile(const fs::path& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    *error = "no such file";
    return false;
  }
  if (fs::is_directory(status)) {
    *error = "is a folder, not a file";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = "cannot open: " + SystemError(errno);
    return false;
  }
  bytes->clear();
  std::uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  const bool failed = std::ferror(file) != 0;
  const int code = errno;
  std::fclose(file);
  if (failed) {
    *error = "cannot read: " + SystemError(code);
    return false;
  }
  return true;
}

}  // namespace tqe::tools
