#include "vorn/script/vm/machine.hpp"

#include <gtest/gtest.h>

#include "vorn/script/vm/fault.hpp"

namespace vm = vorn::script::vm;

namespace {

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
