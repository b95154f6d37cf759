/*
 * Draws the two marks into the context's draw list; Marker takes its opacity from Alpha, Light
 * from the caller's strength.
 */
#include "vorn/ui/widgets/presence/presence.hpp"

#include <cmath>

#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets::presence {

float Alpha(core::Context& c, double age) {
  if (age < 0 || age >= 5) return 0;
  // Swings between 0.4 and 1 with the context's time, not the age, so badges in one context pulse
  // together.
  float a = 0.7f + 0.3f * float(std::sin(double(4 * float(c.Time))));
  const float left = float(5 - age);
  if (left < 1) a *= left;
  return a;
}

void Marker(core::Context& c, float x, float y, float w, float h, double age) {
  const float a = Alpha(c, age);
  if (a <= 0) return;
  Color tint = c.Theme.Agent.Presence;
  tint.A *= a;
  IconAt(c, "agent.presence", {x, y, w, h}, tint);
}

void Light(core::Context& c, float x, float y, float w, float h, float strength) {
  // Negated so that a NaN strength draws nothing too.
  if (!(strength > 0)) return;
  Color col = c.Theme.Warn;
  col.A = 0.22f * strength;
  c.List().RoundRect({x, y, w, h}, c.Theme.Radius.Button, col, draw::CornersAll);
}

}  // namespace vorn::ui::widgets::presence
