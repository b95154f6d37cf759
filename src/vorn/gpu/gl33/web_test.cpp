// The device's sources build for the web: each compiles with Emscripten's em++ against
// the WebGL 2 headers and the web build's standard-library fallbacks, and a program that
// creates the device through LinkedProcAddress links against Emscripten's WebGL 2
// library with no GL or HTML5 function missing. The game's own web link comes later and
// needs much more; this keeps the device from drifting off the web meanwhile.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/core/proc/proc.hpp"

namespace vorn::gpu::gl33 {
namespace {

namespace fs = std::filesystem;

std::string runShell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

// The device and what its link needs of the core; the web build's flags (docs/export.md).
const std::vector<std::string> kSources = {
    "src/vorn/gpu/device.cpp",           "src/vorn/gpu/gpu.cpp",
    "src/vorn/gpu/layout.cpp",           "src/vorn/gpu/texture.cpp",
    "src/vorn/gpu/gl33/device.cpp",      "src/vorn/gpu/gl33/passes.cpp",
    "src/vorn/gpu/gl33/resources.cpp",   "src/vorn/gpu/gl33/shaders.cpp",
    "src/vorn/gpu/internal/glstate/glstate.cpp", "src/vorn/gpu/null/null.cpp",
    "src/vorn/core/errs/errs.cpp",       "src/vorn/core/log/log.cpp",
    "src/vorn/core/pages/pages.cpp",
};

constexpr const char* kMain = R"(#include <emscripten/html5.h>
#include "vorn/gpu/gl33/gl33.hpp"
int main() {
  EmscriptenWebGLContextAttributes a;
  emscripten_webgl_init_context_attributes(&a);
  a.majorVersion = 2;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context("#canvas", &a);
  if (ctx <= 0 || emscripten_webgl_make_context_current(ctx) != EMSCRIPTEN_RESULT_SUCCESS) return 2;
  auto d = vorn::gpu::gl33::Device::New(vorn::gpu::gl33::LinkedProcAddress, false, nullptr);
  return d ? 0 : 1;
}
)";

TEST(GL33Web, TheDeviceCompilesAndLinksForWebGL2) {
  if (!core::proc::LookPath("em++")) GTEST_SKIP() << "needs em++ (Debian's emscripten)";
  const fs::path dir = fs::temp_directory_path() / ("vorn-gl33-web-" + std::to_string(::getpid()));
  fs::create_directories(dir / "inc");
  // fmt is used header-only on the web; only its folder is put on the include path, so
  // no other host header can stand in for a missing web one.
  std::error_code ec;
  fs::create_directory_symlink("/usr/include/fmt", dir / "inc" / "fmt", ec);
  ASSERT_FALSE(ec) << ec.message();
  std::ofstream(dir / "main.cpp") << kMain;
  // Emscripten's tools run on Node.js and need Debian's node modules when the Node.js on
  // PATH is not Debian's own build.
  const std::string em = "NODE_PATH=/usr/share/nodejs em++";
  const std::string flags = " -std=c++2b -isystem cmake/web/include -include vorn_std_compat.hpp -msimd128 -msse2 -Isrc"
                            " -isystem " + (dir / "inc").string() + " -DFMT_HEADER_ONLY -O1";
  std::string list;
  std::vector<std::string> all = kSources;
  all.push_back((dir / "main.cpp").string());
  std::string objects;
  for (size_t i = 0; i < all.size(); i++) {
    const std::string obj = (dir / (std::to_string(i) + ".o")).string();
    list += all[i] + " " + obj + "\n";
    objects += " " + obj;
  }
  std::ofstream(dir / "list") << list;
  int status = 0;
  // Three compilers at a time, as builds on a shared machine are run.
  std::string out = runShell("xargs -P 3 -L 1 sh -c '" + em + flags + " -c \"$0\" -o \"$1\" || echo \"FAILED $0\"' < " +
                                 (dir / "list").string(),
                             &status);
  EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  if (!HasFailure()) {
    // What the rest of the engine provides (the core's text helpers) may stay undefined
    // here; every GL and HTML5 function must come from Emscripten's WebGL 2 library.
    out = runShell(em + objects + " -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2 -sERROR_ON_UNDEFINED_SYMBOLS=0"
                                  " -sLLD_REPORT_UNDEFINED -o " + (dir / "device.js").string(),
                   &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("undefined symbol: gl"), std::string::npos) << out;
    EXPECT_EQ(out.find("undefined symbol: emscripten_"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "device.wasm")) << out;
  }
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vorn::gpu::gl33
