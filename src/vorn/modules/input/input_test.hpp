// What the input tests share: a configuration from the text of an input block, and a
// service driven frame by frame from a platform input state the test feeds.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn::modules::input::testing {

namespace pin = vorn::platform::input;

inline constexpr uint16_t kA = 4, kD = 7, kF = 9, kS = 22, kW = 26, kEscape = 41, kSpace = 44;

// The block "input version=2 { body }" read into a configuration; the test fails on an
// error.
inline Config configOf(const std::string& body) {
  auto doc = format::vntext::Parse("input version=2 {\n" + body + "\n}\n", "project.vorn");
  EXPECT_TRUE(doc) << doc.error().Text();
  Config c;
  if (!doc) return c;
  const format::vntext::Node* n = doc->Head == "input" ? &*doc : doc->Block("input");
  EXPECT_NE(n, nullptr);
  if (!n) return c;
  auto ok = Decode(*n, &c);
  EXPECT_TRUE(ok) << ok.error().Text();
  auto valid = c.Validate();
  EXPECT_TRUE(valid) << valid.error().Text();
  return c;
}

// A service over a state the test feeds: events between frames, then frame().
struct Rig {
  pin::State st;
  Service svc;
  Clock clock{};
  double dt = 1.0 / 60;

  explicit Rig(Config c, UserKeys k = {}) : svc(std::move(k), std::move(c)) {}

  // One frame: the service reads the state, then the state rolls over.
  void frame() {
    clock.Real += dt;
    clock.Game += dt;
    clock.Dt = dt;
    ++clock.Next;
    svc.Frame(&st, clock);
    st.BeginFrame();
  }
  void down(uint16_t k) { st.ApplyKeyDown(pin::Scancode{k}, pin::Keycode{}, pin::Mods{}, false); }
  void up(uint16_t k) { st.ApplyKeyUp(pin::Scancode{k}, pin::Keycode{}, pin::Mods{}); }
  void pad(uint32_t id) { st.ApplyPadAdded(id, "pad"); }
  void padButton(uint32_t id, uint8_t b, bool on) { st.ApplyPadButton(id, pin::PadButton{b}, on); }
  void padAxis(uint32_t id, uint8_t a, float v) { st.ApplyPadAxis(id, pin::PadAxis{a}, v); }
};

}  // namespace vorn::modules::input::testing
