#include "vorn/engine/settings/desc.hpp"

namespace vorn::engine::settings {

namespace schema = vorn::schema;
using schema::Kind;

bool ValidPath(std::string_view path) {
  if (path.empty()) return false;
  bool segStart = true;
  for (char c : path) {
    if (c == '.') {
      if (segStart) return false;  // an empty segment
      segStart = true;
      continue;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) return false;
    if (segStart && digit) return false;
    segStart = false;
  }
  return !segStart;  // a trailing dot leaves an empty last segment
}

core::mathx::Checked<schema::Value> Normalize(Kind kind, const schema::Value& v) {
  auto integral = [](Kind k) { return k == Kind::Int32 || k == Kind::Int64 || k == Kind::Enum; };
  switch (kind) {
    case Kind::Bool:
      return {schema::Value{.Kind = Kind::Bool, .I = v.I != 0 ? 1 : 0}, v.Kind == Kind::Bool};
    case Kind::Int64:
      if (integral(v.Kind)) return {schema::Value{.Kind = Kind::Int64, .I = v.I}, true};
      break;
    case Kind::Float64:
      if (v.Kind == Kind::Float32 || v.Kind == Kind::Float64)
        return {schema::Value{.Kind = Kind::Float64, .F = v.F}, true};
      if (integral(v.Kind)) return {schema::Value{.Kind = Kind::Float64, .F = double(v.I)}, true};
      break;
    case Kind::Enum:
      if (integral(v.Kind)) return {schema::Value{.Kind = Kind::Enum, .I = v.I}, true};
      break;
    case Kind::List:
      if (v.Kind == Kind::List) {
        bool strings = true;
        for (const auto& e : v.Items()) strings = strings && e.Kind == Kind::String;
        if (strings) return {v, true};
      }
      break;
    default:
      if (v.Kind == kind) return {v, true};
      break;
  }
  return {v, false};
}

schema::Value zeroOf(const Desc& d) {
  switch (d.Kind) {
    case Kind::Bool:
    case Kind::Int64:
      return schema::Value{.Kind = d.Kind};
    case Kind::Float64:
      return schema::Value{.Kind = Kind::Float64};
    case Kind::Vec2:
    case Kind::Color:
      return schema::Value{.Kind = d.Kind};
    case Kind::Enum:
      if (!d.Choices.empty()) return schema::Value{.Kind = Kind::Enum, .I = d.Choices.front().Value.I};
      return schema::Value{.Kind = Kind::Enum};
    case Kind::List:
      return schema::Value{.Kind = Kind::List};
    default:
      return schema::Value{.Kind = Kind::String};
  }
}

}  // namespace vorn::engine::settings
