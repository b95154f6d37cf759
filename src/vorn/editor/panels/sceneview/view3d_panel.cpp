// The scene view panel's 3D side, built from Side3D and the 3D render pass.
#include <memory>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/sceneview/pass3d.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/panels/sceneview/view3d.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

// Implements the panel's 3D interface on one Side3D. Camera and right-click state live in side_
// across frames, while a host is built anew for each call that needs one, so it sees the current
// scene, settings and Ctrl state.
class panelSide3D final : public View3D {
 public:
  void LoadOrbit(const docns::ViewState& v) override { side_.c3.LoadOrbit(v); }
  void StoreOrbit(docns::ViewState& v) const override { side_.c3.Orbit(v); }
  bool Ortho() const override { return side_.c3.Cam.Ortho; }
  void ToggleOrtho() override { side_.c3.Cam.Ortho = !side_.c3.Cam.Ortho; }
  Vec3 Target() const override { return side_.c3.Cam.Target; }

  void FrameSelection(Panel& p, docns::SceneDocument& doc) override {
    EditorHost3 host = hostFor(p, doc);
    side_.c3.FrameSelection(host);
  }

  // With no usable bounds, as in an empty scene, a box of edge 2 around the origin is framed, so
  // the camera still gets a sensible distance.
  void FrameAll(Panel& p, docns::SceneDocument& doc) override {
    EditorHost3 host = hostFor(p, doc);
    Bounds3D b;
    if (scene::Scene* s = host.Scene()) b = SceneBounds(*s, host.Shapes());
    if (!b.Ok) b = {{{-1, -1, -1}, {1, 1, 1}}, true};
    side_.c3.Cam.Frame(b.Box.Min, b.Box.Max);
  }

  void Input(Panel& p, docns::SceneDocument& doc) override {
    ui::core::Context* ui = p.UI();
    if (!p.Current() || !ui) return;
    const float scale = p.UIScale();
    const Rect view = p.PanelRect();
    // The viewport must match the pixel space of the pointer before input3 runs. The render
    // target's real size is used when there is one, otherwise the panel size times the scale.
    if (const render::rt::Target* t = p.RenderTarget()) {
      side_.c3.SetViewport(float(t->W), float(t->H));
    } else {
      side_.c3.SetViewport(view.W * scale, view.H * scale);
    }
    EditorHost3 host = hostFor(p, doc);
    const Deps& d = p.Dependencies();
    // True means a right click without a drag. prepareMenu3 may change the selection first, so the
    // menu opens on the node under the pointer.
    if (side_.input3(*ui, doc, view, p.BarRect(), scale, host, d.Notices)) {
      p.OpenMenu3(side_.prepareMenu3(host, side_.c3.Mouse(), snapStep(p)));
    }
    drops(p, *ui, view, host);
  }

  void Render(Panel& p) override {
    ViewWorld* cur = p.Current();
    ui::core::Context* ui = p.UI();
    const Deps& d = p.Dependencies();
    if (!cur || !cur->Scene || !cur->Runner || !ui || !d.View) return;
    docns::SceneDocument* doc = d.Docs ? d.Docs->Doc() : nullptr;
    if (!doc) return;
    EditorHost3 host = hostFor(p, *doc);
    scene::Scene* s = cur->Scene;
    // The pass borrows the local host, and its callbacks refer to the panel and its dependencies,
    // so Render3D has to be done with them before this method returns.
    Pass3D pass;
    pass.Renderer = d.View->Renderer();
    pass.Runner = cur->Runner.get();
    pass.Target = p.RenderTarget();
    pass.Controller = &side_.c3;
    pass.Host = &host;
    pass.Theme = theme3(ui->Theme);
    pass.PixelScale = p.UIScale();
    pass.Clear = ui->Theme.SceneBg;
    // The filter is set only during isolation; otherwise the pass gets no hide callback.
    if (p.Isolated()) pass.Hidden = [&p, s](scene::NodeHandle n) { return p.Hidden(*s, n); };
    pass.Backdrop = [this, &p](render::ViewFrame& vf) {
      const Deps& dd = p.Dependencies();
      if (dd.Tools && dd.Tools->Grid) Grid(p, vf);
    };
    engine::World* w = cur->W.get();
    pass.RenderWorld = [&d, w] {
      if (w) d.View->RenderWorld(*w);
    };
    // The panel is told of a captured picture only when the pass reports success.
    if (Render3D(pass).second) p.Captured(s, p.RenderTarget());
  }

  void Grid(Panel& p, render::ViewFrame& vf) override {
    ui::core::Context* ui = p.UI();
    const Deps& d = p.Dependencies();
    const Theme3 th = ui ? theme3(ui->Theme) : Theme3{};
    // The grid is given the move snap step, or 1 without settings.
    DrawGrid3(vf.Debug(), side_.c3.Cam, d.Tools ? d.Tools->SnapMove : 1, th);
  }

 private:
  static bool ctrlHeld(Panel& p) {
    ui::core::Context* ui = p.UI();
    return ui && (ui->Mods() & platform::input::Mods::Ctrl) != 0;
  }

  // Gives 0, meaning no snapping, without settings. With Snap off, a step of 0.5 and Ctrl held it
  // gives 0.5.
  static float snapStep(Panel& p) {
    const Deps& d = p.Dependencies();
    if (!d.Tools) return 0;
    return SnapStep3(d.Tools->Snap, d.Tools->SnapMove, ctrlHeld(p));
  }

  // Prefers the current world's scene over the document's own. The hide rule refers to the panel
  // and Props points into the document, so the host must not outlive either; callers keep it as a
  // local.
  static EditorHost3 hostFor(Panel& p, docns::SceneDocument& doc) {
    const Deps& d = p.Dependencies();
    scene::Scene* s = p.Current() ? p.Current()->Scene : doc.Scene();
    core::shape::Set set{.Reg = d.View ? d.View->Shapes() : nullptr, .Res = d.Resolver};
    set.Hide = [&p](scene::Scene& sc, scene::NodeHandle n) { return p.Hidden(sc, n); };
    return EditorHost3({.Selection = d.Selection, .Settings = d.Tools, .Notices = d.Notices, .Props = doc.Props.get()},
                       s, std::move(set), ctrlHeld(p));
  }

  // An asset that has a 3D template becomes a node at the drop point; anything else
  // shows the refusal cue over the view.
  void drops(Panel& p, ui::core::Context& ui, Rect view, EditorHost3& host) {
    const services::Frame* f = p.CurrentFrame();
    ui::dnd::State* dnd = f ? f->DnD : nullptr;
    if (!dnd || !dnd->Active() || !dnd->Hovering(ui, view)) return;
    const Deps& d = p.Dependencies();
    const auto [payload, active] = dnd->Payload();
    // The payload is touched only while active, and a payload of another kind leaves a null
    // pointer, which is refused below.
    const auto* a = active && payload->Kind == "asset" ? payload->Data.As<core::context::AssetPayload>() : nullptr;
    if (!a || !Side3D::acceptable3(d.Templates, a->Kind)) {
      static constexpr std::string_view kReject[] = {"reject"};
      dnd->Target(ui, kReject, view);
      return;
    }
    const Vec2 pos = dnd->Pos(ui);
    static constexpr std::string_view kAsset[] = {"asset"};
    auto [got, dropped] = dnd->Target(ui, kAsset, view);
    // Runs on every frame of the hover; only the frame of the release goes on to create a node.
    if (!dropped) return;
    const auto* g = got.Data.As<core::context::AssetPayload>();
    if (!g) return;
    const float scale = p.UIScale();
    // From UI units to target pixels within the view: a drop at x 60 over a view at x 10 with
    // scale 2 lands at 100.
    side_.drop3(d.Notices, d.Templates, d.Scenes, host, {(pos.X - view.X) * scale, (pos.Y - view.Y) * scale},
                snapStep(p), g->ID, g->Kind, g->Name);
  }

  vorn::core::errs::Status Paste(Panel& p, docns::SceneDocument& doc, vorn::core::ids::AssetID asset,
                                 std::string_view kind, std::string_view name, std::string_view rel) override {
    const Deps& d = p.Dependencies();
    if (!d.Templates) return {};
    const auto [tpl, ok] = d.Templates->ForAsset(kind, scene::Space::ThreeD, asset, DropName(name));
    // A missing template is not an error: the asset is already saved, so the user gets a warning
    // and the caller an empty status.
    if (!ok) {
      if (d.Notices)
        d.Notices->Notify(core::context::LevelWarning,
                          i18n::Tr("editor.sceneview.saved_rel_no_3d_template",
                                   "Saved {rel}, no 3D template turns it into a node", {i18n::Str("rel", rel)}));
      return {};
    }
    const Rect view = p.PanelRect();
    const float scale = p.UIScale();
    // The centre of the view is the fallback; a pointer inside the view replaces it. A 400 by 300
    // view at scale 2 has its centre at (400, 300). The right and bottom edges count as outside.
    Vec2 at{view.W / 2 * scale, view.H / 2 * scale};
    if (ui::core::Context* ui = p.UI()) {
      const Vec2 m = ui->Mouse();
      if (m.X >= view.X && m.Y >= view.Y && m.X < view.X + view.W && m.Y < view.Y + view.H)
        at = {(m.X - view.X) * scale, (m.Y - view.Y) * scale};
    }
    if (!d.Scenes) return {};
    EditorHost3 host = hostFor(p, doc);
    // A failure goes back to the caller, unlike in drop3, which shows the notice itself.
    return d.Scenes->InstantiateAt3(tpl, side_.c3.DropPoint(host, at, snapStep(p)));
  }

  Side3D side_;
};

}  // namespace

// panelSide3D is local to its source file, so other code obtains it only through this function.
std::unique_ptr<View3D> NewView3D() { return std::make_unique<panelSide3D>(); }

}  // namespace vorn::editor::panels::sceneview
