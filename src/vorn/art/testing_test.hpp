// Helpers of the art tests: documents, one-edit changes and pixel checks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "vorn/art/art.hpp"
#include "vorn/art/internal.hpp"

namespace vorn::art::testing {

inline std::shared_ptr<Document> MustNew(int64_t w, int64_t h, std::string_view mode = "rgba", Limits l = {}) {
  auto d = New(w, h, mode, l);
  EXPECT_TRUE(d) << d.error().Text();
  return d ? *d : nullptr;
}

// Runs body on one edit of the document and applies the change it prepares; the edit's
// failure fails the test.
inline void Commit(Document& d, const std::function<void(Edit&)>& body) {
  auto e = d.Begin(d.Revision(), "test");
  ASSERT_TRUE(e) << e.error().Text();
  body(**e);
  if (::testing::Test::HasFatalFailure()) return;
  auto ch = (*e)->Prepare();
  ASSERT_TRUE(ch) << ch.error().Text();
  if (*ch) {
    ASSERT_TRUE((*ch)->Apply());
  }
  (*e)->Cancel();
}

inline ID FirstCel(const Document& d) { return d.GetInfo().Cels.front().Id; }

// Paints an opaque colour over a rectangle of the first cel.
inline void Fill(Document& d, Rect r, Color c) {
  const ID cel = FirstCel(d);
  Commit(d, [&](Edit& e) {
    for (int64_t y = r.Min.Y; y < r.Max.Y; ++y)
      for (int64_t x = r.Min.X; x < r.Max.X; ++x) ASSERT_TRUE(e.SetPixel(cel, x, y, nullptr, false, Paint{.Color = c}));
  });
}

inline Color At(const Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.At(x, y);
  return Color{p[0], p[1], p[2], p[3]};
}

// The canvas as a grid of characters: '.' for transparent, '#' for anything else.
inline std::string Mask(const Image& img) {
  std::string out;
  for (int64_t y = 0; y < img.Height; ++y) {
    for (int64_t x = 0; x < img.Width; ++x) out += img.At(x, y)[3] ? '#' : '.';
    out += '\n';
  }
  return out;
}

inline std::string Mask(const Selection& s) {
  std::string out;
  for (int64_t y = 0; y < s.Height; ++y) {
    for (int64_t x = 0; x < s.Width; ++x) out += s.Contains(x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

// The state a document holds now (tests look inside it).
inline std::shared_ptr<const state> StateOf(const Document& d) {
  auto sh = d.take();
  return sh ? sh->current : nullptr;
}

inline Brush Pencil(Color c, int64_t size = 1) {
  Brush b;
  b.Paint.Color = c;
  b.Size = size;
  return b;
}

inline constexpr Color kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255};

}  // namespace vorn::art::testing

namespace vorn::art {
inline std::ostream& operator<<(std::ostream& o, const Color& c) {
  return o << "(" << int(c.R) << "," << int(c.G) << "," << int(c.B) << "," << int(c.A) << ")";
}
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "(" << r.Min.X << "," << r.Min.Y << ")-(" << r.Max.X << "," << r.Max.Y << ")";
}
inline std::ostream& operator<<(std::ostream& o, const Point& p) { return o << "(" << p.X << "," << p.Y << ")"; }
}  // namespace vorn::art
