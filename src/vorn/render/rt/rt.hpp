// Reusable offscreen colour targets with optional depth. A pool belongs to one device, one
// colour format and one label; sizes are rounded up to 64-pixel buckets, so targets of
// nearby sizes are shared.
//
// Rules:
//  1. A target is in use or in its pool's free list, never both; only the pool's own
//     targets enter its free list.
//  2. Targets have stable addresses while the pool lives; Trim and Close destroy free
//     targets only, so a target in use outlives both. Destroying the pool destroys every
//     target's textures.
//  3. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render::rt {

class Pool;

struct Target {
  gpu::Texture Texture{};  // BucketW × BucketH
  gpu::Texture Depth{};    // the same size, or zero
  int64_t W = 0;           // the size last asked for
  int64_t H = 0;
  int64_t BucketW = 0;
  int64_t BucketH = 0;

  // The used W × H corner of the colour texture.
  texture::Region Region() const;
  bool HasDepth() const { return Depth.Gen != 0; }

 private:
  friend class Pool;
  rt::Pool* pool_ = nullptr;
  bool inUse_ = false;
};

// (max(n, 1) + 63) / 64 × 64.
constexpr int64_t Bucket(int64_t n) { return ((n < 1 ? 1 : n) + 63) / 64 * 64; }

class Pool {
 public:
  Pool(gpu::Device& dev, gpu::TextureFormat format, std::string label);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // "render.target" "render target size must be positive" (fields w, h) for a
  // non-positive size.
  core::errs::Result<Target*> Acquire(int64_t w, int64_t h, bool depth);
  // Keeps cur when it is this pool's, in use, with the same depth presence and buckets
  // (only W and H change); otherwise releases it and acquires.
  core::errs::Result<Target*> Resize(Target* cur, int64_t w, int64_t h, bool depth);
  // Anything not in use in this pool is ignored.
  void Release(Target* t);
  // Destroys free targets from the front of the free list until at most n are left.
  void Trim(int64_t n);
  int64_t Live() const { return live_; }
  int64_t Free() const { return int64_t(free_.size()); }
  void Close() { Trim(0); }
  gpu::TextureFormat Format() const { return format_; }

 private:
  gpu::Device& dev_;
  gpu::TextureFormat format_;
  std::string label_;
  std::string depthLabel_;
  std::vector<std::unique_ptr<Target>> all_;  // every target the pool made and has not destroyed
  std::vector<Target*> free_;
  int64_t live_ = 0;
};

}  // namespace vorn::render::rt
