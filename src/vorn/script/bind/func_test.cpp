/*
 * Binds lambdas through the FuncN and ProcN templates and calls them as a script would, checking
 * what the host function does to its register window. A test registers into the fixture's
 * registry, resolves the entry by path, name and signature, fills an array of registers by hand
 * and passes it through the machine's host-call boundary. Registry, context and machine are shared
 * between these steps, and the machine must point at the context before a call. Besides results,
 * the tests pin down recorded failures, thrown exceptions, short windows and refused
 * registrations.
 */
#include "vorn/script/bind/func.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "vorn/script/bind/harness_test.hpp"

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace errs = vorn::core::errs;
namespace mathx = vorn::core::mathx;
namespace scene = vorn::scene;
using bind::bindtest::Call;
using bind::bindtest::Host;
using bind::bindtest::Texts;

// GoogleTest builds a new fixture for each test, so bindings and recorded errors don't carry over.
// The module reference is obtained from the registry, so the registry has to stay declared before
// it.
struct FuncFixture : ::testing::Test {
  bind::Registry r;
  bind::Ctx ctx;
  vm::Machine m;
  bind::Module& lib = r.Module("vorn/test");

  // A bound call finds its context through the machine's environment and is refused without one.
  void SetUp() override { m.Env = &ctx; }
};

// The offsets are running sums of the slot counts: 0 for the vector, 1 for the transform, 1 + 3 =
// 4 for the integer. The window is the larger of the arguments' end, 5, and the result's single
// register.
TEST_F(FuncFixture, ArgumentsSitBackToBackAndTheResultOverwritesThem) {
  // A transform takes three registers: the number after it starts at register 4.
  bind::Func3<mathx::Vec2, scene::Transform2D, int64_t, float>(
      lib, "Mix", [](bind::Ctx&, mathx::Vec2 v, scene::Transform2D t, int64_t n) {
        return v.X + t.Rotation + t.Scale.Y + float(n);
      });
  ASSERT_TRUE(r.Errors().empty()) << r.Errors().front().Text();
  const auto f = abi::T(abi::Kind::Float);
  const auto sig = abi::Sig(f, {abi::T(abi::Kind::Vec2), abi::T(abi::Kind::Transform2D), abi::T(abi::Kind::Int)});
  EXPECT_EQ(r.Table().Func("vorn/test", "Mix")->String(), "(Vec2, Transform2D, int) float");
  EXPECT_EQ(r.Resolve("vorn/test", "Mix", sig)->Window, 5);

  // Registers 1 to 3 are the transform, with the rotation 10 in the middle and the scale last. The
  // function adds 1 + 10 + 100 + 1000 = 1111, so a wrong offset shows up as a missing or misplaced
  // digit.
  std::array<vm::Value, 5> w{bind::Vec2Value({1, 0}), bind::Vec2Value({}), vm::Float(10), bind::Vec2Value({0, 100}),
                             vm::Int(1000)};
  ASSERT_TRUE(Call(m, Host(r, "vorn/test", "Mix", sig), w));
  EXPECT_EQ(w[0].Float(), 1111.0f);
  EXPECT_EQ(w[4].Int(), 1000);  // past the one-slot result: untouched
}

// A void result takes the branch of invokeWith that never calls put, so both argument registers
// must still compare equal to the copy made before the call.
TEST_F(FuncFixture, ProceduresLeaveTheWindowAsItWas) {
  float seen = 0;
  bind::Proc2<float, mathx::Vec3>(lib, "Take", [&seen](bind::Ctx&, float a, mathx::Vec3 b) { seen = a + b.Z; });
  std::array<vm::Value, 2> w{vm::Float(2), bind::Vec3Value({0, 0, 3})};
  const auto before = w;
  const auto sig = abi::Sig(abi::T(abi::Kind::Void), {abi::T(abi::Kind::Float), abi::T(abi::Kind::Vec3)});
  ASSERT_TRUE(Call(m, Host(r, "vorn/test", "Take", sig), w));
  EXPECT_EQ(seen, 5.0f);
  EXPECT_EQ(w, before);
}

// The lambda takes a const reference while the binding is declared with plain std::string; the
// signature check only asks that it be callable with the bound type. The result has to be read
// back through the same machine that interned the argument.
TEST_F(FuncFixture, StringsComeFromAndGoToTheMachineHeap) {
  bind::Func1<std::string, std::string>(lib, "Shout", [](bind::Ctx&, const std::string& s) { return s + "!"; });
  const auto s = abi::T(abi::Kind::String);
  std::array<vm::Value, 1> w{m.Intern("hey")};
  ASSERT_TRUE(Call(m, Host(r, "vorn/test", "Shout", abi::Sig(s, {s})), w));
  EXPECT_EQ(m.Str(w[0]).first, "hey!");
}

// Of two failures recorded in one call, the first is the one reported.
TEST_F(FuncFixture, FailuresAndContexts) {
  int entered = 0;
  bind::Func0<int32_t>(lib, "Two", [&entered](bind::Ctx& c) {
    entered++;
    c.Fail("first");
    c.Fail("second");
    return int32_t(7);
  });
  const auto fn = Host(r, "vorn/test", "Two", abi::Sig(abi::T(abi::Kind::Int)));
  std::array<vm::Value, 1> w{};

  // The recorded failure comes back; the result is written all the same.
  auto st = Call(m, fn, w);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "first");
  EXPECT_EQ(w[0].Int(), 7);
  // The failure left with the returned status; it must not leak into the next call that uses the
  // same context.
  EXPECT_FALSE(ctx.Failed());

  // Without a context nothing is decoded or called.
  m.Env = nullptr;
  EXPECT_EQ(Call(m, fn, w).error().Text(), "host function called without a binding context");
  // Still 1 from the first call, which shows that the second was refused before reaching the
  // function.
  EXPECT_EQ(entered, 1);
}

// The exception skips finish(), so the text recorded before it is not what the caller gets: the
// boundary reports the throw as a fault. The context must nevertheless hold no failure afterwards.
TEST_F(FuncFixture, AThrowStopsAtTheBoundaryAsAFault) {
  bind::Proc0(lib, "Boom", [](bind::Ctx& c) {
    c.Fail("recorded before");
    throw std::runtime_error("out of range");
  });
  auto st = Call(m, Host(r, "vorn/test", "Boom", abi::Sig(abi::T(abi::Kind::Void))), {});
  ASSERT_FALSE(st);
  EXPECT_EQ(bind::bindtest::FaultOf(st.error()), "VNS6002 native binding panicked: out of range");
  EXPECT_FALSE(ctx.Failed());
}

// Two vectors need one register each, so a window of 1 is turned down before the second argument
// is decoded from beyond its end.
TEST_F(FuncFixture, AShortWindowIsRefusedNotRead) {
  bind::Func2<mathx::Vec2, mathx::Vec2, mathx::Vec2>(
      lib, "Add", [](bind::Ctx&, mathx::Vec2 a, mathx::Vec2 b) { return a.Add(b); });
  const auto v = abi::T(abi::Kind::Vec2);
  std::array<vm::Value, 1> w{};
  auto st = Call(m, Host(r, "vorn/test", "Add", abi::Sig(v, {v, v})), w);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "host function needs a window of 2 registers, the call gave 1");
}

// The receiver is an ordinary first argument for the host function and in the signature used to
// resolve it, but the table's method signature leaves it out, hence "() float".
TEST_F(FuncFixture, MethodsModulesTakeTheReceiverAsTheFirstArgument) {
  bind::Func1<mathx::Vec2, float>(r.Methods(abi::Kind::Vec2), "Len", [](bind::Ctx&, mathx::Vec2 v) { return v.Len(); },
                                  bind::Doc("Its length."), bind::Params());
  bind::Func1<mathx::Vec3, float>(r.Methods(abi::Kind::Vec2), "Wrong", [](bind::Ctx&, mathx::Vec3 v) { return v.Z; });
  EXPECT_EQ(Texts(r.Errors()),
            std::vector<std::string>{"#Vec2.Wrong: method needs a Vec2 receiver as its first parameter"});
  ASSERT_NE(r.Table().Method(abi::Kind::Vec2, "Len"), nullptr);
  EXPECT_EQ(r.Table().Method(abi::Kind::Vec2, "Len")->String(), "() float");
  // The length of (3, 4) is 5, written over the receiver's register.
  std::array<vm::Value, 1> w{bind::Vec2Value({3, 4})};
  const auto v = abi::T(abi::Kind::Vec2);
  ASSERT_TRUE(Call(m, Host(r, "#Vec2", "Len", abi::Sig(abi::T(abi::Kind::Float), {v})), w));
  EXPECT_EQ(w[0].Float(), 5.0f);
}

// Refusals are collected in registration order: Big fails on its argument type, List on its result
// type, and the second Once on its name.
TEST_F(FuncFixture, RegistrationRefusalsLeaveNothingBound) {
  bind::Func1<uint64_t, int64_t>(lib, "Big", [](bind::Ctx&, uint64_t v) { return int64_t(v); });
  bind::Func1<int64_t, std::vector<int64_t>>(lib, "List", [](bind::Ctx&, int64_t) { return std::vector<int64_t>{}; });
  int which = 0;
  bind::Proc0(lib, "Once", [&which](bind::Ctx&) { which = 1; });
  bind::Proc0(lib, "Once", [&which](bind::Ctx&) { which = 2; });
  EXPECT_EQ(Texts(r.Errors()), (std::vector<std::string>{
                                   "vorn/test.Big: host type uint64 cannot cross the script boundary",
                                   "vorn/test.List: host type []int64 cannot cross the script boundary",
                                   "vorn/test.Once: func vorn/test.Once already registered",
                               }));
  EXPECT_EQ(r.Table().Func("vorn/test", "Big"), nullptr);
  EXPECT_FALSE(r.Resolve("vorn/test", "Big", abi::Sig(abi::T(abi::Kind::Int), {abi::T(abi::Kind::Int)})));
  // The duplicate did not replace the first binding, so the call sets 1 and not 2.
  ASSERT_TRUE(Call(m, Host(r, "vorn/test", "Once", abi::Sig(abi::T(abi::Kind::Void))), {}));
  EXPECT_EQ(which, 1);
}

// The lambda holds its own copy of base and the binding stores the lambda, so the call gives 100 +
// 1 + 2 + 3 + 4 + 5 = 115.
TEST_F(FuncFixture, FiveArgumentsAndCaptures) {
  int64_t base = 100;
  bind::Func5<int32_t, int32_t, int32_t, int32_t, int32_t, int64_t>(
      lib, "Sum", [base](bind::Ctx&, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
        return base + a + b + c + d + e;
      });
  const auto i = abi::T(abi::Kind::Int);
  std::array<vm::Value, 5> w{vm::Int(1), vm::Int(2), vm::Int(3), vm::Int(4), vm::Int(5)};
  ASSERT_TRUE(Call(m, Host(r, "vorn/test", "Sum", abi::Sig(i, {i, i, i, i, i})), w));
  EXPECT_EQ(w[0].Int(), 115);
}

}  // namespace
