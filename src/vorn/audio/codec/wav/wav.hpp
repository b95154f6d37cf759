// RIFF WAVE decoding: 8/16/24/32-bit integer and 32-bit float samples, mono or stereo,
// with the first loop of a "smpl" chunk. Reached through the codec registry.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "vorn/audio/codec/codec.hpp"

namespace vorn::audio::codec::wav {

class Decoder final : public codec::Decoder, public codec::Looper {
 public:
  static core::errs::Result<std::unique_ptr<Decoder>> Open(std::shared_ptr<vfs::File> src);

  core::errs::Status Close() override;
  codec::Info Info() const override { return info_; }
  vfs::Counted Read(std::span<float> samples) override;
  core::errs::Status SeekFrame(int64_t frame) override;
  std::tuple<int64_t, int64_t, bool> Loop() const override { return {loopS_, loopE_, loop_}; }

 private:
  std::shared_ptr<vfs::File> r_;
  codec::Info info_;
  bool float_ = false;
  int64_t bytes_ = 0;
  int64_t frame_ = 0;
  int64_t dataOff_ = 0;
  int64_t pos_ = 0;
  int64_t loopS_ = 0, loopE_ = 0;
  bool loop_ = false;
  std::vector<uint8_t> raw_;
};

bool Match(std::span<const uint8_t> head);
codec::Format RegisteredFormat();

}  // namespace vorn::audio::codec::wav
