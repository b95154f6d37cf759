/*
 * Pins the theme package to fixed values: which theme a mode selects, how two colours blend, how
 * the destructive button darkens, and where the constructors differ. Each test builds its themes
 * and colours afresh, so the tests can run alone or in any order.
 */
#include "vorn/ui/theme/theme.hpp"

#include <gtest/gtest.h>

namespace vorn::ui::theme {
namespace {

namespace mathx = vorn::core::mathx;

TEST(Theme, ForPicksByModeAndSystemPreference) {
  struct Case {
    Mode m;
    bool systemDark;
    bool dark;
  };
  // Mode has a fixed uint8_t underlying type, so Mode(7) is a valid value without an enumerator.
  // For answers it with a dark theme even when the system prefers light.
  for (const Case& c : {Case{ModeLight, true, false}, Case{ModeSystem, false, false}, Case{ModeSystem, true, true},
                        Case{ModeDark, false, true}, Case{Mode(7), false, true}})
    EXPECT_EQ(For(c.m, c.systemDark).Dark, c.dark) << int(c.m) << " " << c.systemDark;
  EXPECT_EQ(String(ModeLight), "Light");
  // An unnamed mode reads as "System" here, although For treats one as dark without asking the
  // system.
  EXPECT_EQ(String(Mode(5)), "System");
}

TEST(Theme, MixBlendsInSRGBWithOpaqueResult) {
  // Blue 1.4 lies above the displayable range and both alphas are below 1, so clamping and the
  // forced opaque result both show.
  const Color a{0.2f, 0.5f, 1.4f, 0.3f}, b{0.9f, 0.1f, 0.0f, 0.2f};
  const Color t0 = Mix(a, b, 0);
  EXPECT_NEAR(t0.R, 0.2f, 1e-5f);
  EXPECT_NEAR(t0.B, 1.0f, 1e-5f);  // clamped before blending
  EXPECT_EQ(t0.A, 1);
  const Color t1 = Mix(a, b, 1);
  EXPECT_NEAR(t1.R, 0.9f, 1e-5f);
  EXPECT_EQ(t1.A, 1);
  // Half-way in sRGB is not half-way in linear light.
  const Color h = Mix({0, 0, 0, 1}, {1, 1, 1, 1}, 0.5f);
  // An sRGB value of 0.5 is about 0.214 in linear light, well below the 0.5 a linear blend would
  // give.
  EXPECT_NEAR(h.R, mathx::SRGBToLinear(0.5f), 1e-6f);
  // t is not clamped: 2 extrapolates beyond b.
  EXPECT_GT(Mix({0.1f, 0.1f, 0.1f, 1}, {0.2f, 0.2f, 0.2f, 1}, 2).R, 0.2f);
}

TEST(Theme, DestructiveButtonDarkensErrorByState) {
  const Theme t = Editor();
  const Color rest = t.DestructiveButton(false, false);
  EXPECT_FLOAT_EQ(rest.R, t.Error.R * 0.5f);
  EXPECT_FLOAT_EQ(rest.A, 1);
  const Color both = t.DestructiveButton(true, true);
  // With both flags set the active amount wins: 0.7 of the way to black leaves 0.3 of the channel,
  // against 0.65 when only hot.
  EXPECT_FLOAT_EQ(both.G, t.Error.G + (0 - t.Error.G) * 0.7f);
  EXPECT_FLOAT_EQ(t.DestructiveButton(true, false).B, t.Error.B + (0 - t.Error.B) * 0.35f);
}

TEST(Theme, ConstructorsDifferWhereTheyShould) {
  const Theme e = Editor(), l = Light(), d = Default();
  EXPECT_EQ(e.Text, mathx::ColorRGB8(228, 230, 235));
  EXPECT_TRUE(e.Dark);
  EXPECT_FALSE(l.Dark);
  EXPECT_TRUE(d.Dark);
  // The default theme has square boxes and an invisible shadow, but keeps blur and offset.
  EXPECT_EQ(d.Radius.Button + d.Radius.Field + d.Radius.Menu + d.Radius.Popup + d.Radius.Tab + d.Radius.Card, 0);
  EXPECT_EQ(d.Shadow.A, 0);
  EXPECT_EQ(d.ShadowBlur, 12);
  EXPECT_EQ(d.ShadowY, 4);
  EXPECT_EQ(d.RowHeight, 16);
  EXPECT_EQ(d.FontSize, 13);
  EXPECT_EQ(d.Panel, (Color{0.02f, 0.02f, 0.03f, 0.78f}));
  EXPECT_EQ(d.Accent, e.Accent);
  // Viewports stay dark in the light theme; the scene view does not.
  EXPECT_EQ(l.ViewportBg, (Color{0.02f, 0.02f, 0.03f, 1}));
  EXPECT_EQ(l.ViewportText, e.ViewportText);
  EXPECT_EQ(l.SceneBg, mathx::ColorRGB8(220, 225, 231));
  EXPECT_EQ(e.SceneText, e.ViewportText);
  EXPECT_EQ(e.Mixed, "\u2014");
  EXPECT_EQ(l.Code.Background, LightCode().Background);
  EXPECT_EQ(e.Code.CurrentLine, Mix(mathx::ColorRGB8(26, 29, 34), {1, 1, 1, 1}, 0.035f));
  // A fifth of the way in sRGB: red goes from 250 to 250 - 199 * 0.2 = 210.2 of 255.
  EXPECT_EQ(l.Code.GuideRainbow[2], Mix(mathx::ColorRGB8(250, 251, 252), mathx::ColorRGB8(51, 102, 214), 0.2f));
  EXPECT_EQ(e.Series[7], mathx::ColorRGB8(122, 140, 163));
  EXPECT_EQ(l.Agent.Presence, mathx::ColorRGB8(110, 71, 194));
}

}  // namespace
}  // namespace vorn::ui::theme
