// Shared libraries opened the first time they are needed instead of linked: the desktop
// platform's SDL 2 (with the sound, Wayland and X11 libraries it pulls in), Xlib and
// libdbus, the updater's TLS library and the SVG reader's libexpat. Commands that never
// open a window, an audio device or an https connection nor read an SVG file (check,
// headless runs, most imports) then map none of them.
//
// Each library's functions sit in a table of pointers declared from the library's own
// header (decltype of the function, an X-macro list of names), filled here by name. A
// library stays loaded for the rest of the process once opened.
#pragma once

#include <span>
#include <string>

namespace vorn::core::dynlib {

// One function to look up: its exported name and the table slot (a function pointer)
// that receives it.
struct Symbol {
  const char* Name;
  void* Slot;
};

// Opens the first of files that loads and fills every slot. Returns "" when all were
// found, else why not: the loader's message for the files tried, or the name of a
// function the library lacks (then no slot is trusted and the caller must not call any).
std::string Open(std::span<const char* const> files, std::span<const Symbol> symbols);

}  // namespace vorn::core::dynlib

// The table of a library's functions from an X-macro list of their names; every entry is
// declared with the type of the function the library's header declares.
#define VORN_DYNLIB_MEMBER(name) decltype(&::name) name = nullptr;
// The lookup list for Open from a table object t.
#define VORN_DYNLIB_SYMBOL(name) ::vorn::core::dynlib::Symbol{#name, &t.name},
