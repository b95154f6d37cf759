// The editor hook, the Scene-view preview of the selected emitter and its transport.
#include "vorn/modules/particles/editor/editor.hpp"

#include <algorithm>
#include <cstdio>

#include "vorn/asset/loader/loader.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/particles/editor/parts.hpp"
#include "vorn/modules/particles/editor/preset.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::particles::editor {

namespace wd = vorn::ui::widgets;

// Registers the particle module's editor features and runs the live preview of one selected
// emitter. RunHook builds a shared adapter and hands it to the registry's callbacks. From then on
// tick finds the selected emitter, reconfigures its simulation when the scene, node, revision or
// runtime generation changes, and steps it. scenePreview draws what tick last simulated, and
// controls shows the transport buttons for the same node. They meet in one shared transport, where
// a null simulation means there is nothing to show. While the active document is playing, the
// world's own particle service is drawn instead.
std::shared_ptr<const engine::module::EditorHook> Hook() { return vorn::editor::ext::MakeHook(RunHook); }

// A host without an editor context succeeds with nothing registered, and one without documents
// gets the inspector and its cleanup alone.
core::errs::Status RunHook(vorn::editor::ext::Registry& r) {
  EditorCtx* ed = r.Editor();
  if (ed == nullptr) return {};
  auto a = std::make_shared<adapter>();
  a->ed = ed;
  a->reg = &r;
  if (auto st = registerInspector(r, a.get()); !st) return st;
  // The inspector holds the adapter as its controls: the adapter lives as long as the
  // registration.
  r.OnDisable([a] {
    a->sel.close();
    a->disposePanels();
  });
  if (ed->Docs == nullptr) return {};
  // The document subscription and the thumbnail renderer hold the adapter weakly, so each has to
  // cope with it being gone; the frame callbacks below hold it strongly.
  std::weak_ptr<adapter> weak = a;
  auto unsubscribe = ed->Docs->Subscribe([weak](const vorn::editor::core::document::Event& e) {
    if (e.Kind != vorn::editor::core::document::EventClosed) return;
    if (auto p = weak.lock()) p->documentClosed(e.Doc);
  });
  if (ed->Engine != nullptr)
    ed->Engine->OnClose([a, unsubscribe] {
      if (unsubscribe) unsubscribe();
      a->sel.close();
      a->disposePanels();
    });
  ed->ScenePreviews.push_back([a](scene::frame::Runner& run) { a->scenePreview(run); });
  r.Tick([a] { a->tick(); });
  r.Profiler({"editor.particles.profiler", "Particles"}, true, [a](EditorCtx& e) { a->profile(e); });
  if (auto st = a->registerPresets(r); !st) return st;
  if (auto st = a->registerEffectCreate(r); !st) return st;
  vorn::editor::core::preview::Handler t;
  t.Component = "particles.ParticleSystem2D";
  t.ReadSource = true;
  t.Build = presetCard;
  t.Version = "particles.v2";
  t.Render = [weak](const asset::Entry& e, int size) -> core::errs::Result<vorn::editor::core::preview::Surface> {
    auto p = weak.lock();
    if (!p) return std::unexpected(core::errs::Plain("the particle editor is closed"));
    return p->thumbnail(e, size);
  };
  return r.Thumbnail("preset", std::move(t));
}

void adapter::disposePanels() {
  // Walks a copy, so a dispose that removes its own entry from panels can't invalidate the loop.
  auto all = panels;
  for (auto& [doc, p] : all) p->dispose();
  panels.clear();
}

// ---- transport ------------------------------------------------------------------------------

void transport::make(EditorCtx* ed) {
  // A null Runtime stays null through the cast, and the preview is then built without a resolver.
  asset::Resolver* res = ed != nullptr ? static_cast<asset::Resolver*>(ed->Runtime) : nullptr;
  sim = std::make_unique<Preview>(res);
  speed = 1;
  seed = 42;
  locked = true;
}

// Rejected settings leave their message in bad and keep cfg at the last accepted copy. A restart
// follows only on force or first use, so an ordinary edit doesn't trigger one.
void transport::configure(EditorCtx* ed, bool force, const ParticleSystem2D& c) {
  if (!sim) make(ed);
  if (auto st = sim->Configure(seed, c); !st) {
    bad = st.error().Text();
    return;
  }
  // Read before cfg is overwritten: a zero MaxParticles stands for no settings accepted so far.
  const bool first = cfg.MaxParticles == 0;
  bad.clear();
  // restart reads cfg, so the copy has to be made before it.
  cloneParticleSystem(cfg, c);
  if ((force || first) && !cfg.PlayOnStart) restart();
}

void transport::restart() {
  if (!sim) return;
  sim->Restart();
  // An emitter with no play on start, no rate and no bursts would stay empty after a restart, so
  // eight particles are emitted by hand.
  if (!cfg.PlayOnStart && cfg.Rate == 0 && cfg.Bursts.empty()) sim->Burst(8);
  paused = false;
}

// Can be called again: the reset pointer makes the next call return at once. Seed, speed and cfg
// are left as they are.
void transport::close() {
  if (!sim) return;
  sim->Close();
  sim.reset();
}

// The 12 and the 4 are the gaps of 4 between buttons: with w = 60, four columns need 252 and two
// need 124. Three is not offered, so the four buttons fill their rows evenly.
int transport::columns(float W, float w) {
  if (W >= 4 * w + 12) return 4;
  if (W >= 2 * w + 4) return 2;
  return 1;
}

void transport::buttons(EditorCtx* ed) {
  if (ed == nullptr || ed->UI == nullptr || !sim) return;
  ui::core::Context& c = *ed->UI;
  if (!bad.empty()) wd::LabelWrapped(c, bad, true);
  // Fixed before any press is handled, so the label drawn and the action taken below agree within
  // the frame.
  const bool offerPlay = paused || !sim->Playing();
  const std::string labels[4] = {
      offerPlay ? i18n::Tr("editor.common.play", "Play") : i18n::Tr("editor.particles.pause_short", "Pause"),
      i18n::Tr("editor.particles.restart_short", "Restart"), i18n::Tr("editor.particles.burst", "Burst (8)"),
      i18n::Tr("editor.particles.clear_short", "Clear")};
  const std::string tips[4] = {
      offerPlay ? i18n::Tr("editor.particles.play", "Play preview") : i18n::Tr("editor.particles.pause", "Pause preview"),
      i18n::Tr("editor.particles.restart", "Restart preview"), labels[2],
      i18n::Tr("editor.particles.clear", "Clear particles")};
  float w = 0;
  for (const auto& l : labels)
    w = std::max(w, (c.Font() != nullptr ? c.Font()->Measure(l).X : 0) + 2 * c.Theme.Padding + 4);
  ui::core::Cursor& k = c.Cursor();
  const int cols = columns(k.W, w);
  // With k.W = 200 and two columns, each button is (200 - 4) / 2 = 98 wide.
  const float bw = (k.W - float(cols - 1) * 4) / float(cols);
  const ui::core::ID base = c.ID("particle.transport");
  ui::widgets::Rect row{};
  bool pressed[4] = {};
  for (int i = 0; i < 4; ++i) {
    // The cursor gives out a row at each first column: with two columns that is i = 0 and i = 2.
    if (i % cols == 0) row = k.Next(k.RowH);
    const ui::widgets::Rect r{row.X + float(i % cols) * (bw + 4), row.Y, bw, row.H};
    const ui::core::ID id = ui::core::IDSeq(base, i + 1);
    pressed[i] = wd::ButtonRect(c, id, labels[i], r);
    wd::TooltipAfter(c, id, tips[i], 0.5);
  }
  if (pressed[0]) {
    if (!offerPlay) {
      // Pausing sets a flag that tick checks before stepping; the simulation is not told, so
      // resuming carries on with the same particles.
      paused = true;
    } else if (paused) {
      paused = false;
    } else {
      sim->Play();
      paused = false;
    }
  }
  if (pressed[1]) {
    // Unlocked, each restart takes the next seed, 42 then 43, which must be configured before the
    // restart; locked, the same seed is used again.
    if (!locked) {
      ++seed;
      (void)sim->Configure(seed, cfg);
    }
    restart();
  }
  // The count has to agree with the 8 in the button's label.
  if (pressed[2]) sim->Burst(8);
  if (pressed[3]) sim->Clear();
  char line[96];
  std::snprintf(line, sizeof line, "%s: %lld", i18n::Tr("editor.particles.alive", "Alive").c_str(),
                static_cast<long long>(sim->Count()));
  wd::LabelDim(c, line);
  if (wd::TreeNode(c, c.ID("fx.preview.options"), i18n::Tr("editor.particles.preview_options", "Preview settings"),
                   showSettings, false) &&
      showSettings) {
    wd::Checkbox(c, i18n::Tr("editor.particles.lock_seed", "Lock preview seed"), locked);
    wd::DragFloat(c, c.ID("fx.speed"), i18n::Tr("editor.particles.speed", "Preview speed"), speed, 0.02f);
    // Applied after the drag field, which keeps a negative speed from reaching tick; 0 freezes the
    // preview.
    speed = std::clamp(speed, 0.0f, 4.0f);
  }
}

// ---- the Scene-view preview -------------------------------------------------------------------

namespace {
// Accepts exactly one selected node in an active scene that is not playing; the node must be
// alive, enabled and not under 3D. The outputs are written before the component lookup, so use
// them only when the result is non-null.
const ParticleSystem2D* previewedEmitter(EditorCtx* ed, vorn::editor::core::document::SceneDocument** docOut,
                                         scene::NodeHandle* nodeOut) {
  if (ed == nullptr || ed->Docs == nullptr) return nullptr;
  auto* doc = ed->Docs->Active();
  scene::Scene* sc = doc != nullptr ? doc->Scene() : nullptr;
  if (sc == nullptr || doc->IsPlay()) return nullptr;
  const auto sel = ed->Selected();
  if (sel.size() != 1) return nullptr;
  const scene::NodeHandle n = sc->Handle(sel[0]);
  if (!sc->IsAlive(n) || !sc->EffectiveEnabled(n) || sc->Under3D(n)) return nullptr;
  *docOut = doc;
  *nodeOut = n;
  return scene::Get<ParticleSystem2D>(*sc, n);
}
}  // namespace

void adapter::tick() {
  vorn::editor::core::document::SceneDocument* doc = nullptr;
  scene::NodeHandle n{};
  const ParticleSystem2D* p = previewedEmitter(ed, &doc, &n);
  // Clearing source makes a later selection of the same node count as a change, so it starts with
  // a fresh transport.
  if (p == nullptr) {
    sel.close();
    source = nullptr;
    last = 0;
    return;
  }
  scene::Scene* sc = doc->Scene();
  const double now = ed->Engine != nullptr && ed->Engine->Platform() != nullptr ? ed->Engine->Platform()->Now() : 0;
  const NodeID node = ed->Selected()[0];
  const bool changed = sc != source || node != id;
  if (changed) {
    sel.close();
    sel = transport{};
    source = sc;
    id = node;
    // Makes the first time difference zero, so a new selection doesn't start with a jump.
    last = now;
  }
  const uint32_t g = ed->Runtime != nullptr ? ed->Runtime->Generation() : 0;
  if (changed || rev != sc->Revision() || gen != g) {
    if (!sel.sim) sel.make(ed);
    // A step of zero time passes on the node's pose before configure, which may restart and emit a
    // burst.
    sel.sim->Step(0, sc->RenderWorld(n));
    sel.configure(ed, changed, *p);
    rev = sc->Revision();
    gen = g;
  }
  if (!sel.paused && sel.sim) {
    // A stall is cut to 0.1 s: after a 5 s gap at speed 4 the simulation advances 0.4 s, not 20 s.
    const double dt = std::clamp(now - last, 0.0, 0.1);
    sel.sim->Step(dt * double(sel.speed), sc->RenderWorld(n));
  }
  // Updated while paused too, so resuming doesn't add the paused time.
  last = now;
}

// id outlives a deselection, so the simulation is checked as well.
void adapter::controls(EditorCtx* e, NodeID node) {
  if (node == id && sel.sim) sel.buttons(e);
}

void adapter::scenePreview(scene::frame::Runner& r) {
  if (reg != nullptr && reg->IsDisabled("particles")) return;
  if (ed == nullptr || ed->Docs == nullptr) return;
  if (ed->Docs->PlayDoc() != nullptr && ed->Docs->PlayDoc() == ed->Docs->Active()) {
    if (engine::World* w = ed->Docs->ActiveWorld()) {
      if (Service* s = Of(w)) s->AppendToView(r);
      return;
    }
  }
  // The runner may be drawing another scene than the previewed one, and the node may have died or
  // been hidden since the last tick, so its state is checked again here.
  if (source == nullptr || r.Scene() != source || !sel.sim) return;
  const scene::NodeHandle n = source->Handle(id);
  if (!source->IsAlive(n) || r.Hidden(n)) return;
  const mathx::Mat3 pose = source->RenderWorld(n);
  if (!source->EffectiveEnabled(n) || source->Under3D(n)) return;
  sel.sim->ExtractLayers(r, source->Layers(n), pose);
}

void adapter::profile(EditorCtx& e) {
  if (e.UI == nullptr || !e.Play) return;
  auto* w = static_cast<engine::World*>(e.Play->World());
  Service* s = w != nullptr ? Of(w) : nullptr;
  if (s == nullptr) return;
  const particles::Stats st = s->Stats();
  ui::core::Context& c = *e.UI;
  char line[256];
  // int64_t is not long long on every platform, while %lld requires exactly that type.
  auto ll = [](int64_t v) { return static_cast<long long>(v); };
  std::snprintf(line, sizeof line, "%s: %lld   %lld / %lld", i18n::Tr("editor.particles.emitters", "Emitters").c_str(),
                ll(st.Emitters), ll(st.Alive), ll(st.Capacity));
  wd::LabelDim(c, line);
  std::snprintf(line, sizeof line, "%s: %lld / %lld",
                i18n::Tr("editor.particles.spawned_dropped", "Born / dropped this frame").c_str(), ll(st.BornThisFrame),
                ll(st.DroppedThisFrame));
  wd::LabelDim(c, line);
  // Nanoseconds are shown as milliseconds: 2,500,000 prints as 2.500.
  std::snprintf(line, sizeof line, "CPU ms: %.3f / %.3f / %.3f", double(st.SimulateNS) / 1e6,
                double(st.ExtractNS) / 1e6, double(st.SortNS) / 1e6);
  wd::LabelDim(c, line);
  std::snprintf(line, sizeof line, "%s: %lld / %lld",
                i18n::Tr("editor.particles.culling", "Visible / culled emitters").c_str(), ll(st.VisibleEmitters),
                ll(st.CulledEmitters));
  wd::LabelDim(c, line);
  std::snprintf(line, sizeof line, "%s: %lld / %lld B / %lld",
                i18n::Tr("editor.particles.uploads", "Uploads / bytes / draws").c_str(), ll(st.InstanceUploads),
                ll(st.UploadBytes), ll(st.Draws));
  wd::LabelDim(c, line);
}

}  // namespace vorn::modules::particles::editor
