/*
 * Rewrites node references inside field values when nodes get new ids. MapValue goes down through
 * lists and structs, and MapRefs applies it to a whole tree, writing back only the values that
 * changed.
 */
#include "vorn/scene/prefab/equal.hpp"

#include <memory>
#include <vector>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::scene::prefab {

using schema::Kind;
using schema::Value;

Mapped MapValue(const IDMap& m, const Value& v) {
  switch (v.Kind) {
    case Kind::NodeRef: {
      auto it = m.find(v.Node);
      if (it == m.end() || it->second == v.Node) return {v, false};
      Value out = v;
      // Each reference is mapped once, not followed further: with A to B and B to C in the map, A
      // becomes B.
      out.Node = it->second;
      return {std::move(out), true};
    }
    case Kind::List: {
      auto items = v.Items();
      std::shared_ptr<std::vector<Value>> copy;
      for (size_t i = 0; i < items.size(); i++) {
        Mapped e = MapValue(m, items[i]);
        if (!e.Changed) continue;
        // The copy is made at the first changed item. The old list may be shared with other
        // values, so it must not be written to.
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
        // Copies one level only; fields that did not change keep sharing their storage with the
        // original.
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
