/*
 * Checks how the loader builds materials and shaders and how a swapped-in revision reaches the
 * ones in use. Helpers turn short shader and material source into encoded artifacts, which a test
 * puts, mounts and then looks up through the loader. Revisions go in through Swap, and a live
 * shader or material changes only when frame() runs the material cache's Begin and End, so the
 * tests compare state before and after that call. Rejected revisions, textures bound by live
 * materials, drops and a loader with no cache follow the same pattern.
 */
#include <gtest/gtest.h>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/loader/fixture_test.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/render/sprite/sprite.hpp"

namespace asset = vorn::asset;
namespace mat = vorn::render::material;
namespace sh = vorn::render::shader;
namespace tex = vorn::render::texture;
namespace vfs = vorn::vfs;
namespace gpu = vorn::gpu;
using namespace vorn::asset::loader::testing;

namespace asset_loader_materials_test {

// Handed to the material cache to describe a pipeline per domain, lane count and blend. Sprites
// draw as strips and Mesh2D as plain triangles; a domain that is neither keeps the default Layout
// and the strip primitive.
gpu::PipelineDesc pipelineTemplate(sh::Domain d, int lanes, sh::Blend b) {
  gpu::PipelineDesc p;
  if (d == sh::Domain::Sprite) p.Layout = vorn::render::sprite::LaneLayout(lanes);
  if (d == sh::Domain::Mesh2D) p.Layout = vorn::render::mesh::LaneLayout(lanes);
  p.Blend = vorn::render::sprite::BlendState(vorn::render::sprite::BlendMode(b));
  p.Primitive = d == sh::Domain::Mesh2D ? gpu::PrimitiveTriangles : gpu::PrimitiveTriangleStrip;
  return p;
}

// The artifact of a shader with these pragmas and material declarations.
vfs::Bytes shaderBytes(const std::string& decls, const std::string& head = "") {
  auto p = vorn::render::shaderx::Parse("#pragma vorn abi 1\n" + head + "#pragma material\n" + decls +
                                            "#pragma end\nvoid fragment() { vorn_out = vec4(1.0); }\n",
                                        "s.vnshader");
  EXPECT_TRUE(p.diags.empty()) << (p.diags.empty() ? "" : p.diags[0].Error());
  auto a = asset::BuildShader(p.unit);
  return asset::EncodeShader(a);
}

vfs::Bytes materialBytes(const ids::AssetID& shader, const std::string& params = "") {
  std::string doc = "material version=1 shader=asset(\"" + shader.String() + "\") {";
  if (!params.empty()) doc += "\n  params {\n    " + params + "\n  }\n";
  doc += "}\n";
  auto d = asset::ParseMaterial(doc, "m.vnmat");
  EXPECT_TRUE(d) << (d ? "" : d.error().Text());
  return asset::EncodeMaterial(*d);
}

class Materials : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    // Cache errors are only collected here, so they fail nothing by themselves; a test that cares
    // has to inspect cacheErrors.
    cache.OnError = [this](const mat::ShaderRef&, int, const errs::Error& e) { cacheErrors.push_back(e.Text()); };
    l->SetMaterials(&cache);
  }
  // cache belongs to this class and is destroyed before the base fixture's members. TearDown runs
  // ahead of all destructors, so the loader is closed while the cache it was given still exists.
  void TearDown() override { l->Close(); }
  // One empty pass of the material cache. Pending revisions are adopted here, so leaving it out
  // after a Swap means the old shader is still the live one.
  void frame() {
    cache.Begin();
    cache.End();
  }
  asset::Entry shaderEntry(uint64_t lo, const std::string& decls, const std::string& head = "") {
    // The counter gives each revision its own file name, so a second revision of an id does not
    // share a file with the first: shader 1 put first becomes sh1.1, and a material 2 made next
    // becomes mat2.2.
    return entryOf(lo, "shader", {file("shader", "sh" + std::to_string(lo) + "." + std::to_string(++n_), shaderBytes(decls, head))});
  }
  asset::Entry materialEntry(uint64_t lo, uint64_t shader, const std::string& params = "") {
    return entryOf(lo, "material",
                   {file("material", "mat" + std::to_string(lo) + "." + std::to_string(++n_), materialBytes(id(shader), params))});
  }

  mat::Cache cache{dev, false, pipelineTemplate};
  std::vector<std::string> cacheErrors;

 private:
  int n_ = 0;
};

// Nothing is put or mounted, so these lookups must be served by the built-in assets alone.
TEST_F(Materials, Builtins) {
  auto lit = l->Shader(asset::BuiltinID(0xc86));
  ASSERT_NE(lit, nullptr);
  EXPECT_TRUE(lit->StockLit);
  EXPECT_TRUE(lit->OpaqueWithOpaqueAlbedo);
  EXPECT_FALSE(l->Shader(asset::BuiltinID(0xc80))->StockLit);
  auto dissolve = l->Material(asset::BuiltinID(0xc03));
  ASSERT_NE(dissolve, nullptr);
  EXPECT_EQ(dissolve->ID, asset::BuiltinID(0xc03));
  auto noise = dissolve->GetTexture("Noise");
  ASSERT_TRUE(noise);
  EXPECT_TRUE(dev.Alive(noise->Texture));
  // The second lookup has to return the same object, since callers compare and keep material
  // pointers.
  EXPECT_EQ(l->Material(asset::BuiltinID(0xc03)), dissolve);
  EXPECT_NE(l->Schemas().Get(asset::BuiltinID(0xc83)), nullptr);
  EXPECT_TRUE(take().empty());
}

TEST_F(Materials, AFailedBuildIsLoggedOnceAndRetriedWhenItsSourcesChange) {
  put(shaderEntry(1, "uniform float A;\n"));
  // A is a float in the shader, so the bool makes the build fail although both artifacts decode.
  put(materialEntry(2, 1, "A=true"));
  mount();
  EXPECT_EQ(l->Material(id(2)), nullptr);
  EXPECT_EQ(take(), std::vector<std::string>{"ERROR A takes float, got bool asset=asset2 code=MAT002 line=3"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l->Material(id(2)), nullptr);
  EXPECT_TRUE(take().empty());
  // A new revision of its shader makes the material worth building again, once the
  // material cache has adopted it.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{shaderEntry(1, "uniform bool A;\n")}, nullptr));
  EXPECT_EQ(l->Material(id(2)), nullptr);
  frame();
  EXPECT_TRUE(take().empty());
  auto m = l->Material(id(2));
  ASSERT_NE(m, nullptr);
  // A bool parameter is stored as a float, so true reads back as 1.
  EXPECT_EQ(m->Get("A")->at(0), 1.0f);

  put(materialEntry(3, 9));  // its shader does not exist
  mount();
  EXPECT_EQ(l->Material(id(3)), nullptr);
  EXPECT_EQ(l->Material(id(3)), nullptr);
  EXPECT_EQ(take(), std::vector<std::string>{"ERROR the material's shader is missing asset=00000000000012340000000000000003"});
  // No frame() is needed this time: id 9 had no live shader to replace, so the new one is usable
  // at once.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{shaderEntry(9, "")}, nullptr));
  EXPECT_NE(l->Material(id(3)), nullptr);
}

TEST_F(Materials, ShaderRevisionIsAdoptedOnCommit) {
  put(shaderEntry(1, "uniform float A; // @default(1)\n"));
  put(materialEntry(2, 1, "A=5"));
  mount();
  auto m = l->Material(id(2));
  ASSERT_NE(m, nullptr);
  auto before = m->Shader();
  std::vector<asset::Reloaded> heard;
  auto unsub = l->Subscribe([&](const asset::Reloaded& r) { heard.push_back(r); });
  const uint32_t gen = l->Generation();
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{shaderEntry(1, "uniform float A; // @default(1)\nuniform float B;\n")},
                      nullptr));
  EXPECT_EQ(l->Generation(), gen);  // live shaders wait for the cache
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(l->Shader(id(1)), before);
  frame();
  // The shader and the material built on it change together, yet listeners hear one event, under
  // the shader's id.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].ID, id(1));
  EXPECT_EQ(heard[0].Kind, "shader");
  EXPECT_EQ(l->Generation(), gen + 1);
  EXPECT_EQ(l->Material(id(2)), m);  // rewritten in place
  EXPECT_NE(m->Shader(), before);
  EXPECT_EQ(m->Shader(), l->Shader(id(1)));
  EXPECT_NE(l->Schemas().Get(id(1))->Param("B"), nullptr);
  // 5 is the material's own value and 1 the shader's default, so this shows that the material's
  // parameters were applied again to the new revision.
  EXPECT_EQ(m->Get("A")->at(0), 5.0f);
  EXPECT_TRUE(cacheErrors.empty());
}

TEST_F(Materials, BrokenRevisionKeepsTheLiveOne) {
  put(shaderEntry(1, "uniform float A;\n"));
  put(materialEntry(2, 1));
  mount();
  auto m = l->Material(id(2));
  ASSERT_NE(m, nullptr);
  auto shader = m->Shader();
  // A hundred 'x' bytes are no shader artifact, so the Swap itself fails, unlike a revision that
  // decodes and is turned down later.
  auto broken = bytesEntry(1, "shader", std::string(100, 'x'));
  ASSERT_FALSE(l->Swap(std::vector<asset::Entry>{broken}, nullptr));
  EXPECT_TRUE(l->rejectedMark(id(1)));
  frame();
  EXPECT_EQ(l->Material(id(2)), m);
  EXPECT_EQ(m->Shader(), shader);
  EXPECT_FALSE(m->Failed());
}

TEST_F(Materials, ADomainChangeIsRejected) {
  put(shaderEntry(1, "uniform float A;\n"));
  put(shaderEntry(3, "uniform float A;\n", "#pragma domain mesh2d\n"));
  put(materialEntry(2, 1));
  mount();
  auto m = l->Material(id(2));
  ASSERT_NE(m, nullptr);
  // Empties the log so that the comparison below sees only what the Swap writes.
  take();
  // Swap succeeds even though the material's move is refused; the refusal shows in the log and in
  // the rejected mark.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{materialEntry(2, 3)}, nullptr));
  EXPECT_EQ(take(), std::vector<std::string>{
                        "ERROR the new shader has an incompatible material domain asset=00000000000012340000000000000002"});
  EXPECT_TRUE(l->rejectedMark(id(1)));  // the group of its current shader
  frame();
  EXPECT_EQ(m->Shader()->Domain, sh::Domain::Sprite);
}

TEST_F(Materials, AMaterialMovesToAnotherShaderOnItsOwnCommit) {
  put(shaderEntry(1, "uniform float A;\n"));
  put(shaderEntry(3, "uniform float A;\nuniform float C;\n"));
  put(materialEntry(2, 1));
  mount();
  auto m = l->Material(id(2));
  ASSERT_NE(m, nullptr);
  std::vector<asset::Reloaded> heard;
  auto unsub = l->Subscribe([&](const asset::Reloaded& r) { heard.push_back(r); });
  // C exists only in shader 3, so reading 2 back after the frame proves that shader and parameters
  // moved together. Shader 3 itself is unchanged, which is why the event names the material.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{materialEntry(2, 3, "C=2")}, nullptr));
  EXPECT_TRUE(heard.empty());
  frame();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, "material");
  EXPECT_EQ(m->Shader(), l->Shader(id(3)));
  EXPECT_EQ(m->Get("C")->at(0), 2.0f);
}

TEST_F(Materials, TexturesOfMaterials) {
  put(texture(5, 16, 16));
  put(region(6, {.Page = id(5), .W = 8, .H = 8, .PageW = 16, .PageH = 16}));
  put(texture(7, 16, 16, asset::SemanticNormal));
  put(shaderEntry(1, "uniform sampler2D Tex;\n"));
  put(materialEntry(2, 1, "Tex=asset(\"" + id(5).String() + "\")"));
  mount();
  // The region covers 8x8 of a 16x16 page. MaterialTexture refuses such a part, while
  // MaterialParameterTexture returns it flagged as RegionOnly.
  EXPECT_FALSE(l->MaterialTexture(id(6)));
  auto regionOnly = l->MaterialParameterTexture(id(6));
  ASSERT_TRUE(regionOnly);
  EXPECT_TRUE(regionOnly->RegionOnly);
  auto whole = l->MaterialTexture(id(5));
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->RegionOnly);
  EXPECT_FALSE(whole->NormalMap);
  EXPECT_TRUE(l->MaterialTexture(id(7))->NormalMap);
  EXPECT_FALSE(l->MaterialTexture(id(1)));

  auto m = l->Material(id(2));
  ASSERT_NE(m, nullptr);
  const gpu::Texture old = m->GetTexture("Tex")->Texture;
  ASSERT_EQ(old, whole->Texture);
  std::vector<asset::Reloaded> heard;
  auto unsub = l->Subscribe([&](const asset::Reloaded& r) { heard.push_back(r); });
  // The texture changes: its old GPU texture waits while the live material binds it.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{texture(5, 16, 16)}, nullptr));
  EXPECT_EQ(l->retiredTextures(), 1u);
  EXPECT_TRUE(dev.Alive(old));
  // The texture's own event arrives with the Swap; the one for the material follows only after the
  // frame.
  ASSERT_EQ(heard.size(), 1u);
  frame();  // the material's re-resolved definition commits on its shader
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].ID, id(1));
  EXPECT_EQ(heard[1].Kind, "shader");
  EXPECT_NE(m->GetTexture("Tex")->Texture, old);
  // The old texture may be freed only now, because until the commit the live material still bound
  // it.
  EXPECT_FALSE(dev.Alive(old));
  EXPECT_EQ(l->retiredTextures(), 0u);
}

TEST_F(Materials, DroppingAShaderInUse) {
  put(shaderEntry(1, "uniform float A;\n"));
  put(materialEntry(2, 1));
  mount();
  auto m = l->Material(id(2));
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{shaderEntry(1, "uniform float A;\nuniform float B;\n")}, nullptr));
  // Material 2 still uses the shader, so dropping it keeps the live revision and its schema and
  // discards only the pending one that adds B.
  l->Drop(id(1));
  EXPECT_NE(l->Shader(id(1)), nullptr);
  EXPECT_NE(l->Schemas().Get(id(1)), nullptr);
  frame();  // the pending candidate was cancelled
  EXPECT_EQ(l->Schemas().Get(id(1))->Param("B"), nullptr);
  // The order matters: once the material is gone nothing holds the shader, and the second drop
  // removes its schema too.
  l->Drop(id(2));
  l->Drop(id(1));
  EXPECT_EQ(l->Schemas().Get(id(1)), nullptr);
}

// The same loader without a material cache.
class MaterialsWithoutCache : public Materials {
 protected:
  // The base SetUp attaches the cache, so detaching has to come after it. frame() still runs the
  // cache, but the loader no longer hands it anything.
  void SetUp() override {
    Materials::SetUp();
    l->SetMaterials(nullptr);
  }
};

TEST_F(MaterialsWithoutCache, NothingIsAdopted) {
  put(shaderEntry(1, "uniform float A;\n"));
  put(materialEntry(2, 1));
  mount();
  auto m = l->Material(id(2));
  ASSERT_NE(m, nullptr);
  auto before = l->Shader(id(1));
  // The Swap is still accepted; without a cache the candidate just never replaces the live shader,
  // and a warning says so.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{shaderEntry(1, "uniform float A;\nuniform float B;\n")}, nullptr));
  EXPECT_EQ(take(), std::vector<std::string>{
                        "WARN shader candidate is prepared but GPU validation is unavailable; keeping last-good "
                        "asset=00000000000012340000000000000001"});
  frame();
  EXPECT_EQ(l->Shader(id(1)), before);
  EXPECT_EQ(m->Shader(), before);
  // A material that moves to another shader is not queued either.
  put(shaderEntry(3, "uniform float A;\n"));
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{shaderEntry(3, "uniform float A;\n"), materialEntry(2, 3)}, nullptr));
  frame();
  EXPECT_EQ(m->Shader(), before);
}

}  // namespace asset_loader_materials_test
