// The GPU device that goes with a window of this platform.
#pragma once

#include <memory>

#include "vorn/core/log/log.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/platform/platform.hpp"

namespace vorn::platform::sdl {

// The OpenGL 3.3 device on the window's context; the null device when there is no window
// of this platform (a headless run) or when the OpenGL device cannot start on it, in
// which case a boot-log line "gl" and an error log line say why.
std::unique_ptr<gpu::Device> OpenDevice(platform::Window* w, bool debug, std::shared_ptr<core::log::Logger> logger);

}  // namespace vorn::platform::sdl
