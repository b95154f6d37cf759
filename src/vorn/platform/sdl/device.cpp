/*
 * Picks the GPU device for a window: OpenGL 3.3 when the window has a native handle and the device
 * starts, else the null device, so callers get a device in each of these cases.
 */
#include "vorn/platform/sdl/device.hpp"

#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/platform/sdl/sdl.hpp"

namespace vorn::platform::sdl {

std::unique_ptr<gpu::Device> OpenDevice(platform::Window* w, bool debug, std::shared_ptr<core::log::Logger> logger) {
  auto* win = dynamic_cast<Window*>(w);
  // The cast gives null for a null w as well as for another window type.
  if (!win || !win->Handle()) return std::make_unique<gpu::null::Device>();
  auto dev = gpu::gl33::Device::New([win](const char* name) { return win->GLProcAddress(name); }, debug, logger);
  if (dev) return std::move(*dev);
  const std::string why = dev.error().Text();
  Boot("gl", "device failed: " + why + "; drawing nothing");
  if (logger) logger->Log("gpu", core::log::Level::ERROR, "OpenGL device failed, using the null device",
                          core::log::F("err", why));
  return std::make_unique<gpu::null::Device>();
}

}  // namespace vorn::platform::sdl
