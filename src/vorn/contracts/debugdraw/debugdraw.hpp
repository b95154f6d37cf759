// The debug-drawing service a world offers under "debugdraw": lines, arrows, circles,
// rectangles, polygons, crosses, points and labels on named channels that the debug
// overlay shows or hides, each with a lifetime. A call returns the primitive's handle, 0
// when nothing was stored (drawing off, a limit reached).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vorn/contracts/nodes.hpp"
#include "vorn/core/mathx/bounds.hpp"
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
inline constexpr uint8_t LifeOneFrame = 0;
inline constexpr uint8_t LifeFrames = 1;
inline constexpr uint8_t LifeSeconds = 2;
inline constexpr uint8_t LifeUntilCleared = 3;
// The clocks of LifeSeconds.
inline constexpr uint8_t DomainGame = 0;
inline constexpr uint8_t DomainReal = 1;
// Space 1 places a primitive in logical pixels of the game view; anything else is world
// units. Layer 1 draws over everything. Fade 1 fades the alpha with the remaining life,
// 2 the alpha and the size. Thickness is in device pixels; 1 or less is one line.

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
  virtual Prim Arrow(core::mathx::Vec2 from, core::mathx::Vec2 to, const Style& s) { return 0; }
  // An arrow from origin to origin + dir.
  virtual Prim Ray(core::mathx::Vec2 origin, core::mathx::Vec2 dir, const Style& s) { return 0; }
  virtual Prim Rect(core::mathx::Rect r, const Style& s) { return 0; }
  virtual Prim Polygon(std::span<const core::mathx::Vec2> pts, bool closed, const Style& s) { return 0; }
  virtual Prim Cross(core::mathx::Vec2 centre, float size, const Style& s) { return 0; }
  virtual Prim Point(core::mathx::Vec2 p, const Style& s) { return 0; }
  virtual Prim Text(core::mathx::Vec2 p, std::string_view text, const Style& s) { return 0; }
  // Removes one primitive at the next expiry.
  virtual void Clear(Prim p) {}
  // Shows or hides a channel explicitly, overriding HideByDefault.
  virtual void Hide(std::string_view channel, bool hidden) {}
};

}  // namespace vorn::contracts::debugdraw
