// The gameplay editor part's record and what its files share. Main thread only.
#pragma once

#include <memory>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::ext::inspect {
class Custom;
}

namespace vorn::modules::gameplay::editor {

namespace errs = vorn::core::errs;
using EditorCtx = vorn::editor::core::context::Editor;
using vorn::core::mathx::Color;
namespace gizmo = vorn::editor::core::gizmo;
namespace shape = vorn::editor::core::shape;

struct plugin {
  EditorCtx* ed = nullptr;
  // The profiler section's counters at its previous draw, and the service they came from.
  Stats last{};
  const void* lastService = nullptr;

  void sceneOverlay(const shape::OverlayCtx& c);
  void gameOverlay(const shape::OverlayCtx& c);
  void profile(EditorCtx& e);
};

// The area gizmo of one component type, parts 60 to 67.
std::shared_ptr<gizmo::Gizmo> newAreaGizmo(const schema::TypeDescriptor* td, Color col, bool knockback);
// The knockback arrow of a hit box: the shaft and the two head strokes, or nothing.
void drawKnockback(gizmo::DrawCtx* c, scene::Scene& s, scene::NodeHandle n);

std::shared_ptr<const vorn::editor::ext::inspect::Custom> motionInspector();
std::shared_ptr<const vorn::editor::ext::inspect::Custom> healthInspector();
std::shared_ptr<const vorn::editor::ext::inspect::Custom> fsmInspector();

// The per-step rates of the profiler section between two counter records; 0 without
// steps and, when a counter went down (a new play world), 0 for that draw.
struct rates {
  double controllers = 0, casts = 0;
};
rates stepRates(const Stats& last, const Stats& now);

}  // namespace vorn::modules::gameplay::editor
