// The web platform over Emscripten's HTML5 API. The browser calls the event callbacks
// between frames on the one thread there is; they queue events that PollEvents hands on.
#if defined(__EMSCRIPTEN__)

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <utility>
#include <vector>

#include "vorn/platform/web/web.hpp"
#include "vorn/platform/web/webinput.hpp"

namespace vorn::platform::web {

namespace errs = vorn::core::errs;

// ---- the page's side ------------------------------------------------------------------

// The canvas's layout size in CSS pixels and the device pixel ratio.
EM_JS(void, vorn_web_canvas_size, (const char* sel, double* out), {
  const c = document.querySelector(UTF8ToString(sel));
  const r = c ? c.getBoundingClientRect() : { width: 0, height: 0 };
  HEAPF64[out >> 3] = r.width;
  HEAPF64[(out >> 3) + 1] = r.height;
  HEAPF64[(out >> 3) + 2] = globalThis.devicePixelRatio || 1;
});

// Giving a canvas a width or height clears it and makes a new drawing buffer even when the value
// is the same, so the sizes are compared first and an unchanged canvas keeps its picture.
EM_JS(void, vorn_web_set_buffer_size, (const char* sel, int w, int h), {
  const c = document.querySelector(UTF8ToString(sel));
  if (c && (c.width !== w || c.height !== h)) {
    c.width = w;
    c.height = h;
  }
});

// The page's gamepads, the touch pad first, written as text lines the layer parses:
// "key\tname\tconnected\tb0,b1,…\ta0,a1,…". Returns the bytes written (at most cap).
EM_JS(int, vorn_web_read_pads, (char* buf, int cap), {
  const tab = String.fromCharCode(9), nl = String.fromCharCode(10);
  const lines = [];
  const put = (key, p) => {
    if (!p) return;
    const b = Array.from(p.buttons || [], (x) => (typeof x === "number" ? x : x.pressed ? Math.max(x.value, 1) : x.value));
    const name = String(p.id || "").split(tab).join(" ").split(nl).join(" ");
    lines.push([key, name, p.connected ? 1 : 0, b.join(","), Array.from(p.axes || []).join(",")].join(tab));
  };
  put("touch", globalThis.vornVirtualPad);
  const pads = navigator.getGamepads ? navigator.getGamepads() : [];
  for (let i = 0; i < pads.length; ++i) {
    // Browsers leave null gaps in this list for pads that went away. A pad without the standard
    // mapping has its buttons in an order that differs by model and browser, so it is left out.
    if (pads[i] && pads[i].mapping === "standard") put(String(pads[i].index), pads[i]);
  }
  return stringToUTF8(lines.join(nl), buf, cap);
});

EM_JS(void, vorn_web_set_title, (const char* t), { document.title = UTF8ToString(t); });

EM_JS(void, vorn_web_set_cursor, (const char* sel, const char* css), {
  const c = document.querySelector(UTF8ToString(sel));
  if (c) c.style.cursor = UTF8ToString(css);
});

// The whole document goes full screen, not the canvas alone, so page elements laid over the canvas
// stay visible with it.
EM_JS(void, vorn_web_fullscreen, (int on), {
  const d = document, e = d.documentElement;
  if (on) {
    const req = e.requestFullscreen || e.webkitRequestFullscreen;
    if (req && !(d.fullscreenElement || d.webkitFullscreenElement)) {
      // Older prefixed calls return nothing instead of a promise, hence the check. A refusal, such
      // as one for a missing user gesture, is swallowed here and the page stays as it is.
      const p = req.call(e);
      if (p && p.catch) p.catch(() => {});
    }
  } else {
    const exit = d.exitFullscreen || d.webkitExitFullscreen;
    if (exit && (d.fullscreenElement || d.webkitFullscreenElement)) {
      const p = exit.call(d);
      if (p && p.catch) p.catch(() => {});
    }
  }
});

// The clipboard: the last text pasted into the page, and writes through the browser's
// asynchronous clipboard (which may refuse without a user gesture; nothing is lost but
// the copy).
EM_JS(void, vorn_web_clip_init, (), {
  if (globalThis.vornClipText !== undefined) return;
  globalThis.vornClipText = "";
  document.addEventListener("paste", (e) => {
    const t = e.clipboardData ? e.clipboardData.getData("text/plain") : "";
    if (t) globalThis.vornClipText = t;
  });
});
// The text is copied into the module's heap as UTF-8 with its terminator; the caller owns the
// block and frees it, as ClipboardText does.
EM_JS(char*, vorn_web_clip_text, (), {
  const s = globalThis.vornClipText || "";
  const n = lengthBytesUTF8(s) + 1;
  const p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});
// The page's own copy is set first, so a paste inside the game finds the text even when the
// browser refuses the write.
EM_JS(void, vorn_web_clip_set, (const char* t), {
  const s = UTF8ToString(t);
  globalThis.vornClipText = s;
  if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(s).catch(() => {});
});

// The page-wide globals the runtime offers the loader.
EM_JS(void, vorn_web_globals, (), {
  globalThis.vornMenuOpenFlag = false;
  globalThis.vornGame = globalThis.vornGame || {};
  globalThis.vornGame.menuOpen = () => !!globalThis.vornMenuOpenFlag;
});

// ---- the window -------------------------------------------------------------------------

namespace {

const char* webCursorName(CursorShape s) {
  switch (s) {
    case CursorText: return "text";
    case CursorPointer: return "pointer";
    case CursorMove: return "move";
    case CursorResizeEW: return "ew-resize";
    case CursorResizeNS: return "ns-resize";
    case CursorResizeNWSE: return "nwse-resize";
    case CursorResizeNESW: return "nesw-resize";
    case CursorNotAllowed: return "not-allowed";
    case CursorCrosshair: return "crosshair";
    default: return "default";
  }
}

// Our mouse buttons (0 left, 1 right, 2 middle) from the DOM's (0 left, 1 middle, 2 right).
uint8_t webButtonOf(unsigned short dom) {
  // The DOM's 1 (middle) becomes 2 and its 2 (right) becomes 1; 0 and the extra buttons from 3 up
  // pass unchanged.
  switch (dom) {
    case 1: return 2;
    case 2: return 1;
    default: return uint8_t(dom);
  }
}

input::Mods webModsOf(bool shift, bool ctrl, bool alt, bool meta) {
  uint16_t b = 0;
  if (shift) b |= input::Mods::Shift;
  if (ctrl) b |= input::Mods::Ctrl;
  if (alt) b |= input::Mods::Alt;
  if (meta) b |= input::Mods::Super;
  return {b};
}

}  // namespace

class webPlatform;

// One object serves as window, clipboard, cursor and text input. The platform holds it by shared
// pointer and so may the caller, while plat_ points back without owning; Shutdown clears it
// through detach, since a caller may keep the window longer than the platform lives.
class webWindow final : public Window, public Clipboard, public Cursorer, public TextInputer {
 public:
  webWindow(webPlatform* p, std::string canvas) : plat_(p), canvas_(std::move(canvas)) {
    vorn_web_clip_init();
  }
  void Close() override;
  WindowMetrics Metrics() const override { return metrics_; }
  void SetFullscreen(bool on) override { vorn_web_fullscreen(on ? 1 : 0); }
  void SetTitle(std::string_view title) override { vorn_web_set_title(std::string(title).c_str()); }
  // The browser's frames follow the display.
  VSyncMode SetVSync(VSyncMode) override { return VSyncMode::On; }
  // The browser shows the drawing buffer itself once the frame callback returns.
  void SwapBuffers() override {}

  // Text types alone are answered. An empty clipboard gives empty bytes rather than nothing, which
  // is kept for types that are not served.
  std::optional<Bytes> ClipboardData(std::string_view mime) override {
    if (mime != "text/plain" && mime != "text/plain;charset=utf-8") return std::nullopt;
    std::string t = ClipboardText();
    return Bytes(t.begin(), t.end());
  }
  // This is the last text pasted into the page or set by the game, not a live look at the system
  // clipboard, which browsers do not give synchronously.
  std::string ClipboardText() override {
    char* p = vorn_web_clip_text();
    std::string t = p ? p : "";
    std::free(p);
    return t;
  }
  // Only the text alternative reaches the page; the type and the bytes are not used.
  bool SetClipboardData(std::string_view, std::span<const uint8_t>, std::string_view text) override {
    SetClipboardText(text);
    return true;
  }
  // The view need not end in a zero byte, which the page side relies on to find the end, so it is
  // copied into a string first.
  void SetClipboardText(std::string_view text) override { vorn_web_clip_set(std::string(text).c_str()); }
  void SetCursor(CursorShape s) override { vorn_web_set_cursor(canvas_.c_str(), webCursorName(s)); }
  void StartTextInput() override { text_ = true; }
  void StopTextInput() override { text_ = false; }
  void SetTextInputArea(core::mathx::Rect, int64_t) override {}

  bool TextOn() const { return text_; }
  // Sizes the drawing buffer to the canvas's layout at the pixel ratio; whether it changed.
  bool Refresh(double maxRatio) {
    double s[3] = {0, 0, 1};
    vorn_web_canvas_size(canvas_.c_str(), s);
    WindowMetrics m = CanvasMetrics(s[0], s[1], s[2], maxRatio);
    // This runs before the comparison below, so a buffer size that something else on the page
    // changed is put back even when the metrics are the same.
    vorn_web_set_buffer_size(canvas_.c_str(), int(m.PixelW), int(m.PixelH));
    if (m == metrics_) return false;
    metrics_ = m;
    return true;
  }
  bool Closed() const { return closed_; }
  // The platform has gone: a later Close has no one to tell.
  void detach() { plat_ = nullptr; }

 private:
  webPlatform* plat_;
  std::string canvas_;
  WindowMetrics metrics_;
  // Text input starts switched on: typed characters arrive as events until StopTextInput is
  // called.
  bool text_ = true;
  bool closed_ = false;
};

// ---- the platform -----------------------------------------------------------------------

class webPlatform final : public Platform,
                          public Audioer,
                          public FrameClockResetter,
                          public PixelRatioLimiter,
                          public Injector {
 public:
  explicit webPlatform(Options o) : o_(std::move(o)) {}
  ~webPlatform() override { Shutdown(); }

  Status Init();

  // There is one canvas and so one window at a time. Closing the window drops it from win_, after
  // which another may be created. The refresh here gives the new window its real size before the
  // first poll.
  Result<std::shared_ptr<Window>> CreateWindow(const WindowDesc& d) override {
    if (shut_) return std::unexpected(errs::New("platform.window", "the web platform has shut down"));
    if (win_ && !win_->Closed()) return std::unexpected(errs::New("platform.window", "the canvas already has its window"));
    win_ = std::make_shared<webWindow>(this, o_.Canvas);
    if (!d.Title.empty()) win_->SetTitle(d.Title);
    win_->Refresh(o_.MaxPixelRatio);
    return std::shared_ptr<Window>(win_);
  }
  platform::Info Info() const override {
    return {.OS = "js", .Arch = "wasm", .Backend = "web", .Version = "html5", .VideoDriver = "webgl2"};
  }
  // Seconds since this object was made, from the browser's monotonic clock, so a change of the
  // system time does not move it.
  double Now() override { return (emscripten_performance_now() - t0_) / 1000.0; }
  void PollEvents(EventHandler handler) override;
  void Shutdown() override;

  Result<std::shared_ptr<AudioOutput>> OpenAudio(const AudioSpec& spec) override;
  // Reading the flag clears it, so each return to the page is reported once.
  bool ConsumeFrameClockReset() override { return std::exchange(clockReset_, false); }
  // The new limit is applied by the Refresh in the next PollEvents. The flag makes that poll send
  // a resize event even if the metrics come out the same.
  void SetMaxPixelRatio(double r) override {
    o_.MaxPixelRatio = r;
    resized_ = true;
  }
  // Injected events skip queue(), so they keep the window metrics their sender gave them, and they
  // are delivered by the next PollEvents.
  void Inject(Event e) override { injected_.push_back(std::move(e)); }

  // The metrics are stamped when the event happens, not when it is delivered: a click queued
  // before a resize still carries the size it was made at. Without a window the event keeps its
  // default metrics.
  void queue(Event e) {
    if (win_) e.Window = win_->Metrics();
    pending_.push_back(std::move(e));
  }
  bool textOn() const { return win_ && win_->TextOn(); }
  void hidden(bool h) {
    Event e;
    e.Kind = h ? EventKind::WindowMinimized : EventKind::WindowRestored;
    queue(std::move(e));
    // The browser stops calling back while the page is hidden: the frame after it would
    // otherwise carry the whole time away.
    if (!h) clockReset_ = true;
    // With the frames stopped, the regular flush in PollEvents does not run either, and a hidden
    // page may be closed without further notice.
    if (h) FlushUserFiles();
  }
  void windowGone() { win_.reset(); }

 private:
  void pollPads();
  void listen(bool on);

  Options o_;
  double t0_ = emscripten_performance_now();
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx_ = 0;
  std::shared_ptr<webWindow> win_;
  // Events from the browser and the pads gather in pending_, those from Inject in injected_;
  // batch_ holds what PollEvents is handing out.
  std::vector<Event> pending_, injected_, batch_;
  PadTracker pads_;
  std::vector<PadSnapshot> snap_;
  std::string padText_;
  bool clockReset_ = false, resized_ = false, shut_ = false;
  double lastFlush_ = 0;
};

void webWindow::Close() {
  if (closed_) return;
  closed_ = true;
  // This stays the last statement: windowGone drops the platform's reference, and if that was the
  // last one this object is gone when the call returns.
  if (plat_ != nullptr) plat_->windowGone();
}

namespace {

webPlatform* webOf(void* user) { return static_cast<webPlatform*>(user); }

// The result tells Emscripten whether to cancel the browser's default action. One key press can
// queue two events, the key itself and then the text it types.
EM_BOOL webOnKey(int type, const EmscriptenKeyboardEvent* k, void* user) {
  webPlatform* p = webOf(user);
  const input::Scancode scan = ScancodeOf(k->code);
  const input::Mods mods = webModsOf(k->shiftKey, k->ctrlKey, k->altKey, k->metaKey);
  // A key without a known scancode sends no key event, but below it may still send text.
  if (scan.Code != 0) {
    Event e;
    e.Kind = type == EMSCRIPTEN_EVENT_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp;
    e.Key.Scan = scan;
    e.Key.Key = KeycodeOf(k->key, scan);
    e.Key.Mods = mods;
    e.Key.Repeat = k->repeat;
    p->queue(std::move(e));
  }
  if (type == EMSCRIPTEN_EVENT_KEYDOWN && p->textOn()) {
    const std::string_view t = TypedText(k->key, k->ctrlKey, k->metaKey);
    // Text that does not fit the event's fixed array is dropped whole; cutting it could split a
    // UTF-8 character. No terminator is written, so TextN gives the length.
    if (!t.empty() && t.size() <= size_t(kEventTextBytes)) {
      Event e;
      e.Kind = EventKind::TextInput;
      std::memcpy(e.Text.data(), t.data(), t.size());
      e.TextN = uint8_t(t.size());
      p->queue(std::move(e));
    }
  }
  // The page keeps the browser's own keys (reload, developer tools, full screen) and
  // shortcuts; the game's keys do not scroll the page or type into it.
  if (k->ctrlKey || k->metaKey) return EM_FALSE;
  // Events for these keys are queued by now, so the game sees them as well; what is decided here
  // is just whether the browser acts on them too.
  const std::string_view code = k->code;
  if (code == "F5" || code == "F11" || code == "F12") return EM_FALSE;
  return scan.Code != 0 ? EM_TRUE : EM_FALSE;
}

EM_BOOL webOnMouse(int type, const EmscriptenMouseEvent* m, void* user) {
  webPlatform* p = webOf(user);
  Event e;
  // The position is relative to the canvas in CSS pixels, not in pixels of the drawing buffer.
  e.Mouse.Pos = {float(m->targetX), float(m->targetY)};
  e.Mouse.Delta = {float(m->movementX), float(m->movementY)};
  switch (type) {
    case EMSCRIPTEN_EVENT_MOUSEDOWN:
      e.Kind = EventKind::MouseDown;
      e.Mouse.Button = {webButtonOf(m->button)};
      break;
    case EMSCRIPTEN_EVENT_MOUSEUP:
      e.Kind = EventKind::MouseUp;
      e.Mouse.Button = {webButtonOf(m->button)};
      break;
    default:
      e.Kind = EventKind::MouseMove;
      break;
  }
  p->queue(std::move(e));
  // A press keeps the page from starting a selection or a drag of the canvas.
  return type == EMSCRIPTEN_EVENT_MOUSEDOWN ? EM_TRUE : EM_FALSE;
}

EM_BOOL webOnWheel(int, const EmscriptenWheelEvent* w, void* user) {
  Event e;
  e.Kind = EventKind::MouseWheel;
  e.Mouse.Pos = {float(w->mouse.targetX), float(w->mouse.targetY)};
  // Pixels (touchpads and most wheels, about 100 a notch), lines (3 a notch) or pages.
  double unit = 100;
  if (w->deltaMode == DOM_DELTA_LINE) unit = 3;
  if (w->deltaMode == DOM_DELTA_PAGE) unit = 1;
  // The DOM counts downward scrolling as positive and the game upward, hence the sign. A deltaY of
  // 100 pixels, 3 lines or 1 page each gives -1.
  e.Mouse.Wheel = {float(w->deltaX / unit), float(-w->deltaY / unit)};
  e.Mouse.Precise = w->deltaMode == DOM_DELTA_PIXEL;
  webOf(user)->queue(std::move(e));
  return EM_TRUE;  // the game's wheel does not scroll the page
}

EM_BOOL webOnFocus(int type, const EmscriptenFocusEvent*, void* user) {
  Event e;
  e.Kind = type == EMSCRIPTEN_EVENT_FOCUS ? EventKind::WindowFocusGained : EventKind::WindowFocusLost;
  webOf(user)->queue(std::move(e));
  return EM_FALSE;
}

EM_BOOL webOnVisibility(int, const EmscriptenVisibilityChangeEvent* v, void* user) {
  webOf(user)->hidden(v->hidden);
  return EM_FALSE;
}

}  // namespace

// The callbacks are registered after the context is made and current, so a failed start has none
// installed.
Status webPlatform::Init() {
  EmscriptenWebGLContextAttributes a;
  emscripten_webgl_init_context_attributes(&a);
  a.majorVersion = 2;
  a.minorVersion = 0;
  // Without an alpha channel the browser does not blend the page's background into the picture
  // where the game writes alpha below 1.
  a.alpha = EM_FALSE;
  a.depth = EM_TRUE;
  a.stencil = EM_TRUE;
  a.antialias = EM_FALSE;
  a.premultipliedAlpha = EM_FALSE;
  // Kept after the frame so the picture can be read back (screenshots, the page's tests).
  a.preserveDrawingBuffer = EM_TRUE;
  a.enableExtensionsByDefault = EM_TRUE;
  ctx_ = emscripten_webgl_create_context(o_.Canvas.c_str(), &a);
  // Emscripten returns a positive handle on success and zero or a negative error code otherwise.
  if (ctx_ <= 0)
    return std::unexpected(errs::New("platform.window", "this browser cannot give the game a WebGL 2 context",
                                     errs::F("canvas", o_.Canvas)));
  if (emscripten_webgl_make_context_current(ctx_) != EMSCRIPTEN_RESULT_SUCCESS)
    return std::unexpected(errs::New("platform.window", "the WebGL 2 context cannot be made current"));
  listen(true);
  vorn_web_globals();
  return {};
}

// Registering a null callback on the same target removes the earlier one. Shutdown needs this,
// because the callbacks hold a bare pointer to this object.
void webPlatform::listen(bool on) {
  const char* c = o_.Canvas.c_str();
  const char* win = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  void* self = on ? this : nullptr;
  // Keys wherever the page's focus is; the mouse over the canvas only.
  emscripten_set_keydown_callback(win, self, EM_TRUE, on ? webOnKey : nullptr);
  emscripten_set_keyup_callback(win, self, EM_TRUE, on ? webOnKey : nullptr);
  emscripten_set_mousedown_callback(c, self, EM_TRUE, on ? webOnMouse : nullptr);
  emscripten_set_mouseup_callback(c, self, EM_TRUE, on ? webOnMouse : nullptr);
  emscripten_set_mousemove_callback(c, self, EM_TRUE, on ? webOnMouse : nullptr);
  emscripten_set_wheel_callback(c, self, EM_TRUE, on ? webOnWheel : nullptr);
  emscripten_set_focus_callback(win, self, EM_TRUE, on ? webOnFocus : nullptr);
  emscripten_set_blur_callback(win, self, EM_TRUE, on ? webOnFocus : nullptr);
  emscripten_set_visibilitychange_callback(self, EM_TRUE, on ? webOnVisibility : nullptr);
}

// Parses the page's text into snapshots and lets the tracker compare them with its state. The
// buffer is widened to its full size for each read and then cut to the bytes written; text beyond
// it is lost at the end.
void webPlatform::pollPads() {
  padText_.resize(16384);
  const int n = vorn_web_read_pads(padText_.data(), int(padText_.size()));
  padText_.resize(size_t(n > 0 ? n : 0));
  snap_.clear();
  std::string_view all = padText_;
  // Splits a comma list: "1,0.5" gives 1 and 0.5, and an empty string gives no numbers. Each piece
  // is copied because strtof needs a terminated string.
  auto numbers = [](std::string_view s, std::vector<float>& out) {
    out.clear();
    while (!s.empty()) {
      const size_t comma = s.find(',');
      const std::string one(s.substr(0, comma));
      out.push_back(std::strtof(one.c_str(), nullptr));
      if (comma == std::string_view::npos) break;
      s.remove_prefix(comma + 1);
    }
  };
  while (!all.empty()) {
    const size_t nl = all.find('\n');
    std::string_view line = all.substr(0, nl);
    all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
    // The fields are key, name, connected, buttons and axes. A line cut short leaves the later
    // ones empty, which reads as not connected and without buttons or axes.
    std::string_view f[5];
    for (int i = 0; i < 5; ++i) {
      const size_t tab = line.find('\t');
      f[i] = line.substr(0, tab);
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    PadSnapshot& s = snap_.emplace_back();
    s.Key = std::string(f[0]);
    s.Name = std::string(f[1]);
    s.Connected = f[2] == "1";
    numbers(f[3], s.Buttons);
    numbers(f[4], s.Axes);
  }
  // The tracker is called with an empty list as well, so it also learns that no pad is left.
  pads_.Update(snap_, pending_);
}

void webPlatform::PollEvents(EventHandler handler) {
  if (shut_) return;
  // Refreshing before anything is handed out lets the handler draw at the current size. The resize
  // event goes behind the browser events already waiting, which carry the old metrics.
  if (win_ && (win_->Refresh(o_.MaxPixelRatio) || std::exchange(resized_, false))) {
    Event e;
    e.Kind = EventKind::WindowResized;
    queue(std::move(e));
  }
  pollPads();
  // The list may grow while the handler runs (an injection); the batch is taken first.
  batch_.swap(pending_);
  batch_.insert(batch_.end(), std::make_move_iterator(injected_.begin()), std::make_move_iterator(injected_.end()));
  injected_.clear();
  // An event injected by the handler lands in injected_ and waits for the next poll. The handler
  // must not call PollEvents itself, since that would swap and clear the list being walked.
  for (const Event& e : batch_) handler(e);
  batch_.clear();
  // Saves go to the browser's storage at most about every two seconds: after a flush at 10.0 a
  // poll at 12.0 does nothing and one at 12.1 flushes.
  if (const double t = Now(); t - lastFlush_ > 2.0) {
    lastFlush_ = t;
    FlushUserFiles();
  }
}

// Runs once, whether called by the owner or by the destructor. The window is detached before it is
// released, because a caller may still hold it and close it later.
void webPlatform::Shutdown() {
  if (shut_) return;
  shut_ = true;
  FlushUserFiles();
  listen(false);
  if (win_) win_->detach();
  win_.reset();
}

std::shared_ptr<AudioOutput> newWebAudio(const AudioSpec& spec, std::function<double()> now);

Result<std::shared_ptr<AudioOutput>> webPlatform::OpenAudio(const AudioSpec& spec) {
  // The output reads this platform's clock in Write, Queued and Pause, so it must not be used for
  // those once the platform is destroyed. Its Close does not read the clock.
  return newWebAudio(spec, [this] { return Now(); });
}

Result<std::shared_ptr<Platform>> New(Options o) {
  // The object is on the heap before Init because the callbacks keep its address. If Init fails,
  // dropping p runs Shutdown through the destructor.
  auto p = std::make_shared<webPlatform>(std::move(o));
  if (auto ok = p->Init(); !ok) return std::unexpected(ok.error());
  return std::shared_ptr<Platform>(p);
}

}  // namespace vorn::platform::web

#endif  // __EMSCRIPTEN__
