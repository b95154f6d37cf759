/*
 * Turns a phase into its name through a table indexed by the enum's value, so names and enum must
 * keep the same order.
 */
#include "vorn/engine/phase/phase.hpp"

#include <array>

namespace vorn::engine::phase {

std::string_view String(Phase p) {
  static constexpr std::array<std::string_view, Count> names = {
      "FrameBegin", "PollEvents", "Input",      "FixedBegin",    "PrePhysics", "Physics",
      "PostPhysics", "FixedEnd",  "PreUpdate",  "Update",        "PostUpdate", "Animation",
      "RenderPrepare", "Render",  "RenderUI",   "FrameEnd",
  };
  auto i = size_t(p);
  return i < names.size() ? names[i] : "UnknownPhase";
}

}  // namespace vorn::engine::phase
