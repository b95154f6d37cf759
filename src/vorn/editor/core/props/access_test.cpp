/*
 * Checks the property access layer against a small fixture scene whose nodes are named by single
 * characters. The first tests call the free functions Normalize and Equal on hand-made fields and
 * values. The others build a fresh AccessDoc each, edit through its Access, and then compare the
 * scene with the history's entry count, which shows whether an edit was recorded, skipped or
 * rolled back. Nodes '1', '2' and '5' carry the sprite component, '4' is a 3D node, and '9' does
 * not exist.
 */
#include "vorn/editor/core/props/access.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/scene/scene.hpp"

namespace {

using namespace edit_fixture;
namespace errs = vorn::core::errs;
namespace props = vorn::editor::core::props;
namespace schema = vorn::schema;
namespace scene = vorn::scene;
using schema::Kind;
using schema::Value;
using stage::NodeOf;
using vorn::core::ids::NodeID;


// A field without limits or enum members; the cases add what they need.
schema::FieldDescriptor fieldOf(Kind k) {
  schema::FieldDescriptor f;
  f.Name = "f";
  f.Kind = k;
  f.Flags = schema::FlagsDefault;
  return f;
}

// Each row runs one value through Normalize and expects either a converted value or an error
// message.
TEST(PropsNormalize, Table) {
  auto int32Max5 = fieldOf(Kind::Int32);
  int32Max5.HasMax = true;
  int32Max5.Max = 5;
  auto enum3 = fieldOf(Kind::Enum);
  enum3.Enum = {{"A", 0}, {"B", 1}, {"C", 2}};
  auto readonly = fieldOf(Kind::Int32);
  readonly.Flags |= schema::FlagReadOnly;
  struct Case {
    const char* name;
    schema::FieldDescriptor f;
    Value in;
    Kind kind;
    int64_t i;
    double fl;
    const char* err;  // message, or null
  };
  const Case cases[] = {
      {"int32 clamped to max", int32Max5, {.Kind = Kind::Float64, .F = 7.5}, Kind::Int32, 5, 0, nullptr},
      {"int64 half away from zero", fieldOf(Kind::Int64), {.Kind = Kind::Float64, .F = -2.5}, Kind::Int64, -3, 0,
       nullptr},
      {"int32 saturates", fieldOf(Kind::Int32), {.Kind = Kind::Float64, .F = 1e12}, Kind::Int32, 2147483647, 0,
       nullptr},
      {"int from enum", fieldOf(Kind::Int64), {.Kind = Kind::Enum, .I = 4}, Kind::Int64, 4, 0, nullptr},
      {"enum truncates", enum3, {.Kind = Kind::Float64, .F = 2.7}, Kind::Enum, 2, 0, nullptr},
      {"enum not member", enum3, {.Kind = Kind::Int32, .I = 9}, Kind::Invalid, 0, 0,
       "value is not a member of the enum"},
      {"enum without values", fieldOf(Kind::Enum), {.Kind = Kind::Int32, .I = 9}, Kind::Enum, 9, 0, nullptr},
      {"float64 nan", fieldOf(Kind::Float64), {.Kind = Kind::Float64, .F = NAN}, Kind::Invalid, 0, 0,
       "value is not a finite number"},
      {"float64 inf", fieldOf(Kind::Float64), {.Kind = Kind::Float32, .F = INFINITY}, Kind::Invalid, 0, 0,
       "value is not a finite number"},
      {"float32 rounds", fieldOf(Kind::Float32), {.Kind = Kind::Float64, .F = 0.1}, Kind::Float32, 0, double(0.1f),
       nullptr},
      {"float from int", fieldOf(Kind::Float64), {.Kind = Kind::Int32, .I = 3}, Kind::Float64, 0, 3.0, nullptr},
      {"bool only bool", fieldOf(Kind::Bool), {.Kind = Kind::Int32, .I = 1}, Kind::Invalid, 0, 0,
       "value kind does not match the field"},
      {"string into vec2", fieldOf(Kind::Vec2), {.Kind = Kind::String, .S = "x"}, Kind::Invalid, 0, 0,
       "value kind does not match the field"},
      {"readonly unchanged", readonly, {.Kind = Kind::Int32, .I = 0}, Kind::Invalid, 0, 0, "field is read-only"},
  };
  for (const Case& c : cases) {
    auto r = props::Normalize(c.f, c.in);
    if (c.err) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(edit_fixture::MsgOf(r.error()), c.err) << c.name;
      EXPECT_NE(r.error().Text().find("f"), std::string::npos) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r->Kind, c.kind) << c.name;
    EXPECT_EQ(r->I, c.i) << c.name;
    EXPECT_EQ(r->F, c.fl) << c.name;
  }
  // Looks at what the table leaves out: the error code, and that the text names both the kind
  // given and the kind wanted.
  auto mis = props::Normalize(fieldOf(Kind::Vec2), Value{.Kind = Kind::String});
  const auto* coded = mis.error().As<errs::Coded>();
  ASSERT_NE(coded, nullptr);
  EXPECT_EQ(coded->Code, "schema.bad_value");
  EXPECT_NE(mis.error().Text().find("string"), std::string::npos);
  EXPECT_NE(mis.error().Text().find("vec2"), std::string::npos);
}

// Pins down the exact comparison that decides whether a write is recorded.
TEST(PropsEqual, KindsAndFloats) {
  // NaN differs even from itself, as in IEEE arithmetic, while the two zeros on the next line are
  // equal.
  EXPECT_FALSE(props::Equal(Value{.Kind = Kind::Float64, .F = NAN}, Value{.Kind = Kind::Float64, .F = NAN}));
  EXPECT_TRUE(props::Equal(Value{.Kind = Kind::Float64, .F = 0.0}, Value{.Kind = Kind::Float64, .F = -0.0}));
  EXPECT_TRUE(props::Equal(Value{.Kind = Kind::Struct}, Value{.Kind = Kind::Struct}));
  // The kind is part of the comparison, which is why Normalize has to convert before Set compares.
  EXPECT_FALSE(props::Equal(Value{.Kind = Kind::Int32, .I = 1}, Value{.Kind = Kind::Int64, .I = 1}));
  // Two values of kind Invalid are not equal either.
  EXPECT_FALSE(props::Equal(Value{}, Value{}));
  // Opposite signs describe the same rotation, yet the numbers differ and the numbers decide.
  EXPECT_FALSE(props::Equal(Value{.Kind = Kind::Quat, .Q = {0, 0, 0, 1}}, Value{.Kind = Kind::Quat, .Q = {0, 0, 0, -1}}));
  // Each call allocates its own vector, so equal lists below prove that the contents are compared
  // and not the pointers.
  auto list = [](std::vector<Value> v) {
    return Value{.Kind = Kind::List, .List = std::make_shared<const std::vector<Value>>(std::move(v))};
  };
  EXPECT_TRUE(props::Equal(list({{.Kind = Kind::Int32, .I = 1}}), list({{.Kind = Kind::Int32, .I = 1}})));
  EXPECT_FALSE(props::Equal(list({{.Kind = Kind::Int32, .I = 1}}), list({})));
}

// The Doc base is constructed first, so scene and history exist by the time access takes their
// addresses.
struct AccessDoc : Doc {
  props::Access access{scene.get(), &history};
  schema::TypeID sprite() { return Doc::sprite().ID; }
  schema::FieldID orderID() { return field("order").ID; }
  Value int32(int64_t v) { return Value{.Kind = Kind::Int32, .I = v}; }
  // The cursor counts the entries currently applied: it drops by one on undo and does not move
  // when an edit changes nothing.
  int entries() { return history.Cursor(); }
};

// '1' and '2' start with order 3 and '5' with 7, so writing 3 concerns one node and writing 8
// concerns three, and each write adds a single entry.
TEST(PropsAccess, SetManyNodesIsOneEntryAndEqualValuesLeaveNone) {
  AccessDoc d;
  const NodeID three[] = {NodeOf('1'), NodeOf('2'), NodeOf('5')};
  ASSERT_TRUE(d.access.Set(nullptr, three, d.sprite(), d.orderID(), d.int32(3)));
  EXPECT_EQ(d.entries(), 1);  // '5' held 7: one command, one entry
  ASSERT_TRUE(d.access.Set(nullptr, three, d.sprite(), d.orderID(), d.int32(3)));
  EXPECT_EQ(d.entries(), 1);  // nothing differs now: no entry
  ASSERT_TRUE(d.access.Set(nullptr, three, d.sprite(), d.orderID(), d.int32(8)));
  EXPECT_EQ(d.entries(), 2);
  EXPECT_EQ(d.history.Top().first, "Set order");
  for (char c : {'1', '2', '5'}) EXPECT_EQ(d.order(c), 8);
  // One undo returns the whole group from 8 to 3; the second returns '5' alone to its 7.
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(d.order('1'), 3);
  EXPECT_EQ(d.order('5'), 3);
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(d.order('5'), 7);
}

// An agent's change that fails while the user drags rolls back only itself: the drag
// keeps its edit and its transaction stays open until release.
TEST(PropsAccess, AnEditFailingDuringADragKeepsTheDrag) {
  AccessDoc d;
  auto drag = d.history.Begin("Move");
  const NodeID player[] = {NodeOf('1')};
  ASSERT_TRUE(d.access.EditTransform(drag.get(), player, [](scene::Transform2D& t) { t.Position.X = 9; }));
  // '2' is written before the lookup of '9' fails, so there is a real change to roll back.
  const NodeID withGone[] = {NodeOf('2'), NodeOf('9')};
  ASSERT_FALSE(d.access.Set(nullptr, withGone, d.sprite(), d.orderID(), d.int32(20)));
  EXPECT_EQ(d.order('2'), 3) << "the failed change is rolled back";
  EXPECT_TRUE(d.history.InTransaction());
  EXPECT_EQ(d.scene->Local(d.node('1')).Position.X, 9.0f);
  // The drag's transaction must still accept edits after the other one was aborted.
  ASSERT_TRUE(d.access.EditTransform(drag.get(), player, [](scene::Transform2D& t) { t.Position.X = 10; }));
  drag->Commit();
  EXPECT_EQ(d.history.Top(), (std::pair<std::string, int>{"Move", 1}));
  EXPECT_EQ(d.scene->Local(d.node('1')).Position.X, 10.0f);
  // Undo goes back to 1, the position before the drag, and not to the 9 in between.
  ASSERT_TRUE(d.history.Undo());
  EXPECT_EQ(d.scene->Local(d.node('1')).Position.X, 1.0f);
}

// The same failing group is run twice, first with a transaction that Set opens itself and then
// with the caller's, to show who has to clean up.
TEST(PropsAccess, ErrorMidWayRestoresOwnTransactionAndLeavesCallersOpen) {
  AccessDoc d;
  const NodeID withGone[] = {NodeOf('1'), NodeOf('9')};
  auto s = d.access.Set(nullptr, withGone, d.sprite(), d.orderID(), d.int32(20));
  ASSERT_FALSE(s);
  EXPECT_EQ(edit_fixture::MsgOf(s.error()), "node is not in the scene");
  EXPECT_EQ(d.order('1'), 3);  // aborted: put back
  EXPECT_EQ(d.entries(), 0);

  auto tx = d.history.Begin("Mine");
  ASSERT_FALSE(d.access.Set(tx.get(), withGone, d.sprite(), d.orderID(), d.int32(20)));
  // The write to '1' is visible while the transaction is open, so commands take effect at Exec and
  // not at commit.
  EXPECT_EQ(d.order('1'), 20);  // the caller decides
  EXPECT_EQ(tx->Len(), 1);
  tx->Abort();
  EXPECT_EQ(d.order('1'), 3);

  // The group still contains the missing '9', yet the read-only error wins because the field is
  // checked before any node.
  auto ro = d.access.Set(nullptr, withGone, d.sprite(), d.field("locked").ID, Value{.Kind = Kind::NodeRef});
  ASSERT_FALSE(ro);
  EXPECT_EQ(edit_fixture::MsgOf(ro.error()), "field is read-only");
  auto unknown = d.access.Set(nullptr, withGone, 42, d.orderID(), d.int32(1));
  EXPECT_EQ(edit_fixture::MsgOf(unknown.error()), "component type is not registered");
  // Get does not go through Descriptor; here the scene itself reports the unknown field.
  auto badField = d.access.Get(NodeOf('1'), d.sprite(), 42);
  EXPECT_EQ(edit_fixture::MsgOf(badField.error()), "unknown field");
}

// The orders are 3, 7 and 3: the value comes from the first node and the second one makes the
// result mixed.
TEST(PropsAccess, CommonReportsMixedAndTheFirstValue) {
  AccessDoc d;
  const NodeID nodes[] = {NodeOf('1'), NodeOf('5'), NodeOf('2')};
  auto c = d.access.Common(nodes, d.sprite(), d.orderID());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first.I, 3);
  EXPECT_TRUE(c->second);
  const NodeID same[] = {NodeOf('1'), NodeOf('2')};
  EXPECT_FALSE(d.access.Common(same, d.sprite(), d.orderID())->second);
  auto none = d.access.Common({}, d.sprite(), d.orderID());
  EXPECT_EQ(none->first.Kind, Kind::Invalid);
  EXPECT_FALSE(none->second);
}

TEST(PropsAccess, NodePropertiesSkipNoOps) {
  AccessDoc d;
  EXPECT_TRUE(d.access.Rename(nullptr, NodeOf('1'), ""));
  // The node already has this name, so the call succeeds without an entry.
  EXPECT_TRUE(d.access.Rename(nullptr, NodeOf('1'), "Player"));
  EXPECT_EQ(d.entries(), 0);
  ASSERT_TRUE(d.access.Rename(nullptr, NodeOf('1'), "Hero"));
  EXPECT_EQ(d.scene->Name(d.node('1')), "Hero");

  // Written straight to the scene, past the history, so that '2' is already disabled and the count
  // stays at 1.
  d.scene->SetEnabled(d.node('2'), false);
  const NodeID two[] = {NodeOf('1'), NodeOf('2')};
  ASSERT_TRUE(d.access.SetEnabled(nullptr, two, false));
  EXPECT_EQ(d.entries(), 2);
  EXPECT_FALSE(d.scene->Enabled(d.node('1')));
  std::vector<std::string> steps;
  d.history.Steps(steps);
  EXPECT_EQ(steps.back(), "Toggle Enabled");
  // '2' stays disabled after the undo, which shows that the skipped node never became part of the
  // entry.
  ASSERT_TRUE(d.history.Undo());
  EXPECT_TRUE(d.scene->Enabled(d.node('1')));
  EXPECT_FALSE(d.scene->Enabled(d.node('2')));

  // Both nodes already have this mask. The count is 1 because the undo above took the cursor back
  // from 2.
  ASSERT_TRUE(d.access.SetLayers(nullptr, two, d.scene->Layers(d.node('1'))));
  EXPECT_EQ(d.entries(), 1);
}

TEST(PropsAccess, Transforms) {
  AccessDoc d;
  // '4' is 3D and stands between two 2D nodes: it must be skipped without ending the loop.
  const NodeID mixed[] = {NodeOf('1'), NodeOf('4'), NodeOf('2')};
  ASSERT_TRUE(d.access.EditTransform(nullptr, mixed, [](scene::Transform2D& t) { t.Rotation = 0.5f; }));
  EXPECT_EQ(d.entries(), 1);
  EXPECT_EQ(d.scene->Local(d.node('1')).Rotation, 0.5f);
  EXPECT_EQ(d.scene->Local(d.node('2')).Rotation, 0.5f);
  // An edit that changes no number is no entry.
  const NodeID one[] = {NodeOf('1')};
  ASSERT_TRUE(d.access.EditTransform(nullptr, one, [](scene::Transform2D&) {}));
  EXPECT_EQ(d.entries(), 1);

  // 90 typed about y reads back as 90 through the same cache; typing it again is no edit.
  props::EulerCache cache;
  const NodeID world[] = {NodeOf('4')};
  // Component 4 is the angle about y, given in degrees.
  ASSERT_TRUE(d.access.SetTransform3DComponent(nullptr, world, &cache, 4, 90));
  EXPECT_EQ(d.entries(), 2);
  EXPECT_EQ(cache.Get(NodeOf('4'), d.scene->Local3D(d.node('4')).Rotation).Y, 90.0f);
  ASSERT_TRUE(d.access.SetTransform3DComponent(nullptr, world, &cache, 4, 90));
  EXPECT_EQ(d.entries(), 2);
  // A null cache is allowed; component 8 is scale z and needs no angles.
  ASSERT_TRUE(d.access.SetTransform3DComponent(nullptr, world, nullptr, 8, 2));
  EXPECT_EQ(d.scene->Local3D(d.node('4')).Scale.Z, 2.0f);

  // Common values: an unknown first node is skipped; the 3D node does not count in 2D
  // mixing only by space (it supplies nothing here since '2' is first found after it).
  const NodeID common[] = {NodeOf('9'), NodeOf('2'), NodeOf('5')};
  auto c = d.access.CommonTransform(common);
  EXPECT_EQ(c.T.Rotation, 0.5f);
  // Index 2 is rotation: '2' was turned to 0.5 above and '5' was not, while their x positions
  // agree.
  EXPECT_TRUE(c.Mixed[2]);
  EXPECT_FALSE(c.Mixed[0]);
  auto none = d.access.CommonTransform(std::span<const NodeID>{});
  EXPECT_EQ(none.T.Scale.X, 0.0f);
  // '4' is the only 3D node of the three, so the result is its transform alone.
  auto c3 = d.access.CommonTransform3D(mixed);
  EXPECT_EQ(c3.T.Scale.Z, 2.0f);
  // Here the angle is in radians, so the 90 degrees typed above read as half pi. The tolerance is
  // for an angle worked back from the stored quaternion.
  EXPECT_NEAR(c3.Euler.Y, M_PI / 2, 1e-3);
  // '1' is a 2D node and is left out, which leaves the identity transform.
  auto id3 = d.access.CommonTransform3D(one);
  EXPECT_EQ(id3.T.Rotation.W, 1.0f);
  EXPECT_EQ(id3.T.Scale.X, 1.0f);
}

// The cases follow the order of the checks in SpaceLock, the root being named once by its own
// identity and once by the zero one.
TEST(PropsAccess, SpaceLockAndFits) {
  AccessDoc d;
  struct Case {
    NodeID node;
    const char* reason;
  };
  const Case cases[] = {
      {d.scene->ID(d.scene->Root()), "the scene root has no space of its own"},
      {NodeID{}, "the scene root has no space of its own"},
      {NodeOf('9'), "node is not in the scene"},
      {NodeOf('1'), "a node with children keeps its space"},
      {NodeOf('2'), "stage.Sprite is tied to the current space"},
      {NodeOf('4'), ""},
  };
  for (const Case& c : cases) {
    auto [locked, why] = d.access.SpaceLock(c.node);
    EXPECT_EQ(why, c.reason);
    EXPECT_EQ(locked, *c.reason != 0) << c.reason;
  }
  EXPECT_FALSE(d.access.Fits({}, d.sprite()));
  const NodeID twoD[] = {NodeOf('1'), NodeOf('2')};
  // Both nodes carry a sprite already, so having the component does not make a node unfit.
  EXPECT_TRUE(d.access.Fits(twoD, d.sprite()));
  // '4' refuses the 2D sprite, and one refusal is enough for the group.
  const NodeID with3D[] = {NodeOf('1'), NodeOf('4')};
  EXPECT_FALSE(d.access.Fits(with3D, d.sprite()));
}

}  // namespace
