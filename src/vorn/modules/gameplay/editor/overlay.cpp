// The gameplay areas over the scene view (dim, every area) and over the game and scene
// views (in colour: zones, active hit and hurt boxes, health bars), and the profiler
// section's rates and totals.
#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/gameplay/editor/plugin.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::gameplay::editor {

namespace {

constexpr Color kAreaDim{0.7f, 0.7f, 0.7f, 0.3f}, kAreaHit{0.95f, 0.3f, 0.3f, 0.9f},
    kAreaHurt{0.3f, 0.9f, 0.45f, 0.9f}, kAreaKill{0.85f, 0.2f, 0.6f, 0.9f}, kAreaCheck{0.35f, 0.7f, 1.0f, 0.9f},
    kAreaPickup{1.0f, 0.8f, 0.2f, 0.9f}, kBarBack{0.85f, 0.25f, 0.25f, 1.0f}, kBarFill{0.3f, 0.85f, 0.4f, 1.0f};

void areaOutline(render::debug::Draw& d, const Rect& r, Color c, const Mat3& m) {
  const Vec2 p[4] = {m.Apply({r.X, r.Y}), m.Apply({r.X + r.W, r.Y}), m.Apply({r.X + r.W, r.Y + r.H}),
                     m.Apply({r.X, r.Y + r.H})};
  for (int i = 0; i < 4; ++i) d.Line(p[i], p[(i + 1) % 4], c);
}

// Outlines every enabled component of T whose area the read function gives.
template <class T, class Read>
void eachArea(render::debug::Draw& d, scene::Scene& s, Read&& read, Color c) {
  auto* store = scene::storeOf<T>(s);
  if (store == nullptr) return;
  store->Each([&](scene::NodeHandle n, T* comp) {
    auto [r, ok] = read(*comp);
    if (!ok || !s.EffectiveEnabled(n)) return;
    areaOutline(d, r, c, s.World(n));
  });
}

template <class T>
std::pair<Rect, bool> wholeArea(const T& c) {
  return {c.Area, true};
}
template <class T>
std::pair<Rect, bool> activeArea(const T& c) {
  return {c.Area, c.Active};
}

void zones(render::debug::Draw& d, scene::Scene& s, bool dim) {
  eachArea<KillZone2D>(d, s, wholeArea<KillZone2D>, dim ? kAreaDim : kAreaKill);
  eachArea<Checkpoint2D>(d, s, wholeArea<Checkpoint2D>, dim ? kAreaDim : kAreaCheck);
  eachArea<Pickup2D>(d, s, wholeArea<Pickup2D>, dim ? kAreaDim : kAreaPickup);
}

}  // namespace

void plugin::sceneOverlay(const shape::OverlayCtx& c) {
  if (c.Mode3D || c.Game || c.Debug == nullptr || c.Scene == nullptr || ed == nullptr) return;
  if (!ed->Overlay.On("gameplay.areas")) return;
  zones(*c.Debug, *c.Scene, true);
  eachArea<Hitbox2D>(*c.Debug, *c.Scene, wholeArea<Hitbox2D>, kAreaDim);
  eachArea<Hurtbox2D>(*c.Debug, *c.Scene, wholeArea<Hurtbox2D>, kAreaDim);
}

void plugin::gameOverlay(const shape::OverlayCtx& c) {
  if (c.Mode3D || c.Debug == nullptr || c.Scene == nullptr || ed == nullptr) return;
  if (!ed->Overlay.On("gameplay.areas")) return;
  render::debug::Draw& d = *c.Debug;
  scene::Scene& s = *c.Scene;
  zones(d, s, false);
  eachArea<Hurtbox2D>(d, s, activeArea<Hurtbox2D>, kAreaHurt);
  eachArea<Hitbox2D>(d, s, activeArea<Hitbox2D>, kAreaHit);
  auto* store = scene::storeOf<Health>(s);
  if (store == nullptr) return;
  store->Each([&](scene::NodeHandle n, Health* h) {
    if (!s.EffectiveEnabled(n) || h->Max <= 0) return;
    const Mat3 m = s.World(n);
    const float x = m.M[6], y = m.M[7] - 0.9f;
    const float f = std::clamp(float(h->Current) / float(h->Max), 0.0f, 1.0f);
    d.Line({x - 0.4f, y}, {x + 0.4f, y}, kBarBack);
    d.Line({x - 0.4f, y}, {x - 0.4f + 0.8f * f, y}, kBarFill);
  });
}

rates stepRates(const Stats& last, const Stats& now) {
  // A new play world's service starts from zero: a counter below the last one means the
  // last record belongs to another service, and the rates of this draw are 0.
  if (now.Steps < last.Steps || now.Controllers < last.Controllers || now.Casts < last.Casts) return {};
  const uint64_t s = now.Steps - last.Steps;
  if (s == 0) return {};
  return {double(now.Controllers - last.Controllers) / double(s), double(now.Casts - last.Casts) / double(s)};
}

void plugin::profile(EditorCtx& e) {
  if (e.UI == nullptr) return;
  namespace wd = vorn::ui::widgets;
  Service* svc = e.Docs != nullptr ? Of(e.Docs->ActiveWorld()) : nullptr;
  if (svc == nullptr) {
    wd::LabelDim(*e.UI, i18n::Tr("i18n.gameplay.gameplay_runs_only_in_play", "Gameplay runs only in Play"));
    return;
  }
  const Stats now = svc->Stats();
  // Another service than the one the last record came from starts the rates again.
  const rates r = svc == lastService ? stepRates(last, now) : rates{};
  wd::Label(*e.UI, i18n::Tr("i18n.gameplay.profile_controllers", "Controllers {controllers} per step, casts {casts} per step",
                            {i18n::Real("controllers", r.controllers, 0), i18n::Real("casts", r.casts, 1)}));
  wd::Label(*e.UI, i18n::Tr("i18n.gameplay.profile_events", "Hits {hits}, deaths {deaths}, respawns {respawns}, pickups {pickups}",
                            {i18n::Int("hits", int64_t(now.Hits)), i18n::Int("deaths", int64_t(now.Deaths)),
                             i18n::Int("respawns", int64_t(now.Respawns)), i18n::Int("pickups", int64_t(now.Pickups))}));
  last = now;
  lastService = svc;
}

}  // namespace vorn::modules::gameplay::editor
