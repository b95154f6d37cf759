/*
 * Converts between document objects and prefab trees, in both directions. `readModel` opens each
 * node object with `openModel` and lets `modelChild` add components and transforms to it;
 * `modelNode` goes the other way, building each object with `shallowModel` and hanging it on its
 * parent. Both walk with a stack of their own, so deep nesting does not use up the call stack.
 * Components of unregistered types, and script fields that cannot be typed, travel along as raw
 * document data and are written back from it.
 */
#include <string>
#include <utility>
#include <vector>

#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/schema/bag.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
namespace ids = core::ids;
using schema::Kind;

namespace model_detail {

// The node of a node object without its child nodes: the node record, the transform and
// the records of its component objects; or a node with Local and Instance alone for an
// instance block.
errs::Result<prefab::Node> openModel(loader& l, const vntext::Node& obj) {
  const NodeID local = localOf(obj);
  // The mere presence of `prefab` makes this an instance block; its content then lives in the
  // instance record, not in child nodes.
  if (obj.Attr("prefab")) {
    auto in = readInstance(l, obj);
    if (!in) return std::unexpected(in.error());
    prefab::Node n;
    n.Local = local;
    n.Instance = std::make_shared<prefab::Instance>(std::move(*in));
    return n;
  }
  // Only the exact text "3d" gives a 3D node. The choice also decides which transform object
  // `modelChild` will accept.
  const vntext::Value* sp = obj.Attr("space");
  const bool three = sp && sp->Str() == "3d";
  const vntext::Value* name = obj.Attr("name");
  prefab::Node n = prefab::NewNode(local, name ? name->Str() : std::string_view("Node"), three);
  // Relies on `NewNode` putting the node record first. Attributes that are absent leave the values
  // `NewNode` gave.
  prefab::Comp& rec = n.Comps[0];
  if (const vntext::Value* en = obj.Attr("enabled")) rec.Set("enabled", schema::Value{.Kind = Kind::Bool, .I = en->Bool()});
  // A fraction is cut off: `layers=2.9` is read as 2.
  if (const vntext::Value* ly = obj.Attr("layers")) rec.Set("layers", schema::Value{.Kind = Kind::Int64, .I = integerOf(*ly)});
  return n;
}

// Applies one child object of a node object other than a child node.
errs::Status modelChild(loader& l, prefab::Node& n, const vntext::Node& child) {
  if (child.Head == "component") {
    // One script component may hold many scripts; each becomes a record of its own, and
    // `shallowModel` gathers them into one component again. Blocks with another head are skipped.
    if (child.Label == "engine.Script") {
      for (const vntext::Node& s : child.Blocks)
        if (s.Head == "script") n.Comps.push_back(modelScript(l, s));
      return {};
    }
    auto c = modelComp(l, child);
    if (!c) return std::unexpected(c.error());
    n.Comps.push_back(std::move(*c));
    return {};
  }
  prefab::Comp* tr = n.CompOf("transform");
  if (!tr) return {};
  // A transform object of the wrong dimension matches neither branch and is ignored: `transform {
  // position=[5, 5] }` on a 3D node leaves the position at [0, 0, 0].
  if (child.Head == "transform" && !n.Space3D) {
    std::vector<const vntext::Field*> unread;
    const Transform2D t = readTransform(child, &unread);
    if (l.report) warnUnreadTransform(l, unread);
    tr->Set("position", schema::Value{.Kind = Kind::Vec2, .V = t.Position});
    // Held as a double in `F`; `transform2DOf` narrows it back to float.
    tr->Set("rotation", schema::Value{.Kind = Kind::Float32, .F = double(t.Rotation)});
    tr->Set("scale", schema::Value{.Kind = Kind::Vec2, .V = t.Scale});
  } else if (child.Head == "transform3d" && n.Space3D) {
    std::vector<const vntext::Field*> unread;
    const Transform3D t = readTransform3D(child, &unread);
    if (l.report) warnUnreadTransform(l, unread);
    tr->Set("position", schema::Value{.Kind = Kind::Vec3, .V3 = t.Position});
    tr->Set("rotation", schema::Value{.Kind = Kind::Quat, .Q = t.Rotation});
    tr->Set("scale", schema::Value{.Kind = Kind::Vec3, .V3 = t.Scale});
  }
  return {};
}

}  // namespace model_detail

// Keeps a label that parses as a node id and makes up a new id for any other, so reading a
// document with the label "x" twice gives two different ids.
NodeID localOf(const vntext::Node& obj) {
  if (auto id = ids::ParseNodeID(obj.Label)) return *id;
  return ids::NewNodeID();
}

// Builds the tree parent first, children in document order. The first error abandons the whole
// tree.
errs::Result<prefab::Node> readModel(loader& l, const vntext::Node& obj) {
  auto first = model_detail::openModel(l, obj);
  if (!first) return first;
  prefab::Node out = std::move(*first);
  if (out.Instance) return out;
  // Each frame's node is the last child of its parent's, which gains no further child
  // until the frame is done, so the pointers stay put.
  struct frame {
    const vntext::Node* obj;
    prefab::Node* dst;
    // Index of the next block of `obj`, moved on before that block is handled, so each is handled
    // once.
    size_t next;
  };
  std::vector<frame> stack{{&obj, &out, 0}};
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next == f.obj->Blocks.size()) {
      stack.pop_back();
      continue;
    }
    const vntext::Node& child = f.obj->Blocks[f.next++];
    prefab::Node* dst = f.dst;
    if (child.Head != "node") {
      if (auto st = model_detail::modelChild(l, *dst, child); !st) return std::unexpected(st.error());
      continue;
    }
    auto c = model_detail::openModel(l, child);
    if (!c) return c;
    dst->Children.push_back(std::move(*c));
    prefab::Node* made = &dst->Children.back();
    // The push may move the frames and leave `f` dangling, so `f` must not be used after it.
    // Instances get no frame because `openModel` has already read their whole block.
    if (!made->Instance) stack.push_back({&child, made, 0});
  }
  return out;
}

// Starts from the type's default values and lays the document's fields over them, so the record
// also has entries for fields the document leaves out. With an unregistered type the whole object
// is cloned instead, nested blocks included.
errs::Result<prefab::Comp> modelComp(loader& l, const vntext::Node& obj) {
  const schema::TypeDescriptor* t = l.reg->ByName(obj.Label);
  if (!t || t->Kind != schema::TypeKind::Component) {
    return prefab::Comp{obj.Label, prefab::CompKind::Unregistered, {}, std::make_shared<rawObject>(obj.Clone())};
  }
  // A scratch object, used only to read default values from. Without `New` the fields start as
  // empty values.
  std::shared_ptr<void> rec = t->New ? t->New() : nullptr;
  if (rec && t->Default) {
    if (std::shared_ptr<void> def = t->Default()) {
      // `CloneInto` is preferred, and `Copy` is used only where the type has no `CloneInto`.
      if (t->CloneInto)
        t->CloneInto(rec.get(), def.get());
      else if (t->Copy)
        t->Copy(rec.get(), def.get());
    }
  }
  prefab::Comp c{t->FullName, prefab::CompKind::Registered, {}, nullptr};
  c.Fields.reserve(t->Fields.size());
  // Fixes the order of the fields by the type, not by the document.
  t->Serializable([&](const schema::FieldDescriptor& f) {
    schema::Value v;
    if (rec && f.getter) f.Get(rec.get(), v);
    c.Fields.push_back({f.Name, std::move(v)});
  });
  for (const vntext::Field& fld : obj.Fields) {
    const schema::FieldDescriptor* f = t->Field(fld.Name);
    if (!f) {
      l.report->warn(l.path, fld.Pos, "unknown field " + t->FullName + "." + fld.Name);
      continue;
    }
    // A value that does not convert ends the read in strict mode; otherwise it is reported and the
    // default stays.
    auto v = convert(l.ctx(), *f, fld.Value);
    if (!v) {
      if (l.opts.Strict) return std::unexpected(v.error());
      l.report->warn(l.path, fld.Pos, v.error().Text());
      continue;
    }
    // Stored under the descriptor's name, which can differ from the one in the document: `layer=3`
    // of a "stage.OldSprite" ends up in `order`.
    c.Set(f->Name, std::move(*v));
  }
  return c;
}

// Cannot fail: what has no type or does not convert is kept as raw fields. For an unregistered
// script that is every field.
prefab::Comp modelScript(loader& l, const vntext::Node& obj) {
  const vntext::Value* en = obj.Attr("enabled");
  const schema::Value enabled{.Kind = Kind::Bool, .I = en ? en->Bool() : 1};
  const schema::TypeDescriptor* t = l.reg->ByName(obj.Label);
  vntext::FieldList kept;
  if (!t || t->Kind != schema::TypeKind::Script) {
    prefab::Comp c{prefab::ScriptOwner(obj.Label), prefab::CompKind::Script, {}, nullptr};
    // The enabled state is held as a field named `#enabled`, which the writer turns back into an
    // attribute.
    c.Fields.push_back({"#enabled", enabled});
    c.Raw = std::make_shared<rawFields>(cloneFields(obj.Fields));
    return c;
  }
  prefab::Comp c{prefab::ScriptOwner(t->FullName), prefab::CompKind::Script, {}, nullptr};
  c.Fields.reserve(t->Fields.size() + 1);
  c.Fields.push_back({"#enabled", enabled});
  // Reading a field from an empty bag gives its value when unset, such as `steps=0` or
  // `mode=Walk`.
  const schema::PropertyBag empty;
  for (const schema::FieldDescriptor& f : t->Fields) {
    schema::Value v;
    f.Get(&empty, v);
    c.Fields.push_back({f.Name, std::move(v)});
  }
  for (const vntext::Field& fld : obj.Fields) {
    if (const schema::FieldDescriptor* f = t->Field(fld.Name)) {
      // A refused value falls through to `kept`, just like an unknown name, and the default stays
      // in the typed field. With `mode=Fly` the record has `mode` as Walk and the text Fly among
      // the raw fields.
      if (auto v = scriptValue(*f, fld.Value)) {
        c.Set(f->Name, std::move(*v));
        continue;
      }
    }
    kept.push_back({fld.Name, fld.Value.Clone(), fld.Pos});
  }
  if (!kept.empty()) c.Raw = std::make_shared<rawFields>(std::move(kept));
  return c;
}

// Each field is taken on its own: one that is missing or of another kind, such as a Vec3 position,
// keeps its identity value without affecting the others.
Transform2D transform2DOf(const prefab::Comp* c) {
  Transform2D t = Identity2D;
  if (!c) return t;
  if (const schema::Value* v = c->Get("position"); v && v->Kind == Kind::Vec2) t.Position = v->V;
  if (const schema::Value* v = c->Get("rotation"); v && v->Kind == Kind::Float32) t.Rotation = float(v->F);
  if (const schema::Value* v = c->Get("scale"); v && v->Kind == Kind::Vec2) t.Scale = v->V;
  return t;
}

// As for 2D, but the rotation must be a quaternion and is taken as it stands, with no normalizing.
Transform3D transform3DOf(const prefab::Comp* c) {
  Transform3D t = Identity3D;
  if (!c) return t;
  if (const schema::Value* v = c->Get("position"); v && v->Kind == Kind::Vec3) t.Position = v->V3;
  if (const schema::Value* v = c->Get("rotation"); v && v->Kind == Kind::Quat) t.Rotation = v->Q;
  if (const schema::Value* v = c->Get("scale"); v && v->Kind == Kind::Vec3) t.Scale = v->V3;
  return t;
}

// The two ways to label nodes on writing: by the id stored in the node, or by one derived from its
// key, as templates need.
NodeID localID(const prefab::Node& n) { return n.Local; }
NodeID keyID(const prefab::Node& n) { return prefab::KeyID(n.Key); }

// An empty result means the component is left out: an unregistered one without its raw object, or
// one whose type cannot be looked up.
std::optional<vntext::Node> modelComp(const writer& w, const prefab::Comp& c) {
  if (c.Kind == prefab::CompKind::Unregistered) {
    if (auto* raw = dynamic_cast<const rawObject*>(c.Raw.get())) return raw->Node.Clone();
    return std::nullopt;
  }
  const schema::TypeDescriptor* t = w.reg ? w.reg->ByName(c.Owner) : nullptr;
  if (!t) return std::nullopt;
  vntext::Node obj;
  obj.Head = "component";
  obj.Label = t->FullName;
  obj.Attrs.push_back({"version", vntext::Int(int64_t(t->Version)), {}});
  t->Serializable([&](const schema::FieldDescriptor& f) {
    // Fields the record lacks are not written, and no default is filled in for them.
    if (const schema::Value* v = c.Get(f.Name)) obj.Fields.push_back({f.Name, value(w, f, *v), {}});
  });
  return obj;
}

vntext::Node modelScript(const writer& w, const prefab::Comp& c) {
  vntext::Node obj;
  obj.Head = "script";
  std::string_view label = c.Owner;
  // Strips the 7 characters of "script/", so "script/mod.Ghost" is written as "mod.Ghost".
  if (label.starts_with("script/")) label.remove_prefix(7);
  obj.Label = std::string(label);
  const schema::Value* en = c.Get("#enabled");
  obj.Attrs.push_back({"enabled", vntext::Bool(!en || en->I != 0), {}});
  const schema::TypeDescriptor* t = w.reg ? w.reg->ByName(label) : nullptr;
  const bool typed = t && t->Kind == schema::TypeKind::Script;
  if (typed) {
    for (const schema::FieldDescriptor& f : t->Fields)
      if (const schema::Value* v = c.Get(f.Name)) obj.Fields.push_back({f.Name, value(w, f, *v), {}});
  }
  if (auto* raw = dynamic_cast<const rawFields*>(c.Raw.get())) {
    for (const vntext::Field& kept : raw->Fields) {
      // The typed value has been written above; without this skip `mode=Walk` would be followed by
      // a second `mode=Fly`.
      if (typed && t->Field(kept.Name)) continue;
      obj.Fields.push_back({kept.Name, kept.Value.Clone(), kept.Pos});
    }
  }
  return obj;
}

std::optional<vntext::Node> compBlock(const writer& w, const prefab::Comp& c) {
  if (c.Kind == prefab::CompKind::Script) return modelScript(w, c);
  return modelComp(w, c);
}

namespace model_detail {

// The node object of a tree node without its child nodes; or its instance block.
vntext::Node shallowModel(const writer& w, const prefab::Node& n, const IDChooser& id,
                          const std::unordered_set<prefab::Key>* inlineSet, bool& block) {
  // Tells `modelNode` that the object is complete as an instance block and the node's children
  // must not be written.
  block = true;
  if (n.Instance) return instanceBlock(w, id(n), *n.Instance);
  // A node that came from an instance is folded back into its block unless its key is in
  // `inlineSet`. A null set writes all such nodes in full.
  if (n.Origin && inlineSet && !inlineSet->contains(n.Key)) return instanceBlock(w, id(n), *n.Origin);
  block = false;
  vntext::Node obj;
  obj.Head = "node";
  obj.Label = id(n).String();
  const schema::Value* name = n.Get("node", "name");
  const schema::Value* en = n.Get("node", "enabled");
  const schema::Value* ly = n.Get("node", "layers");
  obj.Attrs.push_back({"name", vntext::String(name ? std::string_view(name->S) : std::string_view()), {}});
  obj.Attrs.push_back({"enabled", vntext::Bool(!en || en->I != 0), {}});
  obj.Attrs.push_back({"layers", vntext::Int(ly ? ly->AsInt() : 1), {}});
  if (n.Space3D) obj.Attrs.push_back({"space", vntext::String("3d"), {}});
  // A node written in full still names the prefab it came from, unless that prefab is marked
  // missing.
  if (n.Origin && !n.Missing) obj.Attrs.push_back({"instanceOf", vntext::AssetRef(n.Origin->Prefab), {}});

  const prefab::Comp* tr = n.CompOf("transform");
  // Written even when the node has no transform record; the identity stands in then.
  obj.Blocks.push_back(n.Space3D ? saveTransform3D(transform3DOf(tr)) : saveTransform(transform2DOf(tr)));
  std::vector<const prefab::Comp*> scriptRecs;
  // Scripts are held back so that they follow the other components. The node and transform records
  // were dealt with above and are passed over here.
  for (const prefab::Comp& c : n.Comps) {
    if (c.Kind == prefab::CompKind::Script) {
      scriptRecs.push_back(&c);
    } else if (c.Kind == prefab::CompKind::Registered || c.Kind == prefab::CompKind::Unregistered) {
      if (auto o = modelComp(w, c)) obj.Blocks.push_back(std::move(*o));
    }
  }
  if (!scriptRecs.empty()) {
    vntext::Node sc;
    sc.Head = "component";
    sc.Label = "engine.Script";
    sc.Attrs.push_back({"version", vntext::Int(1), {}});
    for (const prefab::Comp* c : scriptRecs) sc.Blocks.push_back(modelScript(w, *c));
    obj.Blocks.push_back(std::move(sc));
  }
  return obj;
}

}  // namespace model_detail

vntext::Node modelNode(const writer& w, const prefab::Node& n, const IDChooser& id,
                       const std::unordered_set<prefab::Key>* inlineSet) {
  bool block = false;
  vntext::Node first = model_detail::shallowModel(w, n, id, inlineSet, block);
  if (block) return first;
  struct frame {
    const prefab::Node* n;
    vntext::Node obj;
    size_t next;
  };
  // Each frame owns a half-built object, which moves into its parent's blocks once its children
  // are done. Children therefore come after the components and keep their order.
  std::vector<frame> stack;
  stack.push_back({&n, std::move(first), 0});
  while (true) {
    frame& top = stack.back();
    if (top.next < top.n->Children.size()) {
      const prefab::Node& c = top.n->Children[top.next++];
      vntext::Node obj = model_detail::shallowModel(w, c, id, inlineSet, block);
      if (block) {
        top.obj.Blocks.push_back(std::move(obj));
      } else {
        // `top` may dangle after this push, so the loop fetches it afresh.
        stack.push_back({&c, std::move(obj), 0});
      }
      continue;
    }
    // Moved out first, since the pop destroys the frame that holds it.
    vntext::Node done = std::move(top.obj);
    stack.pop_back();
    if (stack.empty()) return done;
    stack.back().obj.Blocks.push_back(std::move(done));
  }
}

}  // namespace vorn::scene::sceneio
