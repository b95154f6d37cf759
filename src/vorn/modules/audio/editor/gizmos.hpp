// The audio editor's gizmos, overlays and event card. Only the package's own sources (and
// its tests) include this header.
#pragma once

#include <array>
#include <memory>
#include <tuple>
#include <utility>

#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/modules/audio/editor/parts.hpp"

namespace vorn::editor::core::preview {
struct Card;
struct Built;
}  // namespace vorn::editor::core::preview
namespace vorn::render::debug {
class Draw;
}

namespace vorn::modules::audio::editor {

// A spatial source's distances: handles 40 (minimum) and 41 (maximum) on the +X side.
class rangeGizmo final : public vorn::editor::core::gizmo::Gizmo {
 public:
  explicit rangeGizmo(const schema::TypeDescriptor* t) : td(t) {}
  void Begin(vorn::editor::core::gizmo::EditCtx* e, vorn::editor::core::gizmo::Hit h) override;
  void Draw(vorn::editor::core::gizmo::DrawCtx* c) override;
  void End(vorn::editor::core::gizmo::EditCtx* e) override;
  std::pair<vorn::editor::core::gizmo::Hit, bool> HitTest(vorn::editor::core::gizmo::HitCtx* c) override;
  void Update(vorn::editor::core::gizmo::EditCtx* e) override;

  const schema::TypeDescriptor* td = nullptr;
  vorn::editor::core::gizmo::Part active = 0;
};

// The zone's area: the shared eight-handle rectangle gizmo over the zone's local Area,
// its handles parts 48 to 55.
std::shared_ptr<vorn::editor::core::gizmo::Gizmo> newZoneGizmo(const schema::TypeDescriptor* td);

// The node's spatial source and its world position.
std::tuple<const AudioSource2D*, mathx::Vec2, bool> sourceAt(scene::Scene* s, vorn::core::ids::NodeID id);
// Every enabled zone's outline.
void drawZones(render::debug::Draw& d, scene::Scene& s, mathx::Color col);

// The card of an audio event data asset: the clip count and the first three clips'
// waveforms with their names.
vorn::editor::core::preview::Built eventCard(vorn::editor::core::preview::Card& card);

}  // namespace vorn::modules::audio::editor
