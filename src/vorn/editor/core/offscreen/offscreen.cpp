/*
 * Keeps the pool, the target and a serial in one shared block, which queued hooks hold only
 * weakly. Ensure raises the serial when the pool returns another target and Close raises it each
 * time, so a hook can compare what it stored with the current values before it runs.
 */
#include "vorn/editor/core/offscreen/offscreen.hpp"

#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"

namespace vorn::editor::core::offscreen {

struct Target::shared {
  std::unique_ptr<render::rt::Pool> pool;
  render::rt::Target* target = nullptr;
  uint64_t serial = 1;
};

bool Drawing(const render::Renderer* r) { return r != nullptr && r->Caps().Renderer != "null"; }

Target::Target() : s_(std::make_shared<shared>()) {}
Target::~Target() {
  // The pool's textures go with it; hooks still queued find the preview gone.
  if (s_->pool && s_->target) s_->pool->Release(s_->target);
}

render::view::ID Target::View() {
  if (view_.Scope == 0) view_ = {scene::frame::NextIdentity(), {}};
  return view_;
}

errs::Status Target::Ensure(gpu::Device& dev, gpu::TextureFormat format, std::string_view label, int64_t w, int64_t h,
                            bool depth) {
  if (!s_->pool) s_->pool = std::make_unique<render::rt::Pool>(dev, format, std::string(label));
  auto t = s_->pool->Resize(s_->target, w, h, depth);
  if (!t) return std::unexpected(t.error());
  // Going from 100 x 50 to 110 x 60 stays within the 128 x 64 bucket, so the pointer and serial
  // stay and earlier hooks still run.
  if (*t != s_->target) {
    s_->target = *t;
    ++s_->serial;
  }
  s_->pool->Trim(0);
  return {};
}

render::rt::Target* Target::Get() const { return s_->target; }
uint64_t Target::Serial() const { return s_->serial; }

std::function<void()> Target::Guard(std::function<void()> fn) const {
  return [w = std::weak_ptr<shared>(s_), serial = s_->serial, target = s_->target, fn = std::move(fn)] {
    auto s = w.lock();
    // The pointer alone would not be enough, since a new target can get the address of a freed
    // one.
    if (!s || s->serial != serial || s->target != target || target == nullptr) return;
    fn();
  };
}

void Target::Close(render::Renderer* r, bool release) {
  ++s_->serial;
  if (r != nullptr && release && view_.Scope != 0) (void)r->ReleaseLightingView(view_, view_);
  if (s_->pool) {
    if (s_->target) s_->pool->Release(s_->target);
    s_->pool->Trim(0);
    s_->pool.reset();
  }
  s_->target = nullptr;
}

}  // namespace vorn::editor::core::offscreen
