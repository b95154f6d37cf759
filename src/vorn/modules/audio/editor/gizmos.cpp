// The scene-view pieces of the audio editor: the gizmo of a spatial source's minimum and
// maximum distance, the zone's eight-handle area gizmo, the "audio.ranges" overlays of the
// scene and game views, and the thumbnail card of audio events.
#include <algorithm>
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/gizmo/rect.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/audio/editor/gizmos.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::audio::editor {

namespace gz = vorn::editor::core::gizmo;
namespace shape = vorn::editor::core::shape;
using mathx::Color;
using mathx::Vec2;

namespace {
// Gives the audio components their scene-view drawings and drags. The range gizmo looks its source
// up through sourceAt in Draw, HitTest and Update, so it holds no component pointer between calls.
// A drag runs from HitTest to Begin, which stores the chosen part in the edit context, and then to
// Update, which writes the field through setFloat. The zone gizmo only supplies settings and
// callbacks to the shared rectangle gizmo. The two overlays are read-only, obey one switch and
// share drawZones, while the event card works from the asset's text alone.
constexpr Color kRangeColour{0.45f, 0.85f, 1.0f, 0.9f};
constexpr Color kRangeFar{0.45f, 0.85f, 1.0f, 0.45f};
constexpr Color kZoneColour{0.65f, 0.55f, 1.0f, 0.85f};

// The result is compared with pixel distances, so it grows with the display scale: a scale of 2
// gives 18. A scale of zero or less falls back to 9, which keeps the handles pickable.
float pickRadius(const gz::Space& sp) { return sp.Scale > 0 ? 9 * sp.Scale : 9; }

// A step of zero or less counts as no snapping. With a step of 0.5, 1.26 becomes 1.5.
float snapped(const gz::EditCtx* e, float v) {
  return e->Snap.Enabled && e->Snap.Move > 0 ? gz::SnapStep(v, e->Snap.Move) : v;
}

// Writes through the edit context instead of the component, so the change belongs to the running
// edit. A null descriptor or an unknown field name makes this a silent no-op.
void setFloat(gz::EditCtx* e, const schema::TypeDescriptor* td, std::string_view field, float v) {
  const schema::FieldDescriptor* f = td != nullptr ? td->Field(field) : nullptr;
  if (f == nullptr) return;
  gz::SetProperty(e, td->ID, f, schema::Value{.Kind = schema::Kind::Float32, .F = double(v)});
}
}  // namespace

// ---- the source's distances ---------------------------------------------------------------

std::tuple<const AudioSource2D*, Vec2, bool> sourceAt(scene::Scene* s, vorn::core::ids::NodeID id) {
  // The flag is true only for a live node with a source whose Spatial is set. In every other case
  // the pointer is null, so callers must test the flag before using it.
  if (s == nullptr) return {nullptr, {}, false};
  const scene::NodeHandle n = s->Handle(id);
  if (!s->IsAlive(n)) return {nullptr, {}, false};
  const AudioSource2D* src = scene::Get<AudioSource2D>(*s, n);
  if (src == nullptr || !src->Spatial) return {nullptr, {}, false};
  // Mapping the origin yields just the node's world position. The distances are not passed through
  // this matrix, so the node's scale does not change the circles.
  const mathx::Mat3 w = s->World(n);
  return {src, w.Apply({0, 0}), true};
}

void rangeGizmo::Draw(gz::DrawCtx* c) {
  auto [src, at, ok] = sourceAt(c->Scene, c->Node);
  if (!ok) return;
  c->Circle(at, src->MinDistance, kRangeColour);
  c->Circle(at, src->MaxDistance, kRangeFar);
  // Both handles lie on the world's +X side even when the node is rotated. HitTest computes the
  // same points, so the two must change together.
  c->FillHandle({at.X + src->MinDistance, at.Y}, 7, c->ColorOf(40, kRangeColour));
  c->FillHandle({at.X + src->MaxDistance, at.Y}, 7, c->ColorOf(41, kRangeColour));
}

std::pair<gz::Hit, bool> rangeGizmo::HitTest(gz::HitCtx* c) {
  auto [src, at, ok] = sourceAt(c->Scene, c->Node);
  if (!ok) return {{}, false};
  const float radius = pickRadius(c->Space);
  gz::Hit best{};
  bool found = false;
  const std::array<std::pair<gz::Part, float>, 2> handles = {{{40, src->MinDistance}, {41, src->MaxDistance}}};
  for (const auto& [part, r] : handles) {
    const Vec2 px = c->Space.ToPixels({at.X + r, at.Y});
    const float d = std::hypot(px.X - c->MousePx.X, px.Y - c->MousePx.Y);
    // The <= lets the later handle win a tie. With both distances at 2 the handles coincide and
    // part 41 is taken, which can be dragged outwards, whereas the minimum is held below the
    // maximum.
    if (d <= radius && (!found || d <= best.Dist)) {
      best = {part, d};
      found = true;
    }
  }
  return {best, found};
}

// Update chooses the field by e->Part, so Begin has to run before it.
void rangeGizmo::Begin(gz::EditCtx* e, gz::Hit h) {
  e->Part = h.Part;
  active = h.Part;
}

void rangeGizmo::End(gz::EditCtx*) { active = 0; }

void rangeGizmo::Update(gz::EditCtx* e) {
  auto [src, at, ok] = sourceAt(e->Scene, e->Node);
  if (!ok) return;
  // The distance is measured from the source's centre, so the pointer may leave the X axis during
  // a drag. Snapping comes before the limits below, so a limited value can lie off the grid.
  const float d = snapped(e, std::hypot(e->Mouse.X - at.X, e->Mouse.Y - at.Y));
  // The two distances stay 0.1 apart: with a maximum of 6, a minimum dragged to 9 stops at 5.9,
  // and with a minimum of 2, a maximum dragged to 1 stops at 2.1. The inner max keeps the clamp's
  // upper bound from falling below its lower one: a maximum of 0.05 would otherwise give -0.05.
  if (e->Part == 40)
    setFloat(e, td, "minDistance", std::clamp(d, 0.0f, std::max(src->MaxDistance - 0.1f, 0.0f)));
  else if (e->Part == 41)
    setFloat(e, td, "maxDistance", std::max(d, src->MinDistance + 0.1f));
}

// ---- the zone's area ----------------------------------------------------------------------

std::shared_ptr<gz::Gizmo> newZoneGizmo(const schema::TypeDescriptor* td) {
  gz::RectSpec sp;
  // The eight handles take parts from 48 upwards, clear of the range gizmo's 40 and 41.
  sp.First = 48;
  // An edge dragged past the opposite one stops at this size, so the area never flips.
  sp.MinSize = 0.1f;
  sp.HandlePx = 7;
  sp.PickPx = 9;
  sp.Col = kZoneColour;
  // The area is edited in the node's own axes: on a node at the origin scaled by 2, dragging the
  // right edge to world X 10 gives a width of 5.
  sp.Local = true;
  sp.Read = [](scene::Scene& s, scene::NodeHandle n) -> std::pair<mathx::Rect, bool> {
    const AudioZone2D* z = scene::Get<AudioZone2D>(s, n);
    return z != nullptr ? std::pair{z->Area, true} : std::pair{mathx::Rect{}, false};
  };
  sp.Write = gz::RectField(td, "area");
  return std::make_shared<gz::RectGizmo>(std::move(sp));
}

// ---- overlays -----------------------------------------------------------------------------

void drawZones(render::debug::Draw& d, scene::Scene& s, Color col) {
  scene::storeOf<AudioZone2D>(s)->Each([&](scene::NodeHandle n, AudioZone2D* z) {
    if (!s.EffectiveEnabled(n)) return;
    const mathx::Mat3 w = s.World(n);
    const mathx::Rect a = z->Area;
    // Each corner is transformed on its own, so a rotated node shows a rotated outline and not its
    // bounding box.
    const std::array<Vec2, 4> pts = {w.Apply({a.X, a.Y}), w.Apply({a.X + a.W, a.Y}), w.Apply({a.X + a.W, a.Y + a.H}),
                                     w.Apply({a.X, a.Y + a.H})};
    // The modulo closes the outline by joining corner 3 to corner 0.
    for (size_t i = 0; i < 4; ++i) d.Line(pts[i], pts[(i + 1) % 4], col);
  });
}

void plugin::sceneOverlay(const shape::OverlayCtx& c) {
  // The game view is turned away here because gameOverlay serves it. The null test of ed must stay
  // ahead of the switch lookup, which dereferences it.
  if (c.Mode3D || c.Game || c.Debug == nullptr || c.Scene == nullptr || ed == nullptr ||
      !ed->Overlay.On("audio.ranges"))
    return;
  const Color col{0.7f, 0.7f, 0.7f, 0.3f};
  drawZones(*c.Debug, *c.Scene, col);
  scene::Scene& s = *c.Scene;
  scene::storeOf<AudioSource2D>(s)->Each([&](scene::NodeHandle n, AudioSource2D* src) {
    if (!src->Spatial || !s.EffectiveEnabled(n)) return;
    c.Debug->Circle(s.World(n).Apply({0, 0}), src->MaxDistance, 48, col);
  });
}

void plugin::gameOverlay(const shape::OverlayCtx& c) {
  if (c.Mode3D || c.Debug == nullptr || ed == nullptr || !ed->Overlay.On("audio.ranges")) return;
  // Without an audio service in the world nothing is drawn, the zones included.
  Service* svc = Service::Of(c.World);
  if (svc == nullptr) return;
  const Vec2 l = svc->Listener();
  c.Debug->Cross(l, 12 * c.Px, {0.4f, 1.0f, 0.6f, 0.9f});
  svc->EachVoice([&](const VoiceInfo& v) {
    if (!v.Spatial) return;
    // Opacity follows the gain but never drops below 0.25, so silent voices stay visible: a gain
    // of 0.5 gives 0.625, and gains above 1 count as 1.
    const Color col{1.0f, 0.75f, 0.3f, 0.25f + 0.75f * std::min(v.Gain, 1.0f)};
    c.Debug->Circle(v.Position, 6 * c.Px, 16, col);
    c.Debug->Line(v.Position, l, col);
  });
  if (c.Scene != nullptr) drawZones(*c.Debug, *c.Scene, kZoneColour);
}

// ---- the event card -----------------------------------------------------------------------

vorn::editor::core::preview::Built eventCard(vorn::editor::core::preview::Card& card) {
  // A false first value means the card is not handled here, as with text that does not parse or
  // has another type. Once the type matches, the result is always handled, with or without an
  // error.
  if (!card.Source) return {false, {}};
  auto doc = format::vntext::Parse(*card.Source, card.Entry.Source);
  if (!doc) return {false, {}};
  const format::vntext::Value* type = doc->Attr("type");
  if (type == nullptr || type->Str() != "audio.AudioEvent") return {false, {}};
  // Empty variants name no clip: they are neither counted nor drawn.
  std::vector<std::string_view> clips;
  if (const format::vntext::Value* vs = doc->Field("variants"); vs != nullptr && vs->Kind() == format::vntext::KindList)
    for (const auto& v : vs->List()) {
      const std::string_view text = v.Str();
      if (!text.empty() && text.find_first_not_of('0') != std::string_view::npos) clips.push_back(text);
    }
  // The count covers all named clips although at most three are drawn, so an event with five says
  // 5.
  card.Label(4, 2, "EVENT / " + std::to_string(clips.size()) + " clips", true);
  for (size_t i = 0; i < clips.size() && i < 3; ++i) {
    auto id = vorn::core::ids::ParseAssetID(clips[i]);
    // An identifier that does not parse ends the card with its error. Only the clips that would be
    // drawn are checked.
    if (!id) return {true, id.error()};
    // The strips start at 29, 65 and 101 and are 20 high; each name is written 13 above its strip.
    const int top = 29 + 36 * int(i);
    const format::image::Rect r{3, top, 125, top + 20};
    auto [path, err] = card.Blit(*id, r);
    // A clip without a waveform (not imported yet, or gone) gets a placeholder strip, so
    // that a valid event never shows a failed card.
    if (err) card.Image.Fill(r, {60, 66, 74, 255});
    // Without a path the name is the first eight characters of the identifier. The folder is cut
    // before the extension, so a dot in a folder name does no harm: "sfx/v1.2/boom.wav" becomes
    // "boom". A leading dot is kept.
    std::string base = path.empty() ? std::string(clips[i].substr(0, 8)) : path;
    if (const size_t slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    card.Label(4, 16 + 36 * int(i), base, false);
  }
  return {true, {}};
}

}  // namespace vorn::modules::audio::editor
