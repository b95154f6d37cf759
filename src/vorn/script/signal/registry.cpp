/*
 * Stores connections from signal sources to handlers and delivers emits to them. Connections live
 * in reusable slots, and a handle pairs a slot index with a generation, so that a handle to an
 * earlier use of the slot is recognised. A second index lists the slots of each source in
 * connection order and must stay in step with them. During an emit a disconnected entry is only
 * marked dead, and its slot is freed once the outermost emit ends. Slot numbers and the order of
 * the free list belong to the captured and hashed state, so they must come out the same on every
 * run.
 */
#include "vorn/script/signal/registry.hpp"

#include <algorithm>

#include "vorn/core/rewind/rewind.hpp"

namespace vorn::script::signal {

namespace errs = core::errs;

Handle Registry::Connect(Conn c) {
  uint32_t i;
  if (!free_.empty()) {
    i = free_.back();
    free_.pop_back();
  } else {
    i = uint32_t(conns_.size());
    conns_.emplace_back();
  }
  detail::entry& e = conns_[i];
  // After UINT32_MAX the generation restarts at 1, so 0 is never the generation of a connected
  // slot.
  e.gen = e.gen == UINT32_MAX ? 1 : e.gen + 1;
  e.live = true;
  e.dead = false;
  e.c = std::move(c);
  bySrc_[e.c.Src].push_back(i);
  n_++;
  if (e.c.Src.Kind != 0) hosted_++;
  return Handle{i, e.gen};
}

bool Registry::Connected(Handle h) const { return current(h) && !conns_[h.Index].dead; }

void Registry::Disconnect(Handle h) {
  if (current(h)) kill(h.Index);
}

// The list alone is not enough: during an emit it can hold entries that are dead but not yet
// removed.
bool Registry::Has(const Source& src) const {
  auto it = bySrc_.find(src);
  if (it == bySrc_.end()) return false;
  for (uint32_t i : it->second)
    if (!conns_[i].dead) return true;
  return false;
}

// Counts the connection out once, even if it is killed again before its removal. The slot is freed
// at once only outside an emit. Otherwise compact does it later.
void Registry::kill(uint32_t i) {
  detail::entry& e = conns_[i];
  if (!e.dead) {
    e.dead = true;
    n_--;
  }
  if (depth_ <= 0)
    remove(i);
  else
    pending_ = true;
}

// Everything that needs the source, the index entry and the hosted count, must be done before the
// connection is cleared. This erases from the source's list, so callers must not be iterating over
// that list.
void Registry::remove(uint32_t i) {
  detail::entry& e = conns_[i];
  if (auto it = bySrc_.find(e.c.Src); it != bySrc_.end()) {
    auto& list = it->second;
    if (auto at = std::find(list.begin(), list.end(), i); at != list.end()) list.erase(at);
    if (list.empty()) bySrc_.erase(it);
  }
  if (e.c.Src.Kind != 0) hosted_--;
  e.live = false;
  e.dead = false;
  e.c = Conn{};
  free_.push_back(i);
}

void Registry::compact() {
  pending_ = false;
  for (uint32_t i = 0; i < conns_.size(); i++)
    if (conns_[i].live && conns_[i].dead) remove(i);
}

// Works from a snapshot of the matching slots, so handlers connected during the emit wait for the
// next one. Nested emits put their snapshots on top of the same scratch_: if the outer holds
// entries 0 and 1, the inner starts at 2 and shrinks it back to 2. The deliver function must
// report failure through its result, because an exception would skip the cleanup at the end.
errs::Status Registry::Emit(const Source& src, int sig, std::span<const vm::Value> args, const Deliver& deliver) {
  auto it = bySrc_.find(src);
  if (it == bySrc_.end()) return {};
  const size_t start = scratch_.size();
  for (uint32_t i : it->second) {
    const detail::entry& e = conns_[i];
    if (!e.dead && e.c.Sig == sig) scratch_.push_back(snap{i, e.gen});
  }
  const size_t end = scratch_.size();
  depth_++;
  errs::Error err;
  for (size_t k = start; k < end; k++) {
    // Copied, not referenced, because a nested emit may grow scratch_ and move its elements.
    const snap s = scratch_[k];
    const detail::entry& e = conns_[s.idx];
    if (!e.live || e.gen != s.gen) continue;
    // The entry stays in place (a deque) and is not freed while depth_ is above 0.
    Delivery d = deliver(e.c, args);
    // The slot is checked again, since the handler may have changed the registry while it ran.
    if (!d.Keep && conns_[s.idx].live && conns_[s.idx].gen == s.gen) kill(s.idx);
    if (d.Err) {
      // The remaining handlers are skipped, but the error is returned only after scratch_ and
      // depth_ are restored.
      err = std::move(d.Err);
      break;
    }
  }
  scratch_.resize(start);
  depth_--;
  if (depth_ == 0 && pending_) compact();
  if (err) return std::unexpected(std::move(err));
  return {};
}

void Registry::killDrop() {
  // Ascending slot order, whatever order the lists were gathered in: the free list, and
  // so every later slot number and the state hash, must not depend on map order.
  std::sort(drop_.begin(), drop_.end());
  for (uint32_t i : drop_)
    if (conns_[i].live && !conns_[i].dead) kill(i);
  drop_.clear();
}

void Registry::DropSource(const Source& src) {
  auto it = bySrc_.find(src);
  if (it == bySrc_.end()) return;
  // A copy is needed because kill can erase from the very list being walked.
  drop_.assign(it->second.begin(), it->second.end());
  killDrop();
}

// Covers every component source on the node by ignoring the type part of the key. The hosted count
// skips the scan when only script signals are connected.
void Registry::DropNode(uint64_t node) {
  if (hosted_ == 0) return;
  drop_.clear();
  for (const auto& [src, list] : bySrc_)
    if (src.Kind == 1 && src.A == node) drop_.insert(drop_.end(), list.begin(), list.end());
  killDrop();
}

// Removes the instance in both roles, as the source of its own signals and as the receiver of
// others. Identifier 0 is refused, because it would match every connection whose Dst is 0.
void Registry::DropInstance(InstanceID id) {
  if (id == 0) return;
  const Source self{0, id, 0};
  const size_t n = conns_.size();
  for (uint32_t i = 0; i < n; i++) {
    const detail::entry& e = conns_[i];
    if (e.live && !e.dead && (e.c.Src == self || e.c.Dst == id)) kill(i);
  }
}

// Lets fn edit each live connection in place and kills those it refuses, returning their number.
// The source must not be changed by fn, because the lists are keyed by it.
int Registry::Rebind(const std::function<bool(Conn&)>& fn) {
  int refused = 0;
  const size_t n = conns_.size();
  for (uint32_t i = 0; i < n; i++) {
    detail::entry& e = conns_[i];
    if (!e.live || e.dead) continue;
    if (!fn(e.c)) {
      kill(i);
      refused++;
    }
  }
  return refused;
}

// Generations are kept, so a handle from before the reset does not match when its slot is used
// again.
void Registry::Reset() {
  for (uint32_t i = 0; i < conns_.size(); i++) {
    detail::entry& e = conns_[i];
    if (!e.live) continue;
    e.live = false;
    e.dead = false;
    e.c = Conn{};
    free_.push_back(i);
  }
  bySrc_.clear();
  scratch_.clear();
  depth_ = 0;
  pending_ = false;
  n_ = 0;
  hosted_ = 0;
}

// ---- keyframes ----

int64_t State::Size() const {
  return int64_t(conns.size() * sizeof(detail::entry) + srcs.size() * sizeof(srcKey)) +
         int64_t(free.size() + idx.size()) * 4;
}

void Registry::Capture(State& st) const {
  st.conns.assign(conns_.begin(), conns_.end());
  st.free.assign(free_.begin(), free_.end());
  st.srcs.clear();
  st.idx.clear();
  // Sources in a fixed order, so that equal registries capture equal states.
  std::vector<const Source*> keys;
  keys.reserve(bySrc_.size());
  for (const auto& [src, list] : bySrc_) keys.push_back(&src);
  std::sort(keys.begin(), keys.end(), [](const Source* a, const Source* b) {
    if (a->Kind != b->Kind) return a->Kind < b->Kind;
    return a->A != b->A ? a->A < b->A : a->B < b->B;
  });
  for (const Source* src : keys) {
    const auto& list = bySrc_.at(*src);
    // The lists are stored end to end in idx, with a length per source. Lists of 2 and 1 slots
    // give lengths 2 and 1 and three indices.
    st.srcs.push_back({*src, int32_t(list.size())});
    st.idx.insert(st.idx.end(), list.begin(), list.end());
  }
  st.n = n_;
  st.hosted = hosted_;
}

// Cuts idx back into lists by the stored lengths, in the order Capture wrote them. It clears the
// emit depth and scratch_, so it must not be called from a handler.
void Registry::Restore(const State& st) {
  conns_.assign(st.conns.begin(), st.conns.end());
  free_.assign(st.free.begin(), st.free.end());
  bySrc_.clear();
  size_t at = 0;
  for (const auto& k : st.srcs) {
    bySrc_[k.src].assign(st.idx.begin() + ptrdiff_t(at), st.idx.begin() + ptrdiff_t(at + size_t(k.n)));
    at += size_t(k.n);
  }
  scratch_.clear();
  drop_.clear();
  depth_ = 0;
  pending_ = false;
  n_ = st.n;
  hosted_ = st.hosted;
}

void Registry::Hash(core::rewind::Hasher& h) const {
  h.String("signals");
  h.Int(int64_t(conns_.size()));
  for (const detail::entry& e : conns_) {
    h.U32(e.gen);
    h.Bool(e.live);
    h.Bool(e.dead);
    // The contents of a free slot do not count, but its generation does, because it decides the
    // next handle.
    if (!e.live) continue;
    h.U64(e.c.Src.Kind);
    h.U64(e.c.Src.A);
    h.U64(e.c.Src.B);
    h.Int(e.c.Sig);
    h.U32(e.c.Dst);
    h.Int(e.c.Method);
    h.String(e.c.Signal);
    h.String(e.c.Handler);
    // A host function cannot be compared by value, so only its presence is hashed.
    h.Bool(bool(e.c.HostFn));
  }
  h.Int(int64_t(free_.size()));
  for (uint32_t i : free_) h.U32(i);
  h.Int(n_);
  h.Int(hosted_);
}

}  // namespace vorn::script::signal
