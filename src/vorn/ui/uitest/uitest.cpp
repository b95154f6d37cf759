/*
 * Runs a UI context for tests without a window or a GPU, and turns the draw lists it produces into
 * something a test can compare. Driver's input methods feed one input state; the next frame sees
 * what was fed since the last, and end then readies the state for new events. Dump and DumpLayer
 * print the recorded commands as text, while Texts replays clips and boxes to tell where each
 * string landed. The test font has fixed metrics, which keeps the expected positions predictable.
 */
#include "vorn/ui/uitest/uitest.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vorn/core/strs/strs.hpp"

namespace vorn::ui::uitest {

namespace input = platform::input;
namespace mathx = vorn::core::mathx;

// Builds a font for printable ASCII, codes 32 to 126, with one advance for all glyphs. Each
// visible glyph is the white region stretched to 5 × 9, so text appears as plain blocks.
std::unique_ptr<render::text::Font> TestFont(const render::texture::Region& white) {
  auto f = render::text::NewFont();
  f->Name = "test";
  f->Size = 14;
  f->Scale = 1;
  f->LineHeight = kLineHeight;
  f->Ascent = 11;
  f->White = white;
  for (int r = 32; r < 127; ++r) {
    render::text::FontGlyph g;
    g.Advance = kGlyphAdvance;
    // The space gets an advance but no region or size, so it moves the pen without drawing.
    if (r != 32) {
      g.Region = white;
      g.Size = {5, 9};
      g.Offset = {1, 3};
    }
    f->SetGlyph(r, g);
  }
  // Any character outside the table, such as an em dash, falls back to the question mark set
  // above.
  f->SetFallback('?');
  return f;
}

namespace {
// These names are part of the dump format, so renaming one breaks tests that compare dumps.
const char* uitestKind(draw::cmdKind k) {
  switch (k) {
    case draw::cmdRect: return "rect";
    case draw::cmdTexture: return "texture";
    case draw::cmdText: return "text";
    case draw::cmdPushClip: return "clip";
    case draw::cmdPopClip: return "pop";
    case draw::cmdPushClipAbs: return "clipabs";
    case draw::cmdRoundRect: return "round";
    case draw::cmdBox: return "box";
    case draw::cmdShadow: return "shadow";
    case draw::cmdLine: return "line";
  }
  return "?";
}
std::string uitestNum(float v) { return vorn::core::strs::FormatFloat32(v); }
std::string uitestColor(draw::Color c) {
  // Colours are held in linear light but printed as sRGB bytes, rounded to nearest: linear 0.5
  // becomes 188, printed as bc. Alpha is not gamma coded, so 0.5 becomes 128, or 80.
  auto b = [](float v) {
    const float s = mathx::LinearToSRGB(mathx::Clamp(v, 0.0f, 1.0f));
    return unsigned(s * 255.0f + 0.5f);
  };
  const unsigned a = unsigned(mathx::Clamp(c.A, 0.0f, 1.0f) * 255.0f + 0.5f);
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", b(c.R), b(c.G), b(c.B), a);
}
}  // namespace

// Writes one line for each command: its kind, its geometry, then colour and extras where the kind
// has them, and the draw order last.
std::string DumpLayer(const draw::List& l, int layer) {
  std::string out;
  for (const draw::Command& c : l.Stream(layer)) {
    const draw::Rect& r = c.rect;
    out += uitestKind(c.kind);
    switch (c.kind) {
      case draw::cmdPopClip: break;
      case draw::cmdText:
        out += " " + uitestNum(r.X) + "," + uitestNum(r.Y) + " " + vorn::core::strs::Quote(l.TextOf(c)) + " " +
               uitestColor(c.color);
        break;
      case draw::cmdLine:
        // A line keeps its end point in W and H, so these are printed as a second position, not as
        // a size.
        out += " " + uitestNum(r.X) + "," + uitestNum(r.Y) + "-" + uitestNum(r.W) + "," + uitestNum(r.H) + " w=" +
               uitestNum(c.radius) + " " + uitestColor(c.color);
        break;
      default:
        out += " " + uitestNum(r.X) + "," + uitestNum(r.Y) + " " + uitestNum(r.W) + "x" + uitestNum(r.H);
        // Clips carry no colour; this break leaves the switch, and the order is left out below as
        // well.
        if (c.kind == draw::cmdPushClip || c.kind == draw::cmdPushClipAbs) break;
        out += " " + uitestColor(c.color);
        if (c.kind == draw::cmdBox) out += " edge=" + uitestColor(c.edge);
        if (c.radius != 0) out += " r=" + uitestNum(c.radius);
        if (c.kind == draw::cmdRoundRect) out += " corners=" + std::to_string(unsigned(c.corners));
        if (c.kind == draw::cmdShadow) out += " blur=" + uitestNum(c.blur) + " dy=" + uitestNum(c.dy);
        break;
    }
    if (c.kind != draw::cmdPushClip && c.kind != draw::cmdPushClipAbs && c.kind != draw::cmdPopClip)
      out += " o=" + std::to_string(c.order);
    out += "\n";
  }
  return out;
}

// Lists every text of every layer with its position, measured width, effective clip and the box
// behind it. Clips and boxes start anew for each layer.
std::vector<DrawnText> Texts(const draw::List& l, vorn::core::mathx::Rect window) {
  std::vector<DrawnText> out;
  for (int layer = 0; layer < draw::kLayers; ++layer) {
    std::vector<draw::Rect> clips;  // as Flush stacks them
    std::vector<draw::Rect> boxes;  // the boxes drawn so far, newest last
    for (const draw::Command& c : l.Stream(layer)) {
      if (c.kind == draw::cmdBox) boxes.push_back(c.rect);
      if (c.kind == draw::cmdPushClip || c.kind == draw::cmdPushClipAbs) {
        draw::Rect cl = c.rect;
        // A plain clip is cut down to the one above it on the stack, an absolute one is taken as
        // it is. {80, 20, 50, 50} inside {0, 0, 100, 100} becomes {80, 20, 20, 50}; clips that do
        // not overlap get size 0 instead of a negative one.
        if (c.kind == draw::cmdPushClip && !clips.empty()) {
          const draw::Rect& top = clips.back();
          const float left = std::max(cl.X, top.X), upper = std::max(cl.Y, top.Y);
          cl = {left, upper, std::max(std::min(cl.X + cl.W, top.X + top.W) - left, 0.0f),
                std::max(std::min(cl.Y + cl.H, top.Y + top.H) - upper, 0.0f)};
        }
        clips.push_back(cl);
      } else if (c.kind == draw::cmdPopClip) {
        if (!clips.empty()) clips.pop_back();
      } else if (c.kind == draw::cmdText) {
        // A command without its own font uses the list's. With neither, the width is 0.
        const render::text::Font* f = c.font != nullptr ? c.font : l.Font();
        const std::string_view s = l.TextOf(c);
        DrawnText t{layer, std::string(s), c.rect.X, c.rect.Y, f != nullptr ? f->Measure(s).X : 0,
                    clips.empty() ? window : clips.back(), {}};
        const float cx = t.X + t.W / 2, cy = t.Y + (f != nullptr ? f->LineHeight / 2 : 0);
        // Searching from the newest box back finds the one drawn last before the text that
        // contains the text's centre. If there is none, Box stays empty.
        for (auto b = boxes.rbegin(); b != boxes.rend(); ++b)
          if (cx >= b->X && cx < b->X + b->W && cy >= b->Y && cy < b->Y + b->H) {
            t.Box = *b;
            break;
          }
        out.push_back(std::move(t));
      }
    }
  }
  return out;
}

std::string Dump(const draw::List& l) {
  std::string out;
  for (int i = 0; i < draw::kLayers; ++i) {
    if (l.Stream(i).empty()) continue;
    out += "layer " + std::to_string(i) + "\n" + DumpLayer(l, i);
  }
  return out;
}

// The context receives plain pointers to the font and the clipboard, so the font is made first and
// both must outlive the context's use of them.
Driver::Driver(float w, float h, float scale) : Width(w), Height(h), Scale(scale) {
  font_ = TestFont();
  ctx_ = core::Context::New(font_.get());
  ctx_->Clipboard = &Clip;
}

Driver& Driver::Move(float x, float y) {
  const Vec2 p{x, y};
  // The movement is measured from the old position, so pos_ is updated only afterwards.
  in_.ApplyMouseMove(p, p.Sub(pos_));
  pos_ = p;
  return *this;
}
// Presses and releases happen at the position of the last Move.
Driver& Driver::Press(int b) {
  in_.ApplyMouseDown(input::Button{uint8_t(b)}, pos_);
  return *this;
}
Driver& Driver::Release(int b) {
  in_.ApplyMouseUp(input::Button{uint8_t(b)}, pos_);
  return *this;
}
// A full key stroke, down and up, before the next frame. The given modifiers are added to those
// set by Hold.
Driver& Driver::Key(int sc, uint16_t mods) {
  in_.ApplyKeyDown(input::Scancode{uint16_t(sc)}, input::Keycode{0}, input::Mods{uint16_t(mods | held_)}, false);
  in_.ApplyKeyUp(input::Scancode{uint16_t(sc)}, input::Keycode{0}, input::Mods{uint16_t(mods | held_)});
  return *this;
}
// Replaces the held modifiers, so Hold(0) lets go of all of them.
Driver& Driver::Hold(uint16_t mods) {
  held_ = mods;
  in_.ApplyKeyUp(input::Scancode{0}, input::Keycode{0}, input::Mods{mods});  // sets the modifiers only
  return *this;
}
Driver& Driver::KeyUp(int sc) {
  in_.ApplyKeyUp(input::Scancode{uint16_t(sc)}, input::Keycode{0}, input::Mods{held_});
  return *this;
}
// Unlike Key, this passes only the given modifiers and does not add the held ones.
Driver& Driver::Repeat(int sc, uint16_t mods) {
  in_.ApplyKeyDown(input::Scancode{uint16_t(sc)}, input::Keycode{0}, input::Mods{mods}, true);
  return *this;
}
Driver& Driver::Type(std::string_view text) {
  in_.ApplyText(text);
  return *this;
}
Driver& Driver::Wheel(float dy, float dx, bool precise) {
  // The vertical amount is the first parameter but the second component of the scroll vector.
  in_.ApplyScroll(precise, false, pos_, {dx, dy});
  return *this;
}

void Driver::begin() {
  // The time is set before Begin so that the whole frame sees the same value.
  ctx_->Time = Time;
  ctx_->Begin(&in_, Width, Height, Scale);
}

draw::List& Driver::end() {
  draw::List& l = ctx_->End();
  // Runs after End, once the widgets have read the input, so events fed from here on belong to the
  // next frame.
  in_.BeginFrame();
  in_.ApplyKeyUp(input::Scancode{0}, input::Keycode{0}, input::Mods{held_});  // back to the held modifiers
  return l;
}

}  // namespace vorn::ui::uitest
