/*
 * Exercises the lookups, slot arithmetic and constant text of the module records on small tables
 * built by hand. Duplicate names are planted with differing data, so that the result shows which
 * entry was chosen. The constant tests compare both the listing text and the raw bits.
 */
#include "vorn/script/bytecode/module.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn::script::bytecode {
namespace {

abi::TypeRef TR(const char* text) { return *abi::Parse(text); }

TEST(Function, LineIsTheLastEntryAtOrBeforeThePC) {
  Function f;
  EXPECT_EQ(f.Line(0), 0u);
  EXPECT_EQ(f.Line(7), 0u);
  f.Lines = {{0, 5}, {3, 8}};
  const uint32_t want[] = {5, 5, 5, 8, 8, 8};
  for (int pc = 0; pc < 6; ++pc) EXPECT_EQ(f.Line(pc), want[pc]) << pc;
  f.Lines = {{2, 9}};
  EXPECT_EQ(f.Line(1), 0u);
  EXPECT_EQ(f.Line(-1), 0u);
  EXPECT_EQ(f.Line(2), 9u);
}

TEST(Module, SlotsAndWindowUseTheModulesOwnStructures) {
  Module m = NewModule("p");
  // The sizes differ so that the answer tells which of the two entries was found.
  m.Structs = {{"p.Big", 5, {}}, {"p.Big", 9, {}}};
  EXPECT_EQ(m.Slots(TR("struct:p.Big")), 5);  // the first of equal names
  EXPECT_EQ(m.Slots(TR("struct:p.Missing")), 1);
  EXPECT_EQ(m.Slots(TR("void")), 0);
  EXPECT_EQ(m.Slots(TR("Transform3D")), 3);
  // A slice takes one slot whatever its element: the kind is not a structure, so p.Big's 5 slots
  // do not count.
  EXPECT_EQ(m.Slots(TR("[]struct:p.Big")), 1);
  EXPECT_EQ(m.Window({TR("int"), TR("Transform2D")}, TR("Vec2")), 4);
  EXPECT_EQ(m.Window({}, TR("Transform3D")), 3);
  EXPECT_EQ(m.Window({}, TR("void")), 0);
  // Here the result is the larger side: 5 slots against 1 for the parameter.
  EXPECT_EQ(m.Window({TR("int")}, TR("struct:p.Big")), 5);
}

TEST(Module, LookupsTakeTheFirstExactName) {
  Module m = NewModule("p");
  EXPECT_EQ(m.Magic, kMagic);
  EXPECT_EQ(m.Version, 7);
  EXPECT_EQ(m.LangVersion, 2);
  m.Functions.resize(3);
  m.Functions[0].Name = "A.b";
  m.Functions[1].Name = "A.c";
  m.Functions[2].Name = "A.c";
  EXPECT_EQ(m.FuncIndex("A.c"), 1);
  EXPECT_EQ(m.FuncIndex("a.c"), -1);
  ScriptDef s;
  s.Fields.resize(3);
  s.Fields[0].Name = "x";
  s.Fields[1].Name = "y";
  s.Fields[2].Name = "x";
  // Marks the second "x", so finding slot 0 below proves that the first one was returned.
  s.Fields[2].Slot = 9;
  s.Signals = {{"Died", {}, 0}, {"Hit", {}, 0}};
  ASSERT_NE(s.Field("x"), nullptr);
  EXPECT_EQ(s.Field("x")->Slot, 0);
  EXPECT_EQ(s.Field("z"), nullptr);
  EXPECT_EQ(s.Signal("Hit"), 1);
  EXPECT_EQ(s.Signal("hit"), -1);
}

// The float cases sit on both sides of the switch to exponent form: 0.0001 stays plain while
// 2.5e-05 does not, and 123456 stays plain while a million becomes 1e+06. The last case uses a
// kind outside the enum and must come out as hex.
TEST(Const, TextForListings) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Const c;
    const char* want;
  } cases[] = {
      {IntK(-42), "-42"},
      {Const{ConstKind::Int, ~0ull, 0, {}}, "-1"},
      {FloatK(1e6f), "1e+06"},
      {FloatK(123456), "123456"},
      {FloatK(0.0001f), "0.0001"},
      {FloatK(2.5e-5f), "2.5e-05"},
      {FloatK(0.1f), "0.1"},
      {FloatK(nan), "NaN"},
      {FloatK(inf), "+Inf"},
      {FloatK(-inf), "-Inf"},
      {StringK("a\"b\\c\n\x01\x7f\xff\u00e9\u200b"), "\"a\\\"b\\\\c\\n\\x01\\x7f\\xff\u00e9\\u200b\""},
      {Const{ConstKind::Lanes, 255, 1, {}}, "0xff:0x1"},
      {Const{ConstKind(9), 0, 0, {}}, "0x0:0x0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.c.String(), c.want);
}

TEST(Const, LanesReadTheHalvesWhateverTheKind) {
  const Const l = LanesK({1.5f, -2, 3, 0.25f});
  EXPECT_EQ(l.Lanes(), (std::array<float, 4>{1.5f, -2, 3, 0.25f}));
  // Only the kind changes, so equal lanes show that Lanes() does not look at it.
  Const other = l;
  other.Kind = ConstKind::Int;
  EXPECT_EQ(other.Lanes(), l.Lanes());
  // Negative zero is the sign bit alone; comparing all of A also shows that the upper half stays
  // zero.
  EXPECT_EQ(FloatK(-0.0f).A, 0x80000000u);
  EXPECT_EQ(FloatK(3).Lanes()[0], 3.0f);
}

}  // namespace
}  // namespace vorn::script::bytecode
