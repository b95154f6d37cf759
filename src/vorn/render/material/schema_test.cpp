/*
 * Tests the path from shader source to a schema, and from there to the findings for a material
 * document's keywords and values. Source snippets go through the parser and FromSource, while the
 * naming and hash tests build Param values by hand to vary one detail at a time. Value encoding
 * and the schema table are tested on their own, and no state passes between tests.
 */
#include "vorn/render/material/schema.hpp"

#include <gtest/gtest.h>

#include "vorn/render/shaderx/shaderx.hpp"

namespace vorn::render::material {
namespace {

using shader::Kind;

// A runtime shader from source text, as the asset layer would build it.
ShaderRef compileShader(const std::string& body, const char* name = "Test") {
  auto p = shaderx::Parse("#pragma vorn abi 1\n" + body + "void fragment() { vorn_out = vec4(1.0); }\n", "t.vnshader");
  EXPECT_TRUE(p.diags.empty()) << (p.diags.empty() ? "" : p.diags[0].Error());
  return FromSource(p.unit, core::ids::AssetID{1, 2}, name);
}

TEST(MaterialSchema, IndexDefaultsAndTextures) {
  auto sh = compileShader(
      "#pragma material\n"
      "uniform float A; // @instance @default(0.25) @former(Old)\n"
      "uniform int B; // @instance @default(-3)\n"
      "uniform bool C; // @instance @default(true)\n"
      "uniform sampler2D T;\n"
      "#pragma end\n");
  const Schema& s = *sh->Schema;
  EXPECT_EQ(s.Index("A"), 0);
  EXPECT_EQ(s.Index("Old"), 0);
  EXPECT_EQ(s.Param("Nope"), nullptr);
  // The sampler is the fourth parameter declared, hence index 3.
  EXPECT_EQ(s.Textures, std::vector<int>{3});
  const auto& l = s.DefaultLanes();
  EXPECT_EQ(l[0], 0.25f);
  // Lanes carry raw words, not converted numbers. The word for -3 is 0xFFFFFFFD, which is a NaN
  // when read as a float, so only a comparison of bits can succeed.
  EXPECT_EQ(floatWord(l[1]), uint32_t(-3));
  // True is the integer word 1, not the bits of 1.0f.
  EXPECT_EQ(floatWord(l[2]), 1u);
  // Only three parameters are instanced, so the fourth lane keeps its zero.
  EXPECT_EQ(l[3], 0.0f);
}

TEST(MaterialSchema, CurrentNamesWinOverFormerNames) {
  shader::Param a, b, c;
  a.Name = "A";
  a.Former = {"X", "Y"};
  b.Name = "X";
  c.Name = "C";
  c.Former = {"Y"};
  Schema s({a, b, c}, 0, 0);
  EXPECT_EQ(s.Index("X"), 1);  // a later current name replaces an earlier former entry
  EXPECT_EQ(s.Index("Y"), 0);  // the first owner of a former name keeps it
}

TEST(MaterialSchema, HashFollowsLayoutOnly) {
  shader::Param a;
  a.Name = "Speed";
  a.Kind = Kind::Float;
  shader::Param b = a;
  b.Name = "Speee";
  // Differs from a only in documentation, default and former name, none of which may change the
  // hash.
  shader::Param c = a;
  c.Doc = "how fast";
  c.Default = {4, 0, 0, 0};
  c.Former = {"Velocity"};
  EXPECT_NE(Schema({a}, 16, 0).Hash(), Schema({b}, 16, 0).Hash());
  EXPECT_EQ(Schema({a}, 16, 0).Hash(), Schema({c}, 16, 0).Hash());
  EXPECT_NE(Schema({a}, 16, 0).Hash(), Schema({a}, 32, 0).Hash());
  // FNV-1a of three zero words: Size, Lanes and the parameter count.
  uint64_t h = 14695981039346656037ull;
  // Three words of eight bytes make 24 steps; xor with a zero byte changes nothing, so each step
  // is just the multiplication.
  for (int i = 0; i < 24; ++i) h = (h ^ 0) * 1099511628211ull;
  EXPECT_EQ(Schema({}, 0, 0).Hash(), h);
}

TEST(MaterialWords, Encoding) {
  shader::Param p;
  Words w;
  p.Kind = Kind::Bool;
  EXPECT_FALSE(words(p, {0.5f}, w));
  EXPECT_TRUE(words(p, {1.0f}, w));
  EXPECT_EQ(w[0], 1u);
  p.Kind = Kind::Int;
  EXPECT_FALSE(words(p, {2.5f}, w));
  // 3e9 is integral but above the int32 maximum of 2147483647.
  EXPECT_FALSE(words(p, {3e9f}, w));
  EXPECT_TRUE(words(p, {-7.0f}, w));
  EXPECT_EQ(int32_t(w[0]), -7);
  p.Kind = Kind::Vec2;
  EXPECT_TRUE(words(p, {1, 2, NAN, INFINITY}, w));  // components beyond the kind are not read
  EXPECT_FALSE(words(p, {1, INFINITY, 0, 0}, w));
  p.Kind = Kind::Sampler2D;
  EXPECT_FALSE(words(p, {0}, w));
}

// Builds a numeric value as a document would hold it. At most four numbers fit in Lanes, and
// passing a kind also marks the value as typed.
Value num(std::string name, std::vector<float> n, int line, Kind kind = Kind(255)) {
  Value v;
  v.Name = std::move(name);
  for (size_t i = 0; i < n.size(); ++i) v.Lanes[i] = n[i];
  v.N = int(n.size());
  v.Line = line;
  v.Kind = kind;
  v.Typed = kind != Kind(255);
  return v;
}

TEST(MaterialValidate, KeywordsAndVariants) {
  auto sh = compileShader("#pragma variant A B\n#pragma variants A, B\n");
  auto ps = Validate(*sh, std::vector<std::string>{"A", "B"}, {});
  EXPECT_EQ(ps, (std::vector<Problem>{{"MAT003", 0, "Test does not list the variant A+B", false}}));
  ps = Validate(*sh, std::vector<std::string>{"A", "C"}, {});
  EXPECT_EQ(ps, (std::vector<Problem>{{"MAT003", 0, "Test has no variant keyword C", false}}));
  EXPECT_TRUE(Validate(*sh, std::vector<std::string>{"B"}, {}).empty());
}

TEST(MaterialValidate, Values) {
  auto sh = compileShader(
      "#pragma material\n"
      "uniform float Level; // @range(0, 1) @former(Amount)\n"
      "uniform int Count; // @range(0, 10)\n"
      "uniform bool On;\n"
      "uniform vec2 Offset;\n"
      "uniform sampler2D Mask;\n"
      "#pragma end\n");
  Value tex;
  tex.Name = "Mask";
  tex.Asset = true;
  // Marks the value as not usable as numbers.
  tex.N = -1;
  tex.Line = 9;
  Value texOnFloat = tex;
  texOnFloat.Name = "Level";
  const std::vector<Value> values = {
      num("Amount", {2}, 1),                // former name, out of range: warning
      num("Level", {0.5f}, 2, Kind::Float),  // fine
      num("Count", {1.5f}, 3, Kind::Float),  // typed float for an int
      num("On", {0.5f}, 4),                  // invalid bool
      num("Offset", {1, 2, 3}, 5),           // count
      num("Ghost", {1}, 6),                  // unknown
      num("Mask", {1}, 7),                   // a value for a texture
      texOnFloat,
      tex,
  };
  // Findings follow the order of the values, and the two that fit leave no entry. Messages use the
  // name as written, so the first says Amount rather than Level.
  const std::vector<Problem> want = {
      {"MAT002", 1, "Amount is outside 0\u20261", true},
      {"MAT002", 3, "Count takes int, got float", false},
      {"MAT002", 4, "On has an invalid bool value", false},
      {"MAT002", 5, "Offset takes 2 number(s), the file has 3", false},
      {"MAT001", 6, "Test has no parameter Ghost; the value stays in the file", true},
      {"MAT002", 7, "Mask takes a texture", false},
      {"MAT002", 9, "Level takes a value", false},
  };
  EXPECT_EQ(Validate(*sh, {}, values), want);
}

TEST(MaterialSchemas, SharedTable) {
  Schemas t;
  const core::ids::AssetID id{7, 8};
  EXPECT_EQ(t.Get(id), nullptr);
  auto s = NewSchema({}, 0, 0);
  t.Set(id, s);
  EXPECT_EQ(t.Get(id), s);
  t.Delete(id);
  EXPECT_EQ(t.Get(id), nullptr);
}

}  // namespace
}  // namespace vorn::render::material
