/*
 * Checks the template registry, the create menu layout and the placing of nodes in an open scene.
 * The first tests use a bare registry and call Build or Spawn on a plain scene. The Placing tests
 * open a small scene file through the project fixture and go through Instantiate, so they also
 * cover the history, the selection and the notices. Failure cases check that document history and
 * selection stay as they were.
 */
#include "vorn/editor/core/templates/templates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "vorn/core/mathx/mat.hpp"
#include "vorn/editor/core/prefabs/fixture_test.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/scene/scene.hpp"

namespace templates_test {

using namespace authoring_fixture;
namespace templates = vorn::editor::core::templates;
namespace mathx = vorn::core::mathx;
using ids::NodeID;
using scene::NodeHandle;

// Leaves the name empty, so a registered template gets its id as its name, while one passed
// straight to Instantiate stays unnamed.
templates::Template tpl(std::string id, scene::Space sp = scene::Space::TwoD, bool builtin = true) {
  templates::Template t;
  t.ID = std::move(id);
  t.Builtin = builtin;
  t.Space = sp;
  t.Build = [sp](scene::Scene& s, NodeHandle parent) {
    return templates::createNode(s, parent, sp == scene::Space::ThreeD, "Thing");
  };
  return t;
}

std::vector<std::string> names(const std::vector<templates::Template>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.ID);
  return out;
}

TEST(Templates, RegistrationAndDescriptions) {
  templates::Registry r;
  ASSERT_TRUE(r.Register(tpl("engine.empty")));
  EXPECT_EQ(r.Get("engine.empty").first.Name, "engine.empty");
  auto dup = r.Register(tpl("engine.empty"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(edit_fixture::MsgOf(dup.error()), "duplicate template id");
  templates::Template noBuild;
  noBuild.ID = "x";
  EXPECT_FALSE(r.Register(noBuild));

  auto desc = [](std::string id, bool setup) {
    vorn::engine::module::TemplateDesc d;
    d.ID = id;
    d.Name = "Lamp";
    d.Node = "LampNode";
    d.Owner = "lights";
    // Without a setup the description is refused by FromDesc, which is how the test makes one
    // entry of the load fail.
    if (setup) d.Setup = [](scene::Scene&, NodeHandle) {};
    return d;
  };
  // The bad description sits in the middle, so finding "lights.b" afterwards shows that loading
  // went on past the failure.
  auto loaded = r.Load({desc("lights.a", true), desc("lights.bad", false), desc("lights.b", true)});
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().Text().find("lights.bad"), std::string::npos);
  EXPECT_EQ(names(r.InModule("lights")), (std::vector<std::string>{"lights.a", "lights.b"}));
  auto s = scene::New(edit_fixture::Types());
  NodeHandle h = r.Spawn(*s, s->Root(), "lights.a");
  ASSERT_FALSE(h.IsZero());
  EXPECT_EQ(s->Name(h), "LampNode") << "named after the node, listed under the name";
  EXPECT_EQ(r.Get("lights.a").first.Name, "Lamp");
  EXPECT_TRUE(r.Spawn(*s, s->Root(), "nope").IsZero());
}

TEST(Templates, LayoutPerPlace) {
  templates::Registry r;
  ASSERT_TRUE(r.Register(tpl("engine.empty")));
  ASSERT_TRUE(r.Register(tpl("render3d.cube", scene::Space::ThreeD)));
  // The lambda must return void, because ASSERT_TRUE leaves it with a plain return.
  auto mod = [&](std::string id, std::string cat, scene::Space sp = scene::Space::TwoD) {
    auto t = tpl(std::move(id), sp, false);
    t.Module = "gameplay";
    t.Category = std::move(cat);
    ASSERT_TRUE(r.Register(std::move(t)));
  };
  mod("g.1", "B");
  mod("g.2", "A");
  mod("g.3", "B");
  mod("g.4", "Z", scene::Space::ThreeD);

  auto any = templates::Layout(r, {});
  ASSERT_EQ(any.size(), 3u);
  EXPECT_EQ(names(any[0].Items), std::vector<std::string>{"engine.empty"});
  EXPECT_EQ(any[1].Title, "3D");
  EXPECT_EQ(names(any[1].Items), std::vector<std::string>{"render3d.cube"});
  // Registered as B, A, B, Z and listed as A, B, B, Z, so the category changes at indexes 1 and 3.
  EXPECT_EQ(names(any[2].Items), (std::vector<std::string>{"g.2", "g.1", "g.3", "g.4"}));
  EXPECT_EQ(any[2].Breaks, (std::vector<int>{1, 3}));

  // With a 3D point the cube moves from the "3D" section to the untitled one, and the module keeps
  // only its 3D template.
  auto in3 = templates::Layout(r, {.At2 = std::nullopt, .At3 = mathx::Vec3{0, 0, 0}});
  ASSERT_EQ(in3.size(), 2u);
  EXPECT_EQ(names(in3[0].Items), std::vector<std::string>{"render3d.cube"});
  EXPECT_EQ(names(in3[1].Items), std::vector<std::string>{"g.4"});

  // Removes the only built-in 2D template. With a 2D point the cube doesn't fit either, which
  // leaves the untitled section empty.
  r.Unregister("engine.empty");
  auto in2 = templates::Layout(r, {.At2 = mathx::Vec2{0, 0}, .At3 = std::nullopt});
  ASSERT_EQ(in2.size(), 2u);
  EXPECT_TRUE(in2[0].Items.empty()) << "the untitled section comes first even when empty";
  EXPECT_EQ(in2[1].Breaks, std::vector<int>{1});
}

TEST(Templates, DropsAndPrefabAssets) {
  templates::Registry r;
  int which = 0;
  ASSERT_TRUE(r.AddDrop("render3d", "mesh", scene::Space::ThreeD, [&](scene::Scene&, NodeHandle, ids::AssetID) { which = 3; }));
  ASSERT_TRUE(r.AddDrop("render2d", "texture", scene::Space::TwoD, [&](scene::Scene&, NodeHandle, ids::AssetID) { which = 1; }));
  // This drop also answers for "texture", as the end of the test shows; it is only hidden while
  // the earlier one is registered.
  ASSERT_TRUE(r.AddDrop("other", "sprite", scene::Space::TwoD, [&](scene::Scene&, NodeHandle, ids::AssetID) { which = 2; }));
  EXPECT_FALSE(r.AddDrop("x", "", scene::Space::TwoD, [](scene::Scene&, NodeHandle, ids::AssetID) {}));
  EXPECT_FALSE(r.AddDrop("x", "texture", scene::Space::TwoD, nullptr));
  EXPECT_FALSE(r.Accepts("prefab", std::nullopt));
  EXPECT_TRUE(r.Accepts("texture", scene::Space::TwoD));
  EXPECT_FALSE(r.Accepts("texture", scene::Space::ThreeD));
  // An empty name falls back to the kind, and the unset space leaves the choice to the drop.
  auto [t, ok] = r.ForAsset("texture", std::nullopt, ids::NewAssetID(), "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(t.ID, "render2d.drop.texture");
  EXPECT_EQ(t.Name, "texture");
  auto s = scene::New(edit_fixture::Types());
  ASSERT_FALSE(t.Build(*s, s->Root()).IsZero());
  EXPECT_EQ(which, 1) << "the first registered drop wins";
  r.RemoveDrops("render2d");
  (void)r.ForAsset("texture", std::nullopt, ids::NewAssetID(), "").first.Build(*s, s->Root());
  EXPECT_EQ(which, 2);
}

// The first node is moved, turned by a quarter and scaled by two, so a point used without
// conversion would end up somewhere else. The second has no transform and serves as a plain 2D
// parent.
constexpr std::string_view kYard = R"(scene version=1 {
  node "a0000000000000000000000000000001" name="Arm" {
    transform {
      position=[10, 0]
      rotation=1.5707964
      scale=[2, 2]
    }
  }
  node "a0000000000000000000000000000002" name="Flat" {}
}
)";
const NodeID kArm = *ids::ParseNodeID("a0000000000000000000000000000001");
const NodeID kFlat = *ids::ParseNodeID("a0000000000000000000000000000002");

class Placing : public Project {
 protected:
  document::SceneDocument* yard() {
    put("scenes/yard.vnscene", std::string(kYard));
    return open("scenes/yard.vnscene");
  }
};

TEST_F(Placing, UnderARotatedParentTheWorldPositionIsThePoint) {
  auto* d = yard();
  ASSERT_TRUE(d);
  auto t = tpl("engine.empty");
  // Set by hand because Instantiate doesn't go through Register, which would fill in a missing
  // name; the undo label is made from it.
  t.Name = "Thing";
  // The point lies 4 units from the parent's origin at (10, 0). Under a scale of 2 the node's
  // local position must be 2 units away, yet its world position has to come out as (10, 4) again.
  auto made = templates::Instantiate(ed, t, kArm, 0, mathx::Vec2{10, 4});
  ASSERT_TRUE(made) << made.error().Text();
  ASSERT_EQ(made->size(), 1u);
  scene::Scene& s = *d->Scene();
  const NodeHandle h = s.Handle((*made)[0]);
  ASSERT_TRUE(s.IsAlive(h));
  EXPECT_EQ(s.Parent(h), s.Handle(kArm));
  const mathx::Mat3 w = s.World(h);
  EXPECT_NEAR(w.M[6], 10, 1e-4);
  EXPECT_NEAR(w.M[7], 4, 1e-4);
  EXPECT_EQ(d->History.Top().first, "Create Thing");
  ASSERT_EQ(ed.Selected().size(), 1u);
  EXPECT_EQ(ed.Selected()[0], (*made)[0]);
  // A single undo takes the node away, so creating and placing it form one step.
  ASSERT_TRUE(d->History.Undo());
  EXPECT_FALSE(s.IsAlive(s.Handle((*made)[0])));
}

TEST_F(Placing, A3DNodeUnderA2DParentGoesToTheRoot) {
  auto* d = yard();
  ASSERT_TRUE(d);
  // Asks for index 0 under a 2D parent; both the parent and the index are dropped in favour of the
  // end of the root.
  auto made = templates::Instantiate(ed, tpl("render3d.cube", scene::Space::ThreeD), kFlat, 0, std::nullopt);
  ASSERT_TRUE(made) << made.error().Text();
  scene::Scene& s = *d->Scene();
  const NodeHandle h = s.Handle((*made)[0]);
  EXPECT_EQ(s.Parent(h), s.Root());
  EXPECT_EQ(s.Space(h), scene::Space::ThreeD);
  EXPECT_EQ(ed.LastNotice().first.Text, "a 3D node needs a 3D parent; created at the scene root");
  EXPECT_EQ(ed.LastNotice().first.Level, context::LevelWarning);

  auto at3 = templates::InstantiateAt3(ed, tpl("render3d.cube", scene::Space::ThreeD), {1, 2, 3});
  ASSERT_TRUE(at3);
  EXPECT_EQ(s.Local3D(s.Handle((*at3)[0])).Position.Y, 2);
}

TEST_F(Placing, FailingTemplatesAreCaughtAndChangeNothing) {
  auto* d = yard();
  ASSERT_TRUE(d);
  // Selects a node beforehand, so the loop can tell an untouched selection from a cleared one.
  const NodeID before[] = {kFlat};
  ed.Select(before);
  vorn::engine::module::TemplateDesc throwing;
  throwing.ID = "mod.broken";
  throwing.Owner = "mod";
  // Throws after the node has been created, so a half-built node exists, but only in the scratch
  // scene.
  throwing.Setup = [](scene::Scene&, NodeHandle) { throw std::runtime_error("setup blew up"); };
  auto fromModule = templates::FromDesc(throwing);
  ASSERT_TRUE(fromModule);
  auto empty = tpl("engine.none");
  empty.Build = [](scene::Scene&, NodeHandle) { return NodeHandle{}; };
  const struct {
    templates::Template t;
    std::string msg;
  } cases[] = {{*fromModule, "template panicked"}, {empty, "template returned no node"}};
  for (const auto& c : cases) {
    auto r = templates::Instantiate(ed, c.t, {}, -1, std::nullopt);
    ASSERT_FALSE(r) << c.t.ID;
    EXPECT_EQ(edit_fixture::MsgOf(r.error()), c.msg);
    // A cursor of 0 shows that no command reached the history.
    EXPECT_EQ(d->History.Cursor(), 0);
    ASSERT_EQ(ed.Selected().size(), 1u);
    EXPECT_EQ(ed.Selected()[0], kFlat);
  }
  auto r = templates::Instantiate(ed, *fromModule, {}, -1, std::nullopt);
  // The text of the thrown exception is kept in the error, so the cause inside a module can be
  // found.
  EXPECT_NE(r.error().Text().find("setup blew up"), std::string::npos);
}

TEST_F(Placing, PrefabAssetsBuildThroughThePrefabService) {
  auto* d = yard();
  ASSERT_TRUE(d);
  const NodeID arm[] = {kArm};
  ASSERT_TRUE(svc->CreateFrom(d, arm, ""));
  templates::Registry r;
  r.SetPrefabs(svc.get());
  const ids::AssetID p = idOf("prefabs/Arm.vnprefab");
  EXPECT_TRUE(r.Accepts("prefab", scene::Space::ThreeD));
  // Accepts says yes to any prefab once a source is set; here the asset is known to be 2D, so the
  // 3D request is refused.
  EXPECT_FALSE(r.ForAsset("prefab", scene::Space::ThreeD, p, "Arm").second);
  auto [t, ok] = r.ForAsset("prefab", std::nullopt, p, "Arm");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(t.NoOnAdd);
  auto made = templates::Instantiate(ed, t, {}, -1, std::nullopt);
  ASSERT_TRUE(made) << made.error().Text();
  // The node enters the document as saved text, so this also shows that the link to its prefab
  // survives saving and inserting.
  EXPECT_EQ(svc->Row(d, (*made)[0]).Status, vorn::editor::core::prefabs::StatusRoot);
}

}  // namespace templates_test
