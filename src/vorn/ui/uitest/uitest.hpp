// A driver for tests of immediate-mode UI code, shared by the editor's tests: it builds
// each frame's input (pointer moves, presses and releases, key presses and repeats, typed
// text, wheel), sets the time, provides a fake clipboard and a fixed-advance test font,
// and writes the draw list of a frame as text, one line a command, so tests compare
// layouts exactly.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/platform/input/input.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::ui::uitest {

using vorn::core::mathx::Vec2;

class FakeClipboard final : public core::Clipboard {
 public:
  void SetText(std::string_view t) override { Value.assign(t); }
  std::string Text() override { return Value; }
  std::string Value;
};

inline constexpr float kGlyphAdvance = 7;
inline constexpr float kLineHeight = 14;

// A font in which every printable ASCII character advances 7 pixels and draws as a
// 5 × 9 block of the given white region (line height 14, size 14, raster scale 1); other
// characters fall back to '?'.
std::unique_ptr<render::text::Font> TestFont(const render::texture::Region& white = {});

// The commands of one layer as text, one line each:
//   rect x,y wxh #rrggbbaa o=N
// with colours as 8-bit sRGB (alpha linear), numbers in shortest form.
std::string DumpLayer(const draw::List& l, int layer);
// Every non-empty layer, each under a "layer N" line.
std::string Dump(const draw::List& l);

// One text a list draws: where, how wide its font makes it, the clip it is drawn in (the
// window's rectangle when none) and the widget box under it (the last box drawn before it
// in its layer that holds its middle; zero when none), so tests can tell text that is cut
// off or that runs over the edges of its button.
struct DrawnText {
  int Layer = 0;
  std::string Text;
  float X = 0, Y = 0, W = 0;
  vorn::core::mathx::Rect Clip{};
  vorn::core::mathx::Rect Box{};
  // Whether the clip cuts the text's right end off while its start shows.
  bool Cut() const { return X < Clip.X + Clip.W && X + W > Clip.X + Clip.W + 0.5f; }
  // Whether the text comes closer than pad to either side of its box.
  bool Crowded(float pad) const { return Box.W > 0 && (X < Box.X + pad || X + W > Box.X + Box.W - pad); }
};
std::vector<DrawnText> Texts(const draw::List& l, vorn::core::mathx::Rect window);

class Driver {
 public:
  explicit Driver(float w = 400, float h = 300, float scale = 1);

  core::Context& Ctx() { return *ctx_; }
  platform::input::State& In() { return in_; }
  render::text::Font& Font() { return *font_; }
  FakeClipboard Clip;
  double Time = 0;
  float Width, Height, Scale;

  // Input for the next frame.
  Driver& Move(float x, float y);
  Driver& Press(int button = 0);
  Driver& Release(int button = 0);
  Driver& Click(float x, float y) { return Move(x, y).Press().Release(); }
  // A key pressed and released in the next frame, with modifiers held for that frame only.
  Driver& Key(int scancode, uint16_t mods = 0);
  // Modifiers held from the next frame on, until changed.
  Driver& Hold(uint16_t mods);
  Driver& KeyUp(int scancode);
  Driver& Repeat(int scancode, uint16_t mods = 0);
  Driver& Type(std::string_view text);
  Driver& Wheel(float dy, float dx = 0, bool precise = false);

  // Runs one frame around fn(ctx), advancing Time by dt afterwards; returns the list.
  template <class F>
  draw::List& Frame(F&& fn, double dt = 1.0 / 60) {
    begin();
    fn(*ctx_);
    draw::List& l = end();
    Time += dt;
    return l;
  }
  draw::List& Frame() {
    return Frame([](core::Context&) {});
  }

 private:
  void begin();
  draw::List& end();

  platform::input::State in_;
  std::unique_ptr<render::text::Font> font_;
  std::unique_ptr<core::Context> ctx_;
  Vec2 pos_{};
  uint16_t held_ = 0;
};

}  // namespace vorn::ui::uitest
