// The UI's four-layer draw list and its shape atlas. Widgets append small fixed-size
// commands (rectangles, textured quads, text, rounded rectangles, boxes, shadows, lines,
// clips) to the stream of the current layer; Flush turns them into sprite draws and glyph
// runs, building rounded corners and soft shadows from quads of one small texture. A
// higher layer covers a lower one whenever its commands were appended.
//
// The list reports no errors: layers are clamped, bad patches ignored, shapes of no size
// skipped. A frame allocates nothing once the streams have grown to its needs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::gpu {
class Device;
}
namespace vorn::render {
class ViewFrame;
}
namespace vorn::render::sprite {
struct Draw;
}
namespace vorn::render::text {
class Font;
}
namespace vorn::render::texture {
class Uploader;
}

namespace vorn::ui::draw {

using vorn::core::mathx::Color;
using vorn::core::mathx::Rect;
using render::texture::Region;

using Corners = uint8_t;
inline constexpr Corners CornerTopLeft = 1, CornerTopRight = 2, CornerBottomLeft = 4, CornerBottomRight = 8,
                         CornersAll = 15;

enum cmdKind : uint8_t {
  cmdRect = 0,
  cmdTexture = 1,
  cmdText = 2,
  cmdPushClip = 3,
  cmdPopClip = 4,
  cmdPushClipAbs = 5,
  cmdRoundRect = 6,
  cmdBox = 7,
  cmdShadow = 8,
  cmdLine = 9,
};

// One drawing command; the fields a kind does not use are zero.
struct Command {
  cmdKind kind = cmdRect;
  Rect rect{};
  Color color{};
  Color edge{};
  Region region{};
  int32_t textAt = 0;
  int32_t textN = 0;
  int16_t order = 0;
  Corners corners = 0;
  float radius = 0;
  float blur = 0;
  float dy = 0;
  const render::text::Font* font = nullptr;
};

// The shape atlas: one 128 × 224 premultiplied white texture holding anti-aliased discs
// of radius 16, 32 and 64 texels, a soft disc, a white block and a 64 × 64 checkerboard of
// 8-texel squares (white where row plus column is odd, clear elsewhere), so a checker
// behind a transparent picture is one quad instead of a rectangle a square.
struct Shapes {
  Region White;
  Region Checker;
  std::array<std::array<Region, 4>, 3> disc{};  // size class k, quadrant j
  std::array<Region, 4> blur{};
  std::array<Region, 4> edge{};
};

inline constexpr int kShapesW = 128;
inline constexpr int kShapesH = 224;
inline constexpr std::array<int, 3> kDiscSizes{16, 32, 64};
inline constexpr std::array<int, 3> kDiscRows{0, 32, 96};
inline constexpr int kCheckerX = 64, kCheckerY = 32, kCheckerSize = 64, kCheckerSquare = 8;

// The atlas texels, R, G, B, A per texel, rows from the top.
std::vector<uint8_t> shapePixels();
// The regions of the atlas, cut out of a texture that covers it whole.
Shapes cutShapes(const Region& whole);
// Builds the atlas texture on the device; the uploader's error is returned unchanged.
vorn::core::errs::Result<Shapes> NewShapes(gpu::Device& dev, render::texture::Uploader& up);

// Where Flush sends its sprites, glyph runs and clips. ViewTarget sends them to a
// renderer view frame; tests record them.
class Target {
 public:
  virtual ~Target() = default;
  virtual void Sprite(const render::sprite::Draw& d) = 0;
  virtual void TextFont(const render::text::Font* f, std::string_view s, int16_t layer, int16_t order, float x,
                        float y, float scale, Color c) = 0;
  virtual void PushClip(float x, float y, float w, float h) = 0;
  virtual void PopClip() = 0;
};

class ViewTarget final : public Target {
 public:
  explicit ViewTarget(render::ViewFrame& vf) : vf_(vf) {}
  void Sprite(const render::sprite::Draw& d) override;
  void TextFont(const render::text::Font* f, std::string_view s, int16_t layer, int16_t order, float x, float y,
                float scale, Color c) override;
  void PushClip(float x, float y, float w, float h) override;
  void PopClip() override;

 private:
  render::ViewFrame& vf_;
};

inline constexpr int kLayers = 4;

class List {
 public:
  List() = default;
  // Room for cmds commands in each layer, text bytes and layer-stack entries.
  List(size_t cmds, size_t text, size_t stack);

  void Reset();
  void SetFont(const render::text::Font* f) { font_ = f; }
  const render::text::Font* Font() const { return font_; }
  void SetShapes(const draw::Shapes* s) { shapes_ = s; }
  const draw::Shapes* Shapes() const { return shapes_; }
  bool Empty() const;

  int Layer() const { return layer_; }
  int LayerDepth() const { return int(stack_.size()); }
  void PushLayer(int layer);
  void PopLayer();

  void Rect(draw::Rect r, Color c);
  void RectOutline(draw::Rect r, Color c, float thickness);
  void Texture(const Region& region, draw::Rect r, Color c);
  void Text(std::string_view s, float x, float y, Color c);
  void RoundRect(draw::Rect r, float radius, Color c, Corners corners);
  void Box(draw::Rect r, float radius, Color fill, Color edge);
  void Shadow(draw::Rect r, float radius, float blur, float dy, Color c);
  void Line(float x1, float y1, float x2, float y2, float thickness, Color c);

  void PushClip(draw::Rect r);
  void PushClipAbs(draw::Rect r);
  void PopClip();
  std::array<int, kLayers> ClipDepth() const;

  int32_t Reserve();
  int32_t ReserveBox();
  int32_t ReserveShadow();
  void Patch(int32_t handle, draw::Rect r, Color c);
  void PatchBox(int32_t handle, draw::Rect r, float radius, Color fill, Color edge);
  void PatchShadow(int32_t handle, draw::Rect r, float radius, float blur, float dy, Color c);

  void Flush(Target& t, const render::text::Font* font, int16_t base, const Region& white);
  void Flush(render::ViewFrame& vf, const render::text::Font* font, int16_t base, const Region& white);

  // Reading the streams (tests and tools).
  std::span<const Command> Stream(int layer) const { return streams_[size_t(clampLayer(layer))]; }
  std::string_view TextOf(const Command& c) const {
    return std::string_view(chars_).substr(size_t(c.textAt), size_t(c.textN));
  }

 private:
  static int clampLayer(int l) { return l < 0 ? 0 : (l > 3 ? 3 : l); }
  Command& append(cmdKind k);
  void appendClip(cmdKind k, draw::Rect r);
  int32_t reserve(cmdKind k);
  Command* patched(int32_t handle);
  void round(Target& t, Corners corners, int16_t L, int16_t O, draw::Rect r, float radius, Color c,
             const Region& fallback) const;

  std::array<std::vector<Command>, kLayers> streams_;
  std::array<int16_t, kLayers> order_{};
  std::string chars_;
  int layer_ = 0;
  std::vector<int> stack_;
  std::vector<draw::Rect> clipStack_;
  const render::text::Font* font_ = nullptr;
  const draw::Shapes* shapes_ = nullptr;
};

}  // namespace vorn::ui::draw
