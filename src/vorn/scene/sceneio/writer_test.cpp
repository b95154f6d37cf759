/*
 * Pins the exact text of saved scenes and subtrees, down to indentation, field order and number
 * forms. Scenes come from a shared fixture, are filled through the scene interface, flushed and
 * then saved, and the result is compared whole or searched for a fragment. Two tests go beyond
 * fixed text: one loads a very deep document back to meet the parser's limit, the other compares
 * the streamed output with text printed from collected trees.
 */
#include <gtest/gtest.h>

#include "vorn/scene/sceneio/fixture_test.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/value.hpp"

namespace stage {
namespace writer_cases {

using H = scene::NodeHandle;

TEST(Writer, SceneLayoutIsExact) {
  auto s = Shared().NewScene();
  // An empty scene prints its braces on the same line, and a 2d default space is not written at
  // all.
  EXPECT_EQ(sceneio::Save(*s), "scene version=1 {}\n");
  s->SetDefaultSpace(scene::Space::ThreeD);
  EXPECT_EQ(sceneio::Save(*s), "scene version=1 space=\"3d\" {}\n");
  s->SetDefaultSpace(scene::Space::TwoD);

  // The two 64-bit halves of the ID print as 32 hex digits, here all ones, which Hex('1') stands
  // for in the expected text.
  const H n = s->CreateWithID({}, "Crate", ids::NodeID{0x1111111111111111, 0x1111111111111111});
  s->Flush();
  const std::string want = "scene version=1 {\n"
                           "  node \"" + Hex('1') + "\" name=\"Crate\" enabled=true layers=1 {\n"
                           "    transform {\n"
                           "      position=[0, 0]\n"
                           "      rotation=0\n"
                           "      scale=[1, 1]\n"
                           "    }\n"
                           "  }\n"
                           "}\n";
  EXPECT_EQ(sceneio::Save(*s), want);

  // A component without written fields is one line; a mask with the top bit is negative.
  scene::Add<Health>(*s, n);
  // Bits 63 and 0 are set: read as signed, that is -2^63 + 1, the number expected below.
  s->SetLayers(n, uint64_t(1) << 63 | 1);
  s->Flush();
  EXPECT_NE(sceneio::Save(*s).find("layers=-9223372036854775807 {"), std::string::npos);
  // max is written although it is zero, because only fields flagged for it are left out when
  // empty.
  EXPECT_NE(sceneio::Save(*s).find("    component \"stage.Health\" version=1 {\n      max=0\n"), std::string::npos);
}

TEST(Writer, FieldValuesTakeTheirWrittenForms) {
  auto s = Shared().NewScene();
  const H n = s->CreateWithID({}, "S", ids::NodeID{0, 7});
  Sprite* sp = scene::Add<Sprite>(*s, n);
  sp->visible = true;
  sp->order = -3;
  // alpha is a float and weight a double, yet both must print as 0.1, without the extra digits
  // that widening the float would bring.
  sp->alpha = 0.1f;
  sp->weight = 0.1;
  sp->big = 1000000;
  // The same million prints as 1000000 in the integer field big but as 1e+06 here, and negative
  // zero keeps its sign.
  sp->offset = {1000000, -0.0f};
  sp->tint = {1, 1, 1, 1};
  sp->region = {0, 0, 2, 3};
  sp->label = "a \"b\"\n";
  sp->blend = Blend(7);  // no name
  sp->target.ID = ids::NodeID{0, 7};
  sp->blends = {Blend::Add, Blend::Multiply};
  sp->pivot = {0.5f, 2};
  sp->fade.Ease = curve::Easing::InQuad;
  sp->scratch = 9;
  s->Flush();
  const std::string doc = sceneio::Save(*s);
  // Runs from the component's opening line to its closing brace, so an extra, missing or reordered
  // field breaks the match.
  const std::string want = "    component \"stage.Sprite\" version=1 {\n"
                           "      visible=true\n"
                           "      order=-3\n"
                           "      big=1000000\n"
                           "      alpha=0.1\n"
                           "      weight=0.1\n"
                           "      offset=[1e+06, -0]\n"
                           "      tint=#ffffffff\n"
                           "      region=[0, 0, 2, 3]\n"
                           "      label=\"a \\\"b\\\"\\n\"\n"
                           "      blend=7\n"
                           "      texture=asset(\"" + std::string(32, '0') + "\")\n"
                           "      target=node(\"" + std::string(31, '0') + "7\")\n"
                           "      links=[]\n"
                           "      blends=[Add, Multiply]\n"
                           "      pivot={ x=0.5 y=2 }\n"
                           "      fade={ ease=inQuad }\n"
                           "      locked=node(\"" + std::string(32, '0') + "\")\n"
                           "    }\n";
  EXPECT_NE(doc.find(want), std::string::npos) << doc;  // hidden (omitempty, 0) and scratch (transient) left out

  // Fetched again after the flush instead of reusing the pointer from Add.
  sp = scene::Get<Sprite>(*s, n);
  sp->hidden = 4;
  sp->blend = Blend::Add;
  EXPECT_NE(sceneio::Save(*s).find("      blend=Add\n"), std::string::npos);
  EXPECT_NE(sceneio::Save(*s).find("      hidden=4\n"), std::string::npos);
}

TEST(Writer, ColoursPackAsSRGBBytes) {
  // Red ends up in the highest byte and alpha in the lowest. In the third case 5 clamps to ff, -1
  // to 00 and alpha 2 to ff. The last case shows that alpha skips the sRGB curve: 128/255 gives
  // 80, where the curve would give a much larger byte.
  struct Case {
    mathx::Color c;
    uint32_t want;
  } cases[] = {
      {{1, 1, 1, 1}, 0xffffffff},
      {{0, 0, 0, 0}, 0x00000000},
      {{5, -1, 0.5f, 2}, 0xff00bcff},  // clamped; 0.5 linear is sRGB 0xbc
      {{1, 1, 1, 128.0f / 255.0f}, 0xffffff80},
  };
  for (const auto& c : cases) EXPECT_EQ(sceneio::packColor(c.c.R, c.c.G, c.c.B, c.c.A), c.want);
  // Reading the bytes back and writing again gives the same bytes.
  const mathx::Color back = sceneio::unpackColor(0xffffff80);
  EXPECT_EQ(back.R, 1.0f);
  EXPECT_EQ(sceneio::packColor(back.R, back.G, back.B, back.A), 0xffffff80u);
}

// Covers a subtree save in a scene whose default space is 3d, with one child already destroyed and
// later with the subtree's own root destroyed.
TEST(Writer, SubtreesAndDeadNodes) {
  auto s = Shared().NewScene();
  s->SetDefaultSpace(scene::Space::ThreeD);
  const H a = s->Create3D({}, "A");
  const H b = s->Create3D(a, "B");
  const H gone = s->Create3D(a, "Gone");
  s->Flush();
  // There is no flush between this and the save, so the writer itself has to leave out nodes that
  // are no longer alive.
  s->Destroy(gone);
  const std::string sub = sceneio::SaveSubtree(*s, a, "prefab");
  EXPECT_TRUE(sub.starts_with("prefab version=1 {\n  node \"")) << sub;  // no space on the root
  EXPECT_NE(sub.find("name=\"A\" enabled=true layers=1 space=\"3d\" {\n    transform3d {\n"
                     "      position=[0, 0, 0]\n      rotation=[0, 0, 0, 1]\n      scale=[1, 1, 1]\n"),
            std::string::npos)
      << sub;
  EXPECT_NE(sub.find("\"B\""), std::string::npos);
  EXPECT_EQ(sub.find("Gone"), std::string::npos);
  (void)b;
  s->Destroy(a);
  // With a dead starting node the document root is still written, but empty.
  EXPECT_EQ(sceneio::SaveSubtree(*s, a, "scene"), "scene version=1 {}\n");
}

TEST(Writer, DeepChainsAreWrittenAndReadBackToTheParsersLimit) {
  // Indentation makes a chain's text grow with the square of its depth, so the parser's
  // nesting limit is reached long before a stack would be.
  auto s = Shared().NewScene();
  // The null handle puts the first node at the top level; every later one becomes the child of the
  // one before, giving a chain 2000 deep.
  H h{};
  for (int i = 0; i < 2000; i++) h = s->Create(h, "n");
  s->Flush();
  // Writing has to succeed at the full depth; only the load below is expected to fail.
  const std::string doc = sceneio::Save(*s);
  auto back = sceneio::Load(doc, "deep", Shared().types, nullptr, {}, nullptr);
  ASSERT_TRUE(back.Err);
  EXPECT_NE(back.Err.Text().find("nesting deeper than 512 levels"), std::string::npos) << back.Err.Text();
}

TEST(Writer, TheStreamedSceneEqualsTheTreeOfItsNodes) {
  // Save streams text; flat saves and overrides build each node's tree. Both walk the
  // scene once through the same code, so a scene using every kind of block must print
  // the same either way: components with every field kind, omitted fields, unknown
  // components with nested blocks, 3d nodes and nesting.
  auto s = Shared().NewScene();
  const H a = s->Create({}, "A");
  const H b = s->Create(a, "B");
  const H c = s->Create3D(b, "C");
  s->Create({}, "D");
  Sprite* sp = scene::Add<Sprite>(*s, b);
  sp->label = "a label longer than thirty-two bytes, \"quoted\"";
  sp->links = {NodeLink{}, NodeLink{}};
  sp->blends = {Blend::Normal};
  sp->region = {1, 2, 3, 4};
  sp->pivot = {0.5f, 0.25f};
  scene::Add<Health>(*s, a);
  scene::Add<Mesh>(*s, c);
  s->Flush();
  // Loading this text is how the second scene gets a component kept as unknown, with a block
  // nested inside another.
  auto kept = sceneio::Load("scene version=1 {\n  node \"" + Hex('7') + "\" {\n"
                            "    component \"mod.Thing\" version=4 {\n      a=1\n      sub { c=3 d { e=[1] } }\n    }\n"
                            "    node \"" + Hex('8') + "\" {}\n  }\n}\n",
                            "t", Shared().types, nullptr, {.KeepIDs = true}, nullptr);
  ASSERT_FALSE(kept.Err) << kept.Err.Text();

  for (scene::Scene* sc : {s.get(), kept.Scene.get()}) {
    // A fresh writer for each scene, since it holds that scene's registry and a library made for
    // it.
    sceneio::writer w;
    sceneio::setupWriter(w, sc->Registry(), sc->Resolver(), nullptr);
    // docRoot writes no space attribute, so the comparison holds only for scenes whose default
    // space is 2d, as both are here.
    vorn::format::vntext::Node root = sceneio::docRoot("scene");
    sc->Children(sc->Root(), [&](H n) {
      // Skipping an empty result matches Save, which writes nothing for a dead node.
      if (auto obj = sceneio::node(w, *sc, n)) root.Blocks.push_back(std::move(*obj));
      return true;
    });
    EXPECT_EQ(sceneio::Save(*sc), vorn::format::vntext::Write(root));
  }
}

}  // namespace writer_cases
}  // namespace stage
