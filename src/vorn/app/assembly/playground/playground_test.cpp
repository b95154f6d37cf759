/*
 * Tests the playground's parts through their public calls: the module catalog and sandbox options,
 * the link text that carries compiled modules, an in-memory user file store, and the mounting of
 * prefabs and bundles into an asset loader. The mount tests share a fixture that gives each test a
 * fresh loader over a fake device. Within one mount test the loader keeps its state between calls,
 * so the order of mounts matters: a successful mount replaces the one before, a refused one leaves
 * it.
 */
#include "vorn/app/assembly/playground/playground.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/loader/loader.hpp"
#include "vorn/core/base64/base64.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/render/testing/fake_device_test.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/bytecode/module.hpp"

namespace app_assembly_playground_test {

namespace pga = vorn::app::assembly::playground;
namespace bc = vorn::script::bytecode;
namespace asset = vorn::asset;

// The identifiers are compared as a whole vector, so a module added, dropped or moved fails here
// until the list is updated to match.
TEST(PlaygroundCatalog, LoadsItsFifteenModulesInOrder) {
  const auto cat = pga::Catalog();
  const std::vector<std::string> want{"engine", "input",    "render2d", "script", "physics",   "debug",
                                      "tween",  "animation", "camera",  "gameplay", "render3d", "spawn",
                                      "save",   "particles", "audio"};
  EXPECT_EQ(cat.IDs(), want);
  ASSERT_TRUE(cat.Validate());
  auto types = vorn::engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto man = cat.Load(*types, std::make_shared<vorn::script::bind::Registry>(), {.Seed = 1, .Testing = true});
  ASSERT_TRUE(man) << man.error().Text();
  for (const auto& e : cat.Entries()) EXPECT_FALSE(e.Editor) << e.ID;
}

TEST(PlaygroundCatalog, SandboxLimits) {
  const auto o = pga::SandboxVM();
  EXPECT_EQ(o.Budget, 2000000u);
  // The cast widens 64 before the shift; the expected value is 67,108,864.
  EXPECT_EQ(o.MaxHeap, int64_t(64) << 20);
  EXPECT_EQ(o.MaxCallDepth, 0);
}

// A module with nothing but its package set, which is enough to tell two modules apart after a
// round trip.
std::shared_ptr<const bc::Module> pgModule(std::string pkg) {
  bc::Module m;
  m.Package = std::move(pkg);
  return std::make_shared<const bc::Module>(std::move(m));
}

TEST(PlaygroundTryLink, RoundTripsAndRefusesBrokenParts) {
  // No modules encode to empty text, and empty text decodes to an empty list rather than to one
  // empty part.
  EXPECT_EQ(pga::EncodeTry({}), "");
  auto none = pga::DecodeTry("");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  const std::vector<std::shared_ptr<const bc::Module>> mods{pgModule("a"), pgModule("b")};
  const std::string link = pga::EncodeTry(mods);
  // Parts are joined by commas, so two modules give exactly one.
  EXPECT_EQ(std::count(link.begin(), link.end(), ','), 1);
  auto back = pga::DecodeTry(link);
  ASSERT_TRUE(back) << back.error().Text();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0]->Package, "a");
  EXPECT_EQ((*back)[1]->Package, "b");
  // Decoding makes new module objects, so they are compared by their encoded bytes; this covers
  // the fields beyond Package too.
  EXPECT_EQ(bc::Encode(*(*back)[1]), bc::Encode(*mods[1]));

  struct Case {
    std::string link;
    const char* why;
  };
  // The first two cases add a comma to a link that decodes, so the empty part is the only possible
  // cause of the refusal.
  const Case bad[] = {
      {link + ",", "a comma at the end leaves an empty part for the bytecode decoder"},
      {"," + link, "so does one at the start"},
      {"***", "not base64"},
      {vorn::core::base64::Encode(std::vector<uint8_t>{'V', 'N', 'S', 'B'}), "a truncated module"},
  };
  for (const auto& c : bad) EXPECT_FALSE(pga::DecodeTry(c.link)) << c.why;
}

TEST(PlaygroundMemUser, CleansPathsAndListsOneFolder) {
  pga::MemUser m;
  const std::vector<uint8_t> abc{'a', 'b', 'c'};
  // "b" is written before "a" so that the listing below shows sorting by name, not the order of
  // writing. The doubled slash must lead to the same file as "saves/./b" and "saves/b/" further
  // down.
  ASSERT_TRUE(m.WriteFile("saves//b", abc));
  ASSERT_TRUE(m.WriteFile("saves/a", abc));
  ASSERT_TRUE(m.WriteFile("saves/x/c", abc));
  ASSERT_TRUE(m.WriteFile("other/d", abc));
  auto got = m.ReadFile("saves/./b");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, abc);
  auto st = m.Stat("saves/b/");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Name, "b");
  EXPECT_EQ(st->Size, 3);
  EXPECT_FALSE(st->Dir);
  // Only files directly in the folder are listed: "saves/x/c" adds neither itself nor an entry for
  // "x".
  auto l = m.List("saves/");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 2u);
  EXPECT_EQ((*l)[0].Name, "a");
  EXPECT_EQ((*l)[1].Name, "b");
  EXPECT_TRUE(m.List(".")->empty());
  // Removing a missing file succeeds, whereas reading one fails with vfs.not_found.
  EXPECT_TRUE(m.Remove("saves/missing"));
  ASSERT_TRUE(m.Remove("saves/a"));
  auto gone = m.ReadFile("saves/a");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(vorn::core::errs::Has(gone.error(), "vfs.not_found"));
  EXPECT_FALSE(m.Stat("saves/a"));
  // What is handed out is a copy.
  auto copy = m.ReadFile("saves/b");
  (*copy)[0] = 'z';
  EXPECT_EQ(*m.ReadFile("saves/b"), abc);
}

// The declaration order matters: the uploader is built from dev and the loader from both, and
// destruction runs in reverse, so the loader goes first.
struct PlaygroundMount : ::testing::Test {
  vorn::render::testing::ContextFakeDevice dev;
  vorn::render::texture::Uploader up{dev};
  std::unique_ptr<asset::loader::Loader> l = asset::loader::New(dev, up, vorn::core::log::New({}));

  static std::string key(uint64_t lo) { return vorn::core::ids::AssetID{0x1234, lo}.String(); }
  // Identifiers start at 1, so prefabs(3, 8) has keys 1, 2 and 3 with 8 bytes each. The text is
  // filler, no real prefab; the cases that mount it show that mounting does not parse it.
  static pga::PrefabTexts prefabs(size_t n, size_t bytes) {
    pga::PrefabTexts out;
    for (size_t i = 0; i < n; ++i) out[key(i + 1)] = std::string(bytes, 'p');
    return out;
  }
};

TEST_F(PlaygroundMount, MountsPrefabsAndReplacesTheLastPage) {
  pga::PrefabTexts one{{key(7), "prefab version=1 {\n}\n"}};
  ASSERT_TRUE(pga::MountTry(l.get(), one, {}));
  ASSERT_EQ(l->Index()->Len(), 1u);
  auto e = l->Index()->Lookup(vorn::core::ids::AssetID{0x1234, 7});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Kind, "prefab");
  ASSERT_EQ(e->Artifacts.size(), 1u);
  EXPECT_EQ(e->Artifacts[0].Path, "try://" + key(7) + ".vnprefab");
  auto blob = l->Prefab(e->ID);
  ASSERT_TRUE(blob);
  // A mount of nothing (a zero-byte bundle counts as none) takes the last page's assets away.
  const std::vector<std::vector<uint8_t>> empty{{}};
  ASSERT_TRUE(pga::MountTry(l.get(), {}, empty));
  EXPECT_EQ(l->Index()->Len(), 0u);
  // The prefab was loaded above, so this also checks that the loader stops serving one it has
  // already handed out.
  EXPECT_EQ(l->Prefab(e->ID), nullptr);
}

TEST_F(PlaygroundMount, RefusesWhatIsPastItsBudgets) {
  const std::string invalid = "invalid try resource mount";
  const std::string budget = "try prefab ID, duplicate or byte budget is invalid";
  // 2,097,152 bytes, the most one prefab may have. Three of them make 6 MiB and fit the 8 MiB
  // total; five make 10 MiB and do not.
  const size_t mib2 = size_t(2) << 20;
  struct Case {
    const char* what;
    pga::PrefabTexts prefabs;
    std::vector<std::vector<uint8_t>> bundles;
    std::string err;  // empty: mounts
  };
  const Case cases[] = {
      {"64 prefabs", prefabs(64, 8), {}, ""},
      {"a 65th prefab", prefabs(65, 8), {}, invalid},
      {"two bundles", {}, {{1}, {2}}, invalid},
      {"three prefabs of 2 MiB", prefabs(3, mib2), {}, ""},
      {"one byte past 2 MiB", prefabs(1, mib2 + 1), {}, budget},
      {"five prefabs of 2 MiB pass the 8 MiB total", prefabs(5, mib2), {}, budget},
      {"the zero identifier", {{std::string(32, '0'), "x"}}, {}, budget},
      {"a built-in identifier", {{"b1900000000000000000000000000001", "x"}}, {}, budget},
      {"a key that is no identifier", {{"xyz", "x"}}, {}, "identifier must be 32 hex characters"},
      {"a bundle that is no bundle", {}, {{'V', 'N', 'T', 'B'}}, "try artifact"},
  };
  for (const auto& c : cases) {
    // Each case starts from a mount of one prefab, which gives the check after a refusal a known
    // count.
    ASSERT_TRUE(pga::MountTry(l.get(), prefabs(1, 4), {}));
    auto st = pga::MountTry(l.get(), c.prefabs, c.bundles);
    if (c.err.empty()) {
      EXPECT_TRUE(st) << c.what << ": " << st.error().Text();
      continue;
    }
    ASSERT_FALSE(st) << c.what;
    EXPECT_NE(st.error().Text().find(c.err), std::string::npos) << c.what << ": " << st.error().Text();
    // A refusal leaves the previous mount in place.
    EXPECT_EQ(l->Index()->Len(), 1u) << c.what;
  }
  EXPECT_FALSE(pga::MountTry(nullptr, {}, {}));
}

}  // namespace app_assembly_playground_test
