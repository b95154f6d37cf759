/*
 * Checks materials end to end by compiling small shader texts, creating materials on them and
 * reading values back through the public calls. Values enter through Set, SetInt, SetTexture or
 * RetainUnknown, and move to another shader version through prepare, which returns either a new
 * material or a coded error. The tests compare the exact error text, so a change of wording in
 * that code shows up here. No graphics device is involved; texture handles are plain made-up
 * numbers.
 */
#include "vorn/render/material/material.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "vorn/render/shaderx/shaderx.hpp"

namespace vorn::render::material {
namespace {

using shader::Kind;

ShaderRef compileMaterial(const std::string& head, const std::string& decls, const char* name = "Fx") {
  auto p = shaderx::Parse("#pragma vorn abi 1\n" + head + "#pragma material\n" + decls +
                              "#pragma end\nvoid fragment() { vorn_out = vec4(1.0); }\n",
                          "t.vnshader");
  // EXPECT is needed here because the ASSERT macros only compile in functions returning void. The
  // first diagnostic is printed to show why a shader text did not parse.
  EXPECT_TRUE(p.diags.empty()) << (p.diags.empty() ? "" : p.diags[0].Error());
  return FromSource(p.unit, core::ids::AssetID{1, 2}, name);
}

// Covers every case the tests need: scalar, vector, instance and sampler parameters, defaults, and
// a former name. Tint and Glow are the only instance parameters, so they fill the lanes in order:
// Tint takes floats 0 to 3 and Glow float 4.
const std::string kDecls =
    "uniform float Speed; // @default(2) @former(Velocity)\n"
    "uniform int Count; // @default(3)\n"
    "uniform bool On; // @default(true)\n"
    "uniform vec2 Offset;\n"
    "uniform vec4 Tint; // @color @instance\n"
    "uniform float Glow; // @instance @default(0.5)\n"
    "uniform sampler2D Mask;\n";

TEST(Material, NewPlacesDefaults) {
  auto sh = compileMaterial("#pragma variant A\n", kDecls);
  // One keyword gives the masks 0 and 1, so 4 matches nothing.
  EXPECT_EQ(Material::New("m", sh, 4, shader::Blend::Premultiplied), nullptr);  // no such variant
  EXPECT_EQ(Material::New("m", sh, 0, shader::Blend(3)), nullptr);
  EXPECT_EQ(Material::New("m", nullptr, 0, shader::Blend::Opaque), nullptr);
  auto m = Material::New("m", sh, 1, shader::Blend::Additive);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->VariantIndex(), 1);
  EXPECT_EQ(m->Generation(), 1u);
  EXPECT_EQ(m->UniformData().size(), size_t(sh->Schema->Size));
  EXPECT_EQ(m->Get("Speed")->at(0), 2.0f);
  EXPECT_EQ(m->GetInt("Count"), 3);
  EXPECT_EQ(m->Get("On")->at(0), 1.0f);
  // Tint declares no default, yet a color reads as opaque white.
  EXPECT_EQ(m->Get("Tint"), (std::array<float, 4>{1, 1, 1, 1}));  // instance defaults land in the lanes
  EXPECT_EQ(m->DefaultLanes()[0], 1.0f);
  EXPECT_EQ(m->DefaultLanes()[4], 0.5f);
  // A default is readable but is not filed as an explicit value, which is what lets a later shader
  // version bring its own default.
  EXPECT_FALSE(m->Explicit("Speed"));
}

TEST(Material, SettersRefuseWhatTheKindCannotHold) {
  auto m = Material::New("m", compileMaterial("", kDecls), 0, shader::Blend::Premultiplied);
  const auto before = m->UniformData();
  // A bool takes exactly 0 or 1.
  EXPECT_FALSE(m->Set("On", {0.5f}));
  EXPECT_FALSE(m->Set("Count", {2.5f}));
  // An int must be whole and fit 32 bits; 3e9 is above 2147483647.
  EXPECT_FALSE(m->Set("Count", {3e9f}));
  EXPECT_FALSE(m->Set("Speed", {NAN}));
  EXPECT_FALSE(m->Set("Offset", {1, INFINITY}));
  EXPECT_FALSE(m->Set("Mask", {1}));
  EXPECT_FALSE(m->Set("Nope", {1}));
  // A refused value must leave the parameter block byte for byte as it was.
  EXPECT_EQ(m->UniformData(), before);
  EXPECT_TRUE(m->Set("On", {1}));
  EXPECT_TRUE(m->Set("Offset", {1, 2, NAN, NAN}));  // components beyond vec2 are not read
  EXPECT_EQ(m->Get("Offset"), (std::array<float, 4>{1, 2, 0, 0}));
  EXPECT_TRUE(m->SetInt("Count", -7));
  // Get converts an int to a float in the first component and leaves the others zero.
  EXPECT_EQ(m->Get("Count"), (std::array<float, 4>{-7, 0, 0, 0}));
  EXPECT_FALSE(m->SetInt("Speed", 1));
  EXPECT_TRUE(m->Set("Velocity", {9}));  // a former name files under the current one
  EXPECT_TRUE(m->Explicit("Speed"));
  EXPECT_FALSE(m->Explicit("Velocity"));
}

TEST(Material, ResetDropsFormerNamesToo) {
  auto m = Material::New("m", compileMaterial("", kDecls), 0, shader::Blend::Premultiplied);
  Value v;
  v.Name = "Velocity";
  // A value kept under a former name (as a document loaded against an older shader would).
  auto older = compileMaterial("", "uniform float Velocity;\n");
  // The older shader knows only Velocity, so the value is filed under that name. The target lists
  // Velocity as a former name of Speed, and prepare files the 5 under Speed.
  auto o = Material::New("o", older, 0, shader::Blend::Premultiplied);
  ASSERT_TRUE(o->Set("Velocity", {5}));
  auto moved = o->prepare(m->Shader());
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ((*moved)->Get("Speed")->at(0), 5.0f);
  EXPECT_TRUE((*moved)->Explicit("Speed"));
  EXPECT_FALSE((*moved)->Explicit("Velocity"));
  ASSERT_TRUE((*moved)->Reset("Speed"));
  EXPECT_FALSE((*moved)->Explicit("Speed"));
  // After Reset the value comes from the declared default of the new shader, 2, and not from the
  // older one.
  EXPECT_EQ((*moved)->Get("Speed")->at(0), 2.0f);
  EXPECT_FALSE((*moved)->Reset("Nope"));
}

TEST(Material, TexturesAndRoles) {
  auto sh = compileMaterial("#pragma lighting forward2d\n",
                    "uniform sampler2D N; // @normal\nuniform sampler2D E; // @emission\nuniform sampler2D Plain;\n");
  auto m = Material::New("m", sh, 0, shader::Blend::Premultiplied);
  Tex regionOnly;
  regionOnly.RegionOnly = true;
  regionOnly.Region = texture::Whole(gpu::Texture{3, 1}, 4, 4);
  // A region without a texture of its own is refused on a plain sampler; the parameter with the
  // normal role takes it once the flag below is set.
  EXPECT_FALSE(m->SetTexture("Plain", regionOnly));
  EXPECT_FALSE(m->SetTexture("N", regionOnly));  // not flagged as a normal map
  regionOnly.NormalMap = true;
  EXPECT_TRUE(m->SetTexture("N", regionOnly));
  EXPECT_FALSE(m->SetUnresolvedTexture("Plain", core::ids::AssetID{1, 1}));

  auto n = m->Normal();
  EXPECT_TRUE(n.Ok);
  EXPECT_TRUE(n.Ready);
  EXPECT_EQ(n.Region.Texture, (gpu::Texture{3, 1}));

  // A filled entry without an explicit value does not count.
  auto e = m->Emission();
  EXPECT_FALSE(e.Ok);
  // An unresolved reference counts as set, so Ok is true, while Ready stays false until a texture
  // is there.
  ASSERT_TRUE(m->SetUnresolvedTexture("E", core::ids::AssetID{5, 6}));
  e = m->Emission();
  EXPECT_TRUE(e.Ok);
  EXPECT_FALSE(e.Ready);

  Tex whole;
  whole.Texture = gpu::Texture{9, 2};
  EXPECT_TRUE(m->SetTexture("Plain", whole));
  EXPECT_TRUE(m->UsesTexture(gpu::Texture{9, 2}));
  // Both numbers of a handle must match: 9 with 0 or 3 is not the texture 9 with 2.
  EXPECT_FALSE(m->UsesTexture(gpu::Texture{9, 0}));
  EXPECT_FALSE(m->UsesTexture(gpu::Texture{9, 3}));
}

TEST(Material, PrepareCarriesValuesAndRefusesIncompatibleChanges) {
  auto v1 = compileMaterial("#pragma variant A B\n", kDecls);
  // Mask 3 has bits 0 and 1 set, so both A and B are active.
  auto m = Material::New("m", v1, 3, shader::Blend::Premultiplied);
  ASSERT_TRUE(m->Set("Speed", {7}));
  m->ID = core::ids::AssetID{4, 4};

  // Keyword order changes; the values follow.
  auto v2 = compileMaterial("#pragma variant B A\n", kDecls);
  auto c = m->prepare(v2);
  ASSERT_TRUE(c.has_value()) << c.error().Text();
  // With both keywords active the mask is 3 in either order.
  EXPECT_EQ((*c)->Mask(), 3u);
  EXPECT_EQ((*c)->Get("Speed")->at(0), 7.0f);
  EXPECT_EQ((*c)->ID, m->ID);
  EXPECT_EQ(m->Shader(), v1);  // the material itself is unchanged

  struct Case {
    std::string head, decls, want;
  };
  // Each case changes one thing against v1: B disappears, A and B are listed only separately so
  // the pair has no variant, Speed becomes an int while holding an explicit 7, or the domain
  // changes.
  const Case cases[] = {
      {"#pragma variant A\n", kDecls, "MAT003: active keyword B was removed"},
      {"#pragma variant A B\n#pragma variants A, B\n", kDecls, "MAT003: active variant is not allowed by the new shader"},
      {"#pragma variant A B\n", "uniform int Speed;\n", "MAT002: explicit parameter Speed changed type from float to int"},
      {"#pragma variant A B\n#pragma domain mesh2d\n", kDecls, "MAT004: shader domain changed from sprite to mesh2d"},
  };
  for (const auto& k : cases) {
    auto r = m->prepare(compileMaterial(k.head, k.decls));
    ASSERT_FALSE(r.has_value()) << k.want;
    EXPECT_EQ(r.error().Text(), k.want);
  }
  // A keyword that is declared but not active may go.
  auto m2 = Material::New("m2", v1, 1, shader::Blend::Premultiplied);
  // Mask 1 means only A is active, so losing B costs this material nothing.
  EXPECT_TRUE(m2->prepare(compileMaterial("#pragma variant A\n", kDecls)).has_value());
}

TEST(Material, RetainedValuesWaitForTheirParameter) {
  auto v1 = compileMaterial("", "uniform float Speed;\n");
  auto m = Material::New("m", v1, 0, shader::Blend::Premultiplied);
  // The document color is in sRGB with four numbers; it stays as written until a parameter shows
  // how to convert it.
  Value color;
  color.Name = "Tint";
  color.Color = true;
  color.Lanes = {0.5f, 1, 0, 1};
  color.N = 4;
  EXPECT_TRUE(m->RetainUnknown(color, {}, false));
  Value speed;
  speed.Name = "Speed";
  EXPECT_FALSE(m->RetainUnknown(speed, {}, false));  // the shader has it

  // prepare works on a copy, so m still retains Tint and the later prepares meet it again.
  auto withVec3 = m->prepare(compileMaterial("", "uniform float Speed;\nuniform vec3 Tint; // @color\n"));
  ASSERT_TRUE(withVec3.has_value()) << withVec3.error().Text();
  auto t = (*withVec3)->Get("Tint");
  // The conversion to linear happens when the value lands on a color parameter. A vec3 takes three
  // components, so the alpha of 1 is not read and the fourth component is 0.
  EXPECT_FLOAT_EQ(t->at(0), core::mathx::SRGBToLinear(0.5f));
  EXPECT_EQ(t->at(2), 0.0f);
  EXPECT_EQ(t->at(3), 0.0f);

  auto onFloat = m->prepare(compileMaterial("", "uniform float Speed;\nuniform float Tint;\n"));
  ASSERT_FALSE(onFloat.has_value());
  EXPECT_EQ(onFloat.error().Text(),
            "MAT002: retained explicit parameter Tint is a color, but the new parameter is not a vector");

  // An enum value is retained by its symbol, because its number is known only from the list of the
  // new parameter. In Slow, Fast the symbol Fast is entry 1; a list with Slow alone refuses the
  // swap.
  Value mode;
  mode.Name = "Mode";
  mode.Symbol = "Fast";
  mode.Kind = Kind::Int;
  mode.N = 1;
  EXPECT_TRUE(m->RetainUnknown(mode, {}, false));
  auto noEnum = m->prepare(compileMaterial("", "uniform float Speed;\nuniform vec3 Tint;\nuniform int Mode; // @enum(Slow)\n"));
  ASSERT_FALSE(noEnum.has_value());
  EXPECT_EQ(noEnum.error().Text(), "MAT002: retained explicit parameter Mode names an unavailable enum value Fast");
  auto withEnum =
      m->prepare(compileMaterial("", "uniform float Speed;\nuniform vec3 Tint;\nuniform int Mode; // @enum(Slow, Fast)\n"));
  ASSERT_TRUE(withEnum.has_value()) << withEnum.error().Text();
  EXPECT_EQ((*withEnum)->GetInt("Mode"), 1);

  Value ref;
  ref.Name = "Mask";
  ref.Kind = Kind::Sampler2D;
  ref.Asset = true;
  ref.Reference = core::ids::AssetID{0xab, 0xcd};
  EXPECT_TRUE(m->RetainUnknown(ref, {}, false));
  EXPECT_EQ(m->RetainedReference("Mask"), ref.Reference);
  const std::string decls = "uniform float Speed;\nuniform vec3 Tint;\nuniform int Mode; // @enum(Slow, Fast)\n"
                            "uniform sampler2D Mask;\n";
  // A texture that is still only a reference blocks the swap. The message prints both halves of
  // the id as sixteen hex digits each.
  auto unresolved = m->prepare(compileMaterial("", decls));
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error().Text(),
            "MAT004: retained texture Mask (00000000000000ab00000000000000cd) is unresolved");
  Tex bound;
  bound.Texture = gpu::Texture{7, 1};
  // Binding the texture on the retained entry is enough for the next prepare to succeed.
  EXPECT_TRUE(m->ResolveRetainedTexture("Mask", bound));
  auto resolved = m->prepare(compileMaterial("", decls));
  ASSERT_TRUE(resolved.has_value()) << resolved.error().Text();
  EXPECT_EQ((*resolved)->GetTexture("Mask")->Texture, (gpu::Texture{7, 1}));
}

TEST(Material, LaneWriters) {
  auto sh = compileMaterial("", "uniform vec3 V; // @instance\nuniform int I; // @instance\nuniform float U;\n");
  std::array<float, 16> lanes{};
  const shader::Param* v = sh->Schema->Param("V");
  // The vec3 takes floats 0 to 2 and the fourth number given is dropped, so float 3 stays free for
  // I.
  EXPECT_TRUE(Material::PutLane(&lanes, v, {1, 2, 3, 4}));
  EXPECT_EQ(lanes[0], 1.0f);
  EXPECT_EQ(lanes[2], 3.0f);
  EXPECT_EQ(lanes[3], 0.0f);
  EXPECT_FALSE(Material::PutLane(&lanes, sh->Schema->Param("U"), {1}));
  EXPECT_FALSE(Material::PutLane(nullptr, v, {1}));
  shader::Param bad = *v;
  // Three components starting at component 2 would end past the four of a lane.
  bad.Comp = 2;
  EXPECT_FALSE(Material::PutLane(&lanes, &bad, {1, 2, 3}));
  EXPECT_TRUE(Material::PutLaneInt(&lanes, sh->Schema->Param("I"), -1));
  // An int is stored as its bit pattern, so -1 reads back as all ones and not as the float -1.
  EXPECT_EQ(floatWord(lanes[3]), 0xffffffffu);
  // Lane 3 with component 4 would be float 16, one past the end of the array.
  bad.Lane = 3;
  bad.Comp = 4;
  EXPECT_FALSE(Material::PutLaneInt(&lanes, &bad, 1));
}

}  // namespace
}  // namespace vorn::render::material
