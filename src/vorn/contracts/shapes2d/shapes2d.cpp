/*
 * Keeps shape outlines in a bounded buffer and separately judges whether an outline is usable.
 * Appending copies the points onto the end of one shared list and records where they start;
 * reading turns that record back into a view of the list. Storing looks only at counts and limits,
 * so a crossing outline is kept like any other. Validation touches no buffer, and its geometric
 * checks rely on the count and finite coordinates established first.
 */
#include "vorn/contracts/shapes2d/shapes2d.hpp"

#include <cmath>

namespace vorn::contracts::shapes2d {

namespace errs = vorn::core::errs;
namespace mathx = vorn::core::mathx;
using mathx::Vec2;

const errs::Error ErrBudget = errs::Plain("shape geometry exceeds its bounded buffer budget");
const errs::Error ErrNoBuffer = errs::Plain("shape geometry needs an output buffer");

namespace {

int64_t effectiveLimit(int64_t v, int64_t hard) { return v >= 1 && v <= hard ? v : hard; }

// The cross product of q − p and r − p, in double on the widened coordinates: positive
// when r lies to the left of p→q.
double shapeOrient(Vec2 p, Vec2 q, Vec2 r) {
  // Widening before subtracting keeps large floats from overflowing: 1e38 squared is 1e76, which
  // fits a double but not a float.
  return (double(r.Y) - double(p.Y)) * (double(q.X) - double(p.X)) -
         (double(r.X) - double(p.X)) * (double(q.Y) - double(p.Y));
}

// Whether p lies in the closed bounding box of a–b.
bool shapeInBox(Vec2 a, Vec2 b, Vec2 p) {
  return mathx::Min(a.X, b.X) <= p.X && p.X <= mathx::Max(a.X, b.X) && mathx::Min(a.Y, b.Y) <= p.Y &&
         p.Y <= mathx::Max(a.Y, b.Y);
}

bool shapeSignsOpposite(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// Whether segments a1–a2 and b1–b2 share a point: crossing, touching, an end point on
// the other segment and collinear overlap all count.
bool shapeSegmentsMeet(Vec2 a1, Vec2 a2, Vec2 b1, Vec2 b2) {
  double o1 = shapeOrient(a1, a2, b1), o2 = shapeOrient(a1, a2, b2);
  double o3 = shapeOrient(b1, b2, a1), o4 = shapeOrient(b1, b2, a2);
  // A zero orientation only puts the point on the infinite line; the box test decides whether it
  // is on the segment. Touching must be caught here because the sign test below counts zero as
  // neither side.
  if ((o1 == 0 && shapeInBox(a1, a2, b1)) || (o2 == 0 && shapeInBox(a1, a2, b2)) || (o3 == 0 && shapeInBox(b1, b2, a1)) ||
      (o4 == 0 && shapeInBox(b1, b2, a2)))
    return true;
  return shapeSignsOpposite(o1, o2) && shapeSignsOpposite(o3, o4);
}

bool finiteContour(std::span<const Vec2> p) {
  for (Vec2 v : p)
    if (!std::isfinite(v.X) || !std::isfinite(v.Y)) return false;
  return true;
}

errs::Status shapeFail(const char* msg) { return std::unexpected(errs::Plain(msg)); }

}  // namespace

void Buffer::Reset() {
  Contours.clear();
  Points.clear();
}

errs::Status Append(Buffer* b, const Contour& c, std::span<const Vec2> pts) {
  if (b == nullptr) return std::unexpected(ErrNoBuffer);
  int64_t n = int64_t(pts.size());
  int64_t contourLimit = effectiveLimit(b->Limits.Contours, kMaxContours);
  int64_t pointLimit = effectiveLimit(b->Limits.Points, kMaxPoints);
  int64_t stored = int64_t(b->Points.size());
  // Every refusal comes before the first change to the buffer. If a limit was lowered below what
  // is already stored, the difference is negative and any n is refused.
  if (n < 2 || n > kMaxContourPoints || (c.Closed && n < 3) || int64_t(b->Contours.size()) >= contourLimit ||
      n > pointLimit - stored)
    return std::unexpected(ErrBudget);
  b->Points.insert(b->Points.end(), pts.begin(), pts.end());
  Contour& kept = b->Contours.emplace_back(c);
  kept.First = stored;
  kept.Count = n;
  return {};
}

errs::Status Buffer::Append(const Contour& c, std::span<const Vec2> pts) {
  return shapes2d::Append(this, c, pts);
}

std::span<const Vec2> Buffer::Vertices(const Contour& c) const {
  int64_t size = int64_t(Points.size());
  // Comparing Count with what remains after First avoids their sum, which would overflow for First
  // 1 and the largest Count.
  if (c.First < 0 || c.Count < 0 || c.First > size || c.Count > size - c.First) return {};
  return std::span<const Vec2>(Points).subspan(size_t(c.First), size_t(c.Count));
}

errs::Status ValidateContour(std::span<const Vec2> p, bool closed) {
  size_t n = p.size();
  if (int64_t(n) > kMaxContourPoints) return std::unexpected(ErrBudget);
  if (n < 2 || (closed && n < 3)) return shapeFail("a chain needs two points and a closed contour needs three");
  if (!finiteContour(p)) return shapeFail("shape coordinates must be finite");

  size_t edges = closed ? n : n - 1;
  auto from = [&](size_t j) { return p[j]; };
  auto to = [&](size_t j) { return p[(j + 1) % n]; };
  for (size_t j = 0; j < edges; ++j) {
    if (from(j) == to(j)) return shapeFail("shape has a zero-length edge");
    // Starting two edges on skips the neighbour, which shares a point with edge j and would count
    // as meeting it.
    for (size_t k = j + 2; k < edges; ++k) {
      if (closed && j == 0 && k == edges - 1) continue;  // they share p[0]
      if (shapeSegmentsMeet(from(j), to(j), from(k), to(k))) return shapeFail("shape contour intersects itself");
    }
  }

  // A collinear corner whose neighbours lie on the same side folds back over itself.
  size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
  for (size_t k = first; k < last; ++k) {
    Vec2 prev = p[(k + n - 1) % n], cur = p[k], next = p[(k + 1) % n];
    if (shapeOrient(prev, cur, next) != 0) continue;
    // Positive when both neighbours lie on one side of the corner: (0,0), (1,0), (0,0) gives 1 and
    // is refused, while (0,0), (1,0), (2,0) gives -1 and passes.
    double dot = (double(prev.X) - double(cur.X)) * (double(next.X) - double(cur.X)) +
                 (double(prev.Y) - double(cur.Y)) * (double(next.Y) - double(cur.Y));
    if (dot > 0) return shapeFail("adjacent shape edges overlap");
  }

  if (closed) {
    double area2 = 0;
    // The triangle fan from p[0] sums to twice the signed area, 2 for a unit square; either
    // winding passes because only zero is refused.
    for (size_t k = 1; k + 1 < n; ++k) area2 += shapeOrient(p[0], p[k], p[k + 1]);
    if (area2 == 0) return shapeFail("closed shape has zero area");
  }
  return {};
}

}  // namespace vorn::contracts::shapes2d
