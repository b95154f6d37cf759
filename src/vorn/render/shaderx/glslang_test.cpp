// Every shader the engine ships, in every variant and stage, compiles for both targets
// under a real GLSL front end (glslangValidator), and so do shaders that switch on every
// feature of the generator.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "vorn/render/res/res.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::shaderx {
namespace {

// On failure, log holds either the validator's output or the reason it could not be run, so
// callers can print it without telling the two apart.
struct compileResult {
  bool ok;
  std::string log;
};

// The tests share one scratch directory with two fixed file names, stage.vert and stage.frag. Each
// compile overwrites the last text of its stage, so compiles within one process must run one after
// another.
class ShaderxGlslang : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("vorn-glslang-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  // Runs the validator on one stage's text. glslangValidator picks the stage from the file
  // extension, so the fragment flag must match the text.
  static compileResult compile(const std::string& text, bool fragment) {
    const auto path = dir_ / (fragment ? "stage.frag" : "stage.vert");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the validator opens it.
    std::ofstream(path, std::ios::binary) << text;
    // Sending stderr into the pipe keeps shell messages in the log as well.
    const std::string cmd = "glslangValidator '" + path.string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return {false, "cannot run glslangValidator"};
    std::string log;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) log.append(buf, n);
    // The pipe has been read to its end by now, so the child cannot stall on a full pipe while
    // pclose waits for it.
    const int status = ::pclose(p);
    // A shell exits with 127 when it cannot find the command; without this case a missing tool
    // would look like a shader error.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return {false, "glslangValidator is not installed"};
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, log};
  }

  // Compiles every variant, stage and target of a unit and reports failures with the log
  // mapped back to the sources.
  static void checkUnit(const std::string& name, const Unit& u) {
    // A unit with 4 masks is compiled 16 times: two targets and two stages for each mask.
    for (uint32_t mask : u.Combos) {
      for (bool es : {false, true}) {
        for (bool frag : {false, true}) {
          auto s = u.Stage(frag, es, mask);
          auto r = compile(s.Text, frag);
          // ADD_FAILURE below does not end the test, so one run reports every combination that
          // fails.
          if (r.ok) continue;
          std::string mapped;
          for (const auto& d : MapLog(r.log, s.Map, u.Files)) mapped += d.Error() + "\n";
          ADD_FAILURE() << name << " mask " << mask << (es ? " ESSL300 " : " GLSL330 ")
                        << (frag ? "fragment" : "vertex") << "\n"
                        << mapped << r.log << "\n----\n"
                        << s.Text;
        }
      }
    }
  }

  static std::filesystem::path dir_;
};
std::filesystem::path ShaderxGlslang::dir_;

TEST_F(ShaderxGlslang, BuiltinMaterialShaders) {
  // This file system has a single mount, the embedded engine resources, so engine includes are
  // read from the binary and not from the source tree.
  auto fs = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "embedded", .ReadOnly = true, .Source = res::NewSource()}});
  ASSERT_TRUE(fs.has_value());
  int count = 0;
  for (const auto& f : res::Files()) {
    if (!f.Path.starts_with("shaders/materials/") || !f.Path.ends_with(".vnshader")) continue;
    ++count;
    const std::string path = "engine://" + std::string(f.Path);
    auto p = ParseWithIncludes(std::string_view(reinterpret_cast<const char*>(f.Bytes.data()), f.Bytes.size()), path,
                               RootResolver(**fs, "engine://shaders/include", "res://assets/shaders/include"));
    // Parse diagnostics fail the test without stopping it; the unit is still compiled, which may
    // show further errors.
    for (const auto& d : p.diags) ADD_FAILURE() << d.Error();
    checkUnit(path, p.unit);
  }
  // The exact count catches a path filter that matches nothing, which would otherwise pass without
  // compiling anything. Adding or removing a material shader means changing this number.
  EXPECT_EQ(count, 9);
}

TEST_F(ShaderxGlslang, FeatureShaders) {
  auto fs = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "embedded", .ReadOnly = true, .Source = res::NewSource()}});
  ASSERT_TRUE(fs.has_value());
  // Each entry pairs a label for failure messages with a source that combines features: variants,
  // instance parameters, a vertex override, lighting or post-processing.
  const std::pair<const char*, std::string> shaders[] = {
      {"keywords and every kind",
       "#pragma vorn abi 1\n#pragma variant GLOW WAVE\n#include \"engine/color.glsl\"\n#include \"engine/noise.glsl\"\n"
       "#pragma material\n"
       "uniform float F; // @instance\nuniform int I; // @instance @enum(A, B)\nuniform bool B; // @instance\n"
       "uniform vec2 V2; // @instance\nuniform vec3 V3;\nuniform vec4 V4; // @color\nuniform sampler2D Mask;\n"
       "uniform int UI;\nuniform bool UB;\n#pragma end\n"
       "void fragment() {\n"
       "#if GLOW\n    float g = vorn_noise(vorn_uv * 8.0);\n#else\n    float g = vorn_hash(vorn_uv);\n#endif\n"
       "    vec4 c = texture(vorn_main, vorn_uv) * texture(Mask, vorn_local);\n"
       "    if (B && UB && I + UI > 0) c.rgb = vorn_linear_to_srgb(c.rgb) * V3 + vec3(V2, F);\n"
       "    vorn_out = vorn_premultiply(c * V4) * g;\n}\n"},
      {"sprite vertex override",
       "#pragma vorn abi 1\n#include \"engine/sprite.glsl\"\n#pragma material\nuniform float Wobble; // @instance\n"
       "#pragma end\nvoid vertex() {\n    vorn_world.y += sin(vorn_time + Wobble) * 0.1;\n    vorn_uv.x += 0.0;\n}\n"
       "void fragment() {\n    vorn_out = vorn_sample_local(vorn_local);\n}\n"},
      {"lit mesh2d with own vertex",
       "#pragma vorn abi 1\n#pragma domain mesh2d\n#pragma lighting forward2d\n#include \"engine/lighting.glsl\"\n"
       "#pragma material\nuniform sampler2D N; // @normal\nuniform float S; // @instance\n#pragma end\n"
       "void vertex() { vorn_world.z = 0.0; }\n"
       "void fragment() { vorn_out = vorn_lit(vorn_color, S, vec3(0.0), true); }\n"},
      {"postfx scene linear",
       "#pragma vorn abi 1\n#pragma postfx scene_linear\n#pragma material\nuniform vec4 Tint; // @color\n"
       "uniform sampler2D Lut;\n#pragma end\n"
       "void fragment() { vorn_out = vorn_sample(vorn_uv) * Tint + vorn_aux(vorn_uv) * texture(Lut, vorn_uv); }\n"},
  };
  for (const auto& [name, source] : shaders) {
    auto p = ParseWithIncludes(source, "feature.vnshader",
                               RootResolver(**fs, "engine://shaders/include", "res://assets/shaders/include"));
    for (const auto& d : p.diags) ADD_FAILURE() << name << ": " << d.Error();
    checkUnit(name, p.unit);
  }
}

TEST_F(ShaderxGlslang, CompilerErrorsMapToTheirSourceLine) {
  const std::string source =
      "#pragma vorn abi 1\n#pragma material\nuniform float Speed;\n#pragma end\n"
      "void fragment() {\n    vorn_out = vec4(Speed) * undefinedThing;\n}\n";
  auto p = Parse(source, "broken.vnshader");
  ASSERT_TRUE(p.diags.empty());
  // Arguments are fragment stage, GLSL 3.30 target and mask 0.
  auto s = p.unit.Stage(true, false, 0);
  auto r = compile(s.Text, true);
  ASSERT_FALSE(r.ok);
  auto ds = MapLog(r.log, s.Map, p.unit.Files);
  // This must be an ASSERT, because ds[0] is read next and an empty vector has no first element.
  ASSERT_FALSE(ds.empty()) << r.log;
  EXPECT_EQ(ds[0].File, "broken.vnshader");
  EXPECT_EQ(ds[0].Line, 6);
  EXPECT_NE(ds[0].Msg.find("undefinedThing"), std::string::npos);
}

}  // namespace
}  // namespace vorn::render::shaderx
