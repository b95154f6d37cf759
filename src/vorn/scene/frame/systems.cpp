// The runner's four engine systems, its registration and the enumerations it registers.
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::frame {

namespace errs = core::errs;

namespace {

// RenderPrepare: the frame's size and scale, the render scale, the flush and transforms.
void runTransformSystem(Host& h) {
  Runner* r = h.RunnerOf();
  // A host without a runner makes the system do nothing; the submit and present systems follow the
  // same rule.
  if (!r) return;
  int64_t w = 0, ht = 0;
  float density = 1;
  h.Window(w, ht, density);
  r->scaleTarget(h.Device(), w, ht, density);
  r->Prepare(w, ht, density);
}

// Render: the renderer's clock, then the views.
void runSubmitSystem(Host& h) {
  Runner* r = h.RunnerOf();
  if (!r) return;
  uint64_t frameNo = 0;
  double elapsed = 0, dt = 0, unscaled = 0;
  // The clock is asked for only when there is a renderer, and when Clock returns false the
  // renderer keeps the clock values it had.
  if (r->Renderer() && h.Clock(frameNo, elapsed, dt, unscaled))
    r->Renderer()->SetClock(frameNo, float(elapsed), float(dt), float(unscaled));
  // This runs even when Renderer() is null, so Submit must cope with having no renderer.
  r->Submit(r->Renderer());
}

void runPresentSystem(Host& h) {
  if (Runner* r = h.RunnerOf()) r->Present();
}

// An ordering point for overlays drawn after the presented image.
void runAnchorSystem(Host&) {}

}  // namespace

errs::Status Register(SystemSink& sink) {
  using engine::phase::Phase;
  constexpr auto renderPrepare = Phase::RenderPrepare, render = Phase::Render, renderUI = Phase::RenderUI;
  constexpr engine::phase::SystemScope scope = engine::phase::ScopeGameAndEditor;
  constexpr auto normal = engine::phase::PauseMode::PauseNormal;
  std::vector<std::string> afterRender;
  // The name is listed only if the sink already has it, so whatever adds "render.end" must do so
  // before Register is called.
  if (sink.Has("render.end")) afterRender.push_back("render.end");
  const SystemSpec specs[] = {
      {"engine.transform", renderPrepare, scope, normal, {}, {}, &runTransformSystem},
      {"engine.views_submit", render, scope, normal, {"app.render"}, {}, &runSubmitSystem},
      {"engine.present", renderUI, scope, normal, afterRender, {}, &runPresentSystem},
      {"engine.overlays", renderUI, scope, normal, afterRender, {"engine.present"}, &runAnchorSystem},
  };
  // The first refused system ends the registration and its error is returned; systems added before
  // it stay in the sink.
  for (const SystemSpec& s : specs)
    if (auto st = sink.Add(s); !st) return st;
  return {};
}

errs::Status RegisterTypes(scene::Types& types) {
  schema::Registry& reg = *types.Schema();
  if (auto st = schema::RegisterEnum<BlendMode>(reg, "engine.BlendMode",
                                                {{"premultiplied", 0}, {"opaque", 1}, {"additive", 2}});
      !st)
    return st;
  return schema::RegisterEnum<gpu::FilterMode>(reg, "engine.FilterMode", {{"nearest", 0}, {"linear", 1}});
}

// With a null scene or recorder the caller still gets a callable that does nothing, so it can
// invoke the result without a check.
std::function<void()> Record(scene::Scene* s, Recorder* rec) {
  if (!s || !rec) return [] {};
  // Both pointers are captured raw and must outlive the subscription. The name is looked up during
  // the event, so a destroyed node's name must still be readable then.
  return s->Events()->Subscribe([s, rec](const Event& e) {
    if (e.Kind == EventKind::NodeCreated) rec->Record("spawn", e.ID, s->Name(e.Node));
    if (e.Kind == EventKind::NodeDestroyed) rec->Record("despawn", e.ID, s->Name(e.Node));
  });
}

}  // namespace vorn::scene::frame
