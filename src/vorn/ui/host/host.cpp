/*
 * Drives one interface context through a frame and passes its wishes to the window. End keeps the
 * finished draw list and forwards cursor, mouse capture and text input; Render then flushes that
 * list into a single view, so it draws whatever the latest End left.
 */
#include "vorn/ui/host/host.hpp"

#include "vorn/render/renderer.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::ui::host {

void Host::Begin(const platform::input::State* in, float width, float height, float scale) {
  ui_.Begin(in, width, height, scale);
}

void Host::End(platform::Window* win) {
  // Stored before the null check, so a frame without a window can still be rendered.
  list_ = &ui_.End();
  if (win == nullptr) return;
  if (auto* c = dynamic_cast<platform::Cursorer*>(win)) c->SetCursor(platform::CursorShape(ui_.CursorShape()));
  // Capture is requested only on a change; captured_ remembers what this window was last told.
  if (auto* mc = dynamic_cast<platform::MouseCapturer*>(win))
    if (const bool want = ui_.Captured() != 0; want != captured_) {
      mc->CaptureMouse(want);
      captured_ = want;
    }
  if (auto* ti = dynamic_cast<platform::TextInputer*>(win)) {
    const auto wish = ui_.WantsTextInput();
    if (wish.Wants != textOn_) {
      textOn_ = wish.Wants;
      if (textOn_) {
        ti->StartTextInput();
      } else {
        ti->StopTextInput();
        ui_.SetComposition("", 0);  // an unfinished composition ends with the input
      }
    }
    // Sent on each End while input is on, since the caret can move.
    if (textOn_) ti->SetTextInputArea(wish.Where, wish.Caret);
  }
}

bool Host::Empty() const { return list_ == nullptr || list_->Empty(); }

void Host::Render(render::Renderer& r, const platform::WindowMetrics& m, float pixelScale, std::string_view label) {
  if (Empty()) return;
  const float p = pixelScale > 0 ? pixelScale : 1;
  render::view::View v;
  v.Layers = ~render::view::LayerMask(0);
  v.PixelsPerUnit = 1;
  v.ZMin = 0;
  v.ZMax = 1;
  // Centring on half the size in units puts 0,0 at the top left: 1920 by 1080 pixels at scale 2
  // centres on 480, 270.
  v.Camera = {{float(m.PixelW) / p / 2, float(m.PixelH) / p / 2}, 0, p};
  v.Viewport = {0, 0, float(m.PixelW), float(m.PixelH)};
  v.TargetW = m.PixelW;
  v.TargetH = m.PixelH;
  v.PixelScale = p;
  const auto bg = ui_.Theme.Background;
  v.Clear = {bg.R, bg.G, bg.B, bg.A};
  v.DoClear = true;
  v.Label = label;  // the caller's text, alive past the frame
  const render::text::Font* font = ui_.Font();
  render::texture::Region white = r.White();
  if (font != nullptr && font->White.Texture.Gen != 0) white = font->White;
  render::ViewFrame& vf = r.View(v);
  list_->Flush(vf, font, 0, white);
  vf.End();
}

}  // namespace vorn::ui::host
