/*
 * Runs a UI frame by frame: Begin takes over what the last frame left and clears the per-frame
 * state, widget calls test the pointer and fill the draw list, and End settles focus, hover and
 * mouse ownership. MouseOver applies the modal, overlay, clip and capture rules, and Pressed,
 * Clicked and Drag build on it through active_. Clips are held both in clips_ for hit tests and in
 * the draw list, and must change together. Popups persist in popups_, while popupStack_ holds the
 * indexes of those being drawn. Balance compares stack depths with a mark and unwinds the rest.
 */
#include "vorn/ui/core/core.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/core/check/check.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/widget_state.hpp"

namespace vorn::ui::core {

namespace input = platform::input;
namespace text = render::text;

// Gives the same value as Context::ID for this label when no identifier is pushed, since the seed
// is then kIDBasis too.
ID IDOf(std::string_view s) { return HashBytes(kIDBasis, s); }

mathx::Rect Cursor::Next(float height) {
  // Written as a negation so that NaN, like zero and negatives, falls back to RowH. With Y 8, RowH
  // 20 and Space 4, Next(0) returns a row at 8 and moves Y to 32.
  if (!(height > 0)) height = RowH;
  const mathx::Rect r{X, Y, W, height};
  Y += height + Space;
  return r;
}

Context::Context() : list_(std::make_unique<draw::List>(256, 2048, 8)), widgets_(std::make_unique<WidgetState>()) {}
// Defined here because the header only declares WidgetState, and unique_ptr needs the whole type
// to delete it.
Context::~Context() = default;

std::unique_ptr<Context> Context::New(const text::Font* font) {
  auto c = std::make_unique<Context>();
  c->Theme = theme::Default();
  c->font_ = font;
  c->scale_ = 1;
  return c;
}

// ---- frame ------------------------------------------------------------------------

void Context::Begin(const input::State* in, float width, float height, float scale) {
  // What End did not see: a frame without End, or drawing after it.
  Balance(core::Mark{}, "frame");
  // Cleared even if Balance found nothing: one PopID on an empty stack and one unmatched PushID
  // add up to 0, which would leave the count standing.
  idsPast_ = 0;
  if (!(scale > 0)) scale = 1;
  // Borrowed, not copied: the state must stay alive while the context is asked about input. Null
  // means no input, and the queries then answer false or zero.
  in_ = in;
  size_ = {width, height};
  scale_ = scale;
  // Counted before widgets run, so a popup opened in this frame carries its number and BeginPopup
  // does not close it by the press that opened it.
  ++frame_;
  list_->Reset();
  wantsMouse_ = wantsText_ = false;
  shape_ = CursorDefault;
  inFrame_ = true;
  mouse_ = in != nullptr ? in->MousePos() : Vec2{};
  // Found anew each frame. active_, captured_ and focus_ are left alone because they span frames.
  hot_ = pressed_ = doubleID_ = 0;
  ids_.clear();
  cursors_.clear();
  clips_.clear();
  overlayClips_.clear();
  popupStack_.clear();
  overlayDepth_ = 0;
  inModal_ = false;
  // Last frame's rectangles now block the pointer. Just the first overlayN_ entries count; the
  // rest of the array is stale.
  overlays_ = nextOverlays_;
  overlayN_ = nextN_;
  nextN_ = 0;
  // A loss recorded since the last Begin becomes readable now, and clearing the next slot makes it
  // last for one frame.
  lost_ = lostNext_;
  lostText_.swap(lostNextText_);
  lostOrigin_.swap(lostNextOrigin_);
  lostHasText_ = lostNextHas_;
  lostNext_ = 0;
  lostNextText_.clear();
  lostNextOrigin_.clear();
  lostNextHas_ = false;
  // Picked again each frame because the scale or the theme's size may have changed. If the set
  // offers nothing, the old font stays.
  if (fonts_ != nullptr)
    if (const text::Font* f = pick(fonts_, Theme.FontSize)) font_ = f;
  fontStack_.clear();
  monoFont_ = mono_ != nullptr ? pick(mono_, Theme.FontSize) : nullptr;
  cursor_ = {Theme.Padding, Theme.Padding, 200, Theme.RowHeight, Theme.Padding, Theme.Spacing};
}

// Focus and mouse ownership are settled after the widgets have run, since only then is it known
// which of them took the press.
draw::List& Context::End() {
  Balance(core::Mark{}, "frame");
  inFrame_ = false;
  if (hot_ != prevHot_) {
    prevHot_ = hot_;
    hotSince_ = Time;
  }
  if (in_ == nullptr) return *list_;
  // A press on another widget or on nothing takes the focus away. Pressing the focused widget
  // itself sets pressed_ to the same id and keeps it.
  if (MousePressed(0) && focus_ != 0 && focus_ != pressed_) {
    loseFocus(focus_);
    focus_ = 0;
  }
  // A held button keeps active_ and captured_, so a drag goes on when the pointer leaves the
  // widget.
  if (MouseDown(0) || MouseDown(1) || MouseDown(2)) return *list_;
  captured_ = 0;
  // In the frame of the release active_ is left standing; the next End without a button clears it.
  if (!MouseReleased(0)) active_ = 0;
  return *list_;
}

void Context::SetComposition(std::string_view text, int64_t caret) {
  comp_.assign(text);
  compCursor_ = caret;
}

// Begin clears the wish, so a field must ask in every frame it wants text. The last caller wins.
void Context::WantTextInput(int64_t caret, mathx::Rect r) {
  wantsText_ = true;
  textCursor_ = caret;
  textRect_ = r;
}

// ---- identifiers --------------------------------------------------------------------

ID Context::IDInt(int64_t v) const { return IDSeq(seed(), v); }

// ---- mouse --------------------------------------------------------------------------

namespace {
// Left and top edges count as inside, right and bottom do not: X 10 with W 20 holds 10 but not 30.
// Neighbours never share a point, and an empty rectangle holds none.
bool coreInside(const mathx::Rect& r, Vec2 p) { return r.X <= p.X && p.X < r.X + r.W && r.Y <= p.Y && p.Y < r.Y + r.H; }
}  // namespace

bool Context::Hit(mathx::Rect r) const {
  if (!coreInside(r, mouse_)) return false;
  // The top clip is enough, because PushClip has already cut it to the clips around it.
  return clips_.empty() || coreInside(clips_.back(), mouse_);
}

// Uses last frame's overlays: those of this frame may be drawn after the widgets they cover.
bool Context::inCarriedOverlay() const {
  for (int i = 0; i < overlayN_; ++i)
    if (coreInside(overlays_[size_t(i)], mouse_)) return true;
  return false;
}

bool Context::MouseInOverlay() const { return inCarriedOverlay(); }

bool Context::MouseOver(core::ID id, mathx::Rect r) {
  if (modal_ != 0 && !inModal_) return false;
  // Widgets inside an overlay are exempt, or the overlay's own rectangle would block its content.
  if (overlayDepth_ <= 0 && inCarriedOverlay()) return false;
  if (!Hit(r)) return false;
  if (captured_ != 0 && captured_ != id) return false;
  // While another widget is held this one still returns true but does not become hot. Among
  // overlapping widgets the last one drawn wins.
  if (active_ == 0 || active_ == id) hot_ = id;
  wantsMouse_ = true;
  return true;
}

bool Context::Pressed(core::ID id, mathx::Rect r) {
  if (!MouseOver(id, r) || in_ == nullptr || !MousePressed(0)) return false;
  if (active_ != 0 && active_ != id) return false;
  active_ = pressed_ = id;
  pressPos_ = mouse_;
  // Clearing lastClickID_ stops a third press from pairing with the second: presses at Time 0, 0.2
  // and 0.4 give one double click, at 0.2.
  if (lastClickID_ == id && Time - lastClickTime_ < 0.35) {
    doubleID_ = id;
    lastClickID_ = 0;
  } else {
    lastClickID_ = id;
    lastClickTime_ = Time;
  }
  return true;
}

// A click is a press and a release over the same widget, possibly in one frame. Releasing outside
// ends the press without a click.
bool Context::Clicked(core::ID id, mathx::Rect r) {
  Pressed(id, r);
  if (in_ == nullptr || active_ != id || !MouseReleased(0)) return false;
  active_ = 0;
  if (!Hit(r)) return false;
  // Modal and overlay are tested again because either may have appeared after the press made the
  // widget active.
  if (modal_ != 0 && !inModal_) return false;
  if (overlayDepth_ > 0) return true;
  return !inCarriedOverlay();
}

bool Context::RightClicked(core::ID id, mathx::Rect r) { return MouseOver(id, r) && MousePressed(1); }

// Holds as long as the widget is active, wherever the pointer is, and still delivers the movement
// of the release frame.
std::pair<bool, Vec2> Context::Drag(core::ID id, mathx::Rect r) {
  Pressed(id, r);
  if (in_ == nullptr || active_ != id) return {false, {}};
  wantsMouse_ = true;
  // If the button was released and pressed again within the frame it is down, and the drag goes
  // on.
  if (MouseReleased(0) && !MouseDown(0)) active_ = 0;
  return {true, in_->MouseDelta()};
}

bool Context::MouseDown(int b) const {
  // The range is tested before the narrowing cast, which would turn 256 into button 0.
  return in_ != nullptr && b >= 0 && b < 8 && in_->ButtonDown(input::Button{uint8_t(b)});
}
bool Context::MousePressed(int b) const {
  return in_ != nullptr && b >= 0 && b < 8 && in_->ButtonPressed(input::Button{uint8_t(b)});
}
bool Context::MouseReleased(int b) const {
  return in_ != nullptr && b >= 0 && b < 8 && in_->ButtonReleased(input::Button{uint8_t(b)});
}
Vec2 Context::MouseDelta() const { return in_ != nullptr ? in_->MouseDelta() : Vec2{}; }

double Context::HoverDuration(core::ID id) const {
  // The id must have been hot in the previous frame too: End sets hotSince_, so in the first frame
  // of a hover it still belongs to the widget before.
  if (id != 0 && id == hot_ && id == prevHot_) return Time - hotSince_;
  return 0;
}

Color Context::WidgetColor(core::ID id) const {
  if (id == active_) return Theme.WidgetDown;
  if (id == hot_) return Theme.WidgetHot;
  return Theme.Widget;
}

// ---- wheel --------------------------------------------------------------------------

core::Scroll Context::Scroll() const {
  if (in_ == nullptr) return {};
  const Vec2 w = in_->Wheel(), p = in_->WheelPrecise();
  // The precise part is taken out of the total and counted as pixels, ten to a unit: a wheel of
  // 1.5 with 0.5 precise gives 1 line and 5 pixels.
  return {w.Sub(p), p.Scale(10)};
}
// Joins the two parts of Scroll into one distance. With perLine 40 a wheel of 2 gives 80, or 20 if
// all of it is precise.
float Context::ScrollY(float perLine) const {
  if (in_ == nullptr) return 0;
  return perLine * (in_->Wheel().Y - in_->WheelPrecise().Y) + 10 * in_->WheelPrecise().Y;
}
float Context::ScrollX(float perLine) const {
  if (in_ == nullptr) return 0;
  return perLine * (in_->Wheel().X - in_->WheelPrecise().X) + 10 * in_->WheelPrecise().X;
}
float Context::ZoomY() const {
  if (in_ == nullptr) return 0;
  // Precise movement counts a quarter. Unlike the scroll functions, the zoom turns its sign around
  // when the wheel is flipped.
  const float z = (in_->Wheel().Y - in_->WheelPrecise().Y) + 0.25f * in_->WheelPrecise().Y;
  return in_->WheelFlipped() ? -z : z;
}

// ---- keys ---------------------------------------------------------------------------

bool Context::KeyPressed(int sc) const {
  return in_ != nullptr && sc >= 0 && sc < 512 && in_->KeyPressed(input::Scancode{uint16_t(sc)});
}
bool Context::KeyRepeated(int sc) const {
  return in_ != nullptr && sc >= 0 && sc < 512 && in_->KeyRepeated(input::Scancode{uint16_t(sc)});
}
uint16_t Context::Mods() const { return in_ != nullptr ? in_->Mods().Bits : 0; }
std::string_view Context::TextInput() const { return in_ != nullptr ? in_->Text() : std::string_view{}; }

// ---- focus --------------------------------------------------------------------------

void Context::loseFocus(core::ID f) {
  lostNext_ = f;
  lostNextText_.clear();
  lostNextOrigin_.clear();
  lostNextHas_ = false;
  // The text is copied because the single edit buffer is soon reloaded for another field. A loss
  // without an edit is reported without text.
  if (f == editID_ && edit_) {
    edit_->AppendTo(lostNextText_);
    lostNextOrigin_.assign(editOrigin_);
    lostNextHas_ = true;
    editID_ = 0;
  }
  comp_.clear();
  compCursor_ = 0;
}

void Context::SetFocus(core::ID id) {
  if (focus_ != 0 && focus_ != id) loseFocus(focus_);
  focus_ = id;
}

// Unlike SetFocus(0) this records no loss, so the typed text is dropped and no field is told to
// commit it.
void Context::CancelFocus() {
  focus_ = 0;
  editID_ = 0;
  comp_.clear();
  compCursor_ = 0;
}

void Context::DiscardTextEdit() {
  CancelFocus();
  // Losses already recorded are wiped as well, both the readable one and the one waiting for the
  // next frame.
  lost_ = lostNext_ = 0;
  lostText_.clear();
  lostNextText_.clear();
  lostHasText_ = lostNextHas_ = false;
  wantsText_ = false;
}

std::pair<std::string_view, bool> Context::LostText(core::ID id) const {
  // The flag tells an edit that ended empty from no edit at all. The view points into lostText_,
  // which Begin replaces.
  if (id == 0 || id != lost_ || !lostHasText_) return {{}, false};
  return {lostText_, true};
}

textedit::Buffer& Context::EditBuffer(core::ID id, std::string_view text) {
  if (!edit_) {
    edit_ = std::make_unique<textedit::Buffer>();
    edit_->HistoryLimit = 64;
    edit_->Set("");
  }
  // The text is loaded only when the edited widget changes. Later calls with the same id ignore
  // it, which keeps what the user typed.
  if (id != editID_) {
    editID_ = id;
    edit_->Set(text);
    editOrigin_.assign(text);
    editScroll_ = 0;
  }
  // Lets BeginPopup see that closing this popup would cut off an edit.
  if (!popupStack_.empty()) popups_[size_t(popupStack_.back())].edit = id;
  return *edit_;
}

// ---- layout -------------------------------------------------------------------------

void Context::PushCursor(const core::Cursor& c) {
  cursors_.push_back(cursor_);
  cursor_ = c;
}

void Context::PopCursor() {
  if (cursors_.empty()) return;
  cursor_ = cursors_.back();
  cursors_.pop_back();
}

void Context::padCursor(mathx::Rect r) {
  cursors_.push_back(cursor_);
  const float p = Theme.Padding;
  // Callers owe a PopCursor for the one saved above. With padding 8, a rectangle 200 wide at 0
  // gives rows 184 wide starting at 8.
  cursor_ = {r.X + p, r.Y + p, r.W - 2 * p, Theme.RowHeight, p, Theme.Spacing};
}

void Context::Region(mathx::Rect r) { padCursor(r); }

// ---- clips --------------------------------------------------------------------------

void Context::PushClip(mathx::Rect r) {
  if (!clips_.empty()) {
    const mathx::Rect& c = clips_.back();
    const float left = std::max(r.X, c.X), top = std::max(r.Y, c.Y);
    const float right = std::min(r.X + r.W, c.X + c.W), bottom = std::min(r.Y + r.H, c.Y + c.H);
    // A clip from 80 to 130 inside one from 0 to 100 becomes 80 to 100. Without overlap the size
    // is 0, not negative, and nothing in it can be hit.
    r = {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
  }
  clips_.push_back(r);
  list_->PushClip(r);
}

void Context::PopClip() {
  if (clips_.empty()) return;
  clips_.pop_back();
  list_->PopClip();
}

std::pair<mathx::Rect, bool> Context::ClipRect() const {
  if (clips_.empty()) return {{}, false};
  return {clips_.back(), true};
}

// ---- overlays -----------------------------------------------------------------------

void Context::BeginOverlay(int layer, mathx::Rect r) {
  if (nextN_ < kMaxOverlays) nextOverlays_[size_t(nextN_++)] = r;
  ++overlayDepth_;
  overlayClips_.push_back(int(clips_.size()));
  // Pushed uncut, unlike in PushClip: an overlay may reach beyond the panel that opens it.
  clips_.push_back(r);
  list_->PushLayer(std::clamp(layer, 0, 3));
  list_->PushClipAbs(r);
}

void Context::EndOverlay() {
  if (overlayClips_.empty()) return;
  const size_t d = size_t(overlayClips_.back());
  overlayClips_.pop_back();
  // Drops clips left open inside the overlay, down to its own. With 2 clips at the start and 4
  // now, one goes here and the resize takes the overlay's.
  while (clips_.size() > d + 1) {
    clips_.pop_back();
    list_->PopClip();
  }
  clips_.resize(std::min(clips_.size(), d));
  list_->PopClip();
  list_->PopLayer();
  --overlayDepth_;
}

// ---- popups -------------------------------------------------------------------------

int Context::findPopup(core::ID id) const {
  for (size_t i = 0; i < popups_.size(); ++i)
    if (popups_[i].id == id) return int(i);
  return -1;
}

void Context::OpenPopup(core::ID id, Vec2 anchor) {
  // Reopening drops the old entry and every popup opened after it; the new one starts with no
  // height and is measured first.
  if (const int i = findPopup(id); i >= 0) popups_.resize(size_t(i));
  popup p;
  p.id = id;
  p.at = anchor;
  p.opened = frame_;
  popups_.push_back(p);
}

void Context::ClosePopup(core::ID id) {
  if (const int i = findPopup(id); i >= 0) popups_.resize(size_t(i));
}

void Context::CloseChildren() {
  if (popupStack_.empty()) return;
  const size_t i = size_t(popupStack_.back());
  // The popup being drawn stays; those after it in the list go.
  if (i < popups_.size() && popups_.size() > i + 1) popups_.resize(i + 1);
}

mathx::Rect Context::PopupRect(core::ID id) const {
  const int i = findPopup(id);
  return i >= 0 ? popups_[size_t(i)].rect : mathx::Rect{};
}

bool Context::PopupProbing() const {
  if (popupStack_.empty()) return false;
  const size_t i = size_t(popupStack_.back());
  return i < popups_.size() && popups_[i].probe;
}

namespace {
float popupRound(float v) { return std::trunc(v + 0.5f); }
}  // namespace

bool Context::BeginPopup(core::ID id, float minWidth) {
  const int found = findPopup(id);
  if (found < 0) return false;
  const size_t i = size_t(found);
  popup& p = popups_[i];
  // need is the width the content asked for through FitPopup when last drawn, plus padding.
  const float w = std::max(minWidth, p.need);
  p.cur = 0;
  if (p.opened != frame_ && in_ != nullptr) {
    bool close = false, escape = false;
    if (MousePressed(0) || MousePressed(1)) {
      bool inside = false;
      // A press in a popup opened later counts as inside this one, so using a submenu keeps its
      // parent open.
      for (size_t j = i; j < popups_.size(); ++j) inside = inside || coreInside(popups_[j].rect, mouse_);
      close = !inside;
    }
    // Only the last popup in the list answers the key.
    if (!close && i + 1 == popups_.size() && KeyPressed(41)) close = escape = true;
    if (close) {
      bool editing = false;
      for (size_t j = i; j < popups_.size(); ++j) editing = editing || (popups_[j].edit != 0 && popups_[j].edit == editID_);
      editing = editing && editID_ != 0 && edit_;
      if (editing && escape) CancelFocus();  // Escape drops the edit, as it does in the field
      if (!editing || escape) {
        popups_.resize(i);
        return false;
      }
      // A press outside while a field inside the closing popups holds typed text: the popup
      // is drawn once more with the loss reported in this very frame, so the field commits
      // before it goes.
      lost_ = editID_;
      lostText_.clear();
      edit_->AppendTo(lostText_);
      lostOrigin_.assign(editOrigin_);
      lostHasText_ = true;
      // Cleared directly, not through loseFocus, which would report the same loss again in the
      // next frame.
      if (focus_ == editID_) focus_ = 0;
      editID_ = 0;
      comp_.clear();
      compCursor_ = 0;
      popups_.resize(i + 1);
      popups_[i].closing = true;
    }
  }
  popup& q = popups_[i];
  float H = 0;
  // No height yet: this frame only measures, and EndPopup stores the result for the next.
  if (!(q.h > 0)) {
    q.probe = true;
    H = std::min(400.0f, size_.Y);
  } else {
    q.probe = false;
    H = q.h;
  }
  float x = q.at.X, y = q.at.Y;
  // Moved back into the window: at x 700 with w 200 in a window 800 wide it lands at 600. One
  // wider than the window starts at 0.
  if (x + w > size_.X) x = std::max(0.0f, size_.X - w);
  if (y + H > size_.Y) y = std::max(0.0f, size_.Y - H);
  q.rect = {popupRound(x), popupRound(y), popupRound(w), H};
  // Layer 3 puts a popup opened inside an overlay above both ordinary popups on 1 and the modal on
  // 2.
  const int L = overlayDepth_ > 0 ? 3 : 1;
  list_->PushLayer(L);
  // Reserved before BeginOverlay clips to the popup's rectangle, because a shadow reaches past it.
  q.shadow = list_->ReserveShadow();
  list_->PopLayer();
  BeginOverlay(L, q.rect);
  // Reserved ahead of the content so that it lies beneath; EndPopup fills in the size once it is
  // known.
  q.bg = list_->ReserveBox();
  padCursor(q.rect);
  // An empty clip hides the content and keeps it from being hit while it is measured.
  if (q.probe) PushClip({q.rect.X, q.rect.Y, 0, 0});
  popupStack_.push_back(int(i));
  return true;
}

void Context::EndPopup() {
  if (popupStack_.empty()) return;
  const size_t i = size_t(popupStack_.back());
  popupStack_.pop_back();
  // Read before PopCursor, as this is where the content ended.
  const float y = cursor_.Y;
  PopCursor();
  // The content may have closed its own popup. The overlay must be ended even then.
  if (i < popups_.size()) {
    popup& p = popups_[i];
    p.need = 2 * Theme.Padding + p.cur;
    // The last row's gap is taken off. At Y 100 with padding 8, spacing 4 and two rows of 20, y is
    // 156 and the height 60.
    p.h = y - p.rect.Y + Theme.Padding - Theme.Spacing;
    float w = p.rect.W, h = std::min(p.h, p.rect.H);
    if (p.probe) {
      PopClip();
      w = h = 0;
    }
    const mathx::Rect r{p.rect.X, p.rect.Y, w, h};
    list_->PatchShadow(p.shadow, r, Theme.Radius.Popup, Theme.ShadowBlur, Theme.ShadowY, Theme.Shadow);
    list_->PatchBox(p.bg, r, Theme.Radius.Popup, Theme.PanelAlt, Theme.Border);
    // The pending edit has had its extra frame, so the popup goes now.
    if (p.closing) popups_.resize(i);
  }
  EndOverlay();
}

void Context::FitPopup(float width) {
  if (popupStack_.empty()) return;
  const size_t i = size_t(popupStack_.back());
  if (i < popups_.size()) popups_[i].cur = std::max(popups_[i].cur, width);
}

// ---- modals -------------------------------------------------------------------------

void Context::OpenModal(core::ID id) {
  // Opening the modal that is already open keeps its scroll position and its opening frame.
  if (id != modal_) {
    modalScroll_ = 0;
    // Opened between frames, the dialog first shows in the next one.
    modalOpened_ = inFrame_ ? frame_ : frame_ + 1;
  }
  modal_ = id;
}

bool Context::BeginModal(core::ID id, mathx::Rect r) {
  if (id != modal_ || id == 0) return false;
  // Lets the widgets of the dialog pass the modal test in MouseOver.
  inModal_ = true;
  // Covers the whole window, not just r, so the area beside the dialog is blocked too.
  BeginOverlay(2, {0, 0, size_.X, size_.Y});
  list_->Rect({0, 0, size_.X, size_.Y}, Theme.Overlay);
  Shadow(r, Theme.Radius.Popup);
  Box(r, Theme.Radius.Popup, Theme.Panel, Theme.Border);
  PushClip(r);
  padCursor(r);
  return true;
}

void Context::EndModal() {
  PopCursor();
  PopClip();
  EndOverlay();
  inModal_ = false;
}

// ---- fonts --------------------------------------------------------------------------

const text::Font* Context::pick(const text::FontSet* set, float size) const {
  return set == nullptr ? nullptr : set->Closest(size, scale_);
}

void Context::SetFonts(const text::FontSet* set) {
  fonts_ = set;
  if (const text::Font* f = pick(set, Theme.FontSize)) font_ = f;
}

void Context::SetMonoFonts(const text::FontSet* set) {
  mono_ = set;
  // May become null; MonoFont then falls back to the UI font.
  monoFont_ = pick(set, Theme.FontSize);
}

const text::Font* Context::FontAt(float size) const {
  const text::Font* f = pick(fonts_, size);
  return f != nullptr ? f : font_;
}

const text::Font* Context::MonoFontAt(float size) const {
  if (const text::Font* f = pick(mono_, size)) return f;
  return MonoFont();
}

void Context::PushFont(const text::Font* f) {
  // Saved even when f is null, so each PushFont has its PopFont. The UI font and the list's font
  // are kept apart because they can differ.
  fontStack_.push_back({font_, list_->Font()});
  if (f != nullptr) {
    font_ = f;
    list_->SetFont(f);
  }
}

void Context::PopFont() {
  if (fontStack_.empty()) return;
  font_ = fontStack_.back().ui;
  list_->SetFont(fontStack_.back().list);
  fontStack_.pop_back();
}

// ---- mark and restore ---------------------------------------------------------------

core::Mark Context::Mark() const {
  // Filled by position in the order of Mark's fields, where layers come before fonts.
  return {int(ids_.size()),       int(cursors_.size()),  int(clips_.size()),    overlayDepth_,
          int(popupStack_.size()), list_->LayerDepth(), int(fontStack_.size()), inModal_, idsPast_};
}

void Context::Restore(const core::Mark& m) {
  // Overlays are ended before the loose clips and layers, since EndOverlay takes its own clip and
  // layer along. An unfinished popup just leaves the stack and stays open.
  if (int(popupStack_.size()) > m.popups) popupStack_.resize(size_t(std::max(m.popups, 0)));
  while (overlayDepth_ > m.overlays && !overlayClips_.empty()) EndOverlay();
  while (int(clips_.size()) > m.clips) PopClip();
  while (int(fontStack_.size()) > m.fonts) PopFont();
  if (int(ids_.size()) > m.ids) ids_.resize(size_t(std::max(m.ids, 0)));
  if (int(cursors_.size()) > m.cursors) {
    // The entry at the mark's depth was saved by the first push after it, so it is the cursor in
    // use at the mark.
    cursor_ = cursors_[size_t(std::max(m.cursors, 0))];
    cursors_.resize(size_t(std::max(m.cursors, 0)));
  }
  while (list_->LayerDepth() > m.layers) list_->PopLayer();
  inModal_ = m.modal;
  idsPast_ = m.idsPast;
}

std::string_view StackName(Stack s) {
  static constexpr std::string_view names[kStacks] = {
      "PushID/PopID",         "PushCursor/PopCursor", "PushClip/PopClip", "BeginOverlay/EndOverlay",
      "BeginPopup/EndPopup", "PushFont/PopFont",     "PushLayer/PopLayer", "BeginModal/EndModal"};
  return size_t(s) < std::size(names) ? names[size_t(s)] : std::string_view("?");
}

bool Context::Balance(const core::Mark& m, std::string_view where) {
  const core::Mark now = Mark();
  // Ordered as the Stack enum, fonts before layers. Three PopIDs after a mark with one id leave 0
  // ids and 2 counted pops: 0 - 1 - 2 = -3.
  const int off[kStacks] = {
      now.ids - m.ids - (now.idsPast - m.idsPast),
      now.cursors - m.cursors,
      now.clips - m.clips,
      now.overlays - m.overlays,
      now.popups - m.popups,
      now.fonts - m.fonts,
      now.layers - m.layers,
      int(now.modal) - int(m.modal),
  };
  bool balanced = true;
  for (int i = 0; i < kStacks; ++i) {
    if (off[i] == 0) continue;
    balanced = false;
    reportImbalance(where, Stack(i), off[i]);
  }
  if (!balanced) Restore(m);
  return balanced;
}

void Context::reportImbalance(std::string_view where, Stack s, int off) {
  if (::vorn::core::check::kEnabled) {
    const std::string msg =
        std::string(where) + " left " + std::string(StackName(s)) + " off by " + std::to_string(off);
    VORN_ASSERT(off == 0, msg);
  }
  // A fault repeated every frame only refreshes its Frame, so the list does not fill with copies.
  for (Imbalance& b : imbalances_)
    if (b.Stack == s && b.Off == off && b.Where == where) {
      b.Frame = frame_;
      return;
    }
  if (imbalances_.size() >= 64) imbalances_.erase(imbalances_.begin());
  imbalances_.push_back(Imbalance{std::string(where), s, off, frame_});
  ++imbalanceRev_;
}

// ---- drawing ------------------------------------------------------------------------

void Context::Box(mathx::Rect r, float radius, Color fill, Color edge) {
  // Without shapes or a radius the box is drawn as a plain rectangle with square corners.
  if (radius > 0 && list_->Shapes() != nullptr) {
    list_->Box(r, radius, fill, edge);
    return;
  }
  list_->Rect(r, fill);
  list_->RectOutline(r, edge, 1);
}

void Context::Shadow(mathx::Rect r, float radius) {
  if (Theme.Shadow.A > 0) list_->Shadow(r, radius, Theme.ShadowBlur, Theme.ShadowY, Theme.Shadow);
}

float Context::LineHeight() const { return font_ != nullptr ? font_->LineHeight : 0; }

Vec2 Context::TextSize(std::string_view s) const { return font_ != nullptr ? font_->Measure(s) : Vec2{}; }

void Context::Text(std::string_view s, float x, float y, Color c) {
  if (Overflow != nullptr && !clips_.empty()) {
    const float w = font_ != nullptr ? font_->Measure(s).X : 0;
    const float right = clips_.back().X + clips_.back().W;
    // The half unit forgives rounding. Text 30 wide at x 90 with the clip ending at 100 is
    // reported with 10 available; text starting past the edge is not.
    if (x + w > right + 0.5f && x < right) Overflow->Overflow(s, w, right - x);
  }
  list_->Text(s, x, y, c);
}

void Context::TextIn(std::string_view s, Align a, mathx::Rect r, Color c) {
  const float w = font_ != nullptr ? font_->Measure(s).X : 0;
  if (Overflow != nullptr && w > r.W + 0.5f) Overflow->Overflow(s, w, r.W);
  float x = r.X + Theme.Padding;
  // In a rectangle 100 wide at 0, text 40 wide starts at 30 when centred, and at 52 when
  // right-aligned with padding 8.
  if (a == AlignCenter) x = r.X + (r.W - w) * 0.5f;
  if (a == AlignRight) x = r.X + r.W - Theme.Padding - w;
  list_->Text(s, x, r.Y + (r.H - LineHeight()) * 0.5f, c);
}

}  // namespace vorn::ui::core
