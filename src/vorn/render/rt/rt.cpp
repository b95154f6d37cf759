/*
 * Recycles textures through a free list that is searched in order. Acquire takes a matching target
 * from it and creates textures when none matches, Release puts the target back with its textures
 * alive, and Trim or the destructor destroys them. all_ owns the records while free_ borrows
 * pointers to them, so a target being destroyed must leave both lists.
 */
#include "vorn/render/rt/rt.hpp"

#include <algorithm>

namespace vorn::render::rt {

namespace errs = core::errs;

texture::Region Target::Region() const {
  return texture::Whole(Texture, BucketW, BucketH).Sub(0, 0, W, H);
}

Pool::Pool(gpu::Device& dev, gpu::TextureFormat format, std::string label)
    : dev_(dev), format_(format), label_(std::move(label)), depthLabel_(label_ + ".depth") {}

Pool::~Pool() {
  // The target records die with the pool, so their textures go too, in use or not.
  for (const auto& t : all_) {
    dev_.DestroyTexture(t->Texture);
    if (t->HasDepth()) dev_.DestroyTexture(t->Depth);
  }
}

errs::Result<Target*> Pool::Acquire(int64_t w, int64_t h, bool depth) {
  // This test must come before the rounding: Bucket turns 0 or -5 into 64, which would pass as a
  // valid size.
  if (w <= 0 || h <= 0)
    return std::unexpected(
        errs::New("render.target", "render target size must be positive", errs::F("w", w), errs::F("h", h)));
  const int64_t bw = Bucket(w), bh = Bucket(h);
  for (size_t i = 0; i < free_.size(); ++i) {
    Target* t = free_[i];
    // 100 × 30 and 120 × 50 both round to 128 × 64 and can share a target; among several matches
    // the earliest release wins.
    if (t->BucketW != bw || t->BucketH != bh || t->HasDepth() != depth) continue;
    free_.erase(free_.begin() + std::ptrdiff_t(i));
    t->W = w;
    t->H = h;
    t->inUse_ = true;
    return t;
  }
  gpu::TextureDesc cd;
  cd.Width = bw;
  cd.Height = bh;
  cd.Format = format_;
  cd.Label = label_;
  auto color = dev_.CreateTexture(cd);
  if (!color) return std::unexpected(color.error());
  gpu::Texture dt{};
  if (depth) {
    gpu::TextureDesc dd = cd;
    dd.Format = gpu::FormatDepth;
    dd.Label = depthLabel_;
    auto made = dev_.CreateTexture(dd);
    if (!made) {
      // The colour texture is not in all_ yet, so nothing else would destroy it.
      dev_.DestroyTexture(*color);
      return std::unexpected(made.error());
    }
    dt = *made;
  }
  auto t = std::make_unique<Target>();
  t->Texture = *color;
  t->Depth = dt;
  t->W = w;
  t->H = h;
  t->BucketW = bw;
  t->BucketH = bh;
  t->pool_ = this;
  t->inUse_ = true;
  all_.push_back(std::move(t));
  ++live_;
  return all_.back().get();
}

errs::Result<Target*> Pool::Resize(Target* cur, int64_t w, int64_t h, bool depth) {
  // The positive-size test is needed because Bucket(0) is 64 and would match a small target.
  if (cur != nullptr && cur->pool_ == this && cur->inUse_ && cur->HasDepth() == depth && cur->BucketW == Bucket(w) &&
      cur->BucketH == Bucket(h) && w > 0 && h > 0) {
    cur->W = w;
    cur->H = h;
    return cur;
  }
  // cur is given up first, so if Acquire then fails the caller no longer holds cur either.
  Release(cur);
  return Acquire(w, h, depth);
}

void Pool::Release(Target* t) {
  // This reads t, so t must not be a target that Trim has already destroyed.
  if (t == nullptr || t->pool_ != this || !t->inUse_) return;
  t->inUse_ = false;
  free_.push_back(t);
}

void Pool::Trim(int64_t n) {
  n = std::max<int64_t>(n, 0);
  while (int64_t(free_.size()) > n) {
    Target* t = free_.front();
    free_.erase(free_.begin());
    dev_.DestroyTexture(t->Texture);
    if (t->HasDepth()) dev_.DestroyTexture(t->Depth);
    --live_;
    // Erasing from all_ frees the record, so it comes after the last read of t's textures.
    std::erase_if(all_, [t](const std::unique_ptr<Target>& p) { return p.get() == t; });
  }
}

}  // namespace vorn::render::rt
