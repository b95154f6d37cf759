/*
 * Checks how a project's native code becomes a program: when a native build is needed, what the
 * cache key depends on, which entry programs are generated, how old builds are pruned, and how
 * programs and helpers are built and reused. The tests share a fixture that makes a fresh project
 * in a temporary folder, and they change its files to see whether the key or the result follows.
 * The later tests also change the process environment, which must be put back because it outlives
 * a single test. Two of them run real builds, while the job count test puts a recording script in
 * front of the real cmake.
 */
#include "vorn/app/bootstrap/bootstrap.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "vorn/app/projects/projects.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/res/res.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::app::bootstrap {
namespace {

namespace fs = std::filesystem;
namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

// Creates missing parent folders first, so a test can name a nested file directly. An existing
// file is replaced as a whole, and an empty text still creates the file.
void BootWrite(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// A file that cannot be opened reads as an empty string, so callers must check existence
// separately where the difference matters.
std::string BootRead(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A project with one native module made from the engine's native template.
struct NativeProject : ::testing::Test {
  // Owned by the fixture: SetUp creates the folder and TearDown removes it with everything that
  // was generated or built inside.
  fs::path root;
  // A copy of the loaded project, so a test may change a field such as Native without touching
  // project.vorn.
  project::Project p;
  // Writes the project file and fills in the templates before loading the project. A failed ASSERT
  // here makes GoogleTest skip the test body, but TearDown still runs.
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vorn-native-XXXXXX";
    root = ::mkdtemp(tmpl);
    auto engine = projects::EngineRoot("");
    ASSERT_TRUE(engine) << engine.error().Text();
    BootWrite(root / "project.vorn", "project version=1 {\n  name=\"game\"\n  module=\"game\"\n  native=true\n}\n");
    for (auto [target, res] : {std::pair{"native/module.cpp", "native/module.cpp.in"},
                               std::pair{"CMakeLists.txt", "native/CMakeLists.txt.in"}}) {
      auto bytes = engine::res::Files().ReadFile(res);
      ASSERT_TRUE(bytes);
      std::string text(bytes->begin(), bytes->end());
      // Each placeholder is replaced until none is left, because a template may hold it more than
      // once. The engine path comes from EngineRoot, so the project builds against this engine.
      for (auto [from, to] : {std::pair<std::string, std::string>{"{{project}}", "game"}, {"{{module}}", "game"},
                              {"{{engine}}", *engine}})
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
      BootWrite(root / target, text);
    }
    auto loaded = project::Load(root.string());
    ASSERT_TRUE(loaded) << loaded.error().Text();
    p = *loaded;
  }
  void TearDown() override { fs::remove_all(root); }
  // The platform, tags and version match those the Build test passes, which lets that test work
  // out the expected build folder from this key. EXPECT is used because ASSERT cannot return from
  // a function with a result.
  std::string Key() {
    auto k = CacheKey(p, "linux", "amd64", {}, "0.12.5");
    EXPECT_TRUE(k) << (k ? "" : k.error().Text());
    return k ? *k : "";
  }
};

TEST_F(NativeProject, NeedsANativeSourceDirectlyInTheNativeFolder) {
  EXPECT_TRUE(NeedsNative(p));
  fs::remove(root / "native/module.cpp");
  EXPECT_FALSE(NeedsNative(p));
  // With module.cpp gone, these two files are the only ones under native, so a true result here
  // could only come from a subfolder or a header.
  BootWrite(root / "native/sub/inner.cpp", "");
  BootWrite(root / "native/util.hpp", "");
  EXPECT_FALSE(NeedsNative(p)) << "subfolders and headers do not count";
  BootWrite(root / "native/module_test.cpp", "");
  EXPECT_TRUE(NeedsNative(p)) << "a test source alone makes the project native";
  // The project flag wins over the files: module_test.cpp is still there, yet no native build is
  // needed.
  p.Native = false;
  EXPECT_FALSE(NeedsNative(p));
}

TEST_F(NativeProject, TheKeyFollowsNamesAndContentsOnly) {
  // The reference key of the untouched project; each later comparison depends on the project being
  // back in that state.
  const std::string base = Key();
  ASSERT_EQ(base.size(), 16u);
  // Touching changes times only.
  ::utimensat(AT_FDCWD, (root / "native/module.cpp").c_str(), nullptr, 0);
  EXPECT_EQ(Key(), base);
  // Left out: test sources and skipped folders.
  BootWrite(root / "native/module_test.cpp", "int x;");
  BootWrite(root / "native/testdata/big.bin", "data");
  BootWrite(root / "native/exports/out.txt", "x");
  // The test source does not change the key, although the test above shows that it does count for
  // NeedsNative.
  EXPECT_EQ(Key(), base);
  // Kept so that the first case can restore the exact bytes after appending a space.
  const std::string text = BootRead(root / "native/module.cpp");
  // Each case pairs a change with the step that reverts it, so the cases stay independent of
  // order. The rename keeps the contents the same and so proves that file names enter the key; the
  // empty header proves that a file without content counts too.
  const struct {
    const char* what;
    std::function<void()> change, undo;
  } cases[] = {
      {"a changed byte", [&] { BootWrite(root / "native/module.cpp", text + " "); },
       [&] { BootWrite(root / "native/module.cpp", text); }},
      {"a renamed source", [&] { fs::rename(root / "native/module.cpp", root / "native/game.cpp"); },
       [&] { fs::rename(root / "native/game.cpp", root / "native/module.cpp"); }},
      {"a new header", [&] { BootWrite(root / "native/extra.hpp", ""); }, [&] { fs::remove(root / "native/extra.hpp"); }},
      {"the build description removed", [&] { fs::rename(root / "CMakeLists.txt", root / "CMakeLists.old"); },
       [&] { fs::rename(root / "CMakeLists.old", root / "CMakeLists.txt"); }},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_NE(Key(), base) << c.what;
    c.undo();
    // Coming back to the same key shows that it depends on the present state alone, even though
    // the undo has rewritten or moved files.
    EXPECT_EQ(Key(), base) << c.what;
  }
  // The files are unchanged from here on, so a different key can only come from the target system,
  // the tags or the version.
  auto other = CacheKey(p, "windows", "amd64", {}, "0.12.5");
  ASSERT_TRUE(other);
  EXPECT_NE(*other, base);
  const std::vector<std::string> tags{"vorn_nonative"};
  EXPECT_NE(*CacheKey(p, "linux", "amd64", tags, "0.12.5"), base);
  EXPECT_NE(*CacheKey(p, "linux", "amd64", {}, "0.12.6"), base);
}

// Kind 1 and KindGame give the same file and the same entry call, while the manifest and icons
// programs have folders of their own and do not overwrite the game's main.cpp.
TEST_F(NativeProject, GeneratedProgramsAreWrittenOnlyWhenTheyDiffer) {
  const struct {
    int kind;
    const char* file;
    const char* calls;
  } kinds[] = {{KindGame, ".vorn/generated/main.cpp", "GameMain"},
               {1, ".vorn/generated/main.cpp", "GameMain"},
               {KindManifest, ".vorn/generated/manifest/main.cpp", "ManifestMain"},
               {KindIcons, ".vorn/generated/icons/main.cpp", "IconsMain"}};
  for (const auto& k : kinds) {
    auto path = Generate(p, k.kind);
    ASSERT_TRUE(path) << path.error().Text();
    EXPECT_EQ(*path, (root / k.file).string());
    const std::string main = BootRead(*path);
    EXPECT_NE(main.find(std::string("vorn::cmd::") + k.calls + "("), std::string::npos) << main;
    EXPECT_NE(main.find("native::Modules()"), std::string::npos);
    // The build description lies beside the entry program, which is why the parent folder of the
    // returned path can be handed to BuildProgram as the source folder.
    EXPECT_TRUE(fs::exists(fs::path(*path).parent_path() / "CMakeLists.txt"));
    EXPECT_EQ(fs::status(*path).permissions(), fs::perms(0644));
  }
  const fs::path main = root / ".vorn/generated/main.cpp";
  // The entries are access and modification time, both one second after the epoch. A rewrite would
  // move the modification time to the present, so finding 1 again proves that the file was left
  // alone.
  const timespec old[2] = {{1, 0}, {1, 0}};
  ::utimensat(AT_FDCWD, main.c_str(), old, 0);
  ASSERT_TRUE(Generate(p, KindGame));
  struct stat st {};
  ::stat(main.c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1) << "an unchanged program is not written again";
}

TEST_F(NativeProject, PruningKeepsTheCurrentBuildTheTwoNewestAndWhatIsNoBuild) {
  const fs::path b = root / ".vorn/build";
  const char* keys[] = {"00000000000000a1", "00000000000000a2", "00000000000000a3", "00000000000000a4",
                        "00000000000000a5"};
  // Times rise by 100 per folder, from 100 for a1 to 500 for a5, so the age order is fixed and
  // does not depend on how fast the folders are created.
  int t = 100;
  for (const char* k : keys) {
    fs::create_directories(b / k);
    const timespec when[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, (b / k).c_str(), when, 0);
    t += 100;
  }
  // None of these names is a plain key, so pruning must neither delete them nor count them towards
  // the limit.
  for (const char* keep : {"editor", "cmake", "notakey"}) fs::create_directories(b / keep);
  BootWrite(b / "icons-00000000000000a1", "helper");
  // With a limit of 3, the current build a1 stays although it is the oldest, and a5 and a4 fill
  // the other two places. That leaves a2 and a3 to be removed.
  internal::pruneBuilds(b.string(), "00000000000000a1", 3);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(b)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"00000000000000a1", "00000000000000a4", "00000000000000a5", "cmake", "editor",
                                            "icons-00000000000000a1", "notakey"}));
}

// An environment variable set for one scope and put back as it was.
struct BootEnv {
  std::string name;
  std::optional<std::string> old;
  BootEnv(std::string n, const char* value) : name(std::move(n)) {
    // The value is copied into a string before Set runs, because setenv may invalidate the pointer
    // that getenv returned.
    if (const char* v = std::getenv(name.c_str())) old = v;
    Set(value);
  }
  // Null removes the variable, which is a different state from an empty value; the job count test
  // needs both.
  void Set(const char* value) const {
    if (value != nullptr)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }
  ~BootEnv() { Set(old ? old->c_str() : nullptr); }
};

// Every build started here runs at a bounded job count, the one VORN_BUILD_JOBS names or
// the machine's cores, and never at the generator's own parallelism: the SDK's build
// (when this engine build has none yet) as much as the program's.
TEST_F(NativeProject, BuildsRunAtABoundedJobCount) {
  // hardware_concurrency may return 0 when the count is unknown, and BuildJobs then falls back to
  // 1 as well.
  const int cores = std::max(1, int(std::thread::hardware_concurrency()));
  BootEnv jobs("VORN_BUILD_JOBS", nullptr);
  // A positive whole number is taken as it is, even above the core count. Unset, empty, zero,
  // negative and partly numeric values all fall back to the cores.
  struct jobsCase {
    const char* env;
    int want;
  } cases[] = {{"2", 2}, {"24", 24}, {nullptr, cores}, {"", cores}, {"0", cores}, {"-3", cores}, {"3x", cores}};
  for (const auto& c : cases) {
    jobs.Set(c.env);
    EXPECT_EQ(BuildJobs(), c.want) << (c.env ? c.env : "unset");
  }

  // A stand-in "cmake" that notes every call and succeeds without building anything.
  const fs::path bin = root / "bin";
  // Each call appends its arguments as one line, so the log can be checked call by call.
  BootWrite(bin / "cmake", "#!/bin/sh\necho \"$*\" >> " + (bin / "calls.log").string() + "\n");
  fs::permissions(bin / "cmake", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  // The script's folder goes first so that its cmake is found before an installed one; the rest of
  // PATH stays because the script may need other tools.
  BootEnv onPath("PATH", (bin.string() + ":" + path).c_str());
  jobs.Set("2");
  auto main = Generate(p, KindGame);
  ASSERT_TRUE(main) << main.error().Text();
  (void)BuildProgram(p, fs::path(*main).parent_path().string(), (root / "tree").string(), {}, (root / "out").string(),
                     "game");
  int builds = 0;
  for (auto line : strs::Split(BootRead(bin / "calls.log"), "\n")) {
    // Other cmake calls, such as configuring, carry no job count and are passed over.
    if (!line.starts_with("--build")) continue;
    ++builds;
    EXPECT_TRUE(line.ends_with(" --parallel 2")) << line;
  }
  // At least one and not exactly one, since an SDK build may add its own calls. Without this check
  // an empty log would pass.
  EXPECT_GE(builds, 1);
}

// One real build through CMake against this engine build's SDK, reused without a
// compiler, and a broken source that leaves no key folder behind.
TEST_F(NativeProject, BuildsOnceAndReusesTheBuildWhileTheKeyHolds) {
  auto exe = Build(p, "linux", "amd64", {}, KindGame, "0.12.5", nullptr);
  ASSERT_TRUE(exe) << exe.error().Text();
  EXPECT_EQ(*exe, (root / ".vorn/build" / Key() / "game").string());
  EXPECT_EQ(::access(exe->c_str(), X_OK), 0);
  {
    // No tool can be started now: a build that needs none still succeeds.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    auto again = Build(p, "linux", "amd64", {}, KindGame, "0.12.5", nullptr);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(again) << again.error().Text();
    // The same path comes back without a tool being run, so the key folder alone is enough for
    // reuse.
    EXPECT_EQ(*again, *exe);
  }
  BootWrite(root / "native/broken.cpp", "this is not C++;\n");
  // Taken after the broken file is added, since that file changes the key; it names the folder
  // that the failed build must not leave.
  const std::string brokenKey = Key();
  auto bad = Build(p, "linux", "amd64", {}, KindGame, "0.12.5", nullptr);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(errs::Has(bad.error(), "build.failed"));
  EXPECT_NE(bad.error().Text().find("cmake build failed"), std::string::npos);
  EXPECT_NE(bad.error().Text().find("broken.cpp"), std::string::npos) << bad.error().Text();
  EXPECT_FALSE(fs::exists(root / ".vorn/build" / brokenKey));
  // The failed build has a different key, so the earlier program must remain usable.
  EXPECT_TRUE(fs::exists(*exe));
}

// The helpers: the bindings manifest is built once per key and kept; the icon audit runs
// every time and leaves no helper program behind.
TEST_F(NativeProject, HelperProgramsBuildRunAndCleanUp) {
  auto m = BuildManifest(p, "0.12.5+v6", nullptr);
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_TRUE(fs::exists(*m));
  EXPECT_EQ(fs::path(*m).parent_path(), root / ".vorn/cache/script-bindings");
  // The helper writes to the .tmp name first, and a successful build renames it into place.
  EXPECT_FALSE(fs::exists(*m + ".tmp"));
  {
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    // The manifest from the first call already exists under this key, so the call returns before
    // it needs cmake or the helper.
    auto again = BuildManifest(p, "0.12.5+v6", nullptr);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(*again, *m);
  }
  std::ostringstream out;
  auto [code, err] = RunIcons(p, "0.12.5", out);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(code, 0) << out.str();
  // Both helpers have run by now, so this covers the clean-up of each one in the shared build
  // folder.
  for (const auto& e : fs::directory_iterator(root / ".vorn/build")) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.starts_with("icons-") || name.starts_with("manifest-")) << name;
  }
}

}  // namespace
}  // namespace vorn::app::bootstrap
