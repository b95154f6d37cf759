// The audio editor's gizmos, overlays and event card. Only the package's own sources (and
// its tests) include this header.
#pragma once

#include <array>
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

// The zone's area: corners 0–3 in outline order, then the middles of the right, left,
// bottom and top edges, as parts 48 + i. (A local rectangle handle: the shared
// eight-handle gizmo is not on this branch's base yet.)
inline constexpr std::array<std::pair<int, int>, 8> kZoneHandles = {
    {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
mathx::Vec2 zoneHandle(const mathx::Rect& r, int i);
// start after handle i was dragged to p: the handle's edges follow, stopping 0.1 short of
// the opposite ones; the other edges stay.
mathx::Rect dragZone(const mathx::Rect& start, int i, mathx::Vec2 p);

class zoneGizmo final : public vorn::editor::core::gizmo::Gizmo {
 public:
  explicit zoneGizmo(const schema::TypeDescriptor* t) : td(t) {}
  void Begin(vorn::editor::core::gizmo::EditCtx* e, vorn::editor::core::gizmo::Hit h) override;
  void Draw(vorn::editor::core::gizmo::DrawCtx* c) override;
  void End(vorn::editor::core::gizmo::EditCtx* e) override;
  std::pair<vorn::editor::core::gizmo::Hit, bool> HitTest(vorn::editor::core::gizmo::HitCtx* c) override;
  void Update(vorn::editor::core::gizmo::EditCtx* e) override;

  const schema::TypeDescriptor* td = nullptr;
  mathx::Rect start{};
  int active = -1;
};

// The node's spatial source and its world position; the zone's area and world matrix.
std::tuple<const AudioSource2D*, mathx::Vec2, bool> sourceAt(scene::Scene* s, vorn::core::ids::NodeID id);
std::tuple<bool, mathx::Rect, mathx::Mat3> zoneOf(scene::Scene* s, vorn::core::ids::NodeID id);
// Every enabled zone's outline.
void drawZones(render::debug::Draw& d, scene::Scene& s, mathx::Color col);

// The card of an audio event data asset: the clip count and the first three clips'
// waveforms with their names.
vorn::editor::core::preview::Built eventCard(vorn::editor::core::preview::Card& card);

}  // namespace vorn::modules::audio::editor
