// The mixing side: applying commands, voice records and stealing, rendering memory and
// streamed voices into bus accumulators, the bus sum with its soft clipper, meters,
// solo and skipping. Nothing here allocates, locks or releases a shared reference.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorn/audio/dsp/dsp.hpp"
#include "vorn/audio/mix/mixer.hpp"
#include "vorn/core/check/check.hpp"

namespace vorn::audio::mix {

namespace {
// Non-finite values never reach a bus (they become +0). Without a branch: a mixing loop
// would otherwise test every sample twice.
inline float mixFinite(float x) {
  const uint32_t u = std::bit_cast<uint32_t>(x);
  // A float is infinite or NaN exactly when its exponent bits are all ones. The comparison then
  // gives 0 and the mask is 0; otherwise it gives 1, and 0 - 1 wraps to all ones, which keeps
  // every bit.
  return std::bit_cast<float>(u & (0u - uint32_t((u & 0x7f800000u) != 0x7f800000u)));
}
// g - g is 0 for finite numbers but NaN for infinity, and NaN fails g > 0, so negative, infinite
// and NaN gains all become 0.
inline float mixGain(float g) { return (g > 0.0f && g - g == 0.0f) ? g : 0.0f; }
inline float mixPitch(float p) { return std::clamp(p > 0.0f ? p : 1.0f, 0.25f, 4.0f); }
constexpr float kDefaultFade = 0.01f;
}  // namespace

// The product is truncated, so the default fade is 479 frames at 48000, not 480, as 0.01f lies
// just under 0.01.
int64_t Mixer::fadeFrames(float fade) const { return int64_t(double(fade) * rate_); }

namespace {
// Starts a ramp of trunc(fade seconds x rate) frames towards target; one of no frame jumps.
template <class R>
void mixStartRamp(R& r, int64_t frames) {
  if (frames >= 1) {
    r.ramp = frames;
    // The slope starts from the present gain, so a new ramp begun in the middle of another
    // continues without a jump.
    r.delta = (r.target - r.gain) / float(frames);
  } else {
    r.gain = r.target;
    r.ramp = 0;
    r.delta = 0;
  }
}

// Advances a ramp by up to n frames at once.
template <class R>
void mixAdvanceRamp(R& r, int64_t n) {
  int64_t m = std::min(n, r.ramp);
  if (m <= 0) return;
  r.gain += float(m) * r.delta;
  r.ramp -= m;
  // Landing on the target itself removes the rounding error gathered by the additions.
  if (r.ramp == 0) r.gain = r.target;
}
}  // namespace

void Mixer::rampVoice(voice& v, float fade) { mixStartRamp(v, fadeFrames(fade)); }

void Mixer::rampBus(bus& b, float fade) { mixStartRamp(b, fadeFrames(fade)); }

// Recomputes where a bus gain is heading from its three layers, mute and solo. The layers are kept
// while the bus is muted, so clearing the mute fades back to their product. A fade of 0 or less
// takes the default length.
void Mixer::retarget(bus& b, float fade) {
  b.target = (b.mute || !b.audible) ? 0.0f : b.user * b.session * b.world;
  rampBus(b, fade > 0 ? fade : kDefaultFade);
}

// With any solo set, a bus is heard if it, an ancestor or a descendant is soloed; the master is
// always heard. For master, music and sfx, soloing music silences sfx, and clearing it brings sfx
// back. The walks up the parents stop at a negative index.
void Mixer::resolveSolo() {
  bool any = false;
  for (auto& b : buses_) any = any || b->solo;
  const int64_t count = BusCount();
  for (int64_t i = 0; i < count; ++i) {
    bus& b = *buses_[size_t(i)];
    bool aud = true;
    if (any && i != master_) {
      aud = false;
      for (int64_t p = i; p >= 0 && !aud; p = buses_[size_t(p)]->parent) aud = buses_[size_t(p)]->solo;
      // an ancestor of a soloed bus stays audible
      for (int64_t j = 0; j < count && !aud; ++j) {
        if (!buses_[size_t(j)]->solo) continue;
        for (int64_t p = buses_[size_t(j)]->parent; p >= 0; p = buses_[size_t(p)]->parent)
          if (p == i) aud = true;
      }
    }
    // Only a bus whose state changes is ramped, so the others keep the fade they are in.
    if (aud != b.audible) {
      b.audible = aud;
      retarget(b, kDefaultFade);
    }
  }
}

// Runs once at the start of Mix or Skip, so commands take effect in queue order at the start of
// that call, not between its chunks.
void Mixer::drain() {
  Command c;
  while (cmds_.q_.Pop(c)) apply(c);
}

// Finds the record a handle plays, or null for generation 0, an index out of range, an outdated
// generation or a handle with no voice bound. Commands that arrive after a voice ended therefore
// do nothing, even if its index has been reused.
Mixer::voice* Mixer::bound(VoiceID id) {
  if (id.Gen == 0 || id.Index >= handleCount_) return nullptr;
  handle& h = handles_[id.Index];
  if (h.gen.load(std::memory_order_relaxed) != id.Gen || h.voice < 0) return nullptr;
  return &voices_[size_t(h.voice)];
}

void Mixer::apply(const Command& c) {
  switch (c.Kind) {
    case CmdPlay:
      play(c, false);
      return;
    case CmdSetBusGain:
    case CmdSetBusMute:
    case CmdSetBusSolo:
    case CmdSetBusLayer: {
      if (c.Bus < 0 || c.Bus >= BusCount()) return;
      bus& b = *buses_[size_t(c.Bus)];
      if (c.Kind == CmdSetBusGain) {
        b.user = mixGain(c.Gain);
        retarget(b, kDefaultFade);
      } else if (c.Kind == CmdSetBusMute) {
        b.mute = c.Flag;
        retarget(b, kDefaultFade);
      } else if (c.Kind == CmdSetBusLayer) {
        float g = mixGain(c.Gain);
        if (c.Layer == LayerSession)
          b.session = g;
        else if (c.Layer == LayerWorld)
          b.world = g;
        else
          b.user = g;
        retarget(b, c.Fade);
      } else {
        b.solo = c.Flag;
        resolveSolo();
      }
      return;
    }
    case CmdPauseAll:
      paused_ = true;
      return;
    case CmdResumeAll:
      paused_ = false;
      return;
    case CmdReplaceStream:
      replace(c);
      return;
    // Both stops run in the same drain, so the two fades start on the same output frame. An
    // invalid handle on either side is dropped by bound.
    case CmdStopPair: {
      Command s = c;
      s.Kind = CmdStop;
      voiceCommand(s);
      if (!(c.Previous == c.Voice)) {
        s.Voice = c.Previous;
        voiceCommand(s);
      }
      return;
    }
    default:
      voiceCommand(c);
  }
}

void Mixer::voiceCommand(const Command& c) {
  // Relies on the order of the command kinds: those for a single voice must stay between CmdStop
  // and CmdSeekMemory.
  if (c.Kind < CmdStop || c.Kind > CmdSeekMemory) return;
  voice* v = bound(c.Voice);
  if (!v) return;
  int32_t rec = int32_t(v - voices_.data());
  switch (c.Kind) {
    case CmdStop:
      // State 0 is a free record, 1 playing and 2 paused. A paused voice renders no frames, so its
      // fade would never move; it ends here instead. A voice held only by PauseAll stays in state
      // 1, and its fade waits for ResumeAll.
      if (v->state == 2) {
        end(rec, EventFinished);
        return;
      }
      // The voice is not ended here: the render functions end it once the ramp is used up.
      v->stopping = true;
      v->target = 0;
      rampVoice(*v, c.Fade > 0 ? c.Fade : kDefaultFade);
      return;
    case CmdSetGain:
      // A new gain would replace the fade to 0, and the voice would then be cut off while still
      // audible.
      if (v->stopping) return;
      v->target = mixGain(c.Gain);
      rampVoice(*v, c.Fade > 0 ? c.Fade : kDefaultFade);
      return;
    case CmdSetPan: {
      auto [l, r] = dsp::Pan(v->ch, c.Pan);
      v->gl = l;
      v->gr = r;
      return;
    }
    case CmdSetPitch:
      v->pitch = mixPitch(c.Pitch);
      // The step is in source frames per output frame: a 96 kHz sound at pitch 0.25 on a 48 kHz
      // output gives 0.25 * 2 = 0.5.
      v->step = double(v->pitch) * v->ratio;
      return;
    case CmdPause:
      if (v->state == 1) v->state = 2;
      return;
    case CmdResume:
      if (v->state == 2) v->state = 1;
      return;
    case CmdKill:
      end(rec, EventFinished);
      return;
    case CmdSeekMemory:
      if (!v->mem || v->stopping) return;
      if (c.Frame < 0 || c.Frame > (int64_t(1) << 53) || c.Frame >= v->frames) return;
      // A looping voice may not start at or beyond its loop's end.
      if (v->loop && c.Frame >= v->le) return;
      v->pos = double(c.Frame);
      v->wrapped = false;
      publish(*v);
      return;
    default:
      return;
  }
}

// Decides whether a play command can be carried out: a known bus, exactly one source, one or two
// channels and a rate of at most four times the output's. With pitch capped at 4, a step therefore
// never exceeds 16 frames.
bool Mixer::playable(const Command& c) const {
  if (c.Bus < 0 || c.Bus >= BusCount()) return false;
  if ((c.Memory != nullptr) == (c.Stream != nullptr)) return false;
  const double maxRate = 4.0 * rate_;
  if (c.Memory) {
    const Memory& m = *c.Memory;
    return (m.Channels == 1 || m.Channels == 2) && m.Rate > 0 && double(m.Rate) <= maxRate && m.Frames() > 0;
  }
  const mix::Stream& s = *c.Stream;
  if (!(s.Channels == 1 || s.Channels == 2) || s.Rate <= 0 || double(s.Rate) > maxRate) return false;
  // The cache and its position belong to the stream, not to the voice, so two voices cannot read
  // one stream.
  return !s.inUse_;
}

// Binds a reserved handle to a voice record. A stale or already bound handle is ignored without an
// event; an unplayable command or a lack of room rejects the handle, which also releases it.
void Mixer::play(const Command& c, bool replacing) {
  if (c.Voice.Gen == 0 || c.Voice.Index >= handleCount_) return;
  handle& h = handles_[c.Voice.Index];
  if (h.gen.load(std::memory_order_relaxed) != c.Voice.Gen || h.voice >= 0) return;
  if (!playable(c)) {
    reject(c.Voice);
    return;
  }
  int32_t rec = -1;
  if (!freeV_.empty()) {
    rec = freeV_.back();
    freeV_.pop_back();
  } else {
    int32_t victim = -1;
    for (size_t i = 0; i < voices_.size(); ++i) {
      const voice& v = voices_[i];
      if (v.state == 0) continue;
      // Picks the lowest priority, and among equals the smallest age, which is the voice started
      // first.
      if (victim < 0 || v.priority < voices_[size_t(victim)].priority ||
          (v.priority == voices_[size_t(victim)].priority && v.age < voices_[size_t(victim)].age))
        victim = int32_t(i);
    }
    if (victim >= 0 && voices_[size_t(victim)].priority <= c.Priority) {
      end(victim, EventStolen);
      // end has just put the victim's record at the back of the free list, so this takes that very
      // record.
      rec = freeV_.back();
      freeV_.pop_back();
    }
  }
  if (rec < 0) {
    reject(c.Voice);
    return;
  }
  voice& v = voices_[size_t(rec)];
  v = voice{};
  v.state = 1;
  v.id = c.Voice;
  v.bus = c.Bus;
  v.priority = c.Priority;
  v.age = ages_++;
  if (c.Memory) {
    const Memory& m = *c.Memory;
    // The record holds a plain pointer, so the sound must be kept alive elsewhere for as long as
    // the voice plays.
    v.mem = &m;
    v.ch = m.Channels;
    v.ratio = double(m.Rate) / rate_;
    v.frames = m.Frames();
    // A loop end of 0 or beyond the sound means its last frame, and a start outside the loop means
    // 0: a 64-frame sound with both at 0 loops from 0 to 64.
    v.le = (m.LoopEnd > 0 && m.LoopEnd <= v.frames) ? m.LoopEnd : v.frames;
    v.ls = (m.LoopStart >= 0 && m.LoopStart < v.le) ? m.LoopStart : 0;
    v.loop = (c.Flag || m.Loop) && v.ls < v.le;
  } else {
    mix::Stream& s = *c.Stream;
    v.st = &s;
    v.ch = s.Channels;
    v.ratio = double(s.Rate) / rate_;
    s.skipped_.store(0, std::memory_order_release);
    s.hold_.store(false, std::memory_order_release);
    // The cache starts with one silent frame at position -1, the left neighbour that interpolation
    // needs for frame 0.
    s.start_ = -1;
    s.n_ = 1;
    for (int64_t i = 0; i < s.Channels; ++i) s.cache_[size_t(i)] = 0.0f;
    s.inUse_ = true;
  }
  v.pitch = mixPitch(c.Pitch);
  v.step = double(v.pitch) * v.ratio;
  auto [l, r] = dsp::Pan(v.ch, c.Pan);
  v.gl = l;
  v.gr = r;
  float g = mixGain(c.Gain);
  if (c.Fade > 0) {
    v.gain = 0;
    v.target = g;
    rampVoice(v, c.Fade);
  } else {
    v.gain = v.target = g;
  }
  h.voice = rec;
  // When replacing, the flag waits until replace has set and published the position, so a reader
  // who sees it set does not find the position of a fresh voice.
  if (!replacing) h.started.store(true, std::memory_order_release);
}

// Hands over from one voice to another within a single drain. The old voice must still be bound
// and not stopping; on any refusal it plays on and only the new handle is rejected.
void Mixer::replace(const Command& c) {
  if (c.Voice.Gen == 0 || c.Voice.Index >= handleCount_) return;
  handle& h = handles_[c.Voice.Index];
  if (h.gen.load(std::memory_order_relaxed) != c.Voice.Gen || h.voice >= 0) return;
  voice* old = bound(c.Previous);
  // The cast turns a negative frame into a huge number, so one comparison admits just 0 and 1.
  bool ok = old && !(c.Previous == c.Voice) && !old->stopping && c.Stream && !c.Memory && uint64_t(c.Frame) <= 1;
  if (ok) {
    // The stream the old voice plays may be handed to the new one.
    bool wasInUse = c.Stream->inUse_;
    if (old->st == c.Stream) c.Stream->inUse_ = false;
    ok = playable(c);
    // Restored either way: on refusal the old voice still owns the stream, and on success end
    // clears the flag.
    c.Stream->inUse_ = wasInUse;
  }
  if (!ok) {
    reject(c.Voice);
    return;
  }
  // Ending the old voice first frees a record, so play has no need to steal, and clears the
  // stream's use flag, so the same stream passes playable again.
  end(int32_t(old - voices_.data()), EventFinished);
  play(c, true);
  voice* v = bound(c.Voice);
  if (!v) return;
  v->pos = double(c.Frame);
  if (c.Paused) v->state = 2;
  publish(*v);
  h.started.store(true, std::memory_order_release);
}

// Raising the generation makes every copy of the old handle stale. It skips 0 on wrapping, because
// 0 marks an invalid handle. The index is given back last, when the new generation is already in
// place.
void Mixer::release(uint32_t index) {
  handle& h = handles_[index];
  h.voice = -1;
  h.started.store(false, std::memory_order_release);
  h.pos.store(0, std::memory_order_relaxed);
  h.gain.store(0, std::memory_order_relaxed);
  uint32_t g = h.gen.load(std::memory_order_relaxed) + 1;
  if (g == 0) g = 1;
  h.gen.store(g, std::memory_order_release);
  hfree_.Push(index);
}

// The event and the release both need the voice's id, so the record is cleared after them. The
// stream's flag is also dropped first, which lets another voice take the stream.
void Mixer::end(int32_t rec, uint8_t kind) {
  voice& v = voices_[size_t(rec)];
  events_.push(Event{kind, v.id});
  if (v.st) v.st->inUse_ = false;
  release(v.id.Index);
  v = voice{};
  freeV_.push_back(rec);
}

void Mixer::reject(VoiceID id) {
  events_.push(Event{EventRejected, id});
  release(id.Index);
}

void Mixer::publish(voice& v) {
  handle& h = handles_[v.id.Index];
  // ratio * rate_ gives back the source's own rate, so the position is in seconds of the sound
  // whatever the pitch: frame 24000 at 48 kHz is 0.5.
  double div = v.ratio * rate_;
  if (div > 0) h.pos.store(float(v.pos / div), std::memory_order_relaxed);
  h.gain.store(v.gain, std::memory_order_relaxed);
}

void Mixer::Mix(std::span<float> out) {
  drain();
  size_t off = 0;
  // Stops at fewer than two floats, which leaves an odd last sample untouched.
  while (out.size() - off >= 2) {
    int64_t n = std::min<int64_t>(cfg_.Block, int64_t((out.size() - off) / 2));
    chunk(out.data() + off, n);
    off += size_t(2 * n);
  }
}

void Mixer::chunk(float* out, int64_t n) {
  for (auto& b : buses_) {
    if (!b->live) continue;
    std::memset(b->acc.data(), 0, size_t(2 * n) * sizeof(float));
    b->live = false;
  }
  int32_t count = 0;
  for (size_t i = 0; i < voices_.size(); ++i) {
    voice& v = voices_[i];
    if (v.state == 0) continue;
    // Paused voices count as active too.
    ++count;
    if (v.state == 1 && !paused_) {
      bus& b = *buses_[size_t(v.bus)];
      b.live = true;
      bool ended;
      if (v.st)
        ended = renderStream(v, b.acc.data(), n);
      else if (v.step == 1.0 && v.pos == std::floor(v.pos))
        ended = renderDirect(v, b.acc.data(), n);
      else
        ended = renderMemory(v, b.acc.data(), n);
      if (ended) {
        end(int32_t(i), EventFinished);
        --count;
        // end has cleared the record and its id, so it must not be published.
        continue;
      }
    }
    publish(v);
  }
  active_.store(count, std::memory_order_relaxed);
  sumBuses(out, n);
  // Advanced last, so the voices of a chunk measure starvation from the chunk's first frame.
  clock_ += uint64_t(n);
}

namespace {
inline void mixRampStep(float& gain, float target, float delta, int64_t& ramp) {
  if (ramp <= 0) return;
  // The gain moves before it is used, so the first frame of a ramp is already one step along and
  // its last frame has exactly the target.
  gain += delta;
  if (--ramp == 0) gain = target;
}

// The frames from i on while nothing but the position changes: no ramp, no stop, all four
// neighbours of every step plain frames of the sound (the run ends before the step whose
// last neighbour would not be), up to and including a step that passes the loop's end,
// which wraps as the frame-by-frame loop does. Each frame is that loop's, to the bit.
// Returns the first frame not rendered.
template <int Ch>
int64_t mixInterpolateRun(double& pos, bool& wrapped, double step, const float* pcm, float* acc, int64_t i, int64_t n,
                          int64_t safeEnd, float gain, float gl, float gr, bool loop, int64_t ls, int64_t le) {
  const int64_t span = le - ls;
  double p = pos;
#if defined(__SSE2__)
  // Stereo: both channels' interpolation, gains and test in the two low lanes of one
  // register, operation for operation those of the scalar code below.
  const __m128 vGain = _mm_set1_ps(gain), vSide = _mm_set_ps(0, 0, gr, gl);
  const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f), twoHalf = _mm_set1_ps(2.5f),
               oneHalf = _mm_set1_ps(1.5f), exponent = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
  auto pair = [](const float* at) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(at))); };
#endif
  for (; i < n; ++i) {
    const int64_t k = int64_t(p);
    // The frames read are k - 1 to k + 2. With safeEnd at 64 the last k handled here is 61. The
    // caller makes sure that k starts at 1 or more.
    if (k + 2 >= safeEnd) break;
    const float t = float(p - double(k));
    const float* q = pcm + (k - 1) * Ch;
#if defined(__SSE2__)
    __m128 v;
    if constexpr (Ch == 2) {
      const __m128 p0 = pair(q), p1 = pair(q + 2), p2 = pair(q + 4), p3 = pair(q + 6), vt = _mm_set1_ps(t);
      // p1 + t (0.5 (p2 - p0) + t (2 p2 + p0 - 2.5 p1 - 0.5 p3 + t (1.5 (p1 - p2) + 0.5 (p3 - p0))))
      __m128 c = _mm_add_ps(_mm_mul_ps(oneHalf, _mm_sub_ps(p1, p2)), _mm_mul_ps(half, _mm_sub_ps(p3, p0)));
      __m128 b = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(two, p2), p0), _mm_mul_ps(twoHalf, p1)),
                            _mm_mul_ps(half, p3));
      b = _mm_add_ps(b, _mm_mul_ps(vt, c));
      __m128 a = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(p2, p0)), _mm_mul_ps(vt, b));
      v = _mm_add_ps(p1, _mm_mul_ps(vt, a));
    } else {
      v = _mm_set1_ps(dsp::Hermite(q[0], q[1], q[2], q[3], t));
    }
    // Gain first, then side, in the order of the scalar code; another grouping could round
    // differently.
    v = _mm_mul_ps(_mm_mul_ps(v, vGain), vSide);
    v = _mm_and_ps(v, _mm_cmpneq_ps(_mm_and_ps(v, exponent), exponent));
    _mm_storel_pi(reinterpret_cast<__m64*>(acc + 2 * i), _mm_add_ps(pair(acc + 2 * i), v));
#else
    const float l = dsp::Hermite(q[0], q[Ch], q[2 * Ch], q[3 * Ch], t);
    const float r = Ch == 2 ? dsp::Hermite(q[1], q[Ch + 1], q[2 * Ch + 1], q[3 * Ch + 1], t) : l;
    acc[2 * i] += mixFinite(l * gain * gl);
    acc[2 * i + 1] += mixFinite(r * gain * gr);
#endif
    p += step;
    if (loop && p >= double(le)) {
      // Carries the overshoot into the loop: with a loop from 0 to 64, position 64.25 becomes
      // 0.25.
      p = double(ls) + std::fmod(p - double(ls), double(span));
      wrapped = true;
      // This frame is already rendered, so it is counted before leaving. The run stops because
      // near the loop start the left neighbour now comes from the loop's end, which the caller has
      // to check.
      ++i;
      break;
    }
  }
  pos = p;
  return i;
}
}  // namespace

// Renders by interpolation and returns true when the voice is over. Long stretches of constant
// gain go to mixInterpolateRun; ramps, the edges of the sound and the loop's seam are done frame
// by frame, with sample choosing the right neighbour or silence.
bool Mixer::renderMemory(voice& v, float* acc, int64_t n) {
  const float* pcm = v.mem->PCM.data();
  const int64_t ch = v.ch;
  const int64_t frames = v.frames;
  const int64_t span = v.le - v.ls;
  const int64_t safeEnd = v.loop ? std::min(v.le, frames) : frames;
  auto sample = [&](int64_t j, int64_t c) -> float {
    if (v.loop) {
      // Neighbours past the loop's end continue from its start: in a loop from 0 to 64, frame 65
      // is read as 1.
      if (j >= v.le) j = v.ls + (j - v.ls) % span;
      // Once the loop has wrapped, the frames before its start are its end's.
      else if (v.wrapped && j < v.ls) j = v.le - (v.ls - j);
    }
    if (j < 0 || j >= frames) return 0.0f;
    return pcm[j * ch + c];
  };
  for (int64_t i = 0; i < n; ++i) {
    // Tested before a frame is made, so a fade that ends on a chunk's last frame finishes the
    // voice in the next chunk.
    if (v.stopping && v.ramp == 0) return true;
    if (!v.loop && int64_t(v.pos) >= frames) return true;
    if (v.ramp == 0 && !v.stopping) {
      const int64_t k = int64_t(v.pos);
      if (k >= 1 && !(v.wrapped && k - 1 < v.ls)) {
        const int64_t next = ch == 2 ? mixInterpolateRun<2>(v.pos, v.wrapped, v.step, pcm, acc, i, n, safeEnd, v.gain,
                                                            v.gl, v.gr, v.loop, v.ls, v.le)
                                     : mixInterpolateRun<1>(v.pos, v.wrapped, v.step, pcm, acc, i, n, safeEnd, v.gain,
                                                            v.gl, v.gr, v.loop, v.ls, v.le);
        if (next != i) {
          // The loop adds one again, so this continues at next. When the run rendered nothing, the
          // code below does one frame, so the loop still moves on.
          i = next - 1;
          continue;
        }
      }
    }
    mixRampStep(v.gain, v.target, v.delta, v.ramp);
    int64_t k = int64_t(v.pos);
    float t = float(v.pos - double(k));
    float l, r;
    if (k >= 1 && k + 2 < safeEnd && !(v.wrapped && k - 1 < v.ls)) {
      // all four neighbours are plain frames of the sound
      const float* p = pcm + (k - 1) * ch;
      l = dsp::Hermite(p[0], p[ch], p[2 * ch], p[3 * ch], t);
      r = ch == 2 ? dsp::Hermite(p[1], p[ch + 1], p[2 * ch + 1], p[3 * ch + 1], t) : l;
    } else {
      l = dsp::Hermite(sample(k - 1, 0), sample(k, 0), sample(k + 1, 0), sample(k + 2, 0), t);
      r = ch == 2 ? dsp::Hermite(sample(k - 1, 1), sample(k, 1), sample(k + 1, 1), sample(k + 2, 1), t) : l;
    }
    acc[2 * i] += mixFinite(l * v.gain * v.gl);
    acc[2 * i + 1] += mixFinite(r * v.gain * v.gr);
    v.pos += v.step;
    if (v.loop && v.pos >= double(v.le)) {
      v.pos = double(v.ls) + std::fmod(v.pos - double(v.ls), double(span));
      v.wrapped = true;
    }
  }
  return false;
}

bool Mixer::renderDirect(voice& v, float* acc, int64_t n) {
  const float* pcm = v.mem->PCM.data();
  const int64_t ch = v.ch;
  int64_t pos = int64_t(v.pos);
  int64_t i = 0;
  bool ended = false;
  while (i < n) {
    if (v.stopping && v.ramp == 0) {
      ended = true;
      break;
    }
    int64_t limit = v.loop ? v.le : v.frames;
    // The loop position wraps before the frame is read, so the frame at the loop's end itself is
    // not played.
    if (pos >= limit) {
      if (!v.loop) {
        ended = true;
        break;
      }
      pos = v.ls;
      // Not needed on this path, but a later pitch change moves the voice to renderMemory, which
      // picks neighbours by it.
      v.wrapped = true;
      continue;
    }
    if (v.ramp == 0) {
      // With a settled gain, everything up to the loop's end or the chunk's end is done in one
      // run: at position 60 of a 64-frame loop that is 4 frames, then a wrap and a new run.
      int64_t run = std::min(limit - pos, n - i);
      const float gl = v.gain * v.gl, gr = v.gain * v.gr;
      const float* src = pcm + pos * ch;
      float* dst = acc + 2 * i;
      int64_t f = 0;
#if defined(__SSE2__)
      // Two frames a register: the same product, test and sum for each sample.
      const __m128 g = _mm_set_ps(gr, gl, gr, gl), exponent = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
      auto put = [&](float* at, __m128 x) {
        x = _mm_mul_ps(x, g);
        x = _mm_and_ps(x, _mm_cmpneq_ps(_mm_and_ps(x, exponent), exponent));
        _mm_storeu_ps(at, _mm_add_ps(_mm_loadu_ps(at), x));
      };
      if (ch == 2) {
        for (; f + 2 <= run; f += 2) put(dst + 2 * f, _mm_loadu_ps(src + 2 * f));
      } else {
        for (; f + 2 <= run; f += 2) {
          // Two floats, 4-byte aligned only: _mm_load_sd would read them as an aligned double.
          const __m128 m = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + f)));
          // Doubles each mono sample to fill left and right: a, b becomes a, a, b, b. The scalar
          // loops below take the odd frame that may remain.
          put(dst + 2 * f, _mm_unpacklo_ps(m, m));
        }
      }
#endif
      if (ch == 2) {
        for (; f < run; ++f) {
          dst[2 * f] += mixFinite(src[2 * f] * gl);
          dst[2 * f + 1] += mixFinite(src[2 * f + 1] * gr);
        }
      } else {
        for (; f < run; ++f) {
          dst[2 * f] += mixFinite(src[f] * gl);
          dst[2 * f + 1] += mixFinite(src[f] * gr);
        }
      }
      pos += run;
      i += run;
    } else {
      mixRampStep(v.gain, v.target, v.delta, v.ramp);
      float l = pcm[pos * ch];
      float r = ch == 2 ? pcm[pos * ch + 1] : l;
      acc[2 * i] += mixFinite(l * v.gain * v.gl);
      acc[2 * i + 1] += mixFinite(r * v.gain * v.gr);
      ++pos;
      ++i;
    }
  }
  v.pos = double(pos);
  return ended;
}

// Slides the cached window forward to the frame before pos and tops it up from the ring for count
// output frames.
void Mixer::fillCache(mix::Stream& s, double pos, double step, int64_t count) {
  const int64_t ch = s.Channels;
  // The frame before the current one is kept as the left neighbour: at position 10 with the window
  // starting at 4, frames 4 to 8 are dropped and 9 stays.
  int64_t drop = int64_t(pos) - s.start_ - 1;
  if (drop > 0) {
    int64_t d = std::min(s.n_, drop);
    if (d < s.n_)
      std::memmove(s.cache_.data(), s.cache_.data() + d * ch, size_t((s.n_ - d) * ch) * sizeof(float));
    s.n_ -= d;
    s.start_ += d;
  }
  // Covers the final position and its two right neighbours. From position 0 with step 1, 512
  // frames and the window at -1, this is 512 + 1 + 3 = 516 frames, limited by the cache size.
  int64_t need = std::min<int64_t>(int64_t(pos + step * double(count)) - s.start_ + 3, kStreamCacheFrames);
  if (s.n_ < need) {
    int64_t got = s.RingBuf->Read(std::span<float>(s.cache_.data() + s.n_ * ch, size_t((need - s.n_) * ch)));
    s.n_ += got;
  }
  // A waiting writer is woken only once a quarter of the ring is free, not for every few frames.
  if (s.waiting_.load(std::memory_order_seq_cst) && s.RingBuf->Free() >= s.RingBuf->Cap() / 4) s.space_.Raise();
}

bool Mixer::renderStream(voice& v, float* acc, int64_t n) {
  mix::Stream& s = *v.st;
  // A hold is left by skipStream; the first rendering after it lifts the hold and signals the
  // change.
  if (s.hold_.load(std::memory_order_acquire)) {
    s.hold_.store(false, std::memory_order_release);
    s.wake_.Raise();
  }
  // Read before the ring: if the end was already marked, an empty ring afterwards means that
  // nothing written before the mark is left. Read later, the mark could hide samples that arrived
  // in between.
  const bool eof = s.eof_.load(std::memory_order_acquire);
  fillCache(s, v.pos, v.step, n);
  const bool drained = eof && s.RingBuf->Len() == 0;
  const int64_t ch = v.ch;
  const int64_t end = s.start_ + s.n_;
  const float* cache = s.cache_.data();
  auto sample = [&](int64_t j, int64_t c) -> float {
    int64_t at = j - s.start_;
    if (at < 0 || at >= s.n_) return 0.0f;
    return cache[at * ch + c];
  };
  int64_t i = 0;
  for (; i < n; ++i) {
    if (v.stopping && v.ramp == 0) return true;
    int64_t k = int64_t(v.pos);
    // Without the right-hand neighbours the voice waits for more data. Once the stream is drained
    // the missing ones count as silence, so the last two frames still play and the voice ends at
    // end.
    if (k + 2 >= end) {
      if (!drained) break;
      if (k >= end) return true;
    }
    mixRampStep(v.gain, v.target, v.delta, v.ramp);
    float t = float(v.pos - double(k));
    float l = dsp::Hermite(sample(k - 1, 0), sample(k, 0), sample(k + 1, 0), sample(k + 2, 0), t);
    float r = ch == 2 ? dsp::Hermite(sample(k - 1, 1), sample(k, 1), sample(k + 1, 1), sample(k + 2, 1), t) : l;
    acc[2 * i] += mixFinite(l * v.gain * v.gl);
    acc[2 * i + 1] += mixFinite(r * v.gain * v.gr);
    v.pos += v.step;
  }
  if (i < n) {
    if (!v.stopping) {
      // At most one report per second of output for a voice. The position stays where it is, so
      // the sound resumes there when samples arrive.
      if (!v.starved || clock_ - v.starvedAt >= uint64_t(rate_)) {
        events_.push(Event{EventStarved, v.id});
        v.starved = true;
        v.starvedAt = clock_;
      }
      return false;
    }
    // A stopping voice does not wait for data: its fade runs on in silence, so it still ends on
    // time.
    for (; i < n; ++i) {
      if (v.ramp == 0) return true;
      mixRampStep(v.gain, v.target, v.delta, v.ramp);
    }
    return v.ramp == 0;
  }
  return false;
}

// Applies bus gains and passes each bus on to its parent; the master goes through the clipper to
// the output. The order must put children before parents, since a parent has to be complete when
// its turn comes.
void Mixer::sumBuses(float* out, int64_t n) {
  for (int64_t bi : order_) {
    bus& b = *buses_[size_t(bi)];
    const bool root = bi == master_;
    // A bus nobody fed still moves its ramp, so its gain is right when sound returns. The master
    // is never passed over, as the output has to be written.
    if (!root && !b.live) {
      mixAdvanceRamp(b, n);
      b.peak.store(0, std::memory_order_relaxed);
      b.rms.store(0, std::memory_order_relaxed);
      b.level.store(b.gain, std::memory_order_relaxed);
      continue;
    }
    float peak = 0;
    double sum = 0;
    float* acc = b.acc.data();
    if (!root) {
      bus& p = *buses_[size_t(b.parent)];
      // Marks the parent as fed, so a bus with no voice of its own still passes its children's
      // sound upwards.
      p.live = true;
      float* pacc = p.acc.data();
      for (int64_t i = 0; i < n; ++i) {
        mixRampStep(b.gain, b.target, b.delta, b.ramp);
        float l = acc[2 * i] * b.gain, r = acc[2 * i + 1] * b.gain;
        pacc[2 * i] += l;
        pacc[2 * i + 1] += r;
        peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        sum += double(l) * l + double(r) * r;
      }
    } else {
      for (int64_t i = 0; i < n; ++i) {
        mixRampStep(b.gain, b.target, b.delta, b.ramp);
        float l = dsp::SoftClip(acc[2 * i] * b.gain), r = dsp::SoftClip(acc[2 * i + 1] * b.gain);
        out[2 * i] = l;
        out[2 * i + 1] = r;
        peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        sum += double(l) * l + double(r) * r;
      }
    }
    b.peak.store(peak, std::memory_order_relaxed);
    // Both channels count, hence 2 * n samples. The meters read the signal after the gain, and for
    // the master after the clipper too.
    b.rms.store(float(std::sqrt(sum / double(2 * n))), std::memory_order_relaxed);
    b.level.store(b.gain, std::memory_order_relaxed);
  }
}

// Moves a stream to position x without rendering, and returns true if the stream ended first.
// Frames are dropped from the cache, then from the ring.
bool Mixer::skipStream(mix::Stream& s, double x) {
  int64_t k = int64_t(x);
  if (s.start_ >= k - 1) return false;
  int64_t d = std::min(s.n_, k - s.start_ - 1);
  if (d > 0) {
    if (d < s.n_)
      std::memmove(s.cache_.data(), s.cache_.data() + d * s.Channels, size_t((s.n_ - d) * s.Channels) * sizeof(float));
    s.n_ -= d;
    s.start_ += d;
  }
  int64_t rem = k - s.start_ - 1;
  if (rem > 0) {
    bool eof = s.eof_.load(std::memory_order_acquire);
    int64_t disc = s.RingBuf->Discard(std::min(s.RingBuf->Len(), rem));
    s.start_ += disc;
    rem -= disc;
    if (rem > 0) {
      if (eof && s.RingBuf->Len() == 0) return true;
      // What has not arrived yet is left as a count of frames to skip. Position 1000 on a fresh
      // stream with 300 frames in the ring discards those 300, counts 699 more and puts the window
      // at 999.
      s.skipped_.fetch_add(rem, std::memory_order_acq_rel);
      s.start_ = k - 1;
    }
  }
  s.hold_.store(true, std::memory_order_release);
  s.wake_.Raise();
  return false;
}

bool Mixer::skipVoice(voice& v, int64_t n) {
  // A ramp of exactly n frames does not end the voice, matching the render loops, which notice the
  // end one frame later.
  if (v.stopping && v.ramp < n) return true;
  mixAdvanceRamp(v, n);
  double np = v.pos + double(n) * v.step;
  if (v.mem) {
    if (v.loop) {
      if (np >= double(v.le)) {
        np = double(v.ls) + std::fmod(np - double(v.ls), double(v.le - v.ls));
        v.wrapped = true;
      }
    } else if (int64_t(v.pos + double(n - 1) * v.step) >= v.frames) {
      return true;
    }
  } else if (skipStream(*v.st, np)) {
    return true;
  }
  v.pos = np;
  return false;
}

// Does what Mix does to time, without sound: commands, fades, positions, ends and the clock
// advance, in one step per voice however large n is. A negative n counts as 0, but commands are
// still applied.
void Mixer::Skip(int64_t n) {
  drain();
  if (n < 0) n = 0;
  int32_t count = 0;
  for (size_t i = 0; i < voices_.size(); ++i) {
    voice& v = voices_[i];
    if (v.state == 0) continue;
    ++count;
    if (v.state == 1 && !paused_ && n > 0 && skipVoice(v, n)) {
      end(int32_t(i), EventFinished);
      --count;
      continue;
    }
    publish(v);
  }
  active_.store(count, std::memory_order_relaxed);
  for (auto& bp : buses_) {
    bus& b = *bp;
    mixAdvanceRamp(b, n);
    // Nothing was heard, so the meters fall to 0 while the level still follows the ramp.
    b.peak.store(0, std::memory_order_relaxed);
    b.rms.store(0, std::memory_order_relaxed);
    b.level.store(b.gain, std::memory_order_relaxed);
  }
  clock_ += uint64_t(n);
}

}  // namespace vorn::audio::mix
