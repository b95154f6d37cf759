/*
 * Finds the component a script reference points at for a host call, and builds the errors for a
 * missing scene or a vanished receiver.
 */
#include "vorn/script/bind/method.hpp"

#include "vorn/scene/scene.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::script::bind {

std::string missingText(std::string_view method, std::string_view component) {
  std::string s;
  // The fixed pieces come to 75 characters, so 80 covers them.
  s.reserve(method.size() + component.size() + 80);
  s.append(method).append(": the ").append(component);
  s.append(" reference is nil, its node is destroyed or the component was removed");
  return s;
}

core::errs::Error noReceiverScene() { return core::errs::Plain("component method called without a scene"); }

core::errs::Error receiverGone(const std::string& missing) { return vm::NewFault("VNS6004", missing); }

core::errs::Result<void*> receiver(Ctx& ctx, vm::Value node, uint64_t typ, const std::string& missing) {
  if (!ctx.Scene) return std::unexpected(noReceiverScene());
  const scene::NodeHandle h = NodeOf(node);
  if (ctx.Scene->IsAlive(h)) {
    if (void* p = ctx.Scene->GetByType(h, typ)) {
      // Set only on success, so a failed lookup leaves the earlier Recv in place.
      ctx.Recv = h;
      return p;
    }
  }
  return std::unexpected(receiverGone(missing));
}

}  // namespace vorn::script::bind
