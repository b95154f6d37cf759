/*
 * Tests the post-processing component from single parameter values up to the plans a frame builds.
 * The fixture makes effect instances from its own registry and puts them on camera nodes of a test
 * world. The first three tests call the value, property path and validation functions directly.
 * The last two run the camera and extract systems, then read the runner's buckets and the world's
 * lighting state, where plans and conflicts are kept.
 */
#include "vorn/modules/render2d/postprocess.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/render2d/fixture_test.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"
#include "vorn/modules/render2d/postprocess_state.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::render2d {
namespace {

namespace postfx = vorn::render::postfx;
using schema::Kind;
using schema::Value;

struct PostFixture : ::testing::Test {
  std::unique_ptr<postfx::Registry> reg = postfx::NewRegistry();
  r2dtest::World w;

  postfx::Instance effect(std::string_view type, std::string_view id) {
    auto in = reg->NewInstance(type, id);
    EXPECT_TRUE(in) << in.error().Text();
    in->Enabled = true;
    return *in;
  }
  // The reference points into the registry's descriptor, so it is good only while reg keeps that
  // descriptor. An unknown name throws, which ends the test instead of handing back a made-up
  // field.
  const postfx::Field& field(std::string_view type, std::string_view name) {
    for (const postfx::Field& f : reg->Lookup(type)->Fields)
      if (f.Name == name) return f;
    throw std::runtime_error("no field");
  }
  scene::NodeHandle camera(std::vector<postfx::Instance> effects, std::string_view name = "cam") {
    scene::NodeHandle n = w.Node2D(name);
    w.AddCamera(n);
    *scene::Add<PostProcess>(*w.scene, n) = PostProcess{.Enabled = true, .Effects = std::move(effects)};
    return n;
  }
  // Runs one frame in the order the systems need: the cameras create the views, then extract fills
  // the buckets of those views. Tests call it again after each edit to see what the next frame
  // makes of it.
  void frame() {
    w.runner->Prepare(1280, 720, 1);
    cameras{}.Run(w.ctx);
    extract(nullptr).Run(w.ctx);
  }
  // Dereferences without a check, so the world must already have its lighting state.
  lightingState& st() { return *lightingOf(w.world.get()); }
};

TEST_F(PostFixture, EffectValuesReadDefaultsAndStoreCheckedValues) {
  postfx::Instance in = effect("postfx.vignette", "v");
  // With no stored parameters, EffectValue has to fall back to the descriptor's default.
  in.Parameters.clear();
  const postfx::Field& intensity = field("postfx.vignette", "Intensity");
  EXPECT_FLOAT_EQ(float(EffectValue(in, intensity).F), 0.35f);
  struct Case {
    Value v;
    const char* err;
  } cases[] = {
      {Value{.Kind = Kind::Float32, .F = 0.5}, ""},
      {Value{.Kind = Kind::Float32, .F = 1}, ""},  // the bound itself
      {Value{.Kind = Kind::Float32, .F = 1.5}, "parameter Intensity has invalid value 1.5"},
      {Value{.Kind = Kind::Float64, .F = 0.5}, "material parameter Intensity expects float32, got float64"},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy without parameters, so one stored value proves the set
    // and an empty list proves that a refusal wrote nothing.
    postfx::Instance copy = in;
    auto ok = SetEffectValue(copy, intensity, c.v);
    if (*c.err == 0) {
      ASSERT_TRUE(ok) << ok.error().Text();
      ASSERT_EQ(copy.Parameters.size(), 1u);
      EXPECT_EQ(EffectValue(copy, intensity).F, c.v.F);
    } else {
      ASSERT_FALSE(ok);
      EXPECT_EQ(ok.error().Text(), c.err);
      EXPECT_TRUE(copy.Parameters.empty());
    }
  }
  ASSERT_TRUE(SetEffectValue(in, intensity, Value{.Kind = Kind::Float32, .F = 0.5}));
  ASSERT_TRUE(SetEffectValue(in, intensity, Value{.Kind = Kind::Float32, .F = 0.25}));
  EXPECT_EQ(in.Parameters.size(), 1u);  // replaced, not appended
  // Softness was never set, so this is still the default. It is compared with the widened float
  // because double(0.65f) is not equal to 0.65.
  EXPECT_EQ(EffectValue(in, field("postfx.vignette", "Softness")).F, double(0.65f));
}

TEST_F(PostFixture, PropertyPathsAndCloneKeepTheirOwnEffects) {
  scene::NodeHandle n = camera({effect("postfx.vignette", "v"), effect("postfx.bloom", "b")});
  scene::Scene& s = *w.scene;
  EXPECT_EQ(resolvePostProperty(*reg, s, n, "x:Intensity").error().Text(), "PostProcess instance \"x\" is unresolved");
  // Without a colon, "v" finds the instance but names no field, so the parameter is what fails.
  EXPECT_EQ(resolvePostProperty(*reg, s, n, "v").error().Text(), "PostProcess parameter \"v\" is unresolved");
  EXPECT_EQ(resolvePostProperty(*reg, s, w.Node2D("bare"), "v:Intensity").error().Text(), "no PostProcess component");
  auto b = resolvePostProperty(*reg, s, n, "b:Intensity");
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_EQ(b->Kind, Kind::Float32);
  // The range belongs to the field of each effect type: bloom takes 2 here, while the vignette's
  // Intensity refuses 1.5.
  ASSERT_TRUE(b->Set(s, n, Value{.Kind = Kind::Float32, .F = 2}));
  Value got;
  ASSERT_TRUE(b->Get(s, n, got));
  EXPECT_EQ(got.F, 2.0);

  PostProcess* pp = scene::Get<PostProcess>(s, n);
  PostProcess snap = pp->Clone();
  // Index 1 is "b", whose parameters hold the value just set. Clearing them in the clone must not
  // reach the component.
  snap.Effects[1].Parameters.clear();
  EXPECT_FALSE(pp->Effect("b")->Parameters.empty());
  pp->Effect("b")->Version = 99;  // another schema version: the binding lets go
  EXPECT_FALSE(b->Valid(s, n));
  EXPECT_FALSE(b->Set(s, n, Value{.Kind = Kind::Float32, .F = 3}));
  // Instance IDs are case-sensitive.
  EXPECT_EQ(pp->Effect("B"), nullptr);
}

TEST_F(PostFixture, CheckNeedsACameraAndACompilingStack) {
  auto check = [&](scene::NodeHandle n) {
    return validatePostProcess(*reg, engine::module::ValidateContext{w.scene.get(), n, nullptr},
                               *scene::Get<PostProcess>(*w.scene, n));
  };
  scene::NodeHandle bare = w.Node2D("bare");
  *scene::Add<PostProcess>(*w.scene, bare) = DefaultPostProcess();
  auto d = check(bare);
  // Stops the test on a wrong count, since the lines below index d[0].
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "PFX001");
  EXPECT_EQ(d[0].Message, "PostProcess requires a Camera2D on the same node.");
  EXPECT_TRUE(d[0].BlocksPlay);
  scene::NodeHandle ok = camera({effect("postfx.vignette", "v")});
  EXPECT_TRUE(check(ok).empty());
  // Two effects of different types share the ID "v", which would make a path such as "v:Intensity"
  // ambiguous.
  scene::NodeHandle twice = camera({effect("postfx.vignette", "v"), effect("postfx.bloom", "v")}, "twice");
  scene::Get<PostProcess>(*w.scene, twice)->Enabled = false;
  EXPECT_EQ(check(twice).size(), 1u);  // identifiers are checked even in a disabled stack
}

TEST_F(PostFixture, OwnersGetPlansThatArePatchedNotRebuilt) {
  scene::NodeHandle n = camera({effect("postfx.vignette", "v")});
  frame();
  ASSERT_EQ(w.runner->Views().size(), 1u);
  ASSERT_TRUE(w.runner->Bucket(0).PostProcessOwner);
  ASSERT_NE(w.runner->Bucket(0).PostProcess, nullptr);
  ASSERT_EQ(st().postProcess.size(), 1u);
  // Refers to the plan object itself, so builds can be followed across frames. It must not be used
  // once the entry is dropped at the end of the test.
  postProcessPlan& p = *st().postProcess.begin()->second;
  EXPECT_EQ(p.builds, 1u);

  PostProcess* pp = scene::Get<PostProcess>(*w.scene, n);
  ASSERT_TRUE(SetEffectValue(*pp->Effect("v"), field("postfx.vignette", "Intensity"),
                             Value{.Kind = Kind::Float32, .F = 0.9}));
  frame();
  EXPECT_EQ(p.builds, 1u);  // patched in place
  // Unlike a changed value, switching an effect off costs a rebuild.
  pp->Effect("v")->Enabled = false;
  frame();
  EXPECT_EQ(p.builds, 2u);

  pp->Enabled = false;
  frame();
  EXPECT_FALSE(w.runner->Bucket(0).PostProcessOwner);
  // A disabled stack gives up the output, and its cached plan goes in the same frame.
  EXPECT_TRUE(st().postProcess.empty());
}

TEST_F(PostFixture, TwoClaimantsOfOneOutputEachGetOneConflict) {
  scene::NodeHandle a = camera({effect("postfx.vignette", "v")}, "a");
  scene::NodeHandle b = camera({}, "b");  // an empty stack still claims
  scene::NodeHandle c = camera({effect("postfx.bloom", "x")}, "c");
  frame();
  ASSERT_EQ(w.runner->Views().size(), 3u);
  int conflicts = 0;
  // Other lighting diagnostics may be in the list, so only PFX002 is counted.
  for (const auto& d : LightingDiagnostics(w.world.get()).List)
    if (d.Code == "PFX002") {
      conflicts++;
      const auto id = d.Subject.Node;
      EXPECT_TRUE(id == w.scene->ID(a) || id == w.scene->ID(b) || id == w.scene->ID(c));
    }
  EXPECT_EQ(conflicts, 3);
  const render::view::ID out = w.runner->Views()[0].OutputID;
  // The effect of camera "a" is valid in itself; the reason reported must be the conflict.
  auto seen = ObservedPostEffect(w.world.get(), out, w.scene->ID(a), "v", scene::frame::PostPreview{});
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Reason, "conflicting output owners");
}

}  // namespace
}  // namespace vorn::modules::render2d
