/*
 * Pins how per-node material parameter values are stored, read, packed into shader lanes and
 * checked. The first tests drive a MaterialOverride directly against materials built from small
 * shader sources. The NodeFixture tests reach the same rules through scene nodes whose renderer
 * names a material by asset id, which the fixture's resolver maps to a material. Error texts are
 * compared word for word, so rewording a message in the tested code breaks the matching case. Many
 * expectations also rest on the defaults, kinds and former name declared in kParams.
 */
#include "vorn/modules/render2d/material.hpp"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/render2d/fixture_test.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::render2d {
namespace {

using render::material::MaterialRef;
using schema::Kind;
using schema::Value;

// Wraps the parameter declarations in a minimal shader and builds a material from it. A sprite
// shader gets no domain line, so sprite has to be what the parser assumes without one. The asset
// id is {1, 2} whatever the name, so materials made here differ by object, name, domain and
// parameters, not by that id.
MaterialRef materialOf(const std::string& decls, const char* name = "Fx",
                       render::shader::Domain domain = render::shader::Domain::Sprite) {
  const std::string head = domain == render::shader::Domain::Mesh2D ? "#pragma domain mesh2d\n" : "";
  auto p = render::shaderx::Parse("#pragma vorn abi 1\n" + head + "#pragma material\n" + decls +
                                      "#pragma end\nvoid fragment() { vorn_out = vec4(1.0); }\n",
                                  "t.vnshader");
  // Non-fatal, because a fatal gtest assertion cannot be used in a function that returns a value.
  // After a diagnostic the material is still built, so a bad declaration can also show up as later
  // failures in the calling test.
  EXPECT_TRUE(p.diags.empty()) << (p.diags.empty() ? "" : p.diags[0].Error());
  auto sh = render::material::FromSource(p.unit, core::ids::AssetID{1, 2}, name);
  return render::material::Material::New(name, sh, 0, render::shader::Blend::Premultiplied);
}

// Covers the distinctions the tests rely on: Glow has a default and the former name Shine; Tint
// and Raw are both vec4, but @color makes Tint a different kind; Speed has a default but no
// @instance; Mask is a sampler, with no numeric value.
const std::string kParams =
    "uniform float Glow; // @instance @default(0.5) @former(Shine)\n"
    "uniform int Mode; // @instance\n"
    "uniform bool On; // @instance\n"
    "uniform vec2 Offset; // @instance\n"
    "uniform vec4 Tint; // @color @instance\n"
    "uniform vec4 Raw; // @instance\n"
    "uniform float Speed; // @default(2)\n"
    "uniform sampler2D Mask;\n";

// A material of n float instance parameters "A", "B", … laid out one float each. Built by
// hand: the shader language itself allows only eight instance parameters.
MaterialRef manyParams(int n) {
  std::vector<render::shader::Param> ps;
  for (int i = 0; i < n; i++) {
    render::shader::Param p;
    p.Name = std::string(1, char('A' + i));
    p.Instance = true;
    p.Lane = i / 4;
    p.Comp = i % 4;
    ps.push_back(p);
  }
  auto sh = std::make_shared<render::material::Shader>();
  sh->Name = "many";
  // The lane count is n / 4 rounded up: nine parameters need (9 + 3) / 4 = 3 lanes.
  sh->Schema = render::material::NewSchema(std::move(ps), 0, (n + 3) / 4);
  render::material::Variant v;
  v.Sources = {"v", "f", "v", "f"};
  sh->Variants.push_back(v);
  return render::material::Material::New("many", sh, 0, render::shader::Blend::Premultiplied);
}

// F is a double, so a number beyond the float range, such as 1e39, can be tagged Float32 and reach
// the finiteness check in Set.
Value f32(double v) { return Value{.Kind = Kind::Float32, .F = v}; }
// Takes 64 bits so that 2147483648, one past the int32 maximum, arrives unwrapped at the range
// check.
Value i32(int64_t v) { return Value{.Kind = Kind::Int32, .I = v}; }

// Makes a stored element without going through Set, which lets a test plant unknown names,
// duplicates and wrong kinds. Only the first float is filled; a test that needs an integer value
// writes Integer itself.
MaterialParameter stored(std::string name, ParamKind k, float x = 0) {
  return MaterialParameter{.Name = std::move(name), .Kind = k, .Value = {x, 0, 0, 0}, .Integer = 0, .Boolean = false};
}

TEST(MaterialParameters, SetRefusesValuesTheParameterCannotHold) {
  auto m = materialOf(kParams);
  ASSERT_TRUE(m);
  struct Case {
    const char* name;
    Value v;
    const char* err;  // empty: accepted
  } cases[] = {
      {"Glow", f32(0.25), ""},
      {"Glow", Value{.Kind = Kind::Float64, .F = 1}, "material parameter Glow expects float32, got float64"},
      {"Glow", f32(1e39), "material parameter Glow must be finite"},
      {"Mode", i32(2147483647), ""},
      {"Mode", i32(2147483648), "material parameter Mode is outside the signed int32 range"},
      {"Tint", Value{.Kind = Kind::Vec4, .V4 = {1, 1, 1, 1}}, "material parameter Tint expects color, got vec4"},
      {"Tint", Value{.Kind = Kind::Color, .C = {1, 0, 0, 1}}, ""},
      {"Raw", Value{.Kind = Kind::Color, .C = {1, 0, 0, 1}}, "material parameter Raw expects vec4, got color"},
      {"Speed", f32(1), "material parameter Speed is not instance-overridable"},
      {"Mask", f32(1), "material parameter Mask is not instance-overridable"},
      {"Nope", f32(1), "material Fx has no parameter Nope"},
  };
  for (const Case& c : cases) {
    // A fresh override per case, so a size of 1 shows that Set added the element, and an empty
    // list shows that a refused value left nothing behind.
    MaterialOverride mo{};
    auto ok = mo.Set(m.get(), c.name, c.v);
    if (*c.err == 0) {
      EXPECT_TRUE(ok) << c.name << ": " << ok.error().Text();
      EXPECT_EQ(mo.Values.size(), 1u);
    } else {
      ASSERT_FALSE(ok) << c.name;
      EXPECT_EQ(ok.error().Text(), c.err);
      EXPECT_TRUE(mo.Values.empty()) << c.name;
    }
  }
  MaterialOverride mo{};
  EXPECT_EQ(mo.Set(nullptr, "Glow", f32(1)).error().Text(), "no resolved material");
  ASSERT_TRUE(mo.Set(m.get(), "Glow", f32(0.25)));
  // Set fills the slot its kind uses and leaves the others zero. The reference points into Values,
  // so nothing may add or remove elements while it is in use.
  const MaterialParameter& e = mo.Values[0];
  EXPECT_EQ(e.Value.X, 0.25f);
  EXPECT_EQ(e.Value.Y, 0.0f);
  EXPECT_EQ(e.Integer, 0);
  EXPECT_FALSE(e.Boolean);
  auto back = mo.Effective(m.get(), "Glow");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Kind, Kind::Float32);
  // 0.25 is exact in binary, so the trip from double to float and back compares equal without a
  // tolerance.
  EXPECT_EQ(back->F, 0.25);
}

TEST(MaterialParameters, EffectiveFollowsDefaultThenMaterialThenNode) {
  auto m = materialOf(kParams);
  MaterialOverride mo{};
  EXPECT_EQ(mo.Effective(m.get(), "Glow")->F, 0.5);  // shader default
  // A material value is passed as four floats whatever the parameter's kind. The bool On is set
  // below through the first one and read back as I = 1.
  ASSERT_TRUE(m->Set("Glow", {0.75f, 0, 0, 0}));
  EXPECT_EQ(mo.Effective(m.get(), "Glow")->F, 0.75);  // material value
  ASSERT_TRUE(mo.Set(m.get(), "Glow", f32(2)));
  EXPECT_EQ(mo.Effective(m.get(), "Glow")->F, 2.0);  // node value
  ASSERT_TRUE(m->Set("On", {1, 0, 0, 0}));
  EXPECT_EQ(mo.Effective(m.get(), "On")->I, 1);
  EXPECT_EQ(mo.Effective(m.get(), "Speed")->F, 2.0);  // not overridable, still readable
  // A sampler has no number to return, so reading it is an error, unlike Speed, which is readable
  // though a node cannot override it.
  EXPECT_EQ(mo.Effective(m.get(), "Mask").error().Text(), "material has no numeric parameter Mask");
  EXPECT_EQ(mo.Effective(nullptr, "Glow").error().Text(), "no resolved material");
}

TEST(MaterialParameters, FormerNamesPreservedElementsAndChangedKinds) {
  auto m = materialOf(kParams);
  MaterialOverride mo{};
  // Gone matches nothing in the shader, while Shine reaches Glow through its @former tag.
  mo.Values = {stored("Gone", ParamKind::Float, 9), stored("Shine", ParamKind::Float, 3)};
  EXPECT_TRUE(mo.ExplicitFor(m.get(), "Glow"));
  EXPECT_EQ(mo.Effective(m.get(), "Glow")->F, 3.0);
  ASSERT_TRUE(mo.Set(m.get(), "Glow", f32(4)));
  // Set found the Shine element as Glow's and overwrote it. Appending instead would have left two
  // elements for one parameter.
  ASSERT_EQ(mo.Values.size(), 2u);
  EXPECT_EQ(mo.Values[1].Name, "Glow");  // renamed in place
  EXPECT_EQ(mo.Values[0].Name, "Gone");  // preserved, untouched
  // False means there was nothing to remove. The next call passes the former name although the
  // element is now stored as Glow, so the lookup resolves former names in the request as well as
  // in the stored list.
  EXPECT_FALSE(mo.ResetFor(m.get(), "Mode"));
  EXPECT_TRUE(mo.ResetFor(m.get(), "Shine"));
  EXPECT_TRUE(mo.ResetFor(m.get(), "Gone"));  // exact-name removal of a preserved element
  EXPECT_TRUE(mo.Values.empty());

  // A float entry on what is now a vec2.
  mo.Values = {stored("Offset", ParamKind::Float, 1)};
  // A kind mismatch is reported instead of falling back to the default, and the stored element
  // stays. Setting a value of the current kind then replaces it in place.
  auto eff = mo.Effective(m.get(), "Offset");
  ASSERT_FALSE(eff);
  EXPECT_EQ(eff.error().Text(), "material parameter Offset changed type; explicit float value is preserved");
  EXPECT_EQ(mo.Lanes(*m).error().Text(), "material override Offset is incompatible with the current shader");
  ASSERT_TRUE(mo.Set(m.get(), "Offset", Value{.Kind = Kind::Vec2, .V = {1, 2}}));
  EXPECT_EQ(mo.Values.size(), 1u);
  EXPECT_EQ(mo.Values[0].Kind, ParamKind::Vec2);
}

TEST(MaterialParameters, AtMostEightExplicitInstanceValues) {
  auto m = manyParams(9);
  ASSERT_TRUE(m);
  MaterialOverride mo{};
  // An element that matches no shader parameter does not use up the limit: with Preserved stored,
  // A to H still fit, giving nine elements of which eight are active.
  mo.Values.push_back(stored("Preserved", ParamKind::Float));
  for (char c = 'A'; c <= 'H'; c++) ASSERT_TRUE(mo.Set(m.get(), std::string(1, c), f32(1)));
  auto ninth = mo.Set(m.get(), "I", f32(1));
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().Text(), "a node supports at most 8 explicit material parameters");
  // At the limit, changing a parameter that already has a value is still accepted, because the
  // active count stays at eight.
  EXPECT_TRUE(mo.Set(m.get(), "C", f32(5)));
  ASSERT_TRUE(mo.Lanes(*m));

  // Two elements of one parameter both count in Lanes.
  mo.Values.push_back(stored("A", ParamKind::Float, 7));
  EXPECT_EQ(mo.Lanes(*m).error().Text(), "too many active material overrides");
}

TEST(MaterialParameters, LanesPackTheNodeValuesOverTheMaterialLanes) {
  auto m = materialOf(kParams);
  ASSERT_TRUE(m->Set("Glow", {0.75f, 0, 0, 0}));
  MaterialOverride mo{};
  auto plain = mo.Lanes(*m);
  ASSERT_TRUE(plain);
  // The first star unwraps the expected result, the second follows the pointer to the lanes. With
  // no node values they equal the material's own lanes.
  EXPECT_EQ(**plain, m->DefaultLanes());

  const render::material::Schema& sc = *m->Shader()->Schema;
  // Flat float index of a parameter: lane 1, component 2 gives 1 * 4 + 2 = 6. The name must exist
  // in the schema, since the pointer is not checked.
  auto at = [&](const char* name) { return size_t(sc.Param(name)->Lane * 4 + sc.Param(name)->Comp); };
  ASSERT_TRUE(mo.Set(m.get(), "Mode", i32(-3)));
  ASSERT_TRUE(mo.Set(m.get(), "On", Value{.Kind = Kind::Bool, .I = 1}));
  ASSERT_TRUE(mo.Set(m.get(), "Tint", Value{.Kind = Kind::Color, .C = {0.1f, 0.2f, 0.3f, 0.4f}}));
  mo.Values.push_back(stored("Glow", ParamKind::Float, 1));
  mo.Values.push_back(stored("Shine", ParamKind::Float, 2));  // the later one wins
  auto l = mo.Lanes(*m);
  ASSERT_TRUE(l) << l.error().Text();
  // The result points into the override itself, so it must not outlive mo.
  EXPECT_EQ(*l, &mo.lanes);  // no copy
  // Integers and bools travel as raw bits in the float lanes, not as converted numbers. The bits
  // of -3 read as a float are a NaN, which compares unequal to itself, so the check has to cast
  // back.
  EXPECT_EQ(std::bit_cast<int32_t>(mo.lanes[at("Mode")]), -3);
  EXPECT_EQ(std::bit_cast<uint32_t>(mo.lanes[at("On")]), 1u);
  // Offset 2 is the third color component, blue.
  EXPECT_EQ(mo.lanes[at("Tint") + 2], 0.3f);
  EXPECT_EQ(mo.lanes[at("Glow")], 2.0f);

  // An int parameter whose layout points past the sixteen floats.
  auto bad = materialOf("uniform int Mode; // @instance\n");
  // Edits the schema of this test's own material, so the layout used by m above is unaffected.
  auto* p = const_cast<render::shader::Param*>(bad->Shader()->Schema->Param("Mode"));
  p->Lane = 3;
  // 3 * 4 + 4 = 16 is one past the last float, index 15. With Comp set to 3 further down, the
  // index is 15 and packing succeeds.
  p->Comp = 4;
  MaterialOverride mb{};
  mb.Values.push_back(stored("Mode", ParamKind::Int));
  EXPECT_EQ(mb.Lanes(*bad).error().Text(), "material override Mode has an invalid instance layout");
  p->Comp = 3;
  mb.Values[0].Integer = 9;
  ASSERT_TRUE(mb.Lanes(*bad));
  EXPECT_EQ(std::bit_cast<int32_t>(mb.lanes[15]), 9);
}

// ---- node access -----------------------------------------------------------------------------

struct NodeFixture : ::testing::Test {
  // Declared before w because the world holds a pointer to it: members are destroyed in reverse
  // order, so the resolver outlives the world.
  r2dtest::Resolver res;
  // The three materials share one parameter set and differ in name or domain, so tests tell them
  // apart by address. gtest builds a new fixture for each test, so changes do not carry over.
  MaterialRef fx = materialOf(kParams);
  MaterialRef other = materialOf(kParams, "Other");
  MaterialRef mesh = materialOf(kParams, "Mesh", render::shader::Domain::Mesh2D);
  std::unique_ptr<r2dtest::World> w;

  void SetUp() override {
    // Asset ids the tests put on renderers: {5, 1} and {5, 2} are sprite materials, {5, 3} is a
    // mesh one. An id not entered here, such as {9, 9}, is unresolved.
    res.materials[{5, 1}] = fx;
    res.materials[{5, 2}] = other;
    res.materials[{5, 3}] = mesh;
    w = std::make_unique<r2dtest::World>(&res);
  }
  scene::Scene& s() { return *w->scene; }
  // Adds a node with a sprite renderer that names the given material; an empty id leaves the
  // material unset.
  scene::NodeHandle sprite(core::ids::AssetID mat) {
    scene::NodeHandle n = w->Node2D("n");
    w->AddSprite(n)->Material.ID = mat;
    return n;
  }
};

TEST_F(NodeFixture, SetGetAndResetThroughTheNode) {
  scene::NodeHandle unset = sprite({});
  auto e = SetMaterialParameter(s(), unset, "Glow", f32(1));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Text(), "sprite material 00000000000000000000000000000000 is unresolved");
  // A refused set must not leave an empty MaterialOverride on the node. The component appears with
  // the first accepted value.
  EXPECT_FALSE(scene::Has<MaterialOverride>(s(), unset));
  EXPECT_EQ(SetMaterialParameter(s(), w->Node2D("bare"), "Glow", f32(1)).error().Text(),
            "node has no compatible material renderer");

  scene::NodeHandle n = sprite({5, 1});
  EXPECT_FALSE(SetMaterialParameter(s(), n, "Glow", i32(1)));
  EXPECT_FALSE(scene::Has<MaterialOverride>(s(), n));
  // Reading works without the component and yields the shader default.
  EXPECT_EQ(GetMaterialParameter(s(), n, "Glow")->F, 0.5);
  EXPECT_FALSE(ResetMaterialParameter(s(), n, "Glow"));
  ASSERT_TRUE(SetMaterialParameter(s(), n, "Glow", f32(3)));
  ASSERT_TRUE(scene::Has<MaterialOverride>(s(), n));
  EXPECT_EQ(scene::Get<MaterialOverride>(s(), n)->Values.size(), 1u);
  EXPECT_EQ(GetMaterialParameter(s(), n, "Glow")->F, 3.0);
  // Resetting drops the node value, so the next read falls back to 0.5.
  EXPECT_TRUE(ResetMaterialParameter(s(), n, "Glow"));
  EXPECT_EQ(GetMaterialParameter(s(), n, "Glow")->F, 0.5);
}

TEST_F(NodeFixture, TheSpriteRendererWinsOverTheMesh) {
  scene::NodeHandle n = sprite({5, 1});
  Mesh2D* m = scene::Add<Mesh2D>(s(), n);
  *m = DefaultMesh2D();
  m->Material.ID = {5, 3};
  // With both renderers on the node, assignment changes the sprite's material id and leaves the
  // mesh's alone.
  ASSERT_TRUE(AssignMaterial(s(), n, {5, 2}));
  EXPECT_EQ(scene::Get<SpriteRenderer>(s(), n)->Material.ID, (core::ids::AssetID{5, 2}));
  EXPECT_EQ(m->Material.ID, (core::ids::AssetID{5, 3}));
  EXPECT_EQ(NodeMaterial(s(), n)->get(), other.get());

  scene::NodeHandle meshOnly = w->Node2D("m");
  *scene::Add<Mesh2D>(s(), meshOnly) = DefaultMesh2D();
  EXPECT_EQ(NodeMaterial(s(), meshOnly).error().Text(), "mesh material 00000000000000000000000000000000 is unresolved");
  ASSERT_TRUE(AssignMaterial(s(), meshOnly, {5, 3}));
  EXPECT_EQ(NodeMaterial(s(), meshOnly)->get(), mesh.get());
  EXPECT_EQ(AssignMaterial(s(), w->Node2D("bare"), {5, 1}).error().Text(), "node has no compatible material renderer");
}

TEST_F(NodeFixture, BoundPropertiesFollowTheMaterialAndTheComponent) {
  scene::NodeHandle n = sprite({5, 1});
  // Binding needs the component to exist already, unlike GetMaterialParameter, which reads through
  // to the default.
  EXPECT_EQ(resolveMaterialProperty(s(), n, "Glow").error().Text(), "node has no MaterialOverride component");
  scene::Add<MaterialOverride>(s(), n);
  EXPECT_EQ(resolveMaterialProperty(s(), n, "Mask").error().Text(),
            "material parameter Mask is not instance-overridable");
  EXPECT_EQ(resolveMaterialProperty(s(), n, "Speed").error().Text(),
            "material parameter Speed is not instance-overridable");
  // The binding is made by former name and still reaches Glow, with Glow's kind.
  auto b = resolveMaterialProperty(s(), n, "Shine");
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_EQ(b->Kind, Kind::Float32);
  ASSERT_TRUE(b->Valid(s(), n));
  ASSERT_TRUE(b->Set(s(), n, f32(6)));
  // A refused write leaves the earlier 6 in place, as the read below shows.
  EXPECT_FALSE(b->Set(s(), n, i32(6)));
  Value got;
  ASSERT_TRUE(b->Get(s(), n, got));
  EXPECT_EQ(got.F, 6.0);

  // The other material declares the same parameters, yet the binding stops being valid, because it
  // is tied to the material it was resolved against. Assigning the first one again revives it, so
  // validity is decided at each call and not latched.
  ASSERT_TRUE(AssignMaterial(s(), n, {5, 2}));
  EXPECT_FALSE(b->Valid(s(), n));
  EXPECT_FALSE(b->Get(s(), n, got));
  ASSERT_TRUE(AssignMaterial(s(), n, {5, 1}));
  EXPECT_TRUE(b->Valid(s(), n));
  scene::Remove<MaterialOverride>(s(), n);
  EXPECT_FALSE(b->Valid(s(), n));
}

TEST_F(NodeFixture, OverrideChecks) {
  namespace problems = engine::problems;
  // Runs the validator on the node's current override. The node must already have the component,
  // since the result of Get is dereferenced.
  auto check = [&](scene::NodeHandle n) {
    return validateOverrides(engine::module::ValidateContext{&s(), n, nullptr}, *scene::Get<MaterialOverride>(s(), n));
  };
  // With no material to compare against, Gone is not reported as unknown; the single result is the
  // unresolved material, which does not block play.
  scene::NodeHandle unresolved = sprite({9, 9});
  scene::Add<MaterialOverride>(s(), unresolved)->Values = {stored("Gone", ParamKind::Float)};
  auto d = check(unresolved);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "MAT004");
  EXPECT_FALSE(d[0].BlocksPlay);

  scene::NodeHandle n = sprite({5, 1});
  // Traced in order: Gone is unknown and kept with a warning, Glow is fine, Shine resolves to Glow
  // and so counts as a duplicate, and Mode holds a float where the shader has an int. Four
  // elements give three diagnostics.
  scene::Add<MaterialOverride>(s(), n)->Values = {stored("Gone", ParamKind::Float), stored("Glow", ParamKind::Float),
                                                   stored("Shine", ParamKind::Float), stored("Mode", ParamKind::Float)};
  d = check(n);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].Code, "MAT001");
  EXPECT_EQ(d[0].Message, "Unknown material parameter Gone is preserved");
  EXPECT_EQ(d[0].Severity, problems::Warning);
  EXPECT_EQ(d[1].Message, "Duplicate material override Glow");
  EXPECT_TRUE(d[1].BlocksPlay);
  EXPECT_EQ(d[2].Message, "Explicit material override Mode no longer matches the shader type or instance policy");

  res.materials[{5, 9}] = manyParams(9);
  scene::NodeHandle many = sprite({5, 9});
  auto& vals = scene::Add<MaterialOverride>(s(), many)->Values;
  // The nine elements are valid one by one, so the only diagnostic is the one about their number.
  for (char c = 'A'; c <= 'I'; c++) vals.push_back(stored(std::string(1, c), ParamKind::Float));
  d = check(many);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Message, "MaterialOverride has 9 active values; maximum is 8");
}

TEST_F(NodeFixture, MeshMaterialMustBeOfTheMeshDomain) {
  auto check = [&](scene::NodeHandle n) {
    return validateMeshMaterial(engine::module::ValidateContext{&s(), n, nullptr}, *scene::Get<Mesh2D>(s(), n));
  };
  struct Case {
    core::ids::AssetID mat;
    const char* code;  // empty: no diagnostic
    const char* help;
  } cases[] = {
      {{}, "", ""},
      {{5, 3}, "", ""},
      {{5, 1}, "MAT006", ""},
      {{9, 9}, "MAT004", ""},
  };
  for (const Case& c : cases) {
    scene::NodeHandle n = w->Node2D("m");
    Mesh2D* m = scene::Add<Mesh2D>(s(), n);
    *m = DefaultMesh2D();
    m->Material.ID = c.mat;
    auto d = check(n);
    if (*c.code == 0) {
      EXPECT_TRUE(d.empty()) << c.mat.String();
      continue;
    }
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Code, c.code);
    EXPECT_EQ(d[0].Help, c.help);
    // A material of the wrong domain blocks play, an unresolved one does not. The string_view
    // makes this a comparison of text, not of pointers.
    EXPECT_EQ(d[0].BlocksPlay, std::string_view(c.code) == "MAT006");
  }
}

TEST_F(NodeFixture, ReloadChecksVetoDomainChangesAndRefusedOverrides) {
  scene::NodeHandle n = sprite({5, 1});
  s().SetName(n, "hero");
  ASSERT_TRUE(SetMaterialParameter(s(), n, "Glow", f32(1)));
  scene::NodeHandle unset = sprite({});  // never blocks
  (void)unset;
  s().Flush();
  // Picks affected nodes by the address of their current material, so the sprite without a
  // material is not matched.
  auto usesFx = [&](const render::material::Material& m) { return &m == fx.get(); };
  // Asks whether the users of fx could take the candidate's shader; nothing is replaced. An empty
  // error means the swap is allowed, hence EXPECT_FALSE for the accepted cases.
  auto check = [&](const MaterialRef& next) { return checkMaterialSwap(s(), *next->Shader(), usesFx); };
  EXPECT_FALSE(check(materialOf(kParams)));
  auto err = check(materialOf(kParams, "Fx", render::shader::Domain::Mesh2D));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "node hero material domain changed from sprite to mesh2d");
  err = check(materialOf("uniform float Glow; // @default(1)\n"));  // no longer per instance
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "node hero explicit material parameter Glow is incompatible; keeping last-good");
  EXPECT_FALSE(check(materialOf("uniform float Other; // @instance\n")));  // removed: preserved
  // The same domain change passes when no node uses the material.
  EXPECT_FALSE(checkMaterialSwap(s(), *materialOf(kParams, "Fx", render::shader::Domain::Mesh2D)->Shader(),
                                 [](const render::material::Material&) { return false; }));
}

}  // namespace
}  // namespace vorn::modules::render2d
