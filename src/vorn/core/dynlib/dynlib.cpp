#include "vorn/core/dynlib/dynlib.hpp"

#include <dlfcn.h>

#include <cstring>

namespace vorn::core::dynlib {

static_assert(sizeof(void*) == sizeof(void (*)()), "function pointers are stored as data pointers");

std::string Open(std::span<const char* const> files, std::span<const Symbol> symbols) {
  void* lib = nullptr;
  const char* opened = "";
  std::string why;
  for (const char* f : files) {
    // Bound at once: a library that lacks one of its own dependencies fails here, not
    // at a call in the middle of a frame.
    lib = ::dlopen(f, RTLD_NOW | RTLD_LOCAL);
    if (lib) {
      opened = f;
      break;
    }
    const char* e = ::dlerror();
    if (!why.empty()) why += "; ";
    why += e ? e : f;
  }
  if (!lib) return why.empty() ? "no library to open" : why;
  for (const Symbol& s : symbols) {
    void* fn = ::dlsym(lib, s.Name);
    if (!fn) {
      ::dlclose(lib);
      return std::string(opened) + " has no function " + s.Name;
    }
    std::memcpy(s.Slot, &fn, sizeof fn);
  }
  return "";
}

}  // namespace vorn::core::dynlib
