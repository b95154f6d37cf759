#include "vorn/scene/prefab/equal.hpp"

#include <memory>
#include <vector>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::scene::prefab {

using schema::Kind;
using schema::Value;

namespace equal_detail {
// NaN reads as 0, so that no conversion below meets it.
float equalClamp01(float x) { return !(x > 0) ? 0.0f : (x > 1 ? 1.0f : x); }
uint32_t equalByte(float c) { return uint32_t(c * 255.0f + 0.5f); }
}  // namespace equal_detail

uint32_t ColorKey(float r, float g, float b, float a) {
  auto rgb = [](float c) { return equal_detail::equalByte(equal_detail::equalClamp01(core::mathx::LinearToSRGB(equal_detail::equalClamp01(c)))); };
  return rgb(r) << 24 | rgb(g) << 16 | rgb(b) << 8 | equal_detail::equalByte(equal_detail::equalClamp01(a));
}

bool Equal(const Value& a, const Value& b) {
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case Kind::Bool:
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Enum:
      return a.I == b.I;
    case Kind::Float32:
      return float(a.F) == float(b.F);
    case Kind::Float64:
      return a.F == b.F;
    case Kind::Vec2:
      return a.V.X == b.V.X && a.V.Y == b.V.Y;
    case Kind::Vec3:
      return a.V3.X == b.V3.X && a.V3.Y == b.V3.Y && a.V3.Z == b.V3.Z;
    case Kind::Vec4:
      return a.V4.X == b.V4.X && a.V4.Y == b.V4.Y && a.V4.Z == b.V4.Z && a.V4.W == b.V4.W;
    case Kind::Quat:
      return a.Q.X == b.Q.X && a.Q.Y == b.Q.Y && a.Q.Z == b.Q.Z && a.Q.W == b.Q.W;
    case Kind::Rect:
      return a.R.X == b.R.X && a.R.Y == b.R.Y && a.R.W == b.R.W && a.R.H == b.R.H;
    case Kind::Color:
      return ColorKey(a.C.R, a.C.G, a.C.B, a.C.A) == ColorKey(b.C.R, b.C.G, b.C.B, b.C.A);
    case Kind::String:
      return a.S == b.S;
    case Kind::AssetRef:
      return a.Asset == b.Asset;
    case Kind::NodeRef:
      return a.Node == b.Node;
    case Kind::List: {
      auto x = a.Items(), y = b.Items();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); i++)
        if (!Equal(x[i], y[i])) return false;
      return true;
    }
    case Kind::Struct: {
      if (!a.Obj || !b.Obj) return !a.Obj && !b.Obj;
      if (a.Obj->Type != b.Obj->Type || a.Obj->Fields.size() != b.Obj->Fields.size()) return false;
      for (size_t i = 0; i < a.Obj->Fields.size(); i++)
        if (!Equal(a.Obj->Fields[i], b.Obj->Fields[i])) return false;
      return true;
    }
    case Kind::Curve: {
      const auto& x = a.Cv;
      const auto& y = b.Cv;
      if (x.Ease != y.Ease || x.Pre != y.Pre || x.Post != y.Post || x.Keys.size() != y.Keys.size()) return false;
      for (size_t i = 0; i < x.Keys.size(); i++) {
        const auto& p = x.Keys[i];
        const auto& q = y.Keys[i];
        if (!(p.T == q.T && p.V == q.V && p.In == q.In && p.Out == q.Out && p.Interp == q.Interp &&
              p.Tangent == q.Tangent))
          return false;
      }
      return true;
    }
    default:
      return true;  // invalid and unknown kinds
  }
}

Mapped MapValue(const IDMap& m, const Value& v) {
  switch (v.Kind) {
    case Kind::NodeRef: {
      auto it = m.find(v.Node);
      if (it == m.end() || it->second == v.Node) return {v, false};
      Value out = v;
      out.Node = it->second;
      return {std::move(out), true};
    }
    case Kind::List: {
      auto items = v.Items();
      std::shared_ptr<std::vector<Value>> copy;
      for (size_t i = 0; i < items.size(); i++) {
        Mapped e = MapValue(m, items[i]);
        if (!e.Changed) continue;
        if (!copy) copy = std::make_shared<std::vector<Value>>(items.begin(), items.end());
        (*copy)[i] = std::move(e.Value);
      }
      if (!copy) return {v, false};
      Value out = v;
      out.List = std::move(copy);
      return {std::move(out), true};
    }
    case Kind::Struct: {
      if (!v.Obj) return {v, false};
      std::shared_ptr<schema::Object> copy;
      for (size_t i = 0; i < v.Obj->Fields.size(); i++) {
        Mapped e = MapValue(m, v.Obj->Fields[i]);
        if (!e.Changed) continue;
        if (!copy) copy = std::make_shared<schema::Object>(*v.Obj);
        copy->Fields[i] = std::move(e.Value);
      }
      if (!copy) return {v, false};
      Value out = v;
      out.Obj = std::move(copy);
      return {std::move(out), true};
    }
    default:
      return {v, false};
  }
}

void MapRefs(const IDMap& m, Node& root) {
  if (m.empty()) return;
  root.WalkMut([&](Node& n, Node*) {
    for (Comp& c : n.Comps) {
      for (Field& f : c.Fields) {
        // Only values that can hold references are looked at.
        if (f.Value.Kind != Kind::NodeRef && f.Value.Kind != Kind::List && f.Value.Kind != Kind::Struct) continue;
        Mapped r = MapValue(m, f.Value);
        if (r.Changed) f.Value = std::move(r.Value);
      }
    }
  });
}

}  // namespace vorn::scene::prefab
