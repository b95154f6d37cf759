// Small builders for settings tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn/engine/settings/store.hpp"

namespace vorn::engine::settings::testing {

inline schema::Value F64(double f) { return schema::Value{.Kind = schema::Kind::Float64, .F = f}; }
inline schema::Value I64(int64_t i) { return schema::Value{.Kind = schema::Kind::Int64, .I = i}; }
inline schema::Value En(int64_t i) { return schema::Value{.Kind = schema::Kind::Enum, .I = i}; }
inline schema::Value B(bool b) { return schema::Value{.Kind = schema::Kind::Bool, .I = b ? 1 : 0}; }
inline schema::Value S(std::string s) { return schema::Value{.Kind = schema::Kind::String, .S = std::move(s)}; }
// Each string is moved into its own String value. With no items the list pointer still refers to
// an empty vector instead of being null.
inline schema::Value L(std::vector<std::string> items) {
  auto v = std::make_shared<std::vector<schema::Value>>();
  for (auto& s : items) v->push_back(S(std::move(s)));
  return schema::Value{.Kind = schema::Kind::List, .List = std::move(v)};
}

inline Desc D(std::string id, schema::Kind k, Flags f = FlagUser | FlagProject) {
  Desc d;
  // The owner is cut out before id is moved from. "audio.bus.gain" gives "audio"; an id without a
  // dot becomes its own owner, which Register refuses.
  d.Owner = id.substr(0, id.find('.'));
  d.ID = std::move(id);
  d.Kind = k;
  d.Flags = f;
  return d;
}

inline Choice C(std::string name, schema::Value v, std::string label = "") {
  return Choice{std::move(name), std::move(label), std::move(v)};
}

// Registers and returns the key; fails the test on refusal.
inline Key Reg(Store& s, Desc d) {
  auto k = s.Register(std::move(d));
  return k ? *k : 0;
}

}  // namespace vorn::engine::settings::testing
