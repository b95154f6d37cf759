// The move, rotate and scale gizmo of the 3D scene view, as pure functions over values:
// a Frame3 places the gizmo, Hit3 finds the handle under a mouse ray, BeginDrag3 starts a
// drag, Drag3::Update turns each later ray into a world-space change measured from the
// start, and ApplyDelta3 applies that change to one node's local transform as it was at
// the start. Lengths are in world units except sizes, which are viewport pixels turned
// into world units at the pivot's depth. Main thread only; no allocation.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::render::debug {
class Draw;
}

namespace vorn::editor::core::gizmo {

using vorn::core::mathx::Color;
using vorn::core::mathx::Mat4;
using vorn::core::mathx::Quat;
using vorn::core::mathx::Vec3;

// The operation: 0 move, 1 rotate, 2 scale.
enum Op3 : uint8_t { Op3Move = 0, Op3Rotate = 1, Op3Scale = 2 };

// A handle of the gizmo; 0 none.
enum Part3 : uint8_t {
  Part3None = 0,
  Part3X = 1,
  Part3Y = 2,
  Part3Z = 3,
  Part3XY = 4,  // plane with normal Z
  Part3YZ = 5,  // plane with normal X
  Part3ZX = 6,  // plane with normal Y
  Part3Center = 7,
};

// The translated name of the operation, used as the undo label of a drag.
std::string Label(Op3 op);
// The axis index 0..2 of an axis handle, -1 for any other.
int Axis(Part3 p);

struct Frame3 {
  render::view::View View{};
  Vec3 Pivot{};
  Quat Rotation{};  // all zero counts as the identity
  float Size = 0;   // axis length in viewport pixels; 0 or less: 90

  // World axis i (0..2) turned by Rotation, normalised.
  Vec3 Axis(int i) const;
};

struct Colors3 {
  Color X, Y, Z, Center, Hot;
};

struct DrawCtx3 {
  render::debug::Draw* Debug = nullptr;
  Frame3 Frame{};
  Colors3 Colors{};
  Part3 Hot = Part3None;
  Part3 Active = Part3None;  // the handle being dragged
};

struct Snap3 {
  bool Enabled = false;
  float Move = 0;   // world units
  float Angle = 0;  // degrees
  float Scale = 0;  // factor step
};

// The change of a drag in world space.
struct Delta3 {
  Vec3 Move{0, 0, 0};
  Quat Rotate{0, 0, 0, 1};
  Vec3 Scale{1, 1, 1};
};

struct Drag3 {
  Op3 Op = Op3Move;
  Part3 Part = Part3None;
  Vec3 Pivot{};
  Vec3 axis{};    // the dragged axis (axis handles of move and scale)
  Vec3 normal{};  // the drag plane's normal (rotation, planes, centre)
  Vec3 right{};   // the camera's right at the start
  Vec3 start{};   // where the ray first met the drag plane
  float param = 0;   // position along the axis line at the start
  float length = 0;  // the axis length in world units at the start

  // The change from the start of the drag to this ray; false when the ray gives none
  // (parallel to the axis, missing the plane), and the caller keeps the previous pose.
  std::pair<Delta3, bool> Update(Vec3 o, Vec3 d, const Snap3& snap) const;
  // Where the ray meets the plane through Pivot with normal; false when it misses.
  bool grab(Vec3 o, Vec3 d);
};

// The world length that covers n viewport pixels at point p.
float PxToWorld(Vec3 p, float n, const render::view::View& v);
void Draw3(Op3 op, const DrawCtx3* ctx);
Part3 Hit3(Op3 op, Vec3 o, Vec3 d, const Frame3& f);
std::pair<Drag3, bool> BeginDrag3(Op3 op, Part3 part, Vec3 o, Vec3 d, const Frame3& f);
// The node's new local transform from its transform at the start, the pivot, its parent's
// world matrix at the start and the delta.
scene::Transform3D ApplyDelta3(scene::Transform3D t, Vec3 pivot, const Mat4& parent, const Delta3& d);

// Geometry shared by the gizmo's hit tests and drags.
namespace geom3 {
Vec3 camForward(const render::view::View& v);
Vec3 camRight(const render::view::View& v);
Vec3 perpendicular(Vec3 v);
struct RayT {
  bool Hit;
  float T;
};
RayT rayPlane(Vec3 o, Vec3 d, Vec3 q, Vec3 n);
// (ray parameter, distance) of the point nearest to q on the ray.
std::pair<float, float> rayPointDist(Vec3 o, Vec3 d, Vec3 q);
struct LineParams {
  bool Ok;
  float T2;  // parameter on the second line
  float T1;  // parameter on the first line
};
LineParams closestOnLine(Vec3 o1, Vec3 d1, Vec3 o2, Vec3 d2);
std::pair<float, float> raySegment(Vec3 o, Vec3 d, Vec3 s, Vec3 e);
float snapScale(float f, const Snap3& snap);
}  // namespace geom3

}  // namespace vorn::editor::core::gizmo
