/*
 * Gives scripts the "vorn/physics" module: ray and overlap queries, gravity and layer lookups.
 * Install registers the structs and functions and returns the library object, which holds the
 * contact encoder used by the event emitter and the staging buffers for queries that fill a list.
 * Each function finds the world's simulation when called, faults the script if there is none and
 * returns a neutral value. List queries write to a staging buffer first and are then copied to the
 * script's output.
 */
#include "vorn/modules/physics/stdlib/stdlib.hpp"

#include <cmath>

#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/out.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bind/structs.hpp"

namespace vorn::modules::physics::stdlib {

namespace bind = vorn::script::bind;
namespace q2d = vorn::contracts::physics2d;
using bind::Ctx;

void RayHit::vorn_fields(schema::FieldList<RayHit>& f) {
  VORN_FIELD(Hit);
  VORN_FIELD(Point);
  VORN_FIELD(Normal);
  VORN_FIELD(Distance);
  VORN_FIELD(Node);
  VORN_FIELD(Collider);
}

void Contact::vorn_fields(schema::FieldList<Contact>& f) {
  VORN_FIELD(Point);
  VORN_FIELD(Normal);
  VORN_FIELD(NormalImpulse);
  VORN_FIELD(RelativeVelocity);
  VORN_FIELD(SelfCollider);
  VORN_FIELD(OtherCollider);
}

// Gives null for a null world as well as for a world with no simulation, so callers need one
// check. The key is made once, on the first call.
systems::Sim* SimOf(engine::World* w) {
  static const engine::ServiceKey key = engine::KeyOf("physics.sim");
  return w ? w->Get<systems::Sim>(key) : nullptr;
}

namespace {

constexpr const char* kPhysicsNotRunning = "physics is not running in this world, queries work only during Play";

// A null result means the script has already been failed, so callers only have to return something
// neutral.
systems::Sim* physicsNeed(Ctx& c) {
  systems::Sim* s = SimOf(c.World);
  if (!s) c.Fail(kPhysicsNotRunning);
  return s;
}

void physicsFail(Ctx& c, const core::errs::Error& e) {
  if (e) c.Fail(e.Text());
}

// The standard filter: every layer, no triggers, the caller's own body left out.
q2d::QueryFilter physicsStandardFilter(const Ctx& c, uint32_t mask = 0xFFFFFFFFu) {
  q2d::QueryFilter f{};
  f.LayerMask = mask;
  f.ExcludeNode = c.Node;
  return f;
}

// Sets Hit, which a default RayHit is meant to leave false; the queries therefore return RayHit{}
// for a miss.
RayHit physicsRayHit(const q2d::RayHit& h) {
  return RayHit{.Hit = true, .Point = h.Point, .Normal = h.Normal, .Distance = h.Distance, .Node = h.Node,
                .Collider = h.ColliderNode};
}

// The library's staging buffer of n entries, replaced (not grown) when too small.
template <class T>
std::span<T> physicsStage(std::vector<T>& buf, size_t n) {
  // The query overwrites the entries, so a new vector saves copying old ones over, as a growing
  // resize would.
  if (buf.capacity() < n) buf = std::vector<T>(n);
  // The capacity is large enough by now, so this does not move the storage. A buffer that is
  // already longer is left as it is, and the span is cut to n: after a request for 8, one for 3
  // gets the first 3 entries.
  if (buf.size() < n) buf.resize(n);
  return std::span<T>(buf.data(), n);
}

// "%q" of a name: double quotes, backslash escapes for quotes, backslashes and
// unprintable bytes.
std::string physicsQuote(std::string_view s) {
  std::string out = "\"";
  // Unsigned matters here: as negative chars, bytes from 0x80 up would pass the test for control
  // characters. They are instead copied through, which keeps UTF-8 names readable.
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += char(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 0x20 || ch == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      // High digit first: byte 0x1f gives hex[1] and hex[15], written as \x1f.
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += char(ch);
    }
  }
  return out + "\"";
}

// Returns -1 both when physics is not running and when the name is unknown; either way the script
// has been failed.
int64_t physicsLayer(Ctx& c, const std::string& name) {
  systems::Sim* s = physicsNeed(c);
  if (!s) return -1;
  auto [i, ok] = s->LayerIndex(name);
  if (!ok) {
    c.Fail("unknown physics layer " + physicsQuote(name) + ", declare it in Project Settings \u2192 Physics");
    return -1;
  }
  return i;
}

}  // namespace

// Returns null, with the error recorded in the registry, if the contact encoder cannot be made; no
// functions are registered in that case.
std::shared_ptr<Lib> Install(bind::Registry& r) {
  bind::Module& m = r.Module("vorn/physics");
  bind::Struct<Contact>(m, "Contact",
                        bind::Doc("Contact describes a touch between two colliders from the receiver's side.\n"
                                  "Normal points from the other body into this one, RelativeVelocity is this body's "
                                  "velocity relative to the other at Point."));
  bind::Struct<RayHit>(m, "RayHit",
                       bind::Doc("RayHit is the result of a ray query. Hit is false when nothing was found; Node is "
                                 "the body, Collider the node of the shape that was hit."));
  auto packer = bind::NewEncoder<Contact>(r);
  if (!packer) {
    r.Fail(packer.error());
    return nullptr;
  }
  auto lib = std::make_shared<Lib>();
  lib->contact = std::move(*packer);
  // The list queries below capture this raw pointer, which does not keep the library alive. The
  // caller must hold the returned pointer for as long as scripts can call them.
  Lib* L = lib.get();

  bind::Func3<Vec2, Vec2, float, RayHit>(
      m, "Raycast",
      [](Ctx& c, Vec2 origin, Vec2 dir, float maxDist) {
        systems::Sim* s = physicsNeed(c);
        q2d::RayHit h{};
        // A miss and a missing simulation give the same empty result; only the latter also fails
        // the script.
        if (!s || !s->Raycast(origin, dir, maxDist, physicsStandardFilter(c), h)) return RayHit{};
        return physicsRayHit(h);
      },
      bind::Doc("Raycast returns the closest hit along dir within maxDist. The caller's own body is ignored, triggers "
                "are skipped."),
      bind::Params("origin", "dir", "maxDist"),
      bind::Example("hit := physics.Raycast(pos, Vec2{Y: 1}, 0.6)\nif hit.Hit {\n\tgrounded = true\n}"));
  bind::Func3<Vec2, Vec2, int64_t, RayHit>(
      m, "Linecast",
      [](Ctx& c, Vec2 from, Vec2 to, int64_t mask) {
        systems::Sim* s = physicsNeed(c);
        if (!s) return RayHit{};
        // The direction is left unnormalised and the length is passed separately as the range:
        // from (0, 0) to (3, 4), len2 is 25 and the range 5.
        const Vec2 d{to.X - from.X, to.Y - from.Y};
        const float len2 = d.X * d.X + d.Y * d.Y;
        q2d::RayHit h{};
        // Equal end points give no direction, so they count as a miss. Only the low 32 bits of the
        // mask are kept, which turns -1 into 0xFFFFFFFF, every layer.
        if (len2 == 0 || !s->Raycast(from, d, std::sqrt(len2), physicsStandardFilter(c, uint32_t(uint64_t(mask))), h))
          return RayHit{};
        return physicsRayHit(h);
      },
      bind::Doc("Linecast returns the first hit between from and to on the layers in mask; -1 means every layer."),
      bind::Params("from", "to", "mask"),
      bind::Example("hit := physics.Linecast(eye, target, physics.LayerMask(\"World\"))"));
  bind::Func3<Vec2, Vec2, bind::Out<RayHit>, int64_t>(
      m, "RaycastAll",
      [L](Ctx& c, Vec2 from, Vec2 to, bind::Out<RayHit> out) -> int64_t {
        systems::Sim* s = physicsNeed(c);
        if (!s) return 0;
        const Vec2 d{to.X - from.X, to.Y - from.Y};
        const float len2 = d.X * d.X + d.Y * d.Y;
        const int64_t n = out.Cap();
        // Returning early for an empty output avoids staging and a query whose hits could not be
        // stored.
        if (len2 == 0 || n == 0) return 0;
        auto buf = physicsStage(L->hits, size_t(n));
        const int64_t k = s->RaycastAll(from, d, std::sqrt(len2), physicsStandardFilter(c), buf);
        // Only the k entries reported as written are converted; the rest of the script's output is
        // untouched.
        for (int64_t i = 0; i < k; ++i) out.Set(i, physicsRayHit(buf[size_t(i)]));
        return k;
      },
      bind::Doc("RaycastAll fills out with hits between from and to, nearest first, and returns how many it wrote. "
                "It writes at most len(out)."),
      bind::Params("from", "to", "out"));
  // Shared body of the overlap queries: it checks the simulation, stages nodes, runs the query and
  // copies the result. The lambdas below capture it by value, since this local is gone once
  // Install returns.
  auto overlap = [L](Ctx& c, const bind::Out<NodeHandle>& out, auto&& query) -> int64_t {
    systems::Sim* s = physicsNeed(c);
    if (!s) return 0;
    const int64_t n = out.Cap();
    if (n == 0) return 0;
    auto buf = physicsStage(L->nodes, size_t(n));
    const int64_t k = query(*s, buf);
    for (int64_t i = 0; i < k; ++i) out.Set(i, buf[size_t(i)]);
    return k;
  };
  bind::Func2<Vec2, bind::Out<NodeHandle>, int64_t>(
      m, "OverlapPoint",
      [overlap](Ctx& c, Vec2 p, bind::Out<NodeHandle> out) {
        return overlap(c, out, [&](systems::Sim& s, std::span<NodeHandle> buf) {
          return s.OverlapPoint(p, physicsStandardFilter(c), buf);
        });
      },
      bind::Doc("OverlapPoint writes the bodies whose colliders contain p into out and returns the count."),
      bind::Params("point", "out"));
  bind::Func3<Vec2, float, bind::Out<NodeHandle>, int64_t>(
      m, "OverlapCircle",
      [overlap](Ctx& c, Vec2 centre, float radius, bind::Out<NodeHandle> out) {
        return overlap(c, out, [&](systems::Sim& s, std::span<NodeHandle> buf) {
          return s.OverlapCircle(centre, radius, physicsStandardFilter(c), buf);
        });
      },
      bind::Doc("OverlapCircle writes the bodies touching the circle into out and returns the count."),
      bind::Params("center", "radius", "out"));
  bind::Func3<Vec2, Vec2, bind::Out<NodeHandle>, int64_t>(
      m, "OverlapBox",
      [overlap](Ctx& c, Vec2 centre, Vec2 size, bind::Out<NodeHandle> out) {
        return overlap(c, out, [&](systems::Sim& s, std::span<NodeHandle> buf) {
          // The simulation takes half extents, so a size of {2, 4} is passed as {1, 2}; the 0 is
          // the angle, which keeps the box axis-aligned.
          return s.OverlapBox(centre, Vec2{size.X * 0.5f, size.Y * 0.5f}, 0, physicsStandardFilter(c), buf);
        });
      },
      bind::Doc("OverlapBox writes the bodies touching the axis-aligned box into out and returns the count."),
      bind::Params("center", "size", "out"));
  bind::Func0<Vec2>(
      m, "Gravity",
      [](Ctx& c) {
        systems::Sim* s = physicsNeed(c);
        // Zero gravity is only the filler after a fault here, though a running world may have it
        // too.
        return s ? s->World().Gravity() : Vec2{0, 0};
      },
      bind::Doc("Gravity returns the world gravity in units per second squared. +Y points down."));
  bind::Proc1<Vec2>(
      m, "SetGravity",
      [](Ctx& c, Vec2 g) {
        if (systems::Sim* s = physicsNeed(c)) {
          auto ok = s->World().SetGravity(g);
          if (!ok) physicsFail(c, ok.error());
        }
      },
      bind::Doc("SetGravity changes the world gravity for the rest of the Play session."), bind::Params("gravity"));
  bind::Func1<std::string, int64_t>(
      m, "Layer", [](Ctx& c, const std::string& name) { return physicsLayer(c, name); },
      bind::Doc("Layer returns the index of a named physics layer."), bind::Params("name"));
  bind::Func1<std::string, int64_t>(
      m, "LayerMask",
      [](Ctx& c, const std::string& name) -> int64_t {
        const int64_t i = physicsLayer(c, name);
        // Index 3 gives 8. The failure value -1 must not be used as a shift count, so it becomes
        // the empty mask 0. Adding the same layer twice would carry into the next one: 1 + 1 is 2,
        // the bit of layer 1.
        return i < 0 ? 0 : int64_t(1) << i;
      },
      bind::Doc("LayerMask returns the mask bit of a named layer. Add masks of different layers to combine them."),
      bind::Params("name"), bind::Example("mask := physics.LayerMask(\"World\") + physics.LayerMask(\"Enemies\")"));
  return lib;
}

}  // namespace vorn::modules::physics::stdlib
