/*
 * Answers reference queries in two stages: the dependency lists of index entries select the
 * documents, then a walk over the parsed text finds the matching values inside them. Find chains
 * the two, feeding what Referrers returns to FileHit, while MissingAssets works from dependency
 * lists alone and MissingNodesIn from a parsed document alone. The walks use explicit stacks
 * instead of recursion, and an enclosing block's place travels with each stack entry. Results are
 * built afresh on each call, so a query reflects what the source reports at that time.
 */
#include "vorn/project/refs/refs.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "vorn/asset/builtin.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/project/project.hpp"

namespace vorn::project::refs {

namespace vntext = vorn::format::vntext;
namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace strs = vorn::core::strs;

namespace refsearch_detail {

const std::string kMainSceneField = "mainScene";

Ref projectRef() {
  Ref r;
  r.Path = "project.vorn";
  // This flag, not the path, is what makes FileHit skip parsing and Sort put the entry first.
  r.Project = true;
  return r;
}

// The current place while walking a document: what the blocks above set.
struct Scope {
  NodeID Node{};
  std::string Path;
  std::string Owner;
};

// A block's effect on the place of everything inside it.
Scope enter(const Scope& outer, const vntext::Node& b) {
  // Working on a copy leaves the outer scope intact for sibling blocks, and a block with any other
  // head simply inherits it.
  Scope s = outer;
  if (b.Head == "node") {
    // A label that is no id keeps the enclosing node's id while the path still grows: node "x"
    // inside node 3 reports id 3 with "x" as the last path part.
    if (auto id = ids::ParseNodeID(b.Label)) s.Node = *id;
    std::string name = b.Label;
    if (const vntext::Value* v = b.Attr("name"); v != nullptr && v->Kind() == vntext::KindString) name = v->Str();
    // Joining also resolves dots, so a node named "../Up" under Root/A gets the path Root/Up.
    s.Path = strs::Join({outer.Path, name});
    // Without this reset, a node nested in a component or override block would report that block
    // as its owner.
    s.Owner.clear();
  } else if (b.Head == "component" || b.Head == "script") {
    s.Owner = b.Label;
  } else if (b.Head == "override") {
    if (const vntext::Value* v = b.Attr("prop")) s.Owner = std::string(v->Str());
  }
  return s;
}

// Visits one value and everything inside it in document order, recording a place for
// every value of the kind with the text; a match is not looked into further.
void visitValue(const vntext::Value& root, const std::string& field, vntext::ValueKind kind, std::string_view text,
                const Scope& scope, std::vector<Place>& out) {
  // Each entry carries the field path built so far, growing for example from frames to frames[1]
  // to frames[1].texture. The pointers reach into the document, which must outlive the walk.
  std::vector<std::pair<const vntext::Value*, std::string>> stack{{&root, field}};
  while (!stack.empty()) {
    // The entry is moved into locals before the pop destroys it.
    auto [v, path] = std::move(stack.back());
    stack.pop_back();
    if (v->Kind() == kind && v->Str() == text) {
      out.push_back(Place{scope.Node, scope.Path, scope.Owner, path});
      continue;
    }
    if (v->Kind() == vntext::KindList) {
      const auto& items = v->List();
      // Pushing from the last item down makes item 0 the next one popped. The test-then-decrement
      // form visits 2, 1, 0 for three items and stops at once for an empty list, without wrapping
      // the unsigned index.
      for (size_t i = items.size(); i-- > 0;) stack.push_back({&items[i], path + "[" + std::to_string(i) + "]"});
    } else if (v->Kind() == vntext::KindStruct) {
      const auto& fs = v->Obj();
      for (size_t i = fs.size(); i-- > 0;) stack.push_back({&fs[i].Value, path + "." + fs[i].Name});
    }
  }
}

// Calls fn(value) for every value inside v (v included), lists and struct fields in order.
template <class Fn>
void eachValue(const vntext::Value& root, Fn&& fn) {
  // Lists and structs are passed to fn as well as their contents, so the callback has to filter by
  // kind itself.
  std::vector<const vntext::Value*> stack{&root};
  while (!stack.empty()) {
    const vntext::Value* v = stack.back();
    stack.pop_back();
    fn(*v);
    if (v->Kind() == vntext::KindList) {
      const auto& items = v->List();
      for (size_t i = items.size(); i-- > 0;) stack.push_back(&items[i]);
    } else if (v->Kind() == vntext::KindStruct) {
      const auto& fs = v->Obj();
      for (size_t i = fs.size(); i-- > 0;) stack.push_back(&fs[i].Value);
    }
  }
}

// Whether two texts are equal under simple Unicode case folding.
bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    strs::Rune ra = strs::DecodeRune(a), rb = strs::DecodeRune(b);
    // Both mappings are tried because some letters agree in only one: the two small sigmas differ
    // in lower case but share a capital.
    if (ra.r != rb.r && strs::ToLower(ra.r) != strs::ToLower(rb.r) && strs::ToUpper(ra.r) != strs::ToUpper(rb.r))
      return false;
    // Each side advances by its own size, since two case forms of a letter can take different
    // numbers of UTF-8 bytes.
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
  }
  // Leftover text on either side means one is only a prefix of the other, so "hero" and "hero2"
  // differ.
  return a.empty() && b.empty();
}

bool dependsOn(const asset::Entry& e, const AssetID& id) {
  return std::find(e.Deps.begin(), e.Deps.end(), id) != e.Deps.end();
}

}  // namespace refsearch_detail

namespace rsd = refsearch_detail;

std::string Place::String() const {
  std::string out;
  for (const std::string* part : {&Path, &Owner, &Field}) {
    if (part->empty()) continue;
    if (!out.empty()) out += " \u00b7 ";
    out += *part;
  }
  return out;
}

std::string Missing::Label() const {
  if (Buried && !Grave.Path.empty()) return Grave.Path;
  return ID.String();
}

std::string Token(const AssetID& id) { return vntext::FormatValue(vntext::AssetRef(id)); }

void Sort(std::vector<Ref>& refs) {
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
    if (a.Project != b.Project) return a.Project;
    return a.Path < b.Path;
  });
}

std::vector<Ref> Referrers(const Project* project, const Source* source, const AssetID& id) {
  std::vector<Ref> out;
  // A project without a main scene holds the zero id, so a search for zero must not match it.
  if (project != nullptr && !id.IsZero() && project->MainScene == id) out.push_back(rsd::projectRef());
  if (source == nullptr) return out;
  for (const AssetInfo& a : source->Assets()) {
    if (a.ID == id) continue;
    auto e = source->Entry(a.ID);
    if (!e || !rsd::dependsOn(*e, id)) continue;
    out.push_back(Ref{a.ID, a.Path, a.Kind, false});
  }
  Sort(out);
  return out;
}

std::vector<Place> textPlaces(const vntext::Node& root, vntext::ValueKind kind, std::string_view text) {
  std::vector<Place> out;
  std::vector<std::pair<const vntext::Node*, rsd::Scope>> stack;
  // The root goes through enter like any other block, so a root that is itself a node contributes
  // its name and id.
  stack.push_back({&root, rsd::enter(rsd::Scope{}, root)});
  while (!stack.empty()) {
    auto [b, scope] = std::move(stack.back());
    stack.pop_back();
    for (const vntext::Field& f : b->Attrs) rsd::visitValue(f.Value, f.Name, kind, text, scope, out);
    for (const vntext::Field& f : b->Fields) rsd::visitValue(f.Value, f.Name, kind, text, scope, out);
    // The child's scope is fixed here, before its own values are visited, so an override's value
    // already has the overridden property as Owner. Nested blocks come after the attributes and
    // fields of the block holding them.
    for (size_t i = b->Blocks.size(); i-- > 0;) stack.push_back({&b->Blocks[i], rsd::enter(scope, b->Blocks[i])});
  }
  return out;
}

errs::Result<std::vector<Place>> Places(std::string_view bytes, std::string_view name, const AssetID& id) {
  auto doc = vntext::Parse(bytes, name);
  if (!doc) return std::unexpected(doc.error());
  // The comparison is on text, so an id written with upper-case digits in the document is not
  // matched.
  return textPlaces(*doc, vntext::KindAssetRef, id.String());
}

Hit FileHit(const Source* source, const Ref& ref, const AssetID& id) {
  Hit h;
  h.Ref = ref;
  // The place is made up without opening the project file, which is why this works with a null
  // source too.
  if (ref.Project) {
    Place p;
    p.Field = rsd::kMainSceneField;
    h.Places.push_back(std::move(p));
    return h;
  }
  if (source == nullptr) return h;
  auto bytes = ReadFile(source->Abs(ref.Path));
  if (!bytes) {
    // The error stays in this hit with Places empty, so Find carries on with the remaining
    // referrers.
    h.Err = bytes.error();
    return h;
  }
  auto places = Places(*bytes, ref.Path, id);
  if (!places) {
    h.Err = places.error();
    return h;
  }
  h.Places = std::move(*places);
  return h;
}

std::vector<Hit> Find(const Project* project, const Source* source, const AssetID& id) {
  std::vector<Hit> out;
  for (const Ref& r : Referrers(project, source, id)) out.push_back(FileHit(source, r, id));
  return out;
}

bool Known(const Source& source, const AssetID& id) {
  // Zero stands for "no reference", so an unset main scene is not reported as missing.
  if (id.IsZero()) return true;
  if (asset::IsBuiltin(id) && asset::LookupBuiltin(id)) return true;
  if (source.PathOf(id)) return true;
  // The grave is checked before the index, so a buried id that still has an entry counts as
  // missing.
  if (source.Grave(id)) return false;
  return source.Entry(id).has_value();
}

std::vector<Missing> MissingAssets(const Project* project, const Source& source) {
  std::unordered_map<AssetID, Missing> byID;
  // The map has no defined iteration order; this list keeps the order of discovery, which the
  // stable sort at the end preserves among equal labels.
  std::vector<AssetID> order;
  // Known answers are remembered: a popular missing id is asked about once.
  std::unordered_map<AssetID, bool> known;
  auto isKnown = [&](const AssetID& id) {
    auto it = known.find(id);
    if (it != known.end()) return it->second;
    return known[id] = Known(source, id);
  };
  auto add = [&](const AssetID& id, Ref r) {
    auto [it, fresh] = byID.try_emplace(id);
    if (fresh) {
      it->second.ID = id;
      order.push_back(id);
    }
    it->second.Refs.push_back(std::move(r));
  };
  // The project goes first and the assets follow in Path order, so each Refs list already has the
  // order Sort would give.
  if (project != nullptr && !isKnown(project->MainScene)) add(project->MainScene, rsd::projectRef());
  const std::vector<AssetInfo> assets = source.Assets();
  for (const AssetInfo& a : assets) {
    auto e = source.Entry(a.ID);
    if (!e) continue;
    for (const AssetID& dep : e->Deps)
      if (!isKnown(dep)) add(dep, Ref{a.ID, a.Path, a.Kind, false});
  }
  std::vector<Missing> out;
  out.reserve(order.size());
  for (const AssetID& id : order) {
    Missing m = std::move(byID[id]);
    if (auto g = source.Grave(id)) {
      m.Grave = *g;
      m.Buried = true;
      if (!g->Path.empty()) {
        const std::string base = strs::Base(g->Path);
        for (const AssetInfo& a : assets) {
          // Only the file name and kind count, not the folder: a deleted assets/hero.png suggests
          // assets/alt/Hero.png. The first match in Path order wins.
          if (a.Kind != g->Kind || !rsd::equalFold(strs::Base(a.Path), base)) continue;
          m.Suggest = a.ID;
          m.Path = a.Path;
          break;
        }
      }
    }
    out.push_back(std::move(m));
  }
  std::stable_sort(out.begin(), out.end(), [](const Missing& a, const Missing& b) { return a.Label() < b.Label(); });
  return out;
}

std::vector<MissingNode> MissingNodesIn(const vntext::Node& root, std::string_view path) {
  // Existing ids and references are gathered in one pass but compared only afterwards, because a
  // reference may stand before the node it names.
  std::unordered_set<std::string> existing;
  std::vector<std::string> refs;
  std::vector<const vntext::Node*> stack{&root};
  while (!stack.empty()) {
    const vntext::Node* b = stack.back();
    stack.pop_back();
    if (b->Head == "node") {
      existing.insert(b->Label);
      // An instance's nodes are written as its id map, not as node blocks: each "id"
      // entry names the scene id of one node the instance makes.
      for (const vntext::Node& e : b->Blocks) {
        if (e.Head != "id") continue;
        const vntext::Value* v = e.Attr("node");
        if (v == nullptr) v = e.Field("node");
        if (v != nullptr && v->Kind() == vntext::KindNodeRef) existing.emplace(v->Str());
      }
    }
    auto collect = [&](const vntext::Value& v) {
      if (v.Kind() == vntext::KindNodeRef) refs.emplace_back(v.Str());
    };
    for (const vntext::Field& f : b->Fields) rsd::eachValue(f.Value, collect);
    for (const vntext::Field& f : b->Attrs) rsd::eachValue(f.Value, collect);
    for (size_t i = b->Blocks.size(); i-- > 0;) stack.push_back(&b->Blocks[i]);
  }
  std::vector<MissingNode> out;
  std::unordered_set<std::string> handled;
  for (const std::string& text : refs) {
    // One textPlaces call returns every place of a text, so each target is handled once; otherwise
    // two references to the same node would yield four entries.
    if (text.empty() || existing.contains(text) || handled.contains(text)) continue;
    auto id = ids::ParseNodeID(text);
    if (!id || id->IsZero()) continue;
    handled.insert(text);
    // Results are therefore grouped by target, in the order the targets were first collected,
    // rather than strictly by position in the document.
    for (Place& p : textPlaces(root, vntext::KindNodeRef, text))
      out.push_back(MissingNode{std::string(path), p.Node, std::move(p.Path), std::move(p.Owner), std::move(p.Field), *id});
  }
  return out;
}

std::vector<MissingNode> FileMissingNodes(const Source& source, std::string_view path) {
  auto bytes = ReadFile(source.Abs(path));
  // An empty result can thus mean either a failed read or a document with no missing nodes; the
  // caller cannot tell which.
  if (!bytes) return {};
  auto doc = vntext::Parse(*bytes, path);
  if (!doc) return {};
  return MissingNodesIn(*doc, path);
}

std::vector<MissingNode> MissingNodes(const Source& source) {
  std::vector<MissingNode> out;
  for (const AssetInfo& a : source.Assets()) {
    // Kind comes from the index entry, so an asset without one has an empty kind and is skipped
    // whatever its file extension.
    if (a.Kind != "scene" && a.Kind != "prefab") continue;
    auto more = FileMissingNodes(source, a.Path);
    std::move(more.begin(), more.end(), std::back_inserter(out));
  }
  return out;
}

}  // namespace vorn::project::refs
