// The UI's colours and metrics: the dark editor theme, the light theme, the initial
// theme of a new UI context and the code editor's colour sets. Themes are plain values;
// every constructor returns a fresh copy and the package keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::ui::theme {

using vorn::core::mathx::Color;

struct Radius {
  float Button = 0;
  float Field = 0;
  float Menu = 0;
  float Popup = 0;
  float Tab = 0;
  float Card = 0;
};

struct AgentTheme {
  Color User{};
  Color Tool{};
  Color DiffAdd{};
  Color DiffRemove{};
  Color Presence{};
};

struct GutterMetrics {
  float MarkerW = 0;
  float NumberPad = 0;
  float CodePad = 0;
};

struct CodeTheme {
  Color Background{};
  Color GutterBg{};
  GutterMetrics Gutter;
  Color LineNo{};
  Color LineNoActive{};
  Color CurrentLine{};
  Color CurrentBlock{};
  Color Guide{};
  Color IndentGuide{};
  Color IndentGuideActive{};
  std::array<Color, 6> GuideRainbow{};
  std::array<Color, 6> GuideRainbowActive{};
  Color BracketMatch{};
  Color BracketMismatch{};
  std::array<Color, 6> Rainbow{};
  Color Occurrence{};
  Color OccurrenceDim{};
  Color OccurrenceWrite{};
  Color Plain{}, Keyword{}, Type{}, BuiltinType{}, Function{}, Method{}, Field{}, Property{}, Param{}, Local{},
      Const{}, EnumMember{}, String{}, Number{}, Comment{}, Attribute{}, Namespace{}, Script{}, Signal{},
      Coroutine{}, Builtin{}, Operator{}, Punctuation{}, Error{};
  Color MinimapView{};
  int GuideColumn = 0;
};

struct Theme {
  Color Text{}, TextDim{}, TextDisabled{}, Background{}, Panel{}, PanelAlt{}, Header{}, Widget{}, WidgetHot{},
      WidgetDown{}, Accent{}, AccentDim{}, Selection{}, SelectionDim{}, Border{}, Separator{}, Error{}, Warn{}, Ok{},
      DropTarget{}, Overlay{}, Tab{}, TabHot{}, TabActive{}, AxisX{}, AxisY{}, AxisZ{}, AxisHot{}, PlayTint{},
      CardBg{}, CardHeader{}, Badge{}, Unit{}, BarBg{}, BarBorder{}, ButtonHover{}, ButtonActive{};
  CodeTheme Code;
  theme::Radius Radius;
  Color Shadow{};
  float ShadowBlur = 0;
  float ShadowY = 0;
  Color TreeGuide{}, Highlight{}, FieldGizmo{}, Record{}, StateEntry{}, StateAny{};
  std::array<Color, 8> Series{};
  std::array<Color, 3> Events{};
  AgentTheme Agent;
  Color ViewportBg{}, SceneBg{}, ViewportText{}, ViewportLine{}, SceneText{}, SceneLine{}, GridMinor{}, GridMajor{};
  bool Dark = false;
  float Padding = 0;
  float BarHeight = 0;
  float RowHeight = 0;
  float Spacing = 0;
  float Indent = 0;
  float ScrollbarW = 0;
  float SplitterW = 0;
  float TabHeight = 0;
  float MenuHeight = 0;
  float FontSize = 0;
  std::string Mixed;

  // The theme's error colour darkened towards opaque black: more when active than at rest,
  // less when only hot.
  Color DestructiveButton(bool hot, bool active) const;
};

enum Mode : uint8_t { ModeSystem = 0, ModeDark = 1, ModeLight = 2 };
std::string_view String(Mode m);

Theme Editor();
Theme Light();
Theme Default();
CodeTheme Code();
CodeTheme LightCode();
AgentTheme agentDark();
AgentTheme agentLight();
std::array<Color, 8> series();
void viewport(Theme& t);

// A blend done in sRGB space; the result is opaque and t is not clamped.
Color Mix(Color a, Color b, float t);
// The theme for a user's choice and the system's dark preference.
Theme For(Mode m, bool systemDark);

}  // namespace vorn::ui::theme
