/*
 * Draws the move, rotate and scale handles around a pivot, picks them, and turns a drag into new
 * transforms for the targets. Draw and HitTest build the handles from the same constants and the
 * same Axes, so a changed size or direction moves picture and pick area together. Begin must run
 * before Update, which reads the part and axes it left in the edit context. Update derives the
 * whole change from the press point and the current pointer and applies it to the transforms held
 * from the start, so repeated calls accumulate nothing.
 */
#include "vorn/editor/core/gizmo/transform.hpp"

#include <cmath>
#include <numbers>

namespace vorn::editor::core::gizmo {

namespace {

constexpr float kAxisLen = 90;       // arrow and scale-handle length from the pivot
constexpr float kHeadLen = 16;       // arrow head length
constexpr float kHeadWidth = 12;     // arrow head base width
constexpr float kShaftWidth = 3;
constexpr float kFreeOffset = 21;    // free-move square centre along both axes
constexpr float kSquare = 14;        // free-move square and scale handle side
constexpr float kRingRadius = 80;
constexpr float kRingWidth = 3;
constexpr float kIndicatorWidth = 2;
constexpr float kDot = 5;
constexpr float kTolerance = 9;
// Half the handle's side plus a margin of 2 gives 9, so a square is picked slightly beyond its
// drawn edge.
constexpr float kBoxHalf = 2 + kSquare / 2;
// Press distances up to this are not used as a divisor for a scale factor.
constexpr float kTiny = 0.000001f;

// The integer nearest to x, halves away from zero.
float nearest(float x) { return float(std::round(double(x))); }

// Brings an angle difference into -pi to pi, so a drag across atan2's seam takes the short way:
// from 170 to -170 degrees is -340, which becomes 20.
float wrapAngle(float a) {
  const float pi = std::numbers::pi_v<float>;
  // Bounded: the difference of two atan2 values lies within one turn of the range.
  for (int i = 0; i < 4 && a > pi; ++i) a -= 2 * pi;
  for (int i = 0; i < 4 && a < -pi; ++i) a += 2 * pi;
  return a;
}

bool within(Vec2 m, Vec2 c, float g) { return std::fabs(m.X - c.X) <= g && std::fabs(m.Y - c.Y) <= g; }

}  // namespace

// Scale handles follow the pivot's rotation, while the other modes keep the world axes. Both
// results are perpendicular unit vectors, which the projections in Update rely on. Y points to
// negative world Y at rotation 0.
std::pair<Vec2, Vec2> Transform::Axes(float r) const {
  if (Mode == ModeScale) return {{std::cos(r), std::sin(r)}, {std::sin(r), -std::cos(r)}};
  return {{1, 0}, {0, -1}};
}

void Transform::Begin(EditCtx* e, Hit h) {
  e->Part = h.Part;
  // The axes are fixed at the press, so the drag keeps one direction throughout.
  auto [x, y] = Axes(e->Rotation);
  e->AxisX = x;
  e->AxisY = y;
}

void Transform::Draw(DrawCtx* c) {
  const Vec2 p = c->Pivot;
  const auto& col = c->Colors;
  auto [X, Y] = Axes(c->Rotation);
  const float L = c->PxToWorld(kAxisLen);
  switch (Mode) {
    case ModeMove: {
      const Color cx = c->ColorOf(PartMoveX, col.X), cy = c->ColorOf(PartMoveY, col.Y);
      // The shaft ends at 90 - 16 = 74 pixels, leaving the rest of the length to the head.
      c->Thick(p, p.Add(X.Scale(c->PxToWorld(kAxisLen - kHeadLen))), cx, kShaftWidth);
      c->Triangle(p.Add(X.Scale(L)), X, kHeadLen, kHeadWidth, cx);
      c->Thick(p, p.Add(Y.Scale(c->PxToWorld(kAxisLen - kHeadLen))), cy, kShaftWidth);
      c->Triangle(p.Add(Y.Scale(L)), Y, kHeadLen, kHeadWidth, cy);
      const Vec2 sq = p.Add(X.Add(Y).Scale(c->PxToWorld(kFreeOffset)));
      Color cf = c->ColorOf(PartMoveFree, col.Center);
      Color faint = cf;
      faint.A *= 0.45f;
      c->FillHandle(sq, kSquare, faint);
      c->Handle(sq, kSquare, cf);
      c->FillHandle(p, kDot, col.Center);
      break;
    }
    case ModeRotate: {
      const Color cr = c->ColorOf(PartRotate, col.Rotate);
      c->Ring(p, kRingRadius, kRingWidth, cr);
      // Axes ignores the rotation in this mode, so the indicator's direction is computed here.
      const Vec2 dir{std::cos(c->Rotation), std::sin(c->Rotation)};
      c->Thick(p, p.Add(dir.Scale(c->PxToWorld(kRingRadius))), cr, kIndicatorWidth);
      c->FillHandle(p, kDot, col.Center);
      break;
    }
    default: {
      const Color cx = c->ColorOf(PartScaleX, col.X), cy = c->ColorOf(PartScaleY, col.Y);
      c->Thick(p, p.Add(X.Scale(L)), cx, kShaftWidth);
      c->Thick(p, p.Add(Y.Scale(L)), cy, kShaftWidth);
      c->FillHandle(p.Add(X.Scale(L)), kSquare, cx);
      c->FillHandle(p.Add(Y.Scale(L)), kSquare, cy);
      c->FillHandle(p, kSquare, c->ColorOf(PartScaleAll, col.Center));
      break;
    }
  }
}

std::pair<Hit, bool> Transform::HitTest(HitCtx* c) {
  const Space& sp = c->Space;
  // Picking works in physical pixels, so the logical sizes are multiplied by the UI scale, taken
  // as 1 when not positive.
  const float s = sp.Scale > 0 ? sp.Scale : 1;
  const float t = kTolerance * s, g = kBoxHalf * s;
  const Vec2 P = sp.ToPixels(c->Pivot), M = c->MousePx;
  auto [X, Y] = Axes(c->Rotation);
  const float L = sp.PxToWorld(kAxisLen);
  const Vec2 xEnd = sp.ToPixels(c->Pivot.Add(X.Scale(L))), yEnd = sp.ToPixels(c->Pivot.Add(Y.Scale(L)));
  switch (Mode) {
    case ModeMove: {
      const Vec2 sq = sp.ToPixels(c->Pivot.Add(X.Add(Y).Scale(sp.PxToWorld(kFreeOffset))));
      if (within(M, sq, g)) return {{PartMoveFree, 0}, true};
      const float dx = segDist(M, P, xEnd), dy = segDist(M, P, yEnd);
      // On equal distances X wins, as at the pivot itself, where both are 0.
      if (dx <= t && dx <= dy) return {{PartMoveX, dx}, true};
      if (dy <= t) return {{PartMoveY, dy}, true};
      return {{}, false};
    }
    case ModeRotate: {
      // Distance to the circle line, not the disc: at scale 1 the ring answers from 71 to 89
      // pixels, and the inside hits nothing.
      const float d = std::fabs(M.Sub(P).Len() - kRingRadius * s);
      if (d <= t) return {{PartRotate, d}, true};
      return {{}, false};
    }
    default:
      // The centre is tested first because both axis segments start at the pivot and would
      // otherwise take its hits.
      if (within(M, P, g)) return {{PartScaleAll, 0}, true};
      if (within(M, xEnd, g) || segDist(M, P, xEnd) <= t) return {{PartScaleX, 0}, true};
      if (within(M, yEnd, g) || segDist(M, P, yEnd) <= t) return {{PartScaleY, 0}, true};
      return {{}, false};
  }
}

void Transform::Update(EditCtx* e) {
  const Vec2 S = e->Start, M = e->Mouse, P = e->Pivot;
  const bool snap = e->Snap.Enabled;
  // Only the position goes from world to parent space; rotation and scale are passed on as local
  // values.
  auto place = [e](size_t i, Vec2 world, float rot, Vec2 scale) {
    e->set(i, e->Targets[i].ParentInv.Apply(world), rot, scale);
  };
  switch (e->Part) {
    case PartMoveX:
    case PartMoveY:
    case PartMoveFree: {
      Vec2 d = M.Sub(S);
      // Keeps only the movement along the arrow: (3, 4) on the X axis becomes (3, 0).
      if (e->Part == PartMoveX) d = e->AxisX.Scale(d.Dot(e->AxisX));
      if (e->Part == PartMoveY) d = e->AxisY.Scale(d.Dot(e->AxisY));
      // The displacement is snapped, not the position: with step 0.5, a move of 0.74 becomes 0.5,
      // and a target from 0.3 lands on 0.8.
      if (snap && e->Snap.Move > 0) d = {nearest(d.X / e->Snap.Move) * e->Snap.Move, nearest(d.Y / e->Snap.Move) * e->Snap.Move};
      for (size_t i = 0; i < e->Targets.size(); ++i) {
        const Target& t = e->Targets[i];
        place(i, t.StartWorld.Add(d), t.Start.Rotation, t.Start.Scale);
      }
      break;
    }
    case PartRotate: {
      const Vec2 s = S.Sub(P), m = M.Sub(P);
      // A point on the pivot has no direction to measure, so this call sets nothing.
      if (s.LenSq() == 0 || m.LenSq() == 0) return;
      float a = wrapAngle(std::atan2(m.Y, m.X) - std::atan2(s.Y, s.X));
      if (snap && e->Snap.Rotate > 0) {
        // The snap step is in degrees, the angle in radians.
        const float step = e->Snap.Rotate * std::numbers::pi_v<float> / 180;
        a = nearest(a / step) * step;
      }
      const float c = std::cos(a), sn = std::sin(a);
      for (size_t i = 0; i < e->Targets.size(); ++i) {
        const Target& t = e->Targets[i];
        const Vec2 v = t.StartWorld.Sub(P);
        place(i, P.Add({v.X * c - v.Y * sn, v.X * sn + v.Y * c}), t.Start.Rotation + a, t.Start.Scale);
      }
      break;
    }
    case PartScaleX:
    case PartScaleY:
    case PartScaleAll: {
      const Vec2 s = S.Sub(P), m = M.Sub(P);
      float sx = 1, sy = 1;
      if (e->Part == PartScaleX) {
        const float d = s.Dot(e->AxisX);
        // Pressed at 90 and dragged to 45 along the axis gives 0.5; beyond the pivot the factor
        // turns negative and mirrors.
        if (std::fabs(d) > kTiny) sx = m.Dot(e->AxisX) / d;
      } else if (e->Part == PartScaleY) {
        const float d = s.Dot(e->AxisY);
        if (std::fabs(d) > kTiny) sy = m.Dot(e->AxisY) / d;
      } else if (s.Len() > kTiny) {
        // A ratio of lengths is never negative, so uniform scaling cannot mirror.
        sx = sy = m.Len() / s.Len();
      }
      if (snap && e->Snap.Scale > 0) {
        sx = nearest(sx / e->Snap.Scale) * e->Snap.Scale;
        sy = nearest(sy / e->Snap.Scale) * e->Snap.Scale;
      }
      // Rounding can yield 0, which would flatten the targets: with step 0.1, a factor of 0.04
      // rounds to 0 and becomes 0.1.
      if (sx == 0) sx = e->Snap.Scale;
      if (sy == 0) sy = e->Snap.Scale;
      for (size_t i = 0; i < e->Targets.size(); ++i) {
        const Target& t = e->Targets[i];
        const Vec2 v = t.StartWorld.Sub(P);
        // The offset from the pivot is split along the handle axes and each part scaled, so
        // several targets spread or close up as they resize.
        const float u = v.Dot(e->AxisX) * sx, w = v.Dot(e->AxisY) * sy;
        place(i, P.Add(e->AxisX.Scale(u)).Add(e->AxisY.Scale(w)), t.Start.Rotation,
              {t.Start.Scale.X * sx, t.Start.Scale.Y * sy});
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace vorn::editor::core::gizmo
