/*
 * Finds the signal hub of a world and hands it a parameterless signal for one node's component,
 * provided the hub wants that source.
 */
#include "vorn/engine/module/signal.hpp"

#include "vorn/engine/world.hpp"

namespace vorn::engine::module {

namespace signals = vorn::contracts::signals;

std::tuple<std::shared_ptr<signals::Hub>, signals::Source, bool> signalRef::target(engine::World* w,
                                                                                   scene::NodeHandle n) const {
  if (index < 0 || !w || n.Gen == 0) return {nullptr, {}, false};
  auto hub = engine::ServiceOf<signals::Hub>(w, "signal.hub");
  if (!hub) return {nullptr, {}, false};
  signals::Source src{1, uint64_t(n.Index) | (uint64_t(n.Gen) << 32), typ};
  bool wants = hub->Wants(src);
  // The caller gets its own shared_ptr, so the hub stays alive through the emission.
  return {std::move(hub), src, wants};
}

void Signal0::Emit(engine::World* w, scene::NodeHandle n) const {
  auto [hub, src, deliver] = target(w, n);
  if (!deliver) return;
  hub->Emit(src, index, hub->Args(0));
}

}  // namespace vorn::engine::module
