// A small 3D scene and a recording host for the 3D view's tests: meshes carry a unit box
// about their world position, sprites a unit rectangle from their origin, and the host keeps its selection
// and the steps it was asked to commit.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/editor/panels/sceneview/controller3d.hpp"
#include "vorn/scene/scene.hpp"

namespace view3d_fixture {

namespace sv = vorn::editor::panels::sceneview;
namespace shape = vorn::editor::core::shape;
namespace mathx = vorn::core::mathx;
using mathx::Vec2;
using mathx::Vec3;
using vorn::core::ids::NodeID;
using vorn::scene::NodeHandle;

struct World {
  std::shared_ptr<vorn::scene::Scene> scene =
      vorn::scene::New(edit_fixture::Types(), nullptr, 0, vorn::scene::Space::ThreeD);
  std::unique_ptr<shape::Registry> reg = shape::NewRegistry();
  float half = 0.5f;  // half the edge of a mesh's box

  World() {
    const auto mesh = scene->Registry()->ByNativeType<stage::Mesh>()->ID;
    const auto sprite = scene->Registry()->ByNativeType<stage::Sprite>()->ID;
    EXPECT_TRUE(reg->Register("test", mesh, [this](vorn::scene::Scene& s, const vorn::asset::Resolver*, NodeHandle n) {
      const Vec3 p = s.World4(n).Translation();
      shape::Shape sh;
      sh.Kind = shape::KindBox;
      sh.Box = {p.Sub({half, half, half}), p.Add({half, half, half})};
      return std::pair{sh, true};
    }));
    EXPECT_TRUE(reg->Register("test", sprite, [](vorn::scene::Scene&, const vorn::asset::Resolver*, NodeHandle) {
      shape::Shape sh;
      sh.Kind = shape::KindRect;
      sh.Local = {0, 0, 1, 1};  // y down from the node's origin
      return std::pair{sh, true};
    }));
  }

  // A 3D node at a position, with a box when boxed.
  NodeHandle node(const char* name, Vec3 at, bool boxed = true, NodeHandle parent = {}) {
    const NodeHandle n = scene->Create3D(parent, name);
    scene->SetPosition3D(n, at);
    if (boxed) {
      EXPECT_TRUE(scene->AddByType(n, scene->Registry()->ByNativeType<stage::Mesh>()->ID));
    }
    return n;
  }
  // A 2D sprite node (under parent, or the root).
  NodeHandle sprite(const char* name, NodeHandle parent = {}) {
    const NodeHandle n = scene->Create2D(parent, name);
    EXPECT_TRUE(scene->AddByType(n, scene->Registry()->ByNativeType<stage::Sprite>()->ID));
    return n;
  }
  NodeID id(NodeHandle n) const { return scene->ID(n); }
};

struct Host : sv::Host3 {
  struct Step {
    std::string label;
    std::vector<vorn::editor::core::props::Transform3DEdit> edits;
  };
  World* w;
  shape::Set set;
  std::vector<NodeID> selection;
  std::vector<Step> steps;
  bool gizmo = true;
  vorn::editor::core::gizmo::Op3 op = vorn::editor::core::gizmo::Op3Move;
  vorn::editor::core::gizmo::Snap3 snap{};

  explicit Host(World& world) : w(&world), set{.Reg = world.reg.get()} {}

  void Commit3D(std::string_view label, std::span<const vorn::editor::core::props::Transform3DEdit> edits) override {
    steps.push_back({std::string(label), {edits.begin(), edits.end()}});
  }
  bool LocalAxes() override { return false; }
  vorn::scene::Scene* Scene() override { return w->scene.get(); }
  void Select(std::span<const NodeID> nodes, bool add) override {
    if (!add) selection.clear();
    for (const NodeID& n : nodes)
      if (std::find(selection.begin(), selection.end(), n) == selection.end()) selection.push_back(n);
  }
  std::span<const NodeID> Selected() override { return selection; }
  const shape::Set& Shapes() override { return set; }
  bool ShowGizmo() override { return gizmo; }
  vorn::editor::core::gizmo::Snap3 Snap3() override { return snap; }
  vorn::editor::core::gizmo::Op3 Tool3() override { return op; }
};

// A camera on +Z looking at the origin over an 800 x 600 view.
inline sv::Controller3 FrontController() {
  sv::Controller3 c = sv::NewController3();
  c.Cam = sv::Camera3D{{0, 0, 0}, 10, 0, 0, 60, false};
  c.SetViewport(800, 600);
  return c;
}

inline Vec2 ScreenOf(const sv::Controller3& c, Vec3 p) {
  const auto s = c.View().WorldToScreen3(p);
  EXPECT_TRUE(s.Visible);
  return s.Point;
}

// Pointer scripts for one frame each.
inline sv::Input3 Hover(Vec2 at) {
  sv::Input3 in;
  in.Mouse = at;
  in.Hovered = true;
  return in;
}
inline sv::Input3 Press(Vec2 at, int button = 0) {
  sv::Input3 in = Hover(at);
  in.Down[button] = in.Pressed[button] = true;
  return in;
}
inline sv::Input3 Hold(Vec2 at, int button = 0) {
  sv::Input3 in = Hover(at);
  in.Down[button] = true;
  return in;
}

}  // namespace view3d_fixture
