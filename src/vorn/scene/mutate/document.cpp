// Scene documents: loading, wrapping and writing, node and field addressing, type names,
// reading values, and the dispatcher of the scene operations.
#include "vorn/scene/mutate/document.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "vorn/core/strs/strs.hpp"
#include "vorn/scene/mutate/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;
using errs::F;
using schema::Kind;

Document::~Document() = default;

// Looks only at the start of the trimmed text and parses nothing, so a true result does not mean
// that the prefab is valid.
bool IsPrefab(std::string_view text) { return mutate_text::trim(text).starts_with("prefab"); }

// Reads a scene or prefab that the document then owns. Loader warnings and unregistered components
// do not fail the load; they are gathered in Problems.
errs::Result<std::unique_ptr<Document>> Document::Load(std::string_view bytes, std::string name, Env env) {
  if (!env.Types) return std::unexpected(errs::New("editor.command", "a scene document needs the component types"));
  std::unique_ptr<Document> d(new Document());
  // Prefab instances load against the library the document keeps for its later edits.
  if (!env.Library) {
    // ownLib_ owns the library while env.Library is a plain pointer to it, so the loader and later
    // edits share one library that lives as long as the document.
    d->ownLib_ = sceneio::NewLibrary(env.Types->Schema(), env.Resolver);
    env.Library = d->ownLib_.get();
  }
  sceneio::Loaded l =
      sceneio::Load(bytes, name, env.Types, env.Resolver, sceneio::LoadOptions{.KeepIDs = true}, env.Library);
  if (l.Err) return std::unexpected(l.Err);
  d->Name = std::move(name);
  d->Prefab = IsPrefab(bytes);
  // own_ holds the scene and Scene is a plain pointer to it. Wrap sets only the pointer, so other
  // code should go through Scene and never assume own_ is filled.
  d->own_ = std::move(l.Scene);
  d->Scene = d->own_.get();
  d->reg_ = d->Scene->Registry();
  // Moved only now, because the library setup and the loader above still read env.
  d->env_ = std::move(env);
  for (const sceneio::Diag& w : l.Report.Warnings) d->Problems.push_back(Problem{false, w.Path, w.Msg});
  // Each unknown component is reported once, however many times the loader lists it.
  std::set<std::string> seen;
  for (const std::string& u : l.Report.Unknown)
    if (seen.insert(u).second)
      d->Problems.push_back(Problem{false, "", "component " + u + " is not registered; it is kept unchanged"});
  return d;
}

// Edits a scene owned by someone else: own_ stays empty, and the scene must outlive the document.
// No library is made here; library() creates it when first needed.
std::unique_ptr<Document> Document::Wrap(scene::Scene& s, std::string name, bool prefab, Env env) {
  std::unique_ptr<Document> d(new Document());
  d->Name = std::move(name);
  d->Prefab = prefab;
  d->Scene = &s;
  d->reg_ = s.Registry();
  d->env_ = std::move(env);
  return d;
}

// Makes a document with no scene, only for work on values, as DataDocument does. Scene stays
// unset, so methods that reach into it, such as Node, Read or Bytes, must not be called on the
// result. The registry is kept by pointer and has to outlive it.
std::unique_ptr<Document> Document::Values(const schema::Registry& reg, Env env) {
  std::unique_ptr<Document> d(new Document());
  d->reg_ = &reg;
  d->env_ = std::move(env);
  return d;
}

// Creates the library on first use and stores it in env_, so later calls return the same one. The
// scene's own resolver is preferred over the environment's when there is a scene.
sceneio::Library* Document::library() {
  if (!env_.Library) {
    ownLib_ = sceneio::NewLibrary(reg_, Scene ? Scene->Resolver() : env_.Resolver);
    env_.Library = ownLib_.get();
  }
  return env_.Library;
}

// The Prefab flag, fixed at loading or wrapping, selects the output form. Not const, because
// library() may have to create the library.
std::string Document::Bytes() {
  return Prefab ? sceneio::SavePrefabWith(*Scene, library()) : sceneio::SaveWith(*Scene, library());
}

errs::Result<Result> Document::Apply(std::string_view label, std::span<const Op> ops) { return Run(*this, label, ops); }
errs::Result<Result> Document::DryRun(std::string_view label, std::span<const Op> ops) {
  return mutate::DryRun(*this, label, ops);
}

// ---- nodes -----------------------------------------------------------------------------

std::string IDRef(const scene::Scene& s, NodeHandle h) {
  // Gives an address that Node() can read back. Being tied to the id, it still finds the node
  // after a rename or a move, which a path would not.
  if (h == s.Root()) return "Root";
  return "#" + s.ID(h).String();
}

// Counts through the children of the node's parent until the node turns up, giving its position
// from 0, or -1 if it is not among them.
int64_t ChildIndex(const scene::Scene& s, NodeHandle h) {
  int64_t i = 0, at = -1;
  s.Children(s.Parent(h), [&](NodeHandle c) {
    if (c == h) {
      at = i;
      // Returning false ends the walk early.
      return false;
    }
    ++i;
    return true;
  });
  return at;
}

std::string Document::idRef(NodeHandle h) const { return IDRef(*Scene, h); }

// The readable form for messages and change records; Node() strips the leading "Root/" again when
// given such a name.
std::string Document::nodeName(NodeHandle h) const {
  if (h == Scene->Root()) return "Root";
  return "Root" + Scene->Path(h);
}

// Name and id are read from the scene at the time of the call, so the node must still be in place:
// for a removal, call this first.
Change Document::change(std::string_view kind, NodeHandle h) const {
  Change c;
  c.Op = kind;
  c.Node = nodeName(h);
  c.NodeID = Scene->ID(h);
  return c;
}

// Accepts the root in three spellings, "#" followed by an id, a path with or without a leading
// slash or "Root/", and a bare id. The returned handle was alive at the time of the call, except
// that the root is returned without a test.
errs::Result<NodeHandle> Document::Node(std::string_view address) const {
  const std::string_view a = mutate_text::trim(address);
  if (a.empty() || a == "/" || a == "Root") return Scene->Root();
  // With "#" the text can only be an id. A malformed id and a well-formed one that no living node
  // has give different messages under the same code.
  if (a.front() == '#') {
    auto id = ids::ParseNodeID(a.substr(1));
    if (!id) return std::unexpected(errs::Wrap("scene.dead_node", "bad node id", id.error(), F("node", std::string(a))));
    NodeHandle h = Scene->Handle(*id);
    if (!Scene->IsAlive(h))
      return std::unexpected(errs::New("scene.dead_node", "no node with this id", F("node", std::string(a))));
    return h;
  }
  std::string_view path = a;
  // "/Root/Enemy" loses the slash first and then the five characters of "Root/", so "Enemy" is
  // looked up from the root. The order matters, as the second test expects no slash.
  if (path.front() == '/') path.remove_prefix(1);
  if (path.size() > 4 && path.starts_with("Root/")) path.remove_prefix(5);
  NodeHandle h = Scene->Find(Scene->Root(), path);
  if (!Scene->IsAlive(h)) {
    // A bare node id names that node when no path leads anywhere.
    if (a.size() == 32)
      if (auto id = ids::ParseNodeID(a); id && Scene->IsAlive(Scene->Handle(*id))) return Scene->Handle(*id);
    return std::unexpected(errs::New("scene.dead_node", "no node at this path", F("node", std::string(a))));
  }
  return h;
}

// Takes an id of 32 characters or anything the Lookup callback knows. An id that parses is
// returned without checking that the asset exists; callers that care must ask for themselves, as
// DataDocument::setBase does. Text of 32 characters that is not an id still goes to Lookup.
errs::Result<ids::AssetID> Document::AssetID(std::string_view ref) const {
  if (ref.size() == 32)
    if (auto id = ids::ParseAssetID(ref)) return *id;
  if (env_.Lookup)
    if (auto id = env_.Lookup(ref)) return *id;
  return std::unexpected(errs::New("asset.not_found", "no asset with this id or path", F("asset", std::string(ref))));
}

// ---- types and fields --------------------------------------------------------------------

std::vector<const schema::TypeDescriptor*> Document::resolve(std::string_view name) const {
  // Returns every component or script that the name may mean: none, one, or several when it is
  // ambiguous. The callers decide what to do with each case.
  auto usable = [](const schema::TypeDescriptor* t) {
    return t && (t->Kind == schema::TypeKind::Component || t->Kind == schema::TypeKind::Script);
  };
  // A full name ends the search at once, so it can never be ambiguous.
  if (const schema::TypeDescriptor* t = reg_->ByName(name); usable(t)) return {t};
  std::vector<const schema::TypeDescriptor*> out;
  // The dot makes the match fall on whole name parts: "Enemy" finds "game.Enemy" but not
  // "game.BigEnemy". Display names are compared without regard to case, full names with it.
  const std::string suffix = "." + std::string(name);
  auto match = [&](const schema::TypeDescriptor* t) {
    if (t->FullName.ends_with(suffix) || (!t->DisplayName.empty() && vorn::core::strs::EqualFoldASCII(t->DisplayName, name)))
      out.push_back(t);
  };
  for (const schema::TypeDescriptor* t : reg_->Components()) match(t);
  std::vector<schema::TypeRef> scripts = reg_->Scripts();
  for (const schema::TypeRef& t : scripts) match(t.get());
  const bool builtin = std::any_of(out.begin(), out.end(), [](auto* t) { return t->Builtin; });
  const bool project = std::any_of(out.begin(), out.end(), [](auto* t) { return !t->Builtin; });
  // When both kinds match, the project's types hide the built-in ones, so a project may reuse a
  // built-in short name. Two matching project types remain ambiguous.
  if (builtin && project) std::erase_if(out, [](auto* t) { return t->Builtin; });
  return out;
}

namespace mutate_addr {

// Lists the full names of all candidates, so the user can copy the one that was meant.
errs::Error ambiguous(std::string_view name, const std::vector<const schema::TypeDescriptor*>& c) {
  std::string list;
  for (size_t i = 0; i < c.size(); ++i) list += (i ? ", " : "") + c[i]->FullName;
  return errs::New("schema.unknown_type", "ambiguous component, use the full name", F("component", std::string(name)),
                   F("candidates", list));
}

// An exact match wins; otherwise case is ignored and former names count too, so paths written
// before a field was renamed still work.
const schema::FieldDescriptor* field(const schema::TypeDescriptor& t, std::string_view name) {
  if (const schema::FieldDescriptor* f = t.Field(name)) return f;
  for (const schema::FieldDescriptor& f : t.Fields) {
    if (vorn::core::strs::EqualFoldASCII(f.Name, name)) return &f;
    for (const std::string& old : f.Former)
      if (vorn::core::strs::EqualFoldASCII(old, name)) return &f;
  }
  return nullptr;
}

// One path segment taken apart; an Index of -1 means that no brackets were given.
struct split {
  std::string Name;
  int64_t Index = -1;
};

// Splits "drops[1]" into the name "drops" and index 1. Whether the list is long enough is left to
// whoever uses the index.
errs::Result<split> splitIndex(std::string_view seg) {
  const size_t open = seg.find('[');
  if (open == std::string_view::npos) return split{std::string(seg), -1};
  auto bad = [&] { return std::unexpected(errs::New("editor.props", "bad index in field path", F("segment", std::string(seg)))); };
  if (!seg.ends_with(']')) return bad();
  std::string_view num = seg.substr(open + 1, seg.size() - open - 2);
  // from_chars does not accept a plus sign, so a single one is removed first; "[+]" then has no
  // digits left and fails.
  if (!num.empty() && num.front() == '+') num.remove_prefix(1);
  int64_t i = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), i);
  // The end pointer must have reached the last character, which refuses "[1x]", and ec catches
  // numbers too large for 64 bits.
  if (num.empty() || ec != std::errc() || end != num.data() + num.size() || i < 0) return bad();
  return split{std::string(seg.substr(0, open)), i};
}

}  // namespace mutate_addr

// Succeeds only if the name means exactly one type. Several matches give the ambiguity error, none
// gives an unknown-type error with similar names attached when there are any.
errs::Result<const schema::TypeDescriptor*> Document::attachable(std::string_view name) const {
  auto c = resolve(name);
  if (c.size() == 1) return c.front();
  if (c.size() > 1) return std::unexpected(mutate_addr::ambiguous(name, c));
  errs::Error e = errs::New("schema.unknown_type", "unknown component or script", F("component", std::string(name)));
  if (auto near = schema::NearestTypes(*reg_, name); !near.empty()) {
    std::string list;
    for (const auto& n : near) list += (list.empty() ? "" : ", ") + n;
    e.With(F("nearest", list));
  }
  return std::unexpected(e);
}

errs::Result<const schema::TypeDescriptor*> Document::Component(std::string_view name) const { return attachable(name); }

// Turns a node address and a property path into a target: "enabled", a part of the transform, or a
// field of a component, with an optional list index or lane. The node only has to exist; whether
// it carries the component is not checked here but shows when the value is read.
errs::Result<FieldTarget> Document::Target(std::string_view address, std::string_view pathIn) {
  std::string_view path = pathIn;
  if (path.size() > 6 && path.starts_with("script/")) path.remove_prefix(7);
  auto h = Node(address);
  if (!h) return std::unexpected(h.error());
  FieldTarget t;
  t.Node = *h;
  // The segments are views into the caller's text, so nothing here outlives it; whatever goes into
  // the target is copied.
  std::vector<std::string_view> segs;
  for (size_t start = 0;;) {
    const size_t dot = path.find('.', start);
    segs.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  auto fail = [&](std::string msg) {
    return std::unexpected(errs::New("editor.props", std::move(msg), F("path", std::string(path))));
  };
  const std::string first = vorn::core::strs::LowerASCII(segs[0]);
  // "enabled" and "transform" are tested before any type lookup, so they win over a component
  // whose name starts with the same word.
  if (first == "enabled") {
    if (segs.size() > 1) return fail("enabled has no parts");
    t.Part = t.Path = "enabled";
    return t;
  }
  if (first == "transform") {
    const std::string part = segs.size() >= 2 ? vorn::core::strs::LowerASCII(segs[1]) : "";
    // "transform.position" and "transform.position.x" are both valid, the latter giving Part
    // "position" and Lane "x". The lane is not checked here; in Read an unknown one fails at
    // Lane().
    if (segs.size() < 2 || segs.size() > 3 || (part != "position" && part != "rotation" && part != "scale"))
      return fail("use transform.position, transform.rotation or transform.scale");
    t.Part = part;
    t.Path = "transform." + part;
    if (segs.size() == 3) t.Lane = vorn::core::strs::LowerASCII(segs[2]);
    return t;
  }
  errs::Error kept;
  // Type names contain dots themselves, so the longest prefix is tried first. For
  // "game.Enemy.size.x", k=3 tries "game.Enemy.size" and finds no type, then k=2 finds
  // "game.Enemy", which leaves size as the field and x as the lane. At least one segment always
  // remains for the field, so a single word never enters the loop.
  for (size_t k = segs.size() - 1; k >= 1; --k) {
    std::string name;
    for (size_t i = 0; i < k; ++i) name += (i ? "." : "") + std::string(segs[i]);
    auto c = resolve(name);
    if (c.empty()) continue;
    if (c.size() > 1) {
      // An ambiguous prefix does not end the search, since a shorter one may still be clear. The
      // first such error is kept and reported only if nothing else matches.
      if (!kept) kept = mutate_addr::ambiguous(name, c);
      continue;
    }
    const schema::TypeDescriptor* type = c.front();
    // Once a prefix names one type, the choice is final: a bad index or an unknown field is
    // reported and no shorter prefix is tried.
    auto sp = mutate_addr::splitIndex(segs[k]);
    if (!sp) return std::unexpected(sp.error());
    const schema::FieldDescriptor* f = mutate_addr::field(*type, sp->Name);
    if (!f) return fail(type->FullName + " has no field " + sp->Name);
    t.Type = type;
    t.Field = f;
    t.Index = sp->Index;
    t.Path = type->FullName + "." + f->Name;
    // One segment beyond the field is the lane, and more than one would mean a nested struct,
    // which is refused.
    if (segs.size() - k == 2) t.Lane = vorn::core::strs::LowerASCII(segs[k + 1]);
    if (segs.size() - k > 2) return fail("nested struct fields are not addressable yet");
    if (!t.Lane.empty() && t.Index >= 0) return fail("a path takes a list index or a lane, not both");
    return t;
  }
  if (kept) return std::unexpected(kept);
  return fail("the path names no component");
}

// Stores the component's serialized fields in text form in a "values" node, the same shape that
// data rows use. Fields that are not serialized or that the scene cannot read are left out.
vt::Node Document::snapshot(const schema::TypeDescriptor& t, NodeHandle h) {
  vt::Node n;
  n.Head = "values";
  for (const schema::FieldDescriptor& f : t.Fields) {
    if (!f.Flags.Has(schema::FlagSerialized)) continue;
    auto v = Scene->GetProperty(h, t.ID, f.ID);
    if (!v) continue;
    vt::Field bf;
    bf.Name = f.Name;
    bf.Value = sceneio::WriteValue(*reg_, f, *v);
    n.Fields.push_back(std::move(bf));
  }
  return n;
}

// Resolves the path, fetches the whole value, then narrows it to a list item or a lane. The
// descriptor in the result is narrowed along with it, so Field always describes the value
// returned.
errs::Result<ReadResult> Document::Read(std::string_view address, std::string_view path) {
  auto t = Target(address, path);
  if (!t) return std::unexpected(t.error());
  ReadResult out;
  // For "enabled" and the transform parts Type and Field are not set, so this branch has to come
  // before they are used.
  if (!t->Part.empty()) {
    auto [v, f] = poseValue(*t);
    out.Value = std::move(v);
    out.Field = std::move(f);
  } else {
    auto v = Scene->GetProperty(t->Node, t->Type->ID, t->Field->ID);
    if (!v)
      return std::unexpected(
          errs::New("scene.no_component", "node has no " + t->Type->FullName, F("node", nodeName(t->Node))));
    out.Value = std::move(*v);
    // A copy, so the result does not share the registry's descriptor.
    out.Field = std::make_shared<schema::FieldDescriptor>(*t->Field);
  }
  if (t->Index >= 0) {
    if (out.Field->Kind != Kind::List || size_t(t->Index) >= out.Value.Items().size())
      return std::unexpected(errs::New("editor.props", "index out of range", F("path", std::string(path))));
    // The item is copied out first because it lives inside out.Value, which is overwritten below.
    schema::Value item = out.Value.Items()[size_t(t->Index)];
    // Describes a single element: the list's Elem becomes the kind, and the struct, enum, asset
    // and component details carry over, since they apply to the elements.
    auto e = std::make_shared<schema::FieldDescriptor>();
    e->Kind = out.Field->Elem;
    e->Struct = out.Field->Struct;
    e->Enum = out.Field->Enum;
    e->EnumName = out.Field->EnumName;
    e->AssetKind = out.Field->AssetKind;
    e->Component = out.Field->Component;
    e->Flags = schema::FlagSerialized;
    e->reg = out.Field->reg;
    e->nested = out.Field->nested;
    out.Field = std::move(e);
    out.Value = std::move(item);
  }
  // Target refuses an index together with a lane, so at most one of the two narrowing steps runs.
  if (!t->Lane.empty()) {
    auto l = Lane(out.Value, t->Lane);
    if (!l) return std::unexpected(errs::New("editor.props", "no such part of the value", F("path", std::string(path))));
    auto f = std::make_shared<schema::FieldDescriptor>();
    f->Kind = Kind::Float32;
    f->Flags = schema::FlagSerialized;
    out.Field = std::move(f);
    // A lane is always returned as a 32-bit float, whatever kind the whole value has.
    out.Value = schema::Value{.Kind = Kind::Float32, .F = double(*l)};
  }
  return out;
}

// ---- dispatch ----------------------------------------------------------------------------

errs::Result<Step> Document::Do(Result& r, const Op& op) {
  // Each handler makes its edit and returns a Step. The Result is passed only to the handlers that
  // take it.
  const std::string& k = op.Kind;
  const OpCode code = op.Kind.Code();
  if (code == OpCode::AddNode) return addNode(r, op);
  if (code == OpCode::RemoveNode) return removeNode(op);
  if (code == OpCode::Insert || code == OpCode::RestoreNode) return insert(r, op);
  if (code == OpCode::Replace) {
    auto h = Node(op.Node);
    if (!h) return std::unexpected(h.error());
    // The op's kind is handed on because replaceWith does not assume which operation called it;
    // only the Step of its answer is needed here.
    auto rep = replaceWith(*h, op.Fragment, k);
    if (!rep) return std::unexpected(rep.error());
    return std::move(rep->Step);
  }
  if (code == OpCode::Move) return move(op);
  if (code == OpCode::Rename) return rename(op);
  if (code == OpCode::AddComp) return addComp(r, op);
  if (code == OpCode::RemoveComp) return removeComp(r, op);
  if (code == OpCode::Set) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    return set(false, op, *v);
  }
  // Reset shares set() with a dummy value, as DataDocument::Do does.
  if (code == OpCode::Reset) return set(true, op, vt::Value());
  if (code == OpCode::PrefabInstantiate) return instantiate(r, op);
  if (code == OpCode::PrefabRevert) return revertPrefab(op);
  if (code == OpCode::PrefabUnpack) return unpack(op);
  // Data ops are known but belong to DataDocument, so they get a clearer message than an unknown
  // kind.
  if (DataKind(k)) return std::unexpected(errs::New("editor.command", k + " applies to data assets, not scenes"));
  return std::unexpected(errs::New("editor.command", "unknown operation " + Quote(k)));
}

// ---- builders ----------------------------------------------------------------------------

namespace mutate_build {

// Member pointers choose which fields of Op receive the strings, so one helper serves builders
// with different fields. With a null b, as in RemoveNode, vb is ignored.
Op make(std::string_view kind, std::string Op::*a, std::string va, std::string Op::*b, std::string vb) {
  Op o;
  o.Kind = kind;
  o.*a = std::move(va);
  if (b) o.*b = std::move(vb);
  return o;
}

}  // namespace mutate_build

Op AddNode(std::string parent, std::string name) {
  return mutate_build::make("add-node", &Op::Parent, std::move(parent), &Op::Name, std::move(name));
}
Op RemoveNode(std::string node) { return mutate_build::make("remove-node", &Op::Node, std::move(node), nullptr, {}); }
Op Insert(std::string parent, std::string fragment) {
  return mutate_build::make("insert", &Op::Parent, std::move(parent), &Op::Fragment, std::move(fragment));
}
// Only the node and its new parent are filled in; no position among the siblings is set.
Op Move(std::string node, std::string parent) {
  return mutate_build::make("move", &Op::Node, std::move(node), &Op::Parent, std::move(parent));
}
Op Rename(std::string node, std::string name) {
  return mutate_build::make("rename", &Op::Node, std::move(node), &Op::Name, std::move(name));
}
Op Replace(std::string node, std::string fragment) {
  return mutate_build::make("replace", &Op::Node, std::move(node), &Op::Fragment, std::move(fragment));
}
Op AddComp(std::string node, std::string comp) {
  return mutate_build::make("add-comp", &Op::Node, std::move(node), &Op::Comp, std::move(comp));
}
Op RemoveComp(std::string node, std::string comp) {
  return mutate_build::make("remove-comp", &Op::Node, std::move(node), &Op::Comp, std::move(comp));
}
// The literal is kept as text and read by ValueOf when the op runs, so a mistake in it shows up on
// applying, not here.
Op Set(std::string node, std::string path, std::string literal) {
  Op o = mutate_build::make("set", &Op::Node, std::move(node), &Op::Path, std::move(path));
  o.Text = std::move(literal);
  return o;
}
// Shares the kind "set" with the literal form; HasValue is what tells the two apart.
Op SetValue(std::string node, std::string path, vt::Value v) {
  Op o = mutate_build::make("set", &Op::Node, std::move(node), &Op::Path, std::move(path));
  o.Value = std::move(v);
  o.HasValue = true;
  return o;
}
Op Reset(std::string node, std::string path) {
  return mutate_build::make("reset", &Op::Node, std::move(node), &Op::Path, std::move(path));
}

}  // namespace vorn::scene::mutate
