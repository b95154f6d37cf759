// The widgets of the immediate-mode UI: plain functions of the Context called every frame
// between Begin and End. They take one row of the layout cursor or a given rectangle,
// draw with the context's theme and report what happened this frame; what lasts across
// frames is keyed by ID inside the context or passed in by reference by the caller.
//
// Package state, main thread only: the translation hook, the elided-label cache and the
// tooltip's one-entry wrap cache.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/ui/core/core.hpp"

namespace vorn::ui::widgets {

using core::Context;
using core::ID;
using vorn::core::mathx::Color;
using vorn::core::mathx::Rect;

// A borrowed callable: no allocation, valid for the duration of the call it is passed to.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
  FnRef(F&& f)  // NOLINT: converts from any callable
      : obj_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(a...); }) {}
  R operator()(A... a) const { return call_(obj_, a...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Every widget caption passes through its context's hook (Context::Tr): a dotted key
// under "editor.widgets." and the English default in, the text to show out.

// ---- labels, wrapping, buttons -------------------------------------------------------

float textY(Context& c, float x, float y, float w, float h);
void Label(Context& c, std::string_view text);
void LabelDim(Context& c, std::string_view text);
template <class... A>
void Labelf(Context& c, const char* format, A... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  Label(c, std::string_view(buf, n < 0 ? 0 : (size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1)));
}
void LabelWrapped(Context& c, std::string_view text, bool dim);
std::vector<std::string> WrapLines(Context& c, std::string_view text, float width);
// Calls fn(line) for each wrapped line; lines are views into text.
void walkWrapped(Context& c, std::string_view text, float width, FnRef<void(std::string_view)> fn);
std::string_view fitLine(Context& c, std::string_view text, float width);
std::string Elide(Context& c, std::string_view text, float width);
void Separator(Context& c);
bool Button(Context& c, std::string_view label);
bool Checkbox(Context& c, std::string_view label, bool& v);

// ---- glyphs and icons ----------------------------------------------------------------

void Chevron(Context& c, bool open, Rect r, Color col);
void CheckMark(Context& c, Rect r, Color col);
Rect snap(float x, float y, float w, float h, float scale);
void IconAt(Context& c, std::string_view name, Rect r, Color tint);
void IconIn(Context& c, std::string_view name, Rect r, Color tint);
bool HasIcon(Context& c, std::string_view name);

// ---- field layout and basic controls -------------------------------------------------

float LabelWidth(float rowWidth);
std::pair<Rect, Rect> FieldRects(Context& c, std::string_view label);
Rect Field(Context& c, std::string_view label);
bool ButtonRect(Context& c, ID id, std::string_view label, Rect r);
bool IconButtonRect(Context& c, ID id, std::string_view icon, Rect r);
bool ToggleButton(Context& c, ID id, std::string_view label, bool* v, Rect r);
bool Selectable(Context& c, ID id, std::string_view label, bool selected);
bool SelectableIcon(Context& c, ID id, std::string_view icon, std::string_view label, bool selected);
void HeaderIcon(Context& c, std::string_view icon, std::string_view label, bool disabled);
bool SearchField(Context& c, ID id, std::string* text, Rect r);
std::pair<Rect, Rect> Splitter(Context& c, ID id, bool stacked, float* ratio, Rect r);
bool Switch(Context& c, ID id, bool* v, std::string_view label, Rect r);
// The label, or its elided form when wider than the width; elisions are cached by font,
// text and width.
std::string_view fitLabel(Context& c, std::string_view text, float width);
void flash(Context& c, std::string_view label, Rect r);
// How many elided labels the context's cache holds (tests).
size_t labelCacheSize(Context& c);

// ---- popups, combos, masks, tooltips, confirmation -----------------------------------

struct IconOption {
  std::string_view Icon;
  std::string_view Label;
};
void togglePopup(Context& c, ID id, Rect r);
void dropdownBox(Context& c, ID id, std::string_view text, Rect r);
bool Combo(Context& c, ID id, int* index, std::span<const std::string_view> options, bool mixed, Rect r);
bool IconCombo(Context& c, ID id, int* index, std::span<const IconOption> options, Rect r);
// The text of a bit-mask field; the captions pass through tr (a context's Translate),
// English without it.
std::string maskSummary(uint64_t mask, std::span<const std::string_view> names, int rows, bool mixed,
                        const theme::Theme& t, core::TranslateFn tr = nullptr);
bool CheckRow(Context& c, ID id, std::string_view label, bool checked);
bool MaskField(Context& c, ID id, uint64_t* mask, std::span<const std::string_view> names, bool mixed, Rect r);
void Tooltip(Context& c, ID id, std::string_view text);
void TooltipAfter(Context& c, ID id, std::string_view text, double delay);
struct ConfirmLayout {
  std::vector<Rect> Buttons;
  Rect Box{};
  Rect Message{};
};
ConfirmLayout layoutConfirm(Context& c, std::string_view message, std::span<const std::string_view> buttons);
int Confirm(Context& c, ID modal, std::string_view title, std::string_view message,
            std::span<const std::string_view> buttons);

// ---- menus ---------------------------------------------------------------------------

struct MenuBar {
  Context* UI = nullptr;
  Rect Bar{};
  float NextX = 0;
  bool MenuEnabled(std::string_view title, bool enabled, float popupWidth);
};
MenuBar BeginMenuBar(Context& c, float x, float y, float w, float h);
bool SubMenuIcon(Context& c, std::string_view label, std::string_view icon, float popupWidth);
void EndSubMenu(Context& c);
bool Entry(Context& c, std::string_view label, std::string_view shortcut, std::string_view icon,
           std::string_view tooltip, bool enabled, bool checked, bool keepOpen);

// ---- toolbar -------------------------------------------------------------------------

enum DotState : uint8_t { DotNone = 0, DotBusy = 1, DotOK = 2, DotFailed = 3 };
bool IconButton(Context& c, ID id, std::string_view icon, std::string_view tooltip, Rect r);
struct Toolbar {
  Context* UI = nullptr;
  Rect Bar{};
  float NextX = 0;
  Color Tint{};
  Color TextColor{};
  bool TintButton(ID id, std::string_view icon, std::string_view tooltip, bool active, bool enabled, Color tint);
  std::pair<bool, Rect> TextButton(ID id, std::string_view label, std::string_view tooltip);
  void Separator();
};
Toolbar BeginToolbar(Context& c, float x, float y, float w, float h);
bool StatusDot(Context& c, ID id, DotState s, std::string_view label, Rect r);

// ---- text fields ---------------------------------------------------------------------

struct TextEdit {
  bool Edited = false;
  bool Committed = false;
};
TextEdit TextField(Context& c, ID id, std::string& text);
TextEdit TextFieldRect(Context& c, ID id, std::string& text, bool live, float x, float y, float w, float h);
bool editKeys(Context& c, textedit::Buffer& b, bool pasteAllowed);
int64_t indexAt(Context& c, textedit::Buffer& b, float x, float y, float w, float h);
void drawEditing(Context& c, textedit::Buffer& b, float x, float y, float w, float h, float ty);

// ---- numbers -------------------------------------------------------------------------

struct NumberOpts {
  double Speed = 0;
  double Min = 0;
  double Max = 0;
  bool HasMin = false;
  bool HasMax = false;
  int Decimals = 0;
  std::string_view Suffix;
  std::string_view Unit;
  bool Mixed = false;
  bool Integer = false;
  float Inset = 0;
  std::string_view LaneLabels[2];
  bool Percent = false;

  double clamp(double v) const;
};
struct Edit {
  bool Changed = false;
  bool Began = false;
  bool Ended = false;
  Edit Or(Edit o) const { return {Changed || o.Changed, Began || o.Began, Ended || o.Ended}; }
};
std::string FormatNumber(double v, const NumberOpts& o);
// Appends the text form to out (no allocation once out has room).
void AppendNumber(std::string& out, double v, const NumberOpts& o);
std::pair<double, bool> ParseNumber(std::string_view text, const NumberOpts& o);
Edit DragNumber(Context& c, ID id, double& v, float x, float y, float w, float h, const NumberOpts& o);
Edit DragFloat32(Context& c, ID id, float& v, float x, float y, float w, float h, const NumberOpts& o);
Edit DragInt64(Context& c, ID id, int64_t& v, float x, float y, float w, float h, NumberOpts o);
Edit vecField(Context& c, ID id, std::span<float* const> lanes, std::span<const bool> mixed, float x, float y, float w,
              float h, const NumberOpts& o);
bool DragFloat(Context& c, ID id, std::string_view label, float& v, float speed);
bool DragInt(Context& c, ID id, std::string_view label, int32_t& v);

// ---- colours ------------------------------------------------------------------------

// R, G, B as 8-bit sRGB and A linear, each clamped to 0..1 (NaN reads as 0).
std::array<uint8_t, 4> colorBytes(Color c);
// "#" and eight lower-case hex digits RRGGBBAA.
std::string HexColor(Color c);
// Eight or six hex digits, an optional leading "#", blanks around ignored.
std::pair<Color, bool> ParseHexColor(std::string_view s);
void Swatch(Context& c, Rect r, Color col, bool mixed);
void SwatchHex(Context& c, Rect r, Color col, bool mixed);
Edit ColorField(Context& c, ID id, Rect r, Color& col, bool mixed);

// ---- lists, trees, scroll bars -------------------------------------------------------

struct ScrollState {
  float grab = 0;
};
struct TreeRow {
  int Depth = 0;
  std::string_view Label;
  bool HasChildren = false;
  bool Open = false;
  bool Selected = false;
  bool Focused = false;
  bool Disabled = false;
  std::string_view Icon;
  bool Dot = false;
  bool Guides = false;
  bool Last = false;
  uint64_t Lines = 0;
};
struct TreeResult {
  bool Pressed = false;
  bool Clicked = false;
  bool DoubleClicked = false;
  bool Toggled = false;
  bool RightClicked = false;
};
// fn(i, rect) draws row i; called for the visible rows only, in increasing order.
void VirtualList(Context& c, ID id, Rect r, int64_t n, float rowH, float& scroll,
                 FnRef<void(int64_t, Rect)> fn);
TreeResult TreeRowRect(Context& c, ID id, Rect r, const TreeRow& row);
bool TreeNode(Context& c, ID id, std::string_view label, bool& open, bool selected);
void ScrollBar(Context& c, ID id, float& scroll, ScrollState& st, Rect r, float content, float view);
// Moves the scroll offset the least so that the row lies inside the view.
void EnsureVisible(float& scroll, float rowTop, float rowH, float viewH);

// ---- scrolled columns -----------------------------------------------------------------

// What a scrolled column keeps between frames: its offset, its content's height as last
// drawn and its bar's drag state.
struct Scrolled {
  float Offset = 0;
  float Content = 0;
  ScrollState Bar{};
};
// An open scrolled column; End closes it (once) after its content is drawn.
struct ScrollRegion {
  Context* c = nullptr;
  Scrolled* s = nullptr;
  ID bar = 0;
  float x = 0, w = 0, top = 0, view = 0;
  bool narrowed = false;
  void End();
};
// Starts a column from the layout cursor to the bottom of the innermost clip: clipped to
// it, scrolled by the wheel while the pointer is over it (three rows a notch, ten pixels a
// unit of precise scrolling), the offset kept within the content, and 8 units narrower
// while the content is taller than the view. Without a clip it does nothing.
ScrollRegion BeginScrolled(Context& c, ID bar, Scrolled& s);

}  // namespace vorn::ui::widgets
