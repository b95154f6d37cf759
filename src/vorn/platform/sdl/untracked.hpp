// SDL's back ends (the X11 input method, the D-Bus session, the GL driver's configuration,
// the sound server's library) keep what they allocate when they start until the process
// ends, and are unloaded before the leak checker of sanitizer builds runs, so it cannot
// tell their memory from ours. The calls that start them hold an Untracked for their
// duration; in other builds it is empty.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vorn::platform::sdl {

struct Untracked {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler off;
#endif
};

}  // namespace vorn::platform::sdl
