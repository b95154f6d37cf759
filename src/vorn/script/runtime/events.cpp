// The engine event table, queue and dispatch.
#include <algorithm>

#include "vorn/engine/context.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/internal.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::script::runtime {

namespace lg = core::log;
namespace rec = engine::recorder;

// Assigns each event its position in the table's list as its index and fills the parallel arrays
// that Emit and record look up by it. listen_ starts out all false, so until something marks an
// event as listened to, Emit queues nothing for it.
void Runtime::linkEvents() {
  const abi::Table& table = opt_.Bindings->Table();
  const std::vector<abi::EventDef> events = table.EventList();
  evIndex_.clear();
  evSlots_.assign(events.size(), 0);
  evNames_.assign(events.size(), std::string());
  evRef_.assign(events.size(), false);
  listen_.assign(events.size(), false);
  for (size_t i = 0; i < events.size(); ++i) {
    const abi::EventDef& e = events[i];
    evIndex_[e.Name] = uint16_t(i);
    evNames_[i] = e.Name;
    evRef_[i] = !e.Params.empty() && e.Params[0].Kind == abi::Kind::NodeRef;
    int slots = 0;
    // Counts value slots, not parameters, because one parameter may take several. Emit compares
    // the length of its argument span with this sum.
    for (const auto& p : e.Params) slots += table.Slots(p);
    evSlots_[i] = slots;
  }
  // Reserved on the first link only; a later link keeps whatever capacity the buffers have grown
  // to.
  if (evq_.capacity() == 0) {
    evq_.reserve(1024);
    evargs_.reserve(4096);
  }
}

// Indexes evRef_ and evNames_ with ev unchecked, so callers must have validated it, as Emit does.
void Runtime::record(scene::NodeHandle node, uint16_t ev, std::span<const vm::Value> args, bool deliver) {
  if (!rec_ || !scene_) return;
  const core::ids::NodeID owner = scene_->ID(node);
  // An event that is neither delivered nor on a watched node only raises the counter, which skips
  // building a full entry.
  if (!deliver && !rec_->Watching(owner)) {
    rec_->Count(rec::Kind::Event);
    return;
  }
  core::ids::NodeID subject{};
  // When the first parameter is a node reference, that node becomes the entry's subject. A dead
  // one leaves the subject zero.
  if (evRef_[ev] && !args.empty()) {
    const scene::NodeHandle s = detail::nodeOfWord(args[0].A);
    if (scene_->IsAlive(s)) subject = scene_->ID(s);
  }
  rec_->Add(rec::Kind::Event, owner, subject, evNames_[ev], "");
}

void Runtime::Emit(scene::NodeHandle node, uint16_t ev, std::span<const vm::Value> args) {
  if (!m_ || ev >= listen_.size()) return;
  // A wrong slot count drops the event silently and ahead of record, so it is not counted either.
  if (int64_t(args.size()) != evSlots_[ev]) return;
  bool receiver = byNode_.contains(detail::nodeWord(node));
  // A node still waiting to be spawned has no instances yet but counts as a receiver, so events
  // sent to it early are kept for its first handlers.
  if (!receiver) receiver = std::find(spawn_.begin(), spawn_.end(), node) != spawn_.end();
  // listen_ is kept per event, not per node. An event can thus be queued for a node whose own
  // scripts ignore it; Flush then finds no handler.
  const bool deliver = receiver && listen_[ev];
  record(node, ev, args, deliver);
  if (!deliver) return;
  // Tested before the insertion, so the logged number is the size that was still held: with room
  // for 1024 events, the 1025th warns and reports 1024.
  if (!evWarned_ && (evq_.size() == evq_.capacity() || evargs_.capacity() < evargs_.size() + args.size())) {
    evWarned_ = true;
    log_.Warn("script event queue grew past its preallocated size", lg::F("events", int64_t(evq_.size())));
  }
  // Arguments of all queued events share one buffer. An offset is stored because a pointer would
  // dangle when the buffer grows.
  const int32_t off = int32_t(evargs_.size());
  evargs_.insert(evargs_.end(), args.begin(), args.end());
  evq_.push_back(detail::queued{node, ev, off, int32_t(args.size())});
}

void Runtime::Flush() {
  if (!m_ || !scene_ || m_->Busy()) return;
  // The count is fixed up front. Events that handlers emit land behind it and wait for the next
  // flush, so two scripts poking each other cannot keep this loop running.
  const size_t n = evq_.size();
  if (n == 0) return;
  for (size_t i = 0; i < n; ++i) {
    const detail::queued q = evq_[i];
    const uint64_t key = detail::nodeWord(q.node);
    // Looked up afresh at each step: handlers may retire the node's instances.
    for (size_t k = 0;; ++k) {
      auto it = byNode_.find(key);
      if (it == byNode_.end() || k >= it->second.size()) break;
      const vm::InstanceID id = it->second[k];
      const instance& in = inst_[id - 1];
      // Parked and dead instances are passed over, but the event still counts as handled and
      // leaves the queue.
      if (in.state != StateRunning) continue;
      const vm::Func* h = q.ev < in.typ->events.size() ? in.typ->events[q.ev] : nullptr;
      if (!h) continue;
      evCount_++;
      // Addressed afresh for each handler: handlers that emit may grow the buffer.
      call(id, h, std::span<const vm::Value>(evargs_.data() + q.off, size_t(q.n)));
    }
  }
  dropEvents(n);
}

// Removes the first k events with their arguments. Offsets grow in queue order, so everything
// before the first survivor's offset belongs to dropped events. With offsets 0, 2, 5 and k = 1,
// two values are erased and the remaining offsets become 0 and 3.
void Runtime::dropEvents(size_t k) {
  if (k >= evq_.size()) {
    evq_.clear();
    evargs_.clear();
    return;
  }
  const int32_t b = evq_[k].off;
  evargs_.erase(evargs_.begin(), evargs_.begin() + b);
  evq_.erase(evq_.begin(), evq_.begin() + int64_t(k));
  for (auto& q : evq_) q.off -= b;
}

void Runtime::DispatchEvents(const engine::Context& ctx) {
  if (!begin(ctx)) return;
  ctx_.Dt = float(ctx.Dt);
  Flush();
  collectCheck();
}

// Narrower than Emit: a node is reached only if one of its running instances handles the event, so
// nodes still waiting to be spawned are left out.
void Runtime::Broadcast(uint16_t ev, std::span<const vm::Value> args) {
  if (!scene_ || !Listens(ev)) return;
  // Emit only queues and records: the scene's order cannot change while it is walked.
  for (scene::NodeHandle h : scene_->PreOrder())
    if (ListensOn(h, ev)) Emit(h, ev, args);
}

bool Runtime::ListensOn(scene::NodeHandle node, uint16_t ev) const {
  if (!Listens(ev)) return false;
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return false;
  for (vm::InstanceID id : it->second) {
    // Instance ids start at 1, hence the shift when indexing.
    const instance& in = inst_[id - 1];
    if (in.state == StateRunning && ev < in.typ->events.size() && in.typ->events[ev]) return true;
  }
  return false;
}

// Empty text, or no machine, gives the zero value.
vm::Value Runtime::Intern(std::string_view text) {
  if (!m_ || text.empty()) return {};
  return m_->Intern(text);
}

}  // namespace vorn::script::runtime
