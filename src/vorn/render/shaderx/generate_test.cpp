/*
 * Parses small shader sources and checks the GLSL text and line map that Unit::Stage() produces
 * for them. Most tests search the text for exact fragments, so changes to spacing or line order in
 * the generator show up here. Others walk the text and the map side by side, relying on one map
 * entry per line. One test goes the full way round, from a generated line through MapLog() back to
 * the line in the shader source.
 */
#include <gtest/gtest.h>

#include "vorn/render/shaderx/internal.hpp"
#include "vorn/render/shaderx/shaderx.hpp"

namespace vorn::render::shaderx {
namespace {

using shader::Loc;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (auto l : detail::splitLines(text)) out.emplace_back(l);
  // The final line feed leaves an empty last piece; dropping it makes the count comparable with
  // the map.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

Unit parseOK(const std::string& source) {
  auto p = Parse(source, "s.vnshader");
  // Reports the first diagnostic but carries on, since a fatal gtest assertion cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(p.diags.empty()) << (p.diags.empty() ? "" : p.diags[0].Error());
  return std::move(p.unit);
}

const std::string kSmallest = "#pragma vorn abi 1\nvoid fragment() {\n    vorn_out = vec4(1.0);\n}\n";

TEST(ShaderxGenerate, SmallestEsFragment) {
  const Unit u = parseOK(kSmallest);
  auto s = u.Stage(true, true, 0);
  auto ls = lines(s.Text);
  // Seven head lines and two closing lines are indexed below, so fewer than nine would read out of
  // bounds.
  ASSERT_GE(ls.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(ls.begin(), ls.begin() + 7),
            (std::vector<std::string>{"#version 300 es", "precision highp float;", "precision highp int;",
                                      "precision highp sampler2D;", "#define VORN_ABI 1", "#define VORN_FRAGMENT 1",
                                      "#define VORN_VERTEX 0"}));
  EXPECT_EQ(ls[ls.size() - 2], "    fragment();");
  EXPECT_EQ(ls.back(), "}");
  // One map entry per line, every line ends in LF.
  EXPECT_EQ(s.Map.size(), ls.size());
  EXPECT_EQ(s.Text.back(), '\n');
  EXPECT_NE(s.Text.find("uniform sampler2D tex0;\n#define vorn_main tex0\n"), std::string::npos);
  // Without material parameters the block has size 0 and must be absent.
  EXPECT_EQ(s.Text.find("ub2"), std::string::npos);
}

TEST(ShaderxGenerate, DialectsDifferOnlyInTheirHead) {
  const Unit u = parseOK(
      "#pragma vorn abi 1\n#pragma lighting forward2d\n#pragma material\nuniform float A; // @instance\n"
      "uniform vec4 B;\n#pragma end\nvoid fragment() { vorn_out = vec4(A) * B; }\n");
  for (bool frag : {false, true}) {
    auto g = lines(u.Stage(frag, false, 0).Text);
    auto e = lines(u.Stage(frag, true, 0).Text);
    // The ES head has four lines and the core head one, hence the difference of 3 and the starting
    // points 4 and 1 in the comparison below.
    ASSERT_EQ(g.size() + 3, e.size());
    EXPECT_EQ(g[0], "#version 330 core");
    EXPECT_EQ(std::vector<std::string>(g.begin() + 1, g.end()), std::vector<std::string>(e.begin() + 4, e.end()));
  }
}

TEST(ShaderxGenerate, EntryPointsAreBlankedPerStage) {
  const std::string source =
      "#pragma vorn abi 1\n"
      "float helper() { return 1.0; }\n"
      "void vertex() {\n    vorn_world.x += helper();\n}\n"
      "void fragment() {\n    vorn_out = vec4(helper());\n}\n";
  const Unit u = parseOK(source);
  EXPECT_TRUE(u.Vertex);
  auto vs = u.Stage(false, false, 0);
  auto fs = u.Stage(true, false, 0);
  for (const auto* s : {&vs, &fs}) {
    // Every body line of the unit is in both stages, on the line the map says.
    auto ls = lines(s->Text);
    int bodyLines = 0;
    for (size_t i = 0; i < s->Map.size(); ++i) {
      // File 0 is the shader's own source; generated lines carry -1 and are passed over.
      if (s->Map[i].File != 0) continue;
      ++bodyLines;
      if (s->Map[i].Line == 2) { EXPECT_EQ(ls[i], "float helper() { return 1.0; }"); }
    }
    // Holds for both stages because the other entry point is replaced by spaces, not removed.
    EXPECT_EQ(bodyLines, int(u.body.size()));
  }
  EXPECT_NE(vs.Text.find("vorn_world.x += helper();"), std::string::npos);
  EXPECT_EQ(vs.Text.find("vorn_out = vec4(helper());"), std::string::npos);
  EXPECT_NE(vs.Text.find("    vertex();"), std::string::npos);
  EXPECT_NE(fs.Text.find("vorn_out = vec4(helper());"), std::string::npos);
  EXPECT_EQ(fs.Text.find("vorn_world.x += helper();"), std::string::npos);

  const Unit noVertex = parseOK(kSmallest);
  // Without a vertex() the body is left out, and this source has no parameters, so no line of the
  // stage comes from the shader file.
  for (const auto& l : noVertex.Stage(false, false, 0).Map) EXPECT_NE(l.File, 0);
}

TEST(ShaderxGenerate, KeywordDefinesFollowTheMask) {
  // The first 19 characters of kSmallest are its abi line with the line feed; they are cut because
  // the new prefix already has one.
  const Unit u = parseOK("#pragma vorn abi 1\n#pragma variant A B\n" + kSmallest.substr(19));
  // Mask 2 has only bit 1 set, which belongs to the second keyword, B.
  auto t = u.Stage(true, false, 2).Text;
  EXPECT_NE(t.find("#define A 0\n#define B 1\n"), std::string::npos);
}

TEST(ShaderxGenerate, InstanceParametersReadTheirLanes) {
  const Unit u = parseOK(
      "#pragma vorn abi 1\n#pragma material\n"
      "uniform float F; // @instance\n"
      "uniform vec3 V; // @instance\n"
      "uniform vec3 W; // @instance\n"
      "uniform bool B; // @instance\n"
      "uniform int I; // @instance\n"
      "#pragma end\nvoid fragment() { vorn_out = vec4(F); }\n");
  // F lane 0 comp 0, V lane 0 comp 1..3, W lane 1 comp 0..2, B lane 1 comp 3, I lane 2 comp 0.
  auto t = u.Stage(true, false, 0).Text;
  EXPECT_NE(t.find("    F = uintBitsToFloat(vorn_lane0.x);"), std::string::npos);
  // V exactly fills the three components left after F, so W has to open lane 1, and B takes that
  // lane's last component.
  EXPECT_NE(t.find("    V = uintBitsToFloat(vorn_lane0.yzw);"), std::string::npos);
  EXPECT_NE(t.find("    B = (vorn_lane1.w != 0u);"), std::string::npos);
  EXPECT_NE(t.find("    I = int(vorn_lane2.x);"), std::string::npos);
  EXPECT_NE(t.find("vec3 V = vec3(0.0);\n"), std::string::npos);
  EXPECT_NE(t.find("bool B = false;\n"), std::string::npos);
  EXPECT_NE(t.find("flat in uvec4 vorn_lane2;\n"), std::string::npos);
  auto v = u.Stage(false, false, 0).Text;
  // Lanes start at attribute location 4, which puts lane 2 at 6.
  EXPECT_NE(v.find("layout(location = 6) in uvec4 vorn_i_lane2;\nflat out uvec4 vorn_lane2;\n"), std::string::npos);
  EXPECT_NE(v.find("    vorn_lane1 = vorn_i_lane1;"), std::string::npos);
}

TEST(ShaderxGenerate, LineMapTiesDeclarationsAndPrelude) {
  const Unit u = parseOK(
      "#pragma vorn abi 1\n#pragma material\nuniform float Speed;\nuniform sampler2D Mask;\n#pragma end\n"
      "void fragment() { vorn_out = texture(Mask, vorn_uv) * Speed; }\n");
  auto s = u.Stage(true, false, 0);
  auto ls = lines(s.Text);
  for (size_t i = 0; i < ls.size(); ++i) {
    if (ls[i] == "    float Speed;") {
      EXPECT_EQ(s.Map[i], (Loc{0, 3}));
    } else if (ls[i] == "uniform sampler2D tex2;") {
      EXPECT_EQ(s.Map[i], (Loc{0, 4}));
    } else if (ls[i] == "#define Mask tex2") {
      EXPECT_EQ(s.Map[i], (Loc{-1, 0}));
    }
  }
  // A compiler error on the member line lands on the declaration; one on the prelude on
  // the shader file without a line.
  size_t member = 0;
  while (ls[member] != "    float Speed;") ++member;
  // Compilers count lines from 1 and the index starts at 0, hence the added one. The second
  // message points at the #version line, which has no source line to report.
  auto ds = MapLog("ERROR: 0:" + std::to_string(member + 1) + ": bad\nERROR: 0:1: early\n", s.Map, u.Files);
  ASSERT_EQ(ds.size(), 2u);
  EXPECT_EQ(ds[0].Error(), "s.vnshader:3: SHD001: bad");
  EXPECT_EQ(ds[1].Error(), "s.vnshader: SHD001: early");
}

TEST(ShaderxGenerate, PostfxStages) {
  const Unit u = parseOK(
      "#pragma vorn abi 1\n#pragma postfx scene_linear\n#pragma material\nuniform float Strength;\n#pragma end\n"
      "void fragment() { vorn_out = vorn_sample(vorn_uv) * Strength; }\n");
  EXPECT_EQ(u.Features, shader::FeatureSceneLinear);
  auto v = u.Stage(false, false, 0).Text;
  // The material has a float, yet only the fragment stage declares its block; the postfx vertex
  // stage needs just ub0.
  EXPECT_EQ(v.find("ub2"), std::string::npos);
  EXPECT_NE(v.find("uniform ub0 {"), std::string::npos);
  auto f = u.Stage(true, false, 0).Text;
  // This wrapper connects the parameterless fragment() to the pass's main().
  EXPECT_NE(f.find("vec4 vorn_effect(vec4 c,vec2 localUV,vec2 size,vec4 p[4]){fragment();return color;}"),
            std::string::npos);
  EXPECT_NE(f.find("    float Strength;"), std::string::npos);
}

}  // namespace
}  // namespace vorn::render::shaderx
