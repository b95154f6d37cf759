#include "vorn/script/vm/machine.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "vorn/script/vm/fault.hpp"

namespace vm = vorn::script::vm;
namespace errs = vorn::core::errs;

namespace {

// Whatever a host function does, CallHost hands back an error or nothing and the
// machine takes the next call.
TEST(VmHostCall, ThrowsBecomeFaultsAndTheMachineCarriesOn) {
  const errs::Error plain = errs::Plain("no target");
  const errs::Error fault = vm::NewFault("VNS6004", "node reference is nil");
  struct Case {
    const char* what;
    vm::HostFunc fn;
    errs::Error returned;     // handed back unchanged, when set
    const char* message;      // of the VNS6002 fault, when the function threw
  };
  const Case cases[] = {
      {"returns nothing", [](vm::Machine&, std::span<vm::Value> w) -> errs::Status {
         w[0] = vm::Int(7);
         return {};
       }, {}, nullptr},
      {"returns an error", [&](vm::Machine&, std::span<vm::Value>) -> errs::Status { return std::unexpected(plain); },
       plain, nullptr},
      {"returns a fault", [&](vm::Machine&, std::span<vm::Value>) -> errs::Status { return std::unexpected(fault); },
       fault, nullptr},
      {"throws a panic", [](vm::Machine&, std::span<vm::Value>) -> errs::Status { throw errs::Panic("index 3 of 2"); },
       {}, "native binding panicked: index 3 of 2"},
      {"throws a standard exception",
       [](vm::Machine& m, std::span<vm::Value>) -> errs::Status {
         m.NewString("made before the throw");
         throw std::out_of_range("vector::at");
       },
       {}, "native binding panicked: vector::at"},
      {"throws something else", [](vm::Machine&, std::span<vm::Value>) -> errs::Status { throw 42; }, {},
       "native binding panicked: unknown exception"},
  };
  vm::Machine m;
  const vm::Value kept = m.NewString("kept");
  for (const auto& c : cases) {
    std::array<vm::Value, 1> w{};
    errs::Status st = m.CallHost(c.fn, w);
    if (c.message) {
      ASSERT_FALSE(st) << c.what;
      auto* f = st.error().As<vm::Fault>();
      ASSERT_NE(f, nullptr) << c.what;
      EXPECT_EQ(f->Code, "VNS6002") << c.what;
      EXPECT_EQ(f->Message, c.message) << c.what;
      EXPECT_FALSE(f->Detail.empty()) << c.what;  // the host stack
      EXPECT_TRUE(f->Stack.empty()) << c.what;    // the script stack is the interpreter's to add
    } else if (c.returned) {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error(), c.returned) << c.what;
    } else {
      EXPECT_TRUE(st) << c.what;
      EXPECT_EQ(w[0].Int(), 7);
    }
    // The machine is as usable as before.
    EXPECT_EQ(m.Str(kept).first, "kept") << c.what;
    std::array<vm::Value, 1> again{};
    EXPECT_TRUE(m.CallHost(cases[0].fn, again)) << c.what;
    EXPECT_EQ(again[0].Int(), 7) << c.what;
  }
}

TEST(VmStrings, StaticAndHeapStrings) {
  vm::Machine m;
  EXPECT_TRUE(m.Intern("").IsZero());
  EXPECT_TRUE(m.NewString("").IsZero());
  auto [empty, ok] = m.Str(vm::Value{});
  EXPECT_TRUE(ok);
  EXPECT_EQ(empty, "");

  const vm::Value a = m.Intern("abc");
  EXPECT_EQ(m.Intern("abc"), a);
  EXPECT_EQ(m.Str(a).first, "abc");
  EXPECT_FALSE(m.Str(vm::Value{a.A + 1, 0}).second);  // past the static table

  const vm::Value h = m.NewString("heap");
  EXPECT_EQ(m.Str(h).first, "heap");
  EXPECT_FALSE(m.Str(vm::Value{h.A + 1, 0}).second);  // wrong generation
}

TEST(VmValue, Lanes) {
  vm::Value v = vm::Value{}.WithLane(1, 2.0f).WithLane(6, 3.0f);  // lane 6 is lane 2
  EXPECT_EQ(v.Lane(1), 2.0f);
  EXPECT_EQ(v.Lane(2), 3.0f);
  EXPECT_EQ(v.Lane(0), 0.0f);
  EXPECT_EQ(vm::Float(1.5f).Float(), 1.5f);
  EXPECT_EQ(vm::Int(-3).Int(), -3);
}

TEST(VmFault, TextNamesTheInnermostFrame) {
  vm::Fault f("VNS6004", "node reference is nil");
  EXPECT_EQ(f.Text(), "VNS6004: node reference is nil");
  f.Stack.push_back({"Update", "player.vns", 12});
  f.Stack.push_back({"outer", "main.vns", 3});
  EXPECT_EQ(f.Text(), "VNS6004: node reference is nil (Update at player.vns:12)");
}

}  // namespace
