/*
 * Checks the loader's two-phase swap, its notices and the release of what it replaces. A typical
 * test mounts entries, requests some so that they are cached, swaps a batch and then compares the
 * generation, the notices heard and the liveness of the old GPU handles. Whether an asset was
 * requested before the swap matters, since cached and uncached bytes are compared in different
 * ways. The last test covers Drop, Preload and Close, which work on the same caches.
 */
#include <gtest/gtest.h>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/loader/fixture_test.hpp"
#include "vorn/render/mesh/data.hpp"

namespace asset = vorn::asset;
namespace tex = vorn::render::texture;
namespace mesh = vorn::render::mesh;
namespace vfs = vorn::vfs;
using namespace vorn::asset::loader::testing;

namespace asset_loader_swap_test {

using Swap = LoaderTest;

// Swap puts the given file system in place before it tests for an index, so this also covers
// taking it out again on the earliest exit.
TEST_F(Swap, NeedsAnIndex) {
  auto other = std::make_shared<MemFS>();
  auto st = l->Swap(std::vector<asset::Entry>{}, other);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "asset.not_mounted: loader has no index mounted");
  EXPECT_EQ(l->Artifacts(), nullptr);  // the file system passed in is not kept
}

TEST_F(Swap, AFailedBatchChangesNothing) {
  put(texture(1, 8, 8));
  put(bytesEntry(2, "data", "old data"));
  // The shader is never requested, so its invalid bytes do no harm here; it exists to be marked by
  // the failed batch.
  put(bytesEntry(3, "shader", "not a shader yet"));
  mount();
  tex::Region before;
  ASSERT_TRUE(l->Texture(id(1), before));
  EXPECT_EQ(str(l->Data(id(2))), "old data");
  const uint32_t gen = l->Generation();
  int heard = 0;
  auto unsub = l->Subscribe([&](const asset::Reloaded&) { ++heard; });
  const size_t texturesBefore = dev.textures.size();

  // A changed texture, changed data, a shader and a texture without its artifact.
  std::vector<asset::Entry> batch = {texture(1, 16, 16), bytesEntry(2, "data", "new data"), entryOf(3, "shader"),
                                     entryOf(4, "texture")};
  // Staging stops at the first error: texture 1 is already uploaded and data 2 is staged when
  // entry 3 fails, and entry 4, which lacks its artifact too, is never reached. The error
  // therefore names 3.
  auto st = l->Swap(batch, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "asset.bad_artifact: entry has no artifact of its own kind asset=00000000000012340000000000000003");
  EXPECT_EQ(dev.textures.size(), texturesBefore);  // the new texture was destroyed
  EXPECT_EQ(l->Generation(), gen);
  EXPECT_EQ(heard, 0);
  // The one trace a failed batch leaves: its shaders and materials are marked as rejected.
  EXPECT_TRUE(l->rejectedMark(id(3)));
  tex::Region after;
  ASSERT_TRUE(l->Texture(id(1), after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(str(l->Data(id(2))), "old data");
  // The entry's path is compared as well, because serving the old texture would not show whether
  // the index had already moved to the new artifact.
  EXPECT_EQ(l->Index()->Lookup(id(1))->Artifacts[0].Path, idx.Lookup(id(1))->Artifacts[0].Path);
  EXPECT_EQ(l->Index()->Lookup(id(4)), nullptr);
}

TEST_F(Swap, DamagedArtifactsAreRefusedWithTheirFile) {
  put(bytesEntry(1, "material", "x"));
  mount();
  std::vector<asset::Entry> batch = {bytesEntry(1, "material", "broken material")};
  auto st = l->Swap(batch, nullptr);
  ASSERT_FALSE(st);
  // The 15 bytes of "broken material" are below the 40 bytes a material artifact needs at least,
  // which is reported as a bad header. Without a Source the artifact's own path is named.
  EXPECT_EQ(st.error().Text(), "asset.bad_artifact: material: invalid binary artifact header path=" + batch[0].Artifacts[0].Path);
  // With a Source, DecodeMaterial names that file, and the path added later by prepare must not
  // appear as a second one.
  batch[0].Source = "assets/hero.vnmat";
  st = l->Swap(batch, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "asset.bad_artifact: material: invalid binary artifact header path=assets/hero.vnmat");
  auto shader = bytesEntry(2, "shader", std::string(64, 'x'));
  st = l->Swap(std::vector<asset::Entry>{shader}, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "asset.bad_artifact: shader artifact: bad magic path=" + shader.Artifacts[0].Path);
}

// Covers both ways to recognise unchanged bytes: asset 1 is cached and compared byte for byte,
// asset 2 was never requested and is judged by hash and size from the index.
TEST_F(Swap, UnchangedBytesCostNothing) {
  put(bytesEntry(1, "data", "same"));
  put(bytesEntry(2, "data", "never requested"));
  mount();
  EXPECT_EQ(str(l->Data(id(1))), "same");
  const uint32_t gen = l->Generation();
  int heard = 0;
  auto unsub = l->Subscribe([&](const asset::Reloaded&) { ++heard; });
  auto again = bytesEntry(1, "data", "same");
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{again}, nullptr));
  EXPECT_EQ(l->Generation(), gen);
  EXPECT_EQ(heard, 0);
  // Never requested, same hash and size: no step either, and the swap caches the bytes.
  auto same = bytesEntry(2, "data", "never requested");
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{same}, nullptr));
  EXPECT_EQ(l->Generation(), gen);
  EXPECT_EQ(heard, 0);
  // With the file marked as broken, the right answer can only come from the bytes that the swap
  // stored.
  fs->broken.insert(same.Artifacts[0].Path);
  EXPECT_EQ(str(l->Data(id(2))), "never requested");
}

TEST_F(Swap, ChangedTextureInService) {
  put(texture(1, 32, 32));
  put(region(2, {.Page = id(1), .W = 16, .H = 16, .PageW = 32, .PageH = 32}));
  mount();
  tex::Region page, sprite;
  ASSERT_TRUE(l->Texture(id(1), page));
  ASSERT_TRUE(l->Texture(id(2), sprite));
  std::vector<asset::Reloaded> heard;
  auto unsub = l->Subscribe([&](const asset::Reloaded& r) { heard.push_back(r); });
  const uint32_t gen = l->Generation();
  // The size stays 32 × 32. Textures have no test for unchanged content, so a swapped texture
  // counts as a change in any case.
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{texture(1, 32, 32)}, nullptr));
  EXPECT_EQ(l->Generation(), gen + 1);
  // One notice, for the page. Sprite 2 gets a new handle too but is not announced, so a subscriber
  // has to relate a page to its sprites itself.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].ID, id(1));
  EXPECT_EQ(heard[0].Kind, "texture");
  EXPECT_FALSE(dev.Alive(page.Texture));  // retired, and no live material binds it
  tex::Region again;
  // The sprite's cached region went away with the old page; had it survived, this lookup would
  // return the dead handle.
  ASSERT_TRUE(l->Texture(id(2), again));
  EXPECT_NE(again.Texture, sprite.Texture);
  EXPECT_TRUE(dev.Alive(again.Texture));
}

TEST_F(Swap, IndexOrderAndMeshes) {
  put(entryOf(1, "mesh", {file("mesh", "m1", mesh::Encode(mesh::Cube(1)))}));
  put(bytesEntry(2, "data", "two"));
  mount();
  mesh::Mesh old;
  ASSERT_TRUE(l->Mesh(id(1), old));
  std::vector<asset::Entry> batch = {bytesEntry(3, "data", "three"),
                                     entryOf(1, "mesh", {file("mesh", "m2", mesh::Encode(mesh::Cube(2)))})};
  ASSERT_TRUE(l->Swap(batch, nullptr));
  std::vector<uint64_t> order;
  l->Index()->Each([&](asset::Entry& e) { order.push_back(e.ID.Lo); });
  // The batch lists 3 before 1, yet the index runs 1, 2, 3: replacing an entry does not move it to
  // the end.
  EXPECT_EQ(order, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_FALSE(dev.Alive(old.VB));
  mesh::Mesh now;
  ASSERT_TRUE(l->Mesh(id(1), now));
  EXPECT_TRUE(dev.Alive(now.VB));
  // Cube(2) reaches from -1 to 1, so a maximum of 1 tells the new mesh from Cube(1), which ends at
  // 0.5.
  EXPECT_EQ(now.Bounds.Max.X, 1.0f);
}

TEST_F(Swap, NewFileSystem) {
  put(bytesEntry(1, "data", "old"));
  mount();
  EXPECT_EQ(str(l->Data(id(1))), "old");
  auto next = std::make_shared<MemFS>();
  asset::Entry e = bytesEntry(1, "data", "new");
  // bytesEntry leaves its file in the fixture's own file system, so it has to be copied for the
  // new one to serve it.
  next->files[e.Artifacts[0].Path] = fs->files[e.Artifacts[0].Path];
  ASSERT_TRUE(l->Swap(std::vector<asset::Entry>{e}, next));
  EXPECT_EQ(l->Artifacts(), next);
  EXPECT_EQ(str(l->Data(id(1))), "new");
}

TEST_F(Swap, DropPreloadAndClose) {
  put(texture(1, 8, 8));
  put(bytesEntry(2, "script", "s"));
  put(entryOf(3, "data"));
  mount();
  int heard = 0;
  auto unsub = l->Subscribe([&](const asset::Reloaded&) { ++heard; });
  uint32_t gen = l->Generation();
  // Dropping an id that was never there still steps the generation, but is silent.
  l->Drop(id(99));
  EXPECT_EQ(l->Generation(), gen + 1);
  EXPECT_EQ(heard, 0);

  EXPECT_TRUE(l->Preload(std::vector<ids::AssetID>{}));
  // The script has no getter and passes as loaded; the two builtins are found without an index
  // entry.
  EXPECT_TRUE(l->Preload(std::vector<ids::AssetID>{id(1), id(2), asset::BuiltinID(0x2), asset::BuiltinID(0xa03)}));
  EXPECT_EQ(l->Preload(std::vector<ids::AssetID>{id(50)}).error().Text(),
            "asset.not_found: asset is not in the index asset=00000000000012340000000000000032");
  // Entry 3 is in the index but has no artifact, which makes this a failed load and not a missing
  // asset.
  EXPECT_EQ(l->Preload(std::vector<ids::AssetID>{id(3)}).error().Text(),
            "asset.load_failed: asset failed to load asset=00000000000012340000000000000003 kind=data");
  EXPECT_EQ(l->Preload(std::vector<ids::AssetID>{asset::BuiltinID(0xb10)}).error().Text(),
            "asset.load_failed: builtin asset failed to load asset=b1900000000000000000000000000b10");

  tex::Region r;
  ASSERT_TRUE(l->Texture(id(1), r));
  gen = l->Generation();
  // Close leaves the index mounted, which is why the texture can be requested again below, and it
  // does not step the generation.
  l->Close();
  EXPECT_TRUE(dev.textures.empty());
  EXPECT_TRUE(dev.buffers.empty());
  EXPECT_EQ(l->Resident(), 0u);
  EXPECT_EQ(l->Generation(), gen);
  tex::Region again;
  ASSERT_TRUE(l->Texture(id(1), again));  // uploaded anew
  EXPECT_TRUE(dev.Alive(again.Texture));
  // A dropped asset is forgotten, its texture released.
  l->Drop(id(1));
  EXPECT_FALSE(dev.Alive(again.Texture));
  // Unlike after Close, the index entry is gone as well, so nothing is left to load from.
  EXPECT_FALSE(l->Texture(id(1), r));
}

}  // namespace asset_loader_swap_test
