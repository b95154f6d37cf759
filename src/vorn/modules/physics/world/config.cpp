/*
 * Supplies default tuning values, checks settings and applies them to a running world, and also
 * builds this module's errors and enum names. In SetConfig, WithDefaults first fills unset fields,
 * Validate then tests the result, and cfg is assigned last, so a rejected config leaves the world
 * unchanged. One table of member pointers drives both the filling and the checking of the float
 * settings. Failures are built by bad, which attaches ErrInvalidDefinition as the cause so that
 * ErrorIs can find it.
 */
#include <cmath>
#include <string>

#include "vorn/core/strs/strs.hpp"
#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

const errs::Error ErrStaleHandle = errs::Plain("physics: stale or foreign handle");
const errs::Error ErrInvalidDefinition = errs::Plain("physics: invalid definition");

// Compares err itself first and then each cause in turn. An empty err matches nothing, because the
// loop body is not entered.
bool ErrorIs(const errs::Error& err, const errs::Error& target) {
  for (errs::Error e = err; e; e = e.Unwrap())
    if (e == target) return true;
  return false;
}

// The sentinel goes in twice: as text, giving messages such as "physics: invalid definition:
// gravity is not finite", and as the cause that ErrorIs walks to.
errs::Error bad(const std::string& msg) {
  return errs::Plain(ErrInvalidDefinition.Text() + ": " + msg, ErrInvalidDefinition);
}

std::string fmtV(float v) { return core::strs::FormatFloat32(v); }
std::string fmtV(Vec2 v) { return "{" + fmtV(v.X) + " " + fmtV(v.Y) + "}"; }

std::string_view String(BodyType t) {
  switch (t) {
    case BodyType::Static: return "static";
    case BodyType::Kinematic: return "kinematic";
    case BodyType::Dynamic: return "dynamic";
  }
  // Reached for a value that is no enumerator, such as a cast integer. Without a default case, a
  // compiler can warn when a new enumerator is not handled.
  return "unknown";
}

std::string_view String(EventKind k) {
  switch (k) {
    case EventKind::BeginContact: return "BeginContact";
    case EventKind::EndContact: return "EndContact";
    case EventKind::BeginTrigger: return "BeginTrigger";
    case EventKind::EndTrigger: return "EndTrigger";
  }
  return "Unknown";
}

std::string_view String(GeometryKind k) {
  switch (k) {
    case GeometryKind::Circle: return "circle";
    case GeometryKind::Box: return "box";
    case GeometryKind::Capsule: return "capsule";
    case GeometryKind::Polygon: return "polygon";
    case GeometryKind::Chain: return "chain";
  }
  return "unknown";
}

Config DefaultConfig() {
  Config c{};
  // Positive Y is the direction of fall under the defaults.
  c.Gravity = {0, 9.81f};
  c.Substeps = 4;
  c.VelocityIterations = 1;
  c.RelaxIterations = 1;
  c.LinearSlop = 0.005f;
  c.ContactOffset = 0.02f;
  c.ContactHertz = 30;
  c.ContactDampingRatio = 10;
  c.ContactPushVelocity = 3;
  c.RestitutionThreshold = 1;
  c.MaxTranslationPerStep = 2;
  c.MaxRotationPerStep = 1.5707964f;
  c.SleepLinear = 0.01f;
  c.SleepAngular = 0.034906585f;
  c.SleepTime = 0.5f;
  c.InitialBodies = 256;
  c.InitialShapes = 256;
  c.InitialContacts = 1024;
  return c;
}

namespace {
// The eleven tuning floats in validation order, with their names in messages.
struct cfgFloat {
  float Config::* f;
  const char* name;
};
// A tuning float missing from this table would get neither a default nor a check. When several are
// bad, the earliest entry is the one reported.
constexpr cfgFloat kCfgFloats[] = {
    {&Config::LinearSlop, "linear slop"},
    {&Config::ContactOffset, "contact offset"},
    {&Config::ContactHertz, "contact hertz"},
    {&Config::ContactDampingRatio, "contact damping ratio"},
    {&Config::ContactPushVelocity, "contact push velocity"},
    {&Config::RestitutionThreshold, "restitution threshold"},
    {&Config::MaxTranslationPerStep, "max translation"},
    {&Config::MaxRotationPerStep, "max rotation"},
    {&Config::SleepLinear, "sleep linear"},
    {&Config::SleepAngular, "sleep angular"},
    {&Config::SleepTime, "sleep time"},
};
}  // namespace

// Zero means unset for the counts and tuning floats: Substeps 0 becomes 4. Negative ones stay for
// Validate to reject, while the Initial sizes replace any non-positive value here because Validate
// does not look at them. Gravity is left alone, since zero gravity is a legitimate setting.
Config Config::WithDefaults() const {
  const Config d = DefaultConfig();
  Config c = *this;
  if (c.Substeps == 0) c.Substeps = d.Substeps;
  if (c.VelocityIterations == 0) c.VelocityIterations = d.VelocityIterations;
  if (c.RelaxIterations == 0) c.RelaxIterations = d.RelaxIterations;
  // NaN compares unequal to 0, so it passes through to Validate instead of being hidden by a
  // default.
  for (const cfgFloat& f : kCfgFloats)
    if (c.*(f.f) == 0) c.*(f.f) = d.*(f.f);
  if (c.InitialBodies <= 0) c.InitialBodies = d.InitialBodies;
  if (c.InitialShapes <= 0) c.InitialShapes = d.InitialShapes;
  if (c.InitialContacts <= 0) c.InitialContacts = d.InitialContacts;
  return c;
}

// Stops at the first failure. Expects defaults to be filled in already, because a count or tuning
// float of 0 is an error here.
errs::Status Config::Validate() const {
  if (!finiteV(Gravity)) return std::unexpected(bad("gravity is not finite"));
  auto count = [](int64_t v, const char* name) -> errs::Status {
    if (v < 1 || v > 64) return std::unexpected(bad(std::string(name) + " " + std::to_string(v) + " is outside 1..64"));
    return {};
  };
  if (auto s = count(Substeps, "substeps"); !s) return s;
  if (auto s = count(VelocityIterations, "velocity iterations"); !s) return s;
  if (auto s = count(RelaxIterations, "relax iterations"); !s) return s;
  for (const cfgFloat& f : kCfgFloats) {
    const float v = this->*(f.f);
    if (!std::isfinite(v) || !(v > 0))
      return std::unexpected(bad(std::string(f.name) + " must be positive and finite, got " + fmtV(v)));
  }
  // Comes after the loop, so both values are known to be positive and finite. Equal values are
  // accepted.
  if (LinearSlop > ContactOffset)
    return std::unexpected(
        bad("contact offset " + fmtV(ContactOffset) + " is smaller than linear slop " + fmtV(LinearSlop)));
  return {};
}

// The Initial sizes and DebugVectors keep their current values whatever the caller passes. Gravity
// is taken from c as it is, so a Config with gravity left at zero turns gravity off.
errs::Status World::SetConfig(const world::Config& c) {
  world::Config n = c.WithDefaults();
  if (auto s = n.Validate(); !s) return s;
  n.InitialBodies = cfg.InitialBodies;
  n.InitialShapes = cfg.InitialShapes;
  n.InitialContacts = cfg.InitialContacts;
  n.DebugVectors = cfg.DebugVectors;
  cfg = n;
  return {};
}

// Takes effect on cfg alone; nothing here wakes a sleeping body.
errs::Status World::SetGravity(Vec2 g) {
  if (!finiteV(g)) return std::unexpected(bad("gravity is not finite"));
  cfg.Gravity = g;
  return {};
}

}  // namespace vorn::modules::physics::world
