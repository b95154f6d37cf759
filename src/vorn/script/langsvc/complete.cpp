// Code completion: the context at the caret from a fresh lexing of the file, then the
// names that fit it from the analysis, the host table and the documentation manifest,
// filtered by the typed prefix and ordered by tier.
#include <algorithm>

#include "vorn/i18n/i18n.hpp"
#include "vorn/script/langsvc/internal.hpp"
#include "vorn/script/lexer/lexer.hpp"

namespace vorn::script::langsvc {

namespace manifest = vorn::script::bind::manifest;
using token::Kind;

// ---- the collector ----

void collector::add(Item it) {
  // The first item with a label wins, so producers add the nearest names first: a local x added at
  // rank 0 hides a package-level x that comes later at rank 2. A label is marked as seen after it
  // has passed the prefix test.
  if (seen.contains(it.Label)) return;
  // The length test comes first so that substr yields as many bytes as the prefix has. Case is
  // ignored here, so "up" accepts "Update", and an empty prefix accepts everything.
  if (it.Label.size() < prefix.size() || !equalFold(std::string_view(it.Label).substr(0, prefix.size()), prefix)) return;
  seen.insert(it.Label);
  // Replaces the 0 that item() put there with the collector's current rank; a producer must
  // therefore set c.rank before it adds a group.
  it.rank = rank;
  if (it.Insert.empty()) it.Insert = it.Label;
  items.push_back(std::move(it));
}

// Labels that match the prefix in exact case come first, then lower ranks, then byte order of the
// label. With the prefix "re", the keyword "return" at rank 4 comes before a method "Ready" at
// rank 1, because "Ready" matches only when case is ignored. With an empty prefix the first test
// ties and rank decides.
std::vector<Item> collector::sorted() const {
  std::vector<Item> out = items;
  std::stable_sort(out.begin(), out.end(), [&](const Item& a, const Item& b) {
    const bool ea = a.Label.starts_with(prefix), eb = b.Label.starts_with(prefix);
    if (ea != eb) return ea;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.Label < b.Label;
  });
  return out;
}

namespace langsvccomplete {

Item item(std::string label, std::string detail, std::string doc, ItemKind kind, std::string insert = {}) {
  return Item{std::move(label), std::move(detail), std::move(doc), kind, std::move(insert), 0};
}

// detail is the default text for the message key. The ${1:...} and $0 marks in insert are handed
// on to the item unexpanded.
struct snippet {
  const char* label;
  const char* key;  // of the detail's message
  const char* detail;
  const char* insert;
};

// Offered inside a script but outside its functions. The inserted text expects a caret one tab
// deep: its body lines carry two tabs and its closing brace one.
const snippet scriptBody[] = {
    {"Ready", "editor.scripteditor.snippet.lifecycle", "lifecycle method", "func Ready() {\n\t\t${1}\n\t}"},
    {"Update", "editor.scripteditor.snippet.lifecycle", "lifecycle method", "func Update(dt float) {\n\t\t${1}\n\t}"},
    {"FixedUpdate", "editor.scripteditor.snippet.lifecycle", "lifecycle method", "func FixedUpdate(dt float) {\n\t\t${1}\n\t}"},
    {"Reloaded", "editor.scripteditor.snippet.lifecycle", "lifecycle method", "func Reloaded() {\n\t\t${1}\n\t}"},
    {"coroutine", "editor.scripteditor.snippet.coroutine", "coroutine method", "func ${1:Name}() coroutine {\n\t\t${2}\n\t}"},
    {"signal", "editor.scripteditor.snippet.signal", "signal declaration", "signal ${1:Name}(${2})"},
    {"export", "editor.scripteditor.snippet.export", "@export var field", "@export var ${1:Name} ${2:float}"},
    {"pause", "editor.scripteditor.snippet.pause", "@pause script attribute", "@pause(\"${1:always}\")"},
};

// Offered outside scripts and functions. The labels are keywords as well; scope() adds snippets
// before keywords, so the snippet is the one that stays.
const snippet topLevel[] = {
    {"script", "editor.scripteditor.snippet.script", "script type with Update", "script $0 {\n\tfunc Update(dt float) {\n\t}\n}"},
    {"enum", "editor.scripteditor.snippet.enum", "enum declaration", "enum $0 {\n}"},
    {"type", "editor.scripteditor.snippet.struct", "struct declaration", "type $0 struct {\n}"},
};

const char* const keywords[] = {"if",    "else",  "for",    "switch", "case",  "default", "return", "break",
                                "continue", "var", "const",  "func",   "type",  "struct",  "enum",   "script",
                                "import", "true",  "false",  "nil",    "yield", "signal",  "coroutine", "start"};

// Whether a node contains the offset: blocks strictly inside their braces, other nodes
// with both ends included.
bool inside(const ast::Node* n, uint32_t off) {
  if (n == nullptr) return false;
  const source::Span sp = n->Span();
  // A block spanning 10 to 20 contains offsets 11 to 19, while another node with that span also
  // contains 10 and 20. A caret just before an opening brace or just after a closing one is thus
  // outside the block.
  if (n->Tag() == ast::NodeTag::BlockStmt) return sp.Start < off && off < sp.End;
  return sp.Start <= off && off <= sp.End;
}

// The caret's position after stepping back over spaces and tabs from off.
uint32_t backOverBlanks(std::string_view text, uint32_t off) {
  while (off > 0 && off <= text.size() && (text[off - 1] == ' ' || text[off - 1] == '\t')) --off;
  return off;
}

// Adds the host methods of one receiver kind. A method without a manifest entry is still offered,
// with no parameter names and no documentation. The inserted text ends at the opening parenthesis
// so that the arguments can be typed next.
void hostMethods(collector& c, SnapRef s, abi::Kind recv) {
  for (const auto& m : s.Bindings->MethodList()) {
    if (m.Recv != recv) continue;
    auto doc = manifest::MethodDoc(s.Docs.get(), recv, m.Name);
    c.add(item(m.Name, hostSig("", m.Sig, doc ? doc->Params : std::vector<std::string>{}),
               doc ? hostDoc(doc->Doc, doc->Example) : std::string(), ItemMethod, m.Name + "("));
  }
}

void enumMembers(collector& c, const types::Type& t) {
  for (const auto& m : t.Members) c.add(item(m, t.Name, {}, ItemEnumMember));
}

}  // namespace langsvccomplete

using langsvccomplete::item;

// ---- syntax lookups ----

ast::Expr* exprEndingAt(ast::File* f, uint32_t off) {
  // Finds the widest expression that ends exactly at off. When a selector and the name at its end
  // both stop there, the one that starts earlier wins, so the caller gets the whole selector.
  // BadExpr nodes do not count, and null means that nothing fits.
  ast::Expr* best = nullptr;
  ast::Inspect(f, [&](ast::Node* n) {
    const source::Span sp = n->Span();
    // Skipping a node that does not cover off also skips its children, which relies on children
    // lying within their parent's span.
    if (off < sp.Start || off > sp.End) return false;
    if (ast::IsExprTag(n->Tag()) && n->Tag() != ast::NodeTag::BadExpr && sp.End == off && sp.Start < off &&
        (best == nullptr || sp.Start < best->Span().Start))
      best = static_cast<ast::Expr*>(n);
    return true;
  });
  return best;
}

// The pair tells callers where the caret is: function and script inside a method, script alone
// elsewhere in a script, function alone in a package function, and neither otherwise. Spans
// include both ends, so a caret right after a closing brace still belongs to that declaration.
enclosingDecl enclosing(ast::File* f, uint32_t off) {
  if (f == nullptr) return {};
  for (ast::Decl* d : f->Decls) {
    const source::Span sp = d->Span();
    if (off < sp.Start || off > sp.End) continue;
    if (auto* sd = ast::As<ast::ScriptDecl>(d)) {
      for (ast::FuncDecl* fd : sd->Funcs) {
        const source::Span fs = fd->Span();
        if (fs.Start <= off && off <= fs.End) return {fd, sd};
      }
      return {nullptr, sd};
    }
    // Another kind of declaration that covers off does not end the search, since a function may
    // start at the very offset where it ends.
    if (auto* fd = ast::As<ast::FuncDecl>(d)) return {fd, nullptr};
  }
  return {};
}

// Appends the names declared before off in the statements around it, in source order and outer
// before inner. Callers walk the result backwards to meet the nearest declaration of a name first.
void locals(ast::List<ast::Stmt> stmts, uint32_t off, std::vector<ast::Ident*>& out) {
  using langsvccomplete::inside;
  for (ast::Stmt* st : stmts) {
    const source::Span sp = st->Span();
    // Statements come in source order, so nothing from here on can be visible at off.
    if (sp.Start >= off) break;
    switch (st->Tag()) {
      case ast::NodeTag::VarStmt:
        // A name counts once its statement has ended: for a statement spanning 10 to 20 it is
        // missing at offset 15 and present at 20. This keeps a variable out of its own initializer
        // while that is being typed inside.
        if (auto* id = static_cast<ast::VarStmt*>(st)->Name; id != nullptr && sp.End <= off) out.push_back(id);
        break;
      case ast::NodeTag::ShortVarStmt:
        if (auto* id = static_cast<ast::ShortVarStmt*>(st)->Name; id != nullptr && sp.End <= off) out.push_back(id);
        break;
      case ast::NodeTag::BlockStmt:
        // Blocks that closed before off are skipped, so their names do not leak into the code
        // after them.
        if (sp.End >= off) locals(static_cast<ast::BlockStmt*>(st)->Stmts, off, out);
        break;
      case ast::NodeTag::IfStmt: {
        auto* is = static_cast<ast::IfStmt*>(st);
        if (is->Then != nullptr && inside(is->Then, off)) {
          locals(is->Then->Stmts, off, out);
        } else if (is->Else != nullptr && inside(is->Else, off)) {
          // The else branch is a single statement, a block or a further if. Wrapping it as a list
          // of one lets the same switch handle it, and an else-if chain unwinds by recursion.
          ast::Stmt* one[] = {is->Else};
          locals(ast::List<ast::Stmt>(one), off, out);
        }
        break;
      }
      case ast::NodeTag::ForStmt: {
        auto* fs = static_cast<ast::ForStmt*>(st);
        // The variable of the loop header goes out of scope with the loop, so a caret past its end
        // gets neither that name nor those of the body. This break leaves the switch, not the walk
        // over the statements.
        if (sp.End < off) break;
        if (fs->Init != nullptr) {
          ast::Stmt* one[] = {fs->Init};
          locals(ast::List<ast::Stmt>(one), off, out);
        }
        if (fs->Body != nullptr && inside(fs->Body, off)) locals(fs->Body->Stmts, off, out);
        break;
      }
      case ast::NodeTag::SwitchStmt:
        // A case clause is not a block, so both ends of its span count as inside, and a caret
        // right after its last statement still sees its names.
        for (ast::CaseClause* cc : static_cast<ast::SwitchStmt*>(st)->Cases)
          if (inside(cc, off)) locals(cc->Body, off, out);
        break;
      default: break;
    }
  }
}

// Tells whether an argument name of @export can start at the caret; ctx must no longer hold the
// word being typed. The walk goes backwards, skips balanced parentheses and lets the first
// unmatched "(" decide. For "@export(min=1," the comma allows the walk, which stops at "(" with
// "export" and "@" before it and gives true; for "f(1," it gives false.
bool exportArgs(const std::vector<token::Token>& ctx) {
  if (ctx.empty() || (ctx.back().Kind != Kind::LParen && ctx.back().Kind != Kind::Comma)) return false;
  int depth = 0;
  for (size_t i = ctx.size(); i-- > 0;) {
    if (ctx[i].Kind == Kind::RParen) {
      ++depth;
    } else if (ctx[i].Kind == Kind::LParen) {
      if (depth > 0) {
        --depth;
        continue;
      }
      return i >= 2 && ctx[i - 1].Kind == Kind::Ident && ctx[i - 1].Text == "export" && ctx[i - 2].Kind == Kind::At;
    }
  }
  return false;
}

checker::ScriptType* scriptOfDecl(const checker::Analysis& a, const ast::ScriptDecl* d) {
  if (d == nullptr) return nullptr;
  for (checker::ScriptType* st : a.Scripts)
    if (st->Decl == d) return st;
  return nullptr;
}

// A plain name is resolved through its object, a selector through the selection the checker
// recorded for it. Null means that the expression is not known to be a signal, and members() then
// goes on to packages and types.
checker::ScriptSignal* signalOf(const checker::Analysis& a, const ast::Expr* e) {
  if (const auto* id = ast::As<ast::Ident>(e)) {
    resolver::Object* o = objectOf(a, id);
    if (o != nullptr && o->Kind == resolver::ObjSignal) return o->Data.As<checker::ScriptSignal>();
    return nullptr;
  }
  if (const auto* sel = ast::As<ast::SelectorExpr>(e)) {
    auto it = a.Selections.find(sel);
    if (it != a.Selections.end() && it->second.Kind == checker::SelScriptSignal) return it->second.Signal;
  }
  return nullptr;
}

Item objectItem(SnapRef s, const resolver::Object& o) {
  // ItemKeyword is a placeholder kind that stays for object kinds the switch does not list.
  Item it = item(o.Name, describe(o), objectDoc(s, o), ItemKeyword);
  switch (o.Kind) {
    case resolver::ObjConst: it.Kind = ItemConst; break;
    case resolver::ObjType:
    case resolver::ObjGeneric:
      it.Kind = o.Type != nullptr && o.Type->Kind == types::Kind::Enum ? ItemEnum : ItemType;
      break;
    case resolver::ObjFunc: {
      const auto* f = o.Data.As<const checker::Func>();
      it.Kind = f != nullptr && f->Script != nullptr ? ItemMethod : ItemFunc;
      it.Insert = o.Name + "(";
      break;
    }
    case resolver::ObjBuiltin:
      it.Kind = ItemFunc;
      it.Insert = o.Name + "(";
      break;
    case resolver::ObjScript: it.Kind = ItemScript; break;
    case resolver::ObjImport: it.Kind = ItemPackage; break;
    case resolver::ObjVar:
    case resolver::ObjNode: it.Kind = ItemVariable; break;
    case resolver::ObjParam: it.Kind = ItemParam; break;
    case resolver::ObjField: it.Kind = ItemField; break;
    default: break;
  }
  return it;
}

// Finds a component method by name alone, without knowing the component. It gives a result when
// one entry has the name and that entry belongs to exactly one component; two entries, or one
// shared by several components, give none.
std::optional<compMethod> uniqueCompMethod(SnapRef s, std::string_view name) {
  std::optional<compMethod> found;
  for (const auto& m : s.Bindings->ComponentMethodList()) {
    if (m.Name != name) continue;
    if (found) return std::nullopt;  // ambiguous
    auto comps = s.Bindings->Components(m.Comp);
    if (comps.size() != 1) return std::nullopt;
    found = compMethod{comps[0], m.Sig};
  }
  return found;
}

// ---- producers ----

void typeMembers(collector& c, SnapRef s, const types::Type* t, const std::string& pkg) {
  // A null type is treated as types::Invalid, so the switch can read its kind without a further
  // test.
  if (t == nullptr) t = types::Invalid;
  switch (t->Kind) {
    case types::Kind::NodeRef:
    case types::Kind::AssetRef:
      langsvccomplete::hostMethods(c, s, types::ToABI(t).Kind);
      if (t->Kind == types::Kind::NodeRef) {
        // These three take a type argument, so their inserted text stops at "<". The next
        // completion then sees name and "<" after a dot and goes to typeArgs().
        c.add(item("Get", "Get<Component>() ComponentRef", {}, ItemMethod, "Get<"));
        c.add(item("Has", "Has<Component>() bool", {}, ItemMethod, "Has<"));
        c.add(item("GetScript", "GetScript<Script>() ScriptRef", docKey(s, "GetScript"), ItemMethod, "GetScript<"));
      }
      return;
    case types::Kind::ComponentRef: {
      if (!t->Component) return;
      const manifest::Component* mc = manifest::FindComponent(s.Docs.get(), t->Component->Name);
      for (const auto& f : t->Component->Fields) {
        std::string doc;
        if (mc != nullptr)
          if (auto mf = mc->Field(f.Name)) doc = mf->Doc;
        c.add(item(f.Name, abiType(f.Type), std::move(doc), ItemProperty));
      }
      for (const auto& sg : t->Component->Signals) c.add(item(sg.Name, hostSig("signal " + sg.Name, sg.Sig(), {}), {}, ItemField));
      return;
    }
    case types::Kind::Coroutine:
      // Coroutine and connection methods take no arguments, so the inserted text closes the call
      // at once, unlike that of the host methods.
      c.add(item("Stop", "Stop()", docKey(s, "Stop"), ItemMethod, "Stop()"));
      c.add(item("Running", "Running() bool", docKey(s, "Running"), ItemMethod, "Running()"));
      return;
    case types::Kind::Connection:
      c.add(item("Disconnect", "Disconnect()", docKey(s, "Disconnect"), ItemMethod, "Disconnect()"));
      c.add(item("Connected", "Connected() bool", docKey(s, "Connected"), ItemMethod, "Connected()"));
      return;
    case types::Kind::ScriptRef: scriptRefMembers(c, s, *t, pkg); return;
    case types::Kind::Curve: return;
    case types::Kind::Handle:
      for (const auto& m : s.Bindings->HandleMethodList()) {
        if (m.Handle != t->Handle) continue;
        auto doc = manifest::HandleMethodDoc(s.Docs.get(), m.Handle, m.Name);
        c.add(item(m.Name, hostSig("", m.Sig, doc ? doc->Params : std::vector<std::string>{}),
                   doc ? hostDoc(doc->Doc, doc->Example) : std::string(), ItemMethod, m.Name + "("));
      }
      for (const auto& sg : s.Bindings->HandleSignals(t->Handle))
        c.add(item(sg.Name, hostSig("signal " + sg.Name, sg.Sig(), {}), {}, ItemField));
      return;
    default:
      // Types without a case of their own offer their fields, which is nothing for a type that has
      // none.
      for (const auto& f : t->Fields) c.add(item(f.Name, typeName(f.Type), {}, ItemField));
      return;
  }
}

void packageMembers(collector& c, SnapRef s, const resolver::Object& o) {
  if (o.Target.empty()) return;
  const checker::Analysis& a = *s.Analysis;
  // A host module has no scope to read, so its functions, constants and enums are picked from the
  // binding lists by module name. A script package is looked up in the analysis instead.
  if (o.Host) {
    for (const auto& f : s.Bindings->FuncList()) {
      if (f.Module != o.Target) continue;
      auto doc = manifest::FuncDoc(s.Docs.get(), f.Module, f.Name);
      c.add(item(f.Name, hostSig("", f.Sig, doc ? doc->Params : std::vector<std::string>{}),
                 doc ? hostDoc(doc->Doc, doc->Example) : std::string(), ItemFunc, f.Name + "("));
    }
    for (const auto& k : s.Bindings->ConstList()) {
      if (k.Module != o.Target) continue;
      auto doc = manifest::ConstDoc(s.Docs.get(), k.Module, k.Name);
      c.add(item(k.Name, abiType(k.Val.Type) + " = " + constValue(k.Val), doc ? doc->Doc : std::string(), ItemConst));
    }
    for (const auto& e : s.Bindings->EnumList())
      if (e->Module == o.Target) c.add(item(e->Name, "enum " + e->Module + "." + e->Name, {}, ItemEnum));
    return;
  }
  auto it = a.Symbols.Packages.find(o.Target);
  if (it == a.Symbols.Packages.end() || !it->second || !it->second->Scope) return;
  // Unexported names are left out here because the caret is outside the package; scope() lists the
  // caret's own package without this filter.
  for (const auto& obj : it->second->Scope->Objects())
    if (exported(obj->Name)) c.add(objectItem(s, *obj));
}

namespace langsvccomplete {

// The members of what a plain name before the dot names, looked up as the scope producer
// sees names: locals and parameters, the script's node, signals and fields, the package
// and its imports, the universe. Used when the tree holds no expression ending at the dot:
// the parser reads "x." followed by a line that starts with a name as one selector and
// keeps no node for x.
void nameMembers(collector& c, SnapRef s, ast::File* f, uint32_t off, std::string_view name, const std::string& pkg) {
  const checker::Analysis& a = *s.Analysis;
  const enclosingDecl enc = enclosing(f, off);
  // Returns true as soon as the name resolves, even if that object has no members to offer. The
  // lookup must stop there, or an outer object of the same name would supply members of the wrong
  // thing.
  auto ofObject = [&](const resolver::Object* o) {
    if (o == nullptr) return false;
    if (o->Kind == resolver::ObjImport) {
      packageMembers(c, s, *o);
    } else if (o->Kind == resolver::ObjSignal) {
      if (const auto* g = o->Data.As<const checker::ScriptSignal>()) signalMembers(c, s, *g);
    } else if (o->Kind == resolver::ObjType) {
      if (o->Type != nullptr && o->Type->Kind == types::Kind::Enum) enumMembers(c, *o->Type);
    } else {
      typeMembers(c, s, o->Type, pkg);
    }
    return true;
  };
  auto defOf = [&](const ast::Ident* id) {
    auto d = a.Defs.find(id);
    return d != a.Defs.end() ? d->second : nullptr;
  };
  if (enc.fn != nullptr) {
    std::vector<ast::Ident*> names;
    if (enc.fn->Body != nullptr) locals(enc.fn->Body->Stmts, off, names);
    // Walks backwards so that the latest declaration before the caret wins when a name is declared
    // twice.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      if ((*it)->Name == name) return (void)ofObject(defOf(*it));
    for (ast::Param* p : enc.fn->Params)
      if (p->Name != nullptr && p->Name->Name == name) return (void)ofObject(defOf(p->Name));
  }
  if (const checker::ScriptType* st = scriptOfDecl(a, enc.script)) {
    if (name == "node") return typeMembers(c, s, types::NodeRef, pkg);
    if (const checker::ScriptSignal* g = st->Signal(name)) return signalMembers(c, s, *g);
    if (const checker::ScriptField* fl = st->Field(name)) return typeMembers(c, s, fl->Type, pkg);
  }
  auto pkgIt = s.Packages.find(f->ID);
  if (pkgIt == s.Packages.end()) return;
  auto rp = a.Symbols.Packages.find(pkgIt->second);
  if (rp == a.Symbols.Packages.end() || !rp->second) return;
  // The file's own scope is asked before the package scope; the latter is the last resort and its
  // result is not needed.
  if (auto fsIt = rp->second->FileScopes.find(f); fsIt != rp->second->FileScopes.end() && fsIt->second)
    if (ofObject(fsIt->second->Lookup(name))) return;
  if (rp->second->Scope) ofObject(rp->second->Scope->Lookup(name));
}

}  // namespace langsvccomplete

void members(collector& c, SnapRef s, ast::File* f, uint32_t dot, const std::string& pkg, std::string_view before) {
  const checker::Analysis& a = *s.Analysis;
  // Blanks between the expression and the dot are stepped over, since the expression's span ends
  // before them and the search needs its exact end.
  ast::Expr* e = exprEndingAt(f, langsvccomplete::backOverBlanks(fileText(s, f->ID), dot));
  if (e == nullptr) {
    if (!before.empty()) langsvccomplete::nameMembers(c, s, f, dot, before, pkg);
    return;
  }
  // Signals are handled before types, so that a signal lists its own members and not those of
  // whatever type the checker gave the expression.
  if (checker::ScriptSignal* sig = signalOf(a, e)) {
    signalMembers(c, s, *sig);
    return;
  }
  // A name of a package, or of an enum type, plain or qualified by its package.
  const ast::Ident* named = ast::As<ast::Ident>(e);
  // For a name qualified by a package, the part after the dot is the one to resolve; other
  // selectors leave named null and go on to their type.
  if (auto* sel = ast::As<ast::SelectorExpr>(e))
    if (auto it = a.Selections.find(sel); it != a.Selections.end() && it->second.Kind == checker::SelPackage) named = sel->Sel;
  if (named != nullptr) {
    if (resolver::Object* o = objectOf(a, named)) {
      if (o->Kind == resolver::ObjImport) {
        packageMembers(c, s, *o);
        return;
      }
      // The name of an enum type lists the enum's members. An expression that merely has an enum
      // type does not enter this branch and is handled below.
      if (o->Kind == resolver::ObjType && o->Type != nullptr && o->Type->Kind == types::Kind::Enum) {
        langsvccomplete::enumMembers(c, *o->Type);
        return;
      }
    }
  }
  const types::Type* t = a.TypeOf(e);
  // A selector typed as an enum with no recorded selection is taken as the enum's name and lists
  // its members. One with a recorded selection goes to typeMembers().
  if (auto* sel = ast::As<ast::SelectorExpr>(e); sel != nullptr && t->Kind == types::Kind::Enum && !a.Selections.contains(sel)) {
    langsvccomplete::enumMembers(c, *t);
    return;
  }
  typeMembers(c, s, t, pkg);
}

void typeArgs(collector& c, SnapRef s, std::string_view name) {
  if (name == "Get" || name == "Has") {
    const auto& comps = s.Bindings->AllComponents();
    std::map<std::string, int, std::less<>> shorts;
    // Counts the short names first, so that a component is offered by its short name when that is
    // unique and by its full name when two share it.
    for (const auto& comp : comps) ++shorts[comp->Short];
    for (const auto& comp : comps) {
      const manifest::Component* mc = manifest::FindComponent(s.Docs.get(), comp->Name);
      c.add(item(shorts[comp->Short] == 1 ? comp->Short : comp->Name, comp->Name, mc != nullptr ? mc->Doc : std::string(),
                 ItemComponent));
    }
    return;
  }
  if (name == "GetScript") {
    const auto& scripts = s.Analysis->Scripts;
    std::map<std::string, int, std::less<>> names;
    for (const auto* st : scripts) ++names[st->Name];
    for (const auto* st : scripts) {
      // Scripts that share a name are told apart by the last part of their package path: a Blink
      // in "game/calc" becomes "calc.Blink". The typed prefix is matched against that label, so
      // "Bli" no longer finds it. The inserted text closes both the type argument and the call.
      std::string label = names[st->Name] == 1 ? st->Name : std::string(afterLast(st->Pkg, '/')) + "." + st->Name;
      std::string doc = st->Decl != nullptr ? std::string(st->Decl->Doc) : std::string();
      c.add(item(label, st->FullName, std::move(doc), ItemScript, label + ">()"));
    }
  }
}

void scope(collector& c, SnapRef s, ast::File* f, uint32_t off) {
  const checker::Analysis& a = *s.Analysis;
  const enclosingDecl enc = enclosing(f, off);
  // The ranks follow distance from the caret: 0 for locals and parameters, 1 for the script's
  // members, 2 for the package and its imports, 3 for the universe, 4 for snippets and keywords.
  // The order of the groups matters as much as the numbers, because add() keeps the first item of
  // a label.
  c.rank = 0;
  if (enc.fn != nullptr) {
    std::vector<ast::Ident*> names;
    if (enc.fn->Body != nullptr) locals(enc.fn->Body->Stmts, off, names);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      auto d = a.Defs.find(*it);
      // A name without a recorded definition is skipped, as objectItem() needs the object.
      if (d != a.Defs.end() && d->second != nullptr) c.add(objectItem(s, *d->second));
    }
    for (ast::Param* p : enc.fn->Params) {
      auto d = a.Defs.find(p->Name);
      if (d != a.Defs.end() && d->second != nullptr) c.add(objectItem(s, *d->second));
    }
  }
  c.rank = 1;
  if (const checker::ScriptType* st = scriptOfDecl(a, enc.script)) {
    c.add(item("node", "NodeRef", docKey(s, "node"), ItemVariable));
    for (const auto* fld : st->Fields)
      c.add(item(fld->Name, scriptField(*fld), fld->Decl != nullptr ? std::string(fld->Decl->Doc) : std::string(), ItemField));
    for (const auto* fn : st->Funcs) {
      std::string doc = fn->Decl != nullptr ? std::string(fn->Decl->Doc) : std::string();
      // A method without a comment of its own falls back to the documentation stored under its
      // name.
      if (doc.empty()) doc = docKey(s, fn->Name);
      c.add(item(fn->Name, funcSig(*fn), std::move(doc), ItemMethod, fn->Name + "("));
    }
  }
  c.rank = 2;
  auto pkgIt = s.Packages.find(f->ID);
  if (pkgIt != s.Packages.end()) {
    auto rp = a.Symbols.Packages.find(pkgIt->second);
    if (rp != a.Symbols.Packages.end() && rp->second && rp->second->Scope) {
      for (const auto& obj : rp->second->Scope->Objects()) c.add(objectItem(s, *obj));
      if (auto fsIt = rp->second->FileScopes.find(f); fsIt != rp->second->FileScopes.end() && fsIt->second)
        for (const auto& obj : fsIt->second->Objects()) c.add(objectItem(s, *obj));
    }
  }
  c.rank = 3;
  if (a.Symbols.Universe)
    for (const auto& obj : a.Symbols.Universe->Objects()) c.add(objectItem(s, *obj));
  c.rank = 4;
  // Declarations fit only outside functions, so a caret inside one gets no snippets. A script that
  // already has a Ready method is not offered the Ready snippet, since the method took that label
  // at rank 1.
  if (enc.script != nullptr && enc.fn == nullptr) {
    for (const auto& sn : langsvccomplete::scriptBody)
      c.add(item(sn.label, std::string(i18n::Lookup(sn.key, sn.detail)), docKey(s, sn.label), ItemSnippet, sn.insert));
  } else if (enc.script == nullptr && enc.fn == nullptr) {
    for (const auto& sn : langsvccomplete::topLevel)
      c.add(item(sn.label, std::string(i18n::Lookup(sn.key, sn.detail)), docKey(s, sn.label), ItemSnippet, sn.insert));
  }
  for (const char* kw : langsvccomplete::keywords) c.add(item(kw, {}, docKey(s, kw), ItemKeyword));
}

// ---- the entry ----

Completion Service::complete(const Snap& sp, source::FileID file, uint32_t off) const {
  // The early returns below hand back this value: no items and an empty prefix span at the caret.
  Completion res{source::Span{file, off, off}, {}};
  if (!sp || !sp->Analysis) return res;
  SnapRef s = *sp;
  std::string_view text = fileText(s, file);
  ast::File* tree = fileTree(s, file);
  if (tree == nullptr || text.size() < off) return res;
  auto lexed = lexer::TokenizeAll(file, text, source::NewInterner());
  for (const auto& cm : lexed.Comments) {
    if (cm.Start >= off) break;
    // The end of a line comment still belongs to it, because further typing extends the comment.
    // For a comment spanning 5 to 12, a caret at 12 gets nothing after a line comment but is
    // completed after a block comment.
    if (off < cm.End || (cm.Line && off == cm.End)) return res;
  }
  std::vector<token::Token> ctx;
  for (const auto& t : lexed.Tokens) {
    if (t.Kind == Kind::Eof || t.Start >= off) break;
    if (t.Kind == Kind::String) {
      if (off < t.End) return res;
      // Right after a string, completion goes on only if the string is closed. A single quote
      // character on its own is one byte long and counts as open.
      if (off == t.End && (t.End - t.Start < 2 || text[t.End - 1] != '"')) return res;
    }
    // Automatic tokens are dropped so that they cannot come between the tokens which the patterns
    // below count back over.
    if (!t.IsAuto()) ctx.push_back(t);
  }
  collector c;
  if (!ctx.empty()) {
    const token::Token& last = ctx.back();
    // A complete keyword counts as a typed word too: with the caret right after "for", a local
    // named "format" is still offered.
    const bool word = (last.Kind == Kind::Ident && !token::IsReserved(token::Lookup(last.Text))) || token::IsKeyword(last.Kind);
    if (last.End == off && word) {
      c.prefix = std::string(last.Text);
      res.Prefix.Start = last.Start;
      // With the word removed, the patterns below test what stands before it: for "a.Na" they see
      // the dot last and "Na" is the prefix.
      ctx.pop_back();
    }
  }
  std::string pkg;
  if (auto it = s.Packages.find(file); it != s.Packages.end()) pkg = it->second;

  const size_t n = ctx.size();
  // Both helpers count from the end, 0 being the last token, and do not check the range. The
  // conditions below must therefore test n before they call them.
  auto kind = [&](size_t back) { return ctx[n - 1 - back].Kind; };
  auto text_ = [&](size_t back) { return ctx[n - 1 - back].Text; };
  if (n > 0 && kind(0) == Kind::Ident && text_(0) == "start") {
    startItems(c, s, tree, off);
  } else if (n > 0 && kind(0) == Kind::Yield) {
    yieldItems(c, s);
  } else if (n > 0 && kind(0) == Kind::Period) {
    // The name right before the dot, for when the tree kept no node for it.
    std::string_view before = n >= 2 && kind(1) == Kind::Ident ? text_(1) : std::string_view();
    members(c, s, tree, ctx[n - 1].Start, pkg, before);
  } else if (n >= 3 && kind(0) == Kind::Lss && kind(1) == Kind::Ident && kind(2) == Kind::Period) {
    // For "node.Get<" the name one step back is "Get". A name that typeArgs() does not know yields
    // an empty list, with no fallback to scope().
    typeArgs(c, s, text_(1));
  } else if (n >= 4 && kind(0) == Kind::LParen && kind(1) == Kind::Ident && text_(1) == "Connect" &&
             kind(2) == Kind::Period) {
    // The token third from the end is the dot, and its start is passed as the place where the
    // signal expression ends. Requiring four tokens makes sure that something stands before the
    // dot.
    handlerItems(c, s, tree, text, ctx[n - 3].Start, off);
  } else if (n > 0 && kind(0) == Kind::At) {
    for (const char* a : {"export", "former", "hide", "pause"})
      c.add(item(a, {}, docKey(s, std::string("@") + a), ItemAttribute));
  } else if (exportArgs(ctx)) {
    for (const char* k : {"min", "max", "step", "unit", "display", "tip", "category"})
      c.add(item(k, {}, {}, ItemProperty, std::string(k) + "="));
  } else {
    scope(c, s, tree, off);
  }
  res.Items = c.sorted();
  return res;
}

}  // namespace vorn::script::langsvc
