// Ogg Vorbis as a codec decoder: mono and stereo streams, registered as "vorbis".
#pragma once

#include <memory>
#include <span>

#include "vorn/audio/codec/codec.hpp"

namespace vorn::audio::codec::vorbis {

namespace internal::oggvorbis {
class Reader;
}

class Decoder final : public codec::Decoder {
 public:
  static core::errs::Result<std::unique_ptr<Decoder>> Open(std::shared_ptr<vfs::File> src);
  // Defined in the source file, where Reader is complete, as deleting it through unique_ptr
  // requires.
  ~Decoder() override;

  core::errs::Status Close() override;
  codec::Info Info() const override { return info_; }
  vfs::Counted Read(std::span<float> samples) override;
  core::errs::Status SeekFrame(int64_t frame) override;

 private:
  // Private so that decoders come from Open, which fills all three fields.
  Decoder() = default;
  std::unique_ptr<internal::oggvorbis::Reader> r_;
  // Kept beside the reader because Close acts on the file directly.
  std::shared_ptr<vfs::File> src_;
  codec::Info info_;
};

bool Match(std::span<const uint8_t> head);
codec::Format RegisteredFormat();

}  // namespace vorn::audio::codec::vorbis
