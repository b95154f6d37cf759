#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vorn/format/vntext/each.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
namespace ids = core::ids;
using errs::F;

namespace reader_detail {

std::optional<scene::Space> parseSpace(std::string_view s) {
  if (s == "2d") return scene::Space::TwoD;
  if (s == "3d") return scene::Space::ThreeD;
  return std::nullopt;
}

// A node reference of a deferred value, mapped to the node the document's id became.
errs::Result<schema::Value> remap(loader& l, const schema::Value& v, const std::string& type,
                                  const std::string& field) {
  switch (v.Kind) {
    case schema::Kind::NodeRef: {
      if (v.Node.IsZero()) return v;
      if (const NodeHandle found = l.docNode(v.Node); !found.IsZero()) {
        schema::Value out = v;
        out.Node = l.scene->IsAlive(found) ? l.scene->ID(found) : NodeID{};
        return out;
      }
      if (!l.scene->Handle(v.Node).IsZero()) return v;  // a node outside the document
      if (l.opts.Strict)
        return std::unexpected(errs::New("sceneio.strict", "node reference does not resolve", F("path", l.path),
                                         F("field", type + "." + field), F("target", v.Node.String())));
      l.report->Unresolved.push_back({{}, {}, v.Node, type, field});
      return v;
    }
    case schema::Kind::List: {
      auto items = std::make_shared<std::vector<schema::Value>>();
      items->reserve(v.Items().size());
      for (const schema::Value& e : v.Items()) {
        auto m = remap(l, e, type, field);
        if (!m) return m;
        items->push_back(std::move(*m));
      }
      schema::Value out = v;
      out.List = std::move(items);
      return out;
    }
    case schema::Kind::Struct: {
      if (!v.Obj) return v;
      auto obj = std::make_shared<schema::Object>();
      obj->Type = v.Obj->Type;
      obj->Fields.reserve(v.Obj->Fields.size());
      for (const schema::Value& e : v.Obj->Fields) {
        auto m = remap(l, e, type, field);
        if (!m) return m;
        obj->Fields.push_back(std::move(*m));
      }
      schema::Value out = v;
      out.Obj = std::move(obj);
      return out;
    }
    default:
      return v;
  }
}

// Steps 2 to 7 of reading a node object: its identity, name, space, creation and
// attributes. The node, or the error that ends the load.
errs::Result<NodeHandle> openNode(loader& l, const vntext::Node& obj, NodeHandle parent) {
  NodeID remembered{}, requested{};
  if (!obj.Label.empty()) {
    auto id = !l.aheadLabel.empty() && obj.Label == l.aheadLabel ? errs::Result<NodeID>(l.aheadID)
                                                                  : ids::ParseNodeID(obj.Label);
    if (id) {
      remembered = *id;
      if (l.opts.KeepIDs) requested = *id;
    } else if (l.opts.KeepIDs) {
      if (l.opts.Strict)
        return std::unexpected(errs::Wrap("sceneio.parse", "malformed node id", id.error(), F("path", l.path)));
      l.report->warn(l.path, obj.Pos, "malformed node id, generating a new one");
    }
  }
  // The attributes a node reads, the first of each name, found in one pass.
  const vntext::Value *nameAttr = nullptr, *spaceAttr = nullptr, *enabledAttr = nullptr, *layersAttr = nullptr,
                      *instanceAttr = nullptr;
  for (const vntext::Field& a : obj.Attrs) {
    // Compared as views: against a C string, each test would measure the literal first.
    const std::string_view n = a.Name;
    const vntext::Value** slot = n == "name"         ? &nameAttr
                                 : n == "space"      ? &spaceAttr
                                 : n == "enabled"    ? &enabledAttr
                                 : n == "layers"     ? &layersAttr
                                 : n == "instanceOf" ? &instanceAttr
                                                     : nullptr;
    if (slot && !*slot) *slot = &a.Value;
  }
  const std::string_view name = nameAttr ? nameAttr->Str() : std::string_view("Node");
  l.scene->Prefetch(parent, name, requested);
  // A second object of the document with the same identity is applied to the first
  // node: said, since its name, components and children silently land on another node.
  if (!requested.IsZero() && !l.docNode(requested).IsZero())
    l.report->warn(l.path, obj.Pos, "duplicate node id " + obj.Label + ", applied to the earlier node of that id");
  scene::Space space = scene::Space::TwoD;
  if (const vntext::Value* sp = spaceAttr) {
    if (auto parsed = parseSpace(sp->Str())) {
      space = *parsed;
    } else if (l.opts.Strict) {
      return std::unexpected(errs::New("sceneio.parse", "unknown node space", F("path", l.path),
                                       F("space", std::string(sp->Str()))));
    } else {
      l.report->warn(l.path, obj.Pos, "unknown node space " + std::string(sp->Str()) + ", loading as 2d");
    }
  }
  auto made = l.scene->CreateIn(parent, name, requested, space);
  if (!made)
    return std::unexpected(errs::Wrap("sceneio.parse", "node cannot be placed under its parent", made.error(),
                                      F("path", l.path), F("node", std::string(name)), F("line", obj.Pos.Line)));
  const NodeHandle h = *made;
  if (h.IsZero()) return std::unexpected(errs::New("sceneio.parse", "cannot create a node", F("path", l.path)));
  l.noteMade(h);
  if (!remembered.IsZero()) l.rememberDoc(remembered, h);

  if (const vntext::Value* en = enabledAttr) l.scene->SetEnabled(h, en->Bool());
  if (const vntext::Value* ly = layersAttr) l.scene->SetLayers(h, uint64_t(ly->AsInt()));
  if (const vntext::Value* io = instanceAttr) {
    if (auto prefab = ids::ParseAssetID(io->Str())) addInstance(*l.scene, h, *prefab, false, true, false);
  }
  return h;
}

}  // namespace reader_detail

namespace transform_detail {

// A number a transform can hold: finite in single precision. NaN, the infinities and
// magnitudes beyond single precision would poison every world transform below the node.
bool finiteSingle(const vntext::Value& v) {
  if (v.Kind() != vntext::KindInt && v.Kind() != vntext::KindFloat) return false;
  const double x = v.AsFloat();
  return std::isfinite(x) && std::fabs(x) <= double(FLT_MAX);
}

// The n numbers of a list field, when it is a list of n numbers a transform can hold.
bool finiteVec(const vntext::Value& v, size_t n, float* out) {
  if (v.Kind() != vntext::KindList || v.List().size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    if (!finiteSingle(v.List()[i])) return false;
    out[i] = float(v.List()[i].AsFloat());
  }
  return true;
}

// The field's numbers (0: a single number) when readable; otherwise the field is noted.
bool transformField(const vntext::Node& obj, std::string_view name, size_t n, float* out,
                    std::vector<const vntext::Field*>* unread) {
  for (const vntext::Field& f : obj.Fields) {
    if (f.Name != name) continue;
    const bool ok = n == 0 ? finiteSingle(f.Value) : finiteVec(f.Value, n, out);
    if (ok && n == 0) out[0] = float(f.Value.AsFloat());
    if (!ok && unread) unread->push_back(&f);
    return ok;
  }
  return false;
}

}  // namespace transform_detail

Transform2D readTransform(const vntext::Node& obj, std::vector<const vntext::Field*>* unread) {
  namespace td = transform_detail;
  Transform2D t = Identity2D;
  float xs[2];
  if (td::transformField(obj, "position", 2, xs, unread)) t.Position = {xs[0], xs[1]};
  if (td::transformField(obj, "rotation", 0, xs, unread)) t.Rotation = xs[0];
  if (td::transformField(obj, "scale", 2, xs, unread)) t.Scale = {xs[0], xs[1]};
  return t;
}

Transform3D readTransform3D(const vntext::Node& obj, std::vector<const vntext::Field*>* unread) {
  namespace td = transform_detail;
  Transform3D t = Identity3D;
  float xs[4];
  if (td::transformField(obj, "position", 3, xs, unread)) t.Position = {xs[0], xs[1], xs[2]};
  if (td::transformField(obj, "rotation", 4, xs, unread)) t.Rotation = {xs[0], xs[1], xs[2], xs[3]};
  if (td::transformField(obj, "scale", 3, xs, unread)) t.Scale = {xs[0], xs[1], xs[2]};
  return t;
}

void warnUnreadTransform(loader& l, const std::vector<const vntext::Field*>& unread) {
  for (const vntext::Field* f : unread)
    l.report->warn(l.path, f->Pos, "transform " + f->Name + " cannot be read as finite numbers, the default is used");
}

errs::Result<vntext::Node> parseDocument(std::string_view bytes, std::string_view path, Report& r) {
  auto root = vntext::Parse(bytes, path);
  if (!root) return std::unexpected(errs::Wrap("sceneio.parse", "cannot parse the document", root.error()));
  return acceptDocument(std::move(*root), path, r);
}

namespace reader_detail {

// The document's version after its head is checked; an error for another head or a
// version newer than this engine reads.
errs::Result<int64_t> headVersion(const vntext::Node& root, std::string_view path) {
  if (root.Head != "scene" && root.Head != "prefab")
    return std::unexpected(errs::New("sceneio.parse", "unexpected document root", F("path", std::string(path)),
                                     F("head", root.Head)));
  const vntext::Value* v = root.Attr("version");
  const int64_t version = v ? integerOf(*v) : 1;
  if (version > 1)
    return std::unexpected(errs::New("sceneio.version", "document was written by a newer engine",
                                     F("path", std::string(path)), F("version", version), F("supported", 1)));
  return version;
}

}  // namespace reader_detail

errs::Result<vntext::Node> acceptDocument(vntext::Node root, std::string_view path, Report& r) {
  auto version = reader_detail::headVersion(root, path);
  if (!version) return std::unexpected(version.error());
  if (*version < 1) {
    if (auto st = Migrate(root, *version, 1); !st) return std::unexpected(st.error());
    r.warn(path, root.Pos, "document was migrated from version " + std::to_string(*version));
  }
  return root;
}

NodeHandle loader::docNode(const NodeID& id) const {
  if (const NodeHandle* h = docNodes.find(id)) return *h;
  if (!sharedIDs) return {};
  const NodeHandle h = scene->Handle(id);
  if (h.IsZero() || h.Index >= docSlots.size() || !docSlots[h.Index]) return {};
  return h;
}

void loader::rememberDoc(const NodeID& id, NodeHandle h) {
  if (sharedIDs && scene->ID(h) == id) {
    // Grown in steps of its length: one slot at a time, a big document resized it per node.
    if (h.Index >= docSlots.size()) docSlots.resize(std::max(size_t(h.Index) + 1, docSlots.size() * 2));
    docSlots[h.Index] = true;
    docNodes.erase(id);  // an earlier object of this identity mapped elsewhere
    return;
  }
  docNodes[id] = h;
}

void setupLoader(loader& l, Scene* scene, const schema::Registry* reg, asset::Resolver* res, Library* lib,
                 LoadOptions opts, Report* report, std::string_view path) {
  l.scene = scene;
  l.reg = reg;
  l.res = res;
  l.given = lib;
  if (!lib) {
    l.own = NewLibrary(reg, res);
    lib = l.own.get();
  }
  l.lib = lib;
  l.opts = opts;
  l.report = report;
  l.path = std::string(path);
}

errs::Status loadNode(loader& l, const vntext::Node& obj, NodeHandle parent) {
  if (obj.Attr("prefab")) return loadInstance(l, obj, parent);
  auto first = reader_detail::openNode(l, obj, parent);
  if (!first) return std::unexpected(first.error());

  // Child objects are read in document order; child nodes go on the stack and are read
  // in full before the next object of their parent. The stack is the loader's: this read
  // keeps to the part above the length it found, and leaves it so on every way out.
  std::vector<loader::frame>& stack = l.frames;
  const size_t base = stack.size();
  struct truncate {
    std::vector<loader::frame>& v;
    size_t n;
    ~truncate() { v.resize(n); }
  } restore{stack, base};
  stack.push_back({&obj, *first, 0});
  while (stack.size() > base) {
    loader::frame& f = stack.back();
    if (f.next == f.obj->Blocks.size()) {
      stack.pop_back();
      continue;
    }
    const vntext::Node& child = f.obj->Blocks[f.next++];
    const NodeHandle h = f.h;
    const std::string_view head = child.Head;
    if (head == "component") {
      if (auto st = loadComponent(l, h, child); !st) return st;
    } else if (head == "transform") {
      if (l.scene->Space(h) == scene::Space::ThreeD)
        l.report->warn(l.path, child.Pos, "2d transform on a 3d node is ignored");
      else {
        std::vector<const vntext::Field*> unread;
        l.scene->SetLocal(h, readTransform(child, &unread));
        warnUnreadTransform(l, unread);
      }
    } else if (head == "transform3d") {
      if (l.scene->Space(h) != scene::Space::ThreeD)
        l.report->warn(l.path, child.Pos, "3d transform on a 2d node is ignored");
      else {
        std::vector<const vntext::Field*> unread;
        l.scene->SetLocal3D(h, readTransform3D(child, &unread));
        warnUnreadTransform(l, unread);
      }
    } else if (head == "node") {
      if (child.Attr("prefab")) {
        if (auto st = loadInstance(l, child, h); !st) return st;
        continue;
      }
      auto c = reader_detail::openNode(l, child, h);
      if (!c) return std::unexpected(c.error());
      stack.push_back({&child, *c, 0});  // f is not used after this
    } else {
      l.report->warn(l.path, child.Pos, "unknown block " + child.Head);
    }
  }
  return {};
}

namespace reader_detail {

// The field of that name. Documents list fields in declaration order, a few left out, so
// the next few declared ones are compared before the name is hashed; `next` moves past
// the field found.
const schema::FieldDescriptor* declaredNear(const schema::TypeDescriptor& t, std::string_view name, size_t& next) {
  constexpr size_t kLookahead = 4;
  const size_t end = std::min(t.Fields.size(), next + kLookahead);
  for (size_t i = next; i < end; ++i) {
    if (t.Fields[i].Name == name) {
      next = i + 1;
      return &t.Fields[i];
    }
  }
  const schema::FieldDescriptor* f = t.Field(name);
  if (f) next = size_t(f - t.Fields.data()) + 1;
  return f;
}

}  // namespace reader_detail

errs::Status loadComponent(loader& l, NodeHandle h, const vntext::Node& obj) {
  const schema::TypeDescriptor* t = l.reg->ByName(obj.Label);
  if (!t) {
    if (l.opts.Strict)
      return std::unexpected(
          errs::New("sceneio.strict", "unknown component type", F("path", l.path), F("type", obj.Label)));
    storeUnknown(l, h, obj);
    l.report->unknown(obj.Label, obj.Pos);
    return {};
  }
  bool checking = false;
  if (t->CheckedLiterals && (l.opts.CheckLiterals || l.opts.Strict)) {
    if (auto st = ValidatePresetFields(*l.reg, *t, obj); !st) {
      return std::unexpected(errs::Plain(std::string(l.scene->Name(h)) + " (" + l.scene->ID(h).String() +
                                             "): " + st.error().Text(),
                                         st.error()));
    }
    checking = true;
  }
  if (t->ID == ScriptTypeID) return loadScripts(l, h, obj);

  const scene::Space space = l.scene->Space(h);
  if ((t->Space == schema::SpaceKind::TwoD && space == scene::Space::ThreeD) ||
      (t->Space == schema::SpaceKind::ThreeD && space != scene::Space::ThreeD)) {
    l.report->warn(l.path, obj.Pos,
                   "component " + t->FullName + " expects a " + std::string(schema::String(t->Space)) + " node");
  }
  auto rec = l.scene->AddByType(h, t->ID);
  if (!rec) return std::unexpected(rec.error());
  if (t->Default) {
    if (std::shared_ptr<void> def = t->Default()) {
      if (t->CloneInto)
        t->CloneInto(*rec, def.get());
      else if (t->Copy)
        t->Copy(*rec, def.get());
    }
  }

  size_t next = 0;  // where the field after the last one read is declared
  for (const vntext::Field& fld : obj.Fields) {
    const schema::FieldDescriptor* f = reader_detail::declaredNear(*t, fld.Name, next);
    if (!f) {
      l.report->warn(l.path, fld.Pos, "unknown field " + obj.Label + "." + fld.Name);
      continue;
    }
    auto v = convert(l.ctx(), *f, fld.Value);
    errs::Error err;
    if (!v) {
      err = v.error();
    } else if (hasNodes(*v)) {
      l.deferred.push_back({h, t->ID, f->ID, {}, std::move(*v), obj.Label, f->Name});
      continue;
    } else if (auto st = f->Set(*rec, *v); !st) {
      err = st.error();
    }
    if (!err) continue;
    if (l.opts.Strict || checking) return std::unexpected(err);
    l.report->warn(l.path, fld.Pos, err.Text());
  }
  return {};
}

void storeUnknown(loader& l, NodeHandle h, const vntext::Node& obj) {
  Unknown* u = Add<Unknown>(*l.scene, h);
  if (!u) return;
  const vntext::Value* v = obj.Attr("version");
  const int64_t version = v ? integerOf(*v) : 1;
  if (!u->Components) u->Components.emplace();
  u->Components->push_back({obj.Label, version, cloneFields(obj.Fields), cloneNodes(obj.Blocks)});
}

errs::Status resolveDeferred(loader& l) {
  for (deferredRef& d : l.deferred) {
    auto v = reader_detail::remap(l, d.value, d.name, d.fname);
    if (!v) return std::unexpected(v.error());
    if (!d.script.empty()) {
      auto* sc = Get<scriptcomp::ScriptComponent>(*l.scene, d.node);
      if (!sc || !sc->Attachments) continue;
      const int64_t i = sc->Index(d.script);
      if (i < 0) continue;
      (*sc->Attachments)[size_t(i)].Props.Set(d.fname, std::move(*v));
      continue;
    }
    if (auto st = l.scene->SetProperty(d.node, d.typeID, d.field, *v); !st)
      l.report->warn(l.path, {}, st.error().Text());
  }
  l.deferred.clear();
  return {};
}

namespace reader_detail {

// The scene's default space from the document root's attribute.
void applySpace(Scene& s, const vntext::Node& root, std::string_view path, Report& r) {
  const vntext::Value* sp = root.Attr("space");
  if (!sp) return;
  if (auto parsed = parseSpace(sp->Str())) {
    s.SetDefaultSpace(*parsed);
  } else {
    r.warn(path, root.Pos, "unknown scene space " + std::string(sp->Str()));
    s.SetDefaultSpace(scene::Space::TwoD);
  }
}

// Text the caller gave up: the pages the reader has passed go back to the system in
// steps, so the text shrinks while the scene made of it grows.
class spentText {
 public:
  spentText(char* base, size_t size) : base_(base), size_(size) {}
  void passed(size_t offset) {
    offset = std::min(offset, size_);
    if (offset - given_ < kStep) return;
    giveBack(offset);
  }
  // The reader is done: the rest goes back too, before the scene's last tables (its
  // order, the world matrices) are made.
  void finished() {
    if (size_ > given_) giveBack(size_);
  }

 private:
  void giveBack(size_t offset) {
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Whole pages only: the first and last may share bytes with other allocations. A step
    // starts where the last one's pages ended, so the page a step ended in goes with the next.
    const uintptr_t from = doneTo_ ? doneTo_ : (uintptr_t(base_) + page - 1) & ~(page - 1);
    const uintptr_t to = uintptr_t(base_ + offset) & ~(page - 1);
    if (to > from) {
      (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);  // advice: on failure the pages stay
      doneTo_ = to;
    }
    given_ = offset;
  }

  static constexpr size_t kStep = size_t(1) << 20;
  char* base_;
  size_t size_;
  size_t given_ = 0;
  uintptr_t doneTo_ = 0;  // the end of the pages given back so far
};

// Loads each node of a whole document as soon as the parser has read it, so a big scene
// never exists as a whole text tree beside the scene built from it. A document older
// than this engine is migrated as a whole tree: the sink stops at its head for that.
class streamLoad final : public vntext::ObjectSink {
 public:
  streamLoad(loader& l, Scene& s, NodeHandle parent, std::string_view path, Report& r)
      : l_(l), s_(s), parent_(parent), path_(path), r_(r) {}

  errs::Status Head(const vntext::Node& root) override {
    auto version = headVersion(root, path_);
    if (!version) return fail(version.error());
    if (*version < 1) {
      Older = true;
      return fail(errs::New("sceneio.migrate", "the document is migrated whole"));
    }
    applySpace(s_, root, path_, r_);
    return {};
  }
  errs::Status Child(vntext::Node& child) override {
    if (child.Head != "node") return {};
    if (auto st = loadNode(l_, child, parent_); !st) return fail(st.error());
    return {};
  }
  void Passed(size_t offset) override {
    if (Spend) Spend->passed(offset);
    ahead(offset);
  }

  errs::Error Own;     // the load's own error, as opposed to the text's
  bool Older = false;  // stopped at the head of a document that needs migrating
  spentText* Spend = nullptr;  // the text's pages to give back as the reader passes them
  std::string_view Text;       // the document, read ahead of the parser for the next identity

 private:
  errs::Status fail(errs::Error e) {
    Own = e;
    return std::unexpected(std::move(e));
  }
  // When the text at the offset opens a node with an identity (node "…"), the scene's
  // identity index is asked for its line while the parser reads that node: the lookup
  // for a new identity is a miss of the cache in a big scene, met as soon as the node is
  // made. A hint only: nothing is read that the parser does not read too.
  void ahead(size_t offset) {
    if (!l_.opts.KeepIDs || offset >= Text.size()) return;
    std::string_view t = Text.substr(offset);
    if (!t.starts_with("node")) return;
    t.remove_prefix(4);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i == 0 || i >= t.size() || t[i] != '"') return;
    t.remove_prefix(i + 1);
    const size_t end = t.substr(0, 64).find('"');
    if (end == std::string_view::npos) return;
    const std::string_view label = t.substr(0, end);
    auto id = ids::ParseNodeID(label);
    if (!id) return;
    s_.PrefetchID(*id);
    l_.aheadLabel.assign(label);
    l_.aheadID = *id;
  }
  loader& l_;
  Scene& s_;
  NodeHandle parent_;
  std::string_view path_;
  Report& r_;
};

// The document's nodes from its parsed tree, or from its bytes when parsed is null.
LoadedInto loadInto(Scene& s, NodeHandle parent, std::string_view bytes, vntext::Node* parsed, std::string_view path,
                    bool whole, LoadOptions opts, Library* lib, spentText* spend = nullptr) {
  LoadedInto out;
  loader l;
  setupLoader(l, &s, s.Registry(), s.Resolver(), lib, opts, &out.Report, path);
  l.sharedIDs = whole;     // a whole document goes into a new scene
  l.keepCreated = !whole;  // whose callers do not ask for the list of its nodes
  auto fail = [&](errs::Error e) {
    out.Err = std::move(e);
    return std::move(out);
  };
  // A whole document read from bytes goes into a new scene, which a failure discards, so
  // its nodes may be built while the text is still being read. A fragment loaded into a
  // living scene is read whole first, so a fault of its text leaves the scene as it was.
  bool streamed = false;
  if (!parsed && whole) {
    streamLoad sink(l, s, parent, path, out.Report);
    sink.Spend = spend;
    sink.Text = bytes;
    auto root = vntext::ParseEach(bytes, path, sink);
    if (root) {
      streamed = true;
      if (spend) spend->finished();
    } else if (!sink.Older) {
      if (sink.Own) return fail(sink.Own);
      return fail(errs::Wrap("sceneio.parse", "cannot parse the document", root.error()));
    }
  }
  if (!streamed) {
    auto root = parsed ? acceptDocument(std::move(*parsed), path, out.Report) : parseDocument(bytes, path, out.Report);
    if (!root) return fail(root.error());
    if (whole) applySpace(s, *root, path, out.Report);
    for (const vntext::Node& child : root->Blocks) {
      if (child.Head != "node") continue;
      if (auto st = loadNode(l, child, parent); !st) return fail(st.error());
    }
  }
  if (auto st = resolveDeferred(l); !st) return fail(st.error());
  s.Flush();
  s.UpdateTransforms();
  out.Created = std::move(l.created);
  return out;
}

// How many lines of the text start (after blanks) with the word "node": about the nodes
// a whole document makes, so a new scene sizes its per-node tables once instead of
// doubling them (which leaves up to half of each unused and holds both copies while it
// grows). Prefab instances add nodes of their own; the tables still grow for those.
int64_t nodeLines(std::string_view text) {
  int64_t n = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (end - p > 4 && p[0] == 'n' && p[1] == 'o' && p[2] == 'd' && p[3] == 'e' && (p[4] == ' ' || p[4] == '\t')) ++n;
    const void* nl = std::memchr(p, '\n', size_t(end - p));
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
  }
  return n;
}

}  // namespace reader_detail

Loaded Load(std::string_view bytes, std::string_view path, std::shared_ptr<Types> types, asset::Resolver* res,
            LoadOptions opts, Library* lib) {
  // The root and the document's nodes; small documents keep the default room.
  const int64_t room = std::max<int64_t>(1024, reader_detail::nodeLines(bytes) + 1);
  std::unique_ptr<Scene> s = scene::New(std::move(types), res, room);
  LoadedInto r = reader_detail::loadInto(*s, s->Root(), bytes, nullptr, path, true, opts, lib);
  Loaded out{nullptr, std::move(r.Report), r.Err};
  if (!r.Err) out.Scene = std::move(s);
  return out;
}

Loaded LoadSpending(std::span<char> bytes, std::string_view path, std::shared_ptr<Types> types, asset::Resolver* res,
                    LoadOptions opts, Library* lib) {
  const std::string_view text(bytes.data(), bytes.size());
  const int64_t room = std::max<int64_t>(1024, reader_detail::nodeLines(text) + 1);
  std::unique_ptr<Scene> s = scene::New(std::move(types), res, room);
  reader_detail::spentText spend(bytes.data(), bytes.size());
  LoadedInto r = reader_detail::loadInto(*s, s->Root(), text, nullptr, path, true, opts, lib, &spend);
  Loaded out{nullptr, std::move(r.Report), r.Err};
  if (!r.Err) out.Scene = std::move(s);
  return out;
}

Loaded LoadParsed(vntext::Node root, std::string_view path, std::shared_ptr<Types> types, asset::Resolver* res,
                  LoadOptions opts, Library* lib) {
  std::unique_ptr<Scene> s = scene::New(std::move(types), res);
  LoadedInto r = reader_detail::loadInto(*s, s->Root(), {}, &root, path, true, opts, lib);
  Loaded out{nullptr, std::move(r.Report), r.Err};
  if (!r.Err) out.Scene = std::move(s);
  return out;
}

LoadedInto LoadInto(Scene& s, NodeHandle parent, std::string_view bytes, std::string_view path, LoadOptions opts,
                    Library* lib) {
  return reader_detail::loadInto(s, parent.IsZero() ? s.Root() : parent, bytes, nullptr, path, false, opts, lib);
}

}  // namespace vorn::scene::sceneio
