// Root motion handed to the gameplay module's character controller: the controller moves
// the node by the clip's root delta on its next fixed step, collides on the way, and the
// animation module raises no "nowhere to go" warning.
#include "vorn/modules/animation/fixture_test.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/modules/physics/components/components.hpp"

namespace vorn::modules::animation::animtest {
namespace {

namespace phc = vorn::modules::physics::components;

const AssetID kStride{0xd, 1}, kStrideCtrl{0xd, 2};

struct character {
  World w;
  H hero;

  // A kinematic character on a floor, walking by the stride clip's root track: 2 units a
  // second to the right.
  void open(bool withMotion, RootMotion mode) {
    ASSERT_NO_FATAL_FAILURE(w.Open({}, true));
    w.assets.ImportClip(kStride,
                        "anim version=1 length=1 loop=loop {\n"
                        "  track prop=\"transform.position\" kind=vec2 root=true {\n"
                        "    key t=0 v=[0, 0] interp=linear {}\n    key t=1 v=[2, 0] {}\n  }\n}\n");
    w.assets.ImportCtrl(kStrideCtrl, "controller version=1 {\n  state \"Walk\" clip=" + AssetText(kStride) + " {}\n}\n");
    ASSERT_NO_FATAL_FAILURE(w.Start());
    hero = w.Node("Hero");
    auto* b = scene::Add<phc::Body2D>(*w.s, hero);
    *b = phc::DefaultBody2D();
    b->Type = phc::BodyKinematic;
    b->FixedRotation = true;
    *scene::Add<phc::BoxCollider2D>(*w.s, hero) = phc::DefaultBox();
    if (withMotion) {
      auto* m = scene::Add<gameplay::Motion2D>(*w.s, hero);
      *m = gameplay::DefaultMotion();
      m->GravityScale = 0;  // the walk alone moves it
    }
    auto* a = scene::Add<Animator>(*w.s, hero);
    *a = DefaultAnimator();
    a->Controller.ID = kStrideCtrl;
    a->RootMotion = mode;
    w.s->Flush();
    w.s->UpdateTransforms();
  }
  // A static box whose left face stands at x.
  void wallAt(float x) {
    const H n = w.Node("Wall");
    scene::Transform2D t = w.s->Local(n);
    t.Position = {x + 0.5f, 0};
    w.s->SetLocal(n, t);
    *scene::Add<phc::Body2D>(*w.s, n) = phc::DefaultBody2D();
    scene::Get<phc::Body2D>(*w.s, n)->Type = phc::BodyStatic;
    *scene::Add<phc::BoxCollider2D>(*w.s, n) = phc::DefaultBox();
    w.s->Flush();
    w.s->UpdateTransforms();
  }
  float x() { return w.s->Local(hero).Position.X; }
};

TEST(AnimationRootMotion, TheCharacterControllerMovesByTheClipsRootDelta) {
  character c;
  ASSERT_NO_FATAL_FAILURE(c.open(true, RootMotion::ToMotion));
  for (int i = 0; i < 30; ++i) c.w.Frame(1.0 / 60);
  // Half a second of a 2-units-a-second stride: the controller applies each step's delta
  // in the same frame.
  EXPECT_NEAR(c.x(), 1.0f, 0.02f);
  EXPECT_EQ(c.w.logs->count("ANM009"), 0);
}

TEST(AnimationRootMotion, TheControllerStopsTheStrideAtAWall) {
  character c;
  ASSERT_NO_FATAL_FAILURE(c.open(true, RootMotion::ToMotion));
  ASSERT_NO_FATAL_FAILURE(c.wallAt(1.0f));
  for (int i = 0; i < 120; ++i) c.w.Frame(1.0 / 60);
  // The box is one unit wide: its right face rests against the wall's left face, less the
  // controller's safe margin.
  EXPECT_LT(c.x(), 0.5f);
  EXPECT_GT(c.x(), 0.4f);
}

TEST(AnimationRootMotion, WithoutAControllerTheWarningNamesWhatIsMissing) {
  character c;
  ASSERT_NO_FATAL_FAILURE(c.open(false, RootMotion::ToMotion));
  for (int i = 0; i < 30; ++i) c.w.Frame(1.0 / 60);
  EXPECT_FLOAT_EQ(c.x(), 0);
  EXPECT_EQ(c.w.logs->count("ANM009: root motion needs a Motion 2D on the node to move it"), 1);
}

// Root motion of a kinematic body goes through the physics, which moves the body at the
// speed of the stride rather than teleporting it.
TEST(AnimationRootMotion, AKinematicBodyIsDrivenThroughThePhysics) {
  character c;
  ASSERT_NO_FATAL_FAILURE(c.open(false, RootMotion::ToTransform));
  for (int i = 0; i < 30; ++i) c.w.Frame(1.0 / 60);
  EXPECT_NEAR(c.x(), 1.0f, 0.05f);
  EXPECT_NEAR(scene::Get<phc::Body2D>(*c.w.s, c.hero)->Velocity.X, 2.0f, 0.1f);
  EXPECT_EQ(c.w.logs->count("ANM009"), 0);
}

// A transform track on a simulated body: the simulation owns a dynamic body's transform and
// a presentation track cannot drive a kinematic one, so those tracks are off; a static
// body driven by a simulation track still plays but is teleported on every step.
TEST(AnimationBodies, TransformTracksOnABodyFollowItsType) {
  const AssetID clip{0xd, 3};
  struct bodyCase {
    phc::BodyType type;
    const char* authority;
    std::string warning;
    bool plays;
  };
  const bodyCase cases[] = {
      {phc::BodyDynamic, "simulation", "a dynamic body moves this node; its transform tracks are off", false},
      {phc::BodyKinematic, "presentation", "a kinematic body moves this node; animate it with authority=simulation",
       false},
      {phc::BodyStatic, "simulation", "a static body is teleported on every step; make it kinematic", true},
      {phc::BodyKinematic, "simulation", "", true},
  };
  for (const auto& bc : cases) {
    SCOPED_TRACE(bc.warning.empty() ? "kinematic, simulation" : bc.warning);
    World w;
    ASSERT_NO_FATAL_FAILURE(w.Open({}, true));
    w.assets.ImportClip(clip, std::string("anim version=1 length=1 loop=loop {\n"
                                          "  track prop=\"transform.rotation\" kind=float32 authority=") +
                                  bc.authority + " {\n    key t=0 v=0 interp=linear {}\n    key t=1 v=1 {}\n  }\n}\n");
    ASSERT_NO_FATAL_FAILURE(w.Start());
    const H n = w.Node("Crate");
    auto* b = scene::Add<phc::Body2D>(*w.s, n);
    *b = phc::DefaultBody2D();
    b->Type = bc.type;
    b->GravityScale = 0;
    *scene::Add<phc::BoxCollider2D>(*w.s, n) = phc::DefaultBox();
    auto* p = scene::Add<AnimationPlayer>(*w.s, n);
    *p = DefaultPlayer();
    p->Clip.ID = clip;
    w.s->Flush();
    w.s->UpdateTransforms();
    for (int i = 0; i < 10; ++i) w.Frame(1.0 / 60);
    EXPECT_EQ(w.logs->count("ANM006"), bc.warning.empty() ? 0 : 1);
    if (!bc.warning.empty()) EXPECT_EQ(w.logs->count(bc.warning), 1);
    // A sixth of a second into a turn of one radian a second; a track that is off moved the
    // node at most in the step before the body was made.
    const float turned = w.s->Local(n).Rotation;
    if (bc.plays)
      EXPECT_GT(turned, 0.1f);
    else
      EXPECT_LT(turned, 0.03f);
  }
}

}  // namespace
}  // namespace vorn::modules::animation::animtest
