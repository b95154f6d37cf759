/*
 * Runs the shader importer against a scripted validator, and against the real glslangValidator
 * where one is installed. It covers include path resolution, import with a missing, working or
 * failing validator, and the cache salt. Imports go through importWith, which builds a context
 * around an in-memory source and returns the result with the captured log lines. Diagnostics and
 * their revision live on the Importer and carry over from one import to the next, so the order of
 * imports within a test matters. The scripts need a POSIX shell.
 */
#include "vorn/asset/importers/shader/shader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "vorn/core/proc/proc.hpp"
#include "vorn/asset/pipeline/fixture_test.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::asset::importers::shader {
namespace {

namespace pl = vorn::asset::pipeline;

const std::string kShader = "#pragma vorn abi 1\nvoid fragment() {\n    vorn_out = vec4(1.0);\n}\n";
const std::string kTwoCombos = "#pragma vorn abi 1\n#pragma variant GLOW\nvoid fragment() {\n    vorn_out = vec4(1.0);\n}\n";

TEST(ShaderImporter, IncludePaths) {
  struct includeCase {
    std::string owner, include, want;  // want: the path, or "!" and the error
  };
  for (const auto& c : std::vector<includeCase>{
           {"assets/shaders/water.vnshader", "./waves.glsl", "assets/shaders/waves.glsl"},
           {"assets/shaders/water.vnshader", "noise.glsl", "assets/shaders/include/noise.glsl"},
           {"assets/shaders/water.vnshader", "engine/lighting.glsl", "engine://shaders/include/lighting.glsl"},
           {"engine://shaders/include/lighting.glsl", "./color.glsl", "engine://shaders/include/color.glsl"},
           {"assets/a.vnshader", "a:b.glsl", "!an include is a .glsl resource path, not an OS path or URL"},
           {"assets/a.vnshader", "a\\b.glsl", "!an include is a .glsl resource path, not an OS path or URL"},
           {"assets/a.vnshader", "/abs.glsl", "!an include is a .glsl resource path, not an OS path or URL"},
           {"assets/a.vnshader", "x.frag", "!an include is a .glsl resource path, not an OS path or URL"},
           {"assets/a.vnshader", "dir/../x.glsl", "!an include is a relative .glsl path that does not leave its root"},
           {"scenes/a.vnshader", "./x.glsl",
            "!relative include owner \"scenes/a.vnshader\" is outside the assets or engine shader namespace"},
           {"assets/a.vnshader", "../../x.glsl", "!relative include \"../../x.glsl\" leaves the assets/ namespace"},
       }) {
    SCOPED_TRACE(c.owner + " " + c.include);
    auto p = IncludePath(c.owner, c.include);
    // Drops the marker and compares the whole error text, so a reworded message fails here.
    if (c.want.starts_with('!')) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().Text(), c.want.substr(1));
    } else {
      ASSERT_TRUE(p) << p.error().Text();
      EXPECT_EQ(*p, c.want);
    }
  }
}

// A stand-in validator: a shell script that records its arguments and answers as told.
struct fakeValidator {
  // Must stay the first member: path and calls are initialised from it, in declaration order.
  vfs::testing::TempDir dir;
  std::string path = dir / "validator";
  std::string calls = dir / "calls";
  // The body runs for every call except --version, which the preamble answers itself. The call is
  // recorded before that exit, so version queries end up in the calls file too.
  explicit fakeValidator(const std::string& body) {
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << calls << "'\n"
                        << "if [ \"$1\" = --version ]; then echo 'Glslang Version: fake 1'; exit 0; fi\n"
                        << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  // Counts only recorded calls whose arguments start with "-l ", which leaves out the --version
  // queries. A validator that was never started has no calls file, and the count is 0.
  int runs() const {
    std::ifstream in(calls);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.starts_with("-l ") ? 1 : 0;
    return n;
  }
};

struct importRun {
  core::errs::Result<std::shared_ptr<pl::Result>> res;
  pl::pipetest::Logs logs;
};

std::unique_ptr<importRun> importWith(Importer& imp, const std::string& src, std::string path = "assets/s.vnshader") {
  // The result starts as a null success and is replaced by the last step of this function. The log
  // sink sits in the same heap object, so the caller can still query it after the return.
  auto out = std::make_unique<importRun>(importRun{nullptr, {}});
  core::log::ChannelLogger log(out->logs.logger, "asset");
  pl::ImportContext ctx;
  ctx.ID = core::ids::AssetID{1, 2};
  ctx.Path = std::move(path);
  ctx.Source.assign(src.begin(), src.end());
  ctx.Log = &log;
  // Only tint.glsl can be read; any other path fails the way a missing file would.
  ctx.Read = [](std::string_view p) -> core::errs::Result<pl::Bytes> {
    if (p == "assets/shaders/include/tint.glsl") {
      const std::string s = "vec4 tint() { return vec4(1.0); }\n";
      return pl::Bytes(s.begin(), s.end());
    }
    return std::unexpected(core::errs::Plain("no such file"));
  };
  // Knows the same single path as Read, so an include of tint.glsl can be both expanded and
  // recorded as dependency {0, 7}.
  ctx.Lookup = [](std::string_view p) -> std::pair<core::ids::AssetID, bool> {
    if (p == "assets/shaders/include/tint.glsl") return {core::ids::AssetID{0, 7}, true};
    return {{}, false};
  };
  out->res = imp.Import(ctx);
  return out;
}

// Decodes the stored artifact, so the tests check the validation bits that were written out. at(0)
// throws if the import produced no artifact.
uint8_t validationOf(const pl::Result& r) { return DecodeShader(r.Artifacts.at(0).Data)->Validation; }

TEST(ShaderImporter, WithoutAValidator) {
  Importer imp;
  imp.Validator = "vorn-no-such-validator";
  imp.Require = false;
  // The bare name resolves to assets/shaders/include/tint.glsl, the one path importWith serves.
  auto r = importWith(imp, "#pragma vorn abi 1\n#include \"tint.glsl\"\nvoid fragment() {\n    vorn_out = tint();\n}\n");
  ASSERT_TRUE(r->res) << r->res.error().Text();
  // Equality, not a bit test: the reference bit must be absent when no validator ran.
  EXPECT_EQ(validationOf(**r->res), ValidationSchema);
  EXPECT_EQ((*r->res)->Deps, std::vector<core::ids::AssetID>{core::ids::AssetID(0, 7)});
  EXPECT_TRUE(r->logs.Has("WARN glslangValidator is not installed; shader schema checked, reference and GPU linking are unverified"));

  // Same importer as above, now with a mandatory validator. The earlier success left no entry and
  // no revision step, so this failure is expected to produce exactly one diagnostic and revision
  // 1.
  imp.Require = true;
  auto req = importWith(imp, kShader);
  ASSERT_FALSE(req->res);
  EXPECT_EQ(req->res.error().Code(), "asset.import_failed");
  EXPECT_TRUE(req->res.error().Text().starts_with(
      "asset.import_failed: glslangValidator is required here: install the pinned reference validator path=assets/s.vnshader"));
  auto [diags, rev] = imp.Diags();
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].File, "assets/s.vnshader");
  EXPECT_EQ(diags[0].AssetID, core::ids::AssetID(1, 2).String());
  EXPECT_EQ(rev, 1u);

  // Disabled outside tools: imported unvalidated, or refused when validation is required.
  Importer off;
  // Validator keeps its default name here, so the expected outcome is the same whether or not
  // glslangValidator is installed on the machine.
  off.DisableExternal();
  off.Require = false;
  auto d = importWith(off, kShader);
  ASSERT_TRUE(d->res);
  EXPECT_TRUE(d->logs.Has(
      "WARN external shader validation is disabled; shader schema checked, reference and GPU linking are unverified"));
}

TEST(ShaderImporter, ValidatorRunsPerCombinationAndBackend) {
  fakeValidator ok("exit 0");
  Importer imp;
  imp.Validator = ok.path;
  imp.Require = false;
  auto r = importWith(imp, kTwoCombos);
  ASSERT_TRUE(r->res) << r->res.error().Text();
  // Two combinations times two backends gives four runs.
  EXPECT_EQ(ok.runs(), 4);
  EXPECT_EQ(validationOf(**r->res), ValidationSchema | ValidationReference);
  // The temporary folders are gone.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().starts_with("vorn-shader-")) {
      // The temp directory is shared with other processes, which may own folders with the same
      // prefix. A folder counts as left behind only if its path appears among the arguments this
      // validator received.
      std::ifstream in(ok.calls);
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(all.find(e.path().string()), std::string::npos) << e.path();
    }
}

TEST(ShaderImporter, ValidatorFindingsLimitsAndRecovery) {
  struct runCase {
    std::string name, body, msgPrefix;
    // These defaults are far above what the "findings" script needs, so that case ends by its own
    // exit status.
    std::chrono::milliseconds limit{std::chrono::seconds(30)};
    int64_t maxOutput = 1 << 20;
  };
  // The second script sleeps 5 s against a limit of 200 ms. The third prints 100000 bytes against
  // a cap of 4096 and then sleeps, so it can meet the 4 s bound below only if reaching the cap
  // stops it. Its message is the program's own output, unlike the time limit's.
  for (const auto& c : std::vector<runCase>{
           {"findings", "echo \"ERROR: nothing useful\"; exit 2", "ERROR: nothing useful"},
           {"time limit", "sleep 5", "the program ran longer than 200 ms and was stopped", std::chrono::milliseconds(200)},
           {"output cap", "yes xxxxxxxxxxxxxxxx | head -c 100000; sleep 5", "xxxx", std::chrono::seconds(30), 4096},
       }) {
    SCOPED_TRACE(c.name);
    fakeValidator bad(c.body);
    Importer imp;
    imp.Validator = bad.path;
    imp.Require = false;
    imp.RunLimit = c.limit;
    imp.MaxOutput = c.maxOutput;
    const auto start = std::chrono::steady_clock::now();
    auto r = importWith(imp, kShader);
    ASSERT_FALSE(r->res);
    // Stopped runs end long before the program would have.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    auto [diags, rev] = imp.Diags();
    ASSERT_FALSE(diags.empty());
    EXPECT_TRUE(diags[0].Msg.starts_with(c.msgPrefix)) << diags[0].Msg.substr(0, 200);
    EXPECT_EQ(diags[0].Backend, "GLSL330");
    // The log may overshoot the cap by up to 64 KiB. For the capped case that is 4096 + 65536 =
    // 69632 bytes, still below the 100000 the script prints, so the bound does prove a cut.
    EXPECT_LE(diags[0].RawLog.size(), size_t(c.maxOutput) + 65536);

    // Fixed: the entry goes and the revision rises.
    std::ofstream(bad.path) << "#!/bin/sh\nexit 0\n";
    // Rewriting the script in place keeps its executable mode. The import uses the same importer
    // and asset path, which is what ties it to the earlier entry.
    auto fixed = importWith(imp, kShader);
    ASSERT_TRUE(fixed->res) << fixed->res.error().Text();
    auto [after, rev2] = imp.Diags();
    EXPECT_TRUE(after.empty());
    // One step for the whole import, however many entries the failure had left.
    EXPECT_EQ(rev2, rev + 1);
  }
}

TEST(ShaderImporter, RealValidatorWhenInstalled) {
  Importer imp;
  imp.Require = false;
  // GTEST_SKIP returns from the test, so nothing below runs without the real program.
  if (!vorn::core::proc::LookPath(imp.Validator)) GTEST_SKIP() << "glslangValidator is not installed";
  auto r = importWith(imp, kTwoCombos);
  ASSERT_TRUE(r->res) << r->res.error().Text();
  EXPECT_EQ(validationOf(**r->res), ValidationSchema | ValidationReference);
  auto bad = importWith(imp, "#pragma vorn abi 1\nvoid fragment() {\n    vorn_out = nosuch(1.0);\n}\n");
  ASSERT_FALSE(bad->res);
  auto [diags, rev] = imp.Diags();
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].File, "assets/s.vnshader");
  EXPECT_EQ(diags[0].Line, 3);
}

TEST(ShaderImporter, SaltFollowsTheValidator) {
  fakeValidator a("exit 0");
  Importer imp;
  imp.Validator = a.path;
  imp.Require = false;
  pl::ImportContext ctx;
  ctx.Path = "assets/s.vnshader";
  ctx.Source.assign(kShader.begin(), kShader.end());
  auto s1 = imp.CacheSalt(ctx);
  ASSERT_TRUE(s1) << s1.error().Text();
  EXPECT_EQ(s1->size(), 32u);
  // Equal inputs must give equal salts, or a cached import could never be found again.
  EXPECT_EQ(*imp.CacheSalt(ctx), *s1);
  // Only the version reply changes while the path stays the same, so the salt has to follow what
  // the program answers.
  std::ofstream(a.path) << "#!/bin/sh\necho 'Glslang Version: fake 2'\n";
  EXPECT_NE(*imp.CacheSalt(ctx), *s1);
  // With Require off, a validator that cannot be found still yields a salt, but a different one.
  imp.Validator = "vorn-no-such-validator";
  EXPECT_NE(*imp.CacheSalt(ctx), *s1);
  // A validator that exists but fails its version query is an error, in contrast to one that is
  // not found.
  std::ofstream(a.path) << "#!/bin/sh\nexit 3\n";
  imp.Validator = a.path;
  auto broken = imp.CacheSalt(ctx);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Text().starts_with("shader validator version: exit status 3")) << broken.error().Text();
}

// The include importer passes the source through byte for byte and reports no dependencies.
TEST(ShaderInclude, StoresTheSource) {
  pl::ImportContext ctx;
  ctx.Source = {'a', 'b'};
  auto r = NewInclude()->Import(ctx);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->Kind, "shaderinclude");
  EXPECT_EQ((*r)->Artifacts.at(0).Data, ctx.Source);
  EXPECT_TRUE((*r)->Deps.empty());
}

}  // namespace
}  // namespace vorn::asset::importers::shader
