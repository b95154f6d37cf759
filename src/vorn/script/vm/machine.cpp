#include "vorn/script/vm/machine.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "vorn/script/bytecode/module.hpp"

namespace vorn::script::vm {

namespace machineDetail {

constexpr uint64_t kStaticBit = uint64_t(1) << 63;
// A register window is at most this many values (register operands are 8 bits).
constexpr int64_t kMaxRegs = 255;
// Freed records keep buffers up to these sizes for the next object in their slot.
constexpr uint32_t kKeepText = 64;
constexpr size_t kKeepValues = 16;

core::errs::Status callClosure(void* ctx, Machine& m, std::span<Value> w) {
  return (*static_cast<const HostClosure*>(ctx))(m, w);
}

}  // namespace machineDetail

HostFunc Bind(const HostClosure& c) {
  return HostFunc{&machineDetail::callClosure, const_cast<HostClosure*>(&c)};
}

std::string HeapMessage(int64_t limit) {
  return "the script heap is over its " + std::to_string(limit / 1048576) + " MB limit";
}

HeapFull::HeapFull(int64_t limit) : text_(HeapMessage(limit)) {}

// ---- construction ----

Machine::Machine(vm::Options opt) {
  if (opt.MaxCallDepth <= 0) opt.MaxCallDepth = 256;
  if (opt.Budget == 0) opt.Budget = 1000000;
  if (opt.InitialStack <= 0) opt.InitialStack = 4096;
  if (opt.GCThreshold <= 0) opt.GCThreshold = 1048576;
  if (opt.MaxHeap == 0) opt.MaxHeap = kDefaultMaxHeap;
  opt_ = opt;
  heap_.limit = opt.MaxHeap > 0 ? opt.MaxHeap : 0;
  marker_.h_ = &heap_;

  // Every frame's window ends at most 255 values above the one below it, so this is the
  // deepest the stack can reach. The pages are committed as frames first touch them.
  stackCap_ = opt.MaxCallDepth * machineDetail::kMaxRegs;
  void* p = mmap(nullptr, size_t(stackCap_) * sizeof(Value), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  stack_ = static_cast<Value*>(p);
  frames_.reserve(size_t(opt.MaxCallDepth));

  true_ = Intern("true");
  false_ = Intern("false");
}

Machine::~Machine() {
  if (stack_) munmap(stack_, size_t(stackCap_) * sizeof(Value));
}

vm::Stats Machine::Stats() const {
  vm::Stats s = stats_;
  s.HeapObjects = heap_.live;
  s.HeapBytes = heap_.bytes;
  s.Coroutines = colive_;
  return s;
}

// ---- modules ----

const vm::Func* Module::Func(std::string_view name) const {
  for (const vm::Func& f : Funcs)
    if (f.Name == name) return &f;
  return nullptr;
}

const vm::Func* Module::ScriptMethod(int k, std::string_view name) const {
  if (k < 0 || size_t(k) >= src->Scripts.size()) return nullptr;
  std::string_view full = src->Scripts[size_t(k)].FullName;
  const size_t dot = full.rfind('.');
  std::string_view shortName = dot == std::string_view::npos ? full : full.substr(dot + 1);
  for (const vm::Func& f : Funcs) {
    if (f.Script != k || f.Name.size() != shortName.size() + 1 + name.size()) continue;
    std::string_view n = f.Name;
    if (n.starts_with(shortName) && n[shortName.size()] == '.' && n.substr(shortName.size() + 1) == name) return &f;
  }
  return nullptr;
}

// ---- heap ----

uint32_t Heap::alloc(int64_t size) {
  if (Over(size)) return UINT32_MAX;
  uint32_t i;
  if (!free.empty()) {
    i = free.back();
    free.pop_back();
  } else {
    i = uint32_t(objs.size());
    objs.emplace_back();
  }
  object& o = objs[i];
  o.gen = o.gen == UINT32_MAX ? 1 : o.gen + 1;
  o.live = true;
  o.mark = false;
  o.size = size;
  live++;
  bytes += size;
  since += size;
  return i;
}

Value Heap::newString(std::string_view s) {
  const uint32_t i = alloc(int64_t(s.size()) + 32);
  if (i == UINT32_MAX) return Value{};
  object& o = objs[i];
  o.str = true;
  if (o.scap < s.size()) {
    o.scap = uint32_t(std::max<size_t>(s.size(), 16));
    o.sbuf.reset(new char[o.scap]);
  }
  std::memcpy(o.sbuf.get(), s.data(), s.size());
  o.slen = uint32_t(s.size());
  o.elems.clear();
  o.cap = 0;
  o.width = 0;
  o.mask = 0;
  return Value{uint64_t(i) << 32 | o.gen, 0};
}

Value Heap::newSlice(int width, uint32_t mask, int64_t n) {
  const uint32_t i = alloc(16 * int64_t(width) * n + 48);
  if (i == UINT32_MAX) return Value{};
  object& o = objs[i];
  o.str = false;
  o.slen = 0;
  o.elems.clear();
  o.cap = uint32_t(int64_t(width) * n);
  if (o.elems.capacity() < o.cap) o.elems.reserve(o.cap);
  o.width = width;
  o.mask = mask;
  sliceCount++;
  return Value{uint64_t(i) << 32 | o.gen, 0};
}

// ---- strings and slices ----

std::pair<std::string_view, bool> Machine::Str(Value v) const {
  if (v.A == 0) return {std::string_view(), true};
  if (v.A & machineDetail::kStaticBit) {
    const uint64_t i = v.A & ~machineDetail::kStaticBit;
    if (i < statics_.size()) return {statics_[i], true};
    return {std::string_view(), false};
  }
  const object* o = heap_.Ref(v);
  if (!o || !o->str) return {std::string_view(), false};
  return {o->text(), true};
}

Value Machine::Intern(std::string_view s) {
  if (s.empty()) return Value{};
  if (auto it = interned_.find(s); it != interned_.end()) return it->second;
  statics_.emplace_back(s);
  const Value v{(statics_.size() - 1) | machineDetail::kStaticBit, 0};
  interned_.emplace(statics_.back(), v);
  return v;
}

Value Machine::NewString(std::string_view s) {
  if (s.empty()) return Value{};
  const Value v = heap_.newString(s);
  if (v.A == 0) throw HeapFull(heap_.limit);
  return v;
}

Value Machine::HostString(std::string_view s) {
  if (s.empty()) return Value{};
  for (const Value& v : hostStrings_) {
    const object* o = heap_.Ref(v);
    if (o && o->str && o->text() == s) return v;
  }
  const Value v = NewString(s);
  hostStrings_[hostNext_] = v;
  hostNext_ = uint8_t((hostNext_ + 1) % 16);
  return v;
}

Value Machine::MakeSlice(int width, uint32_t mask, std::span<const Value> flat) {
  if (width <= 0) width = 1;
  const int64_t n = int64_t(flat.size()) / width;
  Value v = heap_.newSlice(width, mask, std::max<int64_t>(n, 1));
  if (v.A == 0) throw HeapFull(heap_.limit);
  object& o = heap_.objs[v.A >> 32];
  o.elems.assign(flat.begin(), flat.begin() + n * width);
  v.B = uint64_t(n);
  return v;
}

Machine::SliceView Machine::SliceData(Value v) {
  if (v.A == 0) return {{}, 0, true};
  object* o = heap_.Ref(v);
  if (!o || o->str) return {{}, 0, false};
  const uint64_t w = uint64_t(o->width);
  const size_t n = v.B > o->elems.size() / w ? o->elems.size() : size_t(v.B * w);
  return {std::span<Value>(o->elems.data(), n), o->width, true};
}

object* Machine::liveSlice(Value v) {
  object* o = heap_.Ref(v);
  return o && !o->str ? o : nullptr;
}

Value Machine::concat(std::string_view a, std::string_view b) {
  const uint32_t i = heap_.alloc(int64_t(a.size() + b.size()) + 32);
  if (i == UINT32_MAX) return Value{};
  object& o = heap_.objs[i];
  o.str = true;
  const size_t n = a.size() + b.size();
  if (o.scap < n) {
    o.scap = uint32_t(std::max<size_t>(n, 16));
    o.sbuf.reset(new char[o.scap]);
  }
  // a or b may be the text of a freed record's buffer only if they were stale, which the
  // caller ruled out; neither can be o's own buffer, since o was not live.
  std::memcpy(o.sbuf.get(), a.data(), a.size());
  std::memcpy(o.sbuf.get() + a.size(), b.data(), b.size());
  o.slen = uint32_t(n);
  o.elems.clear();
  o.cap = 0;
  o.width = 0;
  o.mask = 0;
  return Value{uint64_t(i) << 32 | o.gen, 0};
}

// ---- collection ----

void Marker::drain() {
  while (!work_.empty()) {
    const uint32_t i = work_.back();
    work_.pop_back();
    // Copy what the scan needs: marking never touches this record's storage, but the
    // reference is re-read each element in case a mark reached the same record.
    const object& o = h_->objs[i];
    const size_t w = size_t(o.width);
    const uint32_t mask = o.mask;
    const size_t n = o.elems.size();
    for (size_t e = 0; e + w <= n; e += w)
      for (size_t c = 0; c < w && c < 32; c++)
        if (mask >> c & 1u) Mark(h_->objs[i].elems[e + c]);
  }
}

bool Machine::Collect(Roots* roots) {
  if (!frames_.empty()) return false;
  const auto start = std::chrono::steady_clock::now();
  marker_.h_ = &heap_;
  if (roots) roots->MarkRoots(marker_);
  for (const coroutine& c : cos_)
    if (c.live && c.state == CoState::Suspended)
      for (const Value& v : c.regs) marker_.Mark(v);
  marker_.drain();

  for (size_t i = 0; i < heap_.objs.size(); i++) {
    object& o = heap_.objs[i];
    if (!o.live) continue;
    if (o.mark) {
      o.mark = false;
      continue;
    }
    heap_.bytes -= o.size;
    if (!o.str) heap_.sliceCount--;
    o.live = false;
    if (o.scap > machineDetail::kKeepText) {
      o.sbuf.reset();
      o.scap = 0;
    }
    o.slen = 0;
    if (o.elems.capacity() > machineDetail::kKeepValues) std::vector<Value>().swap(o.elems);
    o.elems.clear();
    o.cap = 0;
    o.size = 0;
    heap_.free.push_back(uint32_t(i));
    heap_.live--;
  }
  heap_.since = 0;
  stats_.GCRuns++;
  stats_.GCTime += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return true;
}

bool Machine::MaybeCollect(Roots* roots) {
  if (heap_.since < opt_.GCThreshold) return false;
  return Collect(roots);
}

}  // namespace vorn::script::vm
