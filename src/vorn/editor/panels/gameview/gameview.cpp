// The Game panel's layout, input capture and toolbar.
#include "vorn/editor/panels/gameview/gameview.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::gameview {

namespace widgets = vorn::ui::widgets;
using Context = vorn::ui::core::Context;

// The timeline bar keeps a pointer to the scrubber member beside it, so a copied panel would drive
// the scrubber of the old one; copying is deleted for that reason.
Panel::Panel(play::Controller* play, sceneview::Viewport* vp)
    : play_(play), vp_(vp), scrubber_(play), tl_(&scrubber_) {}

Panel::~Panel() { Close(); }

std::string Panel::Title() const { return i18n::Tr("editor.gameview.title", "Game"); }

// The command's callbacks hold a plain pointer to the overlays, which must therefore outlive the
// registered command.
vorn::core::errs::Status Panel::Register(core::command::Registry& r, core::context::Overlays& overlays) {
  core::context::Overlays* o = &overlays;
  return r.Register({.ID = "view.game.overlays",
                     .Name = "Game View Overlays",
                     .Category = "Window",
                     .Order = 260,
                     .Checked = [o] { return o->On("view.game.overlays"); },
                     .Run = [o]() -> vorn::core::errs::Status {
                       o->Toggle("view.game.overlays");
                       return {};
                     }});
}

void Panel::Release() {
  if (play_ != nullptr) play_->SetCapture(false, {}, {});
}

// The preview goes first because its runner was handed the target, and the target returns to the
// pool before the trim so that it can be trimmed too. A second call finds nothing left to release,
// and a later Draw can take a new target from the same pool.
void Panel::Close() {
  releasePreview();
  if (pool_) {
    if (target_ != nullptr) pool_->Release(target_);
    target_ = nullptr;
    pool_->Trim(0);
  }
}

void Panel::toolbar(Context& c, float x, float y, float w, float h) {
  const auto& th = c.Theme;
  core::context::Overlays& sw = vp_->Overlay();
  const std::string ov = sw.On("view.game.overlays") ? i18n::Tr("editor.gameview.overlays_on", "Overlays: on")
                                                     : i18n::Tr("editor.gameview.overlays_off", "Overlays: off");
  const std::string vec = sw.On("view.vectors") ? i18n::Tr("editor.gameview.vectors_on", "Vectors: on")
                                                : i18n::Tr("editor.gameview.vectors_off", "Vectors: off");
  const std::string fx = bypassFX_ ? i18n::Tr("editor.gameview.postfx_off", "PostFX: bypass")
                                   : i18n::Tr("editor.gameview.postfx_on", "PostFX: on");
  c.PushClip({x, y, w, h});
  const float wo = c.TextSize(ov).X + 16, wv = c.TextSize(vec).X + 16, wf = c.TextSize(fx).X + 16;
  // The 18 extra units are the 4 before the first button, two gaps of 4 and 6 at the end: labels
  // 100, 90 and 110 wide give a bar of 318. A narrow panel caps the bar at w - 12, but the buttons
  // keep their widths and are cut by the clip.
  const Rect bar{x + 6, y + 6, std::min(wo + wv + wf + 66 - 48, w - 12), th.BarHeight};
  c.Rect(bar, th.BarBg);
  c.List().RectOutline(bar, th.BarBorder, 1);
  float bx = bar.X + 4;
  const float bh = bar.H - 4, by = bar.Y + 2;
  const ui::core::ID io = c.ID("overlays"), iv = c.ID("vectors"), ifx = c.ID("postfx-preview");
  if (widgets::ButtonRect(c, io, ov, {bx, by, wo, bh})) sw.Toggle("view.game.overlays");
  widgets::Tooltip(c, io, i18n::Tr("editor.gameview.draw_module_overlays_and_vectors",
                                   "Draw module overlays and vectors over the game"));
  bx += wo + 4;
  if (widgets::ButtonRect(c, iv, vec, {bx, by, wv, bh})) {
    // Vectors on always shows overlays; vectors off leaves them as they are.
    if (!sw.On("view.vectors")) sw.Set("view.game.overlays", true);
    sw.Toggle("view.vectors");
  }
  widgets::Tooltip(c, iv, i18n::Tr("editor.gameview.draw_velocity_force_contact_and",
                                   "Draw velocity, force, contact and field vectors (V in the Scene View)"));
  bx += wv + 4;
  if (widgets::ButtonRect(c, ifx, fx, {bx, by, wf, bh})) bypassFX_ = !bypassFX_;
  widgets::Tooltip(c, ifx, i18n::Tr("editor.gameview.postfx_bypass",
                                    "Compare the authored camera output with effects bypassed in this Game View"));
  c.PopClip();
  // Kept for Draw, which must not take a press on the toolbar as a click into the game.
  bar_ = bar;
}

void Panel::Draw(services::Frame& frame, Rect r) {
  Context* ui = frame.UI;
  if (ui == nullptr || vp_ == nullptr || play_ == nullptr) return;
  Context& c = *ui;
  const auto& th = c.Theme;
  // Carries out the frame that the timeline's last draw asked for, before anything of this frame
  // is laid out or rendered.
  tl_.Apply();
  // The pool waits until the viewport has a device. Without one the panel still lays out its text
  // and bars, and render returns early for want of a target.
  if (!pool_)
    if (gpu::Device* dev = vp_->Device()) pool_ = std::make_unique<render::rt::Pool>(*dev, gpu::FormatSRGBA8, "editor.gameview");
  if (!hook_) hook_ = [this] { render(); };
  const float s = c.Scale() > 0 ? c.Scale() : 1;
  // The target is sized in pixels, not UI units: 400 by 300 at scale 1.5 becomes 600 by 450. Below
  // 8 pixels on either side nothing is drawn and no render hook is registered.
  const int64_t pw = int64_t(r.W * s), ph = int64_t(r.H * s);
  if (pw < 8 || ph < 8) return;
  if (pool_) {
    auto t = pool_->Resize(target_, pw, ph, true);
    if (!t) {
      // With the pointer cleared, render, PostOutput and LastRender treat the panel as having no
      // image.
      target_ = nullptr;
      c.TextIn(t.error().Text(), ui::core::AlignCenter, r, th.Error);
      return;
    }
    target_ = *t;
    // This records the texture in the draw list; its content comes later in the frame, when the
    // hook runs.
    c.List().Texture(target_->Region(), r, {1, 1, 1, 1});
  }
  rect_ = r;
  scale_ = s;
  // Allows one run of render for this Draw. Until that run LastRender reports no image, since the
  // target may have just been resized.
  pending_ = true;
  vp_->OnRender(hook_);
  previewScene_ = nullptr;
  const play::State st = play_->State();
  if (st == play::StatePlaying || st == play::StatePaused) {
    // Last frame's rectangles are dropped first, because neither bar is drawn while input is
    // captured or the view is bare, and a stale one would still swallow clicks. Clear leaves a
    // running drag alone, unlike Reset below.
    bar_ = {};
    tl_.Clear();
    if (!play_->Captured() && !vp_->Bare) {
      toolbar(c, r.X, r.Y, r.W, r.H);
      tl_.Draw(c, r.X, r.Y, r.W, r.H);
    }
    const auto m = c.Mouse();
    const bool inBar = bar_.W > 0 && m.X >= bar_.X && m.Y >= bar_.Y && m.X < bar_.X + bar_.W && m.Y < bar_.Y + bar_.H;
    const bool chrome = inBar || tl_.Holds(m.X, m.Y);
    const bool inside = m.X >= r.X && m.Y >= r.Y && m.X < r.X + r.W && m.Y < r.Y + r.H;
    const ui::core::ID view = c.ID("view");
    if (play_->Captured()) {
      // Sent again in each captured frame so that the game's input area follows the panel when it
      // moves or is resized.
      play_->SetCapture(true, {r.X, r.Y}, {r.W, r.H});
      if (c.MousePressed(0) && !inside) Release();
    } else if (!chrome && c.Pressed(view, r)) {
      play_->SetCapture(true, {r.X, r.Y}, {r.W, r.H});
    }
    // Asked anew, because the branches above may have just taken or dropped the capture.
    if (play_->Captured()) {
      c.List().RectOutline(r, th.Accent, 2);
      const std::string hint = play_->ReleaseHint();
      if (!hint.empty()) c.TextIn(hint, ui::core::AlignCenter, {r.X, r.Y + r.H - th.RowHeight, r.W, th.RowHeight}, th.TextDim);
    }
    if (!hasCamera_)
      c.TextIn(i18n::Tr("editor.gameview.no_active_camera", "No active camera in the scene"), ui::core::AlignCenter, r,
               th.Warn);
    for (const auto& hud : vp_->GameHUD)
      if (hud) hud(c, r);
    if (!play_->Captured() && !chrome) {
      (void)c.MouseOver(view, r);
      widgets::TooltipAfter(c, view, i18n::Tr("editor.gameview.click_to_send_input_to", "Click to send input to the game"),
                            0.5);
    }
    return;
  }
  bar_ = {};
  // Once stopped there is no history to seek in, so an unfinished drag and its pending frame are
  // dropped too.
  tl_.Reset();
  // The hook registered above reads this field when it runs, so setting it here is early enough.
  previewScene_ = vp_->CameraPreview();
  if (previewScene_ == nullptr) {
    c.TextIn(i18n::Tr("editor.gameview.press_play", "Press Play (Ctrl+P)"), ui::core::AlignCenter, r, th.TextDim);
  } else if (!vp_->Bare) {
    toolbar(c, r.X, r.Y, r.W, r.H);
  }
  // The blocked reason shows on the bar even while stopped.
  if (!scrubber_.Timeline().Blocked.empty() && !vp_->Bare) tl_.Draw(c, r.X, r.Y, r.W, r.H);
}

}  // namespace vorn::editor::panels::gameview
