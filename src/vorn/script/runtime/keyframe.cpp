// Runtime keyframes for rewind and the state hash of the determinism check.
#include <algorithm>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/script/runtime/internal.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::script::runtime {

namespace detail {

// Slot storage of one script type inside a keyframe: the values flattened out of the chunked pool,
// with the free list and live count that go with them. Entry i belongs to the type at index i in
// the type list, so the two lists must keep the same order.
struct typeKey {
  std::vector<vm::Value> vals;
  std::vector<int64_t> free;
  int64_t live = 0;
};

// The concrete keyframe. It shares ownership of the type objects, so while a key lives their
// addresses cannot be reused, and Restore can compare pointers to tell whether the scripts were
// linked again since.
class runtimeKey final : public core::rewind::Key {
 public:
  int64_t Size() const override { return size; }

  typeList types;
  std::vector<typeKey> vals;
  std::vector<instance> inst;
  std::vector<vm::InstanceID> instFree;
  // These three flatten the node map: counts[i] ids belong to nodes[i], taken in sequence from
  // ids. With counts {2, 1} and ids {4, 7, 5}, the first node owns 4 and 7 and the second owns 5.
  std::vector<uint64_t> nodes;
  std::vector<int32_t> counts;
  std::vector<vm::InstanceID> ids;
  std::vector<vm::InstanceID> update, always, whenPaused, fixed, ready;
  std::vector<scene::NodeHandle> spawn;
  std::vector<queued> evq;
  std::vector<vm::Value> evargs;
  vm::State machine;
  coroutine::State co;
  signal::State sig;
  // A flag tells whether the matching state above was filled by the latest Capture. A reused key
  // can still hold an older state whose flag is now false.
  bool hasMachine = false, hasCo = false, hasSig = false;
  double elapsed = 0;
  bool dirty = false;
  int64_t size = 0;
};

// Feeds the length before the ids, so that {1}, {2, 3} and {1, 2}, {3} give different input when
// two lists follow one another.
void hashIDs(core::rewind::Hasher& h, const std::vector<vm::InstanceID>& ids) {
  h.Int(int64_t(ids.size()));
  for (vm::InstanceID id : ids) h.U32(id);
}

}  // namespace detail

// Overwrites the passed key when it is a runtimeKey, which reuses its vectors' memory, so a caller
// that still needs the old contents must not hand it in. A null key or one of another type leads
// to a new key.
std::shared_ptr<core::rewind::Key> Runtime::Capture(std::shared_ptr<core::rewind::Key> prev) {
  auto key = std::dynamic_pointer_cast<detail::runtimeKey>(prev);
  if (!key) key = std::make_shared<detail::runtimeKey>();
  auto& k = *key;
  k.size = 0;
  k.types = types_;
  k.vals.resize(types_.size());
  int64_t size = int64_t(sizeof(detail::runtimeKey));
  for (size_t i = 0; i < types_.size(); ++i) {
    types_[i]->vals.copyTo(k.vals[i].vals);
    k.vals[i].free = types_[i]->free;
    k.vals[i].live = types_[i]->live;
    // A value counts as 16 bytes and a free entry as 8, so 10 values and 2 free entries add 176.
    size += 16 * int64_t(k.vals[i].vals.size()) + 8 * int64_t(k.vals[i].free.size());
  }
  k.inst = inst_;
  k.instFree = instFree_;
  k.nodes.clear();
  k.counts.clear();
  k.ids.clear();
  for (const auto& [node, ids] : byNode_) {
    k.nodes.push_back(node);
    k.counts.push_back(int32_t(ids.size()));
    k.ids.insert(k.ids.end(), ids.begin(), ids.end());
  }
  k.update = update_;
  k.always = always_;
  k.whenPaused = whenPaused_;
  k.fixed = fixed_;
  k.ready = ready_;
  k.spawn = spawn_;
  k.evq = evq_;
  k.evargs = evargs_;
  k.elapsed = elapsed_;
  k.dirty = dirty_;
  k.hasMachine = m_ != nullptr;
  k.hasCo = co_ != nullptr;
  k.hasSig = sig_ != nullptr;
  if (m_) m_->Capture(k.machine);
  if (co_) co_->Capture(k.co);
  if (sig_) sig_->Capture(k.sig);
  size += int64_t(sizeof(detail::instance)) * int64_t(k.inst.size());
  size += 4 * int64_t(k.ids.size() + k.instFree.size() + k.update.size() + k.always.size() + k.whenPaused.size() +
                      k.fixed.size() + k.ready.size() + k.counts.size());
  size += 8 * int64_t(k.spawn.size() + k.nodes.size());
  size += int64_t(sizeof(detail::queued)) * int64_t(k.evq.size()) + 16 * int64_t(k.evargs.size());
  if (m_) size += k.machine.Size();
  if (co_) size += k.co.Size();
  if (sig_) size += k.sig.Size();
  k.size = size;
  return key;
}

// Checks the key before writing anything, so a refused key leaves the runtime as it was. A key of
// another class makes the reference cast throw std::bad_cast.
void Runtime::Restore(const core::rewind::Key& key) {
  const auto& k = dynamic_cast<const detail::runtimeKey&>(key);
  bool same = k.types.size() == types_.size();
  // Identity counts here, not names: linking the same source again builds new type objects, and
  // older keys no longer match.
  for (size_t i = 0; same && i < types_.size(); ++i) same = k.types[i] == types_[i];
  if (!same) {
    log_.Error("script state cannot be restored after the scripts were reloaded");
    return;
  }
  for (size_t i = 0; i < types_.size(); ++i) {
    types_[i]->vals.assign(k.vals[i].vals);
    types_[i]->free = k.vals[i].free;
    types_[i]->live = k.vals[i].live;
  }
  inst_ = k.inst;
  instFree_ = k.instFree;
  byNode_.clear();
  size_t at = 0;
  for (size_t i = 0; i < k.nodes.size(); ++i) {
    auto& ids = byNode_[k.nodes[i]];
    ids.assign(k.ids.begin() + int64_t(at), k.ids.begin() + int64_t(at) + k.counts[i]);
    at += size_t(k.counts[i]);
  }
  update_ = k.update;
  always_ = k.always;
  whenPaused_ = k.whenPaused;
  fixed_ = k.fixed;
  ready_ = k.ready;
  // The key holds neither readyRun_ nor argTop_, so both go back to the empty state that Reset
  // also gives them.
  readyRun_.clear();
  spawn_ = k.spawn;
  evq_ = k.evq;
  evargs_ = k.evargs;
  elapsed_ = k.elapsed;
  dirty_ = k.dirty;
  argTop_ = 0;
  if (m_ && k.hasMachine) m_->Restore(k.machine);
  if (co_ && k.hasCo) co_->Restore(k.co);
  if (sig_ && k.hasSig) sig_->Restore(k.sig);
}

void Runtime::Hash(core::rewind::Hasher& h) {
  h.String("script");
  h.Int(int64_t(inst_.size()));
  for (const instance& in : inst_) {
    h.U32(in.state);
    h.Int(in.base);
    h.U32(in.node.Index);
    h.U32(in.node.Gen);
    // Dead instances and those without a block have no field values to read, so their type is not
    // touched. Their state, base and node are already in the hash.
    if (in.state == StateDead || in.base < 0) continue;
    h.String(in.typ->name);
    vm::HashValues(h, in.typ->vals.block(in.base));
  }
  detail::hashIDs(h, instFree_);
  for (const auto& t : types_) {
    h.String(t->name);
    h.Int(t->live);
    h.Int(int64_t(t->free.size()));
    for (int64_t f : t->free) h.Int(f);
  }
  // The map's iteration order is no part of the state, so the nodes are sorted before hashing to
  // give equal states equal digests.
  std::vector<uint64_t> nodes;
  nodes.reserve(byNode_.size());
  for (const auto& [node, _] : byNode_) nodes.push_back(node);
  // Ascending by index, then generation.
  std::sort(nodes.begin(), nodes.end(), [](uint64_t a, uint64_t b) {
    // Comparing whole words would put the generation first. Index 2 with generation 1 is the word
    // 0x100000002, yet it must come before index 3 with generation 0.
    return uint32_t(a) != uint32_t(b) ? uint32_t(a) < uint32_t(b) : (a >> 32) < (b >> 32);
  });
  for (uint64_t n : nodes) {
    h.U32(uint32_t(n));
    h.U32(uint32_t(n >> 32));
    detail::hashIDs(h, byNode_.at(n));
  }
  for (const auto* l : {&update_, &always_, &whenPaused_, &fixed_, &ready_}) detail::hashIDs(h, *l);
  h.Int(int64_t(spawn_.size()));
  for (scene::NodeHandle n : spawn_) {
    h.U32(n.Index);
    h.U32(n.Gen);
  }
  h.Int(int64_t(evq_.size()));
  for (const auto& q : evq_) {
    h.U32(q.node.Index);
    h.U32(q.node.Gen);
    h.U32(q.ev);
    h.U32(uint32_t(q.off));
    h.U32(uint32_t(q.n));
  }
  vm::HashValues(h, evargs_);
  h.F64(elapsed_);
  h.Bool(dirty_);
  if (m_) m_->Hash(h);
  if (co_) co_->Hash(h);
  if (sig_) sig_->Hash(h);
}

}  // namespace vorn::script::runtime
