/*
 * Tests whether this machine has what an export needs before the player is built. toolchain goes
 * through the engine tree and cmake, then takes one of two ways: emcc for the web, or a C compiler
 * and SDL2 for the other targets. It stops at the first thing missing, with an error that tells
 * the user how to get it.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/export/job.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

std::string buildUpper(std::string s) {
  // toupper is undefined for negative values, which a plain char can have, hence the cast.
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Debian's libsdl2-dev ships the static library for the host.
constexpr std::string_view hostSDLDir = "/usr/lib/x86_64-linux-gnu";

bool buildHoldsSDL(const std::string& dir) {
  return project::Exists(strs::Join({dir, "libSDL2.a"})) || project::Exists(strs::Join({dir, "SDL2.lib"}));
}

}  // namespace

// The option wins over the environment. For System "linux" and Arch "amd64" the variable is
// CC_LINUX_AMD64; an empty result means that none was named.
std::string job::compiler() const {
  if (!opt.Compiler.empty()) return opt.Compiler;
  const char* env = std::getenv(("CC_" + buildUpper(target.System) + "_" + buildUpper(target.Arch)).c_str());
  return env ? env : "";
}

errs::Status job::toolchain() {
  if (opt.Engine.empty())
    return std::unexpected(errs::New("build.failed", "export needs the engine source tree, pass --engine or set VORN_ROOT"));
  if (bootstrap::lookPath("cmake").empty())
    return std::unexpected(errs::New("build.failed",
                                     "export needs cmake on this machine to build the runtime player (the exported "
                                     "game does not), see docs/export.md"));
  // The web way ends here: it needs neither the compiler setting nor the SDL2 library looked for
  // below.
  if (target.Web()) {
    const std::string emcc = bootstrap::lookPath("emcc");
    if (emcc.empty())
      return std::unexpected(errs::New("build.failed",
                                       "exporting to the web needs Emscripten's emcc in PATH (the exported game does "
                                       "not), see docs/export.md"));
    toolRoot = strs::Dir(emcc);
    return {};
  }
  const std::string cc = compiler();
  // Only a host target may go on without a named compiler.
  if (cc.empty()) {
    if (!target.Host())
      return std::unexpected(errs::New(
          "build.failed", "exporting to " + target.String() + " from linux/amd64 needs a C compiler for the target: pass "
                              "--cc or set CC_" + buildUpper(target.System) + "_" + buildUpper(target.Arch) +
                              " (mingw, zig cc or osxcross), see docs/export.md"));
  } else {
    // Only the first word is looked up, so "zig cc" needs zig in PATH. Trimming keeps a leading
    // space from making that word empty.
    const auto words = strs::Split(strs::TrimSpace(cc), " ");
    if (words.empty() || words[0].empty() || bootstrap::lookPath(words[0]).empty())
      return std::unexpected(errs::New("build.failed", "the C compiler " + cc + " is not in PATH"));
  }
  const std::string lib =
      strs::Join({opt.Engine, ".cache", "native", target.System + "_" + target.Arch, "lib"});
  // The engine's cache has one folder per target, while the system folder holds the host's library
  // and so counts only for a host target.
  if (buildHoldsSDL(lib) || (target.Host() && buildHoldsSDL(std::string(hostSDLDir)))) return {};
  const std::string hint = target.Host() ? std::string("apt-get install libsdl2-dev")
                                         : "VORN_TARGET_OS=" + target.System + " VORN_TARGET_ARCH=" + target.Arch +
                                               " CC='" + cc + "' make bootstrap";
  return std::unexpected(errs::New("build.failed",
                                   "SDL2 for " + target.String() + " is not built; run `" + hint + "` in " + opt.Engine,
                                   errs::F("lib", lib)));
}

errs::Status job::build() {
  return std::unexpected(
      errs::New("build.failed", "this engine build cannot build the runtime player for " + target.String() + " yet"));
}

}  // namespace vorn::app::exporter
