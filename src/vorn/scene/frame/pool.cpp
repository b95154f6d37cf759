// The render-target pool the runner's render scale draws into.
#include <algorithm>

#include "vorn/gpu/device.hpp"
#include "vorn/scene/frame/render.hpp"

namespace vorn::scene::frame {

namespace errs = core::errs;

namespace {
// Rounds up to a multiple of 64: 540 gives 603 / 64 * 64 = 576, and 64 stays 64. Small size
// changes thus keep the same texture.
int64_t targetBucketSize(int64_t v) { return v <= 0 ? 64 : (v + 63) / 64 * 64; }
}  // namespace

Pool::Pool(gpu::Device* d, gpu::TextureFormat format, std::string label)
    : dev_(d), format_(format), label_(std::move(label)) {}

// Destroys targets still in use as well, so the device must outlive the pool and no target may be
// used afterwards.
Pool::~Pool() {
  for (auto& t : all_) {
    if (!dev_) break;
    if (!t->Texture.IsZero()) dev_->DestroyTexture(t->Texture);
    if (!t->Depth.IsZero()) dev_->DestroyTexture(t->Depth);
  }
}

// Keeps the current target if its bucket and depth still fit, then tries a free one, then creates
// one. Unless it is kept, the current target goes back to the pool, even if creation then fails.
errs::Result<Target*> Pool::Resize(Target* cur, int64_t w, int64_t h, bool depth) {
  if (w <= 0 || h <= 0)
    return std::unexpected(errs::New("render.target", "render target size must be positive", errs::F("w", w), errs::F("h", h)));
  const int64_t bw = targetBucketSize(w), bh = targetBucketSize(h);
  if (cur && cur->Pool == this && cur->InUse && !cur->Depth.IsZero() == depth && cur->BucketW == bw &&
      cur->BucketH == bh) {
    cur->W = w;
    cur->H = h;
    return cur;
  }
  Return(cur);
  for (size_t i = 0; i < free_.size(); i++) {
    Target* t = free_[i];
    if (t->BucketW != bw || t->BucketH != bh || !t->Depth.IsZero() != depth) continue;
    free_.erase(free_.begin() + std::ptrdiff_t(i));
    t->InUse = true;
    t->W = w;
    t->H = h;
    return t;
  }
  if (!dev_) return std::unexpected(errs::New("render.target", "render target pool has no device"));
  gpu::TextureDesc cd;
  cd.Width = bw;
  cd.Height = bh;
  cd.Format = format_;
  cd.Label = label_;
  auto color = dev_->CreateTexture(cd);
  if (!color) return std::unexpected(color.error());
  gpu::Texture dt{};
  if (depth) {
    gpu::TextureDesc dd = cd;
    dd.Format = gpu::FormatDepth;
    dd.Label = label_ + ".depth";
    auto made = dev_->CreateTexture(dd);
    if (!made) {
      // The colour texture is not in the list yet, so nothing else would destroy it.
      dev_->DestroyTexture(*color);
      return std::unexpected(made.error());
    }
    dt = *made;
  }
  all_.push_back(std::make_unique<Target>(Target{*color, dt, w, h, bw, bh, this, true}));
  live_++;
  return all_.back().get();
}

void Pool::Return(Target* t) {
  // Ignoring a second return keeps one target from being handed to two users.
  if (!t || t->Pool != this || !t->InUse) return;
  t->InUse = false;
  free_.push_back(t);
}

// Drops the targets that were returned first; those in use are not touched.
void Pool::Trim(int64_t n) {
  while (int64_t(free_.size()) > std::max<int64_t>(n, 0)) {
    Target* t = free_.front();
    free_.erase(free_.begin());
    if (dev_) {
      dev_->DestroyTexture(t->Texture);
      if (!t->Depth.IsZero()) dev_->DestroyTexture(t->Depth);
    }
    live_--;
    std::erase_if(all_, [t](const std::unique_ptr<Target>& p) { return p.get() == t; });
  }
}

}  // namespace vorn::scene::frame
