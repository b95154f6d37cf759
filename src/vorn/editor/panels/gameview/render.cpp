// The Game panel's render stage: the play world (or a camera preview while stopped) into
// the panel's target, the game-view overlays, and the outputs other parts read.
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/gameview/gameview.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::panels::gameview {

namespace {

// Colours for when the viewport has no UI context; the editor theme is built once and then reused.
vorn::core::mathx::Color gameDefault(bool text) {
  static const ui::theme::Theme t = ui::theme::Editor();
  return text ? t.ViewportText : t.ViewportBg;
}

uint64_t uiFrame(sceneview::Viewport* vp) {
  ui::core::Context* c = vp != nullptr ? vp->UI() : nullptr;
  return c != nullptr ? c->Frame() : 0;
}

}  // namespace

// The lighting views are released while the runner still lists them, so this must come before
// Close. Does nothing harmful when there is no preview.
void Panel::releasePreview() {
  if (previewRunner_) {
    if (render::Renderer* r = previewRunner_->Renderer())
      for (const auto& v : previewRunner_->Views()) (void)r->ReleaseLightingView(v.ID, v.OutputID);
    previewRunner_->Close();
  }
  previewRunner_.reset();
  previewWorld_.reset();
}

// Fills the target chosen by Draw, at most once per Draw. A requested camera preview is tried
// first while stopped; if it yields no view, the play controller is asked instead. What was
// rendered is noted in the last fields, by which PostOutput and LastRender later judge whether the
// image still matches.
void Panel::render() {
  if (!pending_ || target_ == nullptr || vp_ == nullptr || play_ == nullptr) return;
  pending_ = false;
  scene::frame::PostPreview choice{bypassFX_, {}, {}};
  const auto fx = vp_->EffectPreview();
  choice.Camera = fx.first;
  choice.Instance = fx.second;
  lastPreview_ = choice;
  renderFrame_ = uiFrame(vp_);
  const play::State st = play_->State();
  bool done = false;
  if (st == play::StateStopped && previewScene_ != nullptr) {
    // The preview world is kept from frame to frame and rebuilt when another scene is asked for.
    if (!previewRunner_ || previewRunner_->Scene() != previewScene_) {
      releasePreview();
      previewRunner_ = std::make_shared<scene::frame::Runner>();
      previewRunner_->Bind(previewScene_, vp_->Renderer(), previewScene_->Resolver());
      previewWorld_ = engine::base::NewWorld("camera preview", previewRunner_);
      // The deleter is empty because the preview does not own the scene; whoever does must keep it
      // alive as long as the preview world uses it.
      engine::base::SetScene(*previewWorld_, std::shared_ptr<scene::Scene>(previewScene_, [](scene::Scene*) {}));
    }
    previewRunner_->SetPostPreview(choice);
    previewRunner_->SetPooledTarget(target_);
    vp_->RenderWorld(*previewWorld_);
    // The effect choice holds for this one render; resetting it keeps a bypass from sticking to
    // the runner.
    previewRunner_->SetPostPreview({});
    // No views means no usable camera, which leaves done false and leads to the fallback below.
    hasCamera_ = previewRunner_->Stats().Views > 0;
    lastScene_ = previewScene_;
    lastTick_ = 0;
    done = hasCamera_;
  } else {
    releasePreview();
  }
  bool drew = done;
  if (!done) {
    drew = play_->RenderPreview(target_, choice.Bypass, choice.Camera, choice.Instance);
    hasCamera_ = drew;
    lastScene_ = play_->Scene();
    lastTick_ = play_->Ticks();
  }
  render::Renderer* r = vp_->Renderer();
  if (r == nullptr) return;
  // A finished preview is left as it is. Otherwise, when stopped or when nothing was drawn, the
  // target is cleared to the viewport background so that it does not keep showing an older image.
  if (play_->State() == play::StateStopped || !drew) {
    if (done) return;
    render::view::View v;
    v.Label = "gameview.clear";
    v.DoClear = true;
    v.Camera.Zoom = 1;
    v.Target = target_->Texture;
    // The target is described by its bucket size, while the viewport covers the W by H part that
    // the panel uses.
    v.TargetW = target_->BucketW;
    v.TargetH = target_->BucketH;
    v.Viewport = {0, 0, float(target_->W), float(target_->H)};
    v.PixelScale = scale_;
    ui::core::Context* ui = vp_->UI();
    const auto bg = ui != nullptr ? ui->Theme.ViewportBg : gameDefault(false);
    v.Clear = {bg.R, bg.G, bg.B, bg.A};
    r->View(v).End();
    return;
  }
  if (vp_->Overlay().On("view.game.overlays")) Overlays(vp_, play_);
}

// Reopens a copy of each 2D view of the play runner and draws the overlays through it, so that
// they line up with the game's own camera. 3D views are skipped.
void Overlays(sceneview::Viewport* vp, play::Controller* play) {
  if (vp == nullptr || play == nullptr || play->Scene() == nullptr || vp->Shapes() == nullptr ||
      vp->Renderer() == nullptr || play->Runner() == nullptr)
    return;
  if (play->State() == play::StateStopped) return;
  core::shape::OverlayCtx ctx;
  ctx.Scene = play->Scene();
  ctx.World = play->PlayWorld();
  ctx.Game = true;
  ui::core::Context* ui = vp->UI();
  ctx.Color = ui != nullptr ? ui->Theme.ViewportText : gameDefault(true);
  const core::shape::Set set{vp->Shapes(), nullptr, {}};
  render::Renderer& r = *vp->Renderer();
  // A copy: drawing may not touch the runner's list, but it is read while views open.
  const std::vector<render::view::View> views(play->Runner()->Views().begin(), play->Runner()->Views().end());
  for (const render::view::View& src : views) {
    if (src.Is3D()) continue;
    render::view::View v = src;
    // Clearing here would wipe out the game image that the overlays go on top of.
    v.DoClear = false;
    v.Label = "gameview.overlay";
    render::ViewFrame& vf = r.View(v);
    render::debug::Draw& dbg = vf.Debug();
    dbg.Space(render::debug::SpaceOverlay);
    ctx.Debug = &dbg;
    ctx.View = &vf.View();
    const auto a = vf.View().ScreenToWorld({0, 0}), b = vf.View().ScreenToWorld({1, 0});
    // World length of one step along screen x, measured as a distance so that a rotated camera
    // gives the right size: points (10, 5) and (10.02, 5) give 0.02.
    ctx.Px = std::hypot(b.X - a.X, b.Y - a.Y);
    set.Overlays(ctx);
    vf.End();
  }
}

services::PostOutput Panel::PostOutput(core::document::SceneDocument* doc) {
  if (doc == nullptr || target_ == nullptr || !hasCamera_) return {};
  const uint64_t now = uiFrame(vp_);
  // An image rendered in frame 41 is accepted in 41 and 42, but not in 43. Adding to the older
  // number avoids wrapping below zero when now is 0.
  if (renderFrame_ != now && renderFrame_ + 1 != now) return {};
  const play::State st = play_->State();
  if (st == play::StatePlaying || st == play::StatePaused) {
    // The document matches by its ID or by sharing the rendered scene; either is enough, but the
    // play scene must still be the one last rendered.
    if (lastScene_ != play_->Scene() || (doc->ID != play_->Doc() && doc->Scene() != lastScene_)) return {};
    auto* runner = engine::base::RunnerOf(play_->PlayWorld());
    if (!runner) return {};
    // The result points at the panel's own field, so its content changes with the next render and
    // it must not outlive the panel.
    return {play_->PlayWorld(), runner->Identity(), &lastPreview_};
  }
  if (!previewRunner_ || previewScene_ != doc->Scene() || previewScene_ != lastScene_) return {};
  return {previewWorld_.get(), previewRunner_->Identity(), &lastPreview_};
}

std::pair<render::rt::Target*, uint64_t> Panel::LastRender() const {
  if (target_ == nullptr || pending_ || !hasCamera_) return {nullptr, 0};
  const play::State st = play_->State();
  if (st == play::StateStopped) {
    // The viewport must still ask for the scene that was rendered; after a switch the old image is
    // not handed out. The tick is 0 for a preview.
    if (previewScene_ != nullptr && previewScene_ == lastScene_ && vp_->CameraPreview() == previewScene_)
      return {target_, lastTick_};
    return {nullptr, 0};
  }
  if (lastScene_ == play_->Scene()) return {target_, lastTick_};
  return {nullptr, 0};
}

}  // namespace vorn::editor::panels::gameview
