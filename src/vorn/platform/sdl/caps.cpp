// The window's desktop services: clipboard, cursors, text input, file dialogs, preferred
// locales and the system theme.

#include <cmath>

#include <fmt/format.h>

#include "vorn/platform/sdl/desktop.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/untracked.hpp"
#include "vorn/platform/sdl/x11clip.hpp"

namespace vorn::platform::sdl {

namespace errs = core::errs;

namespace events_detail {
extern std::atomic<uint32_t> dialogEventType;
}

namespace caps_detail {

constexpr const char* kTextMimes[] = {"text/plain;charset=utf-8", "text/plain"};

bool registerDialogEvent() {
  static std::mutex mu;
  std::lock_guard lk(mu);
  if (events_detail::dialogEventType.load() != 0) return true;
  const Uint32 t = Sdl().SDL_RegisterEvents(1);
  if (t == Uint32(-1)) return false;
  events_detail::dialogEventType.store(t);
  return true;
}

}  // namespace caps_detail

// ---- clipboard ----------------------------------------------------------------------

std::string Window::ClipboardText() {
  // While our own offer stands SDL would ask the X server, which asks us, on this same
  // thread: answer from the offer instead of waiting on ourselves.
  if (p_->x11_ && p_->x11_->Owned()) {
    for (const char* m : caps_detail::kTextMimes) {
      if (auto d = p_->x11_->Data(m)) return std::string(d->begin(), d->end());
    }
    return "";
  }
  char* t = Sdl().SDL_GetClipboardText();
  std::string out = t ? t : "";
  Sdl().SDL_free(t);
  return out;
}

void Window::SetClipboardText(std::string_view text) {
  if (p_->x11_) p_->x11_->Release();
  Sdl().SDL_SetClipboardText(std::string(text).c_str());
}

bool Window::SetClipboardData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) {
  // The item's type answers first, so an item of type "text/plain" is served its own
  // bytes, not the fallback text.
  std::vector<X11Clipboard::Item> items;
  items.push_back({std::string(mime.substr(0, 127)), Bytes(data.begin(), data.end())});
  for (const char* m : caps_detail::kTextMimes) items.push_back({m, Bytes(text.begin(), text.end())});
  return p_->x11_ && p_->x11_->Offer(std::move(items));
}

std::optional<Bytes> Window::ClipboardData(std::string_view mime) {
  if (!p_->x11_) return std::nullopt;
  return p_->x11_->Data(mime);
}

std::vector<std::string> Window::ClipboardMimes() {
  if (!p_->x11_) return {};
  return p_->x11_->Mimes();
}

bool Window::SetClipboardItems(const std::vector<ClipItem>& items) {
  std::vector<X11Clipboard::Item> offer;
  for (const ClipItem& it : items) {
    if (it.Mime.empty() || it.Data.empty()) continue;
    offer.push_back({it.Mime, it.Data});
  }
  if (offer.empty() || !p_->x11_) return false;
  return p_->x11_->Offer(std::move(offer));
}

// ---- cursors, mouse and text input ---------------------------------------------------

void Window::SetCursor(CursorShape s) {
  if (cursor_ == s) return;
  static constexpr SDL_SystemCursor kSystem[] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_HAND,
      SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
      SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_NO,
      SDL_SYSTEM_CURSOR_CROSSHAIR,
  };
  const size_t slot = s <= CursorCrosshair ? size_t(s) : 0;
  cursor_ = s;
  SDL_Cursor*& c = p_->cursors_[slot];
  if (!c) c = Sdl().SDL_CreateSystemCursor(kSystem[slot]);
  // A cursor that cannot be made changes nothing on screen; the slot is tried again
  // once a different shape was set in between.
  if (c) Sdl().SDL_SetCursor(c);
}

void Window::CaptureMouse(bool on) { (void)Sdl().SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

void Window::StartTextInput() {
  if (!win_ || textInput_) return;
  [[maybe_unused]] Untracked untracked;  // the input method's bus connection
  Sdl().SDL_StartTextInput();
  textInput_ = true;
}

void Window::StopTextInput() {
  if (!textInput_) return;
  Sdl().SDL_StopTextInput();
  textInput_ = false;
}

void Window::SetTextInput(bool on) {
  if (on) {
    StartTextInput();
  } else {
    StopTextInput();
  }
}

void Window::SetTextInputArea(core::mathx::Rect r, int64_t) {
  if (!win_) return;
  // SDL 2 places the candidate window by the rectangle alone: the cursor offset has no
  // counterpart.
  SDL_Rect rect{int(std::trunc(r.X)), int(std::trunc(r.Y)), int(std::trunc(r.W)), int(std::trunc(r.H))};
  Sdl().SDL_SetTextInputRect(&rect);
}

// ---- file dialogs ----------------------------------------------------------------------

Status Window::ShowFileDialog(const FileDialog& d, DialogCompletion done) {
  if (!win_) return std::unexpected(errs::New("platform.window", "the window is closed"));
  const bool portal = p_->bus_ && p_->bus_->PortalAvailable();
  if (!caps_detail::registerDialogEvent() || (!portal && !ZenityAvailable())) {
    const std::string why = events_detail::dialogEventType.load() == 0
                                ? std::string(Sdl().SDL_GetError())
                                : "neither the desktop portal nor zenity is available";
    return std::unexpected(
        errs::New("platform.window", "file dialogs are not available", errs::F("sdl", why)));
  }
  const int64_t id = ++p_->dialogSeq_;
  p_->dialogs_[id] = std::move(done);
  DialogRequest r;
  r.Kind = d.Kind;
  r.Start = d.Start;
  r.Pattern = d.Pattern;
  r.FilterName = !d.Filter.empty() ? d.Filter : (d.Pattern.empty() ? "" : "Files");
  r.Parent = PortalParent(win_);
  r.Portal = portal;
  const uint32_t type = events_detail::dialogEventType.load();
  StartDialog(std::move(r), p_->dialogCancel_, [id, type](int result, std::string path) {
    // From the dialog's thread: only SDL's thread-safe queue is touched.
    SDL_Event ev{};
    ev.type = type;
    ev.user.code = int32_t(id);
    ev.user.data1 = result > 0 ? Sdl().SDL_strdup(path.c_str()) : nullptr;
    ev.user.data2 = reinterpret_cast<void*>(intptr_t(result));
    if (Sdl().SDL_PushEvent(&ev) != 1) Sdl().SDL_free(ev.user.data1);
  });
  return {};
}

// ---- locales and theme ------------------------------------------------------------------

std::vector<std::string> Window::PreferredLocales() {
  std::vector<std::string> out;
  SDL_Locale* list = Sdl().SDL_GetPreferredLocales();
  if (!list) return out;
  for (SDL_Locale* l = list; l->language; l++) {
    if (!*l->language) continue;
    out.push_back(l->country && *l->country ? std::string(l->language) + "-" + l->country : l->language);
  }
  Sdl().SDL_free(list);
  return out;
}

platform::SystemTheme Window::SystemTheme() { return p_->bus_ ? p_->bus_->Theme() : ThemeUnknown; }

}  // namespace vorn::platform::sdl
