// Capture: the marked state of a play world as a save document, and how node references
// are written into a save and resolved from one.
#include <algorithm>
#include <chrono>
#include <functional>

#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/savegame/savegame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::savegame {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
namespace persistence = vorn::contracts::persistence;
namespace abi = vorn::script::abi;
using core::ids::NodeID;

namespace savecap {

// Builds a list of single-precision numbers in argument order. Nothing in the list names its
// lanes, so whoever reads the save has to take them in the same order.
vntext::Value floats(std::initializer_list<float> xs) {
  vntext::ValueList items;
  for (float x : xs) items.push_back(vntext::Float32(x));
  return vntext::List(std::move(items));
}

// Pairs each name with a clone of its value and leaves the field's third member empty, so the
// document gets its own list instead of the module's live one.
std::vector<vntext::Field> cloneFields(const vntext::FieldList& in) {
  std::vector<vntext::Field> out;
  out.reserve(in.size());
  for (const vntext::Field& f : in) out.push_back(vntext::Field{f.Name, f.Value.Clone(), {}});
  return out;
}

// The text value of one persisted script value; none for kinds that are not saved.
std::optional<vntext::Value> scriptValue(Service& s, const persistence::ScriptValue& v) {
  const auto lane = [&](int i) { return v.Value.Lane(i); };
  switch (v.Kind) {
    case abi::Kind::Bool:
      return vntext::Bool(v.Value.Bool());
    case abi::Kind::Int:
    // An enum is saved as its plain integer, so renumbering the enum changes what an older save
    // means.
    case abi::Kind::Enum:
      return vntext::Int(v.Value.Int());
    case abi::Kind::Float:
      return vntext::Float32(v.Value.Float());
    case abi::Kind::String:
      return vntext::String(v.Text);
    case abi::Kind::Vec2:
      return floats({lane(0), lane(1)});
    case abi::Kind::Vec3:
      return floats({lane(0), lane(1), lane(2)});
    case abi::Kind::Color:
    case abi::Kind::Quat:
    // Three kinds share one four-number shape and the kind itself is not written, so the field's
    // declared type has to tell them apart on loading.
    case abi::Kind::Rect:
      return floats({lane(0), lane(1), lane(2), lane(3)});
    case abi::Kind::NodeRef:
      // The handle is packed into A with its first part in the low 32 bits: 0x0000000300000007
      // gives H{7, 3}. RefValue may return none, and scriptBlocks then leaves the field out.
      return s.RefValue(H{uint32_t(v.Value.A), uint32_t(v.Value.A >> 32)});
    case abi::Kind::AssetRef:
      return vntext::AssetRef(core::ids::AssetID{v.Value.A, v.Value.B});
    default:
      return std::nullopt;
  }
}

}  // namespace savecap

// Climbs from the node itself through its parents and stops at the first one the spawner has a
// persistent identity for, so a copy inside another copy belongs to the inner one. Without a
// spawner, or when the scene root is reached first, it returns an empty handle, which callers take
// as "not spawned".
std::pair<H, NodeID> Service::spawnRoot(H node) const {
  persistence::Spawner* sp = spawner();
  if (!sp) return {H{}, NodeID{}};
  for (H n = node; n != H{} && n != scene->Root() && scene->IsAlive(n); n = scene->Parent(n)) {
    auto [id, ok] = sp->PersistentID(n);
    if (ok) return {n, id};
  }
  return {H{}, NodeID{}};
}

// Collects names upward from the node, leaving out the root's own, then joins them in reverse: a
// Hand under an Arm under the root gives "Arm/Hand". The root itself gives an empty path. The root
// must be the node or an ancestor of it, or the climb runs on to the top of the scene.
std::string Service::relPath(H root, H node) const {
  std::vector<std::string_view> names;
  for (H n = node; n != root && n != H{}; n = scene->Parent(n)) names.push_back(scene->Name(n));
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += "/";
    out += *it;
  }
  return out;
}

// Writes a reference in one of three forms: a zero identity for a null handle, the persistent
// identity of the copy plus a path for a node in a spawned copy, and the node's own identity for a
// node of the scene file. None means the node is dead or fits no form; callers then leave the
// field out.
std::optional<vntext::Value> Service::RefValue(H h) {
  if (h == H{}) return vntext::NodeRef(NodeID{});
  if (!scene->IsAlive(h)) return std::nullopt;
  // Tested before inBase, so a node inside a spawned copy gets the spawn form even if inBase would
  // accept it too.
  if (auto [root, id] = spawnRoot(h); root != H{}) {
    return vntext::Struct(vntext::FieldList{vntext::Field{"spawn", vntext::String(id.String()), {}},
                                            vntext::Field{"path", vntext::String(relPath(root, h)), {}}});
  }
  if (inBase(h)) return vntext::NodeRef(scene->ID(h));
  return std::nullopt;
}

// The reverse of RefValue. An empty result means the reference cannot be resolved, while a result
// holding H{} is a reference that was saved as null; callers must keep the two apart.
std::optional<H> Service::ResolveRef(const vntext::Value& v) {
  if (v.Kind() == vntext::KindNodeRef) {
    auto id = core::ids::ParseNodeID(v.Str());
    if (!id) return std::nullopt;
    if (id->IsZero()) return H{};
    const H h = scene->Handle(*id);
    if (h == H{} || !scene->IsAlive(h)) return std::nullopt;
    return h;
  }
  if (v.Kind() != vntext::KindStruct) return std::nullopt;
  std::string_view spawnText, path;
  // Fields may come in either order and other names are ignored. If a name is repeated, the last
  // one counts.
  for (const vntext::Field& f : v.Obj()) {
    if (f.Name == "spawn") spawnText = f.Value.Str();
    if (f.Name == "path") path = f.Value.Str();
  }
  auto id = core::ids::ParseNodeID(spawnText);
  persistence::Spawner* sp = spawner();
  if (!id || !sp) return std::nullopt;
  auto [root, ok] = sp->ByPersistentID(*id);
  if (!ok || !scene->IsAlive(root)) return std::nullopt;
  // relPath writes an empty path for the copy's root, and InsidePath refuses empty paths, so this
  // case has to be settled first.
  if (path.empty()) return root;
  // An edited save must not reach nodes outside the instance.
  if (!InsidePath(path)) return std::nullopt;
  const H n = scene->Find(root, path);
  if (n == H{} || !scene->IsAlive(n)) return std::nullopt;
  return n;
}

// Accepts only relative paths made of ordinary names. "Arm/Hand" passes; "/Arm", "Arm//Hand",
// "Arm/" and "../Arm" do not.
bool InsidePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  // The bound is inclusive so that a trailing slash is noticed: for "Arm/" the second round starts
  // at 4, the size, finds an empty part and refuses. For "Arm" start becomes 4 with a size of 3
  // and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Adds one "component" block, labelled with the full type name, for each component that has
// something to persist. Types unknown to the registry are passed over.
void Service::components(H node, vntext::Node& out) {
  schema::Registry* reg = scene->Registry();
  if (!reg) return;
  scene->ComponentsOf(node, [&](schema::TypeID type) {
    const schema::TypeDescriptor* td = reg->ByID(type);
    if (!td) return;
    const void* rec = scene->GetByType(node, type);
    if (!rec) return;
    vntext::Node block;
    for (const schema::FieldDescriptor& f : td->Fields) {
      if (!f.Flags.Has(schema::FlagPersist) || !f.getter) continue;
      schema::Value v;
      f.Get(rec, v);
      // Node references go through RefValue instead of the general writer, because a target in a
      // spawned copy needs the spawn and path form.
      if (f.Kind == schema::Kind::NodeRef) {
        if (v.Node.IsZero()) {
          block.Fields.push_back({f.Name, vntext::NodeRef(NodeID{}), {}});
          continue;
        }
        const H target = scene->Handle(v.Node);
        // A target whose identity no longer has a handle is saved as null. This differs from
        // RefValue returning none below, where the field is left out of the save altogether.
        if (target == H{}) {
          block.Fields.push_back({f.Name, vntext::NodeRef(NodeID{}), {}});
          continue;
        }
        if (auto ref = RefValue(target)) block.Fields.push_back({f.Name, std::move(*ref), {}});
        continue;
      }
      block.Fields.push_back({f.Name, scene::sceneio::WriteValue(*reg, f, v), {}});
    }
    // Keeping empty blocks out lets Capture tell a node with nothing to save by its empty lists.
    if (block.Fields.empty()) return;
    block.Head = "component";
    block.Label = td->FullName;
    out.Blocks.push_back(std::move(block));
  });
}

// Groups neighbouring values of the same script into one "script" block. The grouping relies on
// the order of the values: if those of two scripts alternated, a block would start at each change.
// A script with no savable value gets no block.
void Service::scriptBlocks(H node, vntext::Node& out) {
  persistence::Scripts* sc = scripts();
  if (!sc) return;
  // The buffer is a member shared by all nodes, so values of the previous node are removed first.
  vals_.clear();
  sc->Persisted(node, vals_);
  vntext::Node* cur = nullptr;
  for (const persistence::ScriptValue& v : vals_) {
    auto val = savecap::scriptValue(*this, v);
    if (!val) continue;
    if (!cur || cur->Label != v.Script) {
      vntext::Node b;
      b.Head = "script";
      b.Label = v.Script;
      out.Blocks.push_back(std::move(b));
      // The pointer goes into out.Blocks, and another push_back there may move the elements, so it
      // is taken again after each new block.
      cur = &out.Blocks.back();
    }
    cur->Fields.push_back({v.Field, std::move(*val), {}});
  }
}

// Writes what one node contributes to the save. With withPose the enabled flag and transform are
// written regardless of the marker, as Capture asks for the root of a spawned copy; otherwise they
// need the Persist marker and its opt-outs are respected. Component, script and data blocks are
// written in both cases.
void Service::content(H node, bool withPose, vntext::Node& out) {
  bool en = withPose, tr = withPose;
  if (!withPose && hasMarker_) {
    if (const auto* p = static_cast<const Persist*>(scene->GetByType(node, marker_))) {
      en = !p->NoEnabled;
      tr = !p->NoTransform;
    }
  }
  if (en) out.Fields.push_back({"enabled", vntext::Bool(scene->Enabled(node)), {}});
  if (tr) {
    vntext::Node t;
    // The block's head tells a loader which layout follows: the 3D rotation is a list in X, Y, Z,
    // W order, while the 2D rotation is a single double.
    if (scene->Space(node) == scene::Space::ThreeD) {
      const scene::Transform3D l = scene->Local3D(node);
      t.Head = "transform3d";
      t.Fields.push_back({"position", savecap::floats({l.Position.X, l.Position.Y, l.Position.Z}), {}});
      t.Fields.push_back({"rotation", savecap::floats({l.Rotation.X, l.Rotation.Y, l.Rotation.Z, l.Rotation.W}), {}});
      t.Fields.push_back({"scale", savecap::floats({l.Scale.X, l.Scale.Y, l.Scale.Z}), {}});
    } else {
      const scene::Transform2D l = scene->Local(node);
      t.Head = "transform";
      t.Fields.push_back({"position", savecap::floats({l.Position.X, l.Position.Y}), {}});
      t.Fields.push_back({"rotation", vntext::Float64(l.Rotation), {}});
      t.Fields.push_back({"scale", savecap::floats({l.Scale.X, l.Scale.Y}), {}});
    }
    out.Blocks.push_back(std::move(t));
  }
  components(node, out);
  scriptBlocks(node, out);
  if (auto it = dataNodes_.find(key(node)); it != dataNodes_.end()) {
    const vntext::Node& data = *it->second;
    // The block is copied because Capture empties dataNodes_ when it returns. A data node that
    // nothing was written to is skipped.
    if (!data.Fields.empty() || !data.Blocks.empty()) out.Blocks.push_back(data);
  }
}

// Builds the whole document in memory, and writes no slot file. The OnSave handlers run before any
// node is read, so values they change and data blocks they write are part of the same save. If a
// section fails, the caller gets the errors and no document.
errs::Result<save::Doc> Service::Capture(std::string_view slot) {
  // The destructor runs on each way out, the failing one included, so writers and data nodes of
  // this capture cannot show up in the next.
  struct clearOnExit {
    Service* s;
    ~clearOnExit() {
      s->writers_.clear();
      s->dataNodes_.clear();
      s->capturing_ = false;
    }
  } clear{this};
  writers_.clear();
  dataNodes_.clear();

  // 1. The scripts write their data blocks in OnSave, now.
  if (emitAll(m->ev.Save)) {
    auto v = world->ServiceAny("script.events");
    if (auto* sink = v ? v->Ptr<contracts::scriptevents::Sink>() : nullptr) {
      capturing_ = true;
      sink->Flush();
      capturing_ = false;
    }
  }

  save::Doc d;
  persistence::Spawner* sp = spawner();
  // 2. Nodes of the scene file.
  const std::vector<H> order = scene->PreOrder();
  for (H n : order) {
    if (n == scene->Root() || !scene->IsAlive(n) || !inBase(n)) continue;
    // Nodes inside spawned copies are left to step 4, so they are not written here as well.
    if (spawnRoot(n).first != H{}) continue;
    vntext::Node b;
    b.Head = "node";
    b.Label = scene->ID(n).String();
    content(n, false, b);
    // A node with nothing to save is left out. Its absence therefore does not mean it was
    // destroyed; that is recorded separately in d.Destroyed.
    if (!b.Fields.empty() || !b.Blocks.empty() || !b.Attrs.empty()) d.Nodes.push_back(std::move(b));
  }
  // 3. Nodes of the scene file that are gone.
  sortGone();
  for (const NodeID& id : gone_) {
    const H h = scene->Handle(id);
    // The list of gone nodes is checked against the scene again, so an identity that is alive once
    // more is not saved as destroyed.
    if (h == H{} || !scene->IsAlive(h)) d.Destroyed.push_back(id);
  }
  std::sort(d.Destroyed.begin(), d.Destroyed.end(),
            [](const NodeID& a, const NodeID& b) { return a.String() < b.String(); });
  // 4. Spawned copies.
  if (sp) {
    // The visitor just collects the copies. The work on them, which asks the spawner for
    // persistent identities again, starts after the visit has ended.
    struct visitor final : persistence::Spawner::Visitor {
      std::vector<std::tuple<H, core::ids::AssetID, NodeID>> got;
      void Visit(H root, core::ids::AssetID prefab, NodeID id) override { got.emplace_back(root, prefab, id); }
    } vis;
    sp->EachSpawned(vis);
    for (const auto& got : vis.got) {
      const H root = std::get<0>(got);
      const core::ids::AssetID& prefab = std::get<1>(got);
      const NodeID& id = std::get<2>(got);
      vntext::Node b;
      b.Head = "spawned";
      b.Label = id.String();
      b.Fields.push_back({"prefab", vntext::AssetRef(prefab), {}});
      // The parent is left out when it is the scene root or when RefValue cannot express it, so a
      // missing field covers both cases.
      if (const H parent = scene->Parent(root); parent != scene->Root())
        if (auto ref = RefValue(parent)) b.Fields.push_back({"parent", std::move(*ref), {}});
      content(root, true, b);
      // Writes the descendants as a flat list inside the copy's block, parents before children,
      // each labelled with its path from the root: "Arm" and "Arm/Hand" end up side by side. The
      // lambda calls itself, which is why it is held in a std::function.
      std::function<void(H)> walk = [&](H n) {
        for (H c = scene->FirstChild(n); c != H{}; c = scene->NextSibling(c)) {
          vntext::Node cb;
          cb.Head = "node";
          cb.Label = relPath(root, c);
          content(c, false, cb);
          if (!cb.Fields.empty() || !cb.Blocks.empty()) b.Blocks.push_back(std::move(cb));
          walk(c);
        }
      };
      walk(root);
      d.Spawned.push_back(std::move(b));
    }
    d.Meta.Counter = sp->Counter();
  }
  // 5. Global values.
  d.Global = savecap::cloneFields(m->global.Fields);
  // 6. Sections.
  std::vector<errs::Error> failed;
  std::set<std::string, std::less<>> seen;
  for (const auto& os : m->sections) {
    // Recorded before Save runs, so a section that fails still counts as known in the loop over
    // m->unknown.
    seen.insert(os.ID);
    vntext::Node n;
    n.Head = os.ID;
    save::Writer w(&n, this);
    // A failure does not stop the loop: the other sections still run and their errors are reported
    // together at the end.
    if (auto ok = os.Section->Save(*world, w); !ok) {
      failed.push_back(ok.error());
      continue;
    }
    d.Sections.push_back(save::Section{.ID = os.ID, .Version = os.Section->Version(), .Node = std::move(n)});
  }
  // Sections that no registered owner claims are carried over as they are, so saving does not lose
  // them. Where the ID is registered, the kept one gives way to the fresh one.
  for (const save::Section& u : m->unknown)
    if (!seen.contains(u.ID)) d.Sections.push_back(u);
  // 7. The summary.
  d.Meta.Name = std::string(slot);
  d.Meta.Game = m->game;
  d.Meta.Engine = std::string(engine::Version);
  if (persistence::Host* h = host()) d.Meta.Scene = h->SceneID();
  d.Meta.Date = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  d.Meta.Playtime = m->playtime;
  // Counts entries, not nodes: 3 scene nodes and 2 spawned copies give 5, however many descendants
  // the copies have.
  d.Meta.Objects = int64_t(d.Nodes.size() + d.Spawned.size());
  if (!failed.empty()) return std::unexpected(errs::Join(std::move(failed)));
  return d;
}

}  // namespace vorn::modules::savegame
