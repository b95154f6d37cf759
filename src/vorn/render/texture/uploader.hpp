// Turns texture Data into GPU textures: Upload at once on the device's thread, or Enqueue
// from any thread and let the renderer Drain the queue once per frame within a byte
// budget; the owner of the Pending handle polls it for the texture or the error.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vorn/core/errs/errs.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::render::texture {

struct UploadOptions {
  bool Mips = false;
  std::string Label;
};

class Uploader;

namespace detail {
struct uploadJob {
  std::shared_ptr<Data> data;  // cleared once the upload has run
  UploadOptions opt;
  gpu::Texture tex{};
  core::errs::Error err;
  bool ready = false;
};
}  // namespace detail

// A queued upload. The zero Pending has no job.
class Pending {
 public:
  Pending() = default;
  // The texture and whether the job has finished (successfully or not).
  std::pair<gpu::Texture, bool> Ready() const;
  // The job's error; absent while it runs or when it succeeded.
  core::errs::Error Err() const;

 private:
  friend class Uploader;
  Pending(std::shared_ptr<detail::uploadJob> j, Uploader* up) : j_(std::move(j)), up_(up) {}
  std::shared_ptr<detail::uploadJob> j_;
  Uploader* up_ = nullptr;
};

class Uploader {
 public:
  explicit Uploader(gpu::Device& dev) : dev_(dev) {}
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  // Validates, premultiplies (colour data, in place) and creates the texture. Device thread.
  core::errs::Result<gpu::Texture> Upload(Data& data, const UploadOptions& opt);
  // Queues a job; nothing is checked until it runs. Any thread.
  texture::Pending Enqueue(std::shared_ptr<Data> data, UploadOptions opt);
  // Jobs enqueued and not yet finished. Any thread.
  int64_t Pending() const;
  // Runs queued jobs in order until the pixel bytes uploaded reach the budget (a budget of
  // 0 or less means 1 GiB); the first job always runs. Device thread.
  int64_t Drain(int64_t budget);

 private:
  friend class texture::Pending;
  gpu::Device& dev_;
  mutable std::mutex mu_;
  std::deque<std::shared_ptr<detail::uploadJob>> queue_;
  int64_t pending_ = 0;
};

}  // namespace vorn::render::texture
