/*
 * Builds complete sets of interface colours and sizes by layering. Editor() fills in the dark
 * theme, and Light() and Default() start from its result and overwrite what differs. Syntax
 * colours come from Code() or LightCode(), which list fixed colours and then let deriveCode() mix
 * the guide, current-line and occurrence colours out of the background. For() picks a theme from
 * the user's mode and the system setting. Themes are returned by value, so a caller can change its
 * copy freely.
 */
#include "vorn/ui/theme/theme.hpp"

namespace vorn::ui::theme {

namespace mathx = vorn::core::mathx;

namespace {
Color themeRGB(uint8_t r, uint8_t g, uint8_t b) { return mathx::ColorRGBA8(r, g, b, 255); }
// Sets alpha separately as a float and leaves the colour channels unmultiplied.
Color themeRGBA(uint8_t r, uint8_t g, uint8_t b, float a) {
  Color c = mathx::ColorRGBA8(r, g, b, 255);
  c.A = a;
  return c;
}
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kBlack{0, 0, 0, 1};
}  // namespace

// Blends in sRGB encoding and not on the linear channels: black and white at 0.5 encode to 0 and
// 1, meet at 0.5 and come back as about 0.21 linear. Channels are clamped to 0..1 first, t is not,
// and the result is opaque whatever alpha the inputs had.
Color Mix(Color a, Color b, float t) {
  auto ch = [t](float x, float y) {
    const float sx = mathx::LinearToSRGB(mathx::Clamp(x, 0.0f, 1.0f));
    const float sy = mathx::LinearToSRGB(mathx::Clamp(y, 0.0f, 1.0f));
    return mathx::SRGBToLinear(sx + (sy - sx) * t);
  };
  return {ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B), 1};
}

// Moves the error colour toward opaque black by t. Hover darkens least and a press most, and a
// press wins over hover: a channel of 0.8 becomes 0.52 when hot, 0.4 at rest and 0.24 when active.
// Unlike Mix, this works on the stored channels directly.
Color Theme::DestructiveButton(bool hot, bool active) const {
  const float t = active ? 0.7f : (hot ? 0.35f : 0.5f);
  const Color c = Error;
  return {c.R + (0 - c.R) * t, c.G + (0 - c.G) * t, c.B + (0 - c.B) * t, c.A + (1 - c.A) * t};
}

std::string_view String(Mode m) {
  switch (m) {
    case ModeDark: return "Dark";
    case ModeLight: return "Light";
    default: return "System";
  }
}

// systemDark matters only for ModeSystem; ModeDark gives Editor() whatever the system says.
// Default() is not among the choices here.
Theme For(Mode m, bool systemDark) {
  if (m == ModeLight || (m == ModeSystem && !systemDark)) return Light();
  return Editor();
}

namespace {
// The guide, current-line and occurrence colours derived from a code theme's background.
void deriveCode(CodeTheme& c, Color toward, const float mixes[5], Color occ, float occT, float occDimT, Color write,
                float writeT, float guideT, float guideActiveT) {
  // Background and Rainbow must be filled in before the call, as the results are mixed from them.
  // mixes holds the shares for current line, current block, guide, indent guide and active indent
  // guide, in that order; a share of 0 would give the plain background.
  const Color bg = c.Background;
  c.CurrentLine = Mix(bg, toward, mixes[0]);
  c.CurrentBlock = Mix(bg, toward, mixes[1]);
  c.Guide = Mix(bg, toward, mixes[2]);
  c.IndentGuide = Mix(bg, toward, mixes[3]);
  c.IndentGuideActive = Mix(bg, toward, mixes[4]);
  // Both code themes pass a larger share for the active variant, so it stands out more from the
  // background.
  for (size_t i = 0; i < 6; ++i) {
    c.GuideRainbow[i] = Mix(bg, c.Rainbow[i], guideT);
    c.GuideRainbowActive[i] = Mix(bg, c.Rainbow[i], guideActiveT);
  }
  c.Occurrence = Mix(bg, occ, occT);
  c.OccurrenceDim = Mix(bg, occ, occDimT);
  c.OccurrenceWrite = Mix(bg, write, writeT);
}
}  // namespace

CodeTheme Code() {
  CodeTheme c;
  c.Gutter = {1, 1, 1};
  // White at 6% opacity lightens what lies below it; LightCode() uses black for the same field.
  c.MinimapView = {1, 1, 1, 0.06f};
  c.GuideColumn = 100;
  c.Background = themeRGB(26, 29, 34);
  c.GutterBg = themeRGB(23, 25, 29);
  c.LineNo = themeRGB(92, 97, 107);
  c.LineNoActive = themeRGB(176, 181, 191);
  c.Rainbow = {themeRGB(229, 192, 123), themeRGB(198, 120, 221), themeRGB(97, 175, 239),
               themeRGB(152, 195, 121), themeRGB(209, 154, 102), themeRGB(86, 182, 194)};
  c.BracketMatch = themeRGB(229, 192, 123);
  c.BracketMismatch = themeRGB(229, 83, 75);
  c.Plain = themeRGB(216, 219, 226);
  c.Keyword = themeRGB(198, 120, 221);
  // Related kinds share one value through chained assignment, so giving them different colours
  // means splitting the line.
  c.Type = c.BuiltinType = themeRGB(86, 182, 194);
  c.Function = c.Method = themeRGB(97, 175, 239);
  c.Field = c.Property = themeRGB(224, 108, 117);
  c.Param = themeRGB(232, 168, 124);
  c.Local = themeRGB(216, 219, 226);
  c.Const = c.EnumMember = c.Number = themeRGB(209, 154, 102);
  c.String = themeRGB(152, 195, 121);
  c.Comment = themeRGB(107, 114, 128);
  c.Attribute = themeRGB(229, 192, 123);
  c.Namespace = themeRGB(224, 123, 57);
  c.Script = themeRGB(86, 182, 194);
  c.Signal = themeRGB(242, 158, 116);
  c.Coroutine = themeRGB(127, 207, 201);
  c.Builtin = themeRGB(229, 142, 198);
  c.Operator = themeRGB(171, 178, 191);
  c.Punctuation = themeRGB(139, 146, 158);
  c.Error = themeRGB(229, 83, 75);
  const float mixes[5] = {0.035f, 0.012f, 0.05f, 0.07f, 0.16f};
  deriveCode(c, kWhite, mixes, themeRGB(77, 120, 184), 0.22f, 0.12f, themeRGB(229, 155, 75), 0.55f, 0.18f, 0.4f);
  return c;
}

// Starts from a fresh CodeTheme and not from Code(), so a field added there needs its own value
// here too.
CodeTheme LightCode() {
  CodeTheme c;
  c.Gutter = {1, 1, 1};
  c.MinimapView = {0, 0, 0, 0.07f};
  c.GuideColumn = 100;
  c.Background = themeRGB(250, 251, 252);
  c.GutterBg = themeRGB(243, 244, 246);
  c.LineNo = themeRGB(154, 161, 171);
  c.LineNoActive = themeRGB(59, 66, 76);
  c.Rainbow = {themeRGB(160, 102, 0), themeRGB(166, 38, 164), themeRGB(51, 102, 214),
               themeRGB(56, 127, 55),  themeRGB(152, 104, 1),  themeRGB(10, 118, 168)};
  c.BracketMatch = themeRGB(160, 102, 0);
  c.BracketMismatch = themeRGB(201, 55, 44);
  c.Plain = themeRGB(36, 41, 47);
  c.Keyword = themeRGB(166, 38, 164);
  c.Type = c.BuiltinType = themeRGB(10, 118, 168);
  c.Function = c.Method = themeRGB(51, 102, 214);
  c.Field = c.Property = themeRGB(200, 68, 58);
  c.Param = themeRGB(176, 88, 44);
  c.Local = themeRGB(36, 41, 47);
  c.Const = c.EnumMember = c.Number = themeRGB(152, 104, 1);
  c.String = themeRGB(56, 127, 55);
  c.Comment = themeRGB(138, 143, 152);
  c.Attribute = themeRGB(160, 102, 0);
  c.Namespace = themeRGB(176, 83, 26);
  c.Script = themeRGB(10, 118, 168);
  c.Signal = themeRGB(180, 86, 29);
  c.Coroutine = themeRGB(11, 122, 113);
  c.Builtin = themeRGB(202, 18, 67);
  c.Operator = themeRGB(74, 80, 89);
  c.Punctuation = themeRGB(106, 113, 124);
  c.Error = themeRGB(201, 55, 44);
  // The shares now lead toward black and are slightly larger than in Code(): 4% for the current
  // line against 3.5%. The write highlight below is weaker, 25% against 55%.
  const float mixes[5] = {0.04f, 0.015f, 0.06f, 0.08f, 0.2f};
  deriveCode(c, kBlack, mixes, themeRGB(51, 102, 214), 0.16f, 0.08f, themeRGB(194, 94, 30), 0.25f, 0.2f, 0.45f);
  return c;
}

// The values are positional, so their order must match the members of AgentTheme and the order in
// agentLight().
AgentTheme agentDark() {
  return {themeRGB(42, 51, 64), themeRGB(34, 37, 43), themeRGB(124, 201, 126), themeRGB(229, 134, 126),
          themeRGB(179, 141, 245)};
}
AgentTheme agentLight() {
  return {themeRGB(226, 234, 245), themeRGB(235, 237, 240), themeRGB(35, 122, 51), themeRGB(179, 48, 38),
          themeRGB(110, 71, 194)};
}
std::array<Color, 8> series() {
  return {themeRGB(75, 139, 229),  themeRGB(107, 196, 109), themeRGB(224, 123, 57),  themeRGB(160, 107, 213),
          themeRGB(63, 182, 176),  themeRGB(213, 107, 154), themeRGB(201, 176, 63),  themeRGB(122, 140, 163)};
}

void viewport(Theme& t) {
  t.ViewportBg = {0.02f, 0.02f, 0.03f, 1};
  t.SceneBg = themeRGB(21, 23, 27);
  t.ViewportText = themeRGBA(147, 152, 163, 0.7f);
  t.ViewportLine = themeRGB(228, 230, 235);
  // Copied from the viewport colours set just above, so these two lines must follow them. Light()
  // later replaces the scene colours but leaves the viewport ones as set here.
  t.SceneText = t.ViewportText;
  t.SceneLine = t.ViewportLine;
  t.GridMinor = {1, 1, 1, 0.018f};
  t.GridMajor = {1, 1, 1, 0.045f};
}

// Serves as the base of Light() and Default(), so a value added here reaches both unless they
// override it. A tint chosen for dark panels therefore needs its own value in Light().
Theme Editor() {
  Theme t;
  t.AccentDim = {0.75f, 0.2f, 0.05f, 0.5f};
  t.Border = {1, 1, 1, 0.08f};
  t.Separator = {1, 1, 1, 0.06f};
  t.DropTarget = {0.2f, 0.35f, 0.6f, 0.45f};
  t.Overlay = {0, 0, 0, 0.45f};
  t.PlayTint = {0.88f, 0.48f, 0.22f, 0.85f};
  t.BarBorder = {1, 1, 1, 0.06f};
  t.Radius = {4, 4, 4, 7, 5, 6};
  t.Shadow = {0, 0, 0, 0.45f};
  t.ShadowBlur = 12;
  t.ShadowY = 4;
  t.TreeGuide = {1, 1, 1, 0.07f};
  t.Highlight = {1, 1, 1, 0.08f};
  t.FieldGizmo = {0.35f, 0.55f, 1, 1};
  t.Record = {0.9f, 0.25f, 0.25f, 1};
  t.StateEntry = {0.3f, 0.7f, 0.4f, 1};
  t.StateAny = {0.55f, 0.5f, 0.8f, 1};
  t.Events = {Color{0.95f, 0.6f, 0.2f, 1}, Color{0.4f, 0.7f, 1, 1}, Color{0.6f, 0.9f, 0.4f, 1}};
  t.Padding = 6;
  t.BarHeight = 28;
  t.RowHeight = 22;
  t.Spacing = 2;
  t.Indent = 14;
  t.ScrollbarW = 8;
  t.SplitterW = 4;
  t.TabHeight = 26;
  t.MenuHeight = 24;
  t.FontSize = 14;
  t.Mixed = "\u2014";

  t.Text = themeRGB(228, 230, 235);
  t.TextDim = themeRGB(147, 152, 163);
  t.TextDisabled = themeRGB(92, 97, 107);
  t.Background = themeRGB(21, 23, 27);
  t.Panel = themeRGB(30, 33, 38);
  t.PanelAlt = themeRGB(35, 38, 44);
  t.Header = themeRGB(24, 26, 30);
  t.Widget = themeRGB(43, 47, 54);
  t.WidgetHot = themeRGB(54, 59, 68);
  t.WidgetDown = themeRGB(34, 37, 43);
  t.Accent = themeRGB(224, 123, 57);
  t.Selection = themeRGB(47, 90, 140);
  t.SelectionDim = themeRGB(42, 58, 79);
  t.Error = themeRGB(229, 83, 75);
  t.Warn = themeRGB(229, 181, 75);
  t.Ok = themeRGB(107, 196, 109);
  t.Tab = themeRGB(27, 29, 34);
  t.TabHot = themeRGB(38, 41, 48);
  // The same value as Panel, here and in Light(), so the active tab matches the panel; to keep
  // that, change both together.
  t.TabActive = themeRGB(30, 33, 38);
  t.AxisX = themeRGB(229, 83, 75);
  t.AxisY = themeRGB(107, 196, 109);
  t.AxisZ = themeRGB(75, 139, 229);
  t.AxisHot = themeRGB(245, 215, 75);
  t.CardBg = themeRGB(34, 37, 43);
  t.CardHeader = themeRGB(41, 45, 52);
  t.Badge = themeRGB(52, 56, 64);
  t.Unit = themeRGB(122, 128, 140);
  t.BarBg = themeRGB(26, 28, 33);
  t.ButtonHover = themeRGB(48, 52, 60);
  t.ButtonActive = themeRGB(47, 90, 140);
  t.Code = Code();
  t.Series = series();
  t.Agent = agentDark();
  t.Dark = true;
  viewport(t);
  return t;
}

Theme Light() {
  // Sizes, radii, PlayTint and the viewport colours are not overridden below and stay as in
  // Editor().
  Theme t = Editor();
  t.Text = themeRGB(31, 35, 41);
  t.TextDim = themeRGB(94, 102, 114);
  t.TextDisabled = themeRGB(156, 163, 173);
  t.Background = themeRGB(220, 223, 228);
  t.Panel = themeRGB(243, 244, 246);
  t.PanelAlt = themeRGB(235, 237, 240);
  t.Header = themeRGB(228, 230, 234);
  t.Widget = themeRGB(225, 228, 232);
  t.WidgetHot = themeRGB(213, 217, 223);
  t.WidgetDown = themeRGB(201, 206, 214);
  t.Accent = themeRGB(194, 94, 30);
  t.AccentDim = {0.75f, 0.3f, 0.1f, 0.35f};
  t.Selection = themeRGB(185, 211, 242);
  t.SelectionDim = themeRGB(220, 231, 245);
  // Borders, separators, tree guides and highlights switch from white tints to black ones, because
  // a white tint would hardly show on these near-white panels.
  t.Border = {0, 0, 0, 0.12f};
  t.Separator = {0, 0, 0, 0.08f};
  t.Error = themeRGB(201, 55, 44);
  t.Warn = themeRGB(168, 109, 18);
  t.Ok = themeRGB(46, 139, 62);
  t.DropTarget = {0.2f, 0.45f, 0.85f, 0.25f};
  t.Overlay = {0, 0, 0, 0.25f};
  t.Tab = themeRGB(228, 230, 234);
  t.TabHot = themeRGB(237, 239, 242);
  t.TabActive = themeRGB(243, 244, 246);
  t.AxisX = themeRGB(210, 56, 46);
  t.AxisY = themeRGB(46, 157, 65);
  t.AxisZ = themeRGB(47, 111, 214);
  t.AxisHot = themeRGB(217, 162, 0);
  t.CardBg = themeRGB(250, 251, 252);
  t.CardHeader = themeRGB(238, 240, 243);
  t.Badge = themeRGB(221, 225, 230);
  t.Unit = themeRGB(110, 118, 130);
  t.BarBg = themeRGB(230, 232, 235);
  t.BarBorder = {0, 0, 0, 0.08f};
  t.ButtonHover = themeRGB(233, 236, 240);
  t.ButtonActive = themeRGB(169, 200, 238);
  t.Code = LightCode();
  t.Shadow = {0, 0, 0, 0.18f};
  t.TreeGuide = {0, 0, 0, 0.1f};
  t.Highlight = {0, 0, 0, 0.06f};
  t.FieldGizmo = themeRGB(47, 111, 214);
  t.Record = themeRGB(210, 56, 46);
  t.StateEntry = themeRGB(46, 139, 62);
  t.StateAny = themeRGB(122, 92, 196);
  t.Series = {themeRGB(47, 111, 214), themeRGB(46, 139, 62), themeRGB(194, 94, 30), themeRGB(122, 76, 184),
              themeRGB(11, 122, 113), themeRGB(184, 62, 120), themeRGB(152, 122, 0), themeRGB(90, 107, 130)};
  t.Events = {themeRGB(194, 94, 30), themeRGB(47, 111, 214), themeRGB(46, 139, 62)};
  t.Agent = agentLight();
  t.SceneBg = themeRGB(220, 225, 231);
  t.SceneText = themeRGBA(69, 80, 94, 0.8f);
  t.SceneLine = themeRGB(56, 67, 80);
  t.GridMinor = {0, 0, 0, 0.09f};
  t.GridMajor = {0, 0, 0, 0.17f};
  // Has to be reset, as Editor() left it true.
  t.Dark = false;
  return t;
}

// A dark variant that keeps Editor()'s code colours, series and Dark flag, but has translucent
// panels and lower rows, 16 against 22.
Theme Default() {
  Theme t = Editor();
  t.Text = themeRGB(234, 234, 234);
  t.TextDim = themeRGB(154, 154, 154);
  t.Panel = {0.02f, 0.02f, 0.03f, 0.78f};
  t.Widget = {0.16f, 0.17f, 0.2f, 0.95f};
  t.WidgetHot = {0.24f, 0.26f, 0.31f, 0.95f};
  t.WidgetDown = {0.1f, 0.11f, 0.14f, 0.95f};
  t.Border = {1, 1, 1, 0.12f};
  t.Radius = {};
  // Zero alpha makes the shadow invisible even though ShadowBlur 12 and ShadowY 4 are inherited.
  t.Shadow = {0, 0, 0, 0};
  t.RowHeight = 16;
  t.Spacing = 4;
  t.FontSize = 13;
  return t;
}

}  // namespace vorn::ui::theme
