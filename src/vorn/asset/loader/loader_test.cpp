/*
 * Runs the loader against a fixture that holds the index, the artifact file system, the GPU device
 * and the log, and checks lookups, caches, failure marks, subscriptions and metadata. A test
 * usually puts entries into the index, calls mount so that the loader takes its copy, and then
 * asks for assets by id. Log lines gather until take returns and empties them, so the order of
 * lookups and take calls decides what an expectation sees. Failures are provoked through entries
 * without artifacts, shortened bytes, paths marked broken in the file system and a device told to
 * refuse buffers.
 */
#include "vorn/asset/loader/loader.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/loader/fixture_test.hpp"
#include "vorn/render/mesh/data.hpp"

namespace asset = vorn::asset;
namespace loader = vorn::asset::loader;
namespace tex = vorn::render::texture;
namespace mesh = vorn::render::mesh;
namespace vfs = vorn::vfs;
using namespace vorn::asset::loader::testing;

namespace asset_loader_loader_test {

using Loader = LoaderTest;

// A refused Mount must leave the generation at 1; the accepted one moves it to 2, and Revision
// reads the same counter.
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

// Nothing is mounted here, so these ids resolve from the built-in set alone. The codec goes in
// first because the built-in clip and controller are texts that it has to compile.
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
  // A built-in texture asked for as data is a mismatch of kinds, which yields nothing and logs
  // nothing, as the empty take at the end confirms.
  EXPECT_EQ(l->Data(asset::BuiltinID(0x10)), nullptr);
  const size_t resident = l->Resident();
  EXPECT_NE(l->Shader(asset::BuiltinID(0xc80)), nullptr);
  // Resident sums pages, blobs and meshes, so a shader, which has a map of its own, must leave the
  // sum as it was.
  EXPECT_EQ(l->Resident(), resident);
  EXPECT_TRUE(take().empty());
}

TEST_F(Loader, BuiltinClipsNeedACodecAndAClearController) {
  EXPECT_EQ(l->Anim(asset::BuiltinID(0xb11)), nullptr);
  auto codec = std::make_shared<TextCodec>();
  // A nonzero problem count makes the loader refuse the controller with asset.bad_artifact instead
  // of serving it.
  codec->problems = 2;
  l->SetAnimCodec(codec);
  EXPECT_EQ(l->Controller(asset::BuiltinID(0xb20)), nullptr);
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "ERROR cannot decode a builtin clip asset=b1900000000000000000000000000b11 err=\"asset.load_failed: "
                        "no animation codec is installed\"",
                        "ERROR cannot decode a builtin controller asset=b1900000000000000000000000000b20 "
                        "err=\"asset.bad_artifact: builtin controller has problems\""}));
  // The first failure marked the id, so the repeat returns nothing without asking the codec or
  // logging again.
  EXPECT_EQ(l->Controller(asset::BuiltinID(0xb20)), nullptr);
  EXPECT_TRUE(take().empty());
}

TEST_F(Loader, TexturesPagesAndRegions) {
  put(texture(1, 64, 32));
  // This texture carries a region on its own page: 32 by 16 pixels at x 16 of a 64 wide page, so
  // UVMin.X is 16 / 64 = 0.25, while the source size of 40 by 30 is kept beside it.
  put(texture(2, 64, 64, asset::SemanticColor,
              asset::RegionArtifact{.SourceW = 40, .SourceH = 30, .TrimX = 2, .TrimY = 1, .Page = id(2),
                                    .Normal = id(9), .X = 16, .Y = 0, .W = 32, .H = 16, .PageW = 64, .PageH = 64}));
  // Region 3 starts at (32, 16) on the 64 by 32 page of id 1, which puts both UV minimums at 0.5.
  put(region(3, {.Page = id(1), .X = 32, .Y = 16, .W = 32, .H = 16, .PageW = 64, .PageH = 32}));
  put(bytesEntry(4, "audio", "sound"));
  mount();
  tex::Region whole, trimmed, sub;
  ASSERT_TRUE(l->Texture(id(1), whole));
  EXPECT_EQ(whole.W, 64);
  EXPECT_EQ(whole.H, 32);
  // A source width of zero tells that the texture carries no trim data.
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
  // Three assets were resolved but only two pages uploaded, since region 3 borrows the texture of
  // id 1.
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
  // The region claims a page of 128 by 64 while texture 4 is 64 by 64; UVs computed from the claim
  // would point at the wrong pixels, so the lookup is refused.
  put(region(5, {.Page = id(4), .W = 8, .H = 8, .PageW = 128, .PageH = 64}));
  // Sixteen pixels of four bytes need 64 bytes; with the last one cut off, the error reports 63.
  auto cut = textureBytes(4, 4);
  cut.resize(cut.size() - 1);
  put(entryOf(6, "texture", {file("texture", "cut", cut)}));
  mount();
  tex::Region r;
  EXPECT_FALSE(l->Texture(id(1), r));
  // The second request finds the mark left by the first, so take returns a single line for both.
  EXPECT_FALSE(l->Texture(id(1), r));
  EXPECT_EQ(take(), std::vector<std::string>{"ERROR texture artifact is missing asset=00000000000012340000000000000001"});
  // The region is not marked, so every request tries its page again.
  EXPECT_FALSE(l->Texture(id(3), r));
  EXPECT_FALSE(l->Texture(id(3), r));
  auto log = take();
  // The lines name the page that could not be read, id 2, and not the region that was asked for.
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

TEST_F(Loader, BytesAreReadOnceAndFailuresLoggedOnce) {
  put(bytesEntry(1, "data", "record one"));
  put(bytesEntry(2, "table", "table one"));
  put(bytesEntry(3, "scene", "scene one"));
  put(entryOf(4, "data"));  // no artifact
  put(bytesEntry(5, "data", "gone"));
  fs->broken.insert(idx.Lookup(id(5))->Artifacts[0].Path);
  put(bytesEntry(6, "prefab", "p"));
  put(bytesEntry(7, "preset", "x"));
  auto missing = bytesEntry(8, "data", "m");
  missing.Missing = true;
  put(missing);
  mount();
  auto d = l->Data(id(1));
  EXPECT_EQ(str(d), "record one");
  EXPECT_EQ(l->Data(id(1)), d);  // shared, not copied
  EXPECT_EQ(fs->readsOf(idx.Lookup(id(1))->Artifacts[0].Path), 1);
  EXPECT_EQ(str(l->Table(id(2))), "table one");
  EXPECT_EQ(str(l->Scene(id(3))), "scene one");
  EXPECT_EQ(str(l->Prefab(id(6))), "p");
  EXPECT_EQ(str(l->Preset(id(7))), "x");
  EXPECT_EQ(l->Table(id(1)), nullptr);  // the asset is not a table
  EXPECT_EQ(l->Data(id(8)), nullptr);   // its source is gone
  // Ids 1, 2, 3, 6 and 7 are held; mismatched kinds, missing sources and failed reads add nothing.
  EXPECT_EQ(l->Resident(), 5u);
  // Two rounds over both failing ids must give one log line per id and a single read of the broken
  // path.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(l->Data(id(4)), nullptr);
    EXPECT_EQ(l->Data(id(5)), nullptr);
  }
  auto log = take();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "ERROR artifact is missing asset=00000000000012340000000000000004");
  EXPECT_TRUE(log[1].starts_with("ERROR cannot read the artifact asset=00000000000012340000000000000005 err="));
  EXPECT_EQ(fs->readsOf(idx.Lookup(id(5))->Artifacts[0].Path), 1);
}

TEST_F(Loader, Meshes) {
  put(entryOf(1, "mesh", {file("mesh", "cube", mesh::Encode(mesh::Cube(2)))}));
  put(entryOf(2, "mesh"));
  put(entryOf(3, "mesh", {file("mesh", "short", vfs::Bytes{'V', 'N', 'M', 'S'})}));
  mount();
  mesh::Mesh m;
  ASSERT_TRUE(l->Mesh(id(1), m));
  // Six faces of two triangles make 36 indices.
  EXPECT_EQ(m.Count, 36);
  EXPECT_TRUE(dev.Alive(m.VB));
  mesh::Mesh again;
  ASSERT_TRUE(l->Mesh(id(1), again));
  EXPECT_EQ(again.VB, m.VB);
  EXPECT_FALSE(l->Mesh(id(2), m));
  EXPECT_FALSE(l->Mesh(id(3), m));
  EXPECT_FALSE(l->Mesh(id(3), m));
  // The zero id has no entry, which counts as absence: the two lines below belong to ids 2 and 3.
  EXPECT_FALSE(l->Mesh(ids::AssetID{}, m));
  auto log = take();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "ERROR cannot load the mesh asset=00000000000012340000000000000002 err=\"asset.bad_artifact: mesh "
                    "artifact is missing asset=00000000000012340000000000000002\"");
  EXPECT_NE(log[1].find("path=cache://artifacts/short"), std::string::npos) << log[1];
  // A built-in mesh needs no file, so here the failure comes from creating its GPU buffer, and it
  // too is logged.
  dev.failBuffer = true;
  EXPECT_FALSE(l->Mesh(asset::BuiltinID(0x3), m));
  EXPECT_EQ(take().size(), 1u);
}

TEST_F(Loader, DecodedValuesAndSubscribers) {
  int made = 0;
  auto failing = [&] {
    ++made;
    return asset::DecodeResult{{}, errs::New("x.bad", "no")};
  };
  // Failed results are cached like good ones: the second call returns the same error and made
  // stays at 1.
  EXPECT_EQ(l->Decoded(id(1), "k", failing).Err.Text(), "x.bad: no");
  EXPECT_EQ(l->Decoded(id(1), "k", failing).Err.Text(), "x.bad: no");
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(l->Cached(id(1), "k").has_value());
  EXPECT_FALSE(l->Cached(id(1), "other").has_value());
  l->Drop(id(77));  // a generation step empties the cache
  EXPECT_FALSE(l->Cached(id(1), "k").has_value());
  l->Decoded(id(1), "k", failing);
  EXPECT_EQ(made, 2);

  std::vector<std::string> heard;
  auto first = l->Subscribe([&](const asset::Reloaded& r) { heard.push_back("1:" + r.Kind); });
  auto second = l->Subscribe([&](const asset::Reloaded& r) { heard.push_back("2:" + r.Kind); });
  put(bytesEntry(1, "data", "a"));
  mount();
  // Passing no file system keeps the mounted one in use.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{bytesEntry(1, "data", "b")}, nullptr));
  EXPECT_EQ(heard, (std::vector<std::string>{"1:data", "2:data"}));
  first();
  // Unsubscribing twice must not remove the other subscriber.
  first();
  heard.clear();
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{bytesEntry(1, "data", "c")}, nullptr));
  EXPECT_EQ(heard, std::vector<std::string>{"2:data"});
  // An unsubscribe function that outlives its loader does nothing.
  l.reset();
  second();
}

TEST_F(Loader, Scripts) {
  // Before a mount there are no packages, and that is not reported as an error.
  EXPECT_TRUE(l->Scripts().Packages.empty());
  EXPECT_FALSE(l->Scripts().Err);
  auto a = file("script", "game.main", vfs::Bytes{1});
  a.Name = "game/main";
  auto b = file("script", "game.util", vfs::Bytes{2});
  b.Name = "game/util";
  fs->broken.insert(b.Path);
  // With no Name there is no package to file this artifact under, so it is left out and causes no
  // error of its own.
  auto unnamed = file("script", "x", vfs::Bytes{3});
  put(entryOf(1, "script", {a, b, unnamed}));
  mount();
  auto s = l->Scripts();
  // The broken artifact does not stop the others: game/main is delivered and Err names game/util.
  ASSERT_EQ(s.Packages.size(), 1u);
  EXPECT_EQ(s.Packages.count("game/main"), 1u);
  ASSERT_TRUE(s.Err);
  EXPECT_TRUE(s.Err.Text().starts_with("asset.load_failed: cannot read a script artifact package=game/util: "));
}

TEST_F(Loader, TextureMetadata) {
  put(texture(1, 64, 32, asset::SemanticMask));
  put(texture(2, 128, 128, asset::SemanticColor, std::nullopt, "atlaspage"));
  put(region(3, {.SourceW = 40, .SourceH = 30, .TrimX = 4, .TrimY = 1, .Page = id(2), .W = 32, .H = 28, .PageW = 128,
                 .PageH = 128}));
  put(texture(4, 16, 16, asset::SemanticColor,
              asset::RegionArtifact{.SourceW = 16, .SourceH = 16, .Page = id(4), .W = 16, .H = 16, .PageW = 16, .PageH = 16}));
  put(region(5, {.Page = id(2), .W = 8, .H = 8, .PageW = 64, .PageH = 64}));  // stale page size
  mount();
  struct Case {
    uint64_t lo;
    std::optional<asset::TextureMetadata> want;
  } cases[] = {
      {1, asset::TextureMetadata{64, 32, asset::SemanticMask, false}},
      {3, asset::TextureMetadata{40, 30, 0, true}},
      {4, asset::TextureMetadata{16, 16, 0, false}},
      {5, std::nullopt},
      {9, std::nullopt},
  };
  // Id 3 reports its source size of 40 by 30, not the packed 32 by 28, and is flagged as
  // region-only. Id 4 covers its own page untrimmed and is not. Id 5 recorded a 64 by 64 page that
  // is now 128 by 128, so it has no answer, and id 9 is unknown.
  for (const auto& c : cases) EXPECT_EQ(l->TextureMetadata(id(c.lo)), c.want) << c.lo;
  EXPECT_EQ(l->TextureMetadata(asset::BuiltinID(0xc40)), (asset::TextureMetadata{64, 64, asset::SemanticData, false}));
  EXPECT_TRUE(dev.textures.empty());  // no GPU object was made
  // Answers are cached until the device's context is recreated.
  const auto& path = idx.Lookup(id(1))->Artifacts[0].Path;
  l->TextureMetadata(id(1));
  EXPECT_EQ(fs->readsOf(path), 1);
  // A changed device generation voids the cached answers, so the next request reads the artifact a
  // second time.
  dev.generation = 5;
  l->TextureMetadata(id(1));
  EXPECT_EQ(fs->readsOf(path), 2);
}

}  // namespace asset_loader_loader_test
