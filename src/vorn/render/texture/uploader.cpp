/*
 * Validates and premultiplies pixel data and creates GPU textures from it, at once or through a
 * queue. Enqueue shares a job between the queue and the returned handle; Drain pops jobs on the
 * device's thread, runs Upload on them and publishes each result in its job. One mutex guards the
 * queue, the count and the results, and is released while a job uploads.
 */
#include "vorn/render/texture/uploader.hpp"

#include <vector>

namespace vorn::render::texture {

namespace errs = core::errs;

errs::Result<gpu::Texture> Uploader::Upload(Data& data, const UploadOptions& opt) {
  // Validation comes first because the red-byte loop below reads Pixels[4 * i] without a bounds
  // check.
  if (auto ok = data.Validate(); !ok) return std::unexpected(ok.error());
  if (data.Format != gpu::FormatR8) data.Premultiply();
  gpu::TextureDesc d;
  d.Width = data.Width;
  d.Height = data.Height;
  d.Dimension = gpu::Texture2D;
  d.Layers = 0;
  d.Format = data.Format;
  d.Mips = opt.Mips;
  d.Label = opt.Label;
  // Data keeps four bytes a pixel whatever the format; a single-channel texture takes
  // the red byte of each pixel, as the device reads one byte a pixel for it.
  std::vector<uint8_t> red;
  if (data.Format == gpu::FormatR8) {
    const size_t n = size_t(data.Width) * size_t(data.Height);
    red.resize(n);
    for (size_t i = 0; i < n; ++i) red[i] = data.Pixels[4 * i];
    d.Data = gpu::Bytes(red);
  } else {
    d.Data = gpu::Bytes(data.Pixels);
  }
  return dev_.CreateTexture(d);
}

texture::Pending Uploader::Enqueue(std::shared_ptr<Data> data, UploadOptions opt) {
  auto j = std::make_shared<detail::uploadJob>();
  j->data = std::move(data);
  j->opt = std::move(opt);
  {
    std::lock_guard lock(mu_);
    queue_.push_back(j);
    ++pending_;
  }
  // The handle locks this Uploader's mutex, so it must not be polled after the Uploader is gone.
  return texture::Pending(std::move(j), this);
}

int64_t Uploader::Pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

int64_t Uploader::Drain(int64_t budget) {
  const int64_t limit = budget > 0 ? budget : int64_t(1) << 30;
  int64_t uploaded = 0;
  while (uploaded < limit) {
    std::shared_ptr<detail::uploadJob> j;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) break;
      j = std::move(queue_.front());
      queue_.pop_front();
    }
    // The job's data is only touched here, on the device's thread, until it is published.
    gpu::Texture tex{};
    errs::Error err;
    int64_t n = 0;
    if (j->data) {
      // Counted before the outcome is known, so a failed upload uses up budget too.
      n = int64_t(j->data->Pixels.size());
      auto r = Upload(*j->data, j->opt);
      if (r)
        tex = *r;
      else
        err = r.error();
    } else {
      err = errs::New("gpu.resource", "texture data has non-positive size", errs::F("w", 0), errs::F("h", 0));
    }
    {
      std::lock_guard lock(mu_);
      // Result, flag and count change under one lock, so a poller that sees ready also sees the
      // texture or the error.
      j->tex = tex;
      j->err = err;
      j->ready = true;
      j->data.reset();
      --pending_;
    }
    uploaded += n;
  }
  return uploaded;
}

std::pair<gpu::Texture, bool> Pending::Ready() const {
  if (!j_) return {gpu::Texture{}, false};
  std::lock_guard lock(up_->mu_);
  return {j_->tex, j_->ready};
}

errs::Error Pending::Err() const {
  if (!j_) return {};
  std::lock_guard lock(up_->mu_);
  return j_->err;
}

}  // namespace vorn::render::texture
