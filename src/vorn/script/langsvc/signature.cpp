// Signature help and inlay hints. Signature help scans the tokens before the caret, so it
// works in half-written code, and resolves the callee against the snapshot's analysis;
// hints walk the analysed tree of the file.
#include "vorn/script/langsvc/internal.hpp"
#include "vorn/script/lexer/lexer.hpp"

namespace vorn::script::langsvc {

namespace manifest = vorn::script::bind::manifest;
using token::Kind;

// Builds call labels with the byte range of each parameter, finds the callee for a caret, and
// derives parameter-name hints. param appends text and records its range in one step, so a label
// may only be extended at its end once a parameter is in. SignatureAt finds the open call and
// counts commas, resolveCallee picks a function by qualifier and name, and a builder formats it
// with Active at 0, which SignatureAt then sets. HintsIn relies on the calls the checker recorded
// instead, so it needs an analysed tree.
void sigBuilder::param(std::string_view text) {
  if (!params.empty()) b += ", ";
  const int start = int(b.size());
  b += text;
  params.emplace_back(start, int(b.size()));
}

Signature funcSignature(SnapRef s, const checker::Func& f) {
  sigBuilder sb;
  sb.b = "func ";
  if (f.Script != nullptr) sb.b += "(" + f.Script->Name + ") ";
  sb.b += f.Name + "(";
  for (const resolver::Object* p : f.Params) sb.param(p->Name + " " + typeName(p->Type));
  sb.b += ")";
  // A missing result and Void both print nothing, so such a function ends at the closing
  // parenthesis.
  if (f.Result != nullptr && f.Result != types::Void) sb.b += " " + typeName(f.Result);
  if (f.Decl != nullptr && f.Decl->Coroutine) sb.b += " coroutine";
  std::string doc = f.Decl != nullptr ? std::string(f.Decl->Doc) : std::string();
  // Only a script's method falls back to the documentation stored under its bare name; a free
  // function without a doc comment stays without text.
  if (doc.empty() && f.Script != nullptr) doc = docKey(s, f.Name);
  return Signature{std::move(sb.b), std::move(sb.params), 0, std::move(doc)};
}

Signature hostSignature(std::string_view head, const abi::Signature& sig, const std::vector<std::string>& names,
                        std::string_view doc, std::string_view example) {
  sigBuilder sb;
  sb.b = std::string(head) + "(";
  for (size_t i = 0; i < sig.Params.size(); ++i) {
    // Names come from documentation and may be missing or fewer than the parameters; then the type
    // stands alone, "float" in place of "time float".
    std::string p = i < names.size() && !names[i].empty() ? names[i] + " " : std::string();
    sb.param(p + abiType(sig.Params[i]));
  }
  sb.b += ")";
  if (sig.Result.Kind != abi::Kind::Void) sb.b += " " + abiType(sig.Result);
  return Signature{std::move(sb.b), std::move(sb.params), 0, hostDoc(doc, example)};
}

std::optional<Signature> builtinSignature(SnapRef s, std::string_view name) {
  // The ranges are written by hand and must follow the label: "func len(" takes 9 bytes and "v
  // string | []T" 14, which gives 9 to 23. Rewording a label means counting again.
  if (name == "len") return Signature{"func len(v string | []T) int", {{9, 23}}, 0, docKey(s, name)};
  if (name == "append") return Signature{"func append(s []T, v T) []T", {{12, 17}, {19, 22}}, 0, docKey(s, name)};
  return std::nullopt;
}

namespace langsvcsig {

// The scope names in a file are looked up in: its imports, else its package's, else the
// universe.
const resolver::Scope* lookupScope(SnapRef s, source::FileID file) {
  const checker::Analysis& a = *s.Analysis;
  auto pkg = s.Packages.find(file);
  if (pkg != s.Packages.end()) {
    auto rp = a.Symbols.Packages.find(pkg->second);
    if (rp != a.Symbols.Packages.end() && rp->second) {
      // File scopes are keyed by the parsed tree, so a file without an entry falls through to the
      // scope of its package.
      if (auto fs = rp->second->FileScopes.find(fileTree(s, file)); fs != rp->second->FileScopes.end() && fs->second)
        return fs->second.get();
      if (rp->second->Scope) return rp->second->Scope.get();
    }
  }
  return a.Symbols.Universe.get();
}

Signature hostMethodSignature(SnapRef s, std::string_view owner, std::string_view name, const abi::Signature& sig,
                              const std::vector<std::string>* names, std::string_view doc, std::string_view example) {
  // The empty list is static so that both arms of the choice below refer to an existing vector and
  // nothing is copied.
  static const std::vector<std::string> none;
  return hostSignature("func (" + std::string(owner) + ") " + std::string(name), sig, names ? *names : none, doc, example);
}

}  // namespace langsvcsig

// A qualifier that names an import settles the matter: a miss in that package returns nothing and
// is not tried as a receiver. Any other qualifier is taken for a value whose type is not known
// here, so the method name alone decides, in the order signals, script methods, host methods,
// component methods.
std::optional<Signature> resolveCallee(SnapRef s, source::FileID file, std::string_view qual, std::string_view name) {
  const checker::Analysis& a = *s.Analysis;
  const resolver::Scope* sc = langsvcsig::lookupScope(s, file);
  std::string pkg;
  if (auto it = s.Packages.find(file); it != s.Packages.end()) pkg = it->second;
  if (!qual.empty()) {
    const resolver::Object* q = sc != nullptr ? sc->Lookup(qual) : nullptr;
    if (q != nullptr && q->Kind == resolver::ObjImport && !q->Target.empty()) {
      if (q->Host) {
        const abi::Signature* sig = s.Bindings->Func(q->Target, name);
        if (sig == nullptr) return std::nullopt;
        auto doc = manifest::FuncDoc(s.Docs.get(), q->Target, name);
        return hostSignature("func " + q->Target + "." + std::string(name), *sig,
                             doc ? doc->Params : std::vector<std::string>{}, doc ? doc->Doc : "", doc ? doc->Example : "");
      }
      auto rp = a.Symbols.Packages.find(q->Target);
      if (rp == a.Symbols.Packages.end() || !rp->second || !rp->second->Scope) return std::nullopt;
      const resolver::Object* o = rp->second->Scope->LookupLocal(name);
      const auto* f = o != nullptr && o->Kind == resolver::ObjFunc ? o->Data.As<const checker::Func>() : nullptr;
      if (f == nullptr) return std::nullopt;
      return funcSignature(s, *f);
    }
    // The qualifier is matched against signal names. A signal in the file's own package wins at
    // once, otherwise the first one found is kept. With none found, the name is still tried as a
    // script method below.
    if (name == "Emit" || name == "Connect") {
      const checker::ScriptSignal* found = nullptr;
      for (const checker::ScriptType* st : a.Scripts) {
        const checker::ScriptSignal* g = st->Signal(qual);
        if (g == nullptr) continue;
        if (st->Pkg == pkg) {
          found = g;
          break;
        }
        if (found == nullptr) found = g;
      }
      if (found != nullptr) return signalSignature(s, *found, name);
    }
    if (const checker::Func* f = scriptMethodNamed(a, pkg, name)) return funcSignature(s, *f);
    for (abi::Kind k : {abi::Kind::NodeRef, abi::Kind::AssetRef}) {
      const abi::Signature* sig = s.Bindings->Method(k, name);
      if (sig == nullptr) continue;
      auto doc = manifest::MethodDoc(s.Docs.get(), k, name);
      // The first kind that has the method answers, so NodeRef goes before AssetRef when both know
      // the name.
      return langsvcsig::hostMethodSignature(s, abi::String(k), name, *sig, doc ? &doc->Params : nullptr,
                                             doc ? doc->Doc : "", doc ? doc->Example : "");
    }
    if (auto cm = uniqueCompMethod(s, name)) {
      auto doc = manifest::CompMethodDoc(s.Docs.get(), cm->comp->Name, name);
      // The label shows the component's short name, while the documentation above is looked up by
      // its full one.
      return langsvcsig::hostMethodSignature(s, cm->comp->Short, name, cm->sig, doc ? &doc->Params : nullptr,
                                             doc ? doc->Doc : "", doc ? doc->Example : "");
    }
    return std::nullopt;
  }
  if (const resolver::Object* o = sc != nullptr ? sc->Lookup(name) : nullptr) {
    if (o->Kind == resolver::ObjFunc)
      if (const auto* f = o->Data.As<const checker::Func>()) return funcSignature(s, *f);
    if (o->Kind == resolver::ObjBuiltin) return builtinSignature(s, name);
  }
  // A bare name that is no function or built-in may be a method called from within a script.
  // Methods is searched directly, so lifecycle functions and coroutines are found here too, unlike
  // in scriptMethodNamed.
  for (const checker::ScriptType* st : a.Scripts) {
    if (st->Pkg != pkg) continue;
    if (auto it = st->Methods.find(name); it != st->Methods.end()) return funcSignature(s, *it->second);
  }
  return std::nullopt;
}

std::optional<Signature> Service::SignatureAt(const Snap& sp, source::FileID file, std::string_view text,
                                              int64_t caret) const {
  if (!sp || !sp->Analysis || caret < 0 || size_t(caret) > text.size()) return std::nullopt;
  // Only the text before the caret is read, so whatever follows, finished or not, cannot affect
  // the result.
  auto lexed = lexer::TokenizeAll(file, text.substr(0, size_t(caret)), source::NewInterner());
  const auto& ts = lexed.Tokens;
  int depth = 0, commas = 0;
  std::optional<size_t> open;
  // The scan runs backwards, with depth counting the closed brackets still to be matched. In "f(a,
  // g(b, c), " the comma between b and c lies at depth 1 and is skipped, so two commas count and f
  // is the open call.
  for (size_t i = ts.size(); i-- > 0 && !open;) {
    switch (ts[i].Kind) {
      case Kind::Comma:
        if (depth == 0) ++commas;
        break;
      case Kind::Semicolon:
        // A written semicolon ends the statement, so no call is open. Automatic ones are passed
        // over, which lets an argument list run over several lines.
        if (depth == 0 && !ts[i].IsAuto()) return std::nullopt;
        break;
      case Kind::RParen:
      case Kind::RBrack:
      case Kind::RBrace: ++depth; break;
      case Kind::LParen:
        if (depth == 0) {
          open = i;
        } else {
          --depth;
        }
        break;
      case Kind::LBrack:
      case Kind::LBrace:
        // An unmatched "[" or "{" means that the caret is inside an index, literal or block and
        // not directly in an argument list.
        if (depth == 0) return std::nullopt;
        --depth;
        break;
      default: break;
    }
  }
  // The parenthesis must follow a name directly; one that only groups an expression, or follows
  // ">", gives no help.
  if (!open || *open == 0 || ts[*open - 1].Kind != Kind::Ident) return std::nullopt;
  const size_t at = *open;
  std::string_view name = ts[at - 1].Text;
  std::string_view qual;
  // Only the nearest qualifier is kept: in a.b.c( the name is c and the qualifier b.
  if (at >= 3 && ts[at - 2].Kind == Kind::Period && ts[at - 3].Kind == Kind::Ident) qual = ts[at - 3].Text;
  auto sig = resolveCallee(*sp, file, qual, name);
  if (!sig) return std::nullopt;
  // Surplus commas stay on the last parameter: with two parameters and three commas, Active is 1.
  // A function without parameters gets -1.
  sig->Active = std::min(commas, int(sig->Params.size()) - 1);
  return sig;
}

std::vector<Hint> Service::HintsIn(const Snap& sp, source::FileID file) const {
  std::vector<Hint> out;
  if (!sp || !sp->Analysis) return out;
  SnapRef s = *sp;
  const checker::Analysis& a = *s.Analysis;
  ast::Inspect(fileTree(s, file), [&](ast::Node* n) {
    auto* call = ast::As<ast::CallExpr>(n);
    // Calls with fewer than two arguments get no hints, but the walk goes on, since an argument
    // may itself be a longer call.
    if (call == nullptr || call->Args.size() < 2) return true;
    auto it = a.Calls.find(call);
    if (it == a.Calls.end()) return true;
    const checker::Call& c = it->second;
    std::vector<std::string> names;
    // Parameter names come from the declaration for script functions and from the documentation
    // for host ones. Other kinds of call leave the list empty and so get no hints.
    switch (c.Kind) {
      case checker::CallFunc:
      case checker::CallSelf:
        if (c.Func != nullptr)
          for (const resolver::Object* p : c.Func->Params) names.push_back(p->Name);
        break;
      case checker::CallHost:
        if (auto d = manifest::FuncDoc(s.Docs.get(), c.Module, c.Name)) names = d->Params;
        break;
      case checker::CallHostMethod:
        if (auto d = manifest::MethodDoc(s.Docs.get(), types::ToABI(a.TypeOf(c.Recv)).Kind, c.Name)) names = d->Params;
        break;
      case checker::CallComponentMethod:
        if (c.Component)
          if (auto d = manifest::CompMethodDoc(s.Docs.get(), c.Component->Name, c.Name)) names = d->Params;
        break;
      default: break;
    }
    // The shorter list sets the limit, so arguments beyond the known names get no hint.
    for (size_t i = 0; i < call->Args.size() && i < names.size(); ++i) {
      const std::string& name = names[i];
      if (name.empty()) continue;
      ast::Expr* arg = call->Args[i];
      const ast::Ident* id = ast::As<ast::Ident>(arg);
      if (id == nullptr)
        if (const auto* sel = ast::As<ast::SelectorExpr>(arg)) id = sel->Sel;
      // An argument that already reads like the parameter needs no hint: for damage, both damage
      // and hit.Damage are skipped, while 10 gets "damage:" at its start.
      if (id != nullptr && equalFold(id->Name, name)) continue;
      out.push_back(Hint{arg->Span().Start, name + ":"});
    }
    return true;
  });
  return out;
}

}  // namespace vorn::script::langsvc
