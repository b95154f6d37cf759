// The immediate-mode UI context: one per UI (the editor window, the launcher, the in-game
// settings screen). Widgets keep no objects between frames; they are named by a 64-bit
// hash of their label seeded by the identifiers pushed around them, and the context
// remembers across frames which widget is hot, active, captured, focused, edited and
// double-clicked, which lost the focus with what text, the open popups and the modal.
//
// Frame: the owner sets Time, calls Begin with the frame's input, draws panels through
// widget functions, calls End and flushes the returned draw list. Some effects arrive one
// frame late by design: overlay rectangles block the pointer in the next frame, a focus
// loss is reported in the next frame, a popup measures its content invisibly first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/textedit/textedit.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::platform::input {
class State;
}
namespace vorn::render::text {
class Font;
class FontSet;
}  // namespace vorn::render::text
namespace vorn::render::icons {
class Set;
}

namespace vorn::ui::core {

using vorn::core::mathx::Color;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Vec2;
using ID = uint64_t;
namespace mathx = vorn::core::mathx;

inline constexpr ID kIDBasis = 0xcbf29ce484222325ull;
inline constexpr ID kIDPrime = 0x100000001b3ull;

enum CursorShape : uint8_t {
  CursorDefault = 0,
  CursorText = 1,
  CursorHand = 2,
  CursorMove = 3,
  CursorResizeH = 4,
  CursorResizeV = 5,
  CursorResizeNWSE = 6,
  CursorResizeNESW = 7,
  CursorNotAllowed = 8,
  CursorCrosshair = 9,
};

enum Align : uint8_t { AlignLeft = 0, AlignCenter = 1, AlignRight = 2 };

// The system clipboard, supplied by the owner.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void SetText(std::string_view text) = 0;
  virtual std::string Text() = 0;
};

// Told when drawn text does not fit: the text, its width and the width available.
class OverflowHook {
 public:
  virtual ~OverflowHook() = default;
  virtual void Overflow(std::string_view text, float width, float available) = 0;
};

struct Scroll {
  Vec2 Lines{};
  Vec2 Pixels{};
};

// The layout cursor: where the next row starts, its width, the default row height, the
// inner padding and the gap between rows.
struct Cursor {
  float X = 0;
  float Y = 0;
  float W = 0;
  float RowH = 0;
  float Pad = 0;
  float Space = 0;

  Rect Next(float height);
};

// The stacks a context keeps.
enum Stack : uint8_t {
  StackIDs = 0,       // PushID / PopID
  StackCursors = 1,   // PushCursor / PopCursor
  StackClips = 2,     // PushClip / PopClip
  StackOverlays = 3,  // BeginOverlay / EndOverlay
  StackPopups = 4,    // BeginPopup / EndPopup
  StackFonts = 5,     // PushFont / PopFont
  StackLayers = 6,    // the draw list's PushLayer / PopLayer
  StackModal = 7,     // BeginModal / EndModal
};
inline constexpr int kStacks = 8;
// The pair of calls of a stack ("PushID/PopID").
std::string_view StackName(Stack s);

// The depth of every stack at one moment, and how many PopIDs found the identifier stack
// empty so far in the frame: what Restore returns to and Balance compares with. (Other
// pops on an empty stack do nothing and are not counted; a pop past a mark is.)
struct Mark {
  int ids = 0;
  int cursors = 0;
  int clips = 0;
  int overlays = 0;
  int popups = 0;
  int layers = 0;
  int fonts = 0;
  bool modal = false;
  int idsPast = 0;
};

// A stack found off its mark: by how much (pushes less pops; negative for pops past the
// mark or past empty), after what (a panel's id, or "frame" for a whole frame) and the
// last frame it was found in.
struct Imbalance {
  std::string Where;
  core::Stack Stack = StackIDs;
  int Off = 0;
  uint64_t Frame = 0;
};

// The hash of a text from the fixed start value.
ID IDOf(std::string_view s);
// FNV-1a over bytes from a start value.
constexpr ID HashBytes(ID h, std::string_view s) {
  for (unsigned char b : s) h = (h ^ b) * kIDPrime;
  return h;
}

// An identity derived from another and a number: the FNV-1a step continued over the four
// little-endian bytes of n as a 32-bit value.
constexpr ID IDSeq(ID id, int64_t n) {
  const auto u = uint32_t(uint64_t(n));
  for (int i = 0; i < 4; ++i) id = (id ^ ((u >> (8 * i)) & 0xff)) * kIDPrime;
  return id;
}

inline constexpr int kMaxOverlays = 16;

struct WidgetState;

// Turns a widget caption's dotted key and English default into the text to show; the
// view must stay valid for the frame.
using TranslateFn = std::string_view (*)(std::string_view key, std::string_view def);

class Context {
 public:
  static std::unique_ptr<Context> New(const render::text::Font* font);
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  OverflowHook* Overflow = nullptr;
  // The label column a panel asks labelled rows (FieldRects) for, so its longest label
  // shows whole (up to half the row); 0 keeps the column's own width. The rows report the
  // width their labels need in LabelNeed, which the panel reads after drawing them.
  float LabelColumn = 0;
  float LabelNeed = 0;
  theme::Theme Theme;
  core::Clipboard* Clipboard = nullptr;
  render::icons::Set* Icons = nullptr;
  double Time = 0;
  std::string Flash;
  double FlashAt = 0;
  float FlashY = 0;
  bool FlashSeen = false;
  // Every widget caption passes through this hook; unset, a caption is its default.
  TranslateFn Translate = nullptr;
  std::string_view Tr(std::string_view key, std::string_view def) const {
    return Translate != nullptr ? Translate(key, def) : def;
  }
  // What the widget functions keep between calls (widget_state.hpp).
  WidgetState& Widgets() { return *widgets_; }

  // ---- frame ----
  void Begin(const platform::input::State* in, float width, float height, float scale);
  draw::List& End();

  uint64_t Frame() const { return frame_; }
  draw::List& List() { return *list_; }
  const render::text::Font* Font() const { return font_; }
  const render::text::FontSet* Fonts() const { return fonts_; }
  float Scale() const { return scale_; }
  Vec2 Size() const { return size_; }
  const platform::input::State* Input() const { return in_; }
  core::ID Hot() const { return hot_; }
  core::ID Active() const { return active_; }
  core::ID Captured() const { return captured_; }
  core::ID Focus() const { return focus_; }
  bool Hovered(core::ID id) const { return id == hot_; }
  bool WantsMouse() const { return wantsMouse_; }
  bool WantsKeyboard() const { return focus_ != 0; }
  Vec2 Mouse() const { return mouse_; }
  core::CursorShape CursorShape() const { return shape_; }
  void SetCursorShape(core::CursorShape s) { shape_ = s; }
  Vec2 PressPos() const { return pressPos_; }
  double& DragValue() { return dragValue_; }
  float& EditScroll() { return editScroll_; }
  core::ID EditingID() const { return editID_; }
  void EndEdit() { editID_ = 0; }
  void SetComposition(std::string_view text, int64_t caret);
  std::pair<std::string_view, int64_t> Composition() const { return {comp_, compCursor_}; }
  void WantTextInput(int64_t caret, mathx::Rect r);
  struct TextInputWish {
    bool Wants;
    int64_t Caret;
    mathx::Rect Where;
  };
  TextInputWish WantsTextInput() const { return {wantsText_, textCursor_, textRect_}; }

  // ---- identifiers ----
  core::ID ID(std::string_view label) const { return HashBytes(seed(), label); }
  core::ID IDInt(int64_t v) const;
  void PushID(std::string_view label) { ids_.push_back(ID(label)); }
  void PushIDInt(int64_t v) { ids_.push_back(IDInt(v)); }
  void PushRawID(core::ID id) { ids_.push_back(id); }
  // A pop on an empty stack changes nothing but is counted: Balance reports it.
  void PopID() {
    if (ids_.empty()) {
      ++idsPast_;
      return;
    }
    ids_.pop_back();
  }

  // ---- mouse ----
  bool Hit(mathx::Rect r) const;
  bool MouseInOverlay() const;
  bool MouseOver(core::ID id, mathx::Rect r);
  bool Pressed(core::ID id, mathx::Rect r);
  bool Clicked(core::ID id, mathx::Rect r);
  bool DoubleClicked(core::ID id) const { return id != 0 && id == doubleID_; }
  bool RightClicked(core::ID id, mathx::Rect r);
  std::pair<bool, Vec2> Drag(core::ID id, mathx::Rect r);
  void CaptureMouse(core::ID id) { captured_ = active_ = id; }
  void ReleaseMouse() { active_ = captured_ = 0; }
  bool MouseDown(int button) const;
  bool MousePressed(int button) const;
  bool MouseReleased(int button) const;
  Vec2 MouseDelta() const;
  double HoverDuration(core::ID id) const;
  Color WidgetColor(core::ID id) const;

  // ---- wheel ----
  core::Scroll Scroll() const;
  float ScrollY(float perLine) const;
  float ScrollX(float perLine) const;
  float ZoomY() const;

  // ---- keys and text ----
  bool KeyPressed(int scancode) const;
  bool KeyRepeated(int scancode) const;
  bool KeyRepeat(int scancode) const { return KeyRepeated(scancode); }
  uint16_t Mods() const;
  bool Primary() const { return (Mods() & 2) != 0; }
  static uint16_t WordMod() { return 2; }
  std::string_view TextInput() const;

  // ---- focus and editing ----
  void SetFocus(core::ID id);
  void CancelFocus();
  void DiscardTextEdit();
  bool LostFocus(core::ID id) const { return id != 0 && id == lost_; }
  std::pair<std::string_view, bool> LostText(core::ID id) const;
  textedit::Buffer& EditBuffer(core::ID id, std::string_view text);
  // The text the edit buffer was loaded with when its widget started editing; a field whose
  // bound value no longer matches it is showing another object's value under the same ID.
  std::string_view EditOrigin() const { return editOrigin_; }
  void SetEditOrigin(std::string_view s) { editOrigin_.assign(s); }
  // The origin of the edit that lost the focus in the previous frame (with LostText).
  std::string_view LostOrigin(core::ID id) const { return id != 0 && id == lost_ ? std::string_view(lostOrigin_) : ""; }

  // ---- layout ----
  core::Cursor& Cursor() { return cursor_; }
  void PushCursor(const core::Cursor& c);
  void PopCursor();
  void Region(mathx::Rect r);

  // ---- clips ----
  void PushClip(mathx::Rect r);
  void PopClip();
  std::pair<mathx::Rect, bool> ClipRect() const;

  // ---- overlays ----
  void BeginOverlay(int layer, mathx::Rect r);
  void EndOverlay();
  bool InOverlay() const { return overlayDepth_ > 0; }

  // ---- popups ----
  void OpenPopup(core::ID id, Vec2 anchor);
  bool PopupOpen(core::ID id) const { return findPopup(id) >= 0; }
  bool AnyPopup() const { return !popups_.empty(); }
  void ClosePopup(core::ID id);
  void CloseAllPopups() { popups_.clear(); }
  void CloseChildren();
  bool BeginPopup(core::ID id, float minWidth);
  void EndPopup();
  void FitPopup(float width);
  // The placed rectangle of an open popup (zero when closed).
  mathx::Rect PopupRect(core::ID id) const;
  // Whether the popup being drawn now is in its invisible measuring frame.
  bool PopupProbing() const;

  // ---- modals ----
  void OpenModal(core::ID id);
  void CloseModal() {
    modal_ = 0;
    modalScroll_ = 0;
  }
  bool ModalOpen(core::ID id) const { return id != 0 && id == modal_; }
  bool ModalActive() const { return modal_ != 0; }
  float& ModalScroll() { return modalScroll_; }
  bool BeginModal(core::ID id, mathx::Rect r);
  void EndModal();
  // The frame in which the open modal was opened (Enter and Escape are ignored in it).
  uint64_t ModalOpenedFrame() const { return modalOpened_; }

  // ---- fonts ----
  void SetFonts(const render::text::FontSet* set);
  void SetFont(const render::text::Font* f) { font_ = f; }
  void SetMonoFonts(const render::text::FontSet* set);
  const render::text::Font* MonoFont() const { return monoFont_ != nullptr ? monoFont_ : font_; }
  const render::text::Font* FontAt(float size) const;
  const render::text::Font* MonoFontAt(float size) const;
  void PushFont(const render::text::Font* f);
  void PopFont();

  // ---- mark, restore and balance ----
  core::Mark Mark() const;
  // Back to the mark: what was pushed since is popped (what was popped past it cannot
  // come back), and the count of PopIDs on an empty stack is the mark's again.
  void Restore(const core::Mark& m);
  // Compares every stack with a mark taken before a piece of drawing (a panel: where is
  // its id) and, for each stack found off, reports it and restores the mark. A report
  // stops a checked build (VORN_ASSERT); otherwise it is kept in Imbalances. End checks
  // what the whole frame left ("frame"), and Begin what was left since. Whether all were
  // balanced.
  bool Balance(const core::Mark& m, std::string_view where);
  // The imbalances found, one entry per place, stack and amount (the latest 64), oldest
  // first; the revision changes whenever an entry is added.
  const std::vector<Imbalance>& Imbalances() const { return imbalances_; }
  uint64_t ImbalanceRevision() const { return imbalanceRev_; }

  // ---- drawing ----
  void SetShapes(const draw::Shapes* s) { list_->SetShapes(s); }
  void Rect(mathx::Rect r, Color c) { list_->Rect(r, c); }
  void Line(float x1, float y1, float x2, float y2, float thickness, Color c) {
    list_->Line(x1, y1, x2, y2, thickness, c);
  }
  void Outline(mathx::Rect r, Color c) { list_->RectOutline(r, c, 1); }
  void RoundRect(mathx::Rect r, float radius, Color c) { list_->RoundRect(r, radius, c, draw::CornersAll); }
  void Box(mathx::Rect r, float radius, Color fill, Color edge);
  void Shadow(mathx::Rect r, float radius);
  void Text(std::string_view s, float x, float y, Color c);
  void TextIn(std::string_view s, Align a, mathx::Rect r, Color c);
  float LineHeight() const;
  float TextY(mathx::Rect r) const { return r.Y + (r.H - LineHeight()) * 0.5f; }
  Vec2 TextSize(std::string_view s) const;

  bool InFrame() const { return inFrame_; }
  bool InModal() const { return inModal_; }

 private:
  struct popup {
    core::ID id = 0;
    Vec2 at{};
    float h = 0;
    mathx::Rect rect{};
    uint64_t opened = 0;
    int32_t bg = 0;
    int32_t shadow = 0;
    float need = 0;
    float cur = 0;
    bool probe = false;
    core::ID edit = 0;     // the widget last edited inside it
    bool closing = false;  // drawn one last time to deliver an edit's commit
  };
  struct fontFrame {
    const render::text::Font* ui;
    const render::text::Font* list;
  };

  core::ID seed() const { return ids_.empty() ? kIDBasis : ids_.back(); }
  int findPopup(core::ID id) const;
  void loseFocus(core::ID f);
  bool inCarriedOverlay() const;
  const render::text::Font* pick(const render::text::FontSet* set, float size) const;
  void padCursor(mathx::Rect r);
  void reportImbalance(std::string_view where, core::Stack s, int off);

  const render::text::Font* font_ = nullptr;
  const render::text::FontSet* fonts_ = nullptr;
  const render::text::FontSet* mono_ = nullptr;
  const render::text::Font* monoFont_ = nullptr;
  std::vector<fontFrame> fontStack_;
  std::unique_ptr<draw::List> list_;
  const platform::input::State* in_ = nullptr;
  Vec2 mouse_{};
  Vec2 size_{};
  float scale_ = 1;
  uint64_t frame_ = 0;
  core::ID hot_ = 0, active_ = 0, captured_ = 0, pressed_ = 0, focus_ = 0;
  core::ID lost_ = 0;
  std::string lostText_;
  std::string lostOrigin_;
  std::string editOrigin_;
  std::string lostNextOrigin_;
  bool lostHasText_ = false;
  core::ID lostNext_ = 0;
  std::string lostNextText_;
  bool lostNextHas_ = false;
  core::Cursor cursor_;
  std::vector<core::Cursor> cursors_;
  std::vector<core::ID> ids_;
  std::vector<mathx::Rect> clips_;
  bool wantsMouse_ = false;
  bool wantsText_ = false;
  mathx::Rect textRect_{};
  int64_t textCursor_ = 0;
  std::string comp_;
  int64_t compCursor_ = 0;
  core::CursorShape shape_ = CursorDefault;
  core::ID modal_ = 0;
  uint64_t modalOpened_ = 0;
  float modalScroll_ = 0;
  bool inModal_ = false;
  std::array<mathx::Rect, kMaxOverlays> overlays_{};
  int overlayN_ = 0;
  std::array<mathx::Rect, kMaxOverlays> nextOverlays_{};
  int nextN_ = 0;
  int overlayDepth_ = 0;
  std::vector<int> overlayClips_;
  std::unique_ptr<textedit::Buffer> edit_;
  core::ID editID_ = 0;
  float editScroll_ = 0;
  core::ID lastClickID_ = 0;
  double lastClickTime_ = 0;
  core::ID doubleID_ = 0;
  Vec2 pressPos_{};
  core::ID prevHot_ = 0;
  double hotSince_ = 0;
  double dragValue_ = 0;
  std::vector<popup> popups_;
  std::vector<int> popupStack_;
  bool inFrame_ = false;
  std::unique_ptr<WidgetState> widgets_;
  int idsPast_ = 0;
  std::vector<Imbalance> imbalances_;
  uint64_t imbalanceRev_ = 0;
};

// Region for the rest of a scope: the cursor Region saved comes back when the scope ends,
// on every way out of a panel's Draw.
class RegionScope {
 public:
  RegionScope(Context& c, mathx::Rect r) : c_(c) { c_.Region(r); }
  ~RegionScope() { c_.PopCursor(); }
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;

 private:
  Context& c_;
};

}  // namespace vorn::ui::core
