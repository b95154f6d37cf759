/*
 * Runs CMake to configure and build the web player in a folder of its own per profile, and turns
 * the build tool's output into progress calls. A build first compares a stamp file in that folder
 * with the settings it is about to use, configures when they differ, then builds whether or not it
 * configured. Locking is a separate step: the build takes no lock itself, so the caller must lock
 * first and hold on until it has copied the results. Tool failures come back as errors that end
 * with the last lines of output.
 */
#include "vorn/app/export/webplayer.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

// The last lines of a tool's output: a failed build's cause stands at its end.
std::string webPlayerTail(std::string_view out, size_t lines) {
  // Trimming first keeps trailing blank lines from using up the count. Each round steps back over
  // one newline: for "a\nb\nc" and 2 lines, at goes 5, 3, 1 and the result is "b\nc". Text with
  // fewer lines comes back whole.
  out = strs::TrimSpace(out);
  size_t at = out.size();
  for (size_t n = 0; n < lines && at > 0; ++n) {
    const size_t nl = out.rfind('\n', at - 1);
    if (nl == std::string_view::npos) return std::string(out);
    at = nl;
  }
  return std::string(out.substr(at == 0 ? 0 : at + 1));
}

errs::Error webPlayerFailed(std::string_view what, const bootstrap::ToolRun& r) {
  // The run's own error text is used only when the tool printed nothing; otherwise the output says
  // more.
  const std::string out = r.Err && r.Output.empty() ? r.Err.Text() : r.Output;
  return errs::New("build.failed", std::string(what) + ":\n" + webPlayerTail(out, 40));
}

}  // namespace

void webBuildSteps(std::string& rest, std::string_view piece, const std::function<void(int, int)>& fn) {
  rest.append(piece);
  size_t start = 0;
  // A carriage return ends a line too, as terminals redraw status lines with it; the empty line
  // inside "\r\n" fails the '[' test.
  for (size_t nl; (nl = rest.find_first_of("\r\n", start)) != std::string::npos; start = nl + 1) {
    std::string_view line = std::string_view(rest).substr(start, nl - start);
    if (!line.starts_with('[')) continue;
    const size_t slash = line.find('/'), close = line.find(']');
    if (slash == std::string_view::npos || close == std::string_view::npos || slash > close) continue;
    int done = 0, total = 0;
    // Both numbers must fill their whole field, so "[x/3]" is passed over, as are "[3/2]" and
    // "[1/0]" by the range checks.
    const auto a = std::from_chars(line.data() + 1, line.data() + slash, done);
    const auto b = std::from_chars(line.data() + slash + 1, line.data() + close, total);
    if (a.ec != std::errc() || a.ptr != line.data() + slash || b.ec != std::errc() || b.ptr != line.data() + close ||
        total <= 0 || done < 0 || done > total)
      continue;
    fn(done, total);
  }
  // Only the unfinished line stays for the next piece: "[2/3] Build" waits here until "ing b.o\n"
  // completes it. Erasing after the loop keeps the views into rest valid.
  rest.erase(0, start);
}

std::string WebLibrariesDir(const WebLibraries& w) { return strs::Join({w.Engine, ".cache", "web", w.Profile}); }

errs::Result<WebBuildLock> LockWebLibraries(const WebLibraries& w, const std::function<void()>& waiting) {
  auto lock = bootstrap::LockFolder(WebLibrariesDir(w), waiting);
  if (!lock) return std::unexpected(errs::Wrap("vfs.io", "cannot lock the web player's build folder", lock.error()));
  return lock;
}

errs::Result<std::string> BuildWebLibraries(const WebLibraries& w) {
  const std::string dir = WebLibrariesDir(w);
  if (auto ok = project::MakeDirs(dir); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot create the web player's build folder", ok.error()));
  // A profile other than "release" builds as RelWithDebInfo.
  std::vector<std::string> configure{"-S", w.Engine, "-B", dir, "-DCMAKE_TOOLCHAIN_FILE=" + w.ToolchainFile,
                                     "-DVORN_WEB=ON",
                                     std::string("-DCMAKE_BUILD_TYPE=") + (w.Profile == "release" ? "Release" : "RelWithDebInfo"),
                                     "-DVORN_HOST_BUILD=" + w.HostBuild, "-DVORN_WEB_DEPS=" + w.Deps};
  // The configuration holds while the engine build and every setting above stay the same.
  std::string stampText = w.HostIdentity;
  // The stamp is composed before the generator is added below; otherwise a first configure's stamp
  // would never match the next run's.
  for (const auto& a : configure) stampText += "\n" + a;
  const std::string stamp = strs::Join({dir, "vorn-configure"});
  const std::string cacheFile = strs::Join({dir, "CMakeCache.txt"});
  auto old = project::ReadFile(stamp);
  if (!old || *old != stampText || !project::Exists(cacheFile)) {
    // A failed configure must not leave the old stamp standing over a changed tree.
    std::error_code ec;
    std::filesystem::remove(stamp, ec);
    if (!project::Exists(cacheFile)) {
      // The generator is named only for a new tree, since CMake refuses one that differs from the
      // cached choice.
      configure.push_back("-G");
      configure.push_back("Ninja");
    }
    bootstrap::ToolRun r = bootstrap::runTool("cmake", configure, w.Engine);
    if (r.Err || r.Status != 0) return std::unexpected(webPlayerFailed("cmake configure of the web player failed", r));
    // Written only after a successful configure, so a failed one is tried again next time.
    if (auto ok = project::WriteFile(stamp, stampText); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot write the web player's build stamp", ok.error()));
  }
  // The link runs Emscripten's JavaScript optimiser, which needs Debian's node modules
  // when the Node.js on PATH is not Debian's own build. The build alone gets them: this
  // process's environment stays as it was.
  std::vector<std::string> env;
  if (const char* np = std::getenv("NODE_PATH"); (np == nullptr || *np == 0) && project::Exists("/usr/share/nodejs"))
    env.emplace_back("NODE_PATH=/usr/share/nodejs");
  const std::vector<std::string> build = bootstrap::BuildArgs(dir, w.Target, w.Jobs);
  std::string rest;
  std::function<void(std::string_view)> output;
  // Without a Progress callback, output stays empty. The lambda refers to rest, which must outlive
  // the run.
  if (w.Progress) output = [&](std::string_view piece) { webBuildSteps(rest, piece, w.Progress); };
  bootstrap::ToolRun r = bootstrap::runTool("cmake", build, w.Engine, env, output);
  if (r.Err || r.Status != 0) return std::unexpected(webPlayerFailed("cmake build of the web player failed", r));
  return dir;
}

}  // namespace vorn::app::exporter
