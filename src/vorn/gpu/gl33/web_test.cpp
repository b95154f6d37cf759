// The device's sources build for the web: each compiles with Emscripten's em++ against
// the WebGL 2 headers and the web build's standard-library fallbacks, and a program that
// creates the device through LinkedProcAddress links against Emscripten's WebGL 2
// library with no GL or HTML5 function missing. Where Chromium is installed, a program
// that draws through the device (testdata/gpu/webgl2_device.cpp) runs in it on a real
// WebGL 2 context, which holds rules that no native ES driver enforces. The game's own
// web link comes later and needs much more; this keeps the device on the web meanwhile.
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
    "src/vorn/gpu/gl33/window.cpp",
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

// The lines the drawing program writes into its page, in order.
std::vector<std::string> pageLines(const std::string& dom) {
  std::vector<std::string> out;
  const std::string open = "<pre class=\"vorn\">";
  for (size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at)) {
    at += open.size();
    out.push_back(dom.substr(at, dom.find('<', at) - at));
  }
  return out;
}

TEST(GL33Web, TheDeviceCompilesLinksAndDrawsOnWebGL2) {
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
  all.push_back("testdata/gpu/webgl2_device.cpp");
  all.push_back((dir / "main.cpp").string());
  std::string objects;  // the device's and the core's
  for (size_t i = 0; i < all.size(); i++) {
    const std::string obj = (dir / (std::to_string(i) + ".o")).string();
    list += all[i] + " " + obj + "\n";
    if (i < kSources.size()) objects += " " + obj;
  }
  const std::string drawing = (dir / std::to_string(kSources.size())).string() + ".o";
  const std::string linking = (dir / std::to_string(kSources.size() + 1)).string() + ".o";
  std::ofstream(dir / "list") << list;
  int status = 0;
  // Three compilers at a time, as builds on a shared machine are run.
  std::string out = runShell("xargs -P 3 -L 1 sh -c '" + em + flags + " -c \"$0\" -o \"$1\" || echo \"FAILED $0\"' < " +
                                 (dir / "list").string(),
                             &status);
  EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
  // What the rest of the engine provides (the core's text helpers) may stay undefined
  // here; every GL and HTML5 function must come from Emscripten's WebGL 2 library.
  const std::string link = " -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2 -sERROR_ON_UNDEFINED_SYMBOLS=0 -sLLD_REPORT_UNDEFINED";
  if (!HasFailure()) {
    out = runShell(em + objects + " " + linking + link + " -o " + (dir / "device.js").string(), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("undefined symbol: gl"), std::string::npos) << out;
    EXPECT_EQ(out.find("undefined symbol: emscripten_"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "device.wasm")) << out;
  }
  if (!HasFailure() && core::proc::LookPath("chromium") && core::proc::LookPath("node")) {
    // One page with its module inside, so it opens from a file.
    const std::string page = (dir / "page.html").string();
    out = runShell(em + objects + " " + drawing + link + " -sSINGLE_FILE=1 -o " + page, &status);
    ASSERT_EQ(status, 0) << out;
    // The page's program runs to its end once the module is ready; the driver waits for
    // its last line and prints the document.
    const std::string dom = runShell("node src/vorn/gpu/gl33/webpage_test.cjs " + page + " 2>/dev/null", &status);
    EXPECT_EQ(pageLines(dom), (std::vector<std::string>{
                                  "device: essl=1 float-targets=1 srgb-backbuffer=1 gl=0",
                                  "draw: gl=0 read left=255,128,0,255 middle=255,128,0,255 right=0,0,255,255",
                                  "r8: read 10,0,0,255 40,0,0,255 depth-only=valid",
                                  "float: read 2.00,0.50,0.25,1.00",
                                  "layers: read 0,255,0,255 srgb=made",
                                  "backbuffer: read 255,128,0,255",
                                  "end: gl=0",
                              }))
        << dom.substr(dom.size() > 3000 ? dom.size() - 3000 : 0);
  }
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vorn::gpu::gl33
