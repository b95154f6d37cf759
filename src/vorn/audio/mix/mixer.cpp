// Construction, the bus graph, handles and the game side's command methods.
#include "vorn/audio/mix/mixer.hpp"

#include <algorithm>

#include "vorn/core/check/check.hpp"

namespace vorn::audio::mix {

namespace errs = vorn::core::errs;

// Any channel count other than 2 is treated as mono. The cache is sized from the member, which
// already holds the corrected count, and not from the parameter.
Stream::Stream(std::shared_ptr<Ring> ring, int64_t rate, int64_t channels)
    : RingBuf(std::move(ring)), Rate(rate), Channels(channels == 2 ? 2 : 1) {
  cache_.assign(size_t(Channels * kStreamCacheFrames), 0.0f);
}

std::shared_ptr<Stream> NewStream(std::shared_ptr<Ring> ring, int64_t rate, int64_t channels) {
  return std::make_shared<Stream>(std::move(ring), rate, channels);
}

// Returns true after one space or wake signal without measuring the ring again, so the feeding
// task must cope with less than a quarter being free. A pending stop wins even when there is room.
bool Stream::WaitSpace(Signal* stop, Signal* stop2) {
  // Set before the ring is measured, so that space freed after the measurement finds the waiter
  // already announced. In the opposite order that signal could be missed.
  waiting_.store(true, std::memory_order_seq_cst);
  for (;;) {
    if ((stop && stop->Pending()) || (stop2 && stop2->Pending())) {
      waiting_.store(false);
      return false;
    }
    if (RingBuf->Free() >= RingBuf->Cap() / 4) break;
    // The result is the position in this list: 0 is space, 1 is wake, and 2 or 3 is one of the
    // stop signals.
    int got = Signal::WaitAny({&space_, &wake_, stop, stop2});
    if (got >= 2) {
      waiting_.store(false);
      return false;
    }
    if (got == 1) wake_.Raise();  // leave the wake for the held-stream wait that follows
    break;
  }
  waiting_.store(false, std::memory_order_seq_cst);
  return true;
}

// A full queue loses the command and counts it, and the caller learns of it only through the
// return value. The wake follows the push so that a woken consumer can find the command.
bool CommandQueue::Push(const Command& c) {
  if (!q_.Push(c)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  wake_.Raise();
  return true;
}

// The handle ring gets four slots per voice, rounded up to a power of two: 50 voices give 200,
// hence 256. It reads cfg_, which is declared before it and so is already initialised.
Mixer::Mixer(Config cfg) : cfg_(std::move(cfg)), hfree_(std::bit_ceil(uint64_t(std::max<int64_t>(cfg_.Voices, 1)) * 4)) {}

Mixer::~Mixer() = default;

// Defaults and limits are applied before construction, because the constructor sizes the handle
// ring from the voice count. Zero channels means stereo, and a block is cut to 4096 frames at
// most.
errs::Result<std::unique_ptr<Mixer>> Mixer::New(Config cfg) {
  if (cfg.SampleRate <= 0) return std::unexpected(errs::Plain("mix: the sample rate must be positive"));
  if (cfg.Channels != 0 && cfg.Channels != 2) return std::unexpected(errs::Plain("mix: the output must be stereo"));
  cfg.Channels = 2;
  if (cfg.Voices <= 0) cfg.Voices = 64;
  if (cfg.Block <= 0) cfg.Block = 512;
  if (cfg.Block > 4096) cfg.Block = 4096;
  if (cfg.Buses.empty()) cfg.Buses.push_back(BusDesc{"master", ""});
  std::unique_ptr<Mixer> m(new Mixer(std::move(cfg)));
  m->rate_ = double(m->cfg_.SampleRate);
  m->srate_.store(m->cfg_.SampleRate);
  if (auto st = m->initBuses(); !st) return std::unexpected(st.error());
  m->voices_.assign(size_t(m->cfg_.Voices), voice{});
  m->freeV_.reserve(size_t(m->cfg_.Voices));
  // Filled from the highest index down, which leaves voice 0 at the back of the list.
  for (int64_t i = m->cfg_.Voices - 1; i >= 0; --i) m->freeV_.push_back(int32_t(i));
  m->handleCount_ = uint32_t(m->hfree_.Slots());
  m->handles_ = std::make_unique<handle[]>(m->handleCount_);
  // Pushing to this ring is otherwise the mixing side's part, so it has to be filled before any
  // thread mixes.
  for (uint32_t i = 0; i < m->handleCount_; ++i) m->hfree_.Push(i);
  m->spare_.reserve(m->handleCount_);
  m->reclaimed_.reserve(m->handleCount_);
  m->keepMem_.resize(m->handleCount_);
  m->keepStream_.resize(m->handleCount_);
  return m;
}

// Builds the graph in passes: ids first, so a bus may name a parent declared after it, then
// parents and the single root, then depths and the processing order.
errs::Status Mixer::initBuses() {
  const auto& descs = cfg_.Buses;
  for (size_t i = 0; i < descs.size(); ++i) {
    if (descs[i].ID.empty()) return std::unexpected(errs::Plain("mix: a bus needs an id"));
    if (byID_.contains(descs[i].ID))
      return std::unexpected(errs::Plain("mix: bus " + descs[i].ID + " is declared twice"));
    byID_[descs[i].ID] = int64_t(i);
  }
  int64_t root = -1;
  for (size_t i = 0; i < descs.size(); ++i) {
    auto b = std::make_unique<bus>();
    b->id = descs[i].ID;
    b->acc.assign(size_t(2 * cfg_.Block), 0.0f);
    if (!descs[i].Parent.empty()) {
      auto it = byID_.find(descs[i].Parent);
      if (it == byID_.end())
        return std::unexpected(
            errs::Plain("mix: bus " + descs[i].ID + " has an unknown parent " + descs[i].Parent));
      b->parent = it->second;
    } else if (root >= 0) {
      return std::unexpected(
          errs::Plain("mix: buses " + descs[size_t(root)].ID + " and " + descs[i].ID + " both have no parent"));
    } else {
      root = int64_t(i);
    }
    buses_.push_back(std::move(b));
  }
  if (root < 0) return std::unexpected(errs::Plain("mix: there is no master bus without a parent"));
  master_ = root;
  const int64_t count = int64_t(buses_.size());
  // Counts the steps up to the root. Without a cycle a chain has fewer steps than there are buses,
  // so exceeding the count proves a loop. With three buses where two name each other as parent,
  // the fourth step fails.
  for (auto& b : buses_) {
    int64_t depth = 0;
    for (int64_t p = b->parent; p >= 0; p = buses_[size_t(p)]->parent) {
      if (++depth > count) return std::unexpected(errs::Plain("mix: bus " + b->id + " is part of a cycle"));
    }
    b->depth = depth;
  }
  order_.resize(size_t(count));
  for (int64_t i = 0; i < count; ++i) order_[size_t(i)] = i;
  // Deepest first, so a bus comes before its parent. For master, music under master and drums
  // under music, the order is drums, music, master. Buses of equal depth keep their declared
  // order.
  std::stable_sort(order_.begin(), order_.end(),
                   [&](int64_t a, int64_t b) { return buses_[size_t(a)]->depth > buses_[size_t(b)]->depth; });
  return {};
}

void Mixer::SetSampleRate(int64_t rate) {
  if (rate <= 0) return;
  rate_ = double(rate);
  cfg_.SampleRate = rate;
  srate_.store(rate);
  for (auto& v : voices_) {
    if (v.state == 0) continue;
    int64_t src = v.mem ? v.mem->Rate : v.st ? v.st->Rate : 0;
    // Source frames per output frame: a 44100 Hz sound on a 48000 Hz output gives 0.91875, and
    // pitch 2 doubles the step to 1.8375. Voices in use need this again because the value was
    // derived from the old rate.
    v.ratio = double(src) / rate_;
    v.step = double(v.pitch) * v.ratio;
  }
}

std::pair<int64_t, bool> Mixer::Bus(std::string_view id) const {
  auto it = byID_.find(std::string(id));
  if (it == byID_.end()) return {0, false};
  return {it->second, true};
}

// The two values are loaded separately, so a pair read during mixing may come from different
// updates.
std::pair<float, float> Mixer::Meters(int64_t b) const {
  if (b < 0 || b >= BusCount()) return {0, 0};
  return {buses_[size_t(b)]->peak.load(std::memory_order_relaxed), buses_[size_t(b)]->rms.load(std::memory_order_relaxed)};
}

float Mixer::BusGain(int64_t b) const {
  if (b < 0 || b >= BusCount()) return 0;
  return buses_[size_t(b)]->level.load(std::memory_order_relaxed);
}

// The generation tells a current handle from a stale one whose slot has been handed out again. The
// index is tested before it is used on the array.
bool Mixer::Live(VoiceID id) const {
  return id.Gen != 0 && id.Index < handleCount_ && handles_[id.Index].gen.load(std::memory_order_acquire) == id.Gen;
}

// The generation is read again after the flag, since the slot may pass to another voice between
// the loads and the flag would then belong to that one.
bool Mixer::Started(VoiceID id) const {
  if (!Live(id)) return false;
  bool s = handles_[id.Index].started.load(std::memory_order_acquire);
  return s && handles_[id.Index].gen.load(std::memory_order_acquire) == id.Gen;
}

float Mixer::Position(VoiceID id) const {
  return Live(id) ? handles_[id.Index].pos.load(std::memory_order_relaxed) : 0.0f;
}

float Mixer::VoiceGain(VoiceID id) const {
  return Live(id) ? handles_[id.Index].gain.load(std::memory_order_relaxed) : 0.0f;
}

// Releases the references on the game side, so if one is the last, the sound is freed on this
// thread and not on the mixing thread.
void Mixer::drop(uint32_t index) {
  keepMem_[index].reset();
  keepStream_[index].reset();
}

void Mixer::keep(uint32_t index, const PlayParams& p) {
  keepMem_[index] = p.Memory;
  keepStream_[index] = p.Stream;
}

// Emptied handles are parked in reclaimed_ because this side may only take from the ring, not put
// back into it.
void Mixer::Collect() {
  uint32_t idx;
  while (hfree_.Pop(idx)) {
    drop(idx);
    reclaimed_.push_back(idx);
  }
}

// Tries handles whose command never reached the queue, then collected ones, oldest first, then the
// ring. Only a handle straight from the ring may still hold its last sources, so only that path
// drops them. When all are in use it counts a refusal and returns an id with generation 0.
VoiceID Mixer::Reserve() {
  uint32_t idx;
  if (!spare_.empty()) {
    idx = spare_.back();
    spare_.pop_back();
  } else if (!reclaimed_.empty()) {
    idx = reclaimed_.front();
    reclaimed_.erase(reclaimed_.begin());
  } else if (hfree_.Pop(idx)) {
    drop(idx);
  } else {
    refused_.fetch_add(1, std::memory_order_relaxed);
    return {};
  }
  return VoiceID{idx, handles_[idx].gen.load(std::memory_order_acquire)};
}

namespace {
// The fields a play and a stream replacement share.
Command playCommand(uint8_t kind, VoiceID id, const PlayParams& p) {
  Command c;
  c.Kind = kind;
  c.Voice = id;
  // Clamped rather than cast, because a cast could wrap an invalid index onto a real bus: 2^32 + 1
  // would become 1.
  c.Bus = int32_t(std::clamp<int64_t>(p.Bus, INT32_MIN, INT32_MAX));
  c.Memory = p.Memory.get();
  c.Stream = p.Stream.get();
  c.Gain = p.Gain;
  c.Pan = p.Pan;
  // A pitch of 0 stands for normal speed.
  c.Pitch = p.Pitch == 0 ? 1.0f : p.Pitch;
  c.Fade = p.FadeIn;
  c.Priority = p.Priority;
  c.Flag = p.Loop;
  return c;
}
}  // namespace

VoiceID Mixer::pushPlay(const Command& c, const PlayParams& p) {
  // The references must be held before the push, because the mixing side may use the plain
  // pointers as soon as the command is visible.
  keep(c.Voice.Index, p);
  if (!push(c)) {
    drop(c.Voice.Index);
    // The mixing side never saw this handle, so it can be reused as it is. It goes to spare_ since
    // the ring accepts handles from the mixing side only.
    spare_.push_back(c.Voice.Index);
    return {};
  }
  return c.Voice;
}

VoiceID Mixer::Play(const PlayParams& p) {
  VoiceID id = Reserve();
  if (!id.Valid()) return id;
  return pushPlay(playCommand(CmdPlay, id, p), p);
}

VoiceID Mixer::ReplaceStream(VoiceID old, const PlayParams& p, int64_t frame, bool paused) {
  // The unsigned conversion turns a negative frame into a huge value, so only 0 and 1 pass.
  // Whether the old voice still lives is not tested here; its id just travels along in Previous.
  if (old.Gen == 0 || !p.Stream || p.Memory || uint64_t(frame) > 1) return {};
  VoiceID id = Reserve();
  if (!id.Valid()) return id;
  Command c = playCommand(CmdReplaceStream, id, p);
  c.Previous = old;
  c.Frame = frame;
  c.Paused = paused;
  return pushPlay(c, p);
}

namespace {
Command voiceCmd(uint8_t kind, VoiceID id) {
  Command c;
  c.Kind = kind;
  c.Voice = id;
  return c;
}
Command busCmd(uint8_t kind, int64_t b) {
  Command c;
  c.Kind = kind;
  c.Bus = int32_t(std::clamp<int64_t>(b, INT32_MIN, INT32_MAX));
  return c;
}
}  // namespace

// As with the other commands, true means queued, not carried out, and the voice may have ended by
// the time the command is applied.
bool Mixer::Stop(VoiceID id, float fade) {
  Command c = voiceCmd(CmdStop, id);
  c.Fade = fade;
  return push(c);
}

// Both ids travel in one command, so a full queue cannot accept one stop and lose the other.
// Either id may be empty, but not both.
bool Mixer::StopPair(VoiceID a, VoiceID b, float fade) {
  if (a.Gen == 0 && b.Gen == 0) return false;
  Command c = voiceCmd(CmdStopPair, a);
  c.Previous = b;
  c.Fade = fade;
  return push(c);
}

bool Mixer::SetGain(VoiceID id, float gain, float fade) {
  Command c = voiceCmd(CmdSetGain, id);
  c.Gain = gain;
  c.Fade = fade;
  return push(c);
}

bool Mixer::SetPan(VoiceID id, float pan) {
  Command c = voiceCmd(CmdSetPan, id);
  c.Pan = pan;
  return push(c);
}

bool Mixer::SetPitch(VoiceID id, float pitch) {
  Command c = voiceCmd(CmdSetPitch, id);
  c.Pitch = pitch;
  return push(c);
}

bool Mixer::Pause(VoiceID id) { return push(voiceCmd(CmdPause, id)); }
bool Mixer::Resume(VoiceID id) { return push(voiceCmd(CmdResume, id)); }
bool Mixer::Kill(VoiceID id) { return push(voiceCmd(CmdKill, id)); }

bool Mixer::SeekMemory(VoiceID id, int64_t frame) {
  // Voice positions are doubles, which represent every whole number up to 2^53 exactly. The
  // unsigned comparison rejects negative frames as well.
  if (id.Gen == 0 || uint64_t(frame) > (uint64_t(1) << 53)) return false;
  Command c = voiceCmd(CmdSeekMemory, id);
  c.Frame = frame;
  return push(c);
}

// The index is not checked against the bus list, so an unknown bus is still queued and returns
// true.
bool Mixer::SetBusGain(int64_t b, float gain) {
  Command c = busCmd(CmdSetBusGain, b);
  c.Gain = gain;
  return push(c);
}

bool Mixer::SetBusMute(int64_t b, bool mute) {
  Command c = busCmd(CmdSetBusMute, b);
  c.Flag = mute;
  return push(c);
}

bool Mixer::SetBusSolo(int64_t b, bool solo) {
  Command c = busCmd(CmdSetBusSolo, b);
  c.Flag = solo;
  return push(c);
}

bool Mixer::SetBusLayer(int64_t b, uint8_t layer, float gain, float fade) {
  Command c = busCmd(CmdSetBusLayer, b);
  c.Layer = layer;
  c.Gain = gain;
  c.Fade = fade;
  return push(c);
}

// The empty id has generation 0 and names no voice; the kind alone carries the request.
bool Mixer::PauseAll() { return push(voiceCmd(CmdPauseAll, {})); }
bool Mixer::ResumeAll() { return push(voiceCmd(CmdResumeAll, {})); }

}  // namespace vorn::audio::mix
