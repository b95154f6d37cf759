/*
 * Records UI drawing as commands, one stream per layer, and replays them later on a Target as
 * sprites, text and clips. Drawing calls append to the current layer's stream, and text bytes go
 * into one shared buffer. Space can be reserved early and patched once the size is known, which
 * lets a background sit beneath content recorded after it. Flush turns the streams into draws
 * without emptying them, so Reset must come before the next recording. Rounded corners and shadows
 * are pieced together from a small atlas, which is drawn on the CPU and uploaded once by
 * NewShapes.
 */
#include "vorn/ui/draw/draw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vorn/gpu/device.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"

namespace vorn::ui::draw {

namespace sprite = render::sprite;

void ViewTarget::Sprite(const sprite::Draw& d) { vf_.Sprite(d); }
void ViewTarget::TextFont(const render::text::Font* f, std::string_view s, int16_t layer, int16_t order, float x,
                          float y, float scale, Color c) {
  vf_.TextFont(f, s, layer, order, x, y, scale, c);
}
void ViewTarget::PushClip(float x, float y, float w, float h) { vf_.PushClip(x, y, w, h); }
void ViewTarget::PopClip() { vf_.PopClip(); }

// Each layer gets room for the full command count, not a share of it.
List::List(size_t cmds, size_t text, size_t stack) {
  for (auto& s : streams_) s.reserve(cmds);
  chars_.reserve(text);
  stack_.reserve(stack);
  clipStack_.reserve(16);
}

// Clearing keeps the buffers' capacity for the next recording. Handles from Reserve mean nothing
// after this, since their index may land on a different command.
void List::Reset() {
  for (auto& s : streams_) s.clear();
  order_ = {};
  chars_.clear();
  layer_ = 0;
  stack_.clear();
  font_ = nullptr;
}

// Clips and reserved commands count too, so a list that would show nothing can still be non-empty.
bool List::Empty() const {
  for (const auto& s : streams_)
    if (!s.empty()) return false;
  return true;
}

// The outer layer is saved, not the requested one, so PopLayer returns to exactly what was
// current. A pop without a push is ignored.
void List::PushLayer(int layer) {
  stack_.push_back(layer_);
  layer_ = clampLayer(layer);
}

void List::PopLayer() {
  if (stack_.empty()) return;
  layer_ = stack_.back();
  stack_.pop_back();
}

namespace {
// New commands are copied from this one: a copy compiles to a few vector moves, where
// value-initialising the struct in place clears it with a string instruction whose
// start-up costs more than the rest of appending a command.
const Command drawBlankCommand{};
}  // namespace

Command& List::append(cmdKind k) {
  // The order counter saturates: a wrap to negative numbers would sort the layer's later
  // commands beneath its earlier ones. Past the top, equal orders keep submission order.
  int16_t& o = order_[size_t(layer_)];
  if (o < std::numeric_limits<int16_t>::max()) ++o;
  Command& c = streams_[size_t(layer_)].emplace_back(drawBlankCommand);
  c.kind = k;
  c.order = o;
  return c;
}

// Clips take no order number: they act on the commands after them by their place in the stream.
// They must therefore stay in the same stream as what they clip.
void List::appendClip(cmdKind k, draw::Rect r) {
  Command& c = streams_[size_t(layer_)].emplace_back(drawBlankCommand);
  c.kind = k;
  c.rect = r;
}

void List::Rect(draw::Rect r, Color col) {
  Command& c = append(cmdRect);
  c.rect = r;
  c.color = col;
}

void List::RectOutline(draw::Rect r, Color c, float t) {
  // Zero, negative and NaN thickness become 1.
  if (!(t > 0)) t = 1;
  Rect({r.X, r.Y, r.W, t}, c);
  Rect({r.X, r.Y + r.H - t, r.W, t}, c);
  // The sides stop short of the top and bottom strips, so a translucent colour is not laid down
  // twice at the corners. For 100 by 50 with a thickness of 2, the sides are 46 high.
  Rect({r.X, r.Y + t, t, r.H - 2 * t}, c);
  Rect({r.X + r.W - t, r.Y + t, t, r.H - 2 * t}, c);
}

void List::Texture(const Region& region, draw::Rect r, Color col) {
  Command& c = append(cmdTexture);
  c.rect = r;
  c.color = col;
  c.region = region;
}

void List::Text(std::string_view s, float x, float y, Color col) {
  if (s.empty()) return;
  // An offset is stored rather than a pointer, because chars_ may move as it grows.
  const size_t at = chars_.size();
  chars_.append(s);
  Command& c = append(cmdText);
  c.rect = {x, y, 0, 0};
  c.color = col;
  c.textAt = int32_t(at);
  c.textN = int32_t(s.size());
  c.font = font_;
}

void List::RoundRect(draw::Rect r, float radius, Color col, Corners corners) {
  Command& c = append(cmdRoundRect);
  c.rect = r;
  c.color = col;
  c.corners = corners;
  c.radius = radius;
}

void List::Box(draw::Rect r, float radius, Color fill, Color edge) {
  Command& c = append(cmdBox);
  c.rect = r;
  c.radius = radius;
  c.color = fill;
  c.edge = edge;
}

void List::Shadow(draw::Rect r, float radius, float blur, float dy, Color col) {
  Command& c = append(cmdShadow);
  c.rect = r;
  c.radius = radius;
  c.blur = blur;
  c.dy = dy;
  c.color = col;
}

void List::Line(float x1, float y1, float x2, float y2, float thickness, Color col) {
  Command& c = append(cmdLine);
  // A line has no rectangle, so these fields hold its two end points and radius its thickness.
  // Flush reads them the same way.
  c.rect = {x1, y1, x2, y2};
  c.color = col;
  c.radius = thickness;
}

void List::PushClip(draw::Rect r) { appendClip(cmdPushClip, r); }
void List::PushClipAbs(draw::Rect r) { appendClip(cmdPushClipAbs, r); }
void List::PopClip() { appendClip(cmdPopClip, {}); }

// Counts pushes minus pops for each layer. Zero means balanced, a positive number is clips left
// open, a negative one is extra pops.
std::array<int, kLayers> List::ClipDepth() const {
  std::array<int, kLayers> d{};
  for (size_t i = 0; i < kLayers; ++i)
    for (const Command& c : streams_[i]) {
      if (c.kind == cmdPushClip || c.kind == cmdPushClipAbs) ++d[i];
      if (c.kind == cmdPopClip) --d[i];
    }
  return d;
}

// Appends a blank command and packs its place into a handle, with the layer above bit 24 and the
// index below. Layer 2, index 5 gives 33554437. An index is used because the stream may move its
// commands as it grows.
int32_t List::reserve(cmdKind k) {
  append(k);
  return int32_t(layer_) * (1 << 24) + int32_t(streams_[size_t(layer_)].size() - 1);
}
int32_t List::Reserve() { return reserve(cmdRect); }
int32_t List::ReserveBox() { return reserve(cmdBox); }
int32_t List::ReserveShadow() { return reserve(cmdShadow); }

// Unpacks a handle, giving null if it names no layer or lies past the end of the stream; patching
// then does nothing.
Command* List::patched(int32_t handle) {
  const int32_t layer = handle >> 24;
  const int32_t index = handle & 0xffffff;
  if (layer < 0 || layer > 3) return nullptr;
  auto& s = streams_[size_t(layer)];
  if (size_t(index) >= s.size()) return nullptr;
  return &s[size_t(index)];
}

// Kind and order stay as they were when reserved, so the command keeps its place beneath later
// ones. The handle must come from Reserve, since the PatchBox and PatchShadow fields are not set
// here.
void List::Patch(int32_t handle, draw::Rect r, Color col) {
  if (Command* c = patched(handle)) {
    c->rect = r;
    c->color = col;
  }
}

void List::PatchBox(int32_t handle, draw::Rect r, float radius, Color fill, Color edge) {
  if (Command* c = patched(handle)) {
    c->rect = r;
    c->radius = radius;
    c->color = fill;
    c->edge = edge;
  }
}

void List::PatchShadow(int32_t handle, draw::Rect r, float radius, float blur, float dy, Color col) {
  if (Command* c = patched(handle)) {
    c->rect = r;
    c->radius = radius;
    c->blur = blur;
    c->dy = dy;
    c->color = col;
  }
}

namespace {

void drawQuad(Target& t, const Region& region, float x, float y, float w, float h, Color c, int16_t L, int16_t O) {
  // Drops empty, negative and NaN sizes. The shape code below relies on this when a middle strip
  // shrinks to nothing.
  if (!(w > 0) || !(h > 0)) return;
  // One draw per thread, of which only the fields below ever change: a fresh one a quad
  // would be cleared as one 200-byte block with a string instruction.
  thread_local sprite::Draw d;
  d.Region = region;
  d.Position = {x, y};
  d.Size = {w, h};
  d.Tint = c;
  d.Layer = L;
  d.Order = O;
  t.Sprite(d);
}

// Moves a coordinate to the nearest whole step at scale s, then back to list units. For 10.3 at
// scale 2, 20.6 becomes 21 and the result is 10.5. A scale that is not positive leaves it alone.
float drawSnap(float c, float s) {
  if (!(s > 0)) return c;
  const float v = s == 1 ? c : c * s;
  // std::round, without the library call it compiles to here (once per text command):
  // below 2^23 the part after the point is exact, so comparing it with a half rounds
  // halves away from zero as std::round does; the sign keeps -0 for small negatives.
  if (!(std::fabs(v) < 8388608.0f)) return std::round(v) / s;
  float t = float(int32_t(v));
  if (std::fabs(v - t) >= 0.5f) t += std::copysign(1.0f, v);
  t = std::copysign(t, v);
  return s == 1 ? t : t / s;
}

}  // namespace

// Builds a rounded rectangle from seven quads that do not overlap, so translucent colours stay
// even. For 100 by 40 with a radius of 8 these are a middle of 84 by 40, two sides of 8 by 24 and
// four corners of 8 by 8. Without shapes, with a radius under 1 or with no rounded corners, one
// plain quad does.
void List::round(Target& t, Corners corners, int16_t L, int16_t O, draw::Rect r, float radius, Color c,
                 const Region& fallback) const {
  const float rr = std::min({radius, r.W / 2, r.H / 2});
  if (shapes_ == nullptr || !(rr >= 1) || corners == 0) {
    drawQuad(t, fallback, r.X, r.Y, r.W, r.H, c, L, O);
    return;
  }
  size_t k = 2;
  for (size_t i = 0; i < 3; ++i)
    if (rr <= 1.4f * float(kDiscSizes[i])) {
      k = i;
      break;
    }
  const Region& white = shapes_->White;
  drawQuad(t, white, r.X + rr, r.Y, r.W - 2 * rr, r.H, c, L, O);
  drawQuad(t, white, r.X, r.Y + rr, rr, r.H - 2 * rr, c, L, O);
  drawQuad(t, white, r.X + r.W - rr, r.Y + rr, rr, r.H - 2 * rr, c, L, O);
  const float xs[4] = {r.X, r.X + r.W - rr, r.X, r.X + r.W - rr};
  const float ys[4] = {r.Y, r.Y, r.Y + r.H - rr, r.Y + r.H - rr};
  for (size_t j = 0; j < 4; ++j) {
    // Bits 0 to 3 stand for top left, top right, bottom left and bottom right, in step with xs and
    // ys. A corner whose bit is clear gets a white square.
    const Region& q = (corners & (1u << j)) != 0 ? shapes_->disc[k][j] : white;
    drawQuad(t, q, xs[j], ys[j], rr, rr, c, L, O);
  }
}

void List::Flush(render::ViewFrame& vf, const render::text::Font* font, int16_t base, const Region& white) {
  ViewTarget t(vf);
  Flush(t, font, base, white);
}

void List::Flush(Target& t, const render::text::Font* font, int16_t base, const Region& white) {
  for (size_t i = 0; i < kLayers; ++i) {
    // Clips do not carry over from one layer to the next.
    clipStack_.clear();
    const int16_t L = int16_t(base + int16_t(i));
    for (const Command& c : streams_[i]) {
      const int16_t O = c.order;
      const draw::Rect& r = c.rect;
      switch (c.kind) {
        case cmdRect:
          drawQuad(t, white, r.X, r.Y, r.W, r.H, c.color, L, O);
          break;
        case cmdTexture: {
          sprite::Draw d;
          d.Region = c.region;
          d.Position = {r.X, r.Y};
          d.Size = {r.W, r.H};
          d.Tint = c.color;
          d.Layer = L;
          d.Order = O;
          t.Sprite(d);
          break;
        }
        case cmdText: {
          const render::text::Font* f = c.font != nullptr ? c.font : font;
          if (f == nullptr) break;
          // Only the text's origin is snapped, using the scale of the font that is really used.
          t.TextFont(f, TextOf(c), L, O, drawSnap(r.X, f->Scale), drawSnap(r.Y, f->Scale), 1, c.color);
          break;
        }
        case cmdPushClip:
        case cmdPushClipAbs: {
          draw::Rect cl = r;
          // A plain clip is cut down to the one around it: {80, 20, 50, 50} inside {0, 0, 100,
          // 100} becomes {80, 20, 20, 50}. Clips that do not meet give a size of 0, not a negative
          // one. An absolute clip skips this.
          if (c.kind == cmdPushClip && !clipStack_.empty()) {
            const draw::Rect& top = clipStack_.back();
            const float left = std::max(r.X, top.X), upper = std::max(r.Y, top.Y);
            cl = {left, upper, std::max(std::min(r.X + r.W, top.X + top.W) - left, 0.0f),
                  std::max(std::min(r.Y + r.H, top.Y + top.H) - upper, 0.0f)};
          }
          // The target holds at most one clip at a time, already intersected, while clipStack_
          // remembers the outer ones. That is why a pop has to push the outer clip again, and why
          // one pop is enough at the end of a layer.
          if (!clipStack_.empty()) t.PopClip();
          clipStack_.push_back(cl);
          t.PushClip(cl.X, cl.Y, cl.W, cl.H);
          break;
        }
        case cmdPopClip:
          if (clipStack_.empty()) break;
          clipStack_.pop_back();
          t.PopClip();
          if (!clipStack_.empty()) {
            const draw::Rect& top = clipStack_.back();
            t.PushClip(top.X, top.Y, top.W, top.H);
          }
          break;
        case cmdRoundRect:
          round(t, c.corners, L, O, r, c.radius, c.color, white);
          break;
        case cmdBox:
          if (!(c.edge.A > 0)) {
            round(t, CornersAll, L, O, r, c.radius, c.color, white);
          } else {
            round(t, CornersAll, L, O, r, c.radius, c.edge, white);
            // The fill lies on top of the full edge shape, leaving a border 1 unit wide; its
            // radius shrinks by 1 to keep the curves parallel. Both have the same order, so they
            // must be submitted in this sequence. The edge colour shows through a translucent
            // fill.
            round(t, CornersAll, L, O, {r.X + 1, r.Y + 1, r.W - 2, r.H - 2}, std::max(c.radius - 1, 0.0f), c.color,
                  white);
          }
          break;
        case cmdShadow: {
          if (shapes_ == nullptr || !(c.color.A > 0) || !(r.W > 0) || !(r.H > 0)) break;
          const float b = c.blur;
          // The shadow reaches out by the blur on all sides and is shifted down by dy. A 100 by 40
          // box at the origin with radius 6, blur 10 and dy 4 gives a shadow of 120 by 60 at (-10,
          // -6), with corners of 16 and a centre of 88 by 28.
          const float x0 = r.X - b, y0 = r.Y - b + c.dy, W = r.W + 2 * b, H = r.H + 2 * b;
          const float h = std::min({c.radius + b, W / 2, H / 2});
          if (!(h >= 1)) break;
          const draw::Shapes& s = *shapes_;
          drawQuad(t, s.White, x0 + h, y0 + h, W - 2 * h, H - 2 * h, c.color, L, O);
          drawQuad(t, s.edge[0], x0 + h, y0, W - 2 * h, h, c.color, L, O);
          drawQuad(t, s.edge[1], x0 + h, y0 + H - h, W - 2 * h, h, c.color, L, O);
          drawQuad(t, s.edge[2], x0, y0 + h, h, H - 2 * h, c.color, L, O);
          drawQuad(t, s.edge[3], x0 + W - h, y0 + h, h, H - 2 * h, c.color, L, O);
          drawQuad(t, s.blur[0], x0, y0, h, h, c.color, L, O);
          drawQuad(t, s.blur[1], x0 + W - h, y0, h, h, c.color, L, O);
          drawQuad(t, s.blur[2], x0, y0 + H - h, h, h, c.color, L, O);
          drawQuad(t, s.blur[3], x0 + W - h, y0 + H - h, h, h, c.color, L, O);
          break;
        }
        case cmdLine: {
          const float dx = r.W - r.X, dy = r.H - r.Y;
          const float len = std::sqrt(dx * dx + dy * dy);
          if (!(len > 0)) break;
          sprite::Draw d;
          d.Region = white;
          d.Position = {r.X, r.Y};
          d.Size = {len, c.radius};
          d.Rotation = float(std::atan2(double(dy), double(dx)));
          // Anchors the quad at the middle of its starting edge, so it turns about the first point
          // and its thickness is centred on the line. From (0, 0) to (3, 4) the length is 5 and
          // the angle about 0.93 radians.
          d.Origin = {0, 0.5f};
          d.Tint = c.color;
          d.Layer = L;
          d.Order = O;
          t.Sprite(d);
          break;
        }
        default:
          break;
      }
    }
    if (!clipStack_.empty()) t.PopClip();
  }
}

// ---- shape atlas --------------------------------------------------------------------

namespace {
// Writes white premultiplied by the coverage c. The colour is encoded because the texture format
// is sRGB, while alpha stays linear: a coverage of 0.5 is stored as 188 in colour and 128 in
// alpha.
void shapeTexel(std::vector<uint8_t>& px, int x, int y, float c) {
  const float s = vorn::core::mathx::LinearToSRGB(c);
  const auto rgb = uint8_t(s * 255.0f + 0.5f);
  const auto a = uint8_t(c * 255.0f + 0.5f);
  uint8_t* p = &px[size_t((y * kShapesW + x) * 4)];
  p[0] = p[1] = p[2] = rgb;
  p[3] = a;
}
float shapeClamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
}  // namespace

std::vector<uint8_t> shapePixels() {
  std::vector<uint8_t> px(size_t(kShapesW * kShapesH * 4), 0);
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) {
      const float dx = float(j) + 0.5f - 16, dy = float(i) + 0.5f - 16;
      const float t = shapeClamp01(std::sqrt(dx * dx + dy * dy) * 0.0625f);
      // A round falloff, full at the centre and zero at 16 texels. The smoothstep curve gives half
      // strength at half the distance and flattens at both ends.
      shapeTexel(px, 32 + j, i, shapeClamp01(1 - (3 - 2 * t) * t * t));
    }
  for (size_t k = 0; k < 3; ++k) {
    const int S = kDiscSizes[k], R0 = kDiscRows[k];
    for (int j = 0; j < 2 * S; ++j)
      for (int col = 0; col < 2 * S; ++col) {
        const float dx = float(col) + 0.5f - float(S), dy = float(j) + 0.5f - float(S);
        const float d = std::sqrt(dx * dx + dy * dy);
        // Gives the disc a soft rim one texel wide: coverage is a half at distance S, full half a
        // texel inside and zero half a texel outside.
        shapeTexel(px, col, R0 + j, shapeClamp01(float(S) - d + 0.5f));
      }
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 68; x < 128; ++x)
      for (int ch = 0; ch < 4; ++ch) px[size_t((y * kShapesW + x) * 4 + ch)] = 255;
  for (int y = 0; y < kCheckerSize; ++y)
    for (int x = 0; x < kCheckerSize; ++x)
      if ((x / kCheckerSquare + y / kCheckerSquare) % 2 == 1) shapeTexel(px, kCheckerX + x, kCheckerY + y, 1);
  return px;
}

// The coordinates must match what shapePixels draws. Each disc and the blur are cut into quarters
// in the order top left, top right, bottom left, bottom right, the same order as the corner bits.
Shapes cutShapes(const Region& whole) {
  Shapes s;
  // Starts one texel inside the solid block, so filtering at its edge does not pick up transparent
  // neighbours.
  s.White = whole.Sub(69, 1, 2, 2);
  s.Checker = whole.Sub(kCheckerX, kCheckerY, kCheckerSize, kCheckerSize);
  const int qx[4] = {0, 16, 0, 16}, qy[4] = {0, 0, 16, 16};
  for (size_t j = 0; j < 4; ++j) {
    s.blur[j] = whole.Sub(32 + qx[j], qy[j], 16, 16);
    for (size_t k = 0; k < 3; ++k) {
      const int S = kDiscSizes[k];
      s.disc[k][j] = whole.Sub(S * qx[j] / 16, kDiscRows[k] + S * qy[j] / 16, S, S);
    }
  }
  // Strips one texel thick through the middle of the blur, for top, bottom, left and right. Flush
  // stretches them along the sides of a shadow.
  s.edge[0] = whole.Sub(48, 0, 1, 16);
  s.edge[1] = whole.Sub(48, 16, 1, 16);
  s.edge[2] = whole.Sub(32, 16, 16, 1);
  s.edge[3] = whole.Sub(48, 16, 16, 1);
  return s;
}

vorn::core::errs::Result<Shapes> NewShapes(gpu::Device& dev, render::texture::Uploader& up) {
  render::texture::Data d;
  d.Width = kShapesW;
  d.Height = kShapesH;
  d.Format = gpu::FormatSRGBA8;
  d.Pixels.assign(size_t(kShapesW * kShapesH * 4), 0);
  d.Premultiplied = true;
  // The texture is created with zeroes and filled by UpdateTexture below. With no mip levels, that
  // one update covers all of it.
  auto tex = up.Upload(d, {.Mips = false, .Label = "ui.shapes"});
  if (!tex) return std::unexpected(tex.error());
  const std::vector<uint8_t> px = shapePixels();
  dev.UpdateTexture(*tex, 0, 0, kShapesW, kShapesH, px);
  return cutShapes(render::texture::Whole(*tex, kShapesW, kShapesH));
}

}  // namespace vorn::ui::draw
