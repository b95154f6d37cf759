/*
 * Times one pass by cycling through query slots. Begin starts the query at head_ and marks it
 * pending, End closes it, and Collect reads the pending slots that have a result, then moves head_
 * on. Without a Collect in between, a second Begin finds its slot pending and skips. A new context
 * generation drops pending measurements.
 */
#include "vorn/render/gpuprof/gpuprof.hpp"

namespace vorn::render::gpuprof {

Profiler Profiler::New(gpu::Device& dev, const gpu::Capabilities& caps) {
  Profiler p;
  p.dev_ = &dev;
  p.context_ = dynamic_cast<gpu::ContextState*>(&dev);
  if (!caps.TimerQueries) return p;
  for (auto& q : p.queries_) {
    auto made = dev.CreateQuery();
    if (!made) {
      // Destroys the queries made so far, so a partly filled ring is not leaked.
      p.Close();
      Profiler off;
      off.dev_ = &dev;
      off.context_ = p.context_;
      return off;
    }
    q = *made;
  }
  p.enabled_ = true;
  return p;
}

void Profiler::Begin(gpu::Pass& p) {
  if (!enabled_) return;
  // The slot's earlier measurement is still unread: this frame goes unmeasured.
  if (pending_[size_t(head_)]) return;
  p.BeginQuery(queries_[size_t(head_)]);
  pending_[size_t(head_)] = true;
  active_ = true;
}

void Profiler::End(gpu::Pass& p) {
  if (!enabled_ || !active_) return;
  p.EndQuery();
  active_ = false;
}

void Profiler::Collect(gpu::Frame& f) {
  if (!enabled_) return;
  if (context_ != nullptr) {
    if (context_->ContextLost()) {
      valid_ = false;
      active_ = false;
      return;
    }
    const uint64_t g = context_->ContextGeneration();
    if (g != generation_) {
      generation_ = g;
      valid_ = false;
      active_ = false;
      pending_ = {};
    }
  }
  for (size_t i = 0; i < 3; ++i) {
    if (!pending_[i]) continue;
    if (auto ns = f.QueryResult(queries_[i])) {
      last_ = *ns;
      // A zero time frees the slot but leaves the result invalid.
      valid_ = *ns != 0;
      pending_[i] = false;
    }
  }
  head_ = (head_ + 1) % 3;
}

void Profiler::Close() {
  for (auto& q : queries_) {
    if (q.Gen != 0 && dev_ != nullptr) dev_->DestroyQuery(q);
    q = {};
  }
  enabled_ = false;
}

}  // namespace vorn::render::gpuprof
