// The image canvas: a zoomable, pannable view of one image with channel isolation, a
// background, a pixel grid, a highlighted rectangle, a pivot marker and a caption.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::modules::render2d::editor {

namespace mathx = vorn::core::mathx;

namespace {

// Draws one image into a rectangle of the UI and keeps its texture and view between frames.
// drawImageCanvas first lets the pointer move the view, then asks the display for a texture, then
// lays grid, highlight and pivot over it through the same image-to-screen mapping. The display
// rebuilds its texture from projection when the pixels pointer or the channel changes; patch
// rewrites just a rectangle of it instead. The view is a centre in image pixels plus a zoom in UI
// units per image pixel.
constexpr float kMinZoom = 1.0f / 1024.0f;
// This limit binds the wheel, not fit: a 1 × 1 image in a 1000-unit canvas is fitted at zoom 940
// and drops to 256 at the next zoomAt.
constexpr float kMaxZoom = 256.0f;

}  // namespace

// Texts are cached per key until the language changes, so the reference is good until then. The
// map stores the key as a view: its characters must outlive the entry, as those of a literal do.
const std::string& text::Tr(std::string_view key, std::string_view en) {
  static std::string language;
  static std::unordered_map<std::string_view, std::string> texts;
  if (std::string now = i18n::Default().Language(); now != language) {
    texts.clear();
    language = std::move(now);
  }
  auto it = texts.find(key);
  if (it == texts.end()) it = texts.emplace(key, i18n::Tr(key, en)).first;
  return it->second;
}

// The order must follow the imageChannel values, because a channel is used as the index.
std::span<const std::string_view> channelLabels() {
  static constexpr std::string_view labels[] = {"RGBA", "RGB", "R", "G", "B", "A"};
  return labels;
}

errs::Result<render::texture::Data> projection(const pixelsRef& p, imageChannel channel) {
  // The result owns its pixels and is premultiplied for every channel. ChannelA of a pixel (10,
  // 20, 30, 40) gives the opaque grey (40, 40, 40, 255).
  if (!p || channel > ChannelA) return std::unexpected(errs::Plain("image channel is unavailable"));
  render::texture::Data d;
  d.Width = p->data.Width;
  d.Height = p->data.Height;
  d.Format = gpu::FormatSRGBA8;
  d.Pixels.assign(size_t(d.Width * d.Height * 4), 0);
  // The smaller size wins: surplus source bytes are dropped, and pixels the source lacks stay
  // zero.
  const size_t n = std::min(d.Pixels.size(), p->data.Pixels.size());
  std::memcpy(d.Pixels.data(), p->data.Pixels.data(), n);
  if (channel == ChannelRGBA) {
    // Semantic 0 keeps its own format and premultiplied flag, set before Premultiply runs. Other
    // semantics stay in the SRGBA8 format chosen above.
    if (p->semantic == 0) {
      d.Format = p->data.Format;
      d.Premultiplied = p->data.Premultiplied;
    }
    d.Premultiply();
    return d;
  }
  uint8_t* px = d.Pixels.data();
  const size_t bytes = d.Pixels.size();
  if (channel == ChannelRGB) {
    for (size_t i = 3; i < bytes; i += 4) px[i] = 255;
  } else {
    // The byte offset within a pixel, 0 for ChannelR up to 3 for ChannelA, which needs the four
    // values to be consecutive.
    const size_t k = size_t(channel - ChannelR);
    for (size_t i = 0; i + 3 < bytes; i += 4) {
      // Read before the writes, which overwrite the byte it comes from.
      const uint8_t v = px[i + k];
      px[i] = px[i + 1] = px[i + 2] = v;
      px[i + 3] = 255;
    }
  }
  // Alpha is 255 in every pixel here, so straight and premultiplied colours are equal and the flag
  // needs no arithmetic.
  d.Premultiplied = true;
  return d;
}

// ---- the view ------------------------------------------------------------------------

void imageViewport::fit(Vec2 image, Vec2 canvas) {
  // Written as a negation so that NaN is refused too. Ready stays as it was, so a canvas that
  // could not be fitted tries again next frame.
  if (!(image.X > 0 && image.Y > 0 && canvas.X > 0 && canvas.Y > 0)) return;
  Center = {image.X / 2, image.Y / 2};
  // The tighter axis decides: 1000 × 500 in a 500 × 500 canvas gives 0.94 × min(0.5, 1) = 0.47, so
  // the width takes 470 units and leaves a margin.
  Zoom = std::max(kMinZoom, 0.94f * std::min(canvas.X / image.X, canvas.Y / image.Y));
  Ready = true;
}

// One image pixel per device pixel: zoom counts UI units, so a UI scale of 2 needs zoom 0.5. fit
// supplies the centre and Ready, and its zoom is replaced.
void imageViewport::oneToOne(Vec2 image, Vec2 canvas, float uiScale) {
  if (!(image.X > 0 && image.Y > 0 && canvas.X > 0 && canvas.Y > 0)) return;
  fit(image, canvas);
  Zoom = 1.0f / std::max(0.01f, uiScale);
}

// Center lands in the middle of the canvas. With Center.X 32, zoom 2 and a canvas 200 wide at 0,
// image x 42 goes to 10 × 2 + 100 = 120.
Vec2 imageViewport::screenPoint(Vec2 p, float x, float y, float w, float h) const {
  return {(p.X - Center.X) * Zoom + x + w / 2, (p.Y - Center.Y) * Zoom + y + h / 2};
}

// The inverse of screenPoint for zooms from kMinZoom up; the lower bound keeps a zero zoom from
// dividing by zero.
Vec2 imageViewport::imagePoint(Vec2 s, float x, float y, float w, float h) const {
  const float z = std::max(Zoom, kMinZoom);
  return {(s.X - (x + w / 2)) / z + Center.X, (s.Y - (y + h / 2)) / z + Center.Y};
}

std::array<float, 4> imageViewport::rect(float iw, float ih, float x, float y, float w, float h) const {
  return {x + w / 2 - Center.X * Zoom, y + h / 2 - Center.Y * Zoom, iw * Zoom, ih * Zoom};
}

// The image point under the pointer is taken at the old zoom, then Center is solved so that it
// stays there. With Center.X 50, zoom 1, canvas width 200 and pointer 150, that point is 100; one
// step gives zoom 1.2 and Center.X 100 - 50 / 1.2 = 58.3. Zero steps still apply the clamp.
void imageViewport::zoomAt(float x, float y, float w, float h, float px, float py, float steps) {
  const Vec2 at = imagePoint({px, py}, x, y, w, h);
  const float z = std::clamp(Zoom * float(std::pow(1.2, double(steps))), kMinZoom, kMaxZoom);
  Zoom = z;
  const float zz = std::max(z, kMinZoom);
  Center = {at.X - (px - (x + w / 2)) / zz, at.Y - (py - (y + h / 2)) / zz};
}

// The delta is in UI units, and the centre moves against it so that the image follows the pointer.
void imageViewport::pan(Vec2 d) {
  const float z = std::max(Zoom, kMinZoom);
  Center = {Center.X - d.X / z, Center.Y - d.Y / z};
}

// ---- the display texture ---------------------------------------------------------------

bool imageDisplay::patch(EditorCtx& ed, const pixelsRef& p, pixelRect r) {
  // False means that nothing was changed and the caller has to rely on region for a full upload. A
  // patch needs a live RGBA texture on the current device.
  if (ed.Renderer == nullptr || !p || !pixels || handle.Gen == 0 || err || channel != ChannelRGBA ||
      dev != &ed.Renderer->Device())
    return false;
  const imageData& a = pixels->data;
  const imageData& b = p->data;
  // The texture can be reused just when projection would give the new pixels the same size and
  // format. The length check covers the row copies below, which do no checks of their own.
  if (a.Width != b.Width || a.Height != b.Height || a.Format != b.Format || a.Premultiplied != b.Premultiplied ||
      a.NonColor != b.NonColor || pixels->semantic != p->semantic || p->semantic != 0 ||
      b.Pixels.size() < size_t(4 * b.Width * b.Height))
    return false;
  // Clips the rectangle to the image: x -5 with width 10 becomes columns 0 to 5. A negative size
  // counts as empty.
  const int64_t x0 = std::clamp<int64_t>(r[0], 0, b.Width), y0 = std::clamp<int64_t>(r[1], 0, b.Height);
  const int64_t x1 = std::clamp<int64_t>(r[0] + std::max<int64_t>(r[2], 0), x0, b.Width);
  const int64_t y1 = std::clamp<int64_t>(r[1] + std::max<int64_t>(r[3], 0), y0, b.Height);
  if (x1 > x0 && y1 > y0) {
    render::texture::Data d;
    d.Width = x1 - x0;
    d.Height = y1 - y0;
    d.Format = b.Format;
    d.Premultiplied = b.Premultiplied;
    d.Pixels.resize(size_t(4 * d.Width * d.Height));
    for (int64_t y = y0; y < y1; ++y)
      std::memcpy(d.Pixels.data() + 4 * (y - y0) * d.Width, b.Pixels.data() + 4 * (y * b.Width + x0),
                  size_t(4 * d.Width));
    d.Premultiply();
    dev->UpdateTexture(handle, x0, y0, d.Width, d.Height, d.Pixels);
  }
  // Adopted even for an empty rectangle, so region sees a known pointer and skips the upload.
  // Changes outside r would therefore not appear.
  pixels = p;
  return true;
}

render::texture::Region imageDisplay::region(EditorCtx& ed, const pixelsRef& p, imageChannel c) {
  if (ed.Renderer == nullptr || !p) return {};
  if (p != pixels || c != channel) {
    // Pixels are compared by pointer, not content. close also clears the old error, and the new
    // key is stored before the work, so a failed upload is not repeated each frame.
    close(ed);
    pixels = p;
    channel = c;
    auto data = projection(p, c);
    if (!data) {
      err = data.error();
    } else {
      gpu::Device& d = ed.Renderer->Device();
      auto t = d.CreateTexture({.Width = data->Width,
                                .Height = data->Height,
                                .Dimension = gpu::Texture2D,
                                .Layers = 0,
                                .Format = data->Format,
                                .Mips = false,
                                .Data = std::move(data->Pixels),
                                .Label = "image.channels"});
      if (!t) {
        err = t.error();
      } else {
        handle = *t;
        dev = &d;
      }
    }
  }
  return render::texture::Whole(handle, std::min<int64_t>(p->data.Width, 65535), std::min<int64_t>(p->data.Height, 65535));
}

void imageDisplay::close(EditorCtx& ed) {
  if (handle.Gen != 0) {
    // The texture belongs to the device that made it, which may differ from the current
    // renderer's.
    gpu::Device* d = dev != nullptr ? dev : (ed.Renderer != nullptr ? &ed.Renderer->Device() : nullptr);
    if (d != nullptr) d->DestroyTexture(handle);
  }
  handle = {};
  dev = nullptr;
  pixels.reset();
  channel = 0;
  err = {};
}

imageDisplay::~imageDisplay() {
  // No context is available here, so the remembered device must still exist when a display with a
  // texture is destroyed.
  if (handle.Gen != 0 && dev != nullptr) dev->DestroyTexture(handle);
}

// ---- drawing ---------------------------------------------------------------------------

void drawImageBackground(ui::core::Context& c, int background, float x, float y, float w, float h) {
  if (!(w > 0) || !(h > 0)) return;
  ui::draw::List& l = c.List();
  if (background == BackgroundLight) {
    l.Rect({x, y, w, h}, {0.72f, 0.72f, 0.72f, 1});
    return;
  }
  if (background == BackgroundDark) {
    l.Rect({x, y, w, h}, {0.025f, 0.025f, 0.025f, 1});
    return;
  }
  // The darker squares as one fill under the lighter ones: half the commands of drawing
  // every square, the same picture.
  constexpr float cell = 12;
  l.Rect({x, y, w, h}, {0.13f, 0.13f, 0.13f, 1});
  int r = 0;
  // Even rows start at 12 and odd ones at 0, with steps of 24. At width 40 an even row has squares
  // at 12 and 36, the second cut to 4.
  for (float cy = 0; cy < h; cy += cell, ++r) {
    const float ch = std::min(cell, h - cy);
    for (float cx = (r % 2) != 0 ? 0 : cell; cx < w; cx += 2 * cell)
      l.Rect({x + cx, y + cy, std::min(cell, w - cx), ch}, {0.25f, 0.25f, 0.25f, 1});
  }
}

// Called once per frame. The returned view points into caption and lasts until that string is
// changed or destroyed.
std::string_view drawImageCanvas(EditorCtx& ed, const pixelsRef& pixels, imageDisplay& display, imageViewport& view,
                                 imageChannel channel, int background, bool grid, const Vec2* pivot, float x, float y,
                                 float w, float h, pixelRect highlight, std::string& caption) {
  caption.clear();
  if (ed.UI == nullptr) return caption;
  ui::core::Context& c = *ed.UI;
  drawImageBackground(c, background, x, y, w, h);
  if (!pixels || w < 1 || h < 1) return caption;
  const float iw = float(pixels->data.Width), ih = float(pixels->data.Height);
  if (!view.Ready) view.fit({iw, ih}, {w, h});
  const ui::core::ID id = c.ID("image.canvas");
  const mathx::Rect box{x, y, w, h};
  const platform::input::State* in = c.Input();
  if (c.MouseOver(id, box)) {
    const Vec2 m = c.Mouse();
    view.zoomAt(x, y, w, h, m.X, m.Y, c.ZoomY());
    if (c.MousePressed(1) || c.MousePressed(2)) c.CaptureMouse(id);
  }
  // Outside the hover test, so a drag goes on after the pointer leaves the canvas.
  if (c.Captured() == id) {
    view.pan(c.MouseDelta());
    if (in == nullptr || (!c.MouseDown(1) && !c.MouseDown(2))) c.ReleaseMouse();
  }
  // The zoomed image may be far larger than the box. No return may come between here and PopClip.
  c.PushClip(box);
  const render::texture::Region reg = display.region(ed, pixels, channel);
  const auto r = view.rect(iw, ih, x, y, w, h);
  if (reg.Texture.Gen != 0) c.List().Texture(reg, {r[0], r[1], r[2], r[3]}, {1, 1, 1, 1});
  const float scale = c.Scale() > 0 ? c.Scale() : 1;
  if (grid && scale * view.Zoom >= 8) {
    const Vec2 tl = view.imagePoint({x, y}, x, y, w, h), br = view.imagePoint({x + w, y + h}, x, y, w, h);
    mathx::Color col = c.Theme.Border;
    col.A = 0.6f;
    const float t = 1 / scale;
    const int64_t i0 = std::max<int64_t>(0, int64_t(std::floor(tl.X))), i1 = std::min<int64_t>(int64_t(std::ceil(br.X)), int64_t(iw));
    for (int64_t i = i0; i <= i1; ++i) {
      const Vec2 a = view.screenPoint({float(i), 0}, x, y, w, h), b = view.screenPoint({float(i), ih}, x, y, w, h);
      c.List().Line(a.X, a.Y, b.X, b.Y, t, col);
    }
    const int64_t j0 = std::max<int64_t>(0, int64_t(std::floor(tl.Y))), j1 = std::min<int64_t>(int64_t(std::ceil(br.Y)), int64_t(ih));
    for (int64_t j = j0; j <= j1; ++j) {
      const Vec2 a = view.screenPoint({0, float(j)}, x, y, w, h), b = view.screenPoint({iw, float(j)}, x, y, w, h);
      c.List().Line(a.X, a.Y, b.X, b.Y, t, col);
    }
  }
  if (highlight[2] > 0 && highlight[3] > 0) {
    const Vec2 a = view.screenPoint({float(highlight[0]), float(highlight[1])}, x, y, w, h);
    c.List().RectOutline({a.X, a.Y, float(highlight[2]) * view.Zoom, float(highlight[3]) * view.Zoom}, c.Theme.Accent, 2);
  }
  if (pivot != nullptr) {
    // The pivot is a fraction of the image: (0.5, 0.5) on 64 × 32 marks (32, 16).
    const Vec2 p = view.screenPoint({pivot->X * iw, pivot->Y * ih}, x, y, w, h);
    c.List().Line(p.X - 6, p.Y, p.X + 6, p.Y, 1, c.Theme.Accent);
    c.List().Line(p.X, p.Y - 6, p.X, p.Y + 6, 1, c.Theme.Accent);
  }
  c.PopClip();
  // Counted in device pixels: zoom 0.5 at UI scale 2 reads 100%.
  const float pct = scale * view.Zoom * 100;
  if (display.err) {
    caption = display.err.Text();
    return caption;
  }
  if (c.Hit(box)) {
    const Vec2 at = view.imagePoint(c.Mouse(), x, y, w, h);
    // floor rather than a plain cast, which would turn -0.4 into pixel 0 instead of a miss.
    const int64_t px = int64_t(std::floor(at.X)), py = int64_t(std::floor(at.Y));
    if (px >= 0 && py >= 0 && px < pixels->data.Width && py < pixels->data.Height) {
      const size_t o = size_t((py * pixels->data.Width + px) * 4);
      uint8_t b[4] = {0, 0, 0, 0};
      // The readout shows the stored bytes, whatever channel is drawn; a pixel past the end of a
      // short buffer reads as four zeros.
      if (o + 3 < pixels->data.Pixels.size()) std::memcpy(b, pixels->data.Pixels.data() + o, 4);
      fmt::format_to(std::back_inserter(caption), "x {}  y {}  \u00b7  RGBA8 {} {} {} {}  \u00b7  {:.1f}%", px, py,
                     b[0], b[1], b[2], b[3], pct);
      return caption;
    }
  }
  fmt::format_to(std::back_inserter(caption), "{} \u00d7 {}  \u00b7  {:.1f}%", pixels->data.Width,
                 pixels->data.Height, pct);
  return caption;
}

}  // namespace vorn::modules::render2d::editor
