// The settings screen's drawing: a dimmed overlay with a centred panel holding the title,
// the category tabs, the rows of the current category, the bar that asks to keep
// unconfirmed display changes and the footer buttons. It is drawn over the frame runner's
// output at full resolution, in its own UI context, after the game's image.
#include <algorithm>
#include <memory>
#include <string>

#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/settings/settingsui/settingsui.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/settings/settings.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/widgets/widgets.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::settings {

namespace widgets = vorn::ui::widgets;
namespace sui = vorn::engine::settings::settingsui;
namespace input = vorn::platform::input;
using ui::core::Rect;

namespace settingsscreen {

// Builds the whole screen anew each frame: the pass that draws a widget also reads its input and
// acts on it. View::draw prepares scaled input, runs layout between the context's Begin and End
// and flushes the result to the renderer, while DrawUI runs the same layout in a caller's context.
// Edited rows and Defaults only stage values, which reach the store through Apply; the
// confirmation bar instead acts on a change already applied. ui_ names the context of the current
// pass and has to be set before layout or its helpers run.
constexpr int kEscape = 41;
constexpr float kDimAlpha = 0.55f;
constexpr float kPanelW = 860, kPanelH = 620;
constexpr float kMinPanelW = 240, kMinPanelH = 180;

}  // namespace settingsscreen

// What only the drawing needs: the screen's own UI context (made on the first draw), the
// input copy it reads, the fonts and shapes it loaded, the rows' form state and the
// scroll bar's drag state.
struct View::screen {
  std::unique_ptr<ui::core::Context> ctx;
  input::State in;
  sui::Editor ed;
  widgets::ScrollState bar;
  // The context gets only raw pointers to fonts and shapes, so both have to stay here for as long
  // as it draws.
  std::unique_ptr<render::text::FontSet> fonts;
  std::unique_ptr<ui::draw::Shapes> shapes;
};

// The screen struct is made at once, though its context waits for the first draw, so cancelCapture
// works on a View that was never drawn.
View::View(est::Store* st, engine::World* w, est::Key uiKey)
    : st_(st), world_(w), uiKey_(uiKey), sc_(std::make_unique<screen>()) {}

// Defined here because unique_ptr needs the complete screen type to delete it.
View::~View() = default;

void View::cancelCapture() { sc_->ed.Cancel(); }

// Runs once: draw calls it while sc_->ctx is null, and the context is set first, so fonts or
// shapes that fail to load are not tried again.
void View::setup(engine::Context& ctx, scene::frame::Runner& r) {
  render::Renderer* rend = r.Renderer();
  sc_->ctx = ui::core::Context::New(rend->UIFont());
  sc_->ctx->Theme = ui::theme::Editor();
  engine::Engine* e = ctx.Engine;
  if (!e) return;
  // Missing fonts or shapes leave the renderer's font and square corners.
  static constexpr int sizes[] = {12, 14, 16, 20};
  static constexpr int scales[] = {1, 2};
  if (e->VFS())
    if (auto set = render::text::LoadSet(*e->VFS(), rend->Textures(), "engine://fonts", "ui", sizes, scales); set) {
      sc_->fonts = std::make_unique<render::text::FontSet>(std::move(*set));
      sc_->ctx->SetFonts(sc_->fonts.get());
    }
  if (e->GPU())
    if (auto sh = ui::draw::NewShapes(*e->GPU(), rend->Textures()); sh) {
      sc_->shapes = std::make_unique<ui::draw::Shapes>(std::move(*sh));
      sc_->ctx->SetShapes(sc_->shapes.get());
    }
}

void View::draw(engine::Context& ctx, scene::frame::Runner& r) {
  render::Renderer* rend = r.Renderer();
  const scene::frame::Output out = r.Output();
  if (!rend || out.W <= 0 || out.H <= 0) return;
  if (!sc_->ctx) setup(ctx, r);
  ui::core::Context& c = *sc_->ctx;
  ui_ = &c;

  float u = 0;
  if (uiKey_) {
    const schema::Value& v = st_->Value(uiKey_);
    u = v.Kind == schema::Kind::Float64 || v.Kind == schema::Kind::Float32 ? float(v.F) : float(v.I);
  }
  // Covers a missing key, zero, negative values and NaN, which a plain u <= 0 test would let
  // through.
  if (!(u > 0)) u = 1;
  // Pixels per screen unit. With an output scale of 2 and a UI scale of 1.5 it is 3, so 1920
  // pixels are 640 units wide.
  const float s = (out.Scale > 0 ? out.Scale : 1) * u;

  // The UI reads a copy of the input with the pointer in the screen's units.
  const input::State* src = world_ && world_->Input ? world_->Input : (ctx.Engine ? ctx.Engine->Input() : nullptr);
  if (src) {
    sc_->in = *src;
    input::Frame f = sc_->in.Snapshot();
    // Divided by u alone, not s, as the pointer does not include the output scale. Only the copy
    // is changed, so the game still reads its own coordinates.
    f.MousePos = {f.MousePos.X / u, f.MousePos.Y / u};
    f.MouseDelta = {f.MouseDelta.X / u, f.MouseDelta.Y / u};
    sc_->in.Restore(f);
  } else {
    sc_->in.BeginFrame();
  }
  if (ctx.Engine && ctx.Engine->Platform()) c.Time = ctx.Engine->Platform()->Now();

  const float w = float(out.W) / s, h = float(out.H) / s;
  c.Begin(&sc_->in, w, h, s);
  layout(w, h);
  ui::draw::List& l = c.End();

  render::view::View v;
  v.Viewport = {0, 0, float(out.W), float(out.H)};
  v.Target = out.Target;
  v.TargetW = out.TargetW;
  v.TargetH = out.TargetH;
  v.PixelScale = s;
  v.PixelsPerUnit = 1;
  v.ZMin = 0;
  v.ZMax = 1;
  v.Layers = ~render::view::LayerMask(0);
  // Centring on half the size at zoom s puts unit (0, 0) in the output's top left corner.
  v.Camera = {{w / 2, h / 2}, 0, s};
  // Clearing would wipe the game's image that the dimmed overlay is meant to cover.
  v.DoClear = false;
  v.Label = "settings.draw";
  const render::text::Font* font = c.Font();
  // Region used for solid fills: the current font's white if it has a texture, then the debug
  // font's, then the renderer's own.
  render::texture::Region white = rend->White();
  if (font && font->White.Texture.Gen != 0)
    white = font->White;
  else if (rend->DebugFont() && rend->DebugFont()->White.Texture.Gen != 0)
    white = rend->DebugFont()->White;
  render::ViewFrame& vf = rend->View(v);
  l.Flush(vf, font, 0, white);
  vf.End();
}

// The caller runs Begin and End and supplies input and theme; no UI scale is applied here.
void View::DrawUI(ui::core::Context& c, float w, float h) {
  ui_ = &c;
  layout(w, h);
}

void View::layout(float W, float H) {
  using namespace settingsscreen;
  ui::core::Context& c = *ui_;
  const ui::theme::Theme& t = c.Theme;
  // Escape closes, except in the frame that opened the screen (the same press may have
  // opened it) and while a binding row waits for a key (Escape ends the capture there).
  if (c.KeyPressed(kEscape) && !sc_->ed.Capturing()) {
    // This check stands before the size test below, so Escape also closes a screen too small to
    // show its panel. A world without a clock never counts as opening.
    const bool opening = world_ && world_->Time && world_->Time->Frame() == openedFrame_;
    if (!opening) {
      Close();
      return;
    }
  }
  c.Rect({0, 0, W, H}, {0, 0, 0, kDimAlpha});
  const float pw = std::min(kPanelW, W - 32), ph = std::min(kPanelH, H - 32);
  // The 32 units taken off above leave a margin of 16 on each side, so a width of 271 gives 239
  // and only the dim, while 272 gives 240 and the panel.
  if (pw < kMinPanelW || ph < kMinPanelH) return;
  const float px = (W - pw) / 2, py = (H - ph) / 2;
  const Rect panel{px, py, pw, ph};
  c.Shadow(panel, t.Radius.Popup);
  c.Box(panel, t.Radius.Popup, t.Panel, t.Border);

  const float pad = 2 * t.Padding;
  const float x = px + pad, w = pw - 2 * pad;
  float y = py + pad;
  c.Text(i18n::Tr("settings.title", "Settings"), x, y + (t.RowHeight - c.LineHeight()) / 2, t.Text);
  y += t.RowHeight + 3 * t.Spacing;
  // tabs returns the height it used, so wrapped tabs push the list down.
  y += tabs(x, y, w, t.RowHeight) + 4 * t.Spacing;

  // The footer is placed from the panel's bottom edge and the list gets what remains, clamped at
  // zero.
  const float fy = py + ph - pad - t.RowHeight;
  float lh = std::max(fy - 3 * t.Spacing - y, 0.0f);
  if (auto [pending, left] = st_->Pending(); pending) {
    // The bar takes the lowest row of the list's area, and the list shrinks so the two do not
    // overlap.
    confirm(x, y + lh - t.RowHeight, w, t.RowHeight, std::max(left, 0.0));
    lh = std::max(lh - t.RowHeight - 2 * t.Spacing, 0.0f);
  }
  list(x, y, w, lh);
  footer(x, fy, w, t.RowHeight);
}

float View::tabs(float x, float y, float w, float h) {
  ui::core::Context& c = *ui_;
  const std::vector<std::string> cats = Cats();
  float cx = x, cy = y;
  const ui::core::ID base = c.ID("tab");
  for (size_t i = 0; i < cats.size(); ++i) {
    const std::string label = est::CategoryText(cats[i]);
    const float bw = std::min(24 + c.TextSize(label).X, w);
    // The first tab on a line never wraps, and bw is capped at w, so a very long label cannot
    // leave an empty line.
    if (cx > x && cx + bw > x + w) {
      cy += h + 4;
      cx = x;
    }
    // A local copy, so clicking the current tab cannot switch it off; the comparison with cat_
    // ignores that click.
    bool on = cats[i] == cat_;
    if (widgets::ToggleButton(c, ui::core::IDSeq(base, int64_t(i)), label, &on, {cx, cy, bw, h}) &&
        cats[i] != cat_) {
      // Staged values of other categories stay staged.
      Select(cats[i]);
    }
    cx += bw + 4;
  }
  // One line gives h, two give 2h + 4.
  return cy + h - y;
}

void View::list(float x, float y, float w, float h) {
  ui::core::Context& c = *ui_;
  const ui::theme::Theme& t = c.Theme;
  const Rect area{x, y, w, h};
  if (const input::State* in = c.Input(); in && c.Hit(area)) {
    // Taking the precise part out leaves the wheel's stepped part, worth three rows a step; the
    // precise part moves 10 units each.
    const float delta = 3 * t.RowHeight * (in->Wheel().Y - in->WheelPrecise().Y) + 10 * in->WheelPrecise().Y;
    if (delta != 0) scroll_ -= delta;
  }
  // content_ was measured in the previous frame, so the limit trails a change of rows by one
  // frame. Rows that fit give a limit of 0.
  if (scroll_ < 0)
    scroll_ = 0;
  else
    scroll_ = std::min(scroll_, std::max(content_ - h, 0.0f));

  c.PushClip(area);
  const float top = y - scroll_;
  c.PushCursor(ui::core::Cursor{.X = x,
                                .Y = top,
                                .W = w - t.ScrollbarW,
                                .RowH = t.RowHeight,
                                .Pad = t.Padding,
                                .Space = t.Spacing + 2});
  for (est::Key k : keys_) {
    if (sui::Paired(*st_, k)) continue;  // drawn inside its volume's row
    const est::Desc* d = st_->Desc(k);
    // Keyed by the setting's ID, so widget state follows the setting and not its position in the
    // list.
    c.PushID(d->ID);
    // A copy for the widget to edit, holding the staged value if there is one; the store is not
    // touched here.
    schema::Value v = Shown(k);
    if (const est::Key mute = sui::Partner(*st_, k)) {
      schema::Value m = Shown(mute);
      auto [vc, mc] = sc_->ed.Pair(c, *st_, k, v, mute, m);
      if (vc) Stage(k, std::move(v));
      if (mc) Stage(mute, std::move(m));
    } else if (sc_->ed.Field(c, *st_, k, v)) {
      Stage(k, std::move(v));
    }
    c.PopID();
  }
  // The distance the cursor moved from the scrolled top is the full height of the rows, whatever
  // the scroll position.
  content_ = c.Cursor().Y - top;
  c.PopCursor();
  c.PopClip();
  widgets::ScrollBar(c, c.ID("settings.scroll"), scroll_, sc_->bar, {x + w - t.ScrollbarW, y, t.ScrollbarW, h},
                     content_, h);
}

void View::confirm(float x, float y, float w, float h, double remaining) {
  ui::core::Context& c = *ui_;
  // Truncating and adding one shows 14.3 as 15 and the last fraction of a second as 1, never 0.
  const i18n::Arg n[] = {i18n::Int("n", int64_t(remaining) + 1)};
  c.Text(i18n::Tr("settings.keep_display", "Keep these display settings? Reverting in {n} s", n), x,
         y + (h - c.LineHeight()) / 2, c.Theme.Warn);
  if (widgets::ButtonRect(c, c.ID("settings.keep"), i18n::Tr("settings.keep", "Keep"), {x + w - 184, y, 90, h}))
    Keep();
  // Undoes the applied change in the store, unlike the footer's button of the same label, which
  // drops staged values. Hence the separate ID.
  if (widgets::ButtonRect(c, c.ID("settings.confirm.revert"), i18n::Tr("settings.revert", "Revert"),
                          {x + w - 90, y, 90, h}))
    (void)RevertPending();
}

bool View::footer(float x, float y, float w, float h) {
  ui::core::Context& c = *ui_;
  // The 12 is three gaps of 4 between four buttons: a width of 200 gives buttons of 47.
  const float bw = std::min(90.0f, (w - 12) / 4);
  float bx = x + w - bw;
  if (widgets::ButtonRect(c, c.ID("settings.close"), i18n::Tr("settings.close", "Close"), {bx, y, bw, h})) {
    Close();
    // Stops here because Close has already discarded the staged values the other buttons work on.
    return false;
  }
  bx -= bw + 4;
  if (widgets::ButtonRect(c, c.ID("settings.defaults"), i18n::Tr("settings.defaults", "Defaults"), {bx, y, bw, h}))
    Defaults();
  bx -= bw + 4;
  if (widgets::ButtonRect(c, c.ID("settings.revert"), i18n::Tr("settings.revert", "Revert"), {bx, y, bw, h})) {
    draft_.clear();
    note_.clear();
  }
  bx -= bw + 4;
  // The button is tested first so it is drawn even with nothing staged; the draft check only
  // guards the action.
  if (widgets::ButtonRect(c, c.ID("settings.apply"), i18n::Tr("settings.apply", "Apply"), {bx, y, bw, h}) &&
      !draft_.empty())
    (void)Apply();
  // Read after Apply, so a refusal's message shows in the same frame, clipped to end before the
  // buttons.
  if (!note_.empty()) {
    c.PushClip({x, y, std::max(bx - 4 - x, 0.0f), h});
    c.Text(note_, x, y + (h - c.LineHeight()) / 2, c.Theme.TextDim);
    c.PopClip();
  }
  return true;
}

}  // namespace vorn::modules::settings
