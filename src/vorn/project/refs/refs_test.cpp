#include "vorn/project/refs/refs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "vorn/project/project.hpp"
#include "vorn/project/refs/folder_test.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace refsearch_test {

namespace refs = vorn::project::refs;
namespace project = vorn::project;
namespace ids = vorn::core::ids;
namespace vntext = vorn::format::vntext;
using vorn::vfs::testing::TempDir;

ids::AssetID id(std::string_view hex) { return *ids::ParseAssetID(hex); }

const ids::AssetID kMain = id("5ce00000000000000000000000000001");
const ids::AssetID kLevel2 = id("5ce00000000000000000000000000002");
const ids::AssetID kHero = id("7e100000000000000000000000000001");
const ids::AssetID kCrate = id("7e100000000000000000000000000002");
const ids::AssetID kAltHero = id("7e100000000000000000000000000003");
const ids::AssetID kGlow = id("3a700000000000000000000000000001");

// A copy of the small test project with its asset database.
struct SmallProject {
  TempDir tmp;
  std::string root = tmp / "small";
  std::unique_ptr<projfolder::Folder> db;
  project::Project proj;

  SmallProject() {
    const char* data = std::getenv("VORN_TESTDATA");
    std::filesystem::copy(std::string(data ? data : "testdata") + "/project/small", root,
                          std::filesystem::copy_options::recursive);
    db = std::make_unique<projfolder::Folder>(root);
    proj = *project::Load(root);
  }
};

std::vector<std::string> paths(const std::vector<refs::Ref>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.Path);
  return out;
}

TEST(RefSearch, FindsReferringDocumentsAndThePlacesInside) {
  SmallProject p;
  EXPECT_EQ(refs::Token(kHero), "asset(\"7e100000000000000000000000000001\")");
  auto hits = refs::Find(&p.proj, p.db.get(), kHero);
  ASSERT_EQ(hits.size(), 3u);
  struct Want {
    std::string path, kind;
    std::vector<std::string> places;
  };
  const Want want[] = {
      {"assets/glow.vnmat", "material", {"albedo"}},
      {"scenes/level2.vnscene", "scene", {"Boss \u00b7 game.Anim \u00b7 frames[1].texture"}},
      {"scenes/main.vnscene", "scene", {"Player \u00b7 engine.SpriteRenderer \u00b7 texture"}},
  };
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_FALSE(hits[i].Err) << hits[i].Err.Text();
    EXPECT_EQ(hits[i].Ref.Path, want[i].path);
    EXPECT_EQ(hits[i].Ref.Kind, want[i].kind);
    EXPECT_FALSE(hits[i].Ref.Project);
    std::vector<std::string> got;
    for (const auto& pl : hits[i].Places) got.push_back(pl.String());
    EXPECT_EQ(got, want[i].places) << want[i].path;
  }
  EXPECT_EQ(hits[2].Places[0].Node.String(), "10000000000000000000000000000001");

  // The main scene: the project file first, with its single place.
  auto main = refs::Find(&p.proj, p.db.get(), kMain);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_TRUE(main[0].Ref.Project);
  EXPECT_EQ(main[0].Ref.Path, "project.vorn");
  ASSERT_EQ(main[0].Places.size(), 1u);
  EXPECT_EQ(main[0].Places[0].String(), "mainScene");
  // Without a source only the project file counts.
  EXPECT_EQ(paths(refs::Referrers(&p.proj, nullptr, kMain)), std::vector<std::string>{"project.vorn"});
  EXPECT_TRUE(refs::Referrers(nullptr, nullptr, kMain).empty());

  // A document that refers to itself is not its own referrer; a broken document is
  // reported in its hit without hiding the others.
  p.tmp.put("small/prefabs/self.vnprefab", "prefab version=1 {\n  node \"1\" { component \"x\" { me=asset(\"" +
                                               std::string("9fab0000000000000000000000000009") + "\") } }\n}\n");
  projfolder::writeMeta(p.root + "/prefabs/self.vnprefab", id("9fab0000000000000000000000000009"), "prefab");
  p.db->Rescan();
  EXPECT_TRUE(refs::Referrers(&p.proj, p.db.get(), id("9fab0000000000000000000000000009")).empty());
  p.tmp.put("small/scenes/level2.vnscene", "scene { asset(\"" + kHero.String() + "\")\n");
  auto broken = refs::Find(&p.proj, p.db.get(), kHero);
  ASSERT_EQ(broken.size(), 3u);
  EXPECT_TRUE(broken[1].Err);
  EXPECT_TRUE(broken[1].Places.empty());
  EXPECT_EQ(broken[2].Places.size(), 1u);
}

TEST(RefSearch, PlacesFollowNodesComponentsOverridesAndValues) {
  const std::string ref = refs::Token(kHero);
  const std::string doc = "scene version=1 {\n"
                          "  node \"10000000000000000000000000000001\" name=\"Root\" {\n"
                          "    node \"10000000000000000000000000000002\" name=\"Player\" {\n"
                          "      component \"engine.SpriteRenderer\" { texture=" + ref + " }\n"
                          "      script \"game.Mover\" { skins=[" + ref + ", " + ref + "] }\n"
                          "    }\n"
                          "    node \"10000000000000000000000000000003\" {\n"
                          "      override \"a\" prop=\"engine.SpriteRenderer.texture\" value=" + ref + " {}\n"
                          "      node \"x\" name=\"../Up\" { component \"c\" { m={ a={ b=" + ref + " } } } }\n"
                          "    }\n"
                          "  }\n"
                          "  other { upper=asset(\"7E100000000000000000000000000001\") list=[{ t=" + ref + " }] }\n"
                          "}\n";
  auto places = refs::Places(doc, "test.vnscene", kHero);
  ASSERT_TRUE(places) << places.error().Text();
  std::vector<std::string> got;
  for (const auto& p : *places) got.push_back(p.String());
  const std::string dot = " \u00b7 ";
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Root/Player" + dot + "engine.SpriteRenderer" + dot + "texture",
                     "Root/Player" + dot + "game.Mover" + dot + "skins[0]",
                     "Root/Player" + dot + "game.Mover" + dot + "skins[1]",
                     // a node without a name contributes its label
                     "Root/10000000000000000000000000000003" + dot + "engine.SpriteRenderer.texture" + dot + "value",
                     // a node whose label is no id keeps the enclosing node; ".." is resolved
                     "Root/Up" + dot + "c" + dot + "m.a.b",
                     "list[0].t",  // outside any node; upper-case digits are not the same text
                 }));
  EXPECT_EQ((*places)[4].Node.String(), "10000000000000000000000000000003");
  EXPECT_TRUE((*places)[5].Node.IsZero());

  auto bad = refs::Places("scene {", "bad.vnscene", kHero);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text().rfind("bad.vnscene:", 0), 0u);
}

TEST(RefSearch, MissingAssetsWithGravesAndSuggestions) {
  SmallProject p;
  EXPECT_TRUE(refs::MissingAssets(&p.proj, *p.db).empty());
  EXPECT_TRUE(refs::Known(*p.db, ids::AssetID{}));
  EXPECT_TRUE(refs::Known(*p.db, id("b1900000000000000000000000000010")));   // built-in white texture
  EXPECT_FALSE(refs::Known(*p.db, id("b19000000000000000000000000fffff")));  // no such built-in

  // The hero texture is deleted (three documents still use it); the main scene too; and
  // level2 gains a reference to an id that never existed.
  ASSERT_TRUE(p.db->Delete(kHero));
  ASSERT_TRUE(p.db->Delete(kMain));
  const ids::AssetID never = id("00000000000000000000000000000abc");
  p.tmp.put("small/scenes/level2.vnscene",
            "scene version=1 {\n  node \"20000000000000000000000000000001\" name=\"Boss\" {\n"
            "    component \"game.Anim\" { a=asset(\"" + kHero.String() + "\") b=asset(\"" + never.String() + "\") }\n"
            "  }\n}\n");
  p.db->Rescan();
  EXPECT_FALSE(refs::Known(*p.db, kHero));
  auto missing = refs::MissingAssets(&p.proj, *p.db);
  ASSERT_EQ(missing.size(), 3u);
  // Sorted by label: the never-known id by its digits, the buried ones by their old path.
  EXPECT_EQ(missing[0].Label(), never.String());
  EXPECT_FALSE(missing[0].Buried);
  EXPECT_EQ(paths(missing[0].Refs), std::vector<std::string>{"scenes/level2.vnscene"});
  EXPECT_EQ(missing[1].Label(), "assets/hero.png");
  EXPECT_TRUE(missing[1].Buried);
  EXPECT_EQ(missing[1].Grave.Kind, "texture");
  EXPECT_EQ(paths(missing[1].Refs), (std::vector<std::string>{"assets/glow.vnmat", "scenes/level2.vnscene"}));
  EXPECT_EQ(missing[1].Suggest, kAltHero);  // same kind, same file name but for its case
  EXPECT_EQ(missing[1].Path, "assets/alt/Hero.png");
  EXPECT_EQ(missing[2].Label(), "scenes/main.vnscene");
  ASSERT_EQ(missing[2].Refs.size(), 1u);
  EXPECT_TRUE(missing[2].Refs[0].Project);
  EXPECT_TRUE(missing[2].Suggest.IsZero());

  // A project without a main scene reports none.
  p.proj.MainScene = {};
  EXPECT_EQ(refs::MissingAssets(&p.proj, *p.db).size(), 2u);
}

TEST(RefSearch, MissingNodes) {
  SmallProject p;
  // Only the camera's target: the nodes the crate instances make are named by their id
  // maps, and references to them are not missing.
  auto all = refs::MissingNodes(*p.db);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Scene, "scenes/main.vnscene");
  EXPECT_EQ(all[0].Path, "Camera");
  EXPECT_EQ(all[0].Owner, "game.Follow");
  EXPECT_EQ(all[0].Field, "target");
  EXPECT_EQ(all[0].Target.String(), "dead0000000000000000000000000001");

  // Every place of a reference to a node of another document is reported with the same
  // target; texts that are no ids, zero and the document's own nodes are not.
  const std::string other = "e0000000000000000000000000000001";
  auto doc = vntext::Parse("scene {\n"
                           "  node \"10000000000000000000000000000001\" name=\"A\" {\n"
                           "    component \"c\" { t=node(\"" + other + "\") self=node(\"10000000000000000000000000000001\") }\n"
                           "    component \"d\" { l=[node(\"" + other + "\"), node(\"zz\"), node(\"" + std::string(32, '0') + "\")] }\n"
                           "  }\n}\n",
                           "x");
  ASSERT_TRUE(doc);
  auto found = refs::MissingNodesIn(*doc, "scenes/x.vnscene");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Owner + "." + found[0].Field, "c.t");
  EXPECT_EQ(found[1].Owner + "." + found[1].Field, "d.l[0]");
  EXPECT_EQ(found[0].Target, found[1].Target);
  EXPECT_TRUE(refs::FileMissingNodes(*p.db, "scenes/none.vnscene").empty());
}

}  // namespace refsearch_test
