// The illustration at the top of the physics settings page: a ball thrown under the
// project's gravity and the decay of contact penetration under the contact spring, both
// evaluated in closed form from the settings alone; the field being pointed at or edited
// lights up the part it affects.
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/world/types.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::physics::editor {

namespace {

using ui::core::Context;

// Takes the centre of the square and cuts its corner down to whole pixels, so small dots stay
// sharp: x = 10.7 with size 2 starts at 9.
void pvDot(Context& c, float x, float y, float size, Color col) {
  c.Rect({float(int(x - size / 2)), float(int(y - size / 2)), size, size}, col);
}

// Places dots one pixel apart along the longer axis, both ends included: from (0, 0) to (10, 4)
// that is 11 dots, with y growing by 0.4. A span under one pixel becomes a single dot, which also
// keeps n = 0 out of the division.
void pvLine(Context& c, float x0, float y0, float x1, float y1, float size, Color col) {
  const int n = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
  if (n == 0) return pvDot(c, x0, y0, size, col);
  for (int i = 0; i <= n; ++i) {
    const float t = float(i) / float(n);
    pvDot(c, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, size, col);
  }
}

void pvArrow(Context& c, float x0, float y0, float x1, float y1, float size, Color col) {
  pvLine(c, x0, y0, x1, y1, size, col);
  const float dx = x1 - x0, dy = y1 - y0, l = std::sqrt(dx * dx + dy * dy);
  // Too short for a head, and a zero length must not reach the division below.
  if (l < 1) return;
  // The head strokes run back from the tip by a and sideways by 0.6 a. A 10 pixel arrow has a = 4
  // and 2.4 to the side; from 20 pixels on, a stays at 8.
  const float ux = dx / l, uy = dy / l, a = std::min(0.4f * l, 8.0f);
  for (float side : {1.0f, -1.0f})
    pvLine(c, x1, y1, x1 - a * ux + side * 0.6f * a * -uy, y1 - a * uy + side * 0.6f * a * ux, size, col);
}

// The throw of the trajectory half: calls dot for every counted step; the count.
template <class Dot>
int pvThrow(Vec2 g, float x, float y, float w, float h, Dot&& dot) {
  // The start is 20 pixels in and 2 above the ground line. trajectory computes the same ground, px
  // and py for the ball, so a change has to be made in both.
  const float ground = y + h - 36, px = x + 20, py = ground - 2;
  double vx = 5, vy = -7, dx = 0, dy = 0;
  int steps = 0;
  // At 60 steps a second, 240 steps cap the throw at 4 seconds, which ends it even if the ball
  // never comes down.
  for (int i = 0; i < 240; ++i) {
    // Velocity is updated before position, and 22 pixels stand for a metre with Y pointing down.
    // Under gravity (0, 9.8) the ball is still above its start at step 84 and below it at step 85,
    // so the count is 84, or 1.40 s, provided the area is wide enough.
    vx += g.X / 60.0;
    vy += g.Y / 60.0;
    dx += vx / 60.0;
    dy += vy / 60.0;
    const float sx = px + float(dx * 22), sy = py + float(dy * 22);
    if (sy > py || sx > x + w || sy < y - 200) break;
    // Above the top edge a step is counted but not drawn, so the airtime stays right for throws
    // that leave the picture.
    if (sy >= y) dot(sx, sy);
    ++steps;
  }
  return steps;
}

void trajectory(Context& c, float x, float y, float w, float h, const world::Config& cfg, std::string_view focus) {
  const auto& t = c.Theme;
  const float ground = y + h - 36;
  c.Rect({x, ground, w, 1}, t.Border);
  const float px = x + 20, py = ground - 2;
  const Vec2 g = cfg.Gravity;
  const bool fg = focus == "gravity";
  const int steps = pvThrow(g, x, y, w, h, [&](float sx, float sy) { pvDot(c, sx, sy, 2, fg ? t.Accent : t.TextDim); });
  c.RoundRect({px - 6, py - 12, 12, 12}, 6, t.Accent);
  // The offset (20, -28) is four times the launch velocity (5, -7) in pvThrow, so the arrow points
  // the way the ball starts.
  pvArrow(c, px, py - 6, px + 20, py - 34, 1, t.TextDim);
  const float gl = std::sqrt(g.X * g.X + g.Y * g.Y);
  // Zero gravity has no direction, and dividing by gl would fail. Otherwise the arrow is 3 pixels
  // per m/s², up to 40: 9.8 gives 29.4.
  if (gl > 0) {
    const float len = std::min(3 * gl, 40.0f);
    const float ax = x + w - 46, ay = y + 34;
    pvArrow(c, ax, ay, ax + g.X / gl * len, ay + g.Y / gl * len, 2, fg ? t.Accent : t.AxisY);
  }
  c.Text(i18n::Tr("i18n.physics.gravity_fmtf_m_s", "Gravity {fmtf} m/s²", {i18n::Str("fmtf", fmt::format("{:.2f}", gl))}),
         x, y, fg ? t.Accent : t.TextDim);
  c.Text(i18n::Tr("i18n.physics.airtime_fmtf_s_steps_fixed", "airtime {fmtf} s · {steps} fixed steps · {substeps} substeps",
                  {i18n::Str("fmtf", fmt::format("{:.2f}", float(steps) / 60.0f)), i18n::Int("steps", steps),
                   i18n::Int("substeps", cfg.Substeps)}),
         x, ground + 3, focus == "solver" ? t.Accent : t.TextDim);
  c.Text(fmt::format("sleeps below {:.3f} m/s for {:.2f} s", cfg.SleepLinear, cfg.SleepTime), x,
         ground + 3 + c.LineHeight(), focus == "sleep" ? t.Accent : t.TextDisabled);
}

void contact(Context& c, float x, float y, float w, float h, const world::Config& cfg, std::string_view focus) {
  const auto& t = c.Theme;
  c.Text(i18n::Tr("i18n.physics.contact_fmtf_hz_damping_fmtf2", "Contact {fmtf} Hz · damping {fmtf2}",
                  {i18n::Str("fmtf", fmt::format("{:.0f}", cfg.ContactHertz)),
                   i18n::Str("fmtf2", fmt::format("{:.1f}", cfg.ContactDampingRatio))}),
         x, y, t.TextDim);
  const float pt = y + 22, ph = h - 44, mid = pt + ph / 2;
  c.Rect({x, mid, w, 1}, t.Border);
  c.Rect({x, pt, 1, ph}, t.Border);
  // The lower bounds keep the formulas defined: damping is not negative and omega stays above zero
  // even for a contact frequency of 0.
  const double zeta = std::max(double(cfg.ContactDampingRatio), 0.0);
  const double omega = 2 * std::numbers::pi * std::max(double(cfg.ContactHertz), 0.1);
  // Shows four periods of the contact frequency, 0.133 s at 30 Hz and 8 s at most. Above critical
  // damping the slower root fades long after that, so the window grows to five of its time
  // constants: 30 Hz with damping 10 gives about 0.53 s.
  double window = 4 / std::max(double(cfg.ContactHertz), 0.5);
  if (zeta > 1) window = std::max(window, 5 / ((zeta - std::sqrt(zeta * zeta - 1)) * omega));
  const Color col = focus == "contact" || focus == "bounce" ? t.Accent : t.Text;
  const int n = int(w);
  double settle = -1;
  float prevX = x, prevY = mid;
  for (int i = 0; i <= n; ++i) {
    const double time = double(i) * window / double(w);
    const double v = response(time, omega, zeta);
    // The response starts at 1, which lands 45% of the plot height above the middle line and
    // leaves a small margin.
    const float px = x + float(i), py = mid - float(v) * ph * 0.45f;
    if (i >= 1) pvLine(c, prevX, prevY, px, py, 1, col);
    prevX = px;
    prevY = py;
    // Keeps the first sample below 2%. The response is 1 at time 0, so -1 is free to mean not
    // reached, and the footer then leaves the time out.
    if (settle < 0 && std::fabs(v) < 0.02) settle = time;
  }
  std::string foot = "penetration fades";
  if (settle >= 0) foot += fmt::format(" in {:.0f} ms", settle * 1000);
  foot += fmt::format(" · push {:.1f} m/s", cfg.ContactPushVelocity);
  c.Text(ui::widgets::Elide(c, foot, w), x, pt + ph + 4, t.TextDim);
}

}  // namespace

// Solves the damped spring x'' + 2 zeta omega x' + omega² x = 0 from x = 1 at rest. Critical
// damping needs its own branch because s would be 0 and the other two divide by it or by r2 - r1.
// With zeta = 1 and omega t = 1 the result is 2 / e, about 0.74. Callers pass zeta >= 0 and omega
// > 0.
double response(double t, double omega, double zeta) {
  if (zeta < 1) {
    const double s = std::sqrt(1 - zeta * zeta), wd = omega * s;
    return std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta / s * std::sin(wd * t));
  }
  if (zeta == 1) return (1 + omega * t) * std::exp(-omega * t);
  const double s = std::sqrt(zeta * zeta - 1);
  const double r1 = -(zeta - s) * omega, r2 = -(zeta + s) * omega;
  return (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

// Runs the very loop that draws the trajectory, with a dot that does nothing, so the count matches
// the drawn throw for the same gravity and size.
int throwSteps(Vec2 gravity, float w, float h) {
  return pvThrow(gravity, 0, 0, w, h, [](float, float) {});
}

void preview(Context& c, const world::Config& cfg, std::string_view focus) {
  ui::core::Cursor& k = c.Cursor();
  const float x = k.X, y = k.Y, w = k.W;
  // Claims the card's height for the layout; x and y were copied before, since k refers to the
  // live cursor.
  k.Y += 190 + k.Space;
  c.RoundRect({x, y, w, 190}, c.Theme.Radius.Card, c.Theme.Background);
  c.PushClip({x, y, w, 190});
  // The throw gets 58% of the width and both halves keep 10 pixels of margin: at w = 500 the split
  // is at 290, the throw is 270 wide and the contact plot 190.
  const float split = 0.58f * w;
  c.Rect({x + split, y + 8, 1, 174}, c.Theme.Separator);
  trajectory(c, x + 10, y + 10, split - 20, 170, cfg, focus);
  contact(c, x + split + 10, y + 10, w - split - 20, 170, cfg, focus);
  c.PopClip();
}

}  // namespace vorn::modules::physics::editor
