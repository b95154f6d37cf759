/*
 * Holds the machine's storage: the register stack, the heap of strings and slices, the interned
 * strings and the mark-and-sweep collector. A Value names a heap record by an index in the upper
 * half of word A, or a static string when the top bit is set. Allocation picks a record, reserves
 * its buffer and fills it; failure travels up as a zero Value until NewString or MakeSlice throws
 * HeapFull. Collect marks from the given roots and suspended coroutines, then puts unmarked
 * records on the free list that allocation draws from. It runs only while no call frame is active.
 */
#include "vorn/script/vm/machine.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "vorn/core/check/check.hpp"
#include "vorn/script/bytecode/module.hpp"

namespace vorn::script::vm {

namespace machineDetail {

// Heap indexes sit in the upper 32 bits of word A, so they have to stay below 2^31 to keep this
// bit clear.
constexpr uint64_t kStaticBit = uint64_t(1) << 63;
// A register window is at most this many values (register operands are 8 bits).
constexpr int64_t kMaxRegs = 255;

core::errs::Status callClosure(void* ctx, Machine& m, std::span<Value> w) {
  return (*static_cast<const HostClosure*>(ctx))(m, w);
}

}  // namespace machineDetail

// Keeps the address of c, not a copy, so the closure must outlive the returned function.
HostFunc Bind(const HostClosure& c) {
  return HostFunc{&machineDetail::callClosure, const_cast<HostClosure*>(&c)};
}

std::string HeapMessage(int64_t limit) {
  // Whole megabytes, rounded down: a limit of 1572864 bytes is reported as 1 MB.
  return "the script heap is over its " + std::to_string(limit / 1048576) + " MB limit";
}

HeapFull::HeapFull(int64_t limit) : text_(HeapMessage(limit)) {}

// ---- construction ----

Machine::Machine(vm::Options opt) {
  if (opt.MaxCallDepth <= 0) opt.MaxCallDepth = 256;
  if (opt.Budget == 0) opt.Budget = 1000000;
  if (opt.InitialStack <= 0) opt.InitialStack = 4096;
  if (opt.GCThreshold <= 0) opt.GCThreshold = 1048576;
  // Zero asks for the default. A negative value stays in the options and gives the heap a limit of
  // 0.
  if (opt.MaxHeap == 0) opt.MaxHeap = kDefaultMaxHeap;
  opt_ = opt;
  heap_.limit = opt.MaxHeap > 0 ? opt.MaxHeap : 0;
  marker_.h_ = &heap_;

  // Every frame's window ends at most 255 values above the one below it, so this is the
  // deepest the stack can reach. The pages are committed as frames first touch them.
  stackCap_ = opt.MaxCallDepth * machineDetail::kMaxRegs;
  // The default depth of 256 gives 65280 values. The full range is mapped once and never moved, so
  // pointers into register windows stay good as calls nest.
  void* p = mmap(nullptr, size_t(stackCap_) * sizeof(Value), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  stack_ = static_cast<Value*>(p);
  frames_.data = std::make_unique<frame[]>(size_t(opt.MaxCallDepth));

  true_ = Intern("true");
  false_ = Intern("false");
  for (uint64_t k = 0; k < kSmallInts; k++) smallInts_[k] = Intern(std::to_string(k));
}

Machine::~Machine() {
  // The length must be the one that was mapped, so stackCap_ may not change after construction.
  if (stack_) munmap(stack_, size_t(stackCap_) * sizeof(Value));
}

vm::Stats Machine::Stats() const {
  // Heap and coroutine figures are read at the time of the call; the other counters build up in
  // stats_.
  vm::Stats s = stats_;
  s.HeapObjects = heap_.live;
  s.HeapBytes = heap_.bytes;
  s.Coroutines = colive_;
  return s;
}

// ---- modules ----

const vm::Func* Module::Func(std::string_view name) const {
  // Needs the full name, so a script's method is found as "Target.OnHit". With duplicates the
  // first one wins.
  for (const vm::Func& f : Funcs)
    if (f.Name == name) return &f;
  return nullptr;
}

// Functions carry the script's short name: for "game/a.Target" and "OnHit" this looks for
// "Target.OnHit" among the functions of script k. A bad index or an unknown name gives null.
const vm::Func* Module::ScriptMethod(int k, std::string_view name) const {
  if (k < 0 || size_t(k) >= src->Scripts.size()) return nullptr;
  std::string_view full = src->Scripts[size_t(k)].FullName;
  const size_t dot = full.rfind('.');
  std::string_view shortName = dot == std::string_view::npos ? full : full.substr(dot + 1);
  for (const vm::Func& f : Funcs) {
    // Lengths are compared first, which also keeps the index of the dot inside the name.
    if (f.Script != k || f.Name.size() != shortName.size() + 1 + name.size()) continue;
    std::string_view n = f.Name;
    if (n.starts_with(shortName) && n[shortName.size()] == '.' && n.substr(shortName.size() + 1) == name) return &f;
  }
  return nullptr;
}

// ---- heap ----

void* StableHuge(size_t n) {
  // Over-map by a huge page less a page, then cut the ends so that what is left starts on
  // a huge page.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with pages of 4096 bytes, 5000 becomes 8192. StableHugeFree repeats
  // this, so it must be given the same n.
  const size_t len = (n + page - 1) / page * page;
  // At worst the mapping starts one page past a huge page boundary, and then exactly this surplus
  // is skipped to reach the next one.
  const size_t span = len + kStableHugePage - page;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(m);
  // Rounds up to the boundary, which works only while the huge page size is a power of two.
  const uintptr_t at = (base + kStableHugePage - 1) & ~uintptr_t(kStableHugePage - 1);
  if (at > base) munmap(m, at - base);
  if (const uintptr_t end = base + span, used = at + len; end > used)
    munmap(reinterpret_cast<void*>(used), end - used);
  void* p = reinterpret_cast<void*>(at);
  (void)madvise(p, len, MADV_HUGEPAGE);  // advice only: plain pages do as well
  return p;
}

void StableHugeFree(void* p, size_t n) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  munmap(p, (n + page - 1) / page * page);
}

Heap::~Heap() {
  // Dead records are visited too, since release may leave them a buffer.
  for (size_t i = 0; i < objs.size(); i++) freeBuf(i);
}

// Makes room for at least the given bytes and keeps the contents. A buffer is either absent, the
// record's own small block or from malloc, and it never shrinks here. The counts n and cap are
// left to the caller.
void Heap::reserve(uint32_t i, uint64_t bytes) {
  object& o = objs[i];
  if (o.room >= bytes) return;
  void* own = &small[i];
  if (o.buf == nullptr && bytes <= kSmallBytes) {
    o.buf = own;
    o.room = kSmallBytes;
    return;
  }
  void* p;
  // The small block did not come from malloc, so it cannot be passed to realloc. Its contents are
  // copied out instead; the new size is larger, as room already equals kSmallBytes.
  if (o.buf == own) {
    p = std::malloc(bytes);
    if (p) std::memcpy(p, own, kSmallBytes);
  } else {
    // Also covers a record without a buffer that needs more than the small block, since realloc of
    // null allocates.
    p = std::realloc(o.buf, bytes);
  }
  if (!p) throw std::bad_alloc();
  o.buf = p;
  o.room = bytes;
}

void Heap::release(object& o) {
  o.n = 0;
  o.cap = 0;
  // Smaller buffers stay with the record for its next object. The small block has to fall under
  // this limit as well, because it must never reach std::free.
  if (o.room > Heap::kKeepBytes) {
    std::free(o.buf);
    o.buf = nullptr;
    o.room = 0;
  }
}

uint32_t Heap::alloc(int64_t size) {
  // UINT32_MAX reports that the size does not fit; concat and newSlice turn it into a zero Value.
  if (Over(size)) return UINT32_MAX;
  uint32_t i;
  if (!free.empty()) {
    // The record freed last is reused first.
    i = free.back();
    free.pop_back();
  } else {
    // Checked as the table is about to take a chunk: the check reads every record, and
    // chunks double, so this costs a constant per record.
    if constexpr (core::check::kEnabled)
      if (objs.size() == objs.capacity()) VORN_VALIDATE(Validate());
    i = uint32_t(objs.size());
    objs.emplace_back();
    hdrs.emplace_back();
    small.emplace_back();
  }
  hand(i, size);
  return i;
}

// Gives the first broken rule as text, or an empty string. It reads every record and treats a set
// mark as an error, so it cannot be called between marking and sweeping.
std::string Heap::Validate() const {
  for (const std::string& e : {hdrs.Validate(), objs.Validate(), small.Validate()})
    if (!e.empty()) return e;
  const size_t n = objs.size();
  if (hdrs.size() != n || small.size() != n) return "the record tables are not parallel";
  int64_t nLive = 0, nSlices = 0, nBytes = 0;
  std::vector<uint8_t> freed(n, 0);
  for (uint32_t i : free) {
    if (i >= n) return "the free list names record " + std::to_string(i) + " past the table";
    if (freed[i]++) return "record " + std::to_string(i) + " is in the free list twice";
  }
  for (size_t i = 0; i < n; i++) {
    const hdr& h = hdrs[i];
    const object& o = objs[i];
    const std::string at = "record " + std::to_string(i);
    if (h.mark) return at + " is marked outside a collection";
    if (o.buf == nullptr && o.room != 0) return at + " has room without a buffer";
    if (o.buf == &small[i] && o.room != kSmallBytes) return at + "'s small block has the wrong room";
    if (!h.live) {
      if (!freed[i]) return at + " is dead but not in the free list";
      if (o.size != 0 || o.n != 0 || o.cap != 0) return at + " is dead but holds something";
      continue;
    }
    if (freed[i]) return at + " is live and in the free list";
    if (h.gen == 0) return at + " is live under generation 0";
    nLive++;
    nBytes += o.size;
    if (h.str) {
      if (o.buf == nullptr || o.n > o.room) return at + "'s text does not fit its buffer";
      // A hash of 0 means it has not been made yet, so there is nothing to compare.
      if (h.hash != 0 && h.hash != (ShortHash(o.text()) & 0x0FFFFFFFu)) return at + "'s hash is not its text's";
      continue;
    }
    nSlices++;
    if (o.width < 1) return at + " is a slice of width " + std::to_string(o.width);
    if (h.traced != (o.mask != 0)) return at + "'s traced flag disagrees with its mask";
    // Values are stored as whole elements: 3 values in a slice of width 2 would be an error.
    if (o.n > o.cap || o.n % uint32_t(o.width) != 0) return at + "'s stored values do not fit its capacity";
    if (uint64_t(o.cap) * sizeof(Value) > o.room) return at + "'s capacity does not fit its buffer";
  }
  if (nLive != live) return "live counts " + std::to_string(live) + " records, the table holds " + std::to_string(nLive);
  if (nSlices != sliceCount) return "sliceCount disagrees with the live slices";
  if (nBytes != bytes) return "bytes disagrees with the live records' charges";
  // Together with the checks above, this ties the list and the dead records one to one.
  if (int64_t(free.size()) != int64_t(n) - nLive) return "the free list is not the dead records";
  return {};
}

Value Heap::concat(std::span<const std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  // An object holds at most 2^32 - 1 bytes or values, whatever the limit.
  if (n > UINT32_MAX) return Value{};
  // The charge is the text plus a fixed 32, so 100 bytes count as 132. It is bookkeeping for the
  // limit and the collector, apart from the buffer size reserved below.
  const uint32_t i = alloc(int64_t(n) + 32);
  if (i == UINT32_MAX) return Value{};
  reserve(i, std::max<uint64_t>(n, 16));
  return fillString(i, parts, n);
}

Value Heap::newString(std::string_view s) { return concat(s, {}); }

Value Heap::newSlice(int width, uint32_t mask, int64_t n) {
  // Keeps the total number of values within the 32-bit counts of a record.
  if (int64_t(width) * n > int64_t(UINT32_MAX)) return Value{};
  // Three elements of width 2 are charged 16 * 2 * 3 + 48 = 144 bytes.
  const uint32_t i = alloc(16 * int64_t(width) * n + 48);
  if (i == UINT32_MAX) return Value{};
  reserve(i, uint64_t(width) * uint64_t(n) * sizeof(Value));
  return fillSlice(i, width, mask, n);
}

// ---- strings and slices ----

std::pair<std::string_view, bool> Machine::Str(Value v) const {
  // The flag tells a bad reference from an empty text: a zero Value is a valid empty string, while
  // a stale heap value or an unknown static gives false.
  if (v.A == 0) return {std::string_view(), true};
  if (v.A & machineDetail::kStaticBit) {
    const uint64_t i = v.A & ~machineDetail::kStaticBit;
    if (i < staticStrs_.size()) return {staticStrs_[i].text, true};
    return {std::string_view(), false};
  }
  const object* o = heap_.Str(v);
  if (!o) return {std::string_view(), false};
  return {o->text(), true};
}

Value Machine::Intern(std::string_view s) {
  if (s.empty()) return Value{};
  if (auto it = interned_.find(s); it != interned_.end()) return it->second;
  const std::string& text = statics_.emplace_back(s);
  staticStrs_.push_back({text, ShortHash(text)});
  // The position of the new text with the static bit set. statics_ and staticStrs_ grow together,
  // so one index serves both.
  const Value v{(statics_.size() - 1) | machineDetail::kStaticBit, 0};
  interned_.emplace(statics_.back(), v);
  return v;
}

// Returns 1 for equal, 0 for different and -1 when either value is not a valid string.
int Machine::eqStr(Value x, Value y) {
  // Hashes first: most unequal strings differ there, and a heap string's hash sits in its
  // dense header, so texts are read only for a likely match (or to make the hash once).
  struct info {
    bool ok = false;
    uint32_t hash = 0;
  };
  auto meta = [this](Value v) -> info {
    if (v.A == 0) return {true, 0};
    if (v.A & machineDetail::kStaticBit) {
      const uint64_t i = v.A & ~machineDetail::kStaticBit;
      if (i >= staticStrs_.size()) return {};
      return {true, staticStrs_[i].hash};
    }
    const int64_t i = heap_.Find(v);
    if (i < 0) return {};
    hdr& h = heap_.hdrs[size_t(i)];
    if (!h.str) return {};
    if (h.hash == 0) h.hash = ShortHash(heap_.objs[size_t(i)].text());
    return {true, h.hash};
  };
  const info a = meta(x), b = meta(y);
  // Tested before identity, so a stale value compared with itself gives -1 and not 1.
  if (!a.ok || !b.ok) return -1;
  if (x.A == y.A) return 1;
  if (a.hash != b.hash) return 0;
  // Different texts can share a hash, so a match still has to be confirmed.
  return Str(x).first == Str(y).first ? 1 : 0;
}

Value Machine::NewString(std::string_view s) {
  if (s.empty()) return Value{};
  const Value v = heap_.newString(s);
  // Empty input has already returned, so a zero Value here can only mean that the allocation was
  // refused.
  if (v.A == 0) throw HeapFull(heap_.limit);
  return v;
}

// Reuses a recent string of the same text, so a host passing the same names again does not fill
// the heap. Collect does not mark this ring itself, so an entry may be dead by now; heap_.Str then
// gives null and the entry is skipped.
Value Machine::HostString(std::string_view s) {
  if (s.empty()) return Value{};
  for (const Value& v : hostStrings_) {
    const object* o = heap_.Str(v);
    if (o && o->text() == s) return v;
  }
  const Value v = NewString(s);
  hostStrings_[hostNext_] = v;
  // Wraps from 15 to 0, so the next new text after 16 replaces the oldest.
  hostNext_ = uint8_t((hostNext_ + 1) % 16);
  return v;
}

Value Machine::MakeSlice(int width, uint32_t mask, std::span<const Value> flat) {
  if (width <= 0) width = 1;
  // Values that do not fill a last element are dropped: 5 values at width 2 make 2 elements and
  // copy 4.
  const int64_t n = int64_t(flat.size()) / width;
  // At least one element is allocated even for empty input; the real length is set below.
  Value v = heap_.newSlice(width, mask, std::max<int64_t>(n, 1));
  if (v.A == 0) throw HeapFull(heap_.limit);
  object& o = heap_.objs[v.A >> 32];
  std::copy(flat.begin(), flat.begin() + n * width, o.vals());
  o.n = uint32_t(n * width);
  // Word A names the record, word B the length in elements, so Values of different lengths can
  // share one record.
  v.B = uint64_t(n);
  return v;
}

Machine::SliceView Machine::SliceData(Value v) {
  if (v.A == 0) return {{}, 0, true};
  object* o = heap_.Slice(v);
  if (!o) return {{}, 0, false};
  const uint64_t w = uint64_t(o->width);
  // The view ends at the shorter of the Value's length and the stored count. With 6 values at
  // width 2, a length of 5 gives 6 values and a length of 2 gives 4. Dividing first avoids
  // overflow from a huge B.
  const size_t n = v.B > o->n / w ? o->n : size_t(v.B * w);
  return {std::span<Value>(o->vals(), n), o->width, true};
}

// ---- collection ----

void Marker::drain() {
  // A slice's scan reads its object and its storage, and marking a child reads the
  // child's header: records spread over the table, rarely in the cache. Two short queues
  // keep those reads in flight together: slices wait in `scan` between leaving the work
  // stack and their scan (their object and small block prefetched), children wait in
  // `vals` between being found and being marked (their header prefetched). The order of
  // marking changes, the set marked does not.
  constexpr unsigned kScan = 8, kVals = 16;
  uint32_t scan[kScan];
  Value vals[kVals];
  unsigned scanHead = 0, scanN = 0, valHead = 0, valN = 0;
  const size_t records = h_->hdrs.size();
  auto child = [&](Value v) {
    const uint64_t i = v.A >> 32;
    if (v.A == 0 || (v.A >> 63) != 0 || i >= records) return;  // Mark would ignore it
    __builtin_prefetch(&h_->hdrs[i], 1);
    if (valN == kVals) {
      // The oldest child is marked to make room. The new one takes its slot, and moving the head
      // makes that slot the newest.
      Mark(vals[valHead]);
      vals[valHead] = v;
      valHead = (valHead + 1) % kVals;
    } else {
      vals[(valHead + valN++) % kVals] = v;
    }
  };
  for (;;) {
    while (scanN < kScan && !work_.empty()) {
      const uint32_t i = work_.back();
      work_.pop_back();
      __builtin_prefetch(&h_->objs[i]);
      __builtin_prefetch(&h_->small[i]);
      scan[(scanHead + scanN++) % kScan] = i;
    }
    // With no slice waiting, one child is marked and the loop starts over, since that may have put
    // new work on the stack. Marking is complete only when the stack and both queues are empty.
    if (scanN == 0) {
      if (valN == 0) break;
      Mark(vals[valHead]);
      valHead = (valHead + 1) % kVals;
      valN--;
      continue;
    }
    const uint32_t i = scan[scanHead];
    scanHead = (scanHead + 1) % kScan;
    scanN--;
    // Marking only flips header flags and grows the work stack, so the storage is stable.
    const object& o = h_->objs[i];
    // The mask has 32 bits, so later columns are not traced, and a shift by 32 or more would be
    // undefined.
    const size_t w = size_t(o.width), cols = std::min<size_t>(w, 32);
    const Value* e = o.vals();
    const Value* end = e + o.n / w * w;
    if (w == 1) {
      for (; e != end; e++) child(*e);
      continue;
    }
    for (; e != end; e += w)
      for (size_t c = 0; c < cols; c++)
        if (o.mask >> c & 1u) child(e[c]);
  }
}

bool Machine::Collect(Roots* roots) {
  // Registers of running calls are not among the roots, so collecting now could free values they
  // still use.
  if (!frames_.empty()) return false;
  const auto start = std::chrono::steady_clock::now();
  marker_.h_ = &heap_;
  if (roots) roots->MarkRoots(marker_);
  // A suspended coroutine's saved registers may hold the last reference to an object.
  for (const coroutine& c : cos_)
    if (c.live && c.state == CoState::Suspended)
      for (const Value& v : c.regs) marker_.Mark(v);
  marker_.drain();

  for (size_t i = 0; i < heap_.hdrs.size(); i++) {
    hdr& h = heap_.hdrs[i];
    if (!h.live) continue;
    if (h.mark) {
      // Survivors are unmarked for the next collection; a mark left behind would keep a dead
      // object alive and fail validation.
      h.mark = false;
      continue;
    }
    object& o = heap_.objs[i];
    // The charge comes off before size is cleared below, or the byte total would never go down.
    heap_.bytes -= o.size;
    if (!h.str) heap_.sliceCount--;
    h.live = false;
    Heap::release(o);
    o.size = 0;
    // Records are swept in index order, so after freeing 3 and 7 the next allocation gets 7.
    heap_.free.push_back(uint32_t(i));
    heap_.live--;
  }
  heap_.since = 0;
  VORN_VALIDATE(heap_.Validate());
  stats_.GCRuns++;
  stats_.GCTime += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return true;
}

bool Machine::MaybeCollect(Roots* roots) {
  // Starts once the count since the last collection reaches the threshold. False can also mean
  // that a call was running, in which case the count is kept and a later call tries again.
  if (heap_.since < opt_.GCThreshold) return false;
  return Collect(roots);
}

}  // namespace vorn::script::vm
