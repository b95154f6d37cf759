#include "vorn/app/export/webaudio/webaudio.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter::webaudio {
namespace {

namespace fs = std::filesystem;
namespace strs = vorn::core::strs;

// The tests run in the engine tree.
std::string webaudioEngine() { return fs::current_path().string(); }

// A folder that does not exist gives an empty iteration through the error code overload, so the
// answer is then false, not an exception.
bool webaudioHasTemp(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (strs::HasPrefix(e.path().filename().string(), ".vorn-audio-")) return true;
  return false;
}

// Puts a stand-in "emcc" first on PATH that writes the bytes of a file into its -o path
// (or fails when the file is missing), restoring PATH afterwards.
struct FakeCompiler {
  // Declaration order matters: bin must exist before result takes its path, and oldPath is read
  // before the constructor body changes PATH.
  vfs::testing::TempDir bin;
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string result = strs::Join({bin.path(), "result.wasm"});
  FakeCompiler() {
    // The loop shifts through the arguments and keeps the one after -o, so "-c a.c -o x.wasm"
    // leaves out as x.wasm. Paths are put in single quotes, so the temporary folder's name must
    // not contain one.
    const std::string script =
        "#!/bin/sh\nout=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
        "[ -f '" + result + "' ] || { echo 'emcc: error: no input' >&2; exit 1; }\ncat '" + result + "' > \"$out\"\n";
    // Mode 0755 is needed for the PATH search to run the script.
    EXPECT_TRUE(project::WriteFile(strs::Join({bin.path(), "emcc"}), script, 0755));
    ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
  }
  ~FakeCompiler() { ::setenv("PATH", oldPath.c_str(), 1); }
  void produce(std::string bytes) { EXPECT_TRUE(project::WriteFile(result, bytes)); }
};

TEST(WebAudio, EmptyFoldersFailAtOnce) {
  vfs::testing::TempDir tmp;
  const std::string out = strs::Join({tmp.path(), "out"});
  for (auto [engine, dir] : {std::pair<std::string, std::string>{"", out}, {webaudioEngine(), ""}}) {
    auto ok = Build(engine, dir, false);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().Text(), "web audio needs an engine and output directory");
  }
  // Checked after both calls: the arguments are refused before the output folder is created.
  EXPECT_FALSE(fs::exists(out));
}

TEST(WebAudio, ReleaseTrimsPathsAndStripsOnlyInRelease) {
  const auto has = [](const std::vector<std::string>& a, const std::string& w) {
    return std::find(a.begin(), a.end(), w) != a.end();
  };
  // With "/e" as the engine folder, the expected mapping is "/e=.", which turns /e/src into ./src
  // in recorded paths.
  const auto dev = buildArgs("/e", "/o/x.wasm", false), rel = buildArgs("/e", "/o/x.wasm", true);
  for (const auto& a : {dev, rel}) {
    EXPECT_TRUE(has(a, "--no-entry"));
    EXPECT_TRUE(has(a, "-sSTANDALONE_WASM=1"));
    EXPECT_EQ(a.back(), "src/cmd/vorn_audio_worker/mixer.c");
  }
  EXPECT_TRUE(has(rel, "-ffile-prefix-map=/e=.") && has(rel, "-Wl,--strip-all"));
  EXPECT_FALSE(has(dev, "-ffile-prefix-map=/e=.") || has(dev, "-Wl,--strip-all"));
}

// What the compiler produced decides whether it is published (the WebAssembly magic and
// at most 32 MiB), and the temporary file never stays behind.
TEST(WebAudio, PublishesOnlyAValidModule) {
  FakeCompiler cc;
  // The length is given because the literal starts with a zero byte, where a plain C string would
  // end and leave magic empty.
  const std::string magic("\0asm", 4);
  // The sizes count the four magic bytes: 4 + (33554432 - 4) is exactly the limit, while 4 +
  // (33554432 - 3) is 33554433. The other two fail on content: one is cut short, one differs in
  // its fourth byte.
  struct Case {
    const char* name;
    std::string bytes;
    bool published;
  } cases[] = {
      {"exactly 32 MiB", magic + std::string(size_t(MaxModule) - 4, '\1'), true},
      {"one byte more", magic + std::string(size_t(MaxModule) - 3, '\1'), false},
      {"three bytes", magic.substr(0, 3), false},
      {"no magic", std::string("\0asn", 4) + "rest", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so a module published by an earlier case cannot satisfy or spoil
    // the checks below.
    vfs::testing::TempDir tmp;
    const std::string out = strs::Join({tmp.path(), "site"});
    cc.produce(c.bytes);
    auto ok = Build(webaudioEngine(), out, true);
    EXPECT_EQ(bool(ok), c.published) << (ok ? "" : ok.error().Text());
    if (!ok) {
      EXPECT_EQ(ok.error().Text(), "built web audio reactor is invalid or too large");
    }
    const std::string mod = strs::Join({out, "audio-mixer.wasm"});
    EXPECT_EQ(fs::exists(mod), c.published);
    if (c.published) {
      struct stat st{};
      ASSERT_EQ(::stat(mod.c_str(), &st), 0);
      // A rename keeps the file's mode, so a module published from an owner-only temporary file
      // would fail here.
      EXPECT_EQ(st.st_mode & 0777, 0644u);
      EXPECT_EQ(st.st_size, MaxModule);
    }
    EXPECT_FALSE(webaudioHasTemp(out));
  }
}

TEST(WebAudio, AFailedBuildKeepsThePreviousModule) {
  FakeCompiler cc;  // produces nothing: the run fails
  vfs::testing::TempDir tmp;
  const std::string mod = strs::Join({tmp.path(), "audio-mixer.wasm"});
  ASSERT_TRUE(project::WriteFile(mod, std::string("\0asm-old", 8)));
  auto ok = Build(webaudioEngine(), tmp.path(), false);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(strs::HasPrefix(ok.error().Text(), "build web audio reactor: ")) << ok.error().Text();
  // The compiler's own stderr text must reach the caller in the error.
  EXPECT_NE(ok.error().Text().find("emcc: error: no input"), std::string::npos) << ok.error().Text();
  EXPECT_EQ(*project::ReadFile(mod), std::string("\0asm-old", 8));
  EXPECT_FALSE(webaudioHasTemp(tmp.path()));
}

TEST(WebAudio, ScriptsAreCopiedUnderTheirPageNames) {
  vfs::testing::TempDir tmp;
  auto got = Scripts(webaudioEngine(), tmp.path());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*project::ReadFile(strs::Join({tmp.path(), "audio-worker-host.js"})), got->first);
  EXPECT_EQ(*project::ReadFile(strs::Join({tmp.path(), "audio-worker.js"})), got->second);
  EXPECT_NE(got->first.find("VornPrepareAudioWorker"), std::string::npos);

  // An engine tree whose worker script is empty fails before anything is written.
  vfs::testing::TempDir engine, out;
  const std::string web = strs::Join({engine.path(), "src", "vorn", "platform", "web"});
  ASSERT_TRUE(project::MakeDirs(web));
  // The host script is valid, so only the empty worker can cause the failure, and the empty output
  // folder shows that both are checked before either is written.
  ASSERT_TRUE(project::WriteFile(strs::Join({web, "audio_worker_host.js"}), "host"));
  ASSERT_TRUE(project::WriteFile(strs::Join({web, "audio_worker.js"}), ""));
  auto empty = Scripts(engine.path(), out.path());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "web audio scripts must not be empty");
  EXPECT_TRUE(fs::is_empty(out.path()));
  // Now the file is absent instead of empty, which must give a read error, not the emptiness
  // error.
  ASSERT_TRUE(fs::remove(strs::Join({web, "audio_worker.js"})));
  auto missing = Scripts(engine.path(), out.path());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(strs::HasPrefix(missing.error().Text(), "read web audio worker: ")) << missing.error().Text();
}

// The real reactor, built by Emscripten and run by Node.js: its mixing and its worklet
// processor (reactor_test.cjs).
TEST(WebAudio, TheBuiltReactorMixesInNode) {
  if (!core::proc::LookPath("emcc") || !core::proc::LookPath("node")) GTEST_SKIP() << "needs emcc and node";
  vfs::testing::TempDir tmp;
  auto ok = Build(webaudioEngine(), tmp.path(), true);
  ASSERT_TRUE(ok) << ok.error().Text();
  // The script paths are relative and rely on the engine tree being the working directory. Stderr
  // is merged into the output, so even a warning from Node.js breaks the exact "ok" comparison
  // below.
  const std::string cmd = "node src/vorn/app/export/webaudio/reactor_test.cjs '" +
                          strs::Join({tmp.path(), "audio-mixer.wasm"}) + "' src/vorn/platform/web/audio_worker.js 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  // The pipe is read to its end before pclose waits, so the child cannot block on a full pipe.
  EXPECT_EQ(::pclose(p), 0) << output;
  EXPECT_EQ(output, "ok\n");
}

}  // namespace
}  // namespace vorn::app::exporter::webaudio
