// The debug-drawing service a world offers under "debugdraw": lines, circles and boxes
// on named channels that the debug overlay shows or hides. Only the part that modules
// draw through is named here.
#pragma once

#include <cstdint>
#include <string_view>

#include "vorn/contracts/nodes.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::contracts::debugdraw {

// How long a primitive stays: kinds below 3 end it after the frame, after N frames or
// after N seconds (of the clock Domain names); kind 3 keeps it until its channel is
// cleared.
struct Lifetime {
  uint8_t Kind;
  float N;
  uint8_t Domain;
};
inline constexpr uint8_t LifeUntilCleared = 3;

struct Style {
  core::mathx::Color Color;
  float Thickness;
  debugdraw::Lifetime Life;
  std::string_view Channel;  // a fixed name: the service copies what it keeps
  uint8_t Space;
  int32_t Layer;
  float Fade;
  NodeHandle Owner;
  std::string_view Source;
};

using Prim = uint64_t;

class Draw {
 public:
  virtual ~Draw() = default;
  virtual bool Enabled() const = 0;
  // Channels beginning with prefix stay hidden until the user shows them.
  virtual void HideByDefault(std::string_view prefix) = 0;
  // Removes every primitive of the channels beginning with prefix.
  virtual void ClearChannel(std::string_view prefix) = 0;
  // Whether primitives of the channel would be shown.
  virtual bool Wants(std::string_view channel) const = 0;
  virtual Prim Line(core::mathx::Vec2 a, core::mathx::Vec2 b, const Style& s) = 0;
  virtual Prim Circle(core::mathx::Vec2 centre, float radius, const Style& s) = 0;
  virtual Prim AABB(core::mathx::Vec2 min, core::mathx::Vec2 max, const Style& s) = 0;
};

}  // namespace vorn::contracts::debugdraw
