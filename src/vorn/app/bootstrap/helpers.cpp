// The two helper programs: the icon audit and the bindings manifest of the built-in
// modules with the project's native ones, built from their generated entry programs, run
// once and removed.
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::bootstrap {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;
namespace log = vorn::core::log;

namespace bootstrapdetail {
// Both callers expect the finished program at out joined with name, and start it from there.
ToolRun cmakeBuild(const project::Project& p, int kind, std::span<const std::string> tags, const SDK& sdk,
                   const std::string& out, const std::string& name);
}  // namespace bootstrapdetail

namespace helpersdetail {

// Given to both CacheKey and cmakeBuild, so the key always describes the tags the helper is really
// built with.
const std::vector<std::string> kHelperTags{"vorn_nonative"};

// Deletes the file on every way out of the scope. The error_code overload keeps the destructor
// from throwing, and a file that was never built is no error.
struct removeOnExit {
  std::string path;
  ~removeOnExit() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

}  // namespace helpersdetail

// Returns code 2 with an error when the helper cannot be prepared, built or started. Otherwise the
// code is the helper's own exit status with no error, so a failed audit reaches the caller as a
// result together with its output.
std::pair<int, errs::Error> RunIcons(const project::Project& p, std::string_view version, std::ostream& out) {
  namespace hd = helpersdetail;
  // The suffix keeps this key apart from the manifest helper's. Here the key only names the
  // program; no earlier result is looked up.
  auto key = CacheKey(p, "linux", "amd64", hd::kHelperTags, std::string(version) + "+icons");
  if (!key) return {2, key.error()};
  if (auto g = Generate(p, KindIcons); !g) return {2, g.error()};
  if (auto ok = project::MakeDirs(p.BuildDir()); !ok)
    return {2, errs::Wrap("vfs.io", "cannot create the build directory", ok.error())};
  const std::string name = "icons-" + *key;
  // Made before the build, so that a failed build or start also leaves nothing behind.
  hd::removeOnExit helper{strs::Join({p.BuildDir(), name})};
  auto sdk = FindSDK(p);
  if (!sdk) return {2, sdk.error()};
  ToolRun b = bootstrapdetail::cmakeBuild(p, KindIcons, hd::kHelperTags, *sdk, p.BuildDir(), name);
  if (b.Err || b.Status != 0)
    return {2, errs::New("build.failed", "native icons helper does not compile",
                         errs::F("output", std::string(strs::TrimSpace(b.Output))))};
  ToolRun r = runTool(helper.path, {}, p.Root);
  if (r.Err) return {2, errs::Wrap("build.failed", "native icons helper failed", r.Err)};
  out << r.Output;
  out.flush();
  return {r.Status, {}};
}

// The key 00000000000000a1 gives .vorn/cache/script-bindings/00000000000000a1.vntext under the
// project root, outside the build folder where the helpers come and go.
std::string ManifestPath(const project::Project& p, std::string_view key) {
  return strs::Join({p.Root, ".vorn", "cache", "script-bindings", std::string(key) + ".vntext"});
}

errs::Result<std::string> BuildManifest(const project::Project& p, std::string_view version,
                                        std::shared_ptr<log::Logger> logger) {
  namespace hd = helpersdetail;
  // The logger is used without a check after a successful build, so null is replaced here.
  if (!logger) logger = log::Nop();
  auto key = CacheKey(p, "linux", "amd64", hd::kHelperTags, std::string(version) + "+manifest");
  if (!key) return std::unexpected(key.error());
  const std::string path = ManifestPath(p, *key);
  // An existing file is taken as complete, which holds because the final name only appears through
  // the rename below. This return comes before FindSDK, so a kept manifest needs no compiler.
  if (::access(path.c_str(), F_OK) == 0) return path;
  if (auto g = Generate(p, KindManifest); !g) return std::unexpected(g.error());
  for (const std::string& d : {strs::Dir(path), p.BuildDir()})
    if (auto ok = project::MakeDirs(d); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot create the bindings cache", ok.error()));
  const std::string name = "manifest-" + *key;
  hd::removeOnExit helper{strs::Join({p.BuildDir(), name})};
  auto sdk = FindSDK(p);
  if (!sdk) return std::unexpected(sdk.error());
  ToolRun b = bootstrapdetail::cmakeBuild(p, KindManifest, hd::kHelperTags, *sdk, p.BuildDir(), name);
  if (b.Err || b.Status != 0)
    return std::unexpected(errs::New("build.failed", "native bindings helper does not compile",
                                     errs::F("output", std::string(strs::TrimSpace(b.Output)))));
  // The temporary file lies in the same folder as the final one, so the rename stays on one file
  // system and a half-written manifest never has the final name.
  const std::string tmp = path + ".tmp";
  ToolRun r = runTool(helper.path, std::vector<std::string>{tmp}, p.Root);
  // Unlike in RunIcons, a non-zero status is an error here, and whatever the helper wrote so far
  // is removed.
  if (r.Err || r.Status != 0) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return std::unexpected(errs::New("build.failed", "native module Register failed",
                                     errs::F("output", std::string(strs::TrimSpace(r.Output)))));
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return std::unexpected(errs::Wrap("vfs.io", "cannot store the bindings manifest", errs::Plain(ec.message())));
  logger->Log("engine", log::Level::INFO, "native bindings manifest built", errs::F("key", *key));
  return path;
}

}  // namespace vorn::app::bootstrap
