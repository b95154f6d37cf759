/*
 * Records timed zones into a ring of frames and prints frames as JSON. BeginFrame claims the slot
 * at head, Begin and Scope::End fill in its events through a stack of open entries, and EndFrame
 * closes what is still open and moves head on. Begin, Mark, AddPaceWait and EndFrame do nothing
 * while cur is -1, the state between frames and on a disabled tracer. WriteChrome works on
 * whatever frames it is given and uses the tracer just for zone names.
 */
#include "vorn/core/trace/trace.hpp"

#include <algorithm>
#include <limits>
#include <ostream>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"

namespace vorn::core::trace {

namespace {

constexpr int64_t kDefaultFrames = 240;
constexpr int64_t kDefaultEvents = 1024;
constexpr size_t kMaxZones = 65536;

uint32_t saturate(int64_t ns) {
  if (ns <= 0) return 0;
  if (ns >= int64_t(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return uint32_t(ns);
}

}  // namespace

int Frame::Depth() const {
  int d = 0;
  for (const auto& e : Events) d = std::max(d, int(e.Depth) + 1);
  return d;
}

Tracer::Tracer(Options o) : opt(o), base(std::chrono::steady_clock::now()) {
  // One slot is set aside for the frame being recorded, so a ring needs at least two to have a
  // completed frame to show.
  if (opt.Frames < 2) opt.Frames = kDefaultFrames;
  if (opt.Events < 1) opt.Events = kDefaultEvents;
  names.emplace_back();
  index.emplace("", 0);
}

int64_t Tracer::now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - base).count();
}

uint32_t Tracer::sinceFrame() const { return saturate(now() - frames[cur].Start); }

ZoneID Tracer::Zone(std::string_view name) {
  // Looked up first, so a known name keeps its identifier even when the list is full; 65536
  // entries use up the 16-bit range 0 to 65535.
  if (auto it = index.find(std::string(name)); it != index.end()) return it->second;
  if (names.size() >= kMaxZones) return 0;
  const auto id = ZoneID(names.size());
  names.emplace_back(name);
  index.emplace(std::string(name), id);
  return id;
}

std::string_view Tracer::Name(ZoneID z) const { return z < names.size() ? std::string_view(names[z]) : std::string_view(); }

void Tracer::SetEnabled(bool enable) {
  if (enable == on) return;
  if (enable && frames.empty()) {
    frames.resize(size_t(opt.Frames));
    for (auto& f : frames) f.Events.reserve(size_t(opt.Events));
    gc.emplace(stats::kGCCycles);
  }
  // A fresh baseline keeps cycles that ran while disabled out of the first frame's count.
  if (enable) lastGC = gc->Read().value_or(0);
  cur = -1;
  depth = 0;
  on = enable;
}

void Tracer::BeginFrame() {
  if (!on) return;
  if (cur >= 0) EndFrame();
  seq++;
  auto& f = frames[size_t(head)];
  // The event buffer is carried across the reset, so its reserved capacity survives and recording
  // need not allocate.
  auto events = std::move(f.Events);
  events.clear();
  f = trace::Frame{};
  f.Events = std::move(events);
  f.Index = seq;
  f.Start = now();
  cur = head;
  depth = 0;
}

void Tracer::EndFrame() {
  if (cur < 0) return;
  while (depth > 0) end(frames[cur].Index);
  auto& f = frames[cur];
  f.Dur = now() - f.Start;
  const uint64_t cycles = gc->Read().value_or(0);
  // Counted from the previous frame's end, so cycles finishing between two frames fall to the
  // later one.
  f.GC = uint32_t(cycles - lastGC);
  lastGC = cycles;
  cur = -1;
  head = (head + 1) % opt.Frames;
  // With 240 slots at most 239 frames are readable: the slot at head is the next to be
  // overwritten.
  if (count < opt.Frames - 1) count++;
}

void Tracer::Mark(uint64_t world, uint64_t frameID, uint64_t firstTick, uint64_t lastTick) {
  if (cur < 0) return;
  auto& f = frames[cur];
  f.World = world;
  f.FrameID = frameID;
  f.FirstTick = firstTick;
  f.LastTick = lastTick;
}

void Tracer::AddPaceWait(int64_t ns, bool idle) {
  if (cur < 0 || ns <= 0) return;
  auto& f = frames[cur];
  f.PaceWaitNS += ns;
  if (idle) f.IdleWaitNS += ns;
}

Scope Tracer::Begin(ZoneID z) {
  if (cur < 0) return Scope();
  auto& f = frames[cur];
  int32_t entry = -1;
  if (depth < kMaxDepth && int64_t(f.Events.size()) < opt.Events) {
    entry = int32_t(f.Events.size());
    f.Events.push_back(Event{z, uint8_t(depth), sinceFrame(), 0});
  } else {
    f.Dropped++;
  }
  // An unrecorded zone stores -1, so its end leaves the events alone. From kMaxDepth on only depth
  // is counted, which keeps ends paired with begins.
  if (depth < kMaxDepth) stack[size_t(depth)] = entry;
  depth++;
  // The scope holds a raw pointer, so the tracer must stay at its address until the scope ends.
  return Scope(this, f.Index);
}

// Closes the innermost open zone when the frame being recorded is the one with index.
void Tracer::end(uint64_t idx) {
  if (cur < 0 || depth == 0 || frames[cur].Index != idx) return;
  depth--;
  if (depth >= kMaxDepth) return;
  const int32_t entry = stack[size_t(depth)];
  if (entry < 0) return;
  auto& e = frames[cur].Events[size_t(entry)];
  // Both offsets saturate at about 4.29 s, so a zone begun later than that gets 0.
  e.Dur = sinceFrame() - e.Start;
}

void Scope::End() {
  if (t_ == nullptr) return;
  t_->end(index_);
  // A scope closes one zone: ending it again must not close its parent.
  t_ = nullptr;
}

const Frame* Tracer::Frame(int64_t n) const {
  if (n < 0 || n >= count) return nullptr;
  const int64_t ring = opt.Frames;
  // With ring 4, head 2 and n 0 this is (2 + 8 - 0 - 1) % 4 = 1, the slot just before head. Adding
  // the ring keeps the dividend from going negative.
  return &frames[size_t((head + 2 * ring - n - 1) % ring)];
}

std::vector<trace::Frame> Tracer::Snapshot(int64_t n) const {
  const int64_t m = std::clamp<int64_t>(n, 0, count);
  std::vector<trace::Frame> out;
  out.reserve(size_t(m));
  const int64_t ring = opt.Frames;
  for (int64_t i = 0; i < m; i++) out.push_back(frames[size_t((head - m + i + ring) % ring)]);
  return out;
}

// ---- Chrome trace export -----------------------------------------------------

namespace {


// Nanoseconds as microseconds with exactly three decimals.
void appendMicros(std::string& out, int64_t ns) {
  // Negating in unsigned arithmetic also works for the smallest int64_t. -1500 prints as -1.500.
  uint64_t u = ns < 0 ? 0 - uint64_t(ns) : uint64_t(ns);
  if (ns < 0) out += '-';
  fmt::format_to(std::back_inserter(out), "{}.{:03}", u / 1000, u % 1000);
}

class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) { buf_.reserve(2 * kBuffer); }
  std::string& buf() { return buf_; }
  // Hands the buffer to the stream once it holds a block's worth.
  void maybeFlush() {
    if (buf_.size() >= kBuffer) Flush();
  }
  void Flush() {
    out_.write(buf_.data(), std::streamsize(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr size_t kBuffer = 4096;
  std::ostream& out_;
  std::string buf_;
};

}  // namespace

errs::Status WriteChrome(std::ostream& out, const Tracer* t, std::span<const Frame> frames) {
  // Zone names are encoded once, before the frames.
  std::vector<std::string> quoted;
  if (t != nullptr) {
    quoted.reserve(t->names.size());
    for (const auto& name : t->names) strs::AppendJSONString(quoted.emplace_back(), name);
  }
  const std::string emptyName = "\"\"";

  Writer w(out);
  auto& b = w.buf();
  b += R"({"displayTimeUnit":"ms","traceEvents":[)";
  // This entry always comes first, so each later one can start with a comma, and zero frames still
  // give valid JSON.
  b += R"({"name":"thread_name","ph":"M","pid":1,"tid":1,"args":{"name":"main"}})";
  for (const auto& f : frames) {
    b += R"(,{"name":"frame )";
    fmt::format_to(std::back_inserter(b), R"({}","ph":"X","pid":1,"tid":1,"ts":)", f.Index);
    appendMicros(b, f.Start);
    b += R"(,"dur":)";
    appendMicros(b, f.Dur);
    fmt::format_to(std::back_inserter(b),
                   R"(,"args":{{"gc":{},"dropped":{},"world":{},"frameId":{},"firstTick":{},"lastTick":{},)"
                   R"("paceWaitNs":{},"idleWaitNs":{}}}}})",
                   f.GC, f.Dropped, f.World, f.FrameID, f.FirstTick, f.LastTick, f.PaceWaitNS, f.IdleWaitNS);
    w.maybeFlush();
    for (const auto& e : f.Events) {
      b += R"(,{"name":)";
      b += e.Zone < quoted.size() ? quoted[e.Zone] : emptyName;
      b += R"(,"ph":"X","pid":1,"tid":1,"ts":)";
      appendMicros(b, f.Start + int64_t(e.Start));
      b += R"(,"dur":)";
      appendMicros(b, int64_t(e.Dur));
      b += '}';
      w.maybeFlush();
    }
  }
  b += "]}\n";
  w.Flush();
  out.flush();
  // A failed stream keeps its error state, so one test at the end covers the earlier writes.
  if (!out) return std::unexpected(errs::New("trace.write", "cannot write the Chrome trace"));
  return {};
}

}  // namespace vorn::core::trace
