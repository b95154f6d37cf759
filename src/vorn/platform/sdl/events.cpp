// The event poll: SDL events flattened into fixed records, then translated.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorn/platform/sdl/desktop.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/x11clip.hpp"

namespace vorn::platform::sdl {

namespace events_detail {

// The registered SDL event type that carries file-dialog answers; 0 until the first
// dialog registers it (once per process).
std::atomic<uint32_t> dialogEventType{0};

}  // namespace events_detail

namespace detail {

// Each KMOD mask tested here for shift, ctrl, alt and gui covers the left and the right key, so
// the sides are not told apart afterwards.
input::Mods convertMods(uint32_t m) {
  uint16_t bits = 0;
  if (m & KMOD_SHIFT) bits |= input::Mods::Shift;
  if (m & KMOD_CTRL) bits |= input::Mods::Ctrl;
  if (m & KMOD_ALT) bits |= input::Mods::Alt;
  if (m & KMOD_GUI) bits |= input::Mods::Super;
  if (m & KMOD_CAPS) bits |= input::Mods::Caps;
  if (m & KMOD_NUM) bits |= input::Mods::Num;
  return input::Mods{bits};
}

// The order differs from SDL's, which counts middle before right: here right is 1 and middle is 2.
// Buttons beyond the five known ones share code 7.
input::Button convertButton(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return input::Button{0};
    case SDL_BUTTON_RIGHT: return input::Button{1};
    case SDL_BUTTON_MIDDLE: return input::Button{2};
    case SDL_BUTTON_X1: return input::Button{3};
    case SDL_BUTTON_X2: return input::Button{4};
    default: return input::Button{7};
  }
}

// Builds an Event from a flat record without calling SDL. False means there is nothing to report:
// a kind outside the EventKind range, such as the -1 that pollOne starts with, or a pad button or
// axis number that is out of range. out may be partly filled in that case.
bool translateFlat(const flatEvent& f, Event& out) {
  if (f.kind < 0 || f.kind > int32_t(EventKind::SystemTheme)) return false;
  out = Event{};
  out.Kind = EventKind(f.kind);
  const std::string_view data = f.data ? std::string_view(f.data) : std::string_view();
  switch (out.Kind) {
    case EventKind::KeyDown:
    case EventKind::KeyUp:
      // Scancodes from 512 up are turned into 0, so the result stays within 0 to 511.
      out.Key.Scan = input::Scancode{uint16_t(f.scancode < 512 ? f.scancode : 0)};
      out.Key.Key = input::Keycode{f.key};
      out.Key.Mods = convertMods(f.mod);
      out.Key.Repeat = f.repeat != 0;
      break;
    case EventKind::TextInput:
      // The clamp bounds the copy to the event's text bytes and turns a negative count into an
      // empty text.
      out.TextN = uint8_t(std::clamp(f.textn, 0, kEventTextBytes));
      std::memcpy(out.Text.data(), f.text, out.TextN);
      break;
    case EventKind::TextEditing:
      out.Str = std::string(data);
      out.EditStart = f.start;
      out.EditLen = f.length;
      break;
    case EventKind::MouseMove:
      out.Mouse.Pos = {f.x, f.y};
      out.Mouse.Delta = {f.dx, f.dy};
      break;
    case EventKind::MouseDown:
    case EventKind::MouseUp:
      out.Mouse.Pos = {f.x, f.y};
      out.Mouse.Button = input::Button{uint8_t(f.button)};
      break;
    case EventKind::MouseWheel:
      out.Mouse.Pos = {f.x, f.y};
      out.Mouse.Wheel = {f.wx, f.wy};
      // A fractional step marks a fine-grained wheel or touchpad: 0.25 is precise, 1.0 is not.
      out.Mouse.Precise = f.wx != std::trunc(f.wx) || f.wy != std::trunc(f.wy);
      out.Mouse.Flipped = f.flipped != 0;
      break;
    case EventKind::DropBegin:
    case EventKind::DropFile:
    case EventKind::DropText:
    case EventKind::DropComplete:
      out.Str = std::string(data);
      out.Mouse.Pos = {f.x, f.y};
      break;
    case EventKind::PadAdded:
      out.Pad.ID = f.pad;
      // Cut by bytes, so a long name in UTF-8 may end inside a character.
      out.Pad.Name = std::string(data.substr(0, input::kPadNameBytes));
      break;
    case EventKind::PadRemoved: out.Pad.ID = f.pad; break;
    case EventKind::PadButtonDown:
    case EventKind::PadButtonUp:
      // Refused, not clamped, so that handlers get a number below kPadButtons.
      if (f.button < 0 || f.button >= input::kPadButtons) return false;
      out.Pad.ID = f.pad;
      out.Pad.Button = input::PadButton{uint8_t(f.button)};
      break;
    case EventKind::PadAxis:
      if (f.button < 0 || f.button >= input::kPadAxes) return false;
      out.Pad.ID = f.pad;
      out.Pad.Axis = input::PadAxis{uint8_t(f.button)};
      // The signed 16-bit range is uneven, so each side has its own divisor: 32767 gives exactly 1
      // and -32768 exactly -1.
      out.Pad.Value = f.axis >= 0 ? float(f.axis) / 32767.0f : float(f.axis) / 32768.0f;
      break;
    case EventKind::AudioDeviceAdded:
    case EventKind::AudioDeviceRemoved:
    case EventKind::AudioDeviceFormatChanged:
      out.Audio.ID = f.device;
      out.Audio.Default = f.isDefault != 0;
      break;
    default: break;
  }
  return true;
}

}  // namespace detail

// Takes one SDL event into the flat record; false when the queue is empty. Opens and
// closes game controllers on their arrival and removal, as the translation needs them.
bool Platform::pollOne(detail::flatEvent& f) {
  SDL_Event ev;
  if (!Sdl().SDL_PollEvent(&ev)) return false;
  std::memset(&f, 0, sizeof f);
  // Stays at -1 for events that have no counterpart here. They still return true, because false
  // would end the loop in PollEvents with events left in the queue.
  f.kind = -1;
  auto kindOf = [](EventKind k) { return int32_t(k); };
  switch (ev.type) {
    case SDL_QUIT: f.kind = kindOf(EventKind::Quit); break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: f.kind = kindOf(EventKind::Quit); break;
        // These three share one kind, since a size change and a move to another display both call
        // for fresh window metrics; PollEvents refreshes them on it.
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: f.kind = kindOf(EventKind::WindowResized); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: f.kind = kindOf(EventKind::WindowFocusGained); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: f.kind = kindOf(EventKind::WindowFocusLost); break;
        case SDL_WINDOWEVENT_MINIMIZED: f.kind = kindOf(EventKind::WindowMinimized); break;
        case SDL_WINDOWEVENT_RESTORED: f.kind = kindOf(EventKind::WindowRestored); break;
        // No event of ours: the window only has to be drawn again.
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
          if (Window* w = CurrentWindow()) w->Exposed();
          break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      f.kind = kindOf(ev.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp);
      f.scancode = uint32_t(ev.key.keysym.scancode);
      f.key = uint32_t(ev.key.keysym.sym);
      f.mod = ev.key.keysym.mod;
      f.repeat = ev.key.repeat;
      break;
    case SDL_TEXTINPUT:
      f.kind = kindOf(EventKind::TextInput);
      // SDL's text ends in a zero, which is not copied; textn carries the length instead.
      f.textn = int32_t(std::min<size_t>(std::strlen(ev.text.text), sizeof f.text));
      std::memcpy(f.text, ev.text.text, size_t(f.textn));
      break;
    case SDL_TEXTEDITING:
      f.kind = kindOf(EventKind::TextEditing);
      f.data = ev.edit.text;
      f.start = ev.edit.start;
      f.length = ev.edit.length;
      break;
    case SDL_TEXTEDITING_EXT:
      f.kind = kindOf(EventKind::TextEditing);
      f.data = ev.editExt.text;
      f.start = ev.editExt.start;
      f.length = ev.editExt.length;
      break;
    case SDL_MOUSEMOTION:
      f.kind = kindOf(EventKind::MouseMove);
      f.x = float(ev.motion.x), f.y = float(ev.motion.y);
      f.dx = float(ev.motion.xrel), f.dy = float(ev.motion.yrel);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      f.kind = kindOf(ev.type == SDL_MOUSEBUTTONDOWN ? EventKind::MouseDown : EventKind::MouseUp);
      f.x = float(ev.button.x), f.y = float(ev.button.y);
      // Stored already converted, so translateFlat takes the number over as it is.
      f.button = detail::convertButton(ev.button.button).Code;
      break;
    case SDL_MOUSEWHEEL:
      f.kind = kindOf(EventKind::MouseWheel);
      f.x = float(ev.wheel.mouseX), f.y = float(ev.wheel.mouseY);
      // The precise fields keep fractions of a step, which translateFlat needs to tell a
      // fine-grained wheel.
      f.wx = ev.wheel.preciseX, f.wy = ev.wheel.preciseY;
      f.flipped = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
      break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: {
      f.kind = kindOf(ev.type == SDL_DROPBEGIN  ? EventKind::DropBegin
                      : ev.type == SDL_DROPFILE ? EventKind::DropFile
                      : ev.type == SDL_DROPTEXT ? EventKind::DropText
                                                : EventKind::DropComplete);
      // SDL 2 drops carry no position: the pointer's place in the window stands in.
      int mx = 0, my = 0;
      Sdl().SDL_GetMouseState(&mx, &my);
      f.x = float(mx), f.y = float(my);
      f.data = ev.drop.file;  // freed by PollEvents after the translation
      break;
    }
    case SDL_CONTROLLERDEVICEADDED: {
      // For this event which is a device index, valid only for opening. The other controller
      // events carry the instance ID, so that ID is the key of pads_.
      SDL_GameController* gc = Sdl().SDL_GameControllerOpen(ev.cdevice.which);
      if (!gc) break;
      const uint32_t id = uint32_t(Sdl().SDL_JoystickInstanceID(Sdl().SDL_GameControllerGetJoystick(gc)));
      if (pads_.count(id)) {
        // SDL counts opens of the same controller, so this close only takes back the extra one.
        Sdl().SDL_GameControllerClose(gc);  // already open: keep the first handle
      } else {
        pads_[id] = gc;
      }
      f.kind = kindOf(EventKind::PadAdded);
      f.pad = id;
      f.data = Sdl().SDL_GameControllerName(static_cast<SDL_GameController*>(pads_[id]));
      break;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      const uint32_t id = uint32_t(ev.cdevice.which);
      // A removal is reported even for a pad that was never opened here.
      if (auto it = pads_.find(id); it != pads_.end()) {
        Sdl().SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
        pads_.erase(it);
      }
      f.kind = kindOf(EventKind::PadRemoved);
      f.pad = id;
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      f.kind = kindOf(ev.type == SDL_CONTROLLERBUTTONDOWN ? EventKind::PadButtonDown : EventKind::PadButtonUp);
      f.pad = uint32_t(ev.cbutton.which);
      // Shared by pad buttons and, in the next case, axis numbers; kind tells translateFlat which
      // range to check.
      f.button = ev.cbutton.button;
      break;
    case SDL_CONTROLLERAXISMOTION:
      f.kind = kindOf(EventKind::PadAxis);
      f.pad = uint32_t(ev.caxis.which);
      f.button = ev.caxis.axis;
      f.axis = ev.caxis.value;
      break;
    case SDL_AUDIODEVICEADDED:
    case SDL_AUDIODEVICEREMOVED:
      if (ev.adevice.iscapture) break;  // recording devices are not ours
      f.kind = kindOf(ev.type == SDL_AUDIODEVICEADDED ? EventKind::AudioDeviceAdded : EventKind::AudioDeviceRemoved);
      f.device = ev.adevice.which;
      // An added device is named by its list index in SDL 2, never by an open id.
      f.isDefault = ev.type == SDL_AUDIODEVICEREMOVED && audio_ && audio_->Device() == ev.adevice.which;
      break;
    default:
      // The type is assigned at run time, so it cannot be a case label. Zero means no dialog has
      // registered it yet. The user event's code is the dialog's key in dialogs_, data1 the path
      // and data2 the result.
      if (const uint32_t t = events_detail::dialogEventType.load(); t != 0 && ev.type == t) {
        f.kind = detail::kDialogKind;
        f.start = ev.user.code;
        f.data = static_cast<const char*>(ev.user.data1);
        f.length = int32_t(reinterpret_cast<intptr_t>(ev.user.data2));
      }
      break;
  }
  // SDL hands the text of drop events over to the receiver. It is released only after
  // translateFlat has copied it.
  f.freeData = ev.type == SDL_DROPBEGIN || ev.type == SDL_DROPFILE || ev.type == SDL_DROPTEXT ||
               ev.type == SDL_DROPCOMPLETE;
  return true;
}

// Ends one file dialog on the thread that polls. The path is copied and its buffer freed before
// the lookup, so an answer without a waiting dialog leaks nothing. The buffer has to come from
// SDL's allocator.
void Platform::dialogAnswer(const detail::flatEvent& f) {
  std::string path = f.data ? f.data : "";
  Sdl().SDL_free(const_cast<char*>(f.data));
  auto it = dialogs_.find(f.start);
  if (it == dialogs_.end()) return;  // an answer nobody waits for
  // Taken out of the map before the call, so the completion may start another dialog without
  // disturbing the entry in use.
  DialogCompletion done = std::move(it->second);
  dialogs_.erase(it);
  // Only a positive result counts as picked; 0 and negative values, a cancel or a failure, both
  // arrive as false.
  if (done) done(std::move(path), f.length > 0);
}

// Delivers in a fixed order: system events and dialog answers as SDL queued them, then posted
// events, then at most one theme change. The handler runs on the calling thread, inside this call.
void Platform::PollEvents(EventHandler handler) {
  if (x11_) x11_->PollRequests();
  detail::flatEvent f;
  Event e;
  while (pollOne(f)) {
    // Handled before the translation, as a dialog answer has no Event form and goes to its own
    // completion, not to the handler.
    if (f.kind == detail::kDialogKind) {
      dialogAnswer(f);
      continue;
    }
    const bool report = detail::translateFlat(f, e);
    // Comes before the report check, so the text is released even for a record that is not passed
    // on.
    if (f.freeData) {
      Sdl().SDL_free(const_cast<char*>(f.data));
      f.data = nullptr;
    }
    if (!report) continue;
    if (win_) {
      // Refreshed before the metrics are attached, so that the handler already sees the new size
      // in the event that announces it.
      if (e.Kind == EventKind::WindowResized || e.Kind == EventKind::WindowMinimized ||
          e.Kind == EventKind::WindowRestored) {
        win_->refreshMetrics();
      }
      e.Window = win_->Metrics();
    }
    handler(e);
  }
  // Posted events, after the system's; a handler that posts again waits for the next poll.
  delivering_.swap(injected_);
  // The swap leaves injected_ free to grow while a handler runs, without touching the list being
  // walked.
  for (Event& ie : delivering_) {
    // Metrics are those at delivery, not those at the time of posting.
    if (win_) ie.Window = win_->Metrics();
    handler(ie);
  }
  // Needed before the next swap, which would otherwise put the delivered events back into
  // injected_ and send them again.
  delivering_.clear();
  // Several changes since the last poll make one event. It carries no theme value, only the news
  // that the setting changed.
  if (bus_ && bus_->PollThemeChanged()) {
    Event theme;
    theme.Kind = EventKind::SystemTheme;
    if (win_) theme.Window = win_->Metrics();
    handler(theme);
  }
}

}  // namespace vorn::platform::sdl
