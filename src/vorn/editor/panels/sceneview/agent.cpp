// The coding agent over the 2D view: a marker above the node it last reported working on,
// an outline pushed out around the nodes it selected, and the fading ghosts of the nodes
// it removed.
#include <cmath>

#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/sceneview/pick2d.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/presence/presence.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

// How long a report keeps the marker up, and a removal its ghost, in seconds.
constexpr double kMarkerLife = 5;
constexpr double kGhostLife = 2;

}  // namespace

// Takes the first present agent called "agent" whose report is younger than kMarkerLife. It draws
// nothing unless that report names this document and a node that is still alive.
void Panel::agentMarker(docns::SceneDocument& doc) {
  ui::core::Context* ui = UI();
  if (viewMode_ != Mode2DView || d_.Presence == nullptr || ui == nullptr || cur_ == nullptr || cur_->Scene == nullptr)
    return;
  const double now = f_ != nullptr ? f_->Now : 0;
  const Presence::Agent* who = nullptr;
  for (const auto& a : d_.Presence->Present())
    if (a.Name == "agent" && now - a.At < kMarkerLife) {
      who = &a;
      break;
    }
  if (who == nullptr || who->Spot.Doc != doc.Path) return;
  scene::Scene& s = *cur_->Scene;
  const scene::NodeHandle h = s.Handle(who->Spot.Node);
  if (who->Spot.Node.IsZero() || !s.IsAlive(h)) return;
  // Bounds are measured from world transforms, so these must be current or the marker would trail
  // a node that has just moved.
  s.UpdateTransforms();
  const Box2 b = Bounds(s, shapes(), h);
  const float mid = (b.Min.X + b.Max.X) / 2;
  const Vec2 lo = ScreenAt(mid, b.Min.Y), hi = ScreenAt(mid, b.Max.Y);
  // Both edges are projected and the one higher on screen wins: with lo.Y 200 and hi.Y 120 the
  // marker's top lands at 96.
  const Vec2 top = lo.Y < hi.Y ? lo : hi;
  ui->PushClip(rect_);
  // Half of the 18 width centres the marker, and 24 up leaves a gap of 6 above the edge.
  ui::widgets::presence::Marker(*ui, top.X - 9, top.Y - 24, 18, 18, now - who->At);
  ui->PopClip();
}

void Panel::drawAgent(scene::Scene& s, render::debug::Draw& dbg) {
  docns::SceneDocument* d = doc();
  ui::core::Context* ui = UI();
  if (d == nullptr || ui == nullptr) return;
  const auto& theme = ui->Theme.Agent;
  const float zoom = d->View.Camera.Zoom;
  if (d_.AgentSel != nullptr) {
    agentNodes_.clear();
    for (const auto& it : d_.AgentSel->Items())
      if (it.Doc == d->ID) agentNodes_.push_back(it.Node);
    // Dividing by the zoom keeps the gap equal on screen: at zoom 60 it is 0.05 world units. A
    // zoom of zero falls back to 3 instead of dividing.
    const float off = zoom > 0 ? 3 / zoom : 3;
    const auto set = shapes();
    for (ids::NodeID id : agentNodes_) {
      const scene::NodeHandle h = s.Handle(id);
      if (!s.IsAlive(h)) continue;
      Quad4 q;
      if (!Quad(s, set, h, q)) continue;
      // Opposite corners give the centre, also for a rotated quad.
      const Vec2 c = q[0].Add(q[2]).Scale(0.5f);
      for (Vec2& p : q) {
        const Vec2 dir = p.Sub(c);
        const float len = dir.Len();
        // A corner that coincides with the centre has no direction and stays put, which avoids a
        // division by zero.
        if (len > 0) p = p.Add(dir.Scale(off / len));
      }
      for (int i = 0; i < 4; ++i) dbg.Line(q[i], q[(i + 1) % 4], theme.Presence);
    }
  }
  if (d_.Presence == nullptr) return;
  const double now = f_ != nullptr ? f_->Now : 0;
  for (const auto& fl : d_.Presence->Flashes()) {
    const double age = now - fl.At;
    // Ages outside 0 to kGhostLife are dropped, so the fade factor below stays above 0 and at most
    // 1; at 0.5 seconds it is 0.75.
    if (fl.Kind != 2 || fl.Spot.Doc != d->Path || age < 0 || age >= kGhostLife) continue;
    vorn::core::mathx::Color col = theme.DiffRemove;
    col.A *= float(1 - age / kGhostLife);
    const Rect& g = fl.Ghost;
    const Vec2 a{g.X, g.Y}, b{g.X + g.W, g.Y}, c{g.X + g.W, g.Y + g.H}, e{g.X, g.Y + g.H};
    dbg.Line(a, b, col);
    dbg.Line(b, c, col);
    dbg.Line(c, e, col);
    dbg.Line(e, a, col);
    dbg.Line(a, c, col);
    dbg.Line(b, e, col);
  }
}

}  // namespace vorn::editor::panels::sceneview
