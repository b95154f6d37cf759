/*
 * Keeps an output supplied with mixed blocks, either from the pump's own task or from calls to
 * Fill. Each Fill first asks whether the output is silent: if so the mixer is skipped ahead by
 * elapsed time, otherwise blocks are mixed and written until the target is queued. SetOutput must
 * come first, since Fill does nothing without an output and Period divides by the sample rate it
 * sets. mu_ guards only the statistics.
 */
#include "vorn/audio/pump/pump.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/platform/platform.hpp"

namespace vorn::audio::pump {

namespace {
class platformPumpOutput final : public Output {
 public:
  explicit platformPumpOutput(std::shared_ptr<platform::AudioOutput> o) : o_(std::move(o)) {}
  void Close() override { o_->Close(); }
  int64_t Queued() override { return o_->Queued(); }
  int64_t Write(std::span<const float> s) override { return o_->Write(s); }

 private:
  std::shared_ptr<platform::AudioOutput> o_;
};
using pumpClock = std::chrono::steady_clock;
}  // namespace

std::shared_ptr<Output> PlatformOutput(std::shared_ptr<platform::AudioOutput> out) {
  return std::make_shared<platformPumpOutput>(std::move(out));
}

void Pump::SetOutput(std::shared_ptr<Output> out, Config cfg) {
  if (cfg.SampleRate <= 0) cfg.SampleRate = m_.SampleRate();
  if (cfg.Channels <= 0) cfg.Channels = 2;
  if (cfg.Block <= 0) cfg.Block = 512;
  if (cfg.Target <= 0) cfg.Target = 3;
  cfg_ = cfg;
  out_ = std::move(out);
  muted_ = dynamic_cast<MutedOutput*>(out_.get());
  running_ = dynamic_cast<RunningOutput*>(out_.get());
  primer_ = dynamic_cast<PrimedOutput*>(out_.get());
  const size_t want = size_t(cfg.Channels * cfg.Block);
  if (buf_.size() < want) buf_.assign(want, 0.0f);
  primed_ = false;
}

bool Pump::silent() {
  if (muted_) return muted_->Muted();
  if (running_) return !running_->Running();
  return false;
}

void Pump::skip() {
  auto now = pumpClock::now();
  if (quiet_ != pumpClock::time_point{}) {
    double secs = std::chrono::duration<double>(now - quiet_).count();
    double x = secs * double(cfg_.SampleRate) + frac_;
    quiet_ = now;
    // The fraction carries over so that rounding does not add up: at 44100 Hz, 5 ms is 220.5
    // frames, so 220 are skipped now and 221 after the next 5 ms.
    double whole = std::floor(x);
    frac_ = x - whole;
    m_.Skip(int64_t(whole));
  } else {
    quiet_ = now;
    m_.Skip(0);
  }
}

int64_t Pump::Fill() {
  if (!out_) return 0;
  if (silent()) {
    skip();
    primed_ = false;
    return 0;
  }
  quiet_ = {};
  frac_ = 0;
  // When an output has both capabilities, silent asks only Muted, so a stopped output can get
  // here; it then counts no underrun and does not become primed.
  const bool running = running_ ? running_->Running() : true;
  int64_t queued = out_->Queued();
  if (queued == 0 && primed_ && running && m_.Active() > 0) {
    std::lock_guard lk(mu_);
    st_.Underruns++;
  }
  const int64_t target = cfg_.Target * cfg_.Block;
  bool priming = false;
  if (!primed_ && queued < target && primer_) {
    // The last block starts with at most target - 1 frames queued, so this is the most the loop
    // can add: 1536 + 512 - 0 - 1 = 2047 with the defaults and an empty queue.
    primer_->BeginAudioPrime(target + cfg_.Block - queued - 1);
    priming = true;
  }
  struct endPrime {
    PrimedOutput* p;
    bool on;
    ~endPrime() {
      if (on) p->EndAudioPrime();
    }
  } guard{primer_, priming};
  int64_t blocks = 0;
  const std::span<float> block(buf_.data(), size_t(cfg_.Channels * cfg_.Block));
  while (queued < target) {
    auto t0 = pumpClock::now();
    m_.Mix(block);
    auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(pumpClock::now() - t0);
    int64_t accepted = out_->Write(block);
    {
      std::lock_guard lk(mu_);
      st_.Blocks++;
      total_ += d;
      st_.MixMax = std::max<int64_t>(st_.MixMax, d.count());
      st_.MixAvg = total_.count() / int64_t(st_.Blocks);
    }
    ++blocks;
    if (accepted <= 0) break;
    queued += accepted;
  }
  if (blocks > 0 && running) primed_ = true;
  return blocks;
}

Stats Pump::Stats() {
  pump::Stats s;
  {
    std::lock_guard lk(mu_);
    s = st_;
  }
  s.Dropped = m_.Commands().Dropped();
  s.Voices = m_.Active();
  return s;
}

std::chrono::nanoseconds Pump::Period() const {
  // A sixth of the queued target's duration: 512 * 3 / 48000 s is 32 ms, giving about 5.33 ms.
  double ns = double(cfg_.Block) * double(cfg_.Target) / double(cfg_.SampleRate) / 6.0 * 1e9;
  return std::max(std::chrono::nanoseconds(int64_t(ns)), std::chrono::nanoseconds(std::chrono::milliseconds(1)));
}

void Pump::Start() {
  if (stop_) return;
  stop_ = std::make_unique<mix::Signal>();
  mix::Signal* stop = stop_.get();
  task_ = std::thread([this, stop] { run(stop); });
}

void Pump::Stop() {
  if (!stop_) return;
  // The task holds a raw pointer to the signal, so it must be joined before the signal is
  // destroyed.
  stop_->Close();
  if (task_.joinable()) task_.join();
  stop_.reset();
}

void Pump::Close() {
  Stop();
  if (out_) out_->Close();
  out_.reset();
  muted_ = nullptr;
  running_ = nullptr;
  primer_ = nullptr;
}

void Pump::run(mix::Signal* stop) {
  const auto period = Period();
  auto tick = period;
  bool wasSilent = false;
  auto next = pumpClock::now() + tick;
  for (;;) {
    Fill();
    bool s = silent();
    if (s != wasSilent) {
      wasSilent = s;
      tick = s ? std::chrono::nanoseconds(std::chrono::milliseconds(250)) : period;
      next = pumpClock::now() + tick;
    }
    if (m_.Active() == 0 && m_.Commands().Len() == 0) {
      // A raise landing between the check above and this wait stays pending, so the wait returns
      // at once. Any index but 0 means stop.
      if (mix::Signal::WaitAny({&m_.Commands().Wake(), stop}) != 0) return;
      quiet_ = {};  // the idle time is not skipped later
      next = pumpClock::now() + tick;
      continue;
    }
    auto now = pumpClock::now();
    if (mix::Signal::WaitAny({stop}, next > now ? next - now : std::chrono::nanoseconds(0)) == 0) return;
    next += tick;
    // After a late pass the schedule restarts from now instead of catching up with a burst of
    // ticks.
    if (next < pumpClock::now()) next = pumpClock::now() + tick;
  }
}

}  // namespace vorn::audio::pump
