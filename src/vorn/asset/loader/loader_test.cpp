#include "vorn/asset/loader/loader.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/loader/fixture_test.hpp"
#include "vorn/render/mesh/data.hpp"

namespace asset = vorn::asset;
namespace loader = vorn::asset::loader;
namespace tex = vorn::render::texture;
namespace mesh = vorn::render::mesh;
using namespace vorn::asset::loader::testing;

namespace {

using Loader = LoaderTest;

TEST_F(Loader, GenerationAndMounting) {
  EXPECT_EQ(l->Generation(), 1u);
  auto st = l->Mount(nullptr, fs);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "asset.not_mounted: loader needs both an index and an artifact file system");
  EXPECT_EQ(l->Generation(), 1u);
  EXPECT_FALSE(l->Mount(&idx, nullptr));
  mount();
  EXPECT_EQ(l->Generation(), 2u);
  EXPECT_EQ(l->Revision(), 2u);
  // The loader works from its own copy.
  put(bytesEntry(1, "data", "one"));
  EXPECT_EQ(l->Data(id(1)), nullptr);
  EXPECT_EQ(l->Index()->Len(), 0u);
}

TEST_F(Loader, BuiltinsResolveWithoutAnIndex) {
  l->SetAnimCodec(std::make_shared<TextCodec>());
  tex::Region r;
  ASSERT_TRUE(l->Texture(asset::BuiltinID(0x10), r));
  EXPECT_EQ(r.W, 1);
  EXPECT_TRUE(dev.Alive(r.Texture));
  mesh::Mesh m;
  EXPECT_TRUE(l->Mesh(asset::BuiltinID(0x1), m));
  EXPECT_GT(m.Count, 0);
  EXPECT_NE(l->Audio(asset::BuiltinID(0xa01)), nullptr);
  auto run = l->Anim(asset::BuiltinID(0xb10));
  EXPECT_TRUE(str(run).starts_with("VNAN"));
  auto ctrl = l->Controller(asset::BuiltinID(0xb20));
  EXPECT_TRUE(str(ctrl).starts_with("VNCT"));
  EXPECT_EQ(l->Controller(asset::BuiltinID(0xb20)), ctrl);  // cached
  EXPECT_EQ(l->Data(asset::BuiltinID(0x10)), nullptr);
  const size_t resident = l->Resident();
  EXPECT_NE(l->Shader(asset::BuiltinID(0xc80)), nullptr);
  EXPECT_EQ(l->Resident(), resident);
  EXPECT_TRUE(take().empty());
}

TEST_F(Loader, BuiltinClipsNeedACodecAndAClearController) {
  EXPECT_EQ(l->Anim(asset::BuiltinID(0xb11)), nullptr);
  auto codec = std::make_shared<TextCodec>();
  codec->problems = 2;
  l->SetAnimCodec(codec);
  EXPECT_EQ(l->Controller(asset::BuiltinID(0xb20)), nullptr);
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "ERROR cannot decode a builtin clip asset=b1900000000000000000000000000b11 err=\"asset.load_failed: "
                        "no animation codec is installed\"",
                        "ERROR cannot decode a builtin controller asset=b1900000000000000000000000000b20 "
                        "err=\"asset.bad_artifact: builtin controller has problems\""}));
  EXPECT_EQ(l->Controller(asset::BuiltinID(0xb20)), nullptr);
  EXPECT_TRUE(take().empty());
}

TEST_F(Loader, TexturesPagesAndRegions) {
  put(texture(1, 64, 32));
  put(texture(2, 64, 64, asset::SemanticColor,
              asset::RegionArtifact{.SourceW = 40, .SourceH = 30, .TrimX = 2, .TrimY = 1, .Page = id(2),
                                    .Normal = id(9), .X = 16, .Y = 0, .W = 32, .H = 16, .PageW = 64, .PageH = 64}));
  put(region(3, {.Page = id(1), .X = 32, .Y = 16, .W = 32, .H = 16, .PageW = 64, .PageH = 32}));
  put(bytesEntry(4, "audio", "sound"));
  mount();
  tex::Region whole, trimmed, sub;
  ASSERT_TRUE(l->Texture(id(1), whole));
  EXPECT_EQ(whole.W, 64);
  EXPECT_EQ(whole.H, 32);
  EXPECT_EQ(whole.SourceW, 0);
  EXPECT_EQ(whole.UVMax.X, 1.0f);
  EXPECT_EQ(dev.textures.at(whole.Texture.Index).Label, "asset");
  ASSERT_TRUE(l->Texture(id(2), trimmed));
  EXPECT_EQ(trimmed.W, 32);
  EXPECT_EQ(trimmed.SourceW, 40);
  EXPECT_EQ(trimmed.TrimX, 2);
  EXPECT_EQ(trimmed.UVMin.X, 0.25f);
  ASSERT_TRUE(l->Texture(id(3), sub));
  EXPECT_EQ(sub.Texture, whole.Texture);  // the page's texture, uploaded once
  EXPECT_EQ(sub.UVMin.X, 0.5f);
  EXPECT_EQ(sub.UVMin.Y, 0.5f);
  EXPECT_EQ(dev.textures.size(), 2u);
  // An asset of another kind is not a texture, and that is no failure.
  tex::Region none;
  EXPECT_FALSE(l->Texture(id(4), none));
  EXPECT_FALSE(l->failedMark(id(4)));
  EXPECT_TRUE(take().empty());
}

TEST_F(Loader, TextureFailures) {
  put(entryOf(1, "texture"));  // no artifact
  put(texture(2, 64, 64));
  fs->broken.insert(idx.Lookup(id(2))->Artifacts[0].Path);
  put(region(3, {.Page = id(2), .W = 8, .H = 8, .PageW = 64, .PageH = 64}));
  put(texture(4, 64, 64));
  put(region(5, {.Page = id(4), .W = 8, .H = 8, .PageW = 128, .PageH = 64}));
  auto cut = textureBytes(4, 4);
  cut.resize(cut.size() - 1);
  put(entryOf(6, "texture", {file("texture", "cut", cut)}));
  mount();
  tex::Region r;
  EXPECT_FALSE(l->Texture(id(1), r));
  EXPECT_FALSE(l->Texture(id(1), r));
  EXPECT_EQ(take(), std::vector<std::string>{"ERROR texture artifact is missing asset=00000000000012340000000000000001"});
  // The region is not marked, so every request tries its page again.
  EXPECT_FALSE(l->Texture(id(3), r));
  EXPECT_FALSE(l->Texture(id(3), r));
  auto log = take();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& line : log)
    EXPECT_TRUE(line.starts_with("ERROR cannot read the texture artifact asset=00000000000012340000000000000002")) << line;
  EXPECT_FALSE(l->failedMark(id(3)));
  EXPECT_TRUE(l->failedMark(id(2)));
  EXPECT_FALSE(l->Texture(id(5), r));
  EXPECT_EQ(take(), std::vector<std::string>{
                        "ERROR sprite region page dimensions do not match its texture asset=00000000000012340000000000000005"});
  // A damaged artifact is refused with a coded error that names its file.
  EXPECT_FALSE(l->Texture(id(6), r));
  EXPECT_EQ(take(), std::vector<std::string>{
                        "ERROR cannot upload the texture asset=00000000000012340000000000000006 "
                        "err=\"asset.bad_artifact: texture artifact is truncated w=4 h=4 bytes=63 path=cache://artifacts/cut\""});
}

}  // namespace
