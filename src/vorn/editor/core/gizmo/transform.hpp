// The built-in gizmo of the 2D scene view's move, rotate and scale tools: arrows, a
// rotation ring or scale handles at the pivot, hit-tested in physical pixels; a drag
// writes every target's local transform live and commits them as SetTransform commands.
#pragma once

#include "vorn/editor/core/gizmo/gizmo.hpp"

namespace vorn::editor::core::gizmo {

// Handles of the transform gizmo.
inline constexpr Part PartMoveX = 1, PartMoveY = 2, PartMoveFree = 3, PartRotate = 4, PartScaleX = 5,
                      PartScaleY = 6, PartScaleAll = 7;
enum TransformMode : uint8_t { ModeMove = 0, ModeRotate = 1, ModeScale = 2 };

class Transform final : public Gizmo {
 public:
  uint8_t Mode = ModeMove;

  void Begin(EditCtx* e, Hit h) override;
  void Draw(DrawCtx* c) override;
  void End(EditCtx* e) override { Commit(e); }
  std::pair<Hit, bool> HitTest(HitCtx* c) override;
  void Update(EditCtx* e) override;

  // The axes of the current mode for a pivot rotation.
  std::pair<Vec2, Vec2> Axes(float rotation) const;
};

}  // namespace vorn::editor::core::gizmo
