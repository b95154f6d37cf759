/*
 * Runs the facade against a real project from the shared fixture and checks the effects in the
 * scene and in the asset files, not just that a call was made. The first test places templates by
 * parent and index, then by point, and finds each point-placed node through the editor's
 * selection. The second imports images and checks the paths and identifiers that result.
 */
#include "vorn/editor/core/sceneops/sceneops.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/prefabs/fixture_test.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/scene/scene.hpp"

namespace sceneops_test {

using namespace authoring_fixture;
namespace templates = vorn::editor::core::templates;
namespace sceneops = vorn::editor::core::sceneops;
namespace mathx = vorn::core::mathx;
using ids::NodeID;
using scene::NodeHandle;

// Row starts with one child, so inserting at index 0 and appending give different orders.
constexpr std::string_view kRow = R"(scene version=1 {
  node "b0000000000000000000000000000001" name="Row" {
    node "b0000000000000000000000000000002" name="First" {}
  }
}
)";
const NodeID kRowID = *ids::ParseNodeID("b0000000000000000000000000000001");

// The 2D form puts its node at {5, 5}, which lets the tests tell a kept template position from one
// replaced by the given point.
templates::Template thing(scene::Space sp = scene::Space::TwoD) {
  templates::Template t;
  t.ID = "engine.thing";
  t.Name = "Thing";
  t.Space = sp;
  t.Build = [sp](scene::Scene& s, NodeHandle parent) {
    NodeHandle h = templates::createNode(s, parent, sp == scene::Space::ThreeD, "Thing");
    if (sp == scene::Space::TwoD) s.SetPosition(h, {5, 5});
    return h;
  };
  return t;
}

class Facade : public Project {};

TEST_F(Facade, SceneOperationsForwardToPlacement) {
  put("scenes/row.vnscene", std::string(kRow));
  auto* d = open("scenes/row.vnscene");
  ASSERT_TRUE(d);
  // The undo log may be null here because only RenameScene uses it, and no scene is renamed.
  sceneops::Ops ops(ed, nullptr);
  scene::Scene& s = *d->Scene();

  ASSERT_TRUE(ops.Instantiate(thing(), kRowID, 0));
  std::vector<std::string> names;
  s.Children(s.Handle(kRowID), [&](NodeHandle c) {
    names.emplace_back(s.Name(c));
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Thing", "First"}));
  // Index -1 appends: Row then holds Thing, First and the new node.
  ASSERT_TRUE(ops.Instantiate(thing(), kRowID, -1));
  names.clear();
  s.Children(s.Handle(kRowID), [&](NodeHandle c) {
    names.emplace_back(s.Name(c));
    return true;
  });
  ASSERT_EQ(names.size(), 3u);
  // Only the first five letters are compared, so a suffix that keeps sibling names apart would
  // pass too.
  EXPECT_EQ(names.back().substr(0, 5), "Thing");

  // No point: the template's own position stays, at the scene root.
  ASSERT_TRUE(ops.InstantiateAt(thing(), std::nullopt));
  NodeHandle last = s.Handle(ed.Selected()[0]);
  EXPECT_EQ(s.Parent(last), s.Root());
  EXPECT_EQ(s.World(last).M[6], 5);
  ASSERT_TRUE(ops.InstantiateAt(thing(), mathx::Vec2{1, 2}));
  // M[7] is the y translation: 2 from the given point, where the template's own position would
  // have left 5.
  EXPECT_EQ(s.World(s.Handle(ed.Selected()[0])).M[7], 2);
  ASSERT_TRUE(ops.InstantiateAt3(thing(scene::Space::ThreeD), {0, 0, 4}));
  EXPECT_EQ(s.Local3D(s.Handle(ed.Selected()[0])).Position.Z, 4);

  // Without the hook Create does nothing; with it, it hands over all four values.
  ops.Create(kRowID, {}, std::nullopt, nullptr);
  NodeID seen{};
  std::optional<mathx::Vec2> screen;
  ops.SetCreate([&](NodeID parent, const templates::Place&, std::optional<mathx::Vec2> at,
                    std::function<void(std::span<const NodeID>)> done) {
    seen = parent;
    screen = at;
    if (done) done({});
  });
  bool called = false;
  // The hook calls done with an empty span, so called turns true only if the callback survived
  // being passed through Create.
  ops.Create(kRowID, {}, mathx::Vec2{3, 4}, [&](std::span<const NodeID>) { called = true; });
  EXPECT_EQ(seen, kRowID);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->X, 3);
  EXPECT_TRUE(called);

  // A default Template has no Build function; placing it must give an error.
  auto bad = ops.Instantiate(templates::Template{}, {}, -1);
  EXPECT_FALSE(bad);
}

TEST_F(Facade, AssetOperationsForwardToTheAssetFiles) {
  sceneops::Ops ops(ed, nullptr);
  vorn::format::image::Image img(2, 2);
  auto first = ops.ImportImage("assets/pasted/new", "shot", img);
  ASSERT_FALSE(first.Err) << first.Err.Text();
  EXPECT_EQ(first.Path, "assets/pasted/new/shot.png");
  EXPECT_EQ(idOf(first.Path), first.ID);
  // The same folder and base name again: the first file stays, and the second gets the next free
  // name and an identifier of its own.
  auto second = ops.ImportImage("assets/pasted/new", "shot", img);
  ASSERT_FALSE(second.Err) << second.Err.Text();
  EXPECT_EQ(second.Path, "assets/pasted/new/shot 2.png");
  EXPECT_NE(second.ID, first.ID);

  ed.Clipboard = nullptr;
  const ids::AssetID both[] = {first.ID, second.ID};
  EXPECT_FALSE(ops.CopyAssets(both)) << "no clipboard";
  // Compared with the direct call, so the test holds whatever folder layout assetops uses.
  EXPECT_EQ(ops.ScriptDir("game.Player"), vorn::editor::core::assetops::ScriptDir(ed, "game.Player"));
}

}  // namespace sceneops_test
