/*
 * Checks the physics module from the outside: what it registers, what it does to worlds, and what
 * its scene hooks report or change. Project text is parsed into sections by physicsSections, the
 * sections go to Init through an InitContext, and AttachWorld then gives a play world a simulation
 * built from them. The order Init, AttachWorld, Reconfigure, DetachWorld matters, because the
 * later calls act on the world attached before and on the sections stored last. The registration,
 * validation and template tests need no world and read the manifest and scene of the Fixture
 * directly.
 */
#include <algorithm>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/physics/fixture_test.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::modules::physics::phystest {
namespace {

namespace mod = vorn::engine::module;
namespace vntext = vorn::format::vntext;

// The manifest's sections loaded from a project file's blocks.
std::shared_ptr<mod::Sections> physicsSections(Fixture& f, std::string_view text) {
  auto doc = vntext::Parse(text, "project.vorn");
  EXPECT_TRUE(doc) << doc.error().Text();
  const vntext::Node root = *doc;
  // The callback hands out pointers into root, so root has to outlive this call. It answers with
  // the root node itself for its own head, with the first child block of a matching head
  // otherwise, and with null when the project has no such block, which is how the defaults case is
  // reached.
  auto s = f.manifest->LoadSections(
      [&](std::string_view head) -> const vntext::Node* {
        if (root.Head == head) return &root;
        for (const auto& b : root.Blocks)
          if (b.Head == head) return &b;
        return nullptr;
      },
      {});
  EXPECT_TRUE(s) << s.error().Text();
  // A failed load is recorded above and yields null, so callers assert the pointer before using
  // it.
  return s ? *s : nullptr;
}

TEST(PhysicsModule, RegistersTypesSectionAndSystems) {
  Fixture f;
  ASSERT_TRUE(f.manifest);
  const schema::Registry& reg = *f.types->Schema();
  const auto* bt = reg.EnumOf(schema::NativeOf<BodyType>());
  ASSERT_NE(bt, nullptr);
  EXPECT_EQ(bt->name, "physics.BodyType");
  // Both the names and the numbers are pinned: static is 0, kinematic 1, dynamic 2. Renumbering a
  // body type fails here.
  EXPECT_EQ(bt->values, (std::vector<schema::EnumValue>{{"static", 0}, {"kinematic", 1}, {"dynamic", 2}}));
  const auto* body = reg.ByName("physics.Body2D");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Owner, "physics");
  EXPECT_EQ(body->Category, "Physics");
  EXPECT_EQ(body->Icon, "comp.rigidbody");
  EXPECT_EQ(body->NodeIcon, 80);
  for (const char* n : {"physics.BoxCollider2D", "physics.CircleCollider2D", "physics.CapsuleCollider2D",
                        "physics.PolygonCollider2D", "physics.EdgeCollider2D", "physics.DistanceJoint2D",
                        "physics.RevoluteJoint2D"})
    EXPECT_NE(reg.ByName(n), nullptr) << n;
  // Filtering by the "physics." prefix ignores systems of other owners. The vector comparison also
  // fixes the registration order, so moving a system fails the test even if the set of systems
  // stays the same.
  std::vector<std::string> ids;
  for (const auto& s : f.manifest->Systems)
    if (s.ID.starts_with("physics.")) ids.push_back(s.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"physics.sync", "physics.step", "physics.writeback", "physics.events",
                                           "physics.debug", "physics.present"}));
  EXPECT_EQ(f.module->Info().Codes.size(), 7u);
  // Every declared code has its page, in English and Russian.
  const mod::DocSource* docs = nullptr;
  for (const auto& d : f.manifest->Docs())
    if (d.Owner == "physics") docs = &d;
  ASSERT_NE(docs, nullptr);
  // The page names are built from the codes, so a new code needs both diagnostics/CODE.md and
  // diagnostics/CODE.ru.md, and the count of 7 above has to be raised with it.
  for (const std::string& code : f.module->Info().Codes) {
    EXPECT_TRUE(docs->FS->ReadFile("diagnostics/" + code + ".md")) << code;
    EXPECT_TRUE(docs->FS->ReadFile("diagnostics/" + code + ".ru.md")) << code;
  }
  EXPECT_EQ(f.manifest->Messages().size(), 1u);

  // A project without the block gets the defaults and one layer named "Default".
  auto none = physicsSections(f, "project version=1 {\n}\n");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Names("physics", "layers")[0], "Default");
  auto some = physicsSections(f, "project version=1 {\n  physics {\n    gravity=[0, 3]\n    layers=[A, B]\n  }\n}\n");
  ASSERT_TRUE(some);
  auto v = some->Get("physics");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(mod::SectionAs<settings::Project>(*v)->Gravity, (Vec2{0, 3}));
}

// Walks one play world through its whole life: Init, attach, a diagnostic, Reconfigure and detach,
// with an editor world beside it as the negative case.
TEST(PhysicsModule, PlayWorldsGetASimulationAndEditWorldsNone) {
  Fixture f;
  auto problems = std::make_shared<engine::problems::Service>();
  mod::InitContext init;
  // The layer list names only Ground, so Ground takes index 0, the place "Default" would have
  // without a list. The LayerIndex check further down relies on this.
  init.Sections = physicsSections(f, "project version=1 {\n  physics {\n    gravity=[0, 2]\n    layers=[Ground]\n  }\n}\n");
  init.Problems = problems;
  ASSERT_TRUE(f.module->Init(init));

  auto edit = engine::NewWorld("edit");
  // With Editor set and Play unset the call still succeeds, but the world gets neither a
  // simulation nor the query service.
  ASSERT_TRUE(f.module->AttachWorld({.World = edit.get(), .Scene = f.scene.get(), .Log = {}, .Editor = true, .Play = false}));
  EXPECT_EQ(SimOf(edit.get()), nullptr);
  EXPECT_FALSE(edit->ServiceAny("physics2d.queries"));

  auto play = engine::NewWorld("play");
  // The same context is used again for Reconfigure and DetachWorld, so the three calls address the
  // same world.
  const mod::AttachContext ctx{.World = play.get(), .Scene = f.scene.get(), .Log = {}, .Editor = false, .Play = true};
  ASSERT_TRUE(f.module->AttachWorld(ctx));
  systems::Sim* s = SimOf(play.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->World().Gravity(), (Vec2{0, 2}));
  EXPECT_EQ(s->LayerIndex("Ground"), (std::pair<int64_t, bool>{0, true}));
  ASSERT_TRUE(engine::ServiceOf<contracts::physics2d::Queries>(play.get(), "physics2d.queries"));

  // The simulation's diagnostics reach the problems service as problems of "physics".
  H bad = f.Node("Bad");
  // A negative damping is the bad value that Sync reports as PHY003. It is a problem of the node
  // and does not block play.
  f.Body(bad)->LinearDamping = -1;
  s->Sync();
  auto got = problems->Collect();
  ASSERT_EQ(got.List.size(), 1u);
  EXPECT_EQ(got.List[0].Owner, "physics");
  EXPECT_EQ(got.List[0].Code, "PHY003");
  EXPECT_EQ(got.List[0].Subject.Kind, engine::problems::SubjectNode);
  EXPECT_FALSE(got.List[0].BlocksPlay);

  // Settings changed during play reach the running world; the bodies stay.
  init.Sections = physicsSections(f, "project version=1 {\n  physics {\n    gravity=[0, 7]\n  }\n}\n");
  ASSERT_TRUE(f.module->Init(init));
  ASSERT_TRUE(f.module->Reconfigure(ctx));
  EXPECT_EQ(s->World().Gravity(), (Vec2{0, 7}));
  EXPECT_EQ(s->LayerIndex("Default").first, 0);

  f.module->DetachWorld(ctx);
  EXPECT_EQ(SimOf(play.get()), nullptr);
  EXPECT_FALSE(play->ServiceAny("physics.problems"));
  // The Bad node still has its negative damping, so the empty list shows that detaching withdraws
  // the world's problems and not that the cause went away.
  EXPECT_TRUE(problems->Collect().List.empty());
  f.module->DetachWorld(ctx);  // a second time finds nothing to undo
}

TEST(PhysicsModule, ColliderChecksReportWhatPlayWouldRefuse) {
  Fixture f;
  // The handle passed in is ignored: validation runs over the whole scene, so one call covers the
  // three nodes.
  auto diagnose = [&](H) {
    return mod::ValidateScene(f.manifest->Hooks(), *f.scene, {});
  };
  H poly = f.Node("Poly");
  auto* p = scene::Add<PolygonCollider2D>(*f.scene, poly);
  *p = DefaultPolygon();
  // Nine points are one more than the limit of 8 quoted in the message, which gives PHY002.
  p->Points.resize(9, Vec2{0, 0});
  H circle = f.Node("Circle");
  // Scale 2 by 1 is non-uniform, and a circle cannot follow it, which gives PHY001.
  f.scene->SetScale(circle, {2, 1});
  f.Circle(circle);
  // The valid box is the control: the list must hold two entries, not three.
  H fine = f.Node("Box");
  f.Box(fine);
  f.scene->Flush();
  auto list = diagnose(poly);
  ASSERT_EQ(list.size(), 2u);
  // Sorting by code makes the indexes below independent of the order in which the checks ran.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Code < b.Code; });
  EXPECT_EQ(list[0].Code, "PHY001");
  // The two findings differ in weight: the badly scaled circle lets play start, the oversized
  // polygon prevents it.
  EXPECT_FALSE(list[0].BlocksPlay);
  EXPECT_EQ(list[0].Message,
            "physics.CircleCollider2D: non-uniform scale 2 \u00d7 1, circles and capsules need a uniform scale");
  EXPECT_EQ(list[1].Code, "PHY002");
  EXPECT_TRUE(list[1].BlocksPlay);
  EXPECT_EQ(list[1].Message, "physics.PolygonCollider2D: polygon has 9 points, the limit is 8");
}

}  // namespace
}  // namespace vorn::modules::physics::phystest

namespace vorn::modules::physics::phystest {
namespace {

TEST(PhysicsModule, TemplatesAndColliderFitting) {
  Fixture f;
  std::vector<std::string> ids;
  for (const auto& t : f.manifest->Templates)
    if (t.Owner == "physics") ids.push_back(t.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"physics.rigidbody", "physics.static", "physics.trigger",
                                           "physics.platform", "physics.ball"}));
  // The loop looks for one template and would check nothing if it were absent; the list of
  // identifiers compared above guarantees that it is there.
  for (const auto& t : f.manifest->Templates) {
    if (t.ID != "physics.platform") continue;
    H n = f.Node("Platform");
    t.Setup(*f.scene, n);
    EXPECT_EQ(scene::Get<Body2D>(*f.scene, n)->Type, BodyStatic);
    EXPECT_TRUE(scene::Get<EdgeCollider2D>(*f.scene, n)->OneSided);
  }

  // A new capsule on a node with a 4 × 2 picture covers it; without one it keeps its default.
  const engine::module::VisualFn rect = [] {
    // The rectangle starts at (-1, -1) and is 4 wide and 2 high. Its centre is (-1 + 4/2, -1 +
    // 2/2) = (1, 0), which becomes the offset; the width 4 becomes the length, and half the
    // height, 1, the radius.
    return core::mathx::Checked<core::mathx::Rect>{{-1, -1, 4, 2}, true};
  };
  const schema::TypeDescriptor* cap = f.types->Schema()->ByName("physics.CapsuleCollider2D");
  H n = f.Node("Pill");
  *scene::Add<CapsuleCollider2D>(*f.scene, n) = DefaultCapsule();
  EXPECT_TRUE(engine::module::RunOnAdd(f.manifest->Hooks(), f.scene.get(), n, rect, *cap));
  const auto* c = scene::Get<CapsuleCollider2D>(*f.scene, n);
  EXPECT_EQ(c->Common.Offset, (Vec2{1, 0}));
  EXPECT_EQ(c->Length, 4);
  EXPECT_EQ(c->Radius, 1);
  H bare = f.Node("Bare");
  *scene::Add<CapsuleCollider2D>(*f.scene, bare) = DefaultCapsule();
  // An empty visual function stands for a node without a picture, so the hook has nothing to fit
  // and the default length 1 stays.
  engine::module::RunOnAdd(f.manifest->Hooks(), f.scene.get(), bare, {}, *cap);
  EXPECT_EQ(scene::Get<CapsuleCollider2D>(*f.scene, bare)->Length, 1);
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
