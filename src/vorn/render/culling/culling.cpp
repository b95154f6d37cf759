/*
 * Computes the axis-aligned world box of a sprite and tests it against a view box. Visible relies
 * on Bounds giving min below max even for flipped sprites.
 */
#include "vorn/render/culling/culling.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::render::culling {

Box Bounds(const sprite::Draw& d, float pixelsPerUnit) {
  const sprite::Geometry g = d.Geometry(pixelsPerUnit);
  const float w = g.Size.X, h = g.Size.Y, ox = g.Origin.X, oy = g.Origin.Y;
  const float x = d.Position.X, y = d.Position.Y;
  if (!d.HasLinear && d.Rotation == 0) {
    const float x0 = x - ox * w, y0 = y - oy * h;
    return {std::min(x0, x0 + w), std::min(y0, y0 + h), std::max(x0, x0 + w), std::max(y0, y0 + h)};
  }
  float m0, m1, m2, m3;
  // A linear transform takes precedence, and Rotation is then ignored.
  if (d.HasLinear) {
    m0 = d.Linear[0];
    m1 = d.Linear[1];
    m2 = d.Linear[2];
    m3 = d.Linear[3];
  } else {
    const double r = double(d.Rotation);
    m0 = float(std::cos(r));
    m1 = float(std::sin(r));
    m2 = -m1;
    m3 = m0;
  }
  // The origin is a fraction of the size, so 0.5 puts the centre on Position.
  const float cx = x + (0.5f - ox) * w * m0 + (0.5f - oy) * h * m2;
  const float cy = y + (0.5f - ox) * w * m1 + (0.5f - oy) * h * m3;
  // Absolute values give the half extents: a 10 by 20 sprite turned a quarter has hx = 0 * 5 + 1 *
  // 10 = 10.
  const float hx = std::fabs(m0) * std::fabs(w) / 2 + std::fabs(m2) * std::fabs(h) / 2;
  const float hy = std::fabs(m1) * std::fabs(w) / 2 + std::fabs(m3) * std::fabs(h) / 2;
  return {cx - hx, cy - hy, cx + hx, cy + hy};
}

bool Visible(const sprite::Draw& d, const core::mathx::AABB2& box, float pixelsPerUnit) {
  const Box b = Bounds(d, pixelsPerUnit);
  return box.Min.X < b.MaxX && box.Max.X > b.MinX && box.Min.Y < b.MaxY && box.Max.Y > b.MinY;
}

}  // namespace vorn::render::culling
