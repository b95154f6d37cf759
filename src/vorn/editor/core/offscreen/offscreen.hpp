// The base of the editor's offscreen previews (the image, material and shadow previews,
// preset thumbnails, the later audio and particle previews): a view identity of its own
// (a fresh scope of the frame runners' counter with a zero node, taken once), a pool with
// one colour target (and depth when asked) that follows the drawn size in 64-pixel
// buckets and keeps no spare target, render hooks that do nothing once the preview was
// closed, destroyed or its target replaced, and a close that gives back the renderer's
// lighting resources of the view.
//
// Rules:
// 1. Main thread only.
// 2. A hook made by Guard holds the preview weakly: a preview destroyed, closed or given
//    another target between the draw that queued the hook and the render that runs it
//    makes the hook do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::render {
class Renderer;
}
namespace vorn::render::rt {
class Pool;
struct Target;
}  // namespace vorn::render::rt

namespace vorn::editor::core::offscreen {

namespace errs = vorn::core::errs;

// Whether the renderer draws: false without one and for the null device ("null").
bool Drawing(const render::Renderer* r);

class Target {
 public:
  Target();
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // The view identity, taken on first use and kept across Close.
  render::view::ID View();
  bool HasView() const { return view_.Scope != 0; }
  // Makes the pool once (format and label) and brings the target to w × h (with depth
  // when asked) without spare targets; the first error is returned and what was made
  // stays.
  errs::Status Ensure(gpu::Device& dev, gpu::TextureFormat format, std::string_view label, int64_t w, int64_t h,
                      bool depth);
  // The current target; null before Ensure and after Close.
  render::rt::Target* Get() const;
  // Changes at every Close and whenever Ensure replaced the target.
  uint64_t Serial() const;
  // A render hook running fn only while this preview exists, is not closed and has the
  // target it has now.
  std::function<void()> Guard(std::function<void()> fn) const;
  // Releases the lighting resources of the view (as view and output; refused releases
  // are ignored), gives the target back, trims the pool and drops it. With release
  // false the view's lighting is left alone (a preview that never lit its view).
  void Close(render::Renderer* r, bool release = true);

 private:
  struct shared;
  std::shared_ptr<shared> s_;
  render::view::ID view_{};
};

}  // namespace vorn::editor::core::offscreen
