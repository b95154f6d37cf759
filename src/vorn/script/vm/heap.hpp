// The script heap: strings and slices as records of one object table, addressed by
// index and generation, and the mark stack of the collector.
//
// Rules of this file:
//   1. A heap reference is {A: index << 32 | gen, B: ...}; bit 63 is always clear (the
//      table never exceeds 2^31 records). Coroutine values use the opposite order.
//   2. Records never move: the table grows by adding chunks (see `stable`), so a record
//      reference and a string's text view stay valid until the record is freed.
//   3. A slice's logical capacity (`cap`) is what is charged and hashed; the buffer
//      behind it may be larger (a freed record keeps a small buffer for reuse), so
//      reuse never changes a charge or a digest.
//   4. Allocation is refused only while `armed` is above 0 and a limit is set.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/script/vm/value.hpp"

namespace vorn::script::vm {

class Machine;
struct State;

// The part of a heap record that reference checks, marking and sweeping read: kept in a
// dense array of its own so that a collection walks 8 bytes a record.
struct hdr {
  uint32_t gen = 0;
  uint32_t live : 1 = 0;
  uint32_t mark : 1 = 0;
  uint32_t str : 1 = 0;     // a string object rather than a slice object
  uint32_t traced : 1 = 0;  // a slice whose mask is not 0
  uint32_t hash : 28 = 0;   // a string's ShortHash once a comparison needed it; 0 before
};
static_assert(sizeof(hdr) == 8);

// A 28-bit hash of a text that is never 0, for quick inequality of strings.
inline uint32_t ShortHash(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  if (n > i) std::memcpy(&w, p + i, n - i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  const uint32_t r = uint32_t(h ^ (h >> 32)) & 0x0FFFFFFFu;
  return r != 0 ? r : 1;
}

// The rest of a heap record. Its buffer is the record's small block or plain memory the
// heap owns (malloc'ed).
struct object {
  int64_t size = 0;       // bytes charged
  void* buf = nullptr;    // a string's bytes or a slice's values
  uint64_t room = 0;      // bytes buf holds
  uint32_t n = 0;         // a string's length in bytes, or a slice's stored values
  uint32_t cap = 0;       // a slice's logical capacity in values
  int32_t width = 0;      // values per element of a slice
  uint32_t mask = 0;      // bit c: column c of every element holds a traced reference

  std::string_view text() const { return {static_cast<const char*>(buf), n}; }
  Value* vals() const { return static_cast<Value*>(buf); }
  std::span<Value> elems() const { return {vals(), n}; }
};

// Zeroed memory of n bytes aligned to a huge page and backed by huge pages where the
// system allows it; nullptr when out of memory. Freed with StableHugeFree(p, n).
inline constexpr size_t kStableHugePage = size_t(2) << 20;
void* StableHuge(size_t n);
void StableHugeFree(void* p, size_t n);
// The first chunk of a table that is at least a huge page, for a first chunk of the
// given bytes (chunks double).
constexpr unsigned StableHugeFrom(size_t firstBytes) {
  unsigned k = 0;
  while ((firstBytes << k) < kStableHugePage) k++;
  return k;
}

// A table of records that grows in chunks and never relocates: chunk k holds
// kFirst << k records, so growing allocates each page once (no copy, no page faults on
// a moved table), 22 chunks cover every index a reference can hold, and the record
// index maps to its chunk with one bit scan. Records are trivially copyable and all-zero
// bits is their empty state: chunks come zeroed from calloc (large ones as untouched
// pages), and shrinking zeroes what it drops.
template <class T>
class stable {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr unsigned kFirstBits = 10;
  static constexpr size_t kFirst = size_t(1) << kFirstBits;

  stable() = default;
  ~stable() {
    for (unsigned k = 0; k < kChunks; k++)
      if (chunks_[k]) freeChunk(chunks_[k], k);
  }
  stable(const stable&) = delete;
  stable& operator=(const stable&) = delete;

  size_t size() const { return n_; }
  // Records the chunks held can take.
  size_t capacity() const { return cap_; }
  [[gnu::always_inline]] T& operator[](size_t i) {
    const unsigned k = chunkOf(i);
    return chunks_[k][i - start(k)];
  }
  [[gnu::always_inline]] const T& operator[](size_t i) const { return const_cast<stable*>(this)->operator[](i); }

  // One more record, zeroed.
  T& emplace_back() {
    if (n_ == cap_) addChunk();
    return (*this)[n_++];
  }
  // Grows with zeroed records or drops (and zeroes) the last ones; chunks are kept.
  void resize(size_t n) {
    while (cap_ < n) addChunk();
    for (size_t i = n; i < n_; i++) std::memset(static_cast<void*>(&(*this)[i]), 0, sizeof(T));
    n_ = n;
  }

  // Empty when the chunks match the capacity (every chunk below it is there, none above
  // it, the capacity ends a chunk) and the records fit it; else what is wrong.
  std::string Validate() const {
    if (n_ > cap_) return "the table holds more records than its chunks";
    if (cap_ != 0 && start(chunkOf(cap_ - 1) + 1) != cap_) return "the capacity does not end a chunk";
    const unsigned have = cap_ == 0 ? 0 : chunkOf(cap_ - 1) + 1;
    for (unsigned k = 0; k < kChunks; k++)
      if ((chunks_[k] != nullptr) != (k < have)) return "chunk " + std::to_string(k) + " is missing or extra";
    return {};
  }
  // The number of chunks held (for tests).
  unsigned Chunks() const { return cap_ == 0 ? 0 : chunkOf(cap_ - 1) + 1; }

 private:
  [[gnu::always_inline]] static unsigned chunkOf(size_t i) { return unsigned(std::bit_width((i >> kFirstBits) + 1)) - 1; }
  [[gnu::always_inline]] static size_t start(unsigned k) { return ((size_t(1) << k) - 1) << kFirstBits; }
  void addChunk() {
    const unsigned k = chunkOf(cap_);
    if (k >= kChunks) throw std::bad_alloc();
    T* c = static_cast<T*>(k < kHugeFrom ? std::calloc(kFirst << k, sizeof(T)) : StableHuge(bytes(k)));
    if (!c) throw std::bad_alloc();
    chunks_[k] = c;
    cap_ = start(k + 1);
  }
  // Chunks of at least a huge page come from the system in huge pages where it has them:
  // a table of millions of records then costs a page fault per 2 MiB, not per 4 KiB.
  static size_t bytes(unsigned k) { return (kFirst << k) * sizeof(T); }
  static constexpr unsigned kHugeFrom = StableHugeFrom(kFirst * sizeof(T));
  static void freeChunk(T* c, unsigned k) {
    if (k < kHugeFrom)
      std::free(c);
    else
      StableHugeFree(c, bytes(k));
  }

  static constexpr unsigned kChunks = 22;  // start(22) > 2^31 records
  T* chunks_[kChunks] = {};
  size_t n_ = 0, cap_ = 0;
};

class Heap {
 public:
  Heap() = default;
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // Makes record i's buffer hold at least bytes, keeping its contents. Up to
  // kSmallBytes it is the record's own small block, which needs no allocation.
  void reserve(uint32_t i, uint64_t bytes);
  // Frees record i's buffer unless it is the record's small block.
  void freeBuf(size_t i) {
    if (objs[i].buf != &small[i]) std::free(objs[i].buf);
  }
  // Gives the record's buffer back unless it is small enough to keep for the next
  // object in the slot.
  static void release(object& o);
  // The index of the live record a value names, or -1 when it fails the reference check.
  [[gnu::always_inline]] int64_t Find(Value v) const {
    const uint64_t i = v.A >> 32;
    if (v.A == 0 || (v.A >> 63) != 0 || i >= hdrs.size()) return -1;
    const hdr& h = hdrs[i];
    return h.live && h.gen == static_cast<uint32_t>(v.A) ? int64_t(i) : -1;
  }
  // The live string object a value names, or nullptr.
  object* Str(Value v) {
    const int64_t i = Find(v);
    return i >= 0 && hdrs[size_t(i)].str ? &objs[size_t(i)] : nullptr;
  }
  // The live slice object a value names, or nullptr.
  object* Slice(Value v) {
    const int64_t i = Find(v);
    return i >= 0 && !hdrs[size_t(i)].str ? &objs[size_t(i)] : nullptr;
  }
  const object* Str(Value v) const { return const_cast<Heap*>(this)->Str(v); }

  // Empty when the records agree with each other and with the counters, else what is
  // wrong: the three tables are parallel; no record is marked (outside a collection);
  // live, sliceCount and bytes count the live records; a dead record holds nothing and
  // sits in the free list exactly once, a live one never; a buffer is nullptr, the
  // record's own small block or memory of its own, and holds what the record stores; a
  // string's hash, once made, is its text's.
  std::string Validate() const;

  // Whether an allocation of size bytes would be refused now.
  bool Over(int64_t size) const { return armed > 0 && limit > 0 && bytes + size > limit; }

  // A fresh record of size bytes, or UINT32_MAX when the limit refuses it.
  uint32_t alloc(int64_t size);
  // alloc for a record whose buffer must hold at least room bytes, done without a call
  // when a record is at hand: the last freed one if its buffer is big enough, else a new
  // one in the chunks held (its small block, so room up to kSmallBytes). UINT32_MAX when
  // none is at hand or the limit refuses: the caller then takes alloc and reserve, which
  // tell the two apart.
  [[gnu::always_inline]] uint32_t quick(int64_t size, uint64_t room) {
    if (Over(size)) return UINT32_MAX;
    uint32_t i;
    if (!free.empty()) {
      i = free.back();
      if (objs[i].room < room) return UINT32_MAX;
      free.pop_back();
    } else {
      i = uint32_t(objs.size());
      if (room > kSmallBytes || i == objs.capacity()) return UINT32_MAX;
      objs.emplace_back();
      hdrs.emplace_back();
      small.emplace_back();
      objs[i].buf = &small[i];
      objs[i].room = kSmallBytes;
    }
    hand(i, size);
    return i;
  }
  // A new string object; {0, 0} when refused.
  Value newString(std::string_view s);
  // A new string of a followed by b; {0, 0} when refused.
  Value concat(std::string_view a, std::string_view b) {
    const std::string_view parts[2] = {a, b};
    return concat(parts);
  }
  // A new string of the parts in order; {0, 0} when refused.
  Value concat(std::span<const std::string_view> parts);
  // concat without a call for a short text when quick has a record; {0, 0} otherwise.
  Value quickConcat(std::span<const std::string_view> parts) {
    size_t n = 0;
    for (std::string_view p : parts) n += p.size();
    if (n > kSmallBytes) return Value{};
    const uint32_t i = quick(int64_t(n) + 32, kSmallBytes);
    if (i == UINT32_MAX) return Value{};
    return fillString(i, parts, n);
  }
  // A new empty slice object with room for n elements; {0, 0} when refused.
  Value newSlice(int width, uint32_t mask, int64_t n);
  // newSlice without a call for up to kKeepBytes of values when quick has a record;
  // {0, 0} otherwise.
  Value quickSlice(int width, uint32_t mask, int64_t n) {
    if (width < 1 || n < 1 || int64_t(width) * n > int64_t(kKeepBytes / sizeof(Value))) return Value{};
    const uint64_t room = uint64_t(width) * uint64_t(n) * sizeof(Value);
    const uint32_t i = quick(16 * int64_t(width) * n + 48, room);
    if (i == UINT32_MAX) return Value{};
    return fillSlice(i, width, mask, n);
  }
  // Charges added bytes of an object that grew in place.
  void charge(object& o, int64_t add) {
    o.size += add;
    bytes += add;
    since += add;
  }

  // A record's first buffer when it is small: strings up to 32 bytes and slices of up
  // to two values (a tree node's two children) need no malloc. Never moves, as the
  // records do not; untouched pages of a chunk cost nothing.
  static constexpr uint64_t kSmallBytes = 32;
  struct smallBlock {
    alignas(16) unsigned char b[kSmallBytes];
  };

  // Freed records keep buffers up to this size for the next object in their slot.
  static constexpr uint64_t kKeepBytes = 256;
  // Strings up to this length get their hash when they are made.
  static constexpr size_t kEagerHash = 64;

  // The part of alloc after the limit test: record i handed out for size bytes.
  [[gnu::always_inline]] void hand(uint32_t i, int64_t size) {
    hdr& h = hdrs[i];
    h.gen = h.gen == UINT32_MAX ? 1 : h.gen + 1;
    h.live = true;
    h.mark = false;
    objs[i].size = size;
    live++;
    bytes += size;
    since += size;
  }
  // Record i, handed out with a buffer of at least n bytes (and 16), made the string of
  // the parts (n bytes in all).
  Value fillString(uint32_t i, std::span<const std::string_view> parts, size_t n) {
    hdr& h = hdrs[i];
    h.str = true;
    h.traced = false;
    object& o = objs[i];
    // No part can live in o's buffer: o was free, and the parts belong to live strings.
    char* d = static_cast<char*>(o.buf);
    for (std::string_view p : parts) {
      if (!p.empty()) std::memcpy(d, p.data(), p.size());
      d += p.size();
    }
    o.n = uint32_t(n);
    o.cap = 0;
    o.width = 0;
    o.mask = 0;
    // A short text is hashed now, while its bytes are at hand; a long one when a
    // comparison first needs it.
    h.hash = n <= kEagerHash ? ShortHash(o.text()) : 0;
    return Value{uint64_t(i) << 32 | h.gen, 0};
  }
  // Record i, handed out with a buffer for n elements, made an empty slice.
  Value fillSlice(uint32_t i, int width, uint32_t mask, int64_t n) {
    hdr& h = hdrs[i];
    h.str = false;
    h.traced = mask != 0;
    object& o = objs[i];
    o.n = 0;
    o.cap = uint32_t(int64_t(width) * n);
    o.width = width;
    o.mask = mask;
    sliceCount++;
    return Value{uint64_t(i) << 32 | h.gen, 0};
  }

  stable<hdr> hdrs;  // parallel to objs
  stable<object> objs;
  stable<smallBlock> small;  // parallel to objs
  std::vector<uint32_t> free;
  int64_t live = 0;
  int64_t sliceCount = 0;
  int64_t bytes = 0;
  int64_t since = 0;
  int64_t limit = 0;
  int armed = 0;
};

// The collector's mark state: the heap being marked and the slices still to scan.
class Marker {
 public:
  // Marks the object v names, if any; slices with traced columns are queued for a scan.
  [[gnu::always_inline]] void Mark(Value v) {
    const int64_t i = h_->Find(v);
    if (i < 0) return;
    hdr& h = h_->hdrs[size_t(i)];
    if (h.mark) return;
    h.mark = true;
    if (h.traced) work_.push_back(uint32_t(i));
  }
  // Marks vals[p] for each position p in order; positions past the end are skipped.
  void MarkSlots(std::span<const Value> vals, std::span<const uint16_t> positions) {
    for (uint16_t p : positions)
      if (p < vals.size()) Mark(vals[p]);
  }

 private:
  friend class Machine;
  // Scans queued slices until none is left.
  void drain();

  Heap* h_ = nullptr;
  std::vector<uint32_t> work_;
};

}  // namespace vorn::script::vm
