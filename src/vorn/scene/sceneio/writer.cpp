/*
 * Turns a scene, or the subtree under one node, into vntext, either streamed into a string or
 * collected as a tree. The put functions are templates over a sink, so the text emitter and the
 * tree collector receive the same sequence of calls. A save sets up a writer with its registry and
 * library, opens the document root and hands nodes to putNode. That walk emits a node either as
 * one finished instance block or as an open block holding its own data and then its children.
 * Whoever calls Begin, directly or through putShallow, owes the matching End.
 */
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace vorn::scene::sceneio {

namespace writer_detail {

// Where a node's text goes. The scene writer streams it (vntext::Emitter); callers that
// want a node's tree (flat saves, overrides) collect it with treeSink. One walk serves
// both, so the two cannot drift apart.
class treeSink {
 public:
  // The new node becomes the innermost open one, and attributes, fields and blocks go to it until
  // its End.
  void Begin(std::string_view head, std::string_view label = {}) {
    vntext::Node n;
    n.Head = std::string(head);
    n.Label = std::string(label);
    open_.push_back(std::move(n));
  }
  // Needs an open node: Begin must have run without its End, since back() has no meaning on an
  // empty list. Field has the same precondition.
  void Attr(std::string_view name, vntext::Value v) { open_.back().Attrs.push_back({std::string(name), std::move(v), {}}); }
  void Field(std::string_view name, vntext::Value v) {
    open_.back().Fields.push_back({std::string(name), std::move(v), {}});
  }
  void FieldFloats(std::string_view name, std::span<const float> xs) {
    vntext::ValueList items;
    items.reserve(xs.size());
    for (float x : xs) items.push_back(vntext::Float32(x));
    Field(name, vntext::List(std::move(items)));
  }
  // With nothing open, the block becomes the result and replaces an earlier one, so a sink yields
  // a single top-level block.
  void Block(vntext::Node n) {
    if (open_.empty()) {
      done_ = std::move(n);
      return;
    }
    open_.back().Blocks.push_back(std::move(n));
  }
  // The node is popped before Block runs, so that Block sees the parent as the innermost node, or
  // an empty list when the outermost node closes.
  void End() {
    vntext::Node n = std::move(open_.back());
    open_.pop_back();
    Block(std::move(n));
  }
  // Moves the result out, so it is meant to be called once, after the outermost End.
  vntext::Node Take() { return std::move(done_); }

 private:
  // The path from the outermost open node to the innermost, each not yet attached to its parent.
  std::vector<vntext::Node> open_;
  vntext::Node done_;
};

template <class Sink>
void putTransform(Sink& out, const Transform2D& t) {
  out.Begin("transform");
  const float pos[] = {t.Position.X, t.Position.Y}, scale[] = {t.Scale.X, t.Scale.Y};
  out.FieldFloats("position", pos);
  out.Field("rotation", vntext::Float32(t.Rotation));
  out.FieldFloats("scale", scale);
  out.End();
}

template <class Sink>
void putTransform3D(Sink& out, const Transform3D& t) {
  out.Begin("transform3d");
  const float pos[] = {t.Position.X, t.Position.Y, t.Position.Z};
  const float rot[] = {t.Rotation.X, t.Rotation.Y, t.Rotation.Z, t.Rotation.W};
  const float scale[] = {t.Scale.X, t.Scale.Y, t.Scale.Z};
  out.FieldFloats("position", pos);
  out.FieldFloats("rotation", rot);
  out.FieldFloats("scale", scale);
  out.End();
}

// A field's value; vectors, quaternions and rectangles as float lists without building
// the list.
template <class Sink>
void putValue(Sink& out, const writer& w, const schema::FieldDescriptor& f, const schema::Value& v) {
  using Kind = schema::Kind;
  // The kind of the value read decides the form, not the kind in the descriptor.
  switch (v.Kind) {
    case Kind::Vec2: {
      const float xs[] = {v.V.X, v.V.Y};
      return out.FieldFloats(f.Name, xs);
    }
    case Kind::Vec3: {
      const float xs[] = {v.V3.X, v.V3.Y, v.V3.Z};
      return out.FieldFloats(f.Name, xs);
    }
    case Kind::Vec4: {
      const float xs[] = {v.V4.X, v.V4.Y, v.V4.Z, v.V4.W};
      return out.FieldFloats(f.Name, xs);
    }
    case Kind::Quat: {
      const float xs[] = {v.Q.X, v.Q.Y, v.Q.Z, v.Q.W};
      return out.FieldFloats(f.Name, xs);
    }
    case Kind::Rect: {
      const float xs[] = {v.R.X, v.R.Y, v.R.W, v.R.H};
      return out.FieldFloats(f.Name, xs);
    }
    default:
      return out.Field(f.Name, value(w, f, v));
  }
}

template <class Sink>
void putComponent(Sink& out, const writer& w, const schema::TypeDescriptor& d, const void* data, schema::Value& v) {
  out.Begin("component", d.FullName);
  out.Attr("version", vntext::Int(int64_t(d.Version)));
  // v is the caller's scratch value, refilled for each field; nothing may rely on its content
  // after the call.
  d.Serializable([&](const schema::FieldDescriptor& f) {
    f.Get(data, v);
    // Both conditions are needed: an empty value without the flag is still written, for instance
    // as links=[].
    if (f.Flags.Has(schema::FlagOmitEmpty) && v.Empty()) return;
    putValue(out, w, f, v);
  });
  out.End();
}

// Opens the node's own block and writes everything but its child nodes: head,
// attributes, transform, components, scripts and kept unknown components. The caller
// writes the children and closes the block.
template <class Sink>
void putShallow(Sink& out, const writer& w, Scene& s, NodeHandle h, const PrefabInstance* pi, schema::Value& v) {
  char id[32];
  out.Begin("node", s.ID(h).Format(id));
  out.Attr("name", vntext::String(s.Name(h)));
  out.Attr("enabled", vntext::Bool(s.Enabled(h)));
  // The mask is written as a signed number, so a set top bit gives a negative one: bits 63 and 0
  // together print as -9223372036854775807.
  out.Attr("layers", vntext::Int(int64_t(s.Layers(h))));
  const bool three = s.Space(h) == scene::Space::ThreeD;
  if (three) out.Attr("space", vntext::String("3d"));
  // The counterpart of handOff: outside flat saves, an instance with an owner or a missing prefab
  // never gets here, and the remaining ones are written in full with a reference to their prefab.
  if (pi && !pi->Owner && !pi->Missing && h != w.flatRoot && !w.flatten)
    out.Attr("instanceOf", vntext::AssetRef(pi->Prefab));

  if (three)
    putTransform3D(out, s.Local3D(h));
  else
    putTransform(out, s.Local(h));
  s.ComponentsOf(h, [&](schema::TypeID type) {
    // Unknown and script components get their own block forms below, and the prefab link shows as
    // instanceOf or as an instance block, so none of them may appear here as a plain component.
    if (type == UnknownTypeID || type == ScriptTypeID || type == PrefabInstanceTypeID) return;
    const schema::TypeDescriptor* d = w.reg->ByID(type);
    if (!d) return;
    if (const void* data = s.GetByType(h, type)) putComponent(out, w, *d, data, v);
  });
  // An absent list and an empty one both write no block.
  if (auto* sc = static_cast<const scriptcomp::ScriptComponent*>(s.GetByType(h, ScriptTypeID));
      sc && sc->Attachments && !sc->Attachments->empty())
    out.Block(scripts(w, *sc));
  if (auto* u = static_cast<const Unknown*>(s.GetByType(h, UnknownTypeID)); u && u->Components) {
    for (const UnknownComponent& c : *u->Components) {
      vntext::Node k;
      k.Head = "component";
      k.Label = c.TypeName;
      k.Attrs.push_back({"version", vntext::Int(c.Version), {}});
      // Block takes ownership of the node, so fields and nested blocks are cloned and the scene
      // keeps its own.
      k.Fields = cloneFields(c.Fields);
      k.Blocks = cloneNodes(c.Blocks);
      out.Block(std::move(k));
    }
  }
}

// The instance block that stands for the node, when it is an instance root written as
// one.
std::optional<vntext::Node> handOff(const writer& w, Scene& s, NodeHandle h, const PrefabInstance* pi) {
  // An empty result tells the caller to write the node in full. That covers the flat root and
  // flattened saves, even for instances.
  if (!pi || h == w.flatRoot || w.flatten || !(pi->Owner || pi->Missing)) return std::nullopt;
  return instance(w, s, h, *pi);
}

// Writes the subtree under h, depth first with an explicit stack so that deep scenes
// cost no native stack. The children of every open node wait in one shared list.
template <class Sink>
bool putNode(Sink& out, const writer& w, Scene& s, NodeHandle h) {
  // Returns before touching the sink, so a dead node leaves no half-open block behind.
  if (!s.IsAlive(h)) return false;
  const PrefabInstance* pi = InstanceOf(s, h);
  if (auto block = handOff(w, s, h, pi)) {
    out.Block(std::move(*block));
    return true;
  }
  // Positions rather than pointers, because kids may reallocate as it grows. If A has children B
  // and C, and B has D, then A's frame is {0, 0, 2}; opening B makes kids [B, C, D] and adds the
  // frame {2, 2, 3}. Closing B cuts kids back to [B, C], and A goes on with C at position 1.
  struct frame {
    size_t begin, next, end;  // the node's children are kids[begin, end)
  };
  std::vector<NodeHandle> kids;
  std::vector<frame> stack;
  schema::Value v;
  // Leaves the node's block open; the loop below closes it when its frame runs out of children.
  auto open = [&](NodeHandle n, const PrefabInstance* p) {
    putShallow(out, w, s, n, p, v);
    const size_t begin = kids.size();
    s.Children(n, [&](NodeHandle c) {
      kids.push_back(c);
      return true;
    });
    stack.push_back({begin, begin, kids.size()});
  };
  open(h, pi);
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.next == top.end) {
      // Deeper frames have already removed their entries, so everything from begin onwards belongs
      // to this frame.
      kids.resize(top.begin);
      out.End();
      stack.pop_back();
      continue;
    }
    // The handle is copied and next advanced before open can reallocate either list.
    const NodeHandle c = kids[top.next++];
    if (!s.IsAlive(c)) continue;
    const PrefabInstance* cp = InstanceOf(s, c);
    if (auto block = handOff(w, s, c, cp)) {
      out.Block(std::move(*block));
      continue;
    }
    open(c, cp);  // may grow the stack: top is not used after this
  }
  return true;
}

}  // namespace writer_detail

vntext::Node saveTransform(const Transform2D& t) {
  writer_detail::treeSink out;
  writer_detail::putTransform(out, t);
  return out.Take();
}

vntext::Node saveTransform3D(const Transform3D& t) {
  writer_detail::treeSink out;
  writer_detail::putTransform3D(out, t);
  return out.Take();
}

vntext::Node component(const writer& w, const schema::TypeDescriptor& d, const void* data) {
  writer_detail::treeSink out;
  schema::Value v;
  writer_detail::putComponent(out, w, d, data, v);
  return out.Take();
}

// An empty result means that h is not alive.
std::optional<vntext::Node> node(const writer& w, Scene& s, NodeHandle h) {
  writer_detail::treeSink out;
  if (!writer_detail::putNode(out, w, s, h)) return std::nullopt;
  return out.Take();
}

vntext::Node docRoot(std::string_view head) {
  vntext::Node root;
  root.Head = std::string(head);
  root.Attrs.push_back({"version", vntext::Int(1), {}});
  return root;
}

// Without a library the writer makes and owns one, and w.lib points at it. A library passed in is
// only borrowed and must outlive the writer's use of it.
void setupWriter(writer& w, const schema::Registry* reg, asset::Resolver* res, Library* lib) {
  w.reg = reg;
  if (!lib) {
    w.own = NewLibrary(reg, res);
    lib = w.own.get();
  }
  w.lib = lib;
}

namespace writer_detail {
// With subtree set, h itself is written; otherwise only its children are, since the scene's root
// has no block of its own.
std::string save(Scene& s, NodeHandle h, std::string_view head, bool subtree, Library* lib) {
  writer w;
  setupWriter(w, s.Registry(), s.Resolver(), lib);
  std::string text;
  {
    // The inner scope ends the emitter, which writes into text, before text is returned.
    vntext::Emitter out(text);
    out.Begin(head);
    out.Attr("version", vntext::Int(1));
    if (!subtree && s.DefaultSpace() == scene::Space::ThreeD) out.Attr("space", vntext::String("3d"));
    if (subtree) {
      putNode(out, w, s, h);
    } else {
      s.Children(h, [&](NodeHandle c) {
        // The result is ignored because a dead child simply adds nothing.
        putNode(out, w, s, c);
        return true;
      });
    }
    out.End();
  }
  return text;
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
