// Position lookup and hover: the identifier at an offset with the syntax nodes around it,
// the declarations of struct fields, and the hover text of whatever lies under the caret.
#include <algorithm>

#include "vorn/script/langsvc/internal.hpp"

namespace vorn::script::langsvc {

namespace manifest = vorn::script::bind::manifest;

// Finds the identifier that touches off, with its ancestors; the hit keeps a null id and an empty
// chain when there is none. Both ends of a span count, so a caret right behind a name still finds
// it.
identHit identAt(ast::File* f, uint32_t off) {
  identHit best;
  // 0 means nothing found, 1 a name that ends at off, 2 a name that holds off. For a name spanning
  // 4 to 7, offsets 4 to 6 give 2, offset 7 gives 1 and offset 8 does not reach it.
  int quality = 0;
  // Pre-order with an explicit stack: a deeply nested expression cannot overflow the call
  // stack. The chain holds the ancestors of the node being visited.
  std::vector<std::pair<ast::Node*, size_t>> stack;
  std::vector<ast::Node*> chain;
  std::vector<ast::Node*> kids;
  if (f != nullptr) stack.emplace_back(f, 0);
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    const source::Span sp = n->Span();
    // Dropping a node drops its whole subtree, so an identifier is reached only through ancestors
    // whose spans also touch off.
    if (off < sp.Start || off > sp.End) continue;
    // The chain may still hold nodes from a sibling's finished subtree. Cutting it to this node's
    // depth leaves exactly its ancestors, and must happen before the chain is copied or extended.
    chain.resize(depth);
    if (auto* id = ast::As<ast::Ident>(n); id != nullptr && id->Name != "_" && sp.Start < sp.End) {
      const int q = off < sp.End ? 2 : 1;
      // Strictly greater: among equally good names the first visited stays.
      if (q > quality) {
        quality = q;
        best.id = id;
        best.chain = chain;
      }
    }
    chain.push_back(n);
    kids.clear();
    if (auto* file = ast::As<ast::File>(n)) {
      // The declarations lie in source order: only those around the offset are entered,
      // found by bisection, so a query costs no walk over a file's every declaration.
      kids.push_back(file->Package);
      for (ast::Import* imp : file->Imports) kids.push_back(imp);
      // A declaration ending exactly at off is kept, and the loop below stops at the first one
      // starting after it. With declarations at 0 to 10 and 10 to 20, offset 10 enters both.
      auto first = std::partition_point(file->Decls.begin(), file->Decls.end(),
                                        [&](const ast::Decl* d) { return d->Span().End < off; });
      for (auto it = first; it != file->Decls.end() && (*it)->Span().Start <= off; ++it) kids.push_back(*it);
    } else {
      ast::ForEachChild(n, [](void* ctx, ast::Node* c) { static_cast<std::vector<ast::Node*>*>(ctx)->push_back(c); }, &kids);
    }
    // Pushed in reverse so that the first child is popped first. Null children are left out here,
    // which is why the loop above can use n unchecked.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (*it != nullptr) stack.emplace_back(*it, depth + 1);
  }
  return best;
}

std::optional<fieldKey> selectedField(const checker::Analysis& a, const ast::SelectorExpr* sel) {
  auto it = a.Selections.find(sel);
  if (sel == nullptr || it == a.Selections.end() || it->second.Kind != checker::SelField) return std::nullopt;
  return fieldKey{a.TypeOf(sel->X), it->second.Field.Name};
}

namespace langsvchover {

// Every package-level struct declaration with its type, in package order.
template <class F>
ast::StructDecl* findStruct(const checker::Analysis& a, F&& match) {
  // Stops at the first struct that match accepts; packages without a resolved scope are passed
  // over.
  for (const std::string& pkg : a.Order) {
    auto it = a.Packages.find(pkg);
    if (it == a.Packages.end() || it->second == nullptr || it->second->Res == nullptr || !it->second->Res->Scope) continue;
    for (const auto& obj : it->second->Res->Scope->Objects()) {
      auto* sd = ast::As<ast::StructDecl>(obj->Decl);
      if (sd != nullptr && obj->Type != nullptr && match(*obj, *sd)) return sd;
    }
  }
  return nullptr;
}

std::string componentDoc(SnapRef s, const abi::Component* c) {
  const manifest::Component* mc = c != nullptr ? manifest::FindComponent(s.Docs.get(), c->Name) : nullptr;
  return mc != nullptr ? mc->Doc : std::string();
}

// Returns a reference, not a copy: the empty list is static and outlives the call, while a present
// list lives only as long as v.
const std::vector<std::string>& namesOr(const std::optional<std::vector<std::string>>& v) {
  static const std::vector<std::string> none;
  return v ? *v : none;
}

std::optional<Hover> callHover(SnapRef s, const checker::Call& c) {
  const checker::Analysis& a = *s.Analysis;
  const manifest::Manifest* m = s.Docs.get();
  switch (c.Kind) {
    case checker::CallHost: {
      auto d = manifest::FuncDoc(m, c.Module, c.Name);
      // Types come from the checked signature, parameter names and text from the documentation. An
      // undocumented function still gets a hover, with an empty name list and no text.
      return Hover{hostSig("func " + c.Module + "." + c.Name, c.Sig, d ? d->Params : namesOr({})),
                   d ? hostDoc(d->Doc, d->Example) : std::string(), c.Module + "." + c.Name, {}};
    }
    case checker::CallHostMethod: {
      const types::Type* recv = a.TypeOf(c.Recv);
      // Documentation of built-in methods is looked up by ABI kind, so the receiver's type is
      // converted first; the signature still shows the script type's name.
      const abi::Kind k = types::ToABI(recv).Kind;
      auto d = manifest::MethodDoc(m, k, c.Name);
      return Hover{hostSig("func (" + typeName(recv) + ") " + c.Name, c.Sig, d ? d->Params : namesOr({})),
                   d ? hostDoc(d->Doc, d->Example) : std::string(), "vorn/builtin." + abi::String(k) + "." + c.Name, {}};
    }
    case checker::CallGetComponent:
      if (!c.Component) return std::nullopt;
      // Name "N" with Short "S" reads "func (NodeRef) Get<N>() ComponentRef<S>".
      return Hover{"func (NodeRef) Get<" + c.Component->Name + ">() ComponentRef<" + c.Component->Short + ">",
                   componentDoc(s, c.Component.get()), c.Component->Name, {}};
    case checker::CallHasComponent:
      if (!c.Component) return std::nullopt;
      return Hover{"func (NodeRef) Has<" + c.Component->Name + ">() bool", componentDoc(s, c.Component.get()),
                   c.Component->Name, {}};
    case checker::CallComponentMethod: {
      if (!c.Component) return std::nullopt;
      auto d = manifest::CompMethodDoc(m, c.Component->Name, c.Name);
      return Hover{hostSig("func (" + c.Component->Short + ") " + c.Name, c.Sig, d ? d->Params : namesOr({})),
                   d ? hostDoc(d->Doc, d->Example) : std::string(), c.Component->Name + "." + c.Name, {}};
    }
    // No answer here lets hoverMember go on to the selection.
    default: return std::nullopt;
  }
}

}  // namespace langsvchover

// The owner is compared by address, so the key must carry the very type object the declaration
// produced. A struct that no analysed package declares gives null.
ast::Field* fieldDecl(const checker::Analysis& a, const fieldKey& k) {
  if (k.owner == nullptr) return nullptr;
  ast::StructDecl* sd = langsvchover::findStruct(
      a, [&](const resolver::Object& o, const ast::StructDecl&) { return o.Type == k.owner && k.owner->Field(k.name); });
  if (sd == nullptr) return nullptr;
  for (ast::Field* fl : sd->Fields)
    if (fl->Name != nullptr && fl->Name->Name == k.name) return fl;
  return nullptr;
}

// The reverse of fieldDecl: it goes from a field's object to its key. Fields are matched by syntax
// node, so equal names in two structs stay apart.
std::optional<fieldKey> structField(const checker::Analysis& a, const resolver::Object& o) {
  const auto* node = ast::As<ast::Field>(o.Decl);
  if (o.Kind != resolver::ObjField || node == nullptr) return std::nullopt;
  const types::Type* owner = nullptr;
  langsvchover::findStruct(a, [&](const resolver::Object& obj, const ast::StructDecl& sd) {
    for (const ast::Field* fl : sd.Fields)
      if (fl == node) {
        // findStruct returns only the syntax node, so the type is caught through the capture.
        owner = obj.Type;
        return true;
      }
    return false;
  });
  if (owner == nullptr || owner->Field(o.Name) == nullptr) return std::nullopt;
  return fieldKey{owner, o.Name};
}

// Covers names that objectOf could not resolve. Its hovers leave Span empty; HoverIn fills it in.
std::optional<Hover> hoverMember(SnapRef s, const identHit& hit) {
  const checker::Analysis& a = *s.Analysis;
  const auto& chain = hit.chain;
  if (chain.empty()) return std::nullopt;
  ast::Node* parent = chain.back();
  // In a.b(c) the name b has the selector as parent and the call as grandparent; in Get<N>() the
  // type argument N likewise sits two levels below the call.
  ast::Node* grand = chain.size() >= 2 ? chain[chain.size() - 2] : nullptr;
  const checker::Call* gcall = nullptr;
  if (auto* call = ast::As<ast::CallExpr>(grand))
    if (auto it = a.Calls.find(call); it != a.Calls.end()) gcall = &it->second;

  if (auto* nt = ast::As<ast::NamedType>(parent); nt != nullptr && nt->Name == hit.id && gcall != nullptr &&
                                                 (gcall->Kind == checker::CallGetComponent ||
                                                  gcall->Kind == checker::CallHasComponent) && gcall->Component) {
    const abi::Component& c = *gcall->Component;
    return Hover{"component " + c.Name, langsvchover::componentDoc(s, &c), c.Name, {}};
  }
  auto* sel = ast::As<ast::SelectorExpr>(parent);
  if (sel == nullptr || sel->Sel != hit.id) return std::nullopt;
  // The selector must be the callee: in f(a.b) the call is also the grandparent of b, but b must
  // not show the hover of f.
  if (gcall != nullptr && static_cast<ast::CallExpr*>(grand)->Fun == sel) {
    if (auto h = asyncCallHover(s, *gcall)) return h;
    if (auto h = langsvchover::callHover(s, *gcall)) return h;
  }
  const std::string name(hit.id->Name);
  if (auto it = a.Selections.find(sel); it != a.Selections.end()) {
    const checker::Selection& sn = it->second;
    switch (sn.Kind) {
      case checker::SelField:
      case checker::SelLane: {
        std::string doc;
        // A vector lane has no declaration to take documentation from, so only true fields are
        // looked up.
        if (sn.Kind == checker::SelField)
          if (ast::Field* fd = fieldDecl(a, fieldKey{a.TypeOf(sel->X), sn.Field.Name})) doc = std::string(fd->Doc);
        return Hover{"field " + sn.Field.Name + " " + typeName(sn.Field.Type), std::move(doc), {}, {}};
      }
      case checker::SelEnum: return Hover{"const " + name + " = " + std::to_string(sn.Value), {}, {}, {}};
      case checker::SelComponent: {
        if (sn.Comp == nullptr) return std::nullopt;
        const types::Type* ot = a.TypeOf(sel->X);
        std::string comp = ot->Kind == types::Kind::ComponentRef && ot->Component ? ot->Component->Name : std::string();
        std::string doc;
        if (const manifest::Component* mc = manifest::FindComponent(s.Docs.get(), comp))
          if (auto mf = mc->Field(name)) doc = mf->Doc;
        return Hover{"field " + name + " " + abiType(sn.Comp->Type), std::move(doc), comp + "." + name, {}};
      }
      case checker::SelHostConst: {
        // The import's target path, not the name written before the dot, keys both the constant
        // table and the documentation.
        const std::string module = sn.Object != nullptr ? sn.Object->Target : std::string();
        const abi::Const* c = a.Surface != nullptr ? a.Surface->Const(module, name) : nullptr;
        if (c == nullptr) return std::nullopt;
        auto d = manifest::ConstDoc(s.Docs.get(), module, name);
        return Hover{"const " + module + "." + name + " " + abiType(c->Type) + " = " + constValue(*c),
                     d ? d->Doc : std::string(), module + "." + name, {}};
      }
      case checker::SelScriptSignal:
        if (sn.Signal == nullptr) return std::nullopt;
        return Hover{"signal " + sn.Signal->Name + paramsText(*sn.Signal),
                     sn.Signal->Decl != nullptr ? std::string(sn.Signal->Decl->Doc) : std::string(), {}, {}};
      default: return std::nullopt;
    }
  }
  const types::Type* t = a.TypeOf(sel);
  // Every case above returns, so this runs only for a selector with no recorded selection, such as
  // one naming a host struct type.
  if (t->Kind == types::Kind::Struct && t->Host)
    if (auto def = s.Bindings->Struct(t->Pkg, t->Local)) {
      auto d = manifest::StructDoc(s.Docs.get(), t->Pkg, t->Local);
      return Hover{structDecl(*def), d ? d->Doc : std::string(), t->Pkg + "." + t->Local, {}};
    }
  return std::nullopt;
}

// Tries the resolved object, then a member, then an attribute, and last the keyword page, which
// also serves offsets with no identifier.
std::optional<Hover> Service::HoverIn(const Snap& sp, source::FileID file, uint32_t off) const {
  if (!sp || !sp->Analysis) return std::nullopt;
  // A reference into the snapshot; the caller's sp keeps it alive during the call.
  SnapRef s = *sp;
  ast::File* f = fileTree(s, file);
  if (f == nullptr) return std::nullopt;
  const identHit hit = identAt(f, off);
  if (hit.id != nullptr) {
    if (const resolver::Object* o = objectOf(*s.Analysis, hit.id))
      return langsvc::Hover{describe(*o), objectDoc(s, *o), objectRef(s, *o), hit.id->Sp};
    if (auto h = hoverMember(s, hit)) {
      h->Span = hit.id->Sp;
      return h;
    }
    if (auto* at = ast::As<ast::Attr>(hit.chain.empty() ? nullptr : hit.chain.back()); at != nullptr && at->Name == hit.id) {
      // Attribute pages are keyed with the sign: the name export looks up "@export" and gets the
      // reference "key:@export".
      const std::string key = "@" + std::string(hit.id->Name);
      if (std::string doc = docKey(s, key); !doc.empty()) return langsvc::Hover{key, std::move(doc), "key:" + key, hit.id->Sp};
    }
  }
  return keywordHover(s, file, off);
}

// The temporary snapshot from Latest lives until HoverIn has returned, so a Refresh meanwhile
// cannot free it.
std::optional<Hover> Service::Hover(source::FileID file, uint32_t off) const { return HoverIn(Latest(), file, off); }

}  // namespace vorn::script::langsvc
