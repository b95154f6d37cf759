// Projects with native modules: C++ sources in the project's "native" folder, built with
// the project's CMake file against the engine's SDK (vorn/sdk) into a program of the
// project's own that the command line runs instead of running the project in-process.
// This package writes the generated entry programs under ".vorn/generated", computes a
// content key over every build input, builds the program into the key's folder of
// ".vorn/build" and reuses it while the key holds, prunes older builds, and runs the two
// short-lived helper programs (the icon audit and the bindings manifest).
//
// The engine's libraries are never built by a project: they come from the SDK of an
// engine build (the build this program was made by, or one made once in the engine
// tree's cache), and a project build compiles only its generated main and native sources
// and links.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::core::log {
class Logger;
}

namespace vorn::app::bootstrap {

inline constexpr int KindGame = 0;
inline constexpr int KindManifest = 2;
inline constexpr int KindIcons = 3;

// Folders the input walk never enters.
inline constexpr std::string_view skipDirs[] = {".git", ".cache", ".vorn", ".idea", ".vscode", "testdata",
                                                "node_modules", "exports"};

// Whether the project needs a native build: native set and a native source directly in
// its "native" folder.
bool NeedsNative(const project::Project& p);
// Writes the kind's entry program (main.cpp and its CMakeLists.txt); the main's path.
core::errs::Result<std::string> Generate(const project::Project& p, int kind);
// The content key of a build: 16 lowercase hexadecimal digits.
core::errs::Result<std::string> CacheKey(const project::Project& p, std::string_view os, std::string_view arch,
                                         std::span<const std::string> tags, std::string_view version);
// Builds (or reuses) the program; the executable's path.
core::errs::Result<std::string> Build(const project::Project& p, std::string_view os, std::string_view arch,
                                      std::span<const std::string> tags, int kind, std::string_view version,
                                      std::shared_ptr<core::log::Logger> log);

// The icons helper: built, run once from the project folder with its output on out, and
// deleted. Its status, 2 with the error.
std::pair<int, core::errs::Error> RunIcons(const project::Project& p, std::string_view version, std::ostream& out);
// Where the bindings manifest of a key is cached.
std::string ManifestPath(const project::Project& p, std::string_view key);
// The bindings manifest of the built-in and the native modules, built once per key.
core::errs::Result<std::string> BuildManifest(const project::Project& p, std::string_view version,
                                              std::shared_ptr<core::log::Logger> log);

// An exclusive lock on a build folder that several processes may build in at once: a file
// beside it ("<folder>.lock"). Released when the lock goes, or its process ends.
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FolderLock& operator=(FolderLock&& o) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Waits for and takes the lock of folder (whose parent is made when missing); waiting,
// when given, is called once before the wait when another holder has it.
core::errs::Result<FolderLock> LockFolder(const std::string& folder, const std::function<void()>& waiting = {});

// The SDK a build uses: its folder and its libraries' identity.
struct SDK {
  std::string Dir, Identity;
};
core::errs::Result<SDK> FindSDK(const project::Project& p);

// A tool run to its end: the exit status (-1 when a signal ended it) and everything it
// wrote to its standard output and error, or why it could not be started.
struct ToolRun {
  int Status = 0;
  std::string Output;
  core::errs::Error Err;
};
// Runs the tool in dir with this process's environment plus env ("NAME=value" entries,
// each replacing a variable of that name for the tool alone); output, when given, sees
// each piece of the output as it arrives (a long build's progress).
ToolRun runTool(const std::string& program, std::span<const std::string> args, const std::string& dir,
                std::span<const std::string> env = {}, const std::function<void(std::string_view)>& output = {});

// How many jobs a build started here runs at once: VORN_BUILD_JOBS when it holds a
// positive number, else the machine's cores. Never unbounded: a build of the engine's SDK
// at the generator's own parallelism can take more memory than the machine has.
int BuildJobs();
// The arguments of "cmake" that build one target of a configured tree at jobs when it is
// positive, else at BuildJobs().
std::vector<std::string> BuildArgs(const std::string& tree, std::string_view target, int jobs = 0);

// A program folder: its main (written as given) and the CMake file that builds it with
// the project's native sources against the SDK, each written only when it differs.
core::errs::Status WriteProgram(const std::string& folder, const std::string& main);
// The folder of an SDK made already, for a compile against its headers and flags that
// links nothing: this program's own build's, else the one in the cache of the engine tree
// at root; never builds one. Empty when neither is there.
std::string MadeSDK(const std::string& root);
// Compiles the C++ source as one object against the SDK in sdk, with the flags every
// engine file is built with and warnings as errors, in the folder (a CMake tree of its
// own is made below it): the status and what the toolchain printed.
ToolRun CompileObject(const std::string& sdk, const std::string& folder, std::string_view source);
// Configures the CMake tree of a program folder and builds the program as out/name.
ToolRun BuildProgram(const project::Project& p, const std::string& folder, const std::string& tree,
                     std::span<const std::string> tags, const std::string& out, const std::string& name);

namespace internal {
// Removes all but the keep - 1 newest build folders other than current (folders named by
// a key only).
void pruneBuilds(const std::string& dir, const std::string& current, int keep);
// Whether a folder name is a cache key.
bool isKey(std::string_view name);
}  // namespace internal

}  // namespace vorn::app::bootstrap
