/*
 * Offers and reads the X11 CLIPBOARD selection under arbitrary MIME types, over a connection of
 * its own. As owner it keeps the items in memory and answers other programs while PollRequests, or
 * the wait inside a read, pumps events; between such calls requests stay queued. As reader it asks
 * the owner to write into a property on its own unmapped window, then collects and deletes that
 * property. Data larger than one chunk travels by INCR, paced by those deletions. The state has no
 * lock, so an object must not be used from two threads at once.
 */
#include "vorn/platform/sdl/x11clip.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "vorn/core/dynlib/dynlib.hpp"

namespace vorn::platform::sdl {

namespace x11clip_detail {

// Xlib is opened with the layer's first connection (see core/dynlib).
#define VORN_XLIB_FUNCS(X) \
  X(XChangeProperty) \
  X(XCloseDisplay) \
  X(XConvertSelection) \
  X(XCreateSimpleWindow) \
  X(XDeleteProperty) \
  X(XDestroyWindow) \
  X(XExtendedMaxRequestSize) \
  X(XFlush) \
  X(XFree) \
  X(XGetAtomName) \
  X(XGetSelectionOwner) \
  X(XGetWindowProperty) \
  X(XInternAtom) \
  X(XMaxRequestSize) \
  X(XNextEvent) \
  X(XOpenDisplay) \
  X(XPending) \
  X(XSelectInput) \
  X(XSendEvent) \
  X(XSetSelectionOwner)

struct xlibFuncs {
  VORN_XLIB_FUNCS(VORN_DYNLIB_MEMBER)
};

// Shared by every connection in the process; the entries are null until loadXlib has succeeded.
xlibFuncs xlibTable;

// "" once the table is whole, else why Xlib cannot be used; opened once per process.
const std::string& loadXlib() {
  static const std::string why = [] {
    xlibFuncs& t = xlibTable;
    constexpr const char* kFiles[] = {"libX11.so.6", "libX11.so"};
    const core::dynlib::Symbol symbols[] = {VORN_XLIB_FUNCS(VORN_DYNLIB_SYMBOL)};
    std::string err = core::dynlib::Open(kFiles, symbols);
    // Leaves no entry set after a failed open, so the table is either whole or null.
    if (!err.empty()) t = xlibFuncs{};
    return err;
  }();
  return why;
}

// The table; called only by a layer whose connection opened, so after loadXlib answered "".
const xlibFuncs& xlib() { return xlibTable; }

// Per transfer of a large item to one requestor, sent in chunks as it deletes them.
struct incrSend {
  ::Window requestor;
  Atom property;
  Atom type;
  // A copy of the item's bytes, so a transfer under way survives a new offer or the loss of the
  // selection.
  std::vector<uint8_t> data;
  size_t offset;
};

// Targets that steer the protocol instead of naming a data format; Mimes leaves them out of its
// list.
constexpr const char* kProtocolTargets[] = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS",
                                            "DELETE",  "INSERT_PROPERTY", "INSERT_SELECTION", "INCR"};
// In order of preference: when both types are offered, a request for UTF8_STRING gets the one with
// the charset.
constexpr const char* kTextMimes[] = {"text/plain;charset=utf-8", "text/plain"};

}  // namespace x11clip_detail

using x11clip_detail::xlib;

// The connection and all state of one clipboard. A null dpy means unavailable, and the public
// methods test it before they call Xlib.
struct X11Clipboard::impl {
  Display* dpy = nullptr;
  ::Window win = 0;
  Atom clipboard = 0, targets = 0, incr = 0, utf8 = 0, text = 0, prop = 0;
  // What we offer; empty when we own nothing, after Release and after another program took the
  // selection.
  std::vector<Item> items;
  std::vector<x11clip_detail::incrSend> sends;
  // The most bytes written to a property at once, set by the constructor; a larger item goes out
  // in pieces.
  size_t chunk = 0;

  // The window goes before the connection it was made on. A non-null dpy also implies that the
  // Xlib table is loaded.
  ~impl() {
    if (dpy) {
      if (win) xlib().XDestroyWindow(dpy, win);
      xlib().XCloseDisplay(dpy);
    }
  }

  // The copy supplies the terminating zero that a string_view may lack. False tells Xlib to create
  // the atom if it does not exist yet.
  Atom atom(std::string_view name) { return xlib().XInternAtom(dpy, std::string(name).c_str(), False); }

  std::string atomName(Atom a) {
    char* n = xlib().XGetAtomName(dpy, a);
    if (!n) return {};
    std::string s(n);
    // The name belongs to Xlib and is released with XFree, after the copy.
    xlib().XFree(n);
    return s;
  }

  bool isTextTarget(Atom a) { return a == utf8 || a == XA_STRING || a == text; }

  // The item answering a target: by exact MIME type, or a plain-text item for the X11
  // text targets.
  const Item* itemFor(Atom target) {
    const std::string name = atomName(target);
    for (const Item& it : items) {
      if (it.Mime == name) return &it;
    }
    if (isTextTarget(target)) {
      for (const char* m : x11clip_detail::kTextMimes) {
        for (const Item& it : items) {
          if (it.Mime == m) return &it;
        }
      }
    }
    return nullptr;
  }

  bool offersText() {
    for (const Item& it : items) {
      for (const char* m : x11clip_detail::kTextMimes) {
        if (it.Mime == m) return true;
      }
    }
    return false;
  }

  // Handles one request: writes the data to the requestor's window, then always sends a
  // SelectionNotify, so that a refused requestor need not wait for its timeout.
  void answer(const XSelectionRequestEvent& req) {
    // Older clients leave the property unset; the ICCCM convention is then to use the target's
    // atom as the property.
    Atom property = req.property == None ? req.target : req.property;
    bool ok = false;
    if (!items.empty() && req.target == targets) {
      // TARGETS lists itself first, then each distinct type once, then the X11 text names if a
      // plain-text item can serve them.
      std::vector<Atom> list = {targets};
      for (const Item& it : items) {
        const Atom a = atom(it.Mime);
        if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
      }
      if (offersText()) list.insert(list.end(), {utf8, XA_STRING, text});
      // Xlib takes format 32 data as an array of long, whatever the size of long; Atom has that
      // size, so the list can be passed as it is.
      xlib().XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
      ok = true;
    } else if (const Item* it = itemFor(req.target); it && !it->Data.empty()) {
      // Every text target is answered with the type UTF8_STRING; other targets are answered with
      // their own type.
      const Atom type = isTextTarget(req.target) ? utf8 : req.target;
      if (it->Data.size() > chunk) {
        // The INCR marker carries the total size, as a long because its format is 32.
        const long size = long(it->Data.size());
        xlib().XChangeProperty(dpy, req.requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        // Needed to hear the requestor delete the property, which is the signal for each chunk. It
        // is selected before the notification goes out, so the first deletion is not missed.
        xlib().XSelectInput(dpy, req.requestor, PropertyChangeMask);
        sends.push_back({req.requestor, property, type, it->Data, 0});
      } else {
        xlib().XChangeProperty(dpy, req.requestor, property, type, 8, PropModeReplace, it->Data.data(),
                        int(it->Data.size()));
      }
      ok = true;
    }
    XEvent ev{};
    ev.xselection.type = SelectionNotify;
    ev.xselection.display = req.display;
    ev.xselection.requestor = req.requestor;
    ev.xselection.selection = req.selection;
    ev.xselection.target = req.target;
    // None tells the requestor that the conversion was refused.
    ev.xselection.property = ok ? property : None;
    ev.xselection.time = req.time;
    xlib().XSendEvent(dpy, req.requestor, False, 0, &ev);
  }

  // The requestor deleted the property of a chunk: send the next one, or the final
  // empty chunk.
  void continueSend(const XPropertyEvent& pe) {
    if (pe.state != PropertyDelete) return;
    for (size_t i = 0; i < sends.size(); i++) {
      x11clip_detail::incrSend& s = sends[i];
      if (s.requestor != pe.window || s.property != pe.atom) continue;
      // Zero once everything is sent. With a chunk of 1 MiB, a 3 MiB item takes three full writes,
      // and the fourth deletion brings the empty one that ends the transfer.
      const size_t n = std::min(chunk, s.data.size() - s.offset);
      xlib().XChangeProperty(dpy, s.requestor, s.property, s.type, 8, PropModeReplace, s.data.data() + s.offset, int(n));
      s.offset += n;
      if (n == 0) {
        // The requestor's window is of no further interest, so its events are switched off before
        // the entry goes.
        xlib().XSelectInput(dpy, s.requestor, NoEventMask);
        sends.erase(sends.begin() + long(i));
      }
      return;
    }
  }

  void dispatch(XEvent& ev) {
    switch (ev.type) {
      case SelectionRequest:
        if (ev.xselectionrequest.selection == clipboard) answer(ev.xselectionrequest);
        break;
      case SelectionClear:
        if (ev.xselectionclear.selection == clipboard) items.clear();
        break;
      case PropertyNotify:
        // Changes on our own window concern a read in progress, which waitEvent's caller picks out
        // itself; other windows belong to requestors we are sending to.
        if (ev.xproperty.window != win) continueSend(ev.xproperty);
        break;
      default: break;
    }
  }

  // The next event before the deadline, serving ours in between; false on timeout.
  bool waitEvent(std::chrono::steady_clock::time_point deadline, const std::function<bool(XEvent&)>& want) {
    for (;;) {
      // Xlib's own queue is emptied before sleeping: events already read from the socket would not
      // wake poll.
      while (xlib().XPending(dpy) > 0) {
        XEvent ev;
        xlib().XNextEvent(dpy, &ev);
        if (want(ev)) return true;
        // Unwanted events are served, not dropped, so a read can even be answered by this same
        // object, for instance with a refusal after Release.
        dispatch(ev);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      // Whole milliseconds only: less than one left counts as expired.
      if (left <= 0) return false;
      pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
      ::poll(&pfd, 1, int(left));
    }
  }

  // Reads and deletes our property; type and format of what was there.
  bool readProperty(std::vector<uint8_t>& out, Atom& type, int& format) {
    out.clear();
    long offset = 0;
    for (;;) {
      unsigned long nitems = 0, after = 0;
      unsigned char* data = nullptr;
      if (xlib().XGetWindowProperty(dpy, win, prop, offset, 1 << 20, False, AnyPropertyType, &type, &format, &nitems,
                             &after, &data) != Success) {
        return false;
      }
      // Xlib hands format 32 items over as longs, 8 bytes each where long is 64 bits, although
      // they are 4 bytes on the wire.
      const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
      if (data) {
        out.insert(out.end(), data, data + nitems * unit);
        xlib().XFree(data);
      }
      // The offset counts 32-bit units of the stored property, not bytes in memory: 1000 items of
      // format 8 advance it by 250.
      offset += long(nitems * size_t(format) / 32);
      if (after == 0) break;
    }
    // Deleting also tells an INCR owner to send its next chunk, so it happens only after the whole
    // property has been read.
    xlib().XDeleteProperty(dpy, win, prop);
    return true;
  }

  // Asks the selection's owner for one target and waits for the data; nullopt on a timeout, a
  // refusal or a failed read. typeOut, if given, receives the type of the data.
  std::optional<std::vector<uint8_t>> convert(Atom target, std::chrono::milliseconds timeout, Atom* typeOut) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Removes what an earlier, abandoned read may have left, so it cannot be taken for this
    // answer.
    xlib().XDeleteProperty(dpy, win, prop);
    xlib().XConvertSelection(dpy, clipboard, target, prop, win, CurrentTime);
    xlib().XFlush(dpy);
    XEvent got{};
    const bool arrived = waitEvent(deadline, [&](XEvent& ev) {
      if (ev.type != SelectionNotify || ev.xselection.requestor != win) return false;
      got = ev;
      return true;
    });
    if (!arrived || got.xselection.property == None) return std::nullopt;
    std::vector<uint8_t> data;
    Atom type = 0;
    int format = 0;
    if (!readProperty(data, type, format)) return std::nullopt;
    // Reading the marker deleted it, and that deletion starts the transfer. Its own
    // PropertyNewValue came before the SelectionNotify and was passed over there, so the waits
    // below see only chunks.
    if (type == incr) {
      // The owner sends chunks, each after we delete the previous one; an empty chunk
      // ends the transfer.
      std::vector<uint8_t> all;
      for (;;) {
        // All chunks share one deadline, a timeout later than the first; it is not renewed for
        // each chunk.
        const bool more = waitEvent(deadline + timeout, [&](XEvent& ev) {
          return ev.type == PropertyNotify && ev.xproperty.window == win && ev.xproperty.atom == prop &&
                 ev.xproperty.state == PropertyNewValue;
        });
        if (!more || !readProperty(data, type, format)) return std::nullopt;
        if (data.empty()) break;
        all.insert(all.end(), data.begin(), data.end());
      }
      data = std::move(all);
    }
    if (typeOut) *typeOut = type;
    return data;
  }
};

X11Clipboard::X11Clipboard() : p_(std::make_unique<impl>()) {
  // Without Xlib the layer is unavailable, as it is without a display.
  if (!x11clip_detail::loadXlib().empty()) return;
  p_->dpy = xlib().XOpenDisplay(nullptr);
  if (!p_->dpy) return;
  Display* d = p_->dpy;
  p_->win = xlib().XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Without this mask no PropertyNotify would arrive for our window, and INCR reads would time
  // out.
  xlib().XSelectInput(d, p_->win, PropertyChangeMask);
  p_->clipboard = p_->atom("CLIPBOARD");
  p_->targets = p_->atom("TARGETS");
  p_->incr = p_->atom("INCR");
  p_->utf8 = p_->atom("UTF8_STRING");
  p_->text = p_->atom("TEXT");
  p_->prop = p_->atom("VORN_CLIPBOARD");
  long maxReq = xlib().XExtendedMaxRequestSize(d);
  // The extended size is 0 when the server lacks big requests. Both sizes count 4-byte units, and
  // a chunk is half the bytes: 65535 units give 131070 bytes, while larger limits stop at 1 MiB.
  if (maxReq == 0) maxReq = xlib().XMaxRequestSize(d);
  // A chunk well inside one request; larger items go out with INCR.
  p_->chunk = std::min<size_t>(size_t(maxReq) * 4 / 2, size_t(1) << 20);
}

// Defined here because impl must be a complete type where the unique_ptr destroys it.
X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::Available() const { return p_->dpy != nullptr; }

bool X11Clipboard::Offer(std::vector<Item> items) {
  if (!p_->dpy) return false;
  // Stored before ownership is claimed, so the first request already finds the items.
  p_->items = std::move(items);
  xlib().XSetSelectionOwner(p_->dpy, p_->clipboard, p_->win, CurrentTime);
  xlib().XFlush(p_->dpy);
  // Asking the server back confirms the claim; if another window owns the selection, the items are
  // dropped and the offer fails.
  if (xlib().XGetSelectionOwner(p_->dpy, p_->clipboard) != p_->win) {
    p_->items.clear();
    return false;
  }
  return true;
}

// The X selection stays with our window, but with no items every request is refused and Owned
// answers false.
void X11Clipboard::Release() { p_->items.clear(); }

bool X11Clipboard::Owned() {
  if (!p_->dpy) return false;
  PollRequests();  // a pending SelectionClear ends our ownership
  return !p_->items.empty() && xlib().XGetSelectionOwner(p_->dpy, p_->clipboard) == p_->win;
}

std::vector<std::string> X11Clipboard::Mimes() {
  std::vector<std::string> out;
  if (!p_->dpy) return out;
  // Our own items are listed directly, each type once and without the X11 text names that other
  // programs see.
  if (Owned()) {
    for (const Item& it : p_->items) {
      if (std::find(out.begin(), out.end(), it.Mime) == out.end()) out.push_back(it.Mime);
    }
    return out;
  }
  Atom type = 0;
  auto data = p_->convert(p_->targets, Timeout, &type);
  if (!data || type != XA_ATOM) return out;
  // The atoms arrive as longs, so 40 bytes are five targets where long has 8 bytes. They are
  // copied out with memcpy because the byte buffer promises no alignment.
  const size_t n = data->size() / sizeof(long);
  for (size_t i = 0; i < n; i++) {
    long a = 0;
    std::memcpy(&a, data->data() + i * sizeof(long), sizeof(long));
    std::string name = p_->atomName(Atom(a));
    // An atom without a readable name is skipped like a protocol target.
    bool protocol = name.empty();
    for (const char* t : x11clip_detail::kProtocolTargets) protocol = protocol || name == t;
    if (!protocol) out.push_back(std::move(name));
  }
  return out;
}

std::optional<std::vector<uint8_t>> X11Clipboard::Data(std::string_view mime) {
  if (!p_->dpy || mime.empty()) return std::nullopt;
  if (Owned()) {
    for (const Item& it : p_->items) {
      // Only an exact type matches among our own items, and an empty one counts as absent, just as
      // answer refuses it to others.
      if (it.Mime == mime) return it.Data.empty() ? std::nullopt : std::optional(it.Data);
    }
    return std::nullopt;
  }
  return p_->convert(p_->atom(mime), Timeout, nullptr);
}

// The owner has to call this regularly: each INCR chunk needs another round, since the requestor's
// deletion arrives as an event.
void X11Clipboard::PollRequests() {
  if (!p_->dpy) return;
  while (xlib().XPending(p_->dpy) > 0) {
    XEvent ev;
    xlib().XNextEvent(p_->dpy, &ev);
    p_->dispatch(ev);
  }
  // Sends the answers out now, as the caller may not touch this connection again for a while.
  xlib().XFlush(p_->dpy);
}

}  // namespace vorn::platform::sdl

// Xlib's short macros must not reach a file that follows this one in a unity build.
#undef Status
#undef Bool
#undef None
#undef True
#undef False
#undef Success
#undef Always
#undef CurrentTime
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef DestroyAll
#undef CursorShape
