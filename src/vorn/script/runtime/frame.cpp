// Frame entry points, the collection check and roots, and the per-frame statistics.
#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::script::runtime {

// Runs the scripts of a frame. Each entry point calls begin(), which refreshes the host context,
// spawns and compacts instances and makes pending Ready calls; it then runs its own list of
// instances and checks whether to collect. Without a machine or a scene begin() returns false and
// nothing runs. Statistics roll when the frame number changes, so several entry points with one
// number count as one frame. Argument slots are given back only while the machine is not busy,
// since a running call may still be using them.
bool Runtime::begin(const engine::Context& ctx) {
  if (!m_ || !scene_) return false;
  rec_ = ctx.World ? ctx.World->Recorder : nullptr;
  if (ctx.Frame != frame_) {
    rollFrame();
    frame_ = ctx.Frame;
  }
  ctx_.World = ctx.World;
  ctx_.Input = ctx.Engine || ctx.World ? ctx.Input() : nullptr;
  ctx_.Random = ctx.Random;
  ctx_.Frame = ctx.Frame;
  ctx_.Log = &log_;
  ctx_.Time = ctx.Time;
  if (ctx.Time) elapsed_ = ctx.Time->Span(core::clock::Game).Elapsed;
  ctx_.Elapsed = elapsed_;
  flush();
  if (!m_->Busy()) releaseArgs(int(argTop_));
  return true;
}

void Runtime::collectCheck() {
  // The runtime passes itself as the root set, so the collector comes back through MarkRoots().
  if (m_ && m_->Since() >= m_->Options().GCThreshold) m_->Collect(this);
}

void Runtime::runList(std::vector<vm::InstanceID>& list, const vm::Func* scriptType::*pick, float step) {
  arg_[0] = vm::Float(step);
  // The length is read anew: instances created during the pass are visited in it.
  for (size_t i = 0; i < list.size(); ++i) {
    const vm::InstanceID id = list[i];
    // The reference is taken anew for each entry because a call may grow inst_ and move its
    // elements.
    const instance& in = inst_[id - 1];
    // Faulted ids stay in the list, and dead ones stay until compact(), so the state decides here.
    if (in.state != StateRunning) continue;
    call(id, in.typ->*pick, arg_);
  }
}

void Runtime::FixedUpdate(const engine::Context& ctx) {
  if (!begin(ctx)) return;
  ctx_.Dt = float(ctx.Dt);
  ctx_.Fixed = float(ctx.Dt);
  runList(fixed_, &scriptType::fixed, float(ctx.Dt));
  co_->Fixed();
  collectCheck();
}

void Runtime::Update(const engine::Context& ctx) {
  if (!begin(ctx)) return;
  // Without a clock, time advances here and not in FixedUpdate, so a frame with both adds its step
  // once: two frames of 0.5 give 1.
  if (!ctx.Time) elapsed_ += ctx.Dt;
  ctx_.Dt = float(ctx.Dt);
  ctx_.Elapsed = elapsed_;
  runList(update_, &scriptType::update, float(ctx.Dt));
  collectCheck();
}

void Runtime::UpdateAlways(const engine::Context& ctx) {
  if (!begin(ctx)) return;
  // Uses the unscaled step when there is a clock, and Dt when there is none.
  const float step = float(ctx.Time ? ctx.Unscaled : ctx.Dt);
  ctx_.Dt = step;
  runList(always_, &scriptType::update, step);
  collectCheck();
}

void Runtime::UpdatePaused(const engine::Context& ctx) {
  if (!begin(ctx)) return;
  const float step = float(ctx.Time ? ctx.Unscaled : ctx.Dt);
  ctx_.Dt = step;
  runList(whenPaused_, &scriptType::update, step);
  collectCheck();
}

void Runtime::MarkRoots(vm::Marker& mk) {
  for (const instance& in : inst_) {
    // Slots of a dead instance keep nothing alive, and a negative base means compact() has already
    // given the block back.
    if (in.state == StateDead || in.base < 0) continue;
    const vm::Value* b = in.typ->vals.at(in.base);
    for (uint16_t h : in.typ->heap)
      if (h < in.typ->slots) mk.Mark(b[h]);
  }
}

void Runtime::rollFrame() {
  const vm::Stats ms = m_->Stats();
  const coroutine::Stats cs = co_->Stats();
  // The machine counts from its start, so the mark turns totals into a frame's share: 1000 and
  // then 1600 gives 600. The coroutine resumes work the same way.
  stats_.Instructions = ms.Instructions - instrMark_;
  instrMark_ = ms.Instructions;
  stats_.HostCalls = ms.HostCalls - hostMark_;
  hostMark_ = ms.HostCalls;
  stats_.HeapObjects = ms.HeapObjects;
  stats_.HeapBytes = ms.HeapBytes;
  stats_.GCRuns = ms.GCRuns;
  stats_.GCTime = ms.GCTime;
  stats_.Faults = int64_t(faults_.size());
  stats_.BudgetAborts = budgetAborts_;
  stats_.Update = int64_t(update_.size() + always_.size() + whenPaused_.size());
  stats_.Fixed = int64_t(fixed_.size());
  stats_.Coroutines = cs.Live;
  stats_.Sleeping = cs.Sleeping + cs.Fixed + cs.Awaiting;
  stats_.Resumes = cs.Resumed - resumeMark_;
  resumeMark_ = cs.Resumed;
  stats_.CoCanceled = cs.Canceled;
  stats_.Connections = sig_->Len();
  stats_.Emits = emits_;
  stats_.Handlers = handlers_;
  emits_ = handlers_ = 0;
  int64_t n = 0;
  for (size_t i = 0; i < types_.size(); ++i) {
    scriptType& t = *types_[i];
    n += t.live;
    // A type with no row in stats_.Types is still counted in n and still has its counters reset.
    if (i < stats_.Types.size()) {
      // Field by field: the name is copied into the string it already holds, so a frame
      // allocates nothing for names longer than the small-string buffer.
      TypeStats& ts = stats_.Types[i];
      ts.Name = t.name;
      ts.Instances = t.live;
      ts.Calls = t.calls;
      ts.Time = t.time;
      ts.Faults = t.faults;
    }
    // Calls and time are per frame, while live and faults carry on.
    t.calls = 0;
    t.time = {};
  }
  stats_.Instances = n;
}

}  // namespace vorn::script::runtime
