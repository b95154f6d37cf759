// The widget gallery: every widget of the UI in one window, drawn from a fixed state. The
// pixel tests photograph it, the allocation test runs it warm and the benchmark times it
// with a long virtual list. A test fixture, not a user feature.
#pragma once

#include <cstdint>
#include <string>

#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/curve.hpp"
#include "vorn/ui/widgets/multiline.hpp"

namespace vorn::ui::uitest {

struct GalleryState {
  bool Check = true;
  bool Toggle = true;
  bool SwitchOn = true;
  double Number = 0.25;
  int64_t Count = 12;
  float Vec[3] = {1.5f, -2, 0.25f};
  std::string Name = "Player";
  std::string Search = "tree";
  int Choice = 1;
  uint64_t Mask = 5;
  float Split = 0.4f;
  float ListScroll = 0;
  float BarScroll = 30;
  float BarGrab = 0;
  int64_t ListRows = 60;
  bool Open = true;
  vorn::core::mathx::Color Tint{0.8f, 0.3f, 0.1f, 0.75f};
  std::string Note = "A multi-line note that wraps over two lines";
  int IconChoice = 0;
  widgets::Multiline NoteField;
  widgets::CurveState CurveEdit;
  vorn::core::curve::Curve Curve{vorn::core::curve::Easing::InOutBack, {}, {}, {}};
};

// A page of rich text using every block kind, for pixel tests and benchmarks.
extern const char* const kRichSample;

// Draws the gallery filling the context's size (made for 640 × 360).
void DrawGallery(core::Context& c, GalleryState& s);

}  // namespace vorn::ui::uitest
