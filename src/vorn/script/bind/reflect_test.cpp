/*
 * Exercises bind::Reflect and bind::Method end to end: a C++ lambda becomes a component method of
 * Walker and is then called the way a script would call it. The usual path is to reflect the
 * lambda, bind it in the "#game.Walker" module, look the host function up under a matching
 * signature, and call it on an array of registers. The receiver goes into the first register, the
 * arguments follow, and the result comes back in the first register. The fixture supplies the
 * registry, the machine and a node that carries a Walker.
 */
#include "vorn/script/bind/reflect.hpp"

#include <gtest/gtest.h>

#include <array>

#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/harness_test.hpp"
#include "vorn/script/bind/method.hpp"

namespace vorn::reflecttest {

enum class Gait : int16_t { Walk, Run };

struct Walker {
  float speed;
  std::string label;
  static void vorn_fields(schema::FieldList<Walker>& f) {
    VORN_FIELD(speed);
    VORN_FIELD(label);
  }
};

struct Point {
  int32_t X;
  static void vorn_fields(schema::FieldList<Point>& f) { VORN_FIELD(X); }
};

}  // namespace vorn::reflecttest

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
namespace rt = vorn::reflecttest;
using bind::bindtest::Call;
using bind::bindtest::FaultOf;
using bind::bindtest::Host;

struct ReflectFixture : bind::bindtest::ComponentWorld<rt::Walker> {
  bind::Module* mod = nullptr;
  // Says "Walker" although the binding belongs to "game.Walker". The lookup still matches, because
  // Resolve compares the receiver of a "#" module by kind alone.
  const abi::TypeRef comp{abi::Kind::ComponentRef, "Walker", nullptr};

  void SetUp() override {
    // The starting speed of 2 is part of the sum that the Push test expects.
    makeWorld()->speed = 2;
    mod = &r.ComponentMethods("game.Walker");
  }
};

TEST_F(ReflectFixture, ArgumentsAfterTheReceiverInTheirSlots) {
  // The receiver takes register 0, by register 1, dir register 2 and label register 3. With speed
  // 2, by 3 and dir.X 2, the new speed is 2 + 3 * 2 = 8, and the double result 8.1 is read back as
  // a script float.
  auto f = bind::Reflect([](bind::Ctx&, rt::Walker* w, float by, mathx::Vec2 dir, std::string label) {
    w->speed += by * dir.X;
    w->label = label;
    return double(w->speed) + 0.1;
  });
  ASSERT_FALSE(bind::Method(*mod, "Push", typ, f, {}));
  const auto sig = abi::Sig(abi::T(abi::Kind::Float), {comp, abi::T(abi::Kind::Float), abi::T(abi::Kind::Vec2),
                                                        abi::T(abi::Kind::String)});
  // The table's signature leaves the receiver out, whereas the one used for the lookup has it in
  // front.
  EXPECT_EQ(r.Table().ComponentMethod("game.Walker", "Push")->String(), "(float, Vec2, string) float");
  std::array<vm::Value, 4> w{bind::NodeValue(node), vm::Float(3), bind::Vec2Value({2, 0}), m.Intern("fast")};
  ASSERT_TRUE(Call(m, Host(r, "#game.Walker", "Push", sig), w));
  EXPECT_EQ(scene::Get<rt::Walker>(*s, node)->speed, 8.0f);
  EXPECT_EQ(scene::Get<rt::Walker>(*s, node)->label, "fast");
  // The result has overwritten the receiver's register, so the node is checked through ctx.Recv
  // instead.
  EXPECT_EQ(w[0].Float(), 8.1f);
  EXPECT_EQ(ctx.Recv, node);
}

TEST_F(ReflectFixture, TransformsTakeThreeSlotsAndStringsAllocate) {
  int32_t seen = 0;
  // Takes the receiver by reference, where the other tests take a pointer.
  auto f = bind::Reflect([&seen](bind::Ctx&, rt::Walker& w, scene::Transform2D t, int32_t n) {
    seen = n;
    w.speed = t.Rotation;
    return std::string(n > 0 ? "some" : "");
  });
  ASSERT_FALSE(bind::Method(*mod, "Pose", typ, f, {}));
  const auto sig = abi::Sig(abi::T(abi::Kind::String), {comp, abi::T(abi::Kind::Transform2D), abi::T(abi::Kind::Int)});
  const auto fn = Host(r, "#game.Walker", "Pose", sig);
  // Registers 1 to 3 hold the transform, with its rotation in register 2, so the integer lands in
  // register 4. A wrong slot count for the transform would show up in seen.
  std::array<vm::Value, 5> w{bind::NodeValue(node), bind::Vec2Value({}), vm::Float(1.5f), bind::Vec2Value({1, 1}),
                             vm::Int(4)};
  ASSERT_TRUE(Call(m, fn, w));
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(scene::Get<rt::Walker>(*s, node)->speed, 1.5f);
  EXPECT_EQ(m.Str(w[0]).first, "some");
  // The registers are filled again because the first call left its result in w[0]. With n at 0 the
  // lambda returns an empty string, which must arrive as the zero value.
  w = {bind::NodeValue(node), bind::Vec2Value({}), vm::Float(1), bind::Vec2Value({}), vm::Int(0)};
  ASSERT_TRUE(Call(m, fn, w));
  EXPECT_TRUE(w[0].IsZero());
}

TEST_F(ReflectFixture, EnumsCrossAsTheirRegisteredEnum) {
  // Registers the enum under the name that the signature below uses. Run is left out of the member
  // list, yet its value 1 still crosses as an argument and Flip answers with Walk, which is 0.
  bind::Enum<rt::Gait>(r.Module("game"), "Gait", {bind::Member("Walk", rt::Gait::Walk)});
  auto f = bind::Reflect([](bind::Ctx&, rt::Walker*, rt::Gait g) { return g == rt::Gait::Run ? rt::Gait::Walk : rt::Gait::Run; });
  ASSERT_FALSE(bind::Method(*mod, "Flip", typ, f, {}));
  const abi::TypeRef gait{abi::Kind::Enum, "game.Gait", nullptr};
  std::array<vm::Value, 2> w{bind::NodeValue(node), vm::Int(1)};
  ASSERT_TRUE(Call(m, Host(r, "#game.Walker", "Flip", abi::Sig(gait, {comp, gait})), w));
  EXPECT_EQ(w[0].Int(), 0);
}

// Integers of every width travel as the fixed-width integer of their representation:
// signs survive the narrow ones and a `long` result comes back whole.
TEST_F(ReflectFixture, NarrowAndPlatformIntegersKeepTheirValues) {
  auto f = bind::Reflect([](bind::Ctx&, rt::Walker*, int16_t a, uint8_t b, bool neg) -> long {
    return neg ? -(long(a) * b) : long(a) * b;
  });
  ASSERT_FALSE(bind::Method(*mod, "Mul", typ, f, {}));
  const auto in = abi::T(abi::Kind::Int);
  const auto fn = Host(r, "#game.Walker", "Mul", abi::Sig(in, {comp, in, in, abi::T(abi::Kind::Bool)}));
  struct Case {
    int64_t a, b;
    bool neg;
    int64_t want;
  };
  // The products lie outside the int16_t range in the first two cases, so a result cut to the
  // parameter's width would fail: -300 * 200 = -60000 and -(300 * 255) = -76500. The values 255
  // and 32767 are the upper limits of uint8_t and int16_t.
  for (const Case& c : {Case{-300, 200, false, -60000}, Case{300, 255, true, -76500}, Case{32767, 1, false, 32767}}) {
    std::array<vm::Value, 4> w{bind::NodeValue(node), vm::Int(c.a), vm::Int(c.b), vm::Value{c.neg ? 1u : 0u, 0}};
    ASSERT_TRUE(Call(m, fn, w));
    EXPECT_EQ(w[0].Int(), c.want) << c.a << " * " << c.b;
  }
}

TEST_F(ReflectFixture, RefusalsAreReturnedNotRecorded) {
  // Point is a registered script struct here, and a reflected method still refuses it as a
  // parameter.
  ASSERT_NE(bind::Struct<rt::Point>(r.Module("game"), "Point"), nullptr);
  auto structArg = bind::Reflect([](bind::Ctx&, rt::Walker*, rt::Point) {});
  auto bigArg = bind::Reflect([](bind::Ctx&, rt::Walker*, uint64_t) {});
  auto ok = bind::Reflect([](bind::Ctx&, rt::Walker*) {});
  // An empty std::function has a valid type but nothing to call, so the refusal has to come from
  // its value.
  std::function<void(bind::Ctx&, rt::Walker*)> null;
  EXPECT_EQ(bind::Method(*mod, "S", typ, structArg, {}).Text(),
            "S: host type reflecttest.Point cannot cross the script boundary");
  EXPECT_EQ(bind::Method(*mod, "B", typ, bigArg, {}).Text(), "B: host type uint64 cannot cross the script boundary");
  EXPECT_EQ(bind::Method(*mod, "N", typ, bind::Reflect(null), {}).Text(), "N is not a function");
  EXPECT_EQ(bind::Method(r.Methods(abi::Kind::NodeRef), "K", typ, ok, {}).Text(),
            "K: component methods cannot live in a method module");
  // What the registration records is taken back; the method stays bound when only its
  // documentation failed.
  const bind::Option two[] = {bind::Params("a", "b")};
  EXPECT_EQ(bind::Method(*mod, "Doc", typ, ok, two).Text(),
            "#game.Walker.Doc: Params names 2 parameters, the function has 0");
  EXPECT_FALSE(bind::Method(*mod, "Twice", typ, ok, {}));
  EXPECT_EQ(bind::Method(*mod, "Twice", typ, ok, {}).Text(),
            "#game.Walker.Twice: method game.Walker.Twice already registered");
  EXPECT_TRUE(r.Errors().empty());
  EXPECT_NE(r.Table().ComponentMethod("game.Walker", "Doc"), nullptr);
}

TEST_F(ReflectFixture, AGoneReceiverFaults) {
  int calls = 0;
  auto f = bind::Reflect([&calls](bind::Ctx&, rt::Walker*) { calls++; });
  ASSERT_FALSE(bind::Method(*mod, "Poke", typ, f, {}));
  // Removes the component but leaves the node in place, so the register still holds the same node
  // value. The method resolves, and the fault comes from the call before the lambda runs, which
  // leaves calls at 0.
  scene::Remove<rt::Walker>(*s, node);
  std::array<vm::Value, 1> w{bind::NodeValue(node)};
  auto st = Call(m, Host(r, "#game.Walker", "Poke", abi::Sig(abi::T(abi::Kind::Void), {comp})), w);
  ASSERT_FALSE(st);
  EXPECT_EQ(FaultOf(st.error()),
            "VNS6004 Poke: the Walker reference is nil, its node is destroyed or the component was removed");
  EXPECT_EQ(calls, 0);
}

}  // namespace
