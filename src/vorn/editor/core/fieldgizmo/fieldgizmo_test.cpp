// Field gizmos: one gizmo per component type with hinted fields, handle positions in
// local and world space, drags that write the field inside the drag's transaction, and a
// second gizmo for the same type refused.
#include "vorn/editor/core/fieldgizmo/fieldgizmo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::fieldgizmo {
namespace {

struct Hinted {
  vorn::core::mathx::Vec2 spot;
  float reach;
  vorn::core::mathx::Vec2 push;
  static void vorn_fields(schema::FieldList<Hinted>& f) {
    VORN_FIELD(spot, "spot,gizmo=point");
    VORN_FIELD(reach, "reach,gizmo=radius");
    VORN_FIELD(push, "push,gizmo=vector");
  }
};

class FieldGizmos : public ::testing::Test, public history::Target {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene::RegisterComponent<Hinted>(*types, {schema::Name("test.Hinted")}));
    s = scene::New(types);
    node = s->Create2D(s->Root(), "n");
    rec = scene::Add<Hinted>(*s, node);
    *rec = {{1, 0}, 2, {10, 0}};
    type = s->Registry()->ByNativeType<Hinted>()->ID;
    ed.Types = types;
  }
  scene::Scene* Scene() override { return s.get(); }
  Shape shape(size_t i, float k = 1) {
    std::vector<Field> list;
    collect(*s, node, type, false, list);
    EXPECT_EQ(list.size(), 3u);
    return shapeOf(*s, node, list.at(i), k).first;
  }
  // Drags handle part from the node's position to the world point; returns the commit's steps.
  void drag(gizmo::Part part, Vec2 to) {
    Gizmo g(&ed, type, false);
    auto e = gizmo::NewEdit(s.get(), {s->ID(node)}, s->ID(node), s->WorldPosition(node), {});
    auto tx = h.Begin("Edit");
    e->Tx = tx.get();
    g.Begin(e.get(), {part, 0});
    e->Mouse = to;
    g.Update(e.get());
    g.End(e.get());
    ASSERT_FALSE(e->Err) << e->Err.Text();
    tx->Commit();
  }

  std::shared_ptr<scene::Types> types = scene::NewTypes(schema::NewRegistry());
  std::unique_ptr<scene::Scene> s;
  scene::NodeHandle node;
  Hinted* rec = nullptr;
  uint64_t type = 0;
  context::Editor ed;
  history::History h{this};
};

TEST_F(FieldGizmos, OneGizmoPerTypeAndASecondRefused) {
  gizmo::Registry reg;
  ASSERT_TRUE(Register(ed, reg));
  std::vector<int> seen;
  reg.Each(s.get(), node, [&](gizmo::Gizmo&) { seen.push_back(1); });
  EXPECT_EQ(seen.size(), 1u);
  gizmo::Registry again;
  ASSERT_TRUE(Register(ed, again));
  EXPECT_FALSE(again.Register(type, std::make_shared<Gizmo>(&ed, type, false)));
}

TEST_F(FieldGizmos, HandlesFollowTheNodesMatrix) {
  s->SetLocal(node, {{10, 5}, std::numbers::pi_v<float> / 2, {1, 1}});
  const Shape p = shape(0);
  EXPECT_NEAR(p.Handle.X, 10, 1e-5);
  EXPECT_NEAR(p.Handle.Y, 6, 1e-5);
  s->SetLocal(node, {{0, 0}, 0, {3, 1}});
  EXPECT_NEAR(shape(1).Radius, 6, 1e-5);
  s->SetLocal(node, {{0, 0}, 0, {1, 1}});
  EXPECT_NEAR(shape(2, 0.1f).Handle.X, 1, 1e-5);
}

TEST_F(FieldGizmos, DragsWriteTheFieldInItsOwnUnits) {
  s->SetLocal(node, {{0, 0}, 0, {3, 1}});
  drag(kFirstPart + 1, {9, 0});
  EXPECT_NEAR(rec->reach, 3, 1e-5);
  s->SetLocal(node, {{0, 0}, 0, {1, 1}});
  drag(kFirstPart + 2, {2, 0});
  EXPECT_NEAR(rec->push.X, 20, 1e-4);
  drag(kFirstPart, {4, 5});
  EXPECT_NEAR(rec->spot.Y, 5, 1e-5);
  EXPECT_EQ(h.Cursor(), 3);
}

// The "Fields" layer draws every active node's shapes: a cross at the point, a circle for
// the radius, an arrow for the vector; a disabled node draws nothing.
TEST_F(FieldGizmos, TheFieldsLayerDrawsEveryActiveNodesShapes) {
  gizmo::Registry reg;
  ASSERT_TRUE(Register(ed, reg));
  const context::VectorLayer* layer = nullptr;
  for (const auto& l : ed.Vectors)
    if (l.ID == "fields") layer = &l;
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->Title.Key, "editor.fieldgizmo.fields");
  EXPECT_EQ(layer->Title.En, "Fields");
  EXPECT_TRUE(ed.Overlay.On("vectors.fields")) << "shown with the vectors";
  // A second node under the first, with its own values.
  auto child = s->Create2D(node, "c");
  *scene::Add<Hinted>(*s, child) = {{0, 3}, 1, {0, 4}};
  std::vector<std::pair<Vec2, Vec2>> lines;
  context::VectorSink sink;
  sink.Line = [&](Vec2 a, Vec2 b, context::VectorSink::Colour) { lines.emplace_back(a, b); };
  sink.Scene = s.get();
  sink.Px = 0.5f;
  s->UpdateTransforms();  // the view's frame has run its transform pass
  layer->Draw(sink);
  auto touches = [&](Vec2 p) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
      return (l.first.Sub(p).Len() < 1e-4f) || (l.second.Sub(p).Len() < 1e-4f);
    });
  };
  // The cross of the first node's point (1, 0) spans 5 screen pixels each way.
  EXPECT_TRUE(touches({1 - 2.5f, 0}) && touches({1 + 2.5f, 0}));
  // The child's arrow starts at its origin (the parent's) and ends at (0, 4).
  EXPECT_TRUE(touches({0, 4}));
  const size_t both = lines.size();
  // Two circles of 32 segments, two crosses, two arrows with their heads.
  EXPECT_GT(both, 2u * 32 + 2 * 2 + 2);
  s->SetEnabled(child, false);
  s->UpdateTransforms();
  lines.clear();
  layer->Draw(sink);
  EXPECT_LT(lines.size(), both);
  EXPECT_FALSE(touches({0, 4}));
  lines.clear();
  sink.Scene = nullptr;
  layer->Draw(sink);
  EXPECT_TRUE(lines.empty());
}

TEST(FieldSnaps, GridAndAngle) {
  const Vec2 g = snapGrid({0.74f, -0.75f}, 0.5f);
  EXPECT_FLOAT_EQ(g.X, 0.5f);
  EXPECT_FLOAT_EQ(g.Y, -1);
  const float a = 40 * std::numbers::pi_v<float> / 180;
  const Vec2 v = snapAngle({std::cos(a) * 2, std::sin(a) * 2}, 0.2617994f);
  EXPECT_NEAR(std::atan2(v.Y, v.X) * 180 / std::numbers::pi_v<float>, 45, 1e-3);
  EXPECT_NEAR(v.Len(), 2, 1e-5);
}

}  // namespace
}  // namespace vorn::editor::core::fieldgizmo
