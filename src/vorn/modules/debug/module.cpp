// The debug module: the project block "debug", the expiry and drawing systems, the
// script library and one Service per play world.
#include <memory>
#include <string>

#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/debug/debug.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::debug {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;

namespace debugmod {

// The key is made once, on first use. Its name must equal the one AttachWorld and DetachWorld use,
// or Of finds nothing.
engine::ServiceKey serviceKey() {
  static const engine::ServiceKey k = engine::KeyOf("debugdraw");
  return k;
}

// Advance gets both the game step and the real step along with the pause flag, because lifetimes
// can be counted in game seconds or in real seconds.
struct expireSystem final : engine::System {
  void Run(engine::Context& ctx) override {
    if (Service* s = Of(ctx.World)) s->Advance(ctx.Paused, ctx.Dt, ctx.Unscaled);
  }
};

struct drawSystem final : engine::System {
  void Run(engine::Context& ctx) override {
    Service* s = Of(ctx.World);
    // Leaves before any view is touched when there is nothing to show, so an idle service adds no
    // extra views to the frame.
    if (!s || !s->Enabled() || s->Prims().empty()) return;
    if (auto* runner = engine::base::RunnerOf(ctx.World)) DrawViews(*s, *runner);
  }
};

}  // namespace debugmod

// For each 2D view of the runner, submits a second view with the same camera that holds the stored
// lines and labels; 3D views are skipped. It needs an open renderer frame, between BeginFrame and
// EndFrame.
void DrawViews(Service& svc, scene::frame::Runner& runner) {
  Service* s = &svc;
  render::Renderer* r = runner.Renderer();
  if (!r) return;
  {
    const render::text::Font* font = r->UIFont();
    for (const auto& v : runner.Views()) {
      if (v.Is3D()) continue;
      render::view::View copy = v;
      // The copy would otherwise clear the target and wipe out the game picture it is drawn over.
      copy.DoClear = false;
      copy.Label = "debug.draw";
      render::ViewFrame& f = r->View(copy);
      const auto& fv = f.View();
      // World units per pixel, measured as the world distance between two neighbouring pixels.
      // With 64 pixels showing 8 units this is 0.125.
      const float wpp = fv.ScreenToWorld({1, 0}).Sub(fv.ScreenToWorld({0, 0})).Len();
      s->Lines(f.Debug(), wpp, fv.PixelScale, true);
      if (font) {
        // A pixel scale of zero or less counts as 1, so that labels don't collapse to size zero.
        const float ps = fv.PixelScale > 0 ? fv.PixelScale : 1;
        for (const prim& p : s->Prims()) {
          // Lines has dealt with the other kinds; here labels that are gone, empty or on a hidden
          // channel are passed over.
          if (p.gone || p.k != kText || p.text.empty() || !s->visible(p.ch)) continue;
          Vec2 at = p.a;
          // Space 1 holds screen positions before pixel scaling. At a pixel scale of 2, the point
          // (10, 20) becomes pixel (20, 40), which is then turned into the world position under
          // it.
          if (p.space == 1) at = fv.ScreenToWorld({p.a.X * ps, p.a.Y * ps});
          const float fct = p.factor();
          Color c = p.color;
          // Any non-zero fade lowers the alpha by the factor; fade 2 also shrinks the text below.
          if (p.fade != 0) c.A *= fct;
          // Multiplying by wpp cancels the camera zoom, so labels keep their screen size. At pixel
          // scale 1 and 8 pixels a unit the size is 0.125; with fade 2 and a factor of 0.5 it is
          // 0.0625.
          const float size = ps * wpp * (p.fade == 2 ? fct : 1);
          f.TextFont(font, p.text, 32767, 0, at.X, at.Y, size, c);
        }
      }
      f.End();
    }
  }
}

// Accepts a null world and returns null both for that and for a world without the service, so
// callers need a single check.
Service* Of(const engine::World* w) { return w ? w->Get<Service>(debugmod::serviceKey()) : nullptr; }

void Settings::vorn_fields(schema::FieldList<Settings>& f) {
  VORN_FIELD(Enabled, "enabled");
  VORN_FIELD(MaxPrimitives, "maxPrimitives");
  VORN_FIELD(MaxPerChannel, "maxPerChannel");
}

Settings DefaultSettings() { return Settings{.Enabled = true, .MaxPrimitives = 16384, .MaxPerChannel = 4096}; }

// The cast folds two tests into one: -1 becomes 4294967295 and fails the upper bound like any
// value that is too large. Zero passes for both limits, since it selects the default.
errs::Status validate(const Settings* s) {
  if (uint32_t(s->MaxPrimitives) > 1048576u || s->MaxPerChannel < 0)
    return std::unexpected(errs::New(
        "project.bad_file", "debug: maxPrimitives must be between 0 and 1048576, maxPerChannel must not be negative"));
  return {};
}

module::Info Module::Info() const {
  return module::Info{.ID = "debug",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Debug draw",
                      .DocsOrder = 100,
                      .DocsIcon = "panel.debug_draw",
                      .DocsGroup = "",
                      .Codes = {}};
}

errs::Status Module::Register(module::Registry& r) {
  if (auto ok = module::Struct<Settings>(
          r, schema::Name("debug.Settings"),
          schema::FieldDoc("enabled", "Turns debug drawing on. When off, every draw call does nothing."),
          schema::FieldDoc("maxPrimitives",
                           "Primitives kept per world; extra ones are dropped and counted. Zero uses 16384."),
          schema::FieldDoc("maxPerChannel", "Primitives kept per channel. Zero uses 4096."));
      !ok)
    return ok;
  // The ID is the name under which Init looks the section up, so the two must stay equal.
  module::ProjectSection<Settings>(r, module::SectionDesc<Settings>{
                                          .ID = "debug",
                                          .Former = {},
                                          .Title = "Debug Draw",
                                          .Order = 400,
                                          .Version = 0,
                                          .Default = DefaultSettings,
                                          .Decode = {},
                                          .Encode = {},
                                          .Validate = [](Settings* s) { return validate(s); },
                                          .Migrate = {},
                                          .Names = {},
                                      });
  // Expiry runs at the start of the frame and drawing in its Render phase, so a one-frame
  // primitive drawn by an update is still there for that frame's picture and goes at the next
  // start.
  r.System(engine::SystemDesc{.ID = "debug.expire",
                              .Phase = engine::Phase::FrameBegin,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {},
                              .System = std::make_shared<debugmod::expireSystem>()});
  // Must follow the submission of the game's views, because the overlay is meant to lie on top of
  // them.
  r.System(engine::SystemDesc{.ID = "debug.draw",
                              .Phase = engine::Phase::Render,
                              .Scope = engine::ScopeGame,
                              .Pause = engine::PauseMode::PauseNormal,
                              .Before = {},
                              .After = {"engine.views_submit"},
                              .System = std::make_shared<debugmod::drawSystem>()});
  // Without script bindings the library is left out; the systems and the project section are
  // registered either way.
  if (r.Bindings()) installScript(r.ScriptModule("vorn/debug"));
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  if (auto msgs = vfs::EmbeddedFolder(embedded(), "res/i18n")) r.Messages(std::move(msgs));
  return {};
}

// When the project has no such section, or it holds another type, settings keeps its previous
// value.
errs::Status Module::Init(module::InitContext& ctx) {
  if (ctx.Sections)
    if (auto v = ctx.Sections->Get("debug"))
      if (auto p = module::SectionAs<Settings>(*v)) settings = *p;
  return {};
}

// Only play worlds get a service. Elsewhere Of returns null, and the systems and script calls turn
// into no-ops through their null checks. The settings are copied in here, so a later change of
// them doesn't reach a running world.
errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  if (!ctx.Play || !ctx.World) return {};
  ctx.World->SetService("debugdraw", engine::ServiceValue(std::make_shared<Service>(
                                         settings.Enabled, settings.MaxPrimitives, settings.MaxPerChannel)));
  return {};
}

// Uses the same condition as AttachWorld, so it removes just what that added.
void Module::DetachWorld(const module::AttachContext& ctx) {
  if (ctx.Play && ctx.World) ctx.World->RemoveService("debugdraw");
}

}  // namespace vorn::modules::debug
