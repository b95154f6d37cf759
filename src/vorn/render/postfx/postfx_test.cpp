/*
 * Checks how effect stacks compile into plans, which descriptors registration refuses, and what a
 * few built-in hooks return. The tests take instances with default parameters from a registry of
 * the built-ins, edit them, build a plan and compare its states, passes or error text. An Error is
 * true when it holds a failure, so EXPECT_FALSE on a build means that it succeeded. Messages are
 * compared in full, so rewording one in the registry can fail a test here.
 */
#include "vorn/render/postfx/postfx.hpp"

#include <gtest/gtest.h>

namespace vorn::render::postfx {
namespace {

// GoogleTest constructs the fixture anew for each test, so an effect registered in one test does
// not change the count of seven that another expects.
class PostFX : public ::testing::Test {
 protected:
  std::unique_ptr<Registry> reg = NewRegistry();
  Instance make(std::string_view type, std::string_view id) {
    auto in = reg->NewInstance(type, id);
    EXPECT_TRUE(in.has_value());
    return *in;
  }
  static Parameter value(std::string name, Kind k, core::mathx::Vec4 v) {
    Parameter p{};
    p.Name = std::move(name);
    p.Kind = k;
    p.Value = v;
    return p;
  }
};

TEST_F(PostFX, DefaultInstancesOnAnOpaqueDisplayOutput) {
  EXPECT_EQ(reg->Revision(), 7);
  std::vector<Instance> stack;
  for (const char* t : {"postfx.vignette", "postfx.bloom", "postfx.color-grading", "postfx.pixelate",
                        "postfx.chromatic-aberration", "postfx.crt", "postfx.custom"})
    stack.push_back(make(t, std::string(t) + ".1"));
  EXPECT_FALSE(stack.back().Enabled);  // a material effect waits for its material
  std::swap(stack[0], stack[1]);       // bloom (scene-linear) first
  Plan plan;
  ASSERT_FALSE(reg->Build(plan, true, stack, {}));
  std::vector<State> states;
  for (const Status& s : plan.States) states.push_back(s.State);
  // With default parameters and no LUT, color grading is neutral, and the custom effect is skipped
  // because it starts disabled, so seven states yield five passes.
  EXPECT_EQ(states, (std::vector<State>{StateActive, StateActive, StateNeutral, StateActive, StateActive, StateActive,
                                         StateSkipped}));
  ASSERT_EQ(plan.Passes.size(), 5u);
  // States follow the stack while passIndex counts active effects only: grading at index 2 gets no
  // pass, so pixelate at index 3 owns pass 2.
  EXPECT_EQ(plan.States[3].passIndex, 2);
  EXPECT_EQ(plan.Passes[0].Params[2][0], 6.0f);  // bloom radius
  EXPECT_EQ(plan.Passes[2].Params[0][0], 4.0f);  // pixelate size, an int in lane 0

  // On a transparent output bloom cannot run; the vignette can.
  Profile transparent;
  transparent.Transparent = true;
  // An incompatible effect is not a build error: Build succeeds and keeps the vignette's pass, and
  // CheckOutput turns the state into an error.
  ASSERT_FALSE(reg->Build(plan, true, {make("postfx.bloom", "b"), make("postfx.vignette", "v")}, transparent));
  EXPECT_EQ(plan.States[0].State, StateIncompatible);
  EXPECT_EQ(plan.States[0].Reason, "effect requires an opaque output");
  EXPECT_EQ(plan.States[1].State, StateActive);
  EXPECT_EQ(plan.CheckOutput().Text(), "postfx: b (postfx.bloom): effect requires an opaque output");
}

TEST_F(PostFX, PhaseWatermark) {
  Plan plan;
  Instance grading = make("postfx.color-grading", "g");
  grading.Parameters[0].Value.X = 2;  // not neutral
  Instance bloom = make("postfx.bloom", "b");
  auto err = reg->Build(plan, true, {grading, bloom}, {});
  EXPECT_EQ(err.Text(), "postfx: b (postfx.bloom) crosses the display-linear phase boundary");
  // A failed build empties the passes, though the states still show what was decided for the
  // instances before the failure.
  EXPECT_TRUE(plan.Passes.empty());
  EXPECT_EQ(plan.States[0].State, StateActive);
  EXPECT_EQ(plan.States[1].State, StateInvalid);
  EXPECT_FALSE(reg->Build(plan, true, {bloom, grading}, {}));

  // A disabled scene effect after a display effect does not move the watermark, but a
  // reduced-motion skip does.
  Instance off = bloom;
  off.Enabled = false;
  // The disabled branch comes before compile and the phase test, so the same order that failed
  // above now builds.
  EXPECT_FALSE(reg->Build(plan, true, {grading, off}, {}));
  Instance chroma = make("postfx.chromatic-aberration", "c");
  Profile reduced;
  reduced.ReducedMotion = true;
  // The skipped effect still raises the watermark, so a wrong order fails whether or not reduced
  // motion is on.
  EXPECT_TRUE(reg->Build(plan, true, {chroma, bloom}, reduced));
  EXPECT_EQ(plan.States[0].State, StateSkipped);
  EXPECT_EQ(plan.States[0].Reason, "reduced motion");
}

TEST_F(PostFX, StackDisabledDuplicatesVersionsAndParameters) {
  Plan plan;
  Instance ghost = make("postfx.crt", "ghost");
  ghost.TypeID = "postfx.missing";
  // With the stack off, an unknown type is reported in its state only; with both the stack and the
  // instance on, it would be a build error.
  ASSERT_FALSE(reg->Build(plan, false, {make("postfx.crt", "crt"), ghost}, {}));
  EXPECT_EQ(plan.States[0].Reason, "disabled");
  EXPECT_EQ(plan.States[1].State, StateUnavailable);
  EXPECT_EQ(plan.States[1].Reason, "effect type unavailable (disabled)");
  EXPECT_TRUE(plan.Passes.empty());

  struct tc {
    const char* name;
    void (*edit)(Instance&);
    const char* err;
  };
  // An edit must get past the checks that run before the one it targets: a blank type is caught
  // first, then the version, then asset references, and last the parameters in stored order.
  const tc cases[] = {
      {"version 0", [](Instance& in) { in.Version = 0; }, "postfx: v (postfx.vignette): schema version 0, expected 1"},
      {"case-sensitive name", [](Instance& in) { in.Parameters[0].Name = "intensity"; },
       "postfx: v (postfx.vignette): unknown parameter \"intensity\""},
      {"twice",
       [](Instance& in) { in.Parameters.push_back(in.Parameters[0]); },
       "postfx: v (postfx.vignette): duplicate parameter \"Intensity\""},
      {"out of bounds", [](Instance& in) { in.Parameters[0].Value.X = 2; },
       "postfx: v (postfx.vignette): parameter Intensity has invalid value 2"},
      {"wrong kind", [](Instance& in) { in.Parameters[0].Kind = Kind::Vec2; },
       "postfx: v (postfx.vignette): parameter Intensity requires float, got vec2"},
      {"a LUT where none is taken", [](Instance& in) { in.LUT.ID = {1, 2}; },
       "postfx: v (postfx.vignette): unexpected effect asset reference"},
      {"missing type", [](Instance& in) { in.TypeID = " "; }, "postfx: missing type or instance ID at index 0"},
  };
  for (const tc& c : cases) {
    Instance in = make("postfx.vignette", "v");
    c.edit(in);
    EXPECT_EQ(reg->Build(plan, true, {in}, {}).Text(), c.err) << c.name;
    EXPECT_TRUE(plan.Passes.empty()) << c.name;
  }

  // The second of two equal instance IDs fails; the first keeps its state.
  EXPECT_EQ(reg->Build(plan, true, {make("postfx.crt", "x"), make("postfx.vignette", "x")}, {}).Text(),
            "postfx: duplicate instance ID \"x\"");
  EXPECT_EQ(plan.States[0].State, StateActive);
  EXPECT_EQ(plan.States[1].State, StateInvalid);

  // Integers must survive the trip through a float.
  Instance px = make("postfx.pixelate", "p");
  px.Parameters[0].Integer = 16777217;
  Field wide;
  wide.Name = "Size";
  wide.Kind = Kind::Int;
  Parameter big{};
  big.Name = "Size";
  big.Kind = Kind::Int;
  big.Integer = 16777217;
  // A float holds consecutive integers exactly up to 2^24 = 16777216; 16777217 rounds down to
  // that, so the value read back differs.
  EXPECT_EQ(wide.Validate(big).Text(), "parameter Size cannot represent 16777217 in a pass uniform");
  big.Integer = 16777216;
  EXPECT_FALSE(wide.Validate(big));
  big.Name = "size";
  EXPECT_EQ(wide.Validate(big).Text(), "expected parameter Size, got \"size\"");
  // Both values lie outside the field's bounds, while 1 below is accepted and counts as neutral.
  for (int32_t s : {0, 257}) {
    px.Parameters[0].Integer = s;
    EXPECT_TRUE(reg->Build(plan, true, {px}, {})) << s;
  }
  px.Parameters[0].Integer = 1;
  ASSERT_FALSE(reg->Build(plan, true, {px}, {}));
  EXPECT_EQ(plan.States[0].State, StateNeutral);
}

TEST_F(PostFX, RegistrationRules) {
  // A minimal descriptor that registers, so a case fails only through its own edit. Registration
  // checks that the fragment is not blank and does not parse it, so short dummy text will do for
  // half passes.
  auto base = [] {
    Descriptor d;
    d.ID = "test.fx";
    d.Label = "Test";
    d.Version = 1;
    d.Fragment = "vec4 vorn_effect(vec4 c, vec2 uv, vec2 size, vec4 p[4]) { return c; }";
    return d;
  };
  auto field = [](std::string name, Kind k) {
    Field f;
    f.Name = std::move(name);
    f.Kind = k;
    f.Default.Value = {0, 0, 0, 0};
    return f;
  };
  struct tc {
    const char* name;
    void (*edit)(Descriptor&);
    const char* err;
  };
  // Only lambdas without captures convert to the function pointer in tc, and a static variable can
  // be used without capturing it.
  static auto fieldFn = field;
  const tc cases[] = {
      {"no fragment", [](Descriptor& d) { d.Fragment = "  "; }, "postfx: invalid descriptor \"test.fx\""},
      {"duplicate type", [](Descriptor& d) { d.ID = "postfx.crt"; }, "postfx: duplicate effect type \"postfx.crt\""},
      {"five unpacked",
       [](Descriptor& d) {
         // Unpacked fields take their index as slot, so the fifth asks for slot 4 when the last is
         // 3.
         for (const char* n : {"a", "b", "c", "d", "e"}) d.Fields.push_back(fieldFn(n, Kind::Float));
       },
       "invalid packing for e"},
      {"vec3 at lane 2",
       [](Descriptor& d) {
         // Lanes 2, 3 and 4 would be needed, and a vector ends at lane 3.
         Field f = fieldFn("v", Kind::Vec3);
         f.Packed = true;
         f.Lane = 2;
         d.Fields.push_back(f);
       },
       "invalid packing for v"},
      {"two on one lane",
       [](Descriptor& d) {
         Field a = fieldFn("a", Kind::Float), b = fieldFn("b", Kind::Float);
         a.Packed = b.Packed = true;
         d.Fields = {a, b};
       },
       "overlapping packing for b"},
      {"duplicate field",
       [](Descriptor& d) { d.Fields = {fieldFn("a", Kind::Float), fieldFn("a", Kind::Float)}; },
       "postfx: test.fx has duplicate field \"a\""},
      {"sampler field", [](Descriptor& d) { d.Fields = {fieldFn("t", Kind::Sampler2D)}; },
       "postfx: test.fx has invalid or unsupported field \"t\""},
      {"a LUT with half passes",
       [](Descriptor& d) {
         d.LUT = true;
         d.HalfPasses = {"x"};
       },
       "postfx: test.fx exceeds pass parameter capacity"},
      {"bad default",
       [](Descriptor& d) {
         Field f = fieldFn("a", Kind::Float);
         f.Bounded = true;
         f.Min = 1;
         f.Max = 2;
         d.Fields = {f};
       },
       "postfx: test.fx default: parameter a has invalid value 0"},
  };
  for (const tc& c : cases) {
    Descriptor d = base();
    c.edit(d);
    EXPECT_EQ(reg->Register(d).Text(), c.err) << c.name;
  }
  // Refused descriptors leave nothing behind, so the count is still that of the built-ins.
  EXPECT_EQ(reg->Revision(), 7);
  Descriptor d = base();
  d.HalfPasses = {"a", "b"};
  ASSERT_FALSE(reg->Register(d));
  EXPECT_EQ(reg->Revision(), 8);
  ASSERT_EQ(reg->Lookup("test.fx")->Auxiliary().size(), 2u);
  EXPECT_EQ(reg->Lookup("test.fx")->Auxiliary()[1].ID, "test.fx.half.1");
  EXPECT_EQ(reg->NewInstance("nope", "x").error().Text(), "postfx: unknown effect type \"nope\"");
  EXPECT_EQ(reg->NewInstance("test.fx", " ").error().Text(), "postfx: empty instance ID");
}

TEST_F(PostFX, GradingLUTAndUpdates) {
  Plan plan;
  Instance g = make("postfx.color-grading", "g");
  g.LUT.ID = {5, 6};
  ASSERT_FALSE(reg->Build(plan, true, {g}, {}));
  EXPECT_EQ(plan.States[0].State, StateActive);  // strength 1 with a LUT
  // Parameters[2] is the LUT strength; with a LUT set, grading counts as neutral only when that is
  // 0 too.
  g.Parameters[2].Value.X = 0;
  ASSERT_FALSE(reg->Build(plan, true, {g}, {}));
  EXPECT_EQ(plan.States[0].State, StateNeutral);

  Instance v = make("postfx.vignette", "v");
  ASSERT_FALSE(reg->Build(plan, true, {v}, {}));
  v.Parameters[0].Value.X = 0.5f;
  EXPECT_TRUE(plan.UpdateParameters(0, *reg->Lookup("postfx.vignette"), v));
  EXPECT_EQ(plan.Passes[0].Params[0][0], 0.5f);
  v.Parameters[0].Value.X = 0;  // now neutral: rebuild
  EXPECT_FALSE(plan.UpdateParameters(0, *reg->Lookup("postfx.vignette"), v));
}

TEST_F(PostFX, BuiltinHooks) {
  const Descriptor* bloom = reg->Lookup("postfx.bloom");
  Params p{};
  p[0][0] = 1;  // threshold
  p[2][0] = 6;  // radius
  Support s = bloom->AuxiliarySupport({0.5f, 0.5f, 0.5f, 1}, p);
  EXPECT_EQ(s.Pixels, 20.0f);
  EXPECT_TRUE(s.Ok);
  // The clear color now equals the threshold instead of lying below it, which is enough to
  // withdraw support.
  p[0][0] = 0.5f;
  EXPECT_FALSE(bloom->AuxiliarySupport({0.5f, 0.5f, 0.5f, 1}, p).Ok);
  p[0][0] = 1;
  EXPECT_FALSE(bloom->AuxiliarySupport({0.5f, 0.5f, 0.5f, 0.99f}, p).Ok);
  // Passes 1 and 2 step by the radius along one axis each, x and then y.
  EXPECT_EQ(bloom->HalfReadOffset(1, p), (core::mathx::Vec2{6, 0}));
  EXPECT_EQ(bloom->HalfReadOffset(2, p), (core::mathx::Vec2{0, 6}));
  EXPECT_EQ(bloom->HalfReadOffset(0, p), (core::mathx::Vec2{0.5f, 0.5f}));
  EXPECT_EQ(bloom->LumaThreshold(p), 1.0f);
  Params crt{};
  EXPECT_TRUE(reg->Lookup("postfx.crt")->Neutral(crt));
}

}  // namespace
}  // namespace vorn::render::postfx
