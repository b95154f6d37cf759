/*
 * Checks the conversion between documents and prefab trees by reading text with `ParsePrefab`,
 * looking into the tree, and writing it back with `EncodePrefab`. Expected output is compared byte
 * for byte or by fragments, so spacing and field order count as part of the format.
 */
#include <gtest/gtest.h>

#include "vorn/scene/sceneio/fixture_test.hpp"

namespace stage {
namespace model_cases {

namespace prefab = vorn::scene::prefab;

// A prefab document read as a tree and written back.
std::string roundTrip(std::string_view text) {
  // A parse failure is recorded and gives an empty string, so the caller's comparison fails too
  // rather than reading a missing tree.
  auto tree = sceneio::ParsePrefab(text, "p", *Shared().reg);
  EXPECT_TRUE(tree) << tree.error().Text();
  return tree ? sceneio::EncodePrefab(*Shared().reg, &*tree) : "";
}

TEST(Model, NodesRecordsAndScriptsRoundTrip) {
  EXPECT_EQ(sceneio::EncodePrefab(*Shared().reg, nullptr), "prefab version=1 {}\n");
  // A node with no attributes is written with all its defaults spelled out, the identity transform
  // included.
  const std::string bare = roundTrip("prefab { node \"" + Hex('1') + "\" { } }");
  EXPECT_EQ(bare, "prefab version=1 {\n  node \"" + Hex('1') +
                      "\" name=\"Node\" enabled=true layers=1 {\n    transform {\n      position=[0, 0]\n"
                      "      rotation=0\n      scale=[1, 1]\n    }\n  }\n}\n");

  // Names that differ from the registered ones go in and the registered ones come out:
  // "stage.Walker" with `velocity=4` is written as "stage.Mover" with `speed=4`.
  const std::string text =
      "prefab version=1 {\n"
      "  node \"" + Hex('1') + "\" name=\"A\" layers=2.9 space=\"3d\" {\n"
      "    transform { position=[5, 5] }\n"
      "    component \"engine.Script\" {\n"
      "      script \"stage.Walker\" { velocity=4 gone=1 mode=Fly }\n"
      "      script \"mod.Ghost\" enabled=false { x=1 }\n"
      "    }\n"
      "    component \"stage.OldSprite\" { layer=3 sub { q=1 } }\n"
      "    component \"settings.Audio\" { volume=1\n      kids { } }\n"
      "    node \"" + Hex('2') + "\" space=\"2d\" enabled=\"yes\" { }\n"
      "  }\n"
      "}\n";
  auto tree = sceneio::ParsePrefab(text, "p", *Shared().reg);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->Space3D);
  EXPECT_EQ(tree->Get("node", "layers")->I, 2);
  EXPECT_EQ(tree->Get("transform", "position")->V3, (mathx::Vec3{0, 0, 0}));  // a 2D transform on a 3D node
  // "yes" is a string, not a boolean, and reads as false rather than as the default true.
  EXPECT_EQ(tree->Children[0].Get("node", "enabled")->I, 0);
  const std::string out = sceneio::EncodePrefab(*Shared().reg, &*tree);
  // Records first, then one script object; typed fields in declaration order, unknown
  // ones after them; the bad enum's text is dropped for the typed default.
  EXPECT_NE(out.find("    component \"stage.Sprite\" version=1 {\n      visible=false\n      order=3\n"),
            std::string::npos)
      << out;
  // An unregistered component keeps its nested block and gets no version attribute.
  EXPECT_NE(out.find("    component \"settings.Audio\" {\n      volume=1\n      kids {}\n    }\n"
                     "    component \"engine.Script\" version=1 {\n"
                     "      script \"stage.Mover\" enabled=true {\n        speed=4\n        steps=0\n        mode=Walk\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("        dir=[0, 0]\n        gone=1\n      }\n      script \"mod.Ghost\" enabled=false {\n        x=1\n"),
            std::string::npos)
      << out;
  // Writing settles in one pass: renamed and dropped fields do not change again on a second trip.
  EXPECT_EQ(roundTrip(out), out);
}

TEST(Model, ALabelThatIsNoIdGetsAFreshOneEachTime) {
  auto a = sceneio::ParsePrefab("prefab { node \"x\" { } }", "p", *Shared().reg);
  auto b = sceneio::ParsePrefab("prefab { node \"x\" { } }", "p", *Shared().reg);
  EXPECT_NE(a->Local, b->Local);
}

// The node ids come from the tree itself, so no fresh id can make the bytes differ.
TEST(Model, EqualTreesGiveEqualBytes) {
  prefab::Node t = prefab::NewNode(NodeOf('1'), "A", false);
  t.Children.push_back(prefab::NewNode(NodeOf('2'), "B", true));
  prefab::Node u = t.Clone();
  EXPECT_EQ(sceneio::EncodePrefab(*Shared().reg, &t), sceneio::EncodePrefab(*Shared().reg, &u));
}

}  // namespace model_cases
}  // namespace stage
