// The scene view's own 3D camera: it orbits a target point, pans, dollies and frames a
// box, and turns itself into a render view. It belongs to the editor only (it is no scene
// node) and is stored per scene document, so every open scene keeps its own viewpoint.
// Fields may hold any value: every derived quantity sanitises them.
#pragma once

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::editor::panels::sceneview {

using vorn::core::mathx::Mat4;
using vorn::core::mathx::Quat;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Vec3;

struct Camera3D {
  Vec3 Target{};
  float Distance = 0;  // world units from Target to the eye
  float Yaw = 0;       // about world +Y, radians
  float Pitch = 0;     // about the camera's X after the yaw; negative looks down
  float FOV = 0;       // vertical, degrees
  bool Ortho = false;

  Quat Rotation() const;
  Vec3 Position() const;
  Vec3 Forward() const;
  Vec3 Right() const;
  Vec3 Up() const;
  Mat4 Eye() const;
  float WorldPerPixel(float height) const;
  // The render view over a viewport in target pixels, labelled "perspective" or "ortho".
  render::view::View View(Rect viewport) const;

  void Orbit(float dx, float dy);
  void Pan(float dx, float dy, float height);
  void Dolly(float steps);
  void Frame(Vec3 min, Vec3 max);

  // Sanitised values.
  float dist() const;
  float fov() const;
  struct Clip {
    float Near, Far;
  };
  Clip clip() const;
  float halfHeight() const;
};

Camera3D DefaultCamera3D();

}  // namespace vorn::editor::panels::sceneview
