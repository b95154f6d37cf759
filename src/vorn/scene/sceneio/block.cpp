/*
 * Translates a prefab instance between its text block and prefab::Instance, in both directions. On
 * load, readInstance parses the prefab reference and hands each nested block to instanceEntry,
 * which adds one id or override to the instance or refuses the block. Refused blocks are cloned
 * into Raw, and instanceBlock writes them back after the regular entries, so what could not be
 * understood survives a load and save. Reader and writer share the entry heads and attribute
 * names, so a change to one side needs the same change on the other.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/scene/sceneio/internal.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
namespace ids = core::ids;
using errs::F;
using schema::Kind;

namespace block_detail {

// The field an override names: the registered description (kept alive by its type) or
// one made on the spot, and the owner and field under their current names.
struct propTarget {
  const schema::TypeDescriptor* type = nullptr;
  const schema::FieldDescriptor* field = nullptr;
  schema::FieldDescriptor made;
  std::string owner;
  std::string name;
  // The result may point into this struct (made), so the target must outlive its use.
  const schema::FieldDescriptor& desc() const { return field ? *field : made; }
};

// The kind of a transform field for the written value's shape, or none.
std::optional<Kind> transformKind(std::string_view field, const vntext::Value& v) {
  // A value that is not a list counts as length 0, so a plain number given for position or scale
  // yields no kind.
  const size_t n = v.Kind() == vntext::KindList ? v.List().size() : 0;
  if (field == "position" || field == "scale") {
    if (n == 2) return Kind::Vec2;
    if (n == 3) return Kind::Vec3;
    return std::nullopt;
  }
  // The shape decides: a list of four is a quaternion, while a single number is one angle. An
  // integer such as 90 is accepted and still gets Kind::Float32.
  if (field == "rotation") {
    if (n == 4) return Kind::Quat;
    if (v.Kind() == vntext::KindInt || v.Kind() == vntext::KindFloat) return Kind::Float32;
  }
  return std::nullopt;
}

// Works out which field an override names, and so the kind its value is converted to. None means
// the owner or field is not known, or the value's shape does not fit a transform field;
// instanceEntry then refuses the block and it is kept as raw text.
std::optional<propTarget> propField(loader& l, const prefab::PropKey& p, const vntext::Value& v) {
  propTarget t;
  t.owner = p.Owner;
  t.name = p.Field;
  if (p.Owner == "node") {
    if (p.Field == "name") t.made = pseudo(p.Field, Kind::String);
    else if (p.Field == "enabled") t.made = pseudo(p.Field, Kind::Bool);
    else if (p.Field == "layers") t.made = pseudo(p.Field, Kind::Int64);
    else return std::nullopt;
    return t;
  }
  if (p.Owner == "transform") {
    auto k = transformKind(p.Field, v);
    if (!k) return std::nullopt;
    t.made = pseudo(p.Field, *k);
    return t;
  }
  // The prefix is 7 characters, so "script/Foo" looks up "Foo". The kind check keeps a component's
  // name from matching behind the script prefix.
  if (p.Owner.starts_with("script/")) {
    t.type = l.reg->ByName(std::string_view(p.Owner).substr(7));
    if (!t.type || t.type->Kind != schema::TypeKind::Script) return std::nullopt;
    t.owner = prefab::ScriptOwner(t.type->FullName);
    // Handled before the field lookup, because the enabled state is described here by a made field
    // and not by one of the script type.
    if (p.Field == "#enabled") {
      t.made = pseudo(p.Field, Kind::Bool);
      return t;
    }
  } else {
    t.type = l.reg->ByName(p.Owner);
    if (!t.type || t.type->Kind != schema::TypeKind::Component) return std::nullopt;
    t.owner = t.type->FullName;
  }
  t.field = t.type->Field(p.Field);
  if (!t.field) return std::nullopt;
  // Take the name from the descriptor, not from the text, so the override is stored under the
  // current name.
  t.name = t.field->Name;
  return t;
}

// The text of a string or an asset or node reference; empty for other kinds.
std::string_view textOf(const vntext::Value& v) { return v.Str(); }

bool orphanOf(const vntext::Node& e) {
  const vntext::Value* o = e.Attr("orphan");
  return o && o->Bool();
}

vntext::Node entry(std::string_view head, std::string_view label) {
  vntext::Node e;
  e.Head = std::string(head);
  e.Label = std::string(label);
  return e;
}

// Written only when true, since orphanOf reads a missing attribute as false.
void orphaned(vntext::Node& e, bool flag) {
  if (flag) e.Attrs.push_back({"orphan", vntext::Bool(true), {}});
}

}  // namespace block_detail

// Returns true when the block was taken into the instance. Each branch parses everything it needs
// before it changes the instance, so a refused block leaves nothing half added and can be kept
// whole as raw text. Keep that order when adding a head.
bool instanceEntry(loader& l, prefab::Instance& in, const vntext::Node& e) {
  using namespace block_detail;
  auto key = prefab::ParseKey(e.Label);
  if (!key) return false;
  const bool orphan = orphanOf(e);
  if (e.Head == "id") {
    const vntext::Value* n = e.Attr("node");
    if (!n) return false;
    auto id = ids::ParseNodeID(textOf(*n));
    if (!id) return false;
    // A second entry with the same key replaces the first.
    in.IDs[*key] = *id;
    return true;
  }
  if (e.Head == "order") {
    const vntext::Value* c = e.Attr("children");
    if (!c) return false;
    prefab::ChildOrder o{*key, {}};
    // A value that is not a list gives an empty order, while one unreadable key in a list refuses
    // the whole entry.
    if (c->Kind() == vntext::KindList) {
      for (const vntext::Value& item : c->List()) {
        auto k = prefab::ParseKey(textOf(item));
        if (!k) return false;
        o.Children.push_back(std::move(*k));
      }
    }
    in.Overrides.Order.push_back(std::move(o));
    return true;
  }
  if (e.Head == "remove") {
    in.Overrides.Remove.push_back(*key);
    return true;
  }
  if (e.Head == "addNode") {
    if (e.Blocks.size() != 1 || e.Blocks[0].Head != "node") return false;
    auto n = readModel(l, e.Blocks[0]);
    if (!n) return false;
    in.Overrides.AddNodes.push_back({*key, std::move(*n), orphan});
    return true;
  }
  if (e.Head == "override") {
    const vntext::Value* prop = e.Attr("prop");
    const vntext::Value* val = e.Attr("value");
    if (!prop || !val) return false;
    auto pk = prefab::ParsePropKey(textOf(*prop));
    if (!pk) return false;
    // The target must come before the conversion, because its description tells convert which kind
    // to produce.
    auto target = propField(l, *pk, *val);
    if (!target) return false;
    auto v = convert(l.ctx(), target->desc(), *val);
    if (!v) return false;
    in.Overrides.Props.push_back({*key, {target->owner, target->name}, std::move(*v), orphan});
    return true;
  }
  if (e.Head == "addComponent") {
    if (e.Blocks.size() != 1) return false;
    const vntext::Node& c = e.Blocks[0];
    if (c.Head == "script") {
      // A script record is taken without a check, whereas modelComp below can give nothing and so
      // refuse the block.
      in.Overrides.AddComps.push_back({*key, modelScript(l, c), orphan});
      return true;
    }
    if (c.Head != "component") return false;
    auto rec = modelComp(l, c);
    if (!rec) return false;
    in.Overrides.AddComps.push_back({*key, std::move(*rec), orphan});
    return true;
  }
  if (e.Head == "removeComponent") {
    const vntext::Value* owner = e.Attr("owner");
    if (!owner) return false;
    // The owner is stored as written, with no registry lookup, so removing a component of an
    // unregistered type is still accepted.
    in.Overrides.RemoveComps.push_back({*key, std::string(textOf(*owner))});
    return true;
  }
  return false;
}

// With a bad prefab reference the result is an error, but the entries are still read into partial
// when the caller passes one. On success partial is left untouched.
errs::Result<prefab::Instance> readInstance(loader& l, const vntext::Node& block, prefab::Instance* partial) {
  const vntext::Value* attr = block.Attr("prefab");
  std::string_view text;
  if (attr && (attr->Kind() == vntext::KindString || attr->Kind() == vntext::KindAssetRef)) text = attr->Str();
  auto prefab = ids::ParseAssetID(text);
  auto readEntries = [&](prefab::Instance& in) {
    vntext::NodeList kept;
    for (const vntext::Node& e : block.Blocks)
      if (!instanceEntry(l, in, e)) kept.push_back(e.Clone());
    // Raw stays unset when every block was understood.
    if (!kept.empty()) in.Raw = std::make_shared<rawObjects>(std::move(kept));
  };
  if (!prefab) {
    if (partial) readEntries(*partial);
    return std::unexpected(errs::Wrap("sceneio.parse", "bad prefab reference", prefab.error(), F("path", l.path),
                                      F("line", block.Pos.Line)));
  }
  prefab::Instance in;
  in.Prefab = *prefab;
  readEntries(in);
  return in;
}

// Chooses the description used to write a stored value. If the registry, type or field is not
// there, it falls back to the kind stored with the value, so such an override can still be
// written.
schema::FieldDescriptor fieldOf(const writer& w, std::string_view owner, std::string_view field, Kind stored) {
  if (field == "#enabled" || owner == "node" || owner == "transform") return pseudo(field, stored);
  if (owner.starts_with("script/")) owner.remove_prefix(7);
  if (w.reg) {
    if (const schema::TypeDescriptor* t = w.reg->ByName(owner)) {
      if (const schema::FieldDescriptor* f = t->Field(field)) return *f;
    }
  }
  return pseudo(field, stored);
}

vntext::Node instanceBlock(const writer& w, NodeID root, const prefab::Instance& in) {
  using namespace block_detail;
  vntext::Node b = entry("node", root.String());
  b.Attrs.push_back({"prefab", vntext::AssetRef(in.Prefab), {}});
  for (const auto& [key, id] : in.IDs) {
    vntext::Node e = entry("id", key);
    e.Attrs.push_back({"node", vntext::NodeRef(id), {}});
    b.Blocks.push_back(std::move(e));
  }
  // Sort reorders the lists, and the instance is const, so a copy is sorted.
  prefab::Overrides o = in.Overrides.Clone();
  o.Sort();
  for (const prefab::PropOverride& p : o.Props) {
    vntext::Node e = entry("override", p.Node);
    e.Attrs.push_back({"prop", vntext::String(p.Prop.String()), {}});
    e.Attrs.push_back({"value", value(w, fieldOf(w, p.Prop.Owner, p.Prop.Field, p.Value.Kind), p.Value), {}});
    orphaned(e, p.Orphan);
    b.Blocks.push_back(std::move(e));
  }
  for (const prefab::CompAdd& a : o.AddComps) {
    auto obj = compBlock(w, a.Comp);
    // Skip the whole entry when there is no component block: an addComponent without exactly one
    // nested block would be refused on load.
    if (!obj) continue;
    vntext::Node e = entry("addComponent", a.Node);
    orphaned(e, a.Orphan);
    e.Blocks.push_back(std::move(*obj));
    b.Blocks.push_back(std::move(e));
  }
  for (const prefab::CompRemove& r : o.RemoveComps) {
    vntext::Node e = entry("removeComponent", r.Node);
    e.Attrs.push_back({"owner", vntext::String(r.Owner), {}});
    b.Blocks.push_back(std::move(e));
  }
  for (const prefab::NodeAdd& a : o.AddNodes) {
    vntext::Node e = entry("addNode", a.Parent);
    orphaned(e, a.Orphan);
    e.Blocks.push_back(modelNode(w, a.Node, localID, nullptr));
    b.Blocks.push_back(std::move(e));
  }
  for (const prefab::Key& k : o.Remove) b.Blocks.push_back(entry("remove", k));
  for (const prefab::ChildOrder& c : o.Order) {
    vntext::Node e = entry("order", c.Parent);
    vntext::ValueList keys;
    keys.reserve(c.Children.size());
    for (const prefab::Key& k : c.Children) keys.push_back(vntext::String(k));
    e.Attrs.push_back({"children", vntext::List(std::move(keys)), {}});
    b.Blocks.push_back(std::move(e));
  }
  // A null Raw, or one of another type, makes the cast give null, and nothing is added.
  if (auto* raw = dynamic_cast<const rawObjects*>(in.Raw.get()))
    for (const vntext::Node& n : raw->Nodes) b.Blocks.push_back(n.Clone());
  return b;
}

}  // namespace vorn::scene::sceneio
