/*
 * Exercises the prefab library over the `Assets` fixture: lookups that fail, files that turn up
 * later, and trees put in front of them. The order of calls within a test matters, because a
 * remembered failure or tree decides what the next lookup sees. Later cases check the exact error
 * texts of parsing and of templates.
 */
#include <gtest/gtest.h>

#include "vorn/scene/sceneio/fixture_test.hpp"

namespace stage {
namespace library_cases {

// One unlabelled-child-free node is enough for a root; the name goes in unescaped, so it must not
// hold a quote.
std::string prefabDoc(std::string_view name, char id = 'a') {
  return "prefab version=1 {\n  node \"" + Hex(id) + "\" name=\"" + std::string(name) + "\" { }\n}\n";
}

TEST(Library, TreesAreCachedPutInFrontAndFailuresRemembered) {
  Assets assets;
  sceneio::Library lib(Shared().reg.get(), &assets);
  EXPECT_EQ(lib.Prefab(Asset('1')), nullptr);
  assets.Put(Asset('1'), prefabDoc("Late"));
  EXPECT_EQ(lib.Prefab(Asset('1')), nullptr);  // the failure is remembered
  // The failed lookup counts as the one read, so the second lookup never went back to the assets.
  EXPECT_EQ(assets.Reads(Asset('1')), 1);

  auto mine = std::make_shared<const vorn::scene::prefab::Node>(vorn::scene::prefab::NewNode(NodeOf('b'), "Mine", false));
  lib.Set(Asset('2'), mine);  // any Set forgets what was parsed
  ASSERT_NE(lib.Prefab(Asset('1')), nullptr);
  EXPECT_EQ(lib.Prefab(Asset('1'))->Name(), "Late");
  // Compares pointers: the very tree handed to `Set` comes back.
  EXPECT_EQ(lib.Prefab(Asset('2')), mine);
  lib.Set(Asset('1'), nullptr);  // hides the file
  EXPECT_EQ(lib.Prefab(Asset('1')), nullptr);
  // A null entry hides the file, while having no entry lets it through, so taking the entry out
  // brings "Late" back.
  lib.Unset(Asset('1'));
  EXPECT_EQ(lib.Prefab(Asset('1'))->Name(), "Late");

  // With no resolver `Prefab` just gives null; `Template` turns that into an error naming the
  // prefab.
  sceneio::Library none(Shared().reg.get(), nullptr);
  EXPECT_EQ(none.Prefab(Asset('1')), nullptr);
  EXPECT_EQ(none.Template(Asset('1')).error().Text(), "asset.not_found: prefab is not loaded prefab=" + Hex('1'));
}

TEST(Library, TheResolversCacheIsSharedUntilTheLibraryHoldsTreesOfItsOwn) {
  Assets assets(true);
  sceneio::Library a(Shared().reg.get(), &assets), b(Shared().reg.get(), &assets);
  EXPECT_EQ(a.Prefab(Asset('1')), nullptr);
  assets.Put(Asset('1'), prefabDoc("Door"));
  EXPECT_EQ(b.Prefab(Asset('1')), nullptr);  // the cached failure
  assets.Forget();  // a reload empties the cache; b still remembers its own failure
  EXPECT_EQ(b.Prefab(Asset('1')), nullptr);
  sceneio::Library d(Shared().reg.get(), &assets);
  auto t = d.Prefab(Asset('1'));
  ASSERT_NE(t, nullptr);
  sceneio::Library c(Shared().reg.get(), &assets);
  EXPECT_EQ(c.Prefab(Asset('1')), t);  // the same shared tree
  // Even a null tree for an unrelated id is enough to make `c` parse prefab 1 for itself.
  c.Set(Asset('5'), nullptr);
  auto own = c.Prefab(Asset('1'));
  ASSERT_NE(own, nullptr);
  // `t` is still held here, so a different address does prove a second tree.
  EXPECT_NE(own, t);  // parsed apart from the cache
}

TEST(Library, ParsePrefabTakesTheFirstNode) {
  const auto& reg = *Shared().reg;
  // The `light` object before the node is passed over, and the second node is ignored.
  auto two = sceneio::ParsePrefab("scene {\n  light { }\n  node \"" + Hex('1') + "\" name=\"A\" { }\n  node name=\"B\" { }\n}\n",
                                  "p", reg);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Name(), "A");
  EXPECT_EQ(sceneio::ParsePrefab("prefab { light { } }", "p", reg).error().Text(),
            "sceneio.parse: prefab has no root node path=p");
  auto bad = sceneio::ParsePrefab("prefab {\n  node {\n    node prefab=\"x\" { }\n  }\n}\n", "p", reg);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("sceneio.parse: bad prefab reference path=p line=3")) << bad.error().Text();
  // This document has no root node either, so the version is checked first.
  EXPECT_EQ(sceneio::ParsePrefab("prefab version=3 { }", "p", reg).error().Text(),
            "sceneio.version: document was written by a newer engine path=p version=3 supported=1");
}

TEST(Library, TemplatesOfCyclesFail) {
  Assets assets;
  // One file suffices for a cycle: node b inside prefab 1 is an instance of prefab 1.
  assets.Put(Asset('1'), "prefab {\n  node \"" + Hex('a') + "\" {\n    node \"" + Hex('b') + "\" prefab=asset(\"" +
                             Hex('1') + "\") { }\n  }\n}\n");
  sceneio::Library lib(Shared().reg.get(), &assets);
  EXPECT_EQ(lib.Template(Asset('1')).error().Text(),
            "prefab.cycle: prefab contains an instance of itself prefab=" + Hex('1'));
}

}  // namespace library_cases
}  // namespace stage
