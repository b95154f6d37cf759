/*
 * Adapts the internal Ogg Vorbis reader to the codec interface. Open creates the reader, checks
 * its format and copies the stream facts into info_, which later calls rely on. The reader counts
 * single samples while the interface counts frames, so Read converts between them. Exceptions from
 * the reader are caught in Open, Read and SeekFrame and returned as error values.
 */
#include "vorn/audio/codec/vorbis/vorbis.hpp"

#include <cstring>
#include <exception>

#include "vorn/audio/codec/vorbis/internal/oggvorbis/oggvorbis.hpp"

namespace vorn::audio::codec::vorbis {

namespace errs = vorn::core::errs;

namespace {
// Anything the stream makes the layers below fail on, reported as an error value.
errs::Error brokenStream() {
  try {
    throw;
  } catch (const std::exception& e) {
    return errs::Plain(std::string("vorbis: broken stream: ") + e.what());
  } catch (...) {
    return errs::Plain("vorbis: broken stream: unknown failure");
  }
}
}  // namespace

// The four bytes mark any Ogg page, so Ogg streams with other content match too and are left to
// Open.
bool Match(std::span<const uint8_t> h) { return h.size() >= 4 && std::memcmp(h.data(), "OggS", 4) == 0; }

codec::Format RegisteredFormat() {
  return codec::Format{"vorbis", &Match, [](std::shared_ptr<vfs::File> src) -> errs::Result<std::unique_ptr<codec::Decoder>> {
                         auto d = Decoder::Open(std::move(src));
                         if (!d) return std::unexpected(d.error());
                         return std::unique_ptr<codec::Decoder>(std::move(*d));
                       }};
}

Decoder::~Decoder() = default;

errs::Result<std::unique_ptr<Decoder>> Decoder::Open(std::shared_ptr<vfs::File> src) {
  try {
    // The reader gets a copy of the pointer because src is still needed for Close.
    auto r = internal::oggvorbis::Reader::NewReader(src);
    if (!r) return std::unexpected(errs::Plain("vorbis: " + r.error().Text(), r.error()));
    if (((*r)->Channels() != 1 && (*r)->Channels() != 2) || (*r)->SampleRate() <= 0)
      return std::unexpected(errs::Plain("vorbis: only mono and stereo streams with a positive sample rate are supported"));
    std::unique_ptr<Decoder> d(new Decoder());
    d->info_.SampleRate = (*r)->SampleRate();
    d->info_.Channels = (*r)->Channels();
    // A length below 1 is reported as -1 frames.
    d->info_.Frames = (*r)->Length() >= 1 ? (*r)->Length() : -1;
    d->r_ = std::move(*r);
    d->src_ = std::move(src);
    return d;
  } catch (...) {
    return std::unexpected(brokenStream());
  }
}

errs::Status Decoder::Close() { return src_ ? src_->Close() : errs::Status{}; }

vfs::Counted Decoder::Read(std::span<float> samples) {
  const size_t ch = size_t(info_.Channels);
  // Only whole frames are requested: 5 floats in stereo ask for 2 frames and leave the last float
  // alone.
  const size_t frames = samples.size() / ch;
  if (frames == 0) return {0, {}};
  try {
    auto got = r_->Read(samples.first(frames * ch));
    return {got.N / int64_t(ch), got.Err};
  } catch (...) {
    return {0, brokenStream()};
  }
}

errs::Status Decoder::SeekFrame(int64_t frame) {
  try {
    return r_->SetPosition(frame < 0 ? 0 : frame);
  } catch (...) {
    return std::unexpected(brokenStream());
  }
}

}  // namespace vorn::audio::codec::vorbis
