/*
 * Exercises flag masks, tag parsing, default names, gizmo checks and enum lookups on plain
 * literals, without a registry. Flags are compared as raw bits and errors by their exact text, so
 * renumbering a flag or rewording a message in the parser shows up here. The tag tests reuse one
 * result variable, and each parse replaces the previous outcome completely.
 */
#include "vorn/schema/field.hpp"

#include <gtest/gtest.h>

namespace schema = vorn::schema;
namespace errs = vorn::core::errs;
using schema::Kind;

namespace {

TEST(FieldFlags, Has) {
  EXPECT_TRUE(schema::FlagsDefault.Has(schema::FieldFlags{}));
  EXPECT_TRUE(schema::FlagsDefault.Has(schema::FlagSerialized | schema::FlagScript));
  // The mask is 0x005 and 0x013 & 0x005 is 0x001, so one missing bit is enough to make Has false.
  EXPECT_FALSE(schema::FlagsDefault.Has(schema::FlagSerialized | schema::FlagReadOnly));
  EXPECT_EQ(schema::FlagsDefault.Bits, 0x013u);
}

TEST(Tags, LowerFirst) {
  // The pairs cover each branch of the lowering: FOV is one run over the whole name, UVMin has a
  // word after its run, AnchorA has a run of one whose last capital stays, and speed has no run at
  // all.
  const std::pair<const char*, const char*> cases[] = {
      {"Name", "name"},   {"ID", "id"},         {"FOV", "fov"},     {"UVMin", "uvMin"},
      {"TypeID", "typeID"}, {"AnchorA", "anchorA"}, {"speed", "speed"}, {"", ""},
      {"A", "a"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(schema::lowerFirst(in), want) << in;
}

TEST(Tags, Options) {
  auto t = schema::parseTag("t.T", "Speed", "");
  // ASSERT rather than EXPECT, because a failed result holds no value for the reads below.
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->Skip);
  EXPECT_EQ(t->Name, "speed");
  EXPECT_EQ(t->Flags.Bits, 0x013u);

  t = schema::parseTag("t.T", "Speed", "-");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Skip);

  t = schema::parseTag("t.T", "Fov", "fov,min=1,max=179,unit=deg,step=0.5");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Name, "fov");
  EXPECT_TRUE(t->HasMin && t->HasMax);
  EXPECT_EQ(t->Min, 1);
  EXPECT_EQ(t->Max, 179);
  EXPECT_EQ(t->Hints.Unit, "deg");
  EXPECT_EQ(t->Hints.Step, 0.5);

  t = schema::parseTag("t.T", "Speed", ",min=0");  // keeps the default name
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Name, "speed");
  EXPECT_TRUE(t->HasMin);
  EXPECT_FALSE(t->HasMax);

  // An empty option is ignored; an option without a value ignores "=" and what follows.
  t = schema::parseTag("t.T", "X", "speed,,readonly,hidden=no,minmax");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Hints.Hidden);
  EXPECT_TRUE(t->Hints.MinMaxPair);
  // 0x013 with the read-only bit 0x004 added; hidden and minmax live in the hints and leave the
  // bits alone.
  EXPECT_EQ(t->Flags.Bits, 0x017u);

  t = schema::parseTag("t.T", "X", "speed,transient,readonly");
  ASSERT_TRUE(t);
  // 0x013 loses 0x001 and gains 0x008, giving 0x01A, and read-only adds 0x004.
  EXPECT_EQ(t->Flags.Bits, 0x01Eu);

  t = schema::parseTag("t.T", "X", "x,noeditor,noscript,omitempty,replicated");
  ASSERT_TRUE(t);
  // Removing 0x002 and 0x010 from 0x013 leaves 0x001; 0x100 and 0x020 are then added. The order of
  // these options makes no difference, as each touches its own bit.
  EXPECT_EQ(t->Flags.Bits, 0x121u);

  t = schema::parseTag("t.T", "X", "speed,former=old|older,former=oldest,flags=a|b,flags=c");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Former, (std::vector<std::string>{"old", "older", "oldest"}));
  EXPECT_EQ(t->Hints.Flags, (std::vector<std::string>{"c"}));  // the later value wins

  // The gizmo is accepted although no kind is known at this point; the parser only records the
  // words.
  t = schema::parseTag("t.T", "X", "lut,asset=texture,gizmo=point,gizmospace=local,display=LUT,category=Look,tip=");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->AssetKind, "texture");
  EXPECT_EQ(t->Hints.Gizmo, "point");
  EXPECT_EQ(t->Hints.GizmoSpace, "local");
  EXPECT_EQ(t->Hints.DisplayName, "LUT");
  EXPECT_EQ(t->Hints.Category, "Look");

  // The tooltip falls back to the documentation; a tip of its own wins.
  t = schema::parseTag("t.T", "X", "x,doc=How fast");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Doc, "How fast");
  EXPECT_EQ(t->Hints.Tooltip, "How fast");
  // Here doc follows tip. The fallback runs once after all options, finds the tooltip filled and
  // leaves it.
  t = schema::parseTag("t.T", "X", "x,tip=Speed,doc=How fast");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Hints.Tooltip, "Speed");
}

TEST(Tags, Errors) {
  // Options are neither trimmed nor case-folded, so " min" keeps its blank, which shows as two
  // spaces in the message, and Readonly is unknown. 1e999 is beyond the range of a double and is
  // refused rather than turned into infinity.
  const std::pair<const char*, const char*> cases[] = {
      {"-,x", "unknown tag option x"},  // not the skip marker: a field named "-"
      {"speed,min", "option min needs a value"},
      {"speed,max", "option max needs a value"},
      {"speed,min=", "option min is not a number"},
      {"speed,min=abc", "option min is not a number"},
      {"speed,max=1e999", "option max is not a number"},
      {"speed,min=1x", "option min is not a number"},
      {"speed,step", "option step is not a number"},
      {"speed, min=0", "unknown tag option  min"},
      {"speed,Readonly", "unknown tag option Readonly"},
  };
  for (auto [tag, msg] : cases) {
    auto t = schema::parseTag("game.Player", "Speed", tag);
    ASSERT_FALSE(t) << tag;
    EXPECT_EQ(t.error().Code(), "schema.bad_field") << tag;
    EXPECT_EQ(t.error().Msg(), msg) << tag;
    // The full text is the code, the message, then the two error fields in the order parseTag adds
    // them. The field shown is the declared Speed, not the lowered file name.
    EXPECT_EQ(t.error().Text(), "schema.bad_field: " + std::string(msg) + " type=game.Player field=Speed");
  }
}

TEST(Gizmos, Validation) {
  // Each failing row breaks a single rule, so its message does not depend on the order of the
  // checks. The "screen" row, for example, has a valid gizmo and kind.
  const struct {
    Kind kind;
    const char* gizmo;
    const char* space;
    const char* msg;  // empty: passes
  } cases[] = {
      {Kind::Float32, "", "", ""},
      {Kind::Float32, "radius", "world", ""},
      {Kind::Float64, "radius", "", ""},
      {Kind::Vec2, "point", "local", ""},
      {Kind::Vec2, "vector", "", ""},
      {Kind::Vec2, "radius", "", "gizmo radius needs a float field"},
      {Kind::Float32, "", "local", "gizmo space needs a gizmo"},
      {Kind::Vec2, "point", "screen", "gizmo space must be local or world"},
      {Kind::Vec3, "vector", "", "gizmo vector needs a Vec2 field"},
      {Kind::Vec2, "arrow", "", "unknown gizmo arrow, use vector, point or radius"},
  };
  for (const auto& c : cases) {
    auto st = schema::ValidGizmo(c.kind, c.gizmo, c.space);
    if (std::string(c.msg).empty()) {
      EXPECT_TRUE(st) << c.gizmo << "/" << c.space;
    } else {
      ASSERT_FALSE(st) << c.gizmo << "/" << c.space;
      // The text ends with the message, since ValidGizmo attaches no type or field to its errors.
      EXPECT_EQ(st.error().Text(), std::string("schema.bad_field: ") + c.msg);
    }
  }
}

TEST(Enums, NameAndValueLookups) {
  schema::FieldDescriptor f;
  // Two names share the value 1, which makes the lookup by value ambiguous while both names still
  // resolve; entry order decides which name wins.
  f.Enum = {{"Loop", 1}, {"Repeat", 1}, {"Once", 2}};
  EXPECT_EQ(f.EnumNameOf(1), "Loop");  // the first of two names for one value
  EXPECT_EQ(f.EnumNameOf(2), "Once");
  EXPECT_FALSE(f.EnumNameOf(3));
  EXPECT_EQ(f.EnumValueOf("Repeat"), 1);
  EXPECT_FALSE(f.EnumValueOf("once"));  // case-sensitive
}

}  // namespace
