// The state of the editor's single preview and of its seeks, kept by the audio module.
// Only the module's own sources (and its tests) include this header.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "vorn/asset/artifacts.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/edit/context.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/modules/audio/audio.hpp"

namespace vorn::modules::audio {

// The largest artifact whose bytes are hashed to guard a preview.
inline constexpr int64_t kPreviewHashLimit = 67108864;
// Bytes verified and hashed per frame while a seek is proven.
inline constexpr int64_t kPreviewSlice = 131072;

// A copy of an artifact record; Data points into owner (the clip's bytes, or a private copy).
struct artifactCopy {
  asset::AudioArtifact rec;
  std::shared_ptr<const std::vector<uint8_t>> owner;
};

// The background tasks of previews and seeks: started from any thread, reaped on the main
// thread once they ended and joined all at once when the module closes, so none outlives
// it. Stream feeders of previews that were stopped wait here until they end.
class previewTasks {
 public:
  ~previewTasks() { joinAll(); }
  void start(std::function<void()> fn);
  void retireFeed(std::shared_ptr<StreamFeed> f);
  // Joins the tasks that ended and releases the feeders that ended; never waits.
  void reap();
  // Waits for every task; their owners have told them to stop.
  void joinAll();
  size_t running();

 private:
  struct task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> over;
  };
  std::mutex mu_;
  std::vector<task> tasks_;
  std::vector<std::shared_ptr<StreamFeed>> feeds_;
};

// A second stream opened at a seek's target frame, filled by its own feeder.
struct preparedStreamSeek {
  std::shared_ptr<mix::Stream> stream;
  std::shared_ptr<mix::Signal> stop;
  std::shared_ptr<mix::Signal> done;  // closed once the feeder ended and its decoder closed
  std::atomic<bool> once{false};
  core::errs::Error err;  // valid once done is closed
  int64_t origin = 0, frame = 0, loopStart = 0, loopEnd = 0;
  bool loop = false;
  int64_t initial = 0;  // frames at the start of the stream the mixer skips
  // Closes stop the first time; safe from any thread.
  void cancel();
};

// What a seek was made for; a seek whose moment no longer matches the module's is stale.
struct previewMoment {
  mix::Mixer* mixer = nullptr;
  mix::VoiceID voice;
  AssetID id{};
  uint64_t epoch = 0;
  int64_t rate = 0;  // the mixer's output rate
  bool paused = false, loop = false;
  friend bool operator==(const previewMoment&, const previewMoment&) = default;
};

struct streamSeekRequest {
  std::shared_ptr<vorn::audio::edit::Context> ctx;
  previewMoment at;
  int64_t frame = 0;
  float gain = 1;
};

struct streamSeekResult {
  std::shared_ptr<streamSeekRequest> request;
  std::shared_ptr<preparedStreamSeek> prepared;
  // Withdraws the request's after-cancel hook; true when that came before the hook ran.
  std::function<bool()> detach;
  core::errs::Error err;
};

// The result queue of one stream seek, room for one.
struct seekResultBox {
  std::mutex mu;
  std::optional<streamSeekResult> value;
};

struct pendingStreamReplacement {
  mix::VoiceID old, next;
  std::shared_ptr<preparedStreamSeek> prepared;
};

// The timeline of a stream that replaced the first one: frames from origin at rate.
struct streamSeekTimeline {
  int64_t origin = 0, rate = 0, loopStart = 0, loopEnd = 0;
  bool loop = false;
};

// One verification of a seek in progress.
struct previewSeekGuard {
  std::shared_ptr<const Clip> source;
  const Clip* sourceArtifact = nullptr;
  std::span<const uint8_t> sourceData;
  std::shared_ptr<const artifactCopy> preview;
  std::span<const uint8_t> previewData;
  std::shared_ptr<artifactCopy> artifact;  // stream seeks: with a private copy of the bytes
  std::shared_ptr<const std::vector<uint8_t>> displayed;
  std::unique_ptr<core::digest::Sha256> hash;
  std::array<uint8_t, 32> digest{};
  int64_t offset = 0;
  previewMoment at;
  int64_t frame = 0;
  bool stream = false;
};

struct previewStreamSeek {
  std::unique_ptr<previewSeekGuard> guard;
  std::shared_ptr<streamSeekRequest> request;
  std::shared_ptr<seekResultBox> result;
  std::optional<pendingStreamReplacement> pending;
  std::array<std::shared_ptr<mix::Signal>, 2> draining;
  bool blocked = false;  // never cleared
  core::errs::Error err;
};

// Opens a stream seek's decoder over the artifact's encoded bytes.
using seekOpener =
    std::function<core::errs::Result<std::unique_ptr<vorn::audio::codec::Decoder>>(std::span<const uint8_t>)>;

struct previewState {
  mix::VoiceID preview;
  std::shared_ptr<mix::Signal> previewCancel;
  std::shared_ptr<StreamFeed> feed;  // the first stream's feeder
  bool previewPaused = false;
  uint64_t previewEpoch = 0;
  int64_t previewFrames = 0;
  int64_t previewRate = 0;
  std::shared_ptr<const artifactCopy> previewArtifact;
  std::array<uint8_t, 32> previewDigest{};
  bool previewGuard = false;
  float previewGain = 0;
  bool previewLoop = false;
  std::function<void()> previewClose;
  std::shared_ptr<mix::Signal> previewDone;
  std::optional<streamSeekTimeline> previewTime;
  previewStreamSeek streamSeek;
  AssetID previewID{};
  previewTasks tasks;
  seekOpener open;  // null: sniffing by the first bytes
};

// Opens a stream at the target frame and waits until its ring holds a few frames past
// the skipped one. The decoder is closed on every way out before the feeder starts.
core::errs::Result<std::shared_ptr<preparedStreamSeek>> prepareStreamSeekDecoder(
    vorn::audio::edit::Context* ctx, const asset::AudioArtifact* art, int64_t frame, bool loop, int64_t outputRate,
    std::unique_ptr<vorn::audio::codec::Decoder> dec, previewTasks& tasks);
core::errs::Result<std::shared_ptr<preparedStreamSeek>> prepareStreamSeek(vorn::audio::edit::Context* ctx,
                                                                          const asset::AudioArtifact* art,
                                                                          int64_t frame, bool loop,
                                                                          int64_t outputRate, previewTasks& tasks,
                                                                          const seekOpener& open);

// The play parameters of every preview voice: the "ui" bus, centred, at its own speed,
// without a fade-in.
mix::PlayParams previewPlay(float gain, bool loop);

// Whether the format's first bytes fit it: "RIFF"…"WAVE" for WAV, "OggS" for Ogg.
bool previewPayloadFits(const asset::AudioArtifact& a);

}  // namespace vorn::modules::audio
