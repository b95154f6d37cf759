// Small builders shared by the world's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vorn/modules/physics/world/world.hpp"

namespace vorn::modules::physics::world {

// Reaches the world's internals for invariant and order checks.
struct WorldProbe {
  static const std::vector<int32_t>& awake(const World& w) { return w.awake; }
  static const pairMap& pairs(const World& w) { return w.pairs; }
  static const tree& tr(const World& w) { return w.tr; }
  static int64_t contactSlots(const World& w) { return int64_t(w.contacts.size()); }
  static const std::vector<ContactEvent>& pending(const World& w) { return w.pending; }
  // Overwrites the stored generation of a slot that must already exist, since the index is not
  // checked. It lets a test stand just before the 32-bit wrap without reusing the slot billions of
  // times.
  static void setGen(World& w, uint32_t slot, uint32_t gen) { w.bodies.gens[slot] = gen; }
};

// Gravity points down the negative Y axis here, unlike DefaultConfig, whose 9.81 is positive.
// World::New fills in the other zero fields.
inline std::unique_ptr<World> newWorld(Vec2 gravity = {0, -10}) {
  Config c{};
  c.Gravity = gravity;
  auto w = World::New(c);
  EXPECT_TRUE(w.has_value());
  return std::move(*w);
}

// The definition starts zeroed, so the fields whose useful value is not zero are set here: full
// gravity, sleep allowed and a mask with all 32 bits on.
inline BodyDef bodyDef(BodyType t, Vec2 pos, float angle = 0) {
  BodyDef d{};
  d.Type = t;
  d.Position = pos;
  d.Angle = angle;
  d.GravityScale = 1;
  d.AllowSleep = true;
  d.Mask = 0xFFFFFFFFu;
  return d;
}

inline ShapeDef boxDef(float hx, float hy, float density = 1, float friction = 0.6f) {
  ShapeDef s{};
  s.Geometry = Box{{hx, hy}};
  s.Density = density;
  s.Friction = friction;
  return s;
}

inline ShapeDef circleDef(float r, float density = 1) {
  ShapeDef s{};
  s.Geometry = Circle{r};
  s.Density = density;
  s.Friction = 0.6f;
  return s;
}

// Returns only the body; a test that needs the shape reads it back with BodyShapes(b)[0].
inline BodyHandle addBody(World& w, BodyType t, Vec2 pos, const ShapeDef& s, float angle = 0) {
  auto b = w.CreateBody(bodyDef(t, pos, angle));
  EXPECT_TRUE(b.has_value());
  auto sh = w.AddShape(*b, s);
  EXPECT_TRUE(sh.has_value()) << (sh ? "" : sh.error().Text());
  return *b;
}

// Success gives an empty string, so comparing with an expected message also fails when the call
// was wrongly accepted.
inline std::string errText(const errs::Status& s) { return s ? std::string() : s.error().Text(); }
template <class T>
std::string errText(const errs::Result<T>& r) {
  return r ? std::string() : r.error().Text();
}

inline QueryFilter allFilter() { return QueryFilter{0xFFFFFFFFu, false, false, {}}; }

}  // namespace vorn::modules::physics::world
