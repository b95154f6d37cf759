/*
 * Runs tables of binding texts through ParseBinding and compares the outcome with what each row
 * expects. Accepted texts are checked for their parts, canonical text and glyph, and the canonical
 * text is parsed again to show that it is stable. Refused texts are checked against the full error
 * message, so rewording a message in the parser breaks a row here. The last test covers single
 * controls, the kinds of action a binding fits and how modifiers count.
 */
#include <gtest/gtest.h>

#include "vorn/modules/input/input.hpp"

namespace vorn::modules::input {
namespace {

TEST(Binding, ParsesShapesModifiersAndOptions) {
  // parts and mod hold the controls as Control::String prints them; an empty mod means that no
  // modifier was given.
  struct row {
    const char* text;
    Shape shape;
    std::vector<std::string> parts;
    std::string mod;
    std::string canonical;
    std::string glyph;
  };
  // The option rows pin down the normal form: a scale of 0 or 1 vanishes, the last of two scales
  // wins, and invert counts by its word alone, so "invert=false" still inverts.
  const row rows[] = {
      {"Key.A/Key.D", ShapeTwo, {"Key.A", "Key.D"}, "", "Key.A/Key.D", "[A/D]"},
      {"Key.W/Key.S/Key.A/Key.D", ShapeFour, {"Key.W", "Key.S", "Key.A", "Key.D"}, "", "Key.W/Key.S/Key.A/Key.D",
       "[W/S/A/D]"},
      {"Key.Z+Key.S", ShapeOne, {"Key.S"}, "Key.Z", "Key.Z+Key.S", "[Z+S]"},
      {"Mouse.Left", ShapeOne, {"Mouse.Left"}, "", "Mouse.Left", "[Mouse Left]"},
      {"Pad.A", ShapeOne, {"Pad.A"}, "", "Pad.A", "[A]"},
      {"Pad.LeftStick", ShapeOne, {"Pad.LeftStick"}, "", "Pad.LeftStick", "[LeftStick]"},
      {"Key.A deadzone=0.3 invert scale=1", ShapeOne, {"Key.A"}, "", "Key.A invert deadzone=0.3", "[A]"},
      {"Key.A scale=0", ShapeOne, {"Key.A"}, "", "Key.A", "[A]"},
      {"Key.A invert=false", ShapeOne, {"Key.A"}, "", "Key.A invert", "[A]"},
      {"Pad.LeftX scale=2 scale=-0.5", ShapeOne, {"Pad.LeftX"}, "", "Pad.LeftX scale=-0.5", "[LeftX]"},
      {"  Key.Space  ", ShapeOne, {"Key.Space"}, "", "Key.Space", "[Space]"},
  };
  for (const auto& r : rows) {
    Binding b;
    auto ok = ParseBinding(r.text, &b);
    // The streamed message is evaluated only on failure, so error() is not called on a successful
    // result.
    ASSERT_TRUE(ok) << r.text << ": " << ok.error().Text();
    EXPECT_EQ(b.Shape, r.shape) << r.text;
    // Has to stop the test on a mismatch, because the loop below indexes Parts by the expected
    // count.
    ASSERT_EQ(b.count(), int(r.parts.size())) << r.text;
    for (size_t i = 0; i < r.parts.size(); ++i) EXPECT_EQ(b.Parts[i].String(), r.parts[i]) << r.text;
    EXPECT_EQ(b.Mod.String(), r.mod) << r.text;
    EXPECT_EQ(b.String(), r.canonical) << r.text;
    EXPECT_EQ(b.Glyph(), r.glyph) << r.text;
    // The canonical text parses to a binding that prints the same.
    Binding back;
    ASSERT_TRUE(ParseBinding(b.String(), &back));
    EXPECT_EQ(back.String(), b.String());
  }
}

TEST(Binding, RefusesWithTheGrammarsMessages) {
  // Each row fails at one particular stage: splitting into fields, counting controls, looking up
  // names or reading options. Both "key.a" and "Key.a" are here because prefix and key name are
  // each case-sensitive.
  const std::pair<const char*, const char*> rows[] = {
      {"", "input: empty binding"},
      {"   ", "input: empty binding"},
      {"Key.A/Key.B/Key.C", "input: binding Key.A/Key.B/Key.C needs one, two or four controls"},
      {"Pad.LeftStick/Pad.RightStick", "input: a stick cannot be part of a composite: Pad.LeftStick/Pad.RightStick"},
      {"Key.A / Key.D", "input: binding Key.A / Key.D: unknown option /"},
      {"key.a", "input: unknown control key.a"},
      {"Key.a", "input: unknown control Key.a"},
      {"Key.A+Key.B+Key.C", "input: unknown control Key.B+Key.C"},
      {"Key.A scale", "input: binding Key.A scale: scale needs a number"},
      {"Key.A scale=x", "input: binding Key.A scale=x: scale needs a number"},
      {"Key.A deadzone=", "input: binding Key.A deadzone=: deadzone needs a number"},
      {"Key.A fast", "input: binding Key.A fast: unknown option fast"},
      {"Nope.A", "input: unknown control Nope.A"},
      {"KeyA", "input: unknown control KeyA"},
  };
  for (auto [text, msg] : rows) {
    Binding b;
    auto ok = ParseBinding(text, &b);
    ASSERT_FALSE(ok) << text;
    // Text() puts the error's code in front of the message, so the rows leave it out.
    EXPECT_EQ(ok.error().Text(), std::string("project.bad_file: ") + msg) << text;
  }
}

TEST(Binding, ControlsAndFits) {
  // Codes are table positions: X is the third pad button, hence 2, but the first mouse axis, hence
  // 0, and X1 follows Left, Right and Middle, hence 3.
  EXPECT_EQ(ParseControl("Pad.X").first, (Control{DevicePadButton, 2}));
  EXPECT_EQ(ParseControl("Mouse.X").first, (Control{DeviceMouseAxis, 0}));
  EXPECT_EQ(ParseControl("Mouse.X1").first, (Control{DeviceMouseButton, 3}));
  EXPECT_EQ(ParseControl("Key.Space").first, (Control{DeviceKey, 44}));
  EXPECT_EQ(ParseControl("Key.Digit1").first, (Control{DeviceKey, 30}));
  EXPECT_FALSE(ParseControl("Pad").second);
  EXPECT_EQ((Control{DeviceMouseAxis, 2}).Label(), "Mouse Wheel");
  EXPECT_EQ((Control{DevicePadAxis, 9}).String(), "Pad.");  // no name outside the table

  struct row {
    const char* text;
    bool button, axis1, axis2;
  };
  const row rows[] = {
      {"Key.A", true, true, false},
      {"Pad.LeftStick", false, false, true},
      {"Key.A/Key.D", false, true, false},
      {"Key.W/Key.S/Key.A/Key.D", false, false, true},
      {"Pad.LT", true, true, false},
  };
  for (const auto& r : rows) {
    Binding b;
    ASSERT_TRUE(ParseBinding(r.text, &b));
    EXPECT_EQ(b.Fits(KindButton), r.button) << r.text;
    EXPECT_EQ(b.Fits(KindAxis1), r.axis1) << r.text;
    EXPECT_EQ(b.Fits(KindAxis2), r.axis2) << r.text;
    // The pointer kinds refuse every shape, so no row needs a column for them.
    EXPECT_FALSE(b.Fits(KindPointer)) << r.text;
    EXPECT_FALSE(b.Fits(KindPointerDelta)) << r.text;
  }
  Binding b;
  ASSERT_TRUE(ParseBinding("Key.Z+Pad.A", &b));
  // The key is only the modifier here; the pad part alone makes this a pad binding.
  EXPECT_TRUE(b.Pad());
  EXPECT_TRUE(b.Uses(DeviceKey, 29));  // the modifier counts for conflicts
  EXPECT_FALSE(b.Uses(DeviceKey, 4));
}

}  // namespace
}  // namespace vorn::modules::input
