// The engine's real-time stereo software mixer. The game side (one thread) creates it,
// reserves voice handles, queues commands and pops events; the mixing side (one thread:
// the audio pump's task) calls Mix or Skip, which apply the queued commands and render.
// The two sides share only lock-free queues and atomics.
//
// Sources: Play and ReplaceStream take shared references to their Memory or Stream and
// keep them on the game side until the mixing side hands the voice's handle back, so the
// mixing thread only ever holds plain pointers and never drops a last reference.
// Commands pushed directly into the queue carry plain pointers; their sender keeps the
// source alive until the voice's end event.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/audio/mix/queue.hpp"
#include "vorn/audio/mix/ring.hpp"
#include "vorn/audio/mix/signal.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::audio::mix {

struct BusDesc {
  std::string ID;
  std::string Parent;
};

struct Config {
  int64_t SampleRate = 0;
  int64_t Channels = 0;
  int64_t Voices = 0;
  std::vector<BusDesc> Buses;
  int64_t Block = 0;
};

// A voice handle: slot index and generation; generation 0 means none.
struct VoiceID {
  uint32_t Index = 0;
  uint32_t Gen = 0;
  bool Valid() const { return Gen != 0; }
  friend bool operator==(const VoiceID&, const VoiceID&) = default;
};

// A decoded sound, shared read-only by any number of voices.
struct Memory {
  std::vector<float> PCM;
  int64_t Rate = 0;
  int64_t Channels = 0;
  int64_t LoopStart = 0;
  int64_t LoopEnd = 0;  // 0: the end of the sound
  bool Loop = false;    // loop even when the play request does not ask for it
  int64_t Frames() const { return Channels <= 0 ? 0 : int64_t(PCM.size()) / Channels; }
};

// Frames a stream's cache holds: the largest chunk at the largest step plus neighbours.
inline constexpr int64_t kStreamCacheFrames = 65552;

// A streamed sound: a ring fed by one background task and read by one voice at a time.
class Stream {
 public:
  Stream(std::shared_ptr<Ring> ring, int64_t rate, int64_t channels);
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  const std::shared_ptr<Ring> RingBuf;
  const int64_t Rate;
  const int64_t Channels;

  // Feeding task side.
  // Waits until a quarter of the ring is free, or the mixer signals space or wake;
  // false only when a stop signal fired (either may be null).
  bool WaitSpace(Signal* stop, Signal* stop2 = nullptr);
  int64_t TakeSkip() { return skipped_.exchange(0, std::memory_order_acq_rel); }
  bool Held() const { return hold_.load(std::memory_order_acquire); }
  Signal& Wake() { return wake_; }
  void SetEOF() { eof_.store(true, std::memory_order_release); }
  // (EOF is a C macro.)
  bool IsEOF() const { return eof_.load(std::memory_order_acquire); }

 private:
  friend class Mixer;
  std::atomic<bool> eof_{false};
  std::atomic<int64_t> skipped_{0};
  std::atomic<bool> hold_{false};
  Signal wake_;
  Signal space_;
  std::atomic<bool> waiting_{false};
  std::vector<float> cache_;
  int64_t start_ = 0;
  int64_t n_ = 0;
  bool inUse_ = false;
};

std::shared_ptr<Stream> NewStream(std::shared_ptr<Ring> ring, int64_t rate, int64_t channels);

struct PlayParams {
  std::shared_ptr<const mix::Memory> Memory;
  std::shared_ptr<mix::Stream> Stream;
  int64_t Bus = 0;
  float Gain = 1;
  float Pan = 0;
  float Pitch = 1;
  int32_t Priority = 0;
  bool Loop = false;
  float FadeIn = 0;  // seconds
};

enum CommandKind : uint8_t {
  CmdPlay = 1,
  CmdStop = 2,
  CmdSetGain = 3,
  CmdSetPan = 4,
  CmdSetPitch = 5,
  CmdPause = 6,
  CmdResume = 7,
  CmdSetBusGain = 8,
  CmdSetBusMute = 9,
  CmdSetBusSolo = 10,
  CmdPauseAll = 11,
  CmdResumeAll = 12,
  CmdSetBusLayer = 13,
  CmdKill = 14,
  CmdSeekMemory = 15,
  CmdReplaceStream = 16,
  CmdStopPair = 17,
};

inline constexpr uint8_t LayerUser = 0;
inline constexpr uint8_t LayerSession = 1;
inline constexpr uint8_t LayerWorld = 2;

struct Command {
  uint8_t Kind = 0;
  VoiceID Voice;
  int32_t Bus = 0;
  uint8_t Layer = 0;
  const mix::Memory* Memory = nullptr;
  mix::Stream* Stream = nullptr;
  float Gain = 0;
  float Pan = 0;
  float Pitch = 0;
  float Fade = 0;
  int32_t Priority = 0;
  bool Flag = false;
  int64_t Frame = 0;
  VoiceID Previous;
  bool Paused = false;
};

enum EventKind : uint8_t {
  EventFinished = 1,
  EventStolen = 2,
  EventRejected = 3,
  EventStarved = 4,
};

struct Event {
  uint8_t Kind = 0;
  VoiceID Voice;
};

class CommandQueue {
 public:
  CommandQueue() : q_(1024) {}
  bool Push(const Command& c);
  uint64_t Len() const { return q_.Len(); }
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  Signal& Wake() { return wake_; }

 private:
  friend class Mixer;
  Spsc<Command> q_;
  std::atomic<uint64_t> dropped_{0};
  Signal wake_;
};

class EventQueue {
 public:
  EventQueue() : q_(1024) {}
  bool Pop(Event& out) { return q_.Pop(out); }
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  friend class Mixer;
  void push(const Event& e) {
    if (!q_.Push(e)) dropped_.fetch_add(1, std::memory_order_relaxed);
  }
  Spsc<Event> q_;
  std::atomic<uint64_t> dropped_{0};
};

class Mixer {
 public:
  static core::errs::Result<std::unique_ptr<Mixer>> New(Config cfg);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  ~Mixer();

  // Only while no thread mixes.
  void SetSampleRate(int64_t rate);

  // Queries, any thread.
  int64_t SampleRate() const { return srate_.load(std::memory_order_relaxed); }
  int64_t Block() const { return cfg_.Block; }
  std::pair<int64_t, bool> Bus(std::string_view id) const;
  int64_t BusCount() const { return int64_t(buses_.size()); }
  std::pair<float, float> Meters(int64_t bus) const;
  float BusGain(int64_t bus) const;
  int32_t Active() const { return active_.load(std::memory_order_relaxed); }
  uint64_t Refused() const { return refused_.load(std::memory_order_relaxed); }
  CommandQueue& Commands() { return cmds_; }
  EventQueue& Events() { return events_; }
  bool Live(VoiceID id) const;
  bool Started(VoiceID id) const;
  float Position(VoiceID id) const;
  float VoiceGain(VoiceID id) const;
  // Frames mixed or skipped; mixing side.
  uint64_t Clock() const { return clock_; }

  // Commands, game side only.
  VoiceID Reserve();
  VoiceID Play(const PlayParams& p);
  bool Stop(VoiceID id, float fade);
  bool StopPair(VoiceID a, VoiceID b, float fade);
  bool SetGain(VoiceID id, float gain, float fade);
  bool SetPan(VoiceID id, float pan);
  bool SetPitch(VoiceID id, float pitch);
  bool Pause(VoiceID id);
  bool Resume(VoiceID id);
  bool Kill(VoiceID id);
  bool SeekMemory(VoiceID id, int64_t frame);
  VoiceID ReplaceStream(VoiceID id, const PlayParams& p, int64_t frame, bool paused);
  bool SetBusGain(int64_t bus, float gain);
  bool SetBusMute(int64_t bus, bool mute);
  bool SetBusSolo(int64_t bus, bool solo);
  bool SetBusLayer(int64_t bus, uint8_t layer, float gain, float fade);
  bool PauseAll();
  bool ResumeAll();
  // Releases the sources of voices the mixing side has finished with. Reserve does this
  // for the handles it takes; owners call it to let go of finished sounds sooner.
  void Collect();

  // Mixing side.
  void Mix(std::span<float> out);
  void Skip(int64_t frames);

 private:
  struct bus {
    std::string id;
    int64_t parent = -1;
    int64_t depth = 0;
    float user = 1, session = 1, world = 1;
    bool mute = false, solo = false, audible = true;
    float gain = 1, target = 1, delta = 0;
    int64_t ramp = 0;
    bool live = false;
    std::vector<float> acc;
    std::atomic<float> peak{0}, rms{0}, level{1};
  };
  struct handle {
    std::atomic<uint32_t> gen{1};
    std::atomic<float> pos{0};
    std::atomic<float> gain{0};
    std::atomic<bool> started{false};
    int32_t voice = -1;
  };
  struct voice {
    VoiceID id;
    uint8_t state = 0;
    const mix::Memory* mem = nullptr;
    mix::Stream* st = nullptr;
    int64_t bus = 0;
    int64_t ch = 0;
    double pos = 0, ratio = 0, step = 0;
    float pitch = 0;
    float gain = 0, target = 0, delta = 0;
    int64_t ramp = 0;
    float gl = 0, gr = 0;
    int32_t priority = 0;
    uint64_t age = 0;
    bool loop = false, stopping = false, wrapped = false;
    int64_t ls = 0, le = 0, frames = 0;
    bool starved = false;
    uint64_t starvedAt = 0;
  };

  explicit Mixer(Config cfg);
  core::errs::Status initBuses();
  bool push(const Command& c) { return cmds_.Push(c); }
  void keep(uint32_t index, const PlayParams& p);
  void drop(uint32_t index);
  VoiceID pushPlay(const Command& c, const PlayParams& p);

  // Mixing side.
  void drain();
  void apply(const Command& c);
  voice* bound(VoiceID id);
  void play(const Command& c, bool replace);
  void replace(const Command& c);
  void voiceCommand(const Command& c);
  void end(int32_t rec, uint8_t kind);
  void reject(VoiceID id);
  void release(uint32_t index);
  bool playable(const Command& c) const;
  void retarget(bus& b, float fade);
  void resolveSolo();
  void rampVoice(voice& v, float fade);
  void rampBus(bus& b, float fade);
  void chunk(float* out, int64_t n);
  bool renderMemory(voice& v, float* acc, int64_t n);
  bool renderDirect(voice& v, float* acc, int64_t n);
  bool renderStream(voice& v, float* acc, int64_t n);
  void fillCache(mix::Stream& s, double pos, double step, int64_t count);
  bool skipStream(mix::Stream& s, double x);
  bool skipVoice(voice& v, int64_t n);
  void sumBuses(float* out, int64_t n);
  void publish(voice& v);
  int64_t fadeFrames(float fade) const;

  Config cfg_;
  double rate_ = 0;
  std::atomic<int64_t> srate_{0};
  std::vector<std::unique_ptr<bus>> buses_;
  std::vector<int64_t> order_;
  std::unordered_map<std::string, int64_t> byID_;
  int64_t master_ = 0;
  std::vector<voice> voices_;
  std::vector<int32_t> freeV_;
  std::unique_ptr<handle[]> handles_;
  uint32_t handleCount_ = 0;
  Spsc<uint32_t> hfree_;
  std::vector<uint32_t> spare_;
  std::vector<uint32_t> reclaimed_;
  std::vector<std::shared_ptr<const mix::Memory>> keepMem_;
  std::vector<std::shared_ptr<mix::Stream>> keepStream_;
  CommandQueue cmds_;
  EventQueue events_;
  bool paused_ = false;
  uint64_t clock_ = 0;
  uint64_t ages_ = 0;
  std::atomic<int32_t> active_{0};
  std::atomic<uint64_t> refused_{0};
};

}  // namespace vorn::audio::mix
