#include <string>
#include <utility>
#include <vector>

#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace vorn::scene::sceneio {

namespace writer_detail {

// The node's own object without its child nodes: head, attributes, transform,
// components, scripts and kept unknown components.
vntext::Node shallow(const writer& w, Scene& s, NodeHandle h, const PrefabInstance* pi) {
  vntext::Node obj;
  obj.Head = "node";
  obj.Label = s.ID(h).String();
  obj.Attrs.reserve(5);
  obj.Attrs.push_back({"name", vntext::String(s.Name(h)), {}});
  obj.Attrs.push_back({"enabled", vntext::Bool(s.Enabled(h)), {}});
  obj.Attrs.push_back({"layers", vntext::Int(int64_t(s.Layers(h))), {}});
  const bool three = s.Space(h) == scene::Space::ThreeD;
  if (three) obj.Attrs.push_back({"space", vntext::String("3d"), {}});
  if (pi && !pi->Owner && !pi->Missing && h != w.flatRoot && !w.flatten)
    obj.Attrs.push_back({"instanceOf", vntext::AssetRef(pi->Prefab), {}});

  obj.Blocks.push_back(three ? saveTransform3D(s.Local3D(h)) : saveTransform(s.Local(h)));
  s.ComponentsOf(h, [&](schema::TypeID type) {
    if (type == UnknownTypeID || type == ScriptTypeID || type == PrefabInstanceTypeID) return;
    const schema::TypeDescriptor* d = w.reg->ByID(type);
    if (!d) return;
    if (const void* data = s.GetByType(h, type)) obj.Blocks.push_back(component(w, *d, data));
  });
  if (auto* sc = static_cast<const scriptcomp::ScriptComponent*>(s.GetByType(h, ScriptTypeID));
      sc && sc->Attachments && !sc->Attachments->empty())
    obj.Blocks.push_back(scripts(w, *sc));
  if (auto* u = static_cast<const Unknown*>(s.GetByType(h, UnknownTypeID)); u && u->Components) {
    for (const UnknownComponent& c : *u->Components) {
      vntext::Node k;
      k.Head = "component";
      k.Label = c.TypeName;
      k.Attrs.push_back({"version", vntext::Int(c.Version), {}});
      k.Fields = cloneFields(c.Fields);
      k.Blocks = cloneNodes(c.Blocks);
      obj.Blocks.push_back(std::move(k));
    }
  }
  return obj;
}

// The instance block that stands for the node, when it is an instance root written as
// one.
std::optional<vntext::Node> handOff(const writer& w, Scene& s, NodeHandle h, const PrefabInstance* pi) {
  if (!pi || h == w.flatRoot || w.flatten || !(pi->Owner || pi->Missing)) return std::nullopt;
  return instance(w, s, h, *pi);
}

}  // namespace writer_detail

vntext::Node saveTransform(const Transform2D& t) {
  vntext::Node obj;
  obj.Head = "transform";
  obj.Fields.reserve(3);
  obj.Fields.push_back({"position", floatList({t.Position.X, t.Position.Y}), {}});
  obj.Fields.push_back({"rotation", vntext::Float32(t.Rotation), {}});
  obj.Fields.push_back({"scale", floatList({t.Scale.X, t.Scale.Y}), {}});
  return obj;
}

vntext::Node saveTransform3D(const Transform3D& t) {
  vntext::Node obj;
  obj.Head = "transform3d";
  obj.Fields.reserve(3);
  obj.Fields.push_back({"position", floatList({t.Position.X, t.Position.Y, t.Position.Z}), {}});
  obj.Fields.push_back({"rotation", floatList({t.Rotation.X, t.Rotation.Y, t.Rotation.Z, t.Rotation.W}), {}});
  obj.Fields.push_back({"scale", floatList({t.Scale.X, t.Scale.Y, t.Scale.Z}), {}});
  return obj;
}

vntext::Node component(const writer& w, const schema::TypeDescriptor& d, const void* data) {
  vntext::Node obj;
  obj.Head = "component";
  obj.Label = d.FullName;
  obj.Attrs.push_back({"version", vntext::Int(int64_t(d.Version)), {}});
  obj.Fields.reserve(d.Fields.size());
  schema::Value v;
  d.Serializable([&](const schema::FieldDescriptor& f) {
    f.Get(data, v);
    if (f.Flags.Has(schema::FlagOmitEmpty) && v.Empty()) return;
    obj.Fields.push_back({f.Name, value(w, f, v), {}});
  });
  return obj;
}

std::optional<vntext::Node> node(const writer& w, Scene& s, NodeHandle h) {
  using namespace writer_detail;
  if (!s.IsAlive(h)) return std::nullopt;
  const PrefabInstance* pi = InstanceOf(s, h);
  if (auto block = handOff(w, s, h, pi)) return block;

  struct frame {
    vntext::Node obj;
    std::vector<NodeHandle> kids;
    size_t next;
  };
  auto open = [&](NodeHandle n, const PrefabInstance* p) {
    frame f{shallow(w, s, n, p), {}, 0};
    s.Children(n, [&](NodeHandle c) {
      f.kids.push_back(c);
      return true;
    });
    return f;
  };
  std::vector<frame> stack;
  stack.push_back(open(h, pi));
  while (true) {
    frame& top = stack.back();
    if (top.next < top.kids.size()) {
      const NodeHandle c = top.kids[top.next++];
      if (!s.IsAlive(c)) continue;
      const PrefabInstance* cp = InstanceOf(s, c);
      if (auto block = handOff(w, s, c, cp)) {
        top.obj.Blocks.push_back(std::move(*block));
        continue;
      }
      stack.push_back(open(c, cp));
      continue;
    }
    vntext::Node done = std::move(top.obj);
    stack.pop_back();
    if (stack.empty()) return done;
    stack.back().obj.Blocks.push_back(std::move(done));
  }
}

vntext::Node docRoot(std::string_view head) {
  vntext::Node root;
  root.Head = std::string(head);
  root.Attrs.push_back({"version", vntext::Int(1), {}});
  return root;
}

void setupWriter(writer& w, const schema::Registry* reg, asset::Resolver* res, Library* lib) {
  w.reg = reg;
  if (!lib) {
    w.own = NewLibrary(reg, res);
    lib = w.own.get();
  }
  w.lib = lib;
}

namespace writer_detail {
std::string save(Scene& s, NodeHandle h, std::string_view head, bool subtree, Library* lib) {
  writer w;
  setupWriter(w, s.Registry(), s.Resolver(), lib);
  vntext::Node root = docRoot(head);
  if (!subtree && s.DefaultSpace() == scene::Space::ThreeD) root.Attrs.push_back({"space", vntext::String("3d"), {}});
  if (subtree) {
    if (auto obj = node(w, s, h)) root.Blocks.push_back(std::move(*obj));
  } else {
    s.Children(h, [&](NodeHandle c) {
      if (auto obj = node(w, s, c)) root.Blocks.push_back(std::move(*obj));
      return true;
    });
  }
  return vntext::Write(root);
}
}  // namespace writer_detail

std::string Save(Scene& s) { return writer_detail::save(s, s.Root(), "scene", false, nullptr); }
std::string SaveWith(Scene& s, Library* lib) { return writer_detail::save(s, s.Root(), "scene", false, lib); }
std::string SavePrefab(Scene& s) { return writer_detail::save(s, s.Root(), "prefab", false, nullptr); }
std::string SavePrefabWith(Scene& s, Library* lib) { return writer_detail::save(s, s.Root(), "prefab", false, lib); }
std::string SaveSubtree(Scene& s, NodeHandle h, std::string_view head) {
  return writer_detail::save(s, h, head, true, nullptr);
}
std::string SaveSubtreeWith(Scene& s, NodeHandle h, Library* lib) {
  return writer_detail::save(s, h, "prefab", true, lib);
}

}  // namespace vorn::scene::sceneio
