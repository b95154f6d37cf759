// Helpers shared by the world's own source files.
#pragma once

#include <string>

#include "vorn/modules/physics/world/world.hpp"

namespace vorn::modules::physics::world {

// A definition error: "physics: invalid definition: " and the message, wrapping
// ErrInvalidDefinition.
errs::Error bad(const std::string& msg);
inline std::unexpected<errs::Error> badU(const std::string& msg) { return std::unexpected(bad(msg)); }
inline std::unexpected<errs::Error> stale() { return std::unexpected(ErrStaleHandle); }

// %v of a float (shortest round-trip text) and of a vector ("{x y}").
std::string fmtV(float v);
std::string fmtV(Vec2 v);

// Builds the geometry of a definition in body coordinates; on failure the error and an
// empty geometry.
errs::Status buildGeom(const Geometry& g, const Transform& local, float slop, geom& out);
errs::Status validShapeDef(const ShapeDef& def);

}  // namespace vorn::modules::physics::world
