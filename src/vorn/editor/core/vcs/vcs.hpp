// Version control through the git program, run as a child process: the work tree that
// holds the project, the project's changed files, a file at a revision and its commits.
// No git library is linked.
//
// Rules:
//  1. A project's own repository must not make the editor run commands: every call sets
//     core.fsmonitor off, takes no optional locks, reads a null standard input, and puts
//     revisions after --end-of-options and paths after --.
//  2. Standard output and standard error are drained together, so a chatty child never
//     blocks on a full pipe; after 10 seconds the child is killed and reaped.
//  3. The provider holds nothing that changes: its calls may run on background tasks and
//     in parallel.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::vcs {

namespace errs = vorn::core::errs;

enum class FileStatus : uint8_t { Unmodified, Modified, Added, Deleted, Renamed, Untracked, Conflicted };
// "unmodified" … "conflicted".
std::string String(FileStatus s);

struct Commit {
  std::string Hash, Short, Author;
  std::chrono::system_clock::time_point When;
  std::string Subject;
};

class Provider {
 public:
  virtual ~Provider() = default;
  // The file's commits, newest first; count 0 or less asks for 50.
  virtual errs::Result<std::vector<Commit>> Log(std::string_view path, int count) const = 0;
  virtual std::string Name() const = 0;
  virtual std::string Root() const = 0;
  // The file's bytes at a revision ("HEAD" when empty); the path is project-relative.
  virtual errs::Result<std::string> Show(std::string_view rev, std::string_view path) const = 0;
  // Project-relative paths of changed files.
  virtual errs::Result<std::map<std::string, FileStatus>> Status() const = 0;
};

// The git provider of the work tree holding the project folder; null when git is not on
// the search path or the folder is not inside a work tree.
std::unique_ptr<Provider> OpenGit(std::string_view projectDir);

// The file as it is on disk now; a missing file reads as empty.
errs::Result<std::string> ReadWorking(std::string_view path);

// What the provider reads of git's output, apart for tests.
std::map<std::string, FileStatus> parseStatus(std::string_view out, std::string_view prefix);
std::vector<Commit> parseLog(std::string_view out);
// The project-relative form of a path relative to the top; false when outside.
bool projectPath(std::string_view prefix, std::string& path);

// One git command line: the executable, -C dir, the hardening options, then args.
struct GitRun {
  std::string Out;
  errs::Error Err;
};
GitRun runGit(const std::string& bin, const std::string& dir, std::span<const std::string> args,
           std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vorn::editor::core::vcs
