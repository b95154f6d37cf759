// The contract through which one module hands the 2D outlines of its shapes to others
// without either knowing the other. A provider (physics turns its colliders into
// outlines) appends contours to a caller-owned, bounded Buffer; consumers (shadow
// occluders, the editor's occluder gizmo) read them back, place them with the owner
// node's world transform and check them with ValidateContour.
//
// The buffer is reset and refilled every frame and keeps its storage, so a refill
// allocates nothing once its lists have grown.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::contracts::shapes2d {

// The world service under which a world publishes its one Provider.
inline constexpr std::string_view ServiceID = "shapes2d.geometry";

// Hard limits of a buffer and of one contour.
inline constexpr int64_t kMaxContours = 4096;
inline constexpr int64_t kMaxPoints = 262144;
inline constexpr int64_t kMaxContourPoints = 256;

// Where a contour comes from: the node that carries the shape and the provider's number
// for one of its shapes.
struct ID {
  core::ids::NodeID Node;
  uint32_t Part;

  friend bool operator==(const ID&, const ID&) = default;
};

// One outline stored in a buffer.
struct Contour {
  shapes2d::ID ID;
  // The node in whose local 2D space the points are given.
  core::ids::NodeID Owner;
  // The shape's name on its node; as the key of Provider::Append it selects this shape.
  std::string Key;
  // Changes whenever the outline's geometry changes; consumers cache derived data per
  // ID, Owner, Revision and Closed.
  uint64_t Revision;
  int64_t First;  // index of the first point in the buffer's point list
  int64_t Count;  // number of points
  bool Closed;    // a closed polygon (the last point joins the first) or an open chain
};

// The most contours and points a buffer takes; 0, a negative value or a value above the
// hard maximum means the hard maximum.
struct Limits {
  int64_t Contours;
  int64_t Points;
};

struct Buffer {
  std::vector<Contour> Contours;
  std::vector<core::mathx::Vec2> Points;  // the points of all contours one after another
  shapes2d::Limits Limits;

  // Empties both lists, keeping their storage and the limits.
  void Reset();
  // Stores one contour with its points; First and Count are set by the buffer. ErrBudget,
  // with nothing stored, for fewer than 2 points (3 when closed), more than 256, or when
  // a limit would be exceeded. No geometric check is made.
  core::errs::Status Append(const Contour& c, std::span<const core::mathx::Vec2> pts);
  // The contour's points, valid until the next Append or Reset; empty when First and
  // Count do not name a range inside the point list.
  std::span<const core::mathx::Vec2> Vertices(const Contour& c) const;
};

// Buffer::Append for a buffer that may be absent: ErrNoBuffer then.
core::errs::Status Append(Buffer* b, const Contour& c, std::span<const core::mathx::Vec2> pts);

// What a world offers under ServiceID.
class Provider {
 public:
  virtual ~Provider() = default;
  // Appends the outlines of the shapes on the node (all of them when key is empty, else
  // the one whose Key equals key). On failure the buffer is left as it was: both lists
  // are truncated back to their lengths at entry. ErrNoBuffer when buf is absent.
  virtual core::errs::Status Append(core::ids::NodeID node, std::string_view key, Buffer* buf) = 0;
};

// The shared error values: providers return these very values, and callers may compare
// with them.
extern const core::errs::Error ErrBudget;    // "shape geometry exceeds its bounded buffer budget"
extern const core::errs::Error ErrNoBuffer;  // "shape geometry needs an output buffer"

// Checks that the points make a usable outline: a count within 2..256 (3 when closed),
// finite coordinates, no zero-length edge, no self-intersection (touching counts), no
// edge folding back over its neighbour, and a non-zero area when closed. The first
// failure decides the error.
core::errs::Status ValidateContour(std::span<const core::mathx::Vec2> points, bool closed);

}  // namespace vorn::contracts::shapes2d
