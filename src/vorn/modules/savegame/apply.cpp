// Apply: a loaded save put onto the freshly loaded scene. Each problem skips one item
// and is logged as a warning; the load as a whole goes on.
#include <cmath>

#include "vorn/engine/module/registry.hpp"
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
using errs::F;

namespace saveapply {

// Pairs a spawned copy with its saved block. The pointer leads into the save document, so it is
// valid no longer than that document.
struct placed {
  H h;
  const vntext::Node* n;
};

bool number(const vntext::Value& v) { return v.Kind() == vntext::KindInt || v.Kind() == vntext::KindFloat; }

// The saved value converted for a script field of the kind; none when it does not fit.
std::optional<script::vm::Value> fromScript(Service& s, abi::Kind k, const vntext::Value& v, std::string& text) {
  using script::vm::Value;
  // Reads a list of exactly n items into the lanes of one value. A wrong length rejects the whole
  // list, while an item that is not a number becomes 0: [1, "a"] read as two lanes gives (1, 0).
  const auto lanes = [&](size_t n) -> std::optional<Value> {
    if (v.Kind() != vntext::KindList || v.List().size() != n) return std::nullopt;
    Value out;
    for (size_t i = 0; i < n; ++i) {
      const vntext::Value& it = v.List()[i];
      out = out.WithLane(int(i), number(it) ? float(it.AsFloat()) : 0.0f);
    }
    return out;
  };
  switch (k) {
    case abi::Kind::Bool:
      if (v.Kind() != vntext::KindBool) return std::nullopt;
      return Value{v.Bool() ? 1u : 0u, 0};
    case abi::Kind::Int:
    case abi::Kind::Enum:
      if (v.Kind() == vntext::KindInt) return script::vm::Int(v.Int());
      // Cuts towards zero, so 2.7 becomes 2 and -2.7 becomes -2.
      if (v.Kind() == vntext::KindFloat) return script::vm::Int(int64_t(std::trunc(v.Float())));
      return std::nullopt;
    case abi::Kind::Float:
      if (!number(v)) return std::nullopt;
      return script::vm::Float(float(v.AsFloat()));
    case abi::Kind::String:
      if (v.Kind() != vntext::KindString) return std::nullopt;
      // Strings travel in the text parameter; the returned value is empty and merely signals
      // success.
      text = std::string(v.Str());
      return Value{};
    case abi::Kind::Vec2:
      return lanes(2);
    case abi::Kind::Vec3:
      return lanes(3);
    case abi::Kind::Color:
    case abi::Kind::Quat:
    case abi::Kind::Rect:
      return lanes(4);
    case abi::Kind::NodeRef: {
      auto h = s.ResolveRef(v);
      if (!h) return std::nullopt;
      // Packs the handle into one word, index in the low 32 bits and generation in the high 32.
      // Index 5 with generation 2 gives 2 * 4294967296 + 5 = 8589934597.
      return Value{uint64_t(h->Index) | (uint64_t(h->Gen) << 32), 0};
    }
    case abi::Kind::AssetRef: {
      // An asset id may be saved as a reference or as a plain string; both are parsed from their
      // text.
      if (v.Kind() != vntext::KindAssetRef && v.Kind() != vntext::KindString) return std::nullopt;
      auto id = core::ids::ParseAssetID(v.Str());
      if (!id) return std::nullopt;
      return Value{id->Hi, id->Lo};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace saveapply

// Logs on the module's own channel. The span points at the caller's initializer list, which lives
// until the end of the calling statement.
void Service::warn(std::string_view msg, std::initializer_list<errs::Field> fields) {
  m->log.Logger()->Log(m->log.Channel(), core::log::Level::WARN, msg,
                       std::span<const errs::Field>(fields.begin(), fields.size()));
}

// The order of the steps carries the result. All copies are spawned before any content is applied,
// so a saved reference to a copy can resolve no matter which block holds it. Scripts are prepared
// after spawning and before content, because applyScript asks them which fields a node has.
// Sections load after the nodes are restored, and the load event comes last. It returns success
// even when items were skipped.
errs::Status Service::Apply(const save::Doc& d) {
  // 1. Destroyed nodes of the scene file.
  for (const NodeID& id : d.Destroyed) {
    // An id that no longer resolves, or whose node is already dead, is passed over without a
    // warning, since the wanted state is reached anyway.
    const H h = scene->Handle(id);
    if (h != H{} && scene->IsAlive(h)) scene->Destroy(h);
  }
  // 2. Spawned copies, under their saved identities.
  std::vector<saveapply::placed> placed;
  persistence::Spawner* sp = spawner();
  if (sp) {
    sp->SetCounter(d.Meta.Counter);
    for (const vntext::Node& b : d.Spawned) {
      auto id = core::ids::ParseNodeID(b.Label);
      if (!id) {
        warn("a saved object has a malformed id", {F("id", b.Label)});
        continue;
      }
      save::Reader r(&b, this);
      // A missing or unresolved parent becomes the empty handle, which is handed to the spawner as
      // it is.
      const H parent = r.Ref("parent").value_or(H{});
      // Spawned at the origin without rotation; a saved transform is applied later, together with
      // the rest of the copy's content.
      auto h = sp->SpawnAs(r.Asset("prefab"), parent, {0, 0}, 0, *id);
      if (!h) {
        warn("a saved object cannot be spawned", {F("id", b.Label), F("err", h.error().Text())});
        continue;
      }
      // Just the copies that really spawned are remembered, so the content of a failed one is
      // never looked at again.
      placed.push_back({*h, &b});
    }
  } else if (!d.Spawned.empty()) {
    warn("saved objects are skipped, the spawn module is not running", {});
  }
  // 3. Scripts of the new copies.
  if (persistence::Scripts* sc = scripts()) sc->Prepare();
  // 4. Nodes of the scene file.
  for (const vntext::Node& b : d.Nodes) {
    // A malformed id and an unknown node end in the same empty handle and share one warning.
    auto id = core::ids::ParseNodeID(b.Label);
    const H h = id ? scene->Handle(*id) : H{};
    if (h == H{} || !scene->IsAlive(h)) {
      warn("a saved node is not in the scene", {F("node", b.Label)});
      continue;
    }
    applyContent(h, b);
  }
  // 5. The content of the copies; a child label reaches only below its own copy.
  for (const saveapply::placed& p : placed) {
    applyContent(p.h, *p.n);
    for (const vntext::Node& c : p.n->Blocks) {
      if (c.Head != "node") continue;
      // The label is checked before the lookup, which starts at the copy. A refused label gives
      // the empty handle and is reported like a child that does not exist.
      const H n = InsidePath(c.Label) ? scene->Find(p.h, c.Label) : H{};
      if (n == H{} || !scene->IsAlive(n)) {
        warn("a saved child is not in its prefab", {F("path", c.Label)});
        continue;
      }
      applyContent(n, c);
    }
  }
  // 6. to 8. Global values, sections, play time.
  m->global.Fields.clear();
  // The list was emptied just before, so no value of the earlier session survives. Values are
  // cloned and the third member of each field is left empty.
  for (const vntext::Field& f : d.Global) m->global.Fields.push_back(vntext::Field{f.Name, f.Value.Clone(), {}});
  loadSections(d);
  m->playtime = d.Meta.Playtime;
  // 9. OnLoad, delivered after Ready by the script event system.
  emitAll(m->ev.Load);
  applied_ = true;
  return {};
}

// Restores one node from its block. Missing parts leave the node as the scene file or prefab made
// it. The transform goes first, then the nested blocks in saved order.
void Service::applyContent(H node, const vntext::Node& b) {
  if (const vntext::Value* en = b.Field("enabled"); en && en->Kind() == vntext::KindBool)
    scene->SetEnabled(node, en->Bool());
  const bool is3D = scene->Space(node) == scene::Space::ThreeD;
  // The block must match the node's space: a 2D transform saved for a node that is now 3D is
  // ignored, and the other way round.
  if (const vntext::Node* t = b.Block("transform"); t && !is3D) {
    save::Reader r(t, this);
    scene::Transform2D l = scene->Local(node);
    // The current value serves as the default, so a save that holds only a position keeps rotation
    // and scale.
    l.Position = r.Vec2("position", l.Position);
    l.Rotation = float(r.Float("rotation", l.Rotation));
    l.Scale = r.Vec2("scale", l.Scale);
    scene->SetLocal(node, l);
  }
  if (const vntext::Node* t = b.Block("transform3d"); t && is3D) {
    save::Reader r(t, this);
    scene::Transform3D l = scene->Local3D(node);
    l.Position = r.Vec3("position", l.Position);
    // The rotation is stored as four numbers in the order X, Y, Z, W.
    const core::mathx::Vec4 q = r.Vec4("rotation", {l.Rotation.X, l.Rotation.Y, l.Rotation.Z, l.Rotation.W});
    l.Rotation = core::mathx::Quat{q.X, q.Y, q.Z, q.W};
    l.Scale = r.Vec3("scale", l.Scale);
    scene->SetLocal3D(node, l);
  }
  for (const vntext::Node& c : b.Blocks) {
    if (c.Head == "component") {
      applyComponent(node, c);
    } else if (c.Head == "script") {
      applyScript(node, c);
    } else if (c.Head == "data") {
      // Keyed by node, so a second data block for the same node replaces the first.
      readers_[key(node)] = std::make_shared<const vntext::Node>(c);
    }
  }
}

// Writes saved fields into a component that the node already has; it never adds one. Fields are
// matched by name and set one at a time, so one that fails does not hold back the others.
void Service::applyComponent(H node, const vntext::Node& b) {
  schema::Registry* reg = scene->Registry();
  const schema::TypeDescriptor* td = reg ? reg->ByName(b.Label) : nullptr;
  if (!td) {
    warn("a saved component is not registered", {F("type", b.Label)});
    return;
  }
  if (!scene->GetByType(node, td->ID)) {
    warn("a saved component is not on its node", {F("type", b.Label), F("node", scene->Path(node))});
    return;
  }
  for (const vntext::Field& f : b.Fields) {
    const schema::FieldDescriptor* fd = nullptr;
    for (const schema::FieldDescriptor& c : td->Fields)
      if (c.Name == f.Name) fd = &c;
    // A saved field the type no longer has is skipped, which lets older saves load after a field
    // was removed.
    if (!fd) continue;
    schema::Value v;
    // References need their own path, because the saved form is resolved to a live handle and then
    // turned into the node's id. An unresolved reference leaves the field alone, whereas an empty
    // one is written and clears it.
    if (fd->Kind == schema::Kind::NodeRef) {
      auto h = ResolveRef(f.Value);
      if (!h) continue;
      v = schema::Value{.Kind = schema::Kind::NodeRef};
      if (*h != H{}) v.Node = scene->ID(*h);
    } else {
      auto r = scene::sceneio::ReadValue(*reg, *fd, f.Value);
      if (!r) continue;
      v = std::move(*r);
    }
    if (auto ok = scene->SetProperty(node, td->ID, fd->ID, v); !ok)
      warn("a saved field cannot be restored", {F("field", td->FullName + "." + fd->Name), F("err", ok.error().Text())});
  }
}

// Fields are restored against the list the scripts report for this node, which supplies the kind
// each saved value is converted to. Without a script service nothing is done.
void Service::applyScript(H node, const vntext::Node& b) {
  persistence::Scripts* sc = scripts();
  if (!sc) return;
  // The list is a member reused between calls, so it must be emptied before the scripts fill it.
  vals_.clear();
  sc->Persisted(node, vals_);
  for (const vntext::Field& f : b.Fields) {
    const persistence::ScriptValue* cur = nullptr;
    for (const auto& v : vals_)
      if (v.Script == b.Label && v.Field == f.Name) {
        cur = &v;
        break;
      }
    // Stays false when the field is unknown, the value does not convert or the scripts refuse it,
    // so the three cases share one warning.
    bool done = false;
    if (cur) {
      std::string text;
      if (auto conv = saveapply::fromScript(*this, cur->Kind, f.Value, text)) {
        persistence::ScriptValue sv{.Script = cur->Script, .Field = cur->Field, .Kind = cur->Kind, .Value = *conv,
                                    .Text = std::move(text)};
        done = sc->RestoreField(node, sv);
      }
    }
    if (!done) warn("a saved script field is not restored", {F("field", b.Label + "." + f.Name)});
  }
}

// Hands each registered section its saved data and keeps the data of sections nobody registered. A
// registered section absent from the save is not called at all.
void Service::loadSections(const save::Doc& d) {
  std::set<std::string, std::less<>> known;
  for (const auto& os : m->sections) {
    // Noted before anything can fail, so a section whose migration or load goes wrong is not also
    // filed as unknown.
    known.insert(os.ID);
    const save::Section* saved = d.Section(os.ID);
    if (!saved) continue;
    // A copy, because migration edits the node in place and the document is const.
    std::optional<vntext::Node> node = saved->Node;
    const int64_t cur = os.Section->Version();
    // Any difference counts, a newer saved version included; Migrate gets both numbers and
    // decides. If it fails, Load is not called for that section.
    if (saved->Version != cur && node) {
      if (auto ok = os.Section->Migrate(*node, saved->Version, cur); !ok) {
        warn("a save section cannot be migrated", {F("section", os.ID), F("err", ok.error().Text())});
        continue;
      }
    }
    // A section saved without a node is still loaded, but receives a null reader, so Load
    // implementations have to accept null.
    save::Reader r = node ? save::Reader(&*node, this) : save::Reader();
    if (auto ok = os.Section->Load(*world, node ? &r : nullptr); !ok)
      warn("a save section cannot be loaded", {F("section", os.ID), F("err", ok.error().Text())});
  }
  // Emptied first, so unknown sections from an earlier load do not mix with those of this save.
  m->unknown.clear();
  for (const save::Section& s : d.Sections)
    if (!known.contains(s.ID)) m->unknown.push_back(s);
}

}  // namespace vorn::modules::savegame
