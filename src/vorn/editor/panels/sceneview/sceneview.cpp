/*
 * Runs one frame of the scene panel and keeps a view world for each document it shows. Draw first
 * drops the worlds of closed documents, then settles title, view mode and isolation, sizes the
 * render target and copies the camera into view_. Input comes after that, because coordinate
 * conversions read view_, and the render hook is queued last, so it sees what Draw left in
 * target_, cur_ and scale_. The lighting bridge reaches the same worlds through WorldFor, which
 * creates one on demand, so it can answer before the first Draw.
 */
#include "vorn/editor/panels/sceneview/sceneview.hpp"

#include <cmath>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

// Counted in device pixels: at scale 2 a panel 3 points wide gives 6 and gets no target, one 4
// points wide gives 8 and does.
constexpr float kMinPixels = 8;

// The last element of a path without trailing slashes, "." for an empty path.
std::string_view lastElement(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return ".";
  if (p == "/") return p;
  const size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace

ViewWorld::~ViewWorld() {
  // The runner may hold a scaled target and its pool; they go with the world.
  if (Runner) Runner->Close();
}

Panel::Panel(Deps d, std::shared_ptr<gizmo::Registry> gizmos, std::unique_ptr<View3D> v3)
    : d_(std::move(d)), gizmos_(std::move(gizmos)), v3_(std::move(v3)) {}

Panel::~Panel() { Close(); }

std::string Panel::Title() const {
  return title_.empty() ? i18n::Tr("editor.sceneview.title", "Scene") : title_;
}

std::string Panel::Icon() const { return icon_.empty() ? std::string("file.scene") : icon_; }

ui::core::Context* Panel::UI() const {
  if (f_ != nullptr && f_->UI != nullptr) return f_->UI;
  return d_.View != nullptr ? d_.View->UI() : nullptr;
}

docns::SceneDocument* Panel::doc() const { return d_.Docs != nullptr ? d_.Docs->Doc() : nullptr; }

void Panel::Draw(services::Frame& frame, Rect r) {
  f_ = &frame;
  ui::core::Context* ui = frame.UI;
  if (ui == nullptr || d_.View == nullptr) return;
  // Without a device pool_ stays null and the next Draw tries again; until then Draw stops at the
  // size check below, with title and isolation already updated.
  if (!pool_) {
    if (gpu::Device* dev = d_.View->Device())
      pool_ = std::make_unique<render::rt::Pool>(*dev, gpu::FormatSRGBA8, "editor.sceneview");
    hook_ = [this] { render(); };
  }
  // Runs before the check for an open document, so closing the last one still releases its world.
  prune();
  menuID_ = ui->ID("ctx");
  docns::SceneDocument* doc = this->doc();
  if (doc == nullptr) {
    // An empty title_ makes Title fall back to its default and also defeats the early return in
    // updateTitle when a document comes back.
    title_.clear();
    ui->TextIn(i18n::Tr("editor.sceneview.no_scene_open", "No scene open"), ui::core::AlignCenter, r,
               ui->Theme.TextDim);
    return;
  }
  updateTitle(*doc);
  syncMode(*doc);
  updateIsolation(*doc);
  const float s = ui->Scale() > 0 ? ui->Scale() : 1;
  const int64_t pw = int64_t(r.W * s), ph = int64_t(r.H * s);
  if (float(pw) < kMinPixels || float(ph) < kMinPixels || !pool_) return;
  auto t = pool_->Resize(target_, pw, ph, viewMode_ == Mode3DView);
  if (!t) {
    target_ = nullptr;
    ui->TextIn(t.error().Text(), ui::core::AlignCenter, r, ui->Theme.Error);
    return;
  }
  target_ = *t;
  rect_ = r;
  scale_ = s;
  if (!(doc->View.Camera.Zoom > 0)) doc->View.Camera.Zoom = 64;
  cur_ = &WorldFor(*doc);
  curDoc_ = doc->ID;
  const uint8_t tool = d_.Tools != nullptr ? d_.Tools->Tool : 0;
  gizmo_.Mode = tool == 2 ? gizmo::ModeRotate : tool == 3 ? gizmo::ModeScale : gizmo::ModeMove;
  step(*doc);
  RefreshView(*doc);
  ui->List().Texture(target_->Region(), r, {1, 1, 1, 1});
  agentMarker(*doc);
  toolbar(*doc);
  // After a false result doc may be gone, so nothing below may touch it; the render hook is not
  // queued in that frame.
  if (!prefabBar(*doc)) return;
  isolationBar();
  if (viewMode_ == Mode3DView && v3_) {
    v3_->Input(*this, *doc);
    v3_->StoreOrbit(doc->View);
  } else {
    // The pivot is needed before input and again after it, since input can change camera and
    // selection; the view is rebuilt in between so that later conversions use the new zoom.
    updatePivot(*doc);
    input(*doc);
    RefreshView(*doc);
    updatePivot(*doc);
    drop(*doc);
  }
  contextMenu();
  d_.View->OnRender(hook_);
}

// Finds or creates the world of a document and rebinds it when the document's scene pointer has
// changed. The map holds pointers, so the returned reference and cur_ survive the adding of other
// entries.
ViewWorld& Panel::WorldFor(docns::SceneDocument& doc) {
  auto& slot = worlds_[doc.ID];
  if (!slot) {
    slot = std::make_unique<ViewWorld>();
    slot->Runner = std::shared_ptr<scene::frame::Runner>(scene::frame::NewRunner());
    // The callback captures this, so no runner may call it once the panel is gone; the destructor
    // drops the worlds through Close.
    slot->Runner->SetFixedBackdrop([this](render::ViewFrame& vf) { drawFixedBackdrop(vf); });
    if (d_.Preview) slot->Runner->SetPreviewExtract(d_.Preview);
    slot->W = engine::base::NewWorld("edit", slot->Runner);
  }
  if (doc.Scene() != slot->Scene) {
    slot->Scene = doc.Scene();
    slot->Runner->Bind(slot->Scene, d_.View != nullptr ? d_.View->Renderer() : nullptr, d_.Resolver);
    // The empty deleter leaves ownership with the document: the world gets a shared pointer but
    // never frees the scene.
    engine::base::SetScene(*slot->W, std::shared_ptr<scene::Scene>(slot->Scene, [](scene::Scene*) {}));
  }
  return *slot;
}

void Panel::prune() {
  docns::Manager* m = d_.Docs != nullptr ? d_.Docs->Documents() : nullptr;
  std::erase_if(worlds_, [&](const auto& kv) {
    const bool gone = m == nullptr || m->Get(kv.first) == nullptr;
    // Cleared before the erase destroys the world it points to. Without a document manager every
    // world is dropped.
    if (gone && cur_ == kv.second.get()) cur_ = nullptr;
    return gone;
  });
}

void Panel::Close() {
  if (pool_) {
    if (target_ != nullptr) pool_->Release(target_);
    target_ = nullptr;
    pool_->Trim(0);
  }
  cur_ = nullptr;
  worlds_.clear();
}

void Panel::updateTitle(docns::SceneDocument& doc) {
  docns::Manager* m = d_.Docs->Documents();
  const docns::SceneDocument* held = m != nullptr ? m->Get(doc.ID) : nullptr;
  const bool dirty = held != nullptr && held->Dirty();
  const bool play = m != nullptr && m->InPlay();
  if (doc.Path == titleKey_.path && dirty == titleKey_.dirty && play == titleKey_.play && !title_.empty()) return;
  titleKey_ = {doc.Path, dirty, play};
  std::string_view name = lastElement(doc.Path);
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  title_.assign(name);
  if (play) title_ += " [Play]";
  icon_ = doc.Path.ends_with(".vnprefab") ? "file.prefab" : "file.scene";
}

void Panel::syncMode(docns::SceneDocument& doc) {
  // The orbit is loaded only when the document changes; after that the camera in v3_ leads, and
  // Draw stores it back after 3D input.
  if (v3_ && doc.ID != c3Doc_) {
    c3Doc_ = doc.ID;
    v3_->LoadOrbit(doc.View);
  }
  switch (doc.View.Mode) {
    case docns::View2D:
      viewMode_ = Mode2DView;
      break;
    case docns::View3D:
      viewMode_ = Mode3DView;
      break;
    default:
      viewMode_ = doc.Scene() != nullptr && doc.Scene()->DefaultSpace() == scene::Space::ThreeD ? Mode3DView : Mode2DView;
  }
  // Without a 3D side the panel stays in the 2D view.
  if (!v3_) viewMode_ = Mode2DView;
}

void Panel::toggleMode(docns::SceneDocument& doc) {
  const bool to3D = viewMode_ != Mode3DView;
  if (to3D && !v3_) return;
  viewMode_ = to3D ? Mode3DView : Mode2DView;
  doc.View.Mode = to3D ? docns::View3D : docns::View2D;
  // A stored distance of 0 or less is no usable orbit, so the camera frames the selection and the
  // result is stored at once. The check above ensures v3_ is set here.
  if (to3D && !(doc.View.Orbit.Distance > 0) && cur_ != nullptr) {
    v3_->FrameSelection(*this, doc);
    v3_->StoreOrbit(doc.View);
  }
}

void Panel::RefreshView(docns::SceneDocument& doc) {
  render::view::View v;
  v.Label = "sceneview";
  v.PixelsPerUnit = 1;
  v.ZMin = 0;
  v.ZMax = 1;
  v.DoClear = true;
  v.Layers = ~render::view::LayerMask(0);
  // The document's zoom counts logical pixels per unit, the target device pixels: zoom 64 at scale
  // 2 gives 128.
  v.Camera = {doc.View.Camera.Position, 0, doc.View.Camera.Zoom * scale_};
  if (target_ != nullptr) {
    v.Viewport = {0, 0, float(target_->W), float(target_->H)};
    v.Target = target_->Texture;
    v.TargetW = target_->BucketW;
    v.TargetH = target_->BucketH;
  }
  v.PixelScale = scale_;
  if (ui::core::Context* ui = UI()) {
    const auto bg = ui->Theme.SceneBg;
    v.Clear = {bg.R, bg.G, bg.B, bg.A};
  }
  view_ = v;
  space_.View = v;
  space_.Zoom = doc.View.Camera.Zoom;
  space_.Scale = scale_;
}

Vec2 Panel::ScreenAt(float x, float y) const {
  const Vec2 p = view_.WorldToScreen({x, y});
  return {p.X / scale_ + rect_.X, p.Y / scale_ + rect_.Y};
}

// Inverse of ScreenAt. With the panel at (100, 50) and scale 2, the mouse at (150, 80) is target
// pixel (100, 60). Both rely on the last RefreshView.
Vec2 Panel::WorldAt(float x, float y) const {
  return view_.ScreenToWorld({(x - rect_.X) * scale_, (y - rect_.Y) * scale_});
}

// ---- view mode and zoom ----------------------------------------------------------------

std::string Panel::ZoomLabel() {
  docns::SceneDocument* d = doc();
  if (d == nullptr) return "\u2014";
  const float z = d->View.Camera.Zoom > 0 ? d->View.Camera.Zoom : 64;
  // Zoom 64 counts as 100%; adding 0.5 before the cut rounds to nearest, so 90 gives 140.625 and
  // shows 141%.
  return std::to_string(int64_t(z / 64 * 100 + 0.5f)) + "%";
}

void Panel::SetZoom(float zoom) {
  if (docns::SceneDocument* d = doc()) d->View.Camera.Zoom = zoom;
}

// ---- lighting view bridge -------------------------------------------------------------------

namespace {

scene::frame::Runner* runnerOf(ViewWorld* w) { return w != nullptr ? w->Runner.get() : nullptr; }

}  // namespace

ids::NodeID Panel::LightingEnvironmentPreview() {
  docns::SceneDocument* d = doc();
  auto* r = d != nullptr ? runnerOf(&WorldFor(*d)) : nullptr;
  return r != nullptr ? r->LightingEnvironmentPreview() : ids::NodeID{};
}

services::ViewID Panel::LightingOutput() {
  docns::SceneDocument* d = doc();
  auto* r = d != nullptr ? runnerOf(&WorldFor(*d)) : nullptr;
  return r != nullptr ? r->Identity() : 0;
}

std::pair<bool, uint8_t> Panel::LightingView() {
  docns::SceneDocument* d = doc();
  auto* r = d != nullptr ? runnerOf(&WorldFor(*d)) : nullptr;
  if (r == nullptr) return {true, 0};
  const auto lv = r->LightingView();
  return {lv.Enabled, lv.Debug};
}

services::WorldRef Panel::LightingWorld() {
  docns::SceneDocument* d = doc();
  return d != nullptr ? WorldFor(*d).W.get() : nullptr;
}

void Panel::SetLightingEnvironmentPreview(ids::NodeID node) {
  if (docns::SceneDocument* d = doc()) WorldFor(*d).Runner->SetLightingEnvironmentPreview(node);
}

void Panel::SetLightingView(bool on, uint8_t debug) {
  // Debug values of 3 and above fall back to 0.
  if (docns::SceneDocument* d = doc()) WorldFor(*d).Runner->SetLightingView(on, debug < 3 ? debug : 0);
}

}  // namespace vorn::editor::panels::sceneview
