// The game's sound on the web: the mixed frames go to the page's audio worker
// (audio-worker-host.js), which runs the audio reactor in an audio worklet. The worker
// starts asynchronously and only after a user gesture does the browser play it; until
// then, and in a browser without audio worklets, frames are taken at the device's pace
// and dropped, so the game's audio clock runs as it would with a device.
#if defined(__EMSCRIPTEN__)

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "vorn/platform/web/web.hpp"

namespace vorn::platform::web {

// Starts the page's audio output at the rate; the output object is kept by the page
// under the number returned (0: none will come).
EM_JS(int, vorn_web_audio_open, (int rate), {
  if (typeof globalThis.vornStartAudio !== "function") return 0;
  const outs = (globalThis.vornAudioOutputs = globalThis.vornAudioOutputs || { next: 1 });
  const id = outs.next++;
  outs[id] = null;
  globalThis.vornStartAudio(globalThis.vornAudioWorkerConfig || null, rate)
    .then((o) => {
      if (!(id in outs)) {
        if (o) o.close();
        return;
      }
      outs[id] = o;
      if (o && globalThis.vornAudioMutePending !== undefined) o.setMuted(globalThis.vornAudioMutePending);
    })
    .catch((e) => console.warn("the game's audio cannot start:", e));
  // The loader's mute button works through this, before and after the output is up.
  globalThis.vornAudioMute = function (m) {
    const o = outs[id];
    if (m === undefined) return o ? o.muted() : globalThis.vornAudioMutePending === true || globalThis.vornSoundDefault === false;
    globalThis.vornAudioMutePending = !!m;
    if (o) o.setMuted(!!m);
    return !!m;
  };
  return id;
});

// Hands n interleaved stereo frames to the output once it is up; false while it is not.
EM_JS(int, vorn_web_audio_push, (int id, const float* samples, int n), {
  const outs = globalThis.vornAudioOutputs;
  const o = outs && outs[id];
  if (!o) return 0;
  o.push(HEAPF32.slice(samples >> 2, (samples >> 2) + n * 2));
  return 1;
});

EM_JS(void, vorn_web_audio_pause, (int id, int paused), {
  const outs = globalThis.vornAudioOutputs;
  const o = outs && outs[id];
  if (o && o.setPaused) o.setPaused(!!paused);
});

EM_JS(void, vorn_web_audio_close, (int id), {
  const outs = globalThis.vornAudioOutputs;
  if (!outs || !(id in outs)) return;
  const o = outs[id];
  delete outs[id];
  if (o) o.close();
});

namespace {

class webAudio final : public AudioOutput {
 public:
  webAudio(AudioSpec spec, std::function<double()> now) : spec_(spec), now_(std::move(now)) {
    id_ = vorn_web_audio_open(int(spec_.SampleRate));
    start_ = now_();
  }
  ~webAudio() override { Close(); }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (id_ != 0) vorn_web_audio_close(id_);
  }
  void Pause(bool paused) override {
    if (paused == paused_) return;
    settle();
    paused_ = paused;
    if (id_ != 0) vorn_web_audio_pause(id_, paused ? 1 : 0);
  }
  // Frames written and not yet played, by the device's clock: the worklet plays at the
  // context's rate from the moment frames arrive.
  int64_t Queued() override {
    settle();
    return queued_;
  }
  AudioSpec Spec() const override { return spec_; }
  int64_t Write(std::span<const float> samples) override {
    if (closed_) return 0;
    const int64_t frames = int64_t(samples.size()) / spec_.Channels;
    if (frames <= 0) return 0;
    settle();
    if (id_ != 0 && spec_.Channels == 2) vorn_web_audio_push(id_, samples.data(), int(frames));
    queued_ += frames;
    return frames;
  }

 private:
  // Takes the frames played since the last look from the queue; a queue that ran dry
  // starts its clock again at the next write.
  void settle() {
    const double t = now_();
    if (!paused_) {
      played_ += (t - start_) * double(spec_.SampleRate);
      const auto whole = int64_t(played_);
      played_ -= double(whole);
      queued_ = std::max<int64_t>(0, queued_ - whole);
      if (queued_ == 0) played_ = 0;
    }
    start_ = t;
  }

  AudioSpec spec_;
  std::function<double()> now_;
  int id_ = 0;
  double start_ = 0, played_ = 0;
  int64_t queued_ = 0;
  bool paused_ = false, closed_ = false;
};

}  // namespace

std::shared_ptr<AudioOutput> newWebAudio(const AudioSpec& want, std::function<double()> now) {
  AudioSpec s = want.WithDefaults();
  // The worklet renders interleaved stereo.
  s.Channels = 2;
  return std::make_shared<webAudio>(s, std::move(now));
}

}  // namespace vorn::platform::web

#endif  // __EMSCRIPTEN__
