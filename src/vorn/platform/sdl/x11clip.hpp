// Clipboard data of any MIME type through X11 selections, for what SDL 2 offers only as
// text. The layer keeps its own display connection and an unmapped window that owns the
// CLIPBOARD selection while one of our offers stands; PollEvents serves other programs'
// requests from it between frames (PollRequests). Reading converts the selection into a
// property of our window and waits a bounded time for the owner's answer. Transfers
// larger than one request use the INCR protocol both ways.
//
// Main thread only. Without an X display (DISPLAY unset, no XWayland) every read answers
// nothing and every offer fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform::sdl {

class X11Clipboard {
 public:
  struct Item {
    std::string Mime;
    std::vector<uint8_t> Data;
  };

  // Opens the layer's own connection to the default display; Available() tells whether
  // that worked.
  X11Clipboard();
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  bool Available() const;
  // Takes the CLIPBOARD selection with these items; the first item of a type answers
  // requests for it, and an item without bytes is listed but answers nothing. Plain-text items also answer the X11 text targets (UTF8_STRING,
  // STRING, TEXT), so every X11 program can paste them.
  bool Offer(std::vector<Item> items);
  // Forgets our offer: another owner (SDL's own text) takes over.
  void Release();
  // The types on offer, in the owner's order, without the X11 protocol targets.
  std::vector<std::string> Mimes();
  // The bytes under the type, or nothing when it is not on offer or the owner does not
  // answer in time.
  std::optional<std::vector<uint8_t>> Data(std::string_view mime);
  // Serves pending requests of other programs; called once per poll.
  void PollRequests();
  // Whether our window owns the selection right now.
  bool Owned();

  // How long a read waits for the owner.
  std::chrono::milliseconds Timeout{1000};

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

}  // namespace vorn::platform::sdl
