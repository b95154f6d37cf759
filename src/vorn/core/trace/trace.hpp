// The frame tracer: per frame, how long the frame and each timed zone inside it took,
// the pacing wait, collection cycles and dropped zones, kept in a fixed ring of recent
// frames with no allocation while recording; and the Chrome trace-event export.
//
// The free functions at the end accept an absent tracer (nullptr) and then do nothing,
// so callers need not test whether tracing exists.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/stats/metrics.hpp"

namespace vorn::core::trace {

// Identifies a zone name; 0 is the empty name and stands for no zone.
using ZoneID = uint16_t;

// One timed zone occurrence.
struct Event {
  ZoneID Zone;
  uint8_t Depth;   // nesting depth at which the zone began; 0 for an outermost zone
  uint32_t Start;  // ns from the frame's start, saturated
  uint32_t Dur;    // ns the zone lasted; 0 while open
};

struct Frame {
  uint64_t Index;      // sequence number, from 1 since the tracer was made
  int64_t Start;       // ns from the tracer's creation to the frame's start
  int64_t Dur;         // ns, set when the frame ends
  int64_t PaceWaitNS;  // ns spent waiting for frame pacing
  int64_t IdleWaitNS;  // the part of it spent idle
  uint32_t GC;         // collection cycles completed during the frame
  uint32_t Dropped;    // zones not recorded (too deep or over the event budget)
  uint64_t World;
  uint64_t FrameID;
  uint64_t FirstTick;
  uint64_t LastTick;
  std::vector<Event> Events;  // in the order the zones began

  int64_t Duration() const { return Dur; }
  // The largest event depth plus one; 0 without events.
  int Depth() const;
};

struct Options {
  int64_t Frames;  // ring size; fewer than 2 means 240
  int64_t Events;  // event budget per frame; fewer than 1 means 1024
};

class Tracer;

// A zone opened by Begin and closed by End.
class Scope {
 public:
  Scope() = default;
  // Closes the innermost open zone of the frame this scope began in; a scope left over
  // from an earlier frame, an empty scope and a scope already ended do nothing.
  void End();

 private:
  friend class Tracer;
  Scope(Tracer* t, uint64_t index) : t_(t), index_(index) {}
  Tracer* t_ = nullptr;
  uint64_t index_ = 0;
};

// The engine's frame tracer. Used on the main thread only; not locked.
class Tracer {
 public:
  static constexpr int kMaxDepth = 32;

  // A disabled tracer with the defaults applied; its clock starts now.
  explicit Tracer(Options opt = {});
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  Tracer(Tracer&&) = default;
  Tracer& operator=(Tracer&&) = default;

  // The identifier of a name, registering a new one; 0 once 65536 names exist.
  ZoneID Zone(std::string_view name);
  // The name of an identifier; "" beyond the list.
  std::string_view Name(ZoneID z) const;

  bool Enabled() const { return on; }
  // The first enable reserves the ring. Either way the frame in progress is dropped.
  void SetEnabled(bool enable);

  void BeginFrame();
  void EndFrame();
  void Mark(uint64_t world, uint64_t frameID, uint64_t firstTick, uint64_t lastTick);
  void AddPaceWait(int64_t ns, bool idle);

  Scope Begin(ZoneID z);

  // Completed frames available for reading.
  int64_t Frames() const { return count; }
  // The n-th most recent completed frame (0 the latest), or nullptr.
  const trace::Frame* Frame(int64_t n) const;
  // Copies of the min(n, Frames()) most recent completed frames, oldest first.
  std::vector<trace::Frame> Snapshot(int64_t n) const;

 private:
  friend class Scope;
  friend errs::Status WriteChrome(std::ostream& out, const Tracer* t, std::span<const trace::Frame> frames);
  int64_t now() const;
  uint32_t sinceFrame() const;
  void end(uint64_t index);

  Options opt;
  std::vector<std::string> names;
  std::unordered_map<std::string, ZoneID> index;
  std::vector<trace::Frame> frames;
  int64_t head = 0;
  int64_t count = 0;
  int64_t cur = -1;  // ring slot of the frame being recorded, -1 between frames
  std::array<int32_t, kMaxDepth> stack{};
  int64_t depth = 0;
  bool on = false;
  uint64_t seq = 0;
  std::chrono::steady_clock::time_point base;
  std::optional<stats::Metric> gc;
  uint64_t lastGC = 0;
};

inline Tracer New(Options opt = {}) { return Tracer(opt); }

// Writes frames as a Chrome trace-event JSON document. The tracer (may be absent)
// supplies zone names. Returns the error of writing.
errs::Status WriteChrome(std::ostream& out, const Tracer* t, std::span<const Frame> frames);

// ---- absent-tolerant forms ---------------------------------------------------

inline ZoneID Zone(Tracer* t, std::string_view name) { return t ? t->Zone(name) : 0; }
inline std::string_view Name(const Tracer* t, ZoneID z) { return t ? t->Name(z) : std::string_view(); }
inline bool Enabled(const Tracer* t) { return t && t->Enabled(); }
inline void SetEnabled(Tracer* t, bool on) { if (t) t->SetEnabled(on); }
inline void BeginFrame(Tracer* t) { if (t) t->BeginFrame(); }
inline void EndFrame(Tracer* t) { if (t) t->EndFrame(); }
inline void Mark(Tracer* t, uint64_t world, uint64_t frameID, uint64_t firstTick, uint64_t lastTick) {
  if (t) t->Mark(world, frameID, firstTick, lastTick);
}
inline void AddPaceWait(Tracer* t, int64_t ns, bool idle) { if (t) t->AddPaceWait(ns, idle); }
inline Scope Begin(Tracer* t, ZoneID z) { return t ? t->Begin(z) : Scope(); }
inline int64_t Frames(const Tracer* t) { return t ? t->Frames() : 0; }
inline std::vector<Frame> Snapshot(const Tracer* t, int64_t n) { return t ? t->Snapshot(n) : std::vector<Frame>(); }

}  // namespace vorn::core::trace
