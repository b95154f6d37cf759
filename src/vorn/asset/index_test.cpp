#include "vorn/asset/index.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/builtin.hpp"

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace render = vorn::render;

namespace {

ids::AssetID id(uint64_t lo) { return ids::AssetID{0, lo}; }

asset::Entry entry(uint64_t lo, std::string name) {
  asset::Entry e;
  e.ID = id(lo);
  e.Name = std::move(name);
  e.Kind = "data";
  return e;
}

std::string names(const asset::Index& x) {
  std::string out;
  x.Each([&](asset::Entry& e) { out += (out.empty() ? "" : ",") + e.Name; });
  return out;
}

TEST(Index, PutKeepsPlaceDeleteKeepsOrder) {
  asset::Index x;
  EXPECT_EQ(x.Version, 1);
  x.Put(entry(1, "a"));
  x.Put(entry(2, "b"));
  x.Put(entry(3, "c"));
  auto before = x.Lookup(id(2));
  x.Put(entry(2, "B"));
  EXPECT_EQ(names(x), "a,B,c");
  EXPECT_EQ(x.Len(), 3u);
  // The record handed out before the Put is no longer the index's.
  before->Name = "stale";
  EXPECT_EQ(x.Lookup(id(2))->Name, "B");
  // Changes through a looked-up record reach the index.
  x.Lookup(id(3))->Missing = true;
  EXPECT_TRUE(x.Entries()[2]->Missing);

  x.Delete(id(9));
  EXPECT_EQ(names(x), "a,B,c");
  x.Delete(id(1));
  EXPECT_EQ(names(x), "B,c");
  EXPECT_EQ(x.Lookup(id(1)), nullptr);
  EXPECT_EQ(x.Len(), 2u);
}

TEST(Index, SortIsByteOrder) {
  asset::Index x;
  x.Put(entry(1, "b"));
  x.Put(entry(2, "B"));
  x.Put(entry(3, "a"));
  x.Put(entry(4, "\xc3\xa9"));  // a non-ASCII name sorts after every ASCII one
  x.Put(entry(5, "ab"));
  x.Sort();
  EXPECT_EQ(names(x), "B,a,ab,b,\xc3\xa9");
}

TEST(Index, CloneSharesNothing) {
  asset::Index x;
  x.Version = 0;
  auto e = entry(1, "a");
  e.Artifacts.push_back({.Kind = "data", .Path = "cache://artifacts/1"});
  x.Put(e);
  asset::Index c = x.Clone();
  EXPECT_EQ(c.Version, 0);
  c.Lookup(id(1))->Artifacts[0].Path = "changed";
  c.Put(entry(2, "b"));
  x.Delete(id(1));
  EXPECT_EQ(names(c), "a,b");
  EXPECT_EQ(names(x), "");
  EXPECT_EQ(e.Artifacts[0].Path, "cache://artifacts/1");
}

TEST(Entry, ArtifactIsTheFirstOfItsKind) {
  asset::Entry e;
  e.Artifacts = {{.Kind = "texture", .Path = "t"}, {.Kind = "spriteregion", .Path = "r1"},
                 {.Kind = "spriteregion", .Path = "r2"}};
  ASSERT_NE(e.Artifact("spriteregion"), nullptr);
  EXPECT_EQ(e.Artifact("spriteregion")->Path, "r1");
  EXPECT_EQ(e.Artifact("audio"), nullptr);
}

TEST(Builtins, ParticleMasks) {
  auto at = [](const render::texture::Data& d, int x, int y) { return d.Pixels[size_t(y * 24 + x) * 4]; };
  const auto& streak = asset::particleStreakTexture();
  EXPECT_EQ(streak.Width, 24);
  EXPECT_TRUE(streak.Premultiplied);
  EXPECT_FALSE(streak.NonColor);
  EXPECT_EQ(streak.Pixels.size(), 2304u);
  for (int y : {11, 12}) {
    for (int x = 0; x < 24; ++x) {
      const int want = x == 10 || x == 13 ? 115 : (x == 11 || x == 12 ? 255 : 0);
      EXPECT_EQ(at(streak, x, y), want) << x << "," << y;
      for (size_t c = 1; c < 4; ++c) EXPECT_EQ(streak.Pixels[size_t(y * 24 + x) * 4 + c], want);
    }
  }
  for (int x = 0; x < 24; ++x) EXPECT_EQ(at(streak, x, 0), 0);
  const auto& puff = asset::particlePuffTexture();
  EXPECT_EQ(at(puff, 0, 0), 0);
  EXPECT_EQ(at(puff, 23, 23), 0);
  for (int y : {11, 12}) {
    EXPECT_EQ(at(puff, 0, y), 18);
    for (int x = 7; x <= 14; ++x) EXPECT_EQ(at(puff, x, y), 255);
  }
  EXPECT_EQ(&asset::particlePuffTexture(), &puff);  // computed once and shared
}

TEST(Builtins, TableAndSpace) {
  const auto& t = asset::Builtins();
  ASSERT_EQ(t.size(), 43u);
  EXPECT_EQ(t[0].Name, "engine/meshes/cube");
  EXPECT_EQ(t[6].ID.Lo, 0x10u);
  EXPECT_EQ(t[7].Name, "engine/audio/beep");
  EXPECT_EQ(t[18].Name, "engine/sprites/runner_7");
  EXPECT_EQ(t[23].Kind, "animctrl");
  EXPECT_EQ(t[24].Name, "engine/materials/unlit");
  EXPECT_EQ(t[24].Kind, "material");
  EXPECT_EQ(t[25].Name, "engine/shaders/unlit");
  EXPECT_EQ(t[25].Kind, "shader");
  EXPECT_EQ(t[41].ID.Lo, 0xc88u);
  EXPECT_EQ(t[42].Name, "engine/textures/material-noise");
  EXPECT_EQ(t[11].ID.String(), "b1900000000000000000000000000b00");
  for (const auto& b : t) EXPECT_TRUE(asset::IsBuiltin(b.ID)) << b.Name;

  EXPECT_EQ(asset::LookupBuiltin(ids::AssetID{asset::BuiltinHigh, 0xc83})->Name, "engine/shaders/dissolve");
  EXPECT_FALSE(asset::LookupBuiltin(ids::AssetID{}).has_value());
  EXPECT_FALSE(asset::LookupBuiltin(ids::AssetID{asset::BuiltinHigh, 0x5}).has_value());
  EXPECT_EQ(asset::builtinMaterialEntries().size(), 19u);
  EXPECT_EQ(asset::builtinAnimEntries().size(), 13u);

  EXPECT_TRUE(asset::IsBuiltin(ids::AssetID{asset::BuiltinHigh, 0x999}));
  EXPECT_FALSE(asset::IsBuiltin(ids::AssetID{0, 0x10}));
  EXPECT_FALSE(asset::IsBuiltin(ids::AssetID{asset::BuiltinHigh + 1, 0x10}));
}

}  // namespace
