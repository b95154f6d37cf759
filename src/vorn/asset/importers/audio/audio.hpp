// The audio importer: a WAV, Ogg Vorbis or MP3 source becomes one audio artifact
// ("VNAU") that keeps the encoded file itself with its layout, loop points, gain, bus and
// whether the runtime streams it. MP3 is converted to Ogg Vorbis by the outside program
// ffmpeg, run with a time limit and a cap on what it may print.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/pipeline/importer.hpp"

namespace vorn::audio::codec {
class Decoder;
}
namespace vorn::audio::edit {
class Context;
}

namespace vorn::asset::importers::audio {

// The sample rates a sound may have, in Hz; others are refused at import.
inline constexpr int64_t kMinSampleRate = 8000;
inline constexpr int64_t kMaxSampleRate = 384000;

class Importer final : public pipeline::Importer {
 public:
  // The converter program; empty: "ffmpeg" on the executable search path.
  std::string FFmpeg;
  // Refuses every conversion through an outside program.
  bool DisableExternal = false;
  // How long a conversion may run, and how many bytes of output (each of standard
  // output and standard error) are kept before it is stopped.
  std::chrono::milliseconds Limit{std::chrono::seconds(120)};
  int64_t MaxOutput = int64_t(256) << 20;

  ImportSettings Defaults() const override;
  std::vector<std::string> Extensions() const override { return {".wav", ".ogg", ".mp3"}; }
  std::string ID() const override { return "audio"; }
  core::errs::Result<std::shared_ptr<pipeline::Result>> Import(const pipeline::ImportContext& ctx) override;
  int64_t Version() const override { return 1; }
  pipeline::Capabilities Offers() const override { return {.GuardedMetadataPreview = true}; }

  // The guarded preview of candidate metadata: whether it must take the guarded path
  // (a WAV or Ogg source whose metadata carries an edit or another version).
  core::errs::Result<bool> GuardedMetadataCandidate(std::string_view path, std::string_view meta) const override;
  // Renders an edited sound (or imports plainly under candidate metadata without an
  // edit) for an indexed source, writing nothing. ctx.ID, ctx.Path and ctx.Source name
  // the indexed asset; cancel is observed throughout.
  core::errs::Result<std::shared_ptr<pipeline::Result>> PreviewGuardedMetadata(vorn::audio::edit::Context* cancel,
                                                                               const pipeline::ImportContext* ctx,
                                                                               std::string_view meta);
  // The pipeline's guarded preview: the same, cancelled when stop is.
  core::errs::Result<std::shared_ptr<pipeline::Result>> PreviewGuardedMetadata(std::stop_token stop,
                                                                               const pipeline::ImportContext& ctx,
                                                                               std::string_view meta) override;

  // The Ogg Vorbis bytes made from MP3 bytes.
  core::errs::Result<std::vector<uint8_t>> convert(std::span<const uint8_t> mp3) const;
};

// Whether an artifact of that size, frame count and rate is streamed under the settings'
// "stream" value.
bool streamed(const ImportSettings& s, int64_t size, int64_t frames, int64_t rate);

// Whether the bytes carry the signature of that codec ("wav" or "ogg", any case).
bool editedSourceMatchesCodec(std::span<const uint8_t> src, std::string_view codec);
// A 32-bit float WAV file of the decoder's frames (allocated once at its final size).
core::errs::Result<std::vector<uint8_t>> encodeEditedPreviewWAV(vorn::audio::codec::Decoder* d, int64_t rate,
                                                                int64_t channels, int64_t frames);

// The frame count of a decoder that does not state it: reads the whole sound, then seeks
// back to frame 0.
core::errs::Result<int64_t> count(vorn::audio::codec::Decoder& d, int64_t channels);

}  // namespace vorn::asset::importers::audio
