// Record types and a registration helper shared by the builder tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/scene/noderef.hpp"
#include "vorn/schema/registry.hpp"

namespace game {
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;

struct Mover {
  float speed;
  int32_t jumps;
  int32_t secret;
  static void vorn_fields(schema::FieldList<Mover>& f) {
    VORN_FIELD(speed);
    VORN_FIELD(jumps);
    VORN_FIELD(secret, "secret,noscript");
  }
};

struct Body {
  float mass;
  static void vorn_fields(schema::FieldList<Body>& f) { VORN_FIELD(mass); }
};

struct Circle {
  float radius;
  static void vorn_fields(schema::FieldList<Circle>& f) { VORN_FIELD(radius); }
};

struct Box {
  mathx::Vec2 size;
  static void vorn_fields(schema::FieldList<Box>& f) { VORN_FIELD(size); }
};

// Refused by the schema: two fields with one file name.
struct Twice {
  int32_t a;
  int32_t b;
  static void vorn_fields(schema::FieldList<Twice>& f) {
    VORN_FIELD(a, "x");
    VORN_FIELD(b, "x");
  }
};

}  // namespace game

namespace vorn::engine::module::testing {

// Builds the registry after a module of the id has registered through fn.
inline errs::Result<std::shared_ptr<Manifest>> buildWith(Registry& r, std::string id, std::function<void(Registry&)> fn,
                                                         bool builtin = false) {
  auto m = fake(std::move(id), {}, builtin);
  m->reg = [fn = std::move(fn)](Registry& reg) {
    fn(reg);
    return errs::Status{};
  };
  if (auto ok = r.Add(m); !ok) return std::unexpected(ok.error());
  return r.Build();
}

// The texts of the registry's recorded errors, in order.
inline std::vector<std::string> recorded(const Registry& r) {
  std::vector<std::string> out;
  for (const auto& e : r.errors()) out.push_back(e.Text());
  return out;
}

}  // namespace vorn::engine::module::testing
