// The web player's libraries: the engine's player set (the runtime player, the run host
// and the built-in modules with what they build on) configured with Emscripten's CMake
// toolchain file and -DVORN_WEB=ON into the engine tree's cache, .cache/web/<profile>, and
// built there. The configuration is kept while the engine build, the profile and the
// third-party prefix stay the same, so a second export only asks the build tool, which
// finds everything built.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::app::exporter {

struct WebLibraries {
  std::string Engine;         // the engine source tree
  std::string Profile;        // "debug" or "release"
  std::string HostBuild;      // the engine's native build (its baked fonts, icons and materials)
  std::string HostIdentity;   // that build's identity (its SDK's)
  std::string ToolchainFile;  // Emscripten's cmake/Modules/Platform/Emscripten.cmake
  std::string Deps;           // the third-party libraries built for the web (a prefix)
  std::string Target = "vorn_web_player";  // what to build: the set, or the game linked with it
  int Jobs = 0;  // compilers at once; 0: bootstrap::BuildJobs()
  // Called as the build tool finishes its steps (done of total), when it has work to do.
  std::function<void(int done, int total)> Progress;
};

// The step counts of a build tool's status lines ("[12/3250] Building …") in a piece of
// its output, carried over pieces by rest (the unfinished last line); calls fn for each.
void webBuildSteps(std::string& rest, std::string_view piece, const std::function<void(int, int)>& fn);

// The folder of the web player set's build: <engine>/.cache/web/<profile>.
std::string WebLibrariesDir(const WebLibraries& w);

// Configures (when anything it depends on changed) and builds the player set (or Target);
// the build folder, or the tool's error with the tail of its output. Call it holding the
// folder's lock.
core::errs::Result<std::string> BuildWebLibraries(const WebLibraries& w);

// The lock of a web player build folder: every export of the engine tree builds its web
// runtime in the same folder, and two builds at once would link one module over the other.
// Held from the build until the export has copied what it needs out of the folder; an
// export that finds it held waits.
using WebBuildLock = bootstrap::FolderLock;

// Waits for and takes the lock of the build folder of w (a file beside the folder);
// waiting, when given, is called before a wait for another holder.
core::errs::Result<WebBuildLock> LockWebLibraries(const WebLibraries& w, const std::function<void()>& waiting = {});

}  // namespace vorn::app::exporter
