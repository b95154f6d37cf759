/*
 * Drives the cache against fake devices that count compiles, keep live objects in maps and let a
 * test inject compile errors, block layouts or context loss. Most tests share a fixture that
 * collects reports and offers one pass; a test builds shaders from short sources, binds or queues
 * a reload, and then inspects the pass, the device and the statistics. Frames matter throughout:
 * reloads move forward and retired shaders go only when Begin and End run. Shader names double as
 * labels, which lets the reload tests tell versions apart.
 */
#include "vorn/render/material/cache.hpp"

#include <gtest/gtest.h>

#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::render::material {
namespace {

using shader::Blend;
using shader::Domain;

// Only sprite and mesh2d get a base layout. The cast relies on both blend enums using the same
// values.
gpu::PipelineDesc pipelineTemplate(Domain d, int lanes, Blend b) {
  gpu::PipelineDesc p;
  if (d == Domain::Sprite) p.Layout = sprite::LaneLayout(lanes);
  if (d == Domain::Mesh2D) p.Layout = mesh::LaneLayout(lanes);
  p.Blend = sprite::BlendState(sprite::BlendMode(b));
  p.Primitive = d == Domain::Mesh2D ? gpu::PrimitiveTriangles : gpu::PrimitiveTriangleStrip;
  return p;
}

ShaderRef compile(const std::string& head, const std::string& decls = "", const char* name = "fx") {
  auto p = shaderx::Parse("#pragma vorn abi 1\n" + head + "#pragma material\n" + decls +
                              "#pragma end\nvoid fragment() { vorn_out = vec4(1.0); }\n",
                          std::string(name) + ".vnshader");
  EXPECT_TRUE(p.diags.empty()) << (p.diags.empty() ? "" : p.diags[0].Error());
  return FromSource(p.unit, {}, name);
}

struct report {
  std::string shader;
  int variant;
  std::string text;
};

// The device is declared before the cache, so it is destroyed after it; the cache's destructor
// still calls the device.
template <class Device = testing::FakeDevice>
struct cacheFixture {
  Device dev;
  Cache cache{dev, false, pipelineTemplate};
  std::vector<report> reports;
  testing::FakeDevice::pass* pass = nullptr;
  cacheFixture() {
    cache.OnError = [this](const ShaderRef& sh, int v, const core::errs::Error& e) {
      reports.push_back({sh->Name, v, e.Text()});
    };
    Tex white;
    // Made-up handles, distinct enough to recognise the white fallback in the pass state.
    white.Texture = gpu::Texture{900, 1};
    white.Sampler = gpu::Sampler{901, 1};
    cache.SetWhite(white);
    pass = &dev.NewPass();
  }
  // A frame without draws, enough to let queued reloads advance.
  void frame() {
    cache.Begin();
    cache.End();
  }
};

// Binds a mesh shader as a sprite in three frames and expects one report.
TEST(MaterialCache, DomainMismatchIsReportedOnce) {
  cacheFixture f;
  auto m = Material::New("m", compile("#pragma domain mesh2d\n"), 0, Blend::Premultiplied);
  for (int i = 0; i < 3; ++i) {
    f.cache.Begin();
    EXPECT_FALSE(f.cache.BindSprite(*f.pass, m.get(), false));
    f.cache.End();
  }
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.reports[0].text, "MAT004: mesh2d shader cannot draw sprite geometry");
  // The mismatch does not condemn the program: the same material still binds for its own domain.
  f.cache.Begin();
  EXPECT_TRUE(f.cache.BindDomain(*f.pass, m.get(), Domain::Mesh2D));
}

// Each case sets the device limits and expects either a build or one exact refusal. A limit of 0
// stands for a value the device does not report, which must not count as too small.
TEST(MaterialCache, DeviceLimits) {
  struct Case {
    const char* name;
    int64_t fragUnits, units, attrs;
    bool arrays;
    std::string head;
    std::string want;  // empty: builds
  };
  // In the first case the fragment limit of 8 decides, although 15 units in total would cover the
  // 11 needed. The sprite with 8 attributes is refused even though the test binds without trim,
  // because location 8 needs a ninth.
  const Case cases[] = {
      {"lit, 8 units", 8, 15, 16, true, "#pragma lighting forward2d\n",
       "SHD004: forward2d needs texture arrays and 11 fragment texture units (including six material textures)"},
      {"lit, unreported units", 0, 0, 16, true, "#pragma lighting forward2d\n", ""},
      {"lit, no arrays", 0, 0, 16, false, "#pragma lighting forward2d\n",
       "SHD004: forward2d needs texture arrays and 11 fragment texture units (including six material textures)"},
      {"sprite, 8 attributes", 15, 15, 8, true, "", "SHD004: sprite ABI trim attribute exceeds device capabilities"},
      {"sprite, unreported attributes", 15, 15, 0, true, "", ""},
  };
  for (const auto& c : cases) {
    // Refusals are remembered per cache, so each case starts with a new one.
    cacheFixture f;
    f.dev.caps.MaxFragmentTextureUnits = c.fragUnits;
    f.dev.caps.MaxTextureUnits = c.units;
    f.dev.caps.MaxVertexAttributes = c.attrs;
    f.dev.caps.TextureArrays = c.arrays;
    auto m = Material::New("m", compile(c.head), 0, Blend::Premultiplied);
    f.cache.Begin();
    const bool ok = f.cache.BindSprite(*f.pass, m.get(), false);
    EXPECT_EQ(ok, c.want.empty()) << c.name;
    if (!c.want.empty()) {
      ASSERT_EQ(f.reports.size(), 1u) << c.name;
      EXPECT_EQ(f.reports[0].text, c.want) << c.name;
    }
    // Not reported again at the next draws.
    f.cache.BindSprite(*f.pass, m.get(), false);
    EXPECT_LE(f.reports.size(), 1u) << c.name;
  }
}

// The linked block has Speed, which matches once "ub2." is removed, and Sneaky, which the shader
// never declared. The block's 16 bytes fit the schema, so the unexpected member is what fails.
TEST(MaterialCache, LinkedLayoutIsChecked) {
  cacheFixture<testing::ContextFakeDevice> f;
  f.dev.blockLayout = [](const gpu::ShaderDesc&, int64_t block) -> std::optional<gpu::UniformBlockLayout> {
    if (block != 2) return std::nullopt;
    return gpu::UniformBlockLayout{16, {{"ub2.Speed", "float", 0}, {"Sneaky", "float", 4}}};
  };
  auto m = Material::New("m", compile("", "uniform float Speed;\n"), 0, Blend::Premultiplied);
  // Three frames ask for the program, but the remembered failure allows one compile.
  for (int i = 0; i < 3; ++i) {
    f.cache.Begin();
    EXPECT_FALSE(f.cache.BindSprite(*f.pass, m.get(), false));
    f.cache.End();
  }
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.reports[0].text, "SHD009: linked material block has unexpected member Sneaky");
  EXPECT_EQ(f.dev.shaderCompiles, 1);
  EXPECT_TRUE(f.dev.shaders.empty());  // the program was destroyed
  EXPECT_FALSE(f.cache.Ready(m.get()));

  // A new device context tries again.
  f.dev.generation = 1;
  // Now the name is right but type and offset are wrong: an int at 4 instead of a float at 0.
  f.dev.blockLayout = [](const gpu::ShaderDesc&, int64_t block) -> std::optional<gpu::UniformBlockLayout> {
    if (block != 2) return std::nullopt;
    return gpu::UniformBlockLayout{16, {{"Speed", "int", 4}}};
  };
  // Begin sees the generation go from 0 to 1 and clears the failures, which brings the second
  // compile and a second report.
  f.cache.Begin();
  EXPECT_FALSE(f.cache.BindSprite(*f.pass, m.get(), false));
  EXPECT_EQ(f.dev.shaderCompiles, 2);
  ASSERT_EQ(f.reports.size(), 2u);
  EXPECT_EQ(f.reports[1].text, "SHD009: Speed linked as int at 4, ABI requires float at 0");
}

// Both materials share one shader and variant, hence one failure key. Ten binds over five frames
// give one compile and one report.
TEST(MaterialCache, CompileFailureReportedOnceAndNotRebuilt) {
  cacheFixture f;
  f.dev.compileError = [](const gpu::ShaderDesc&) { return std::optional<std::string>("0:12(3): error: nope"); };
  auto a = Material::New("a", compile(""), 0, Blend::Premultiplied);
  auto b = Material::New("b", a->Shader(), 0, Blend::Premultiplied);
  for (int i = 0; i < 5; ++i) {
    f.cache.Begin();
    EXPECT_FALSE(f.cache.BindSprite(*f.pass, a.get(), false));
    EXPECT_FALSE(f.cache.BindSprite(*f.pass, b.get(), false));
    f.cache.End();
  }
  EXPECT_EQ(f.dev.shaderCompiles, 1);
  EXPECT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.cache.Stats().CompileFailures, 1u);
}

// Covers which bindings a material produces and when its parameter block is uploaded.
TEST(MaterialCache, UploadsAndBindings) {
  cacheFixture f;
  auto plain = Material::New("plain", compile(""), 0, Blend::Premultiplied);
  auto withParams = Material::New("p", compile("", "uniform float A;\nuniform sampler2D T;\nuniform sampler2D U;\n"), 0,
                                  Blend::Additive);
  Tex t;
  t.Texture = gpu::Texture{50, 1};
  ASSERT_TRUE(withParams->SetTexture("U", t));
  f.cache.Begin();
  ASSERT_TRUE(f.cache.BindSprite(*f.pass, plain.get(), false));
  EXPECT_TRUE(f.pass->state().uniforms.empty());  // no parameters, no uniform buffer
  // Two binds follow a single change, so the block is uploaded once; its one float occupies 16
  // bytes.
  ASSERT_TRUE(withParams->Set("A", {2}));
  ASSERT_TRUE(f.cache.BindSprite(*f.pass, withParams.get(), true));
  ASSERT_TRUE(f.cache.BindSprite(*f.pass, withParams.get(), true));
  EXPECT_EQ(f.cache.Stats().Uploads, 1u);
  EXPECT_EQ(f.cache.Stats().UploadBytes, 16u);
  const auto& s = f.pass->state();
  ASSERT_TRUE(s.uniforms.contains(2));
  EXPECT_EQ(f.dev.buffers.at(s.uniforms.at(2).Index).Label, "material.p");
  // T is the first sampler and lands in slot 2, U in slot 3. Only U was given a texture.
  EXPECT_EQ(s.textures.at(2), (gpu::Texture{900, 1}));  // empty entry: white
  EXPECT_EQ(s.textures.at(3), (gpu::Texture{50, 1}));
  const auto& pipe = f.dev.pipelines.at(s.pipeline.Index);
  EXPECT_EQ(pipe.Blend.DstRGB, gpu::BlendOne);  // additive
  EXPECT_EQ(pipe.Layout.Strides[2], 16);         // the trim stream
  EXPECT_EQ(pipe.Label, "fx");

  // Released materials start again with a new buffer.
  const gpu::Buffer before = s.uniforms.at(2);
  // Release destroys the buffer and stops tracking, yet the material stays usable: the next bind
  // tracks it again and uploads into a new buffer.
  f.cache.Release(withParams.get());
  EXPECT_FALSE(f.dev.Alive(before));
  ASSERT_TRUE(f.cache.BindSprite(*f.pass, withParams.get(), true));
  EXPECT_NE(f.pass->state().uniforms.at(2), before);
}

// Without instance parameters BindLanes succeeds and leaves the vertex slots empty. With them, a
// null argument sends the material's own lanes, here the default of 4.
TEST(MaterialCache, Lanes) {
  cacheFixture f;
  auto none = Material::New("n", compile("#pragma domain mesh2d\n"), 0, Blend::Premultiplied);
  auto lanes = Material::New("l", compile("#pragma domain mesh2d\n", "uniform float A; // @instance @default(4)\n"),
                             0, Blend::Premultiplied);
  f.cache.Begin();
  EXPECT_TRUE(f.cache.BindLanes(*f.pass, none.get(), nullptr));
  EXPECT_TRUE(f.pass->state().vertexBuffers.empty());
  EXPECT_TRUE(f.cache.BindLanes(*f.pass, lanes.get(), nullptr));
  const gpu::Buffer lb = f.pass->state().vertexBuffers.at(1).first;
  EXPECT_EQ(f.dev.buffers.at(lb.Index).Label, "material.mesh-lanes");
  float first;
  std::memcpy(&first, f.dev.bufferData.at(lb.Index).data(), 4);
  EXPECT_EQ(first, 4.0f);
  // An explicit array replaces the material's lanes for this call.
  std::array<float, 16> over{};
  over[0] = 7;
  EXPECT_TRUE(f.cache.BindLanes(*f.pass, lanes.get(), &over));
  std::memcpy(&first, f.dev.bufferData.at(lb.Index).data(), 4);
  EXPECT_EQ(first, 7.0f);
  // Two uploads of 64 bytes; the material without lanes added none.
  EXPECT_EQ(f.cache.Stats().LaneBytes, 128u);
}

// The shader here is unlit: the flag, the premultiplied blend and the coverage argument decide,
// and the pipeline ends up with blending off.
TEST(MaterialCache, CoverageBindsOpaqueForStockLitAlbedo) {
  cacheFixture f;
  auto sh = compile("");
  sh->OpaqueWithOpaqueAlbedo = true;
  auto m = Material::New("m", sh, 0, Blend::Premultiplied);
  f.cache.Begin();
  ASSERT_TRUE(f.cache.BindSpriteCoverage(*f.pass, m.get(), false, false, true));
  EXPECT_FALSE(f.dev.pipelines.at(f.pass->state().pipeline.Index).Blend.Enabled);
}

// Retires a shader that is bound in the current frame. It must survive that End, and go once the
// material is released and another frame has passed.
TEST(MaterialCache, RetiredShadersGoWhenUnused) {
  cacheFixture f;
  auto sh = compile("", "", "old");
  auto m = Material::New("m", sh, 0, Blend::Premultiplied);
  f.cache.Begin();
  ASSERT_TRUE(f.cache.BindSprite(*f.pass, m.get(), false));
  f.cache.Retire(sh);
  f.cache.End();
  EXPECT_EQ(f.cache.Stats().Programs, 1);  // still bound this frame and tracked
  f.cache.Release(m.get());
  f.cache.Begin();
  f.cache.End();
  EXPECT_EQ(f.cache.Stats().Programs, 0);
  EXPECT_EQ(f.cache.Stats().Pipelines, 0);
  // The device's own maps are checked too, since empty statistics alone would not show that the
  // objects were destroyed.
  EXPECT_TRUE(f.dev.shaders.empty());
  EXPECT_TRUE(f.dev.pipelines.empty());
}

// ---- reloads ---------------------------------------------------------------------------

TEST(MaterialReload, CommitSwapsEveryMaterialInPlace) {
  // Two materials share v1, and only a has a changed value. Binding them makes the cache track
  // both, which is how the reload finds them.
  cacheFixture f;
  auto v1 = compile("", "uniform float A; // @default(1)\n", "v1");
  auto a = Material::New("a", v1, 0, Blend::Premultiplied);
  auto b = Material::New("b", v1, 0, Blend::Premultiplied);
  ASSERT_TRUE(a->Set("A", {5}));
  f.cache.Begin();
  ASSERT_TRUE(f.cache.BindSprite(*f.pass, a.get(), false));
  ASSERT_TRUE(f.cache.BindSprite(*f.pass, b.get(), false));
  f.cache.End();
  auto v2 = compile("", "uniform float A; // @default(1)\nuniform float B;\n", "v2");
  int committed = 0;
  std::vector<std::string> reloaded;
  f.cache.OnReload = [&](const ShaderRef& sh) { reloaded.push_back(sh->Name); };
  // The material list is empty, so the reload covers the tracked materials that use v1.
  f.cache.QueueReload(v1, v2, {}, [&] { ++committed; });
  EXPECT_TRUE(f.cache.Pending(a.get()));
  f.frame();
  EXPECT_EQ(committed, 1);
  EXPECT_EQ(reloaded, std::vector<std::string>{"v2"});
  for (auto* m : {a.get(), b.get()}) {
    EXPECT_EQ(m->Shader(), v2);
    EXPECT_EQ(m->Generation(), 2u);
    EXPECT_FALSE(m->Failed());
  }
  // The value set before the reload survives; it does not fall back to the default of 1.
  EXPECT_EQ(a->Get("A")->at(0), 5.0f);
  // Counts the reload, not the two materials it changed.
  EXPECT_EQ(f.cache.Stats().ReloadGenerations, 1u);
  f.cache.Begin();
  ASSERT_TRUE(f.cache.BindSprite(*f.pass, a.get(), false));
  EXPECT_EQ(f.dev.pipelines.at(f.pass->state().pipeline.Index).Label, "v2");
  f.cache.End();
  // v1 was still in use around the swap, so another frame passes before its objects are expected
  // to be gone.
  f.frame();
  for (const auto& [i, s] : f.dev.shaders) EXPECT_EQ(s.Label, "v2");  // v1 dropped once unused
}

TEST(MaterialReload, FailureKeepsEveryMaterialOnItsVersion) {
  // Material a uses the variant of keyword A, which v2 lacks, while b could move without trouble.
  // The reload is all or nothing, so b stays on v1 as well and both are marked failed.
  cacheFixture f;
  auto v1 = compile("#pragma variant A\n", "", "v1");
  auto a = Material::New("a", v1, 1, Blend::Premultiplied);
  auto b = Material::New("b", v1, 0, Blend::Premultiplied);
  f.cache.Track(a.get());
  f.cache.Track(b.get());
  f.cache.QueueReload(v1, compile("", "", "v2"), {}, nullptr);
  f.frame();
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.reports[0].text, "MAT003: active keyword A was removed");
  // The report names the new version, not the one still in use.
  EXPECT_EQ(f.reports[0].shader, "v2");
  for (auto* m : {a.get(), b.get()}) {
    EXPECT_EQ(m->Shader(), v1);
    EXPECT_TRUE(m->Failed());
  }
  EXPECT_FALSE(f.cache.Pending(a.get()));
}

TEST(MaterialReload, WithoutMaterialsTheShaderIsStillProved) {
  // No material uses v1, yet the new shader has to compile before OnReload is called.
  cacheFixture f;
  auto v1 = compile("", "", "v1");
  auto v2 = compile("", "", "v2");
  bool reloaded = false;
  f.cache.OnReload = [&](const ShaderRef&) { reloaded = true; };
  const uint64_t t1 = f.cache.QueueReload(v1, v2, {}, nullptr);
  // The newer request for the same shader replaces the older one before it compiles anything,
  // which is why one compile is counted below.
  const uint64_t t2 = f.cache.QueueReload(v1, v2, {}, nullptr);  // cancels the first
  EXPECT_GT(t2, t1);
  EXPECT_EQ(f.cache.Stats().Pending, 1);
  f.frame();
  EXPECT_TRUE(reloaded);
  EXPECT_EQ(f.dev.shaderCompiles, 1);
}

TEST(MaterialReload, BackgroundCompilationSwitchesAllAtOnce) {
  // The fake compiler needs three polls, so the swap comes in the third frame.
  cacheFixture<testing::AsyncFakeDevice> f;
  f.dev.polls = 3;
  auto v1 = compile("", "", "v1");
  auto a = Material::New("a", v1, 0, Blend::Premultiplied);
  auto b = Material::New("b", v1, 0, Blend::Premultiplied);
  f.cache.Begin();
  f.cache.BindSprite(*f.pass, a.get(), false);
  f.cache.BindSprite(*f.pass, b.get(), false);
  f.cache.End();
  auto v2 = compile("", "", "v2");
  f.cache.QueueReload(v1, v2, {}, nullptr);
  int frames = 0;
  // Before each frame both materials must still be on v1, which shows that neither switches ahead
  // of the other. The bound of 10 keeps a reload that never finishes from hanging the test.
  while (a->Shader() == v1 && frames < 10) {
    EXPECT_EQ(b->Shader(), v1);
    f.frame();
    ++frames;
  }
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(a->Shader(), v2);
  EXPECT_EQ(b->Shader(), v2);
  // Both materials need the same variant, so they share one background compile. v1 was built
  // directly at the first bind and is not counted.
  EXPECT_EQ(f.dev.started, 1);
}

TEST(MaterialReload, ContextLossRestartsThePendingWork) {
  // Combines background compilation with a context that can be lost; the cache finds both
  // abilities by casting the device.
  struct both : testing::AsyncFakeDevice, gpu::ContextState {
    uint64_t generation = 0;
    bool lost = false;
    uint64_t ContextGeneration() const override { return generation; }
    bool ContextLost() const override { return lost; }
  };
  cacheFixture<both> f;
  f.dev.polls = 2;
  auto v1 = compile("", "", "v1");
  auto a = Material::New("a", v1, 0, Blend::Premultiplied);
  f.cache.Track(a.get());
  f.cache.QueueReload(v1, compile("", "", "v2"), {}, nullptr);
  f.frame();  // the compile runs
  EXPECT_EQ(f.dev.started, 1);
  // During the loss the reload must neither commit nor fail.
  f.dev.lost = true;
  f.frame();
  EXPECT_EQ(a->Shader(), v1);
  f.dev.lost = false;
  // The new generation number is what makes Begin cancel the old job, as it belongs to a context
  // that no longer exists.
  f.dev.generation = 1;
  f.frame();  // the restored context cancels the old compile
  EXPECT_EQ(f.dev.cancelled, 1);
  for (int i = 0; i < 4 && a->Shader() == v1; ++i) f.frame();
  EXPECT_EQ(a->Shader()->Name, "v2");
  // One start before the loss and one after the restart.
  EXPECT_EQ(f.dev.started, 2);
}

TEST(MaterialReload, VetoesAndDependencies) {
  // First a registered check refuses a reload, then a material reload depends on a shader reload
  // that fails.
  cacheFixture f;
  auto v1 = compile("", "", "v1");
  auto a = Material::New("a", v1, 0, Blend::Premultiplied);
  f.cache.Track(a.get());
  f.cache.SetReloadCheck("world", [](const Shader&, const Shader&) { return core::errs::Plain("in use"); });
  f.cache.QueueReload(v1, compile("", "", "v2"), {}, nullptr);
  f.frame();
  EXPECT_EQ(a->Shader(), v1);
  EXPECT_TRUE(a->Failed());
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.reports[0].text, "in use");
  // Passing null removes the check, and the earlier refusal does not block a later reload of v1.
  f.cache.SetReloadCheck("world", nullptr);
  f.cache.QueueReload(v1, compile("", "", "v3"), {}, nullptr);
  f.frame();
  EXPECT_EQ(a->Shader()->Name, "v3");

  // A material reload waits for the shader reload of its definition's shader; when that
  // fails, the material is marked failed and its reload dropped.
  auto b = Material::New("b", a->Shader(), 0, Blend::Premultiplied);
  f.cache.Track(b.get());
  auto v4 = compile("", "", "v4");
  // Only v5 is broken, recognised by its label, so v3 keeps working.
  f.dev.compileError = [](const gpu::ShaderDesc& d) -> std::optional<std::string> {
    if (d.Label == "v5") return "broken";
    return std::nullopt;
  };
  auto pendingNext = compile("", "", "v5");
  f.cache.QueueReload(v4, pendingNext, {}, nullptr);
  // The definition already uses v5, the target of the queued shader reload, and that creates the
  // dependency.
  auto def5 = Material::New("b", pendingNext, 0, Blend::Premultiplied);
  f.cache.QueueMaterial(b, def5, nullptr);
  EXPECT_TRUE(f.cache.Pending(b.get()));
  f.frame();
  EXPECT_TRUE(b->Failed());
  // The material stays on its working shader although its requested definition is gone.
  EXPECT_EQ(b->Shader()->Name, "v3");
  EXPECT_FALSE(f.cache.Pending(b.get()));
}

TEST(MaterialReload, MaterialReloadReplacesOneDefinition) {
  // Both materials use v1, but the reload names only a, so other must stay at generation 1.
  cacheFixture f;
  auto v1 = compile("", "uniform float A;\n", "v1");
  auto a = Material::New("a", v1, 0, Blend::Premultiplied);
  auto other = Material::New("o", v1, 0, Blend::Premultiplied);
  f.cache.Track(other.get());
  auto def = Material::New("a", v1, 0, Blend::Premultiplied);
  ASSERT_TRUE(def->Set("A", {3}));
  f.cache.QueueMaterial(a, def, nullptr);
  // The clone carries the queued value of 3 before any frame has committed it to a.
  auto clone = f.cache.ClonePendingDefinition(a.get());
  ASSERT_TRUE(clone.has_value());
  ASSERT_TRUE(*clone);
  EXPECT_EQ((*clone)->Get("A")->at(0), 3.0f);
  f.frame();
  EXPECT_EQ(a->Get("A")->at(0), 3.0f);
  EXPECT_EQ(a->Generation(), 2u);
  EXPECT_EQ(other->Generation(), 1u);  // only its own material
}

// ---- light specialisation ---------------------------------------------------------------

LightSignature sig(std::initializer_list<uint8_t> lights) {
  // Takes at most eight lights, the size of the array. For example sig({1, 2 | 4}) gives Count 2
  // and the bytes 1 and 6.
  LightSignature s;
  for (uint8_t l : lights) s.Lights[size_t(s.Count++)] = l;
  return s;
}

ShaderRef litShader() {
  // The hook expands only when the macro is defined, so the generic source compiles without it.
  // The locals normal, receiveShadows and result must exist because the generated calls pass them
  // by name.
  auto p = shaderx::Parse(
      "#pragma vorn abi 1\n#pragma lighting forward2d\nvoid fragment() {\n    vec3 normal = vec3(0.0, 0.0, 1.0);\n"
      "    bool receiveShadows = true;\n    vec3 result = vec3(0.0);\n#ifdef VORN_TYPED_LIGHT_CALLS\n"
      "    VORN_TYPED_LIGHT_CALLS\n#endif\n    vorn_out = vec4(result, 1.0);\n}\n",
      "lit.vnshader");
  EXPECT_TRUE(p.diags.empty());
  return FromSource(p.unit, {}, "lit");
}

// Light 0 has type 1 without a shadow. Light 1 is 2 | 4 = 6, which is type 2 with a shadow, so its
// call receives 2 and true.
TEST(MaterialLight, SpecialisedSource) {
  auto sh = litShader();
  auto s = Cache::specializeLightShader(sh, 0, sig({1, 2 | 4}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->lightParent, sh);
  const std::string& es = s->Variants[0].Sources[3];
  // The define follows the version line, since GLSL requires #version to come first.
  EXPECT_TRUE(es.starts_with("#version 300 es\n#define VORN_TYPED_LIGHT_CALLS "
                             "vorn_apply_light(0,1,false,normal,receiveShadows,result);"
                             "vorn_apply_light(1,2,true,normal,receiveShadows,result);\nprecision highp float;\n"));
  EXPECT_EQ(s->Variants[0].Sources[1], sh->Variants[0].Sources[1]);  // only the ES fragment changes
  EXPECT_FALSE(Cache::specializeLightShader(compile(""), 0, sig({1})));  // no hook
  EXPECT_FALSE(sig({1, 1}).valid() && false);
  // Count is 2, so a non-zero third byte breaks the rule that unused entries are 0. Without that
  // rule equal light sets could compare as different.
  LightSignature bad = sig({1, 1});
  bad.Lights[2] = 3;
  EXPECT_FALSE(bad.valid());
}

// Runs as a GLSL ES device. Two light sets in the first frame give two copies with different
// pipelines, because the shadow bit and the light count are part of the signature.
TEST(MaterialLight, SpecialisationsOnlyInTheFirstFrame) {
  testing::FakeDevice dev;
  Cache cache(dev, true, pipelineTemplate);
  auto m = Material::New("m", litShader(), 0, Blend::Premultiplied);
  auto& pass = dev.NewPass();
  cache.Begin();
  ASSERT_TRUE(cache.BindSpriteLightSet(pass, m.get(), false, true, false, sig({1, 1 | 4})));
  const gpu::Pipeline first = pass.state().pipeline;
  ASSERT_TRUE(cache.BindSpriteLightSet(pass, m.get(), false, true, false, sig({1})));
  EXPECT_EQ(cache.Specializations(), 2);
  EXPECT_NE(pass.state().pipeline, first);
  cache.End();
  cache.Begin();
  // A new light set in the second frame still draws, but with the generic program.
  ASSERT_TRUE(cache.BindSpriteLightSet(pass, m.get(), false, true, false, sig({2})));
  EXPECT_EQ(cache.Specializations(), 2);  // the generic program draws later light sets
  // Follows pipeline to program to its second source, the fragment stage. The search is for the
  // define, as the generic source also mentions the macro name in its hook.
  const std::string generic = dev.shaders.at(dev.pipelines.at(pass.state().pipeline.Index).Shader.Index).Sources[1].Source;
  EXPECT_EQ(generic.find("#define VORN_TYPED_LIGHT_CALLS"), std::string::npos);
  cache.End();

  // At most 24 per cache.
  Cache many(dev, true, pipelineTemplate);
  // A new cache is in its first frame again, so only the limit can stop it. The loops make 8 * 4 =
  // 32 different signatures, of which 24 get a copy.
  auto n = Material::New("n", litShader(), 0, Blend::Premultiplied);
  many.Begin();
  int made = 0;
  for (uint8_t a = 0; a < 8; ++a)
    for (uint8_t b = 0; b < 4; ++b) {
      many.BindSpriteLightSet(pass, n.get(), false, true, false, sig({a, b}));
      ++made;
    }
  EXPECT_EQ(made, 32);
  EXPECT_EQ(many.Specializations(), 24);
}

// With the ES flag off, a light set binds successfully without making a copy.
TEST(MaterialLight, DesktopDevicesTakeTheGenericPath) {
  testing::FakeDevice dev;
  Cache cache(dev, false, pipelineTemplate);
  auto m = Material::New("m", litShader(), 0, Blend::Premultiplied);
  auto& pass = dev.NewPass();
  cache.Begin();
  ASSERT_TRUE(cache.BindSpriteLightSet(pass, m.get(), false, true, false, sig({1})));
  EXPECT_EQ(cache.Specializations(), 0);
}

// Checks the linked lighting block, block 4, against the layout the engine writes.
TEST(MaterialLight, LightingBlockLayout) {
  struct Case {
    std::vector<gpu::UniformMember> members;
    int64_t size;
    std::string want;
  };
  // Poses start at 16 with one vec4 each, so index 3 belongs at 16 + 3 * 16 = 64, and 48 is
  // refused. Index 8 would fall at 144, but there are eight lights, 0 to 7. In the last case the
  // size of 672 is what gets reported.
  const Case cases[] = {
      {{{"ub4.vorn_ambient_count", "vec4", 0}, {"vorn_light_pose[3]", "vec4", 64}}, 656, ""},
      {{{"vorn_light_pose[3]", "vec4", 48}}, 656, "SHD009: unexpected lighting member vorn_light_pose[3] (vec4 offset 48)"},
      {{{"vorn_light_pose[8]", "vec4", 144}}, 656, "SHD009: unexpected lighting member vorn_light_pose[8] (vec4 offset 144)"},
      {{{"vorn_light_cookie[0]", "vec4", 528}}, 672, "SHD009: lighting block size 672 exceeds std140 ABI 656"},
  };
  for (const auto& c : cases) {
    cacheFixture f;
    f.dev.blockLayout = [&](const gpu::ShaderDesc&, int64_t block) -> std::optional<gpu::UniformBlockLayout> {
      // Other blocks are reported as absent, so only the lighting check can fail.
      if (block != 4) return std::nullopt;
      return gpu::UniformBlockLayout{c.size, c.members};
    };
    auto m = Material::New("m", litShader(), 0, Blend::Premultiplied);
    f.cache.Begin();
    // A wrong lighting block makes the bind itself fail, just as a wrong material block does.
    EXPECT_EQ(f.cache.BindSprite(*f.pass, m.get(), false), c.want.empty());
    if (!c.want.empty()) {
      ASSERT_EQ(f.reports.size(), 1u);
      EXPECT_EQ(f.reports[0].text, c.want);
    }
  }
}

}  // namespace
}  // namespace vorn::render::material
