// Written types: names, package- and module-qualified names, slices and the generic
// reference types; and typed access to game data through data-asset and table
// references.
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {

namespace typexpr_detail {

// dataArg and recordOf must search the same module, so that a name accepted inside a reference
// type is found again when the reference is used.
constexpr std::string_view kDataModule = "vorn/data";

}  // namespace typexpr_detail

types::Type* Checker::typeExpr(ast::TypeExpr* t) {
  // Slices are peeled in a loop: [][][]...T is as deep as it is written.
  size_t depth = 0;
  while (auto* st = ast::As<ast::SliceType>(t)) {
    ++depth;
    t = st->Elem;
  }
  types::Type* out = types::Invalid;
  if (auto* nt = ast::As<ast::NamedType>(t)) out = namedType(nt);
  // Returned unwrapped, because a slice of Invalid would no longer equal types::Invalid and the
  // tests that suppress follow-up errors would miss it.
  if (out == types::Invalid) return types::Invalid;
  // Puts the layers back from the inside out: [][]T was peeled to depth 2, so this makes []T and
  // then a slice of that.
  for (; depth > 0; --depth) out = universe_.SliceOf(out);
  return out;
}

types::Type* Checker::namedType(ast::NamedType* nt) {
  if (nt->Name == nullptr) return types::Invalid;
  if (nt->Pkg != nullptr) {
    resolver::Object* imp = lookup(nt->Pkg->Name);
    if (imp == nullptr || imp->Kind != resolver::ObjImport) {
      errorf("VNS2001", nt->Pkg->Span(), "undefined package %s", nt->Pkg->Name);
      return types::Invalid;
    }
    // Marked as used before the type name is looked up, so a misspelt type does not also leave the
    // import counted as unused.
    use(nt->Pkg, imp);
    if (imp->Target.empty()) return types::Invalid;
    // Names from host modules are resolved by hostType and take no type arguments. Names from
    // other packages go through member and end in namedObject, like unqualified ones.
    if (imp->Host) {
      if (types::Type* t = hostType(imp->Target, nt->Name->Name)) {
        noArgs(nt);
        return t;
      }
      errorf("VNS5001", nt->Name->Span(), "%s has no type %s", imp->Target, nt->Name->Name);
      return types::Invalid;
    }
    resolver::Object* o = member(nt->Name, imp);
    if (o == nullptr) return types::Invalid;
    return namedObject(nt, o);
  }
  resolver::Object* o = lookup(nt->Name->Name);
  if (o == nullptr) {
    errorf("VNS2001", nt->Name->Span(), "undefined: %s", nt->Name->Name);
    return types::Invalid;
  }
  use(nt->Name, o);
  return namedObject(nt, o);
}

// The common end for plain and package-qualified names. An object whose type is null gives
// Invalid, so callers need not test for null.
types::Type* Checker::namedObject(ast::NamedType* nt, resolver::Object* o) {
  if (o->Kind == resolver::ObjType) {
    noArgs(nt);
    return o->Type != nullptr ? o->Type : types::Invalid;
  }
  if (o->Kind == resolver::ObjGeneric) return generic(o->Name, nt);
  errorf("VNS2002", nt->Name->Span(), "%s is not a type", nt->Name->Name);
  return types::Invalid;
}

// Reports without failing: callers go on to return the type, so stray arguments cost one message
// and no follow-up errors.
void Checker::noArgs(ast::NamedType* nt) {
  if (!nt->Args.empty()) errorf("VNS2021", nt->Args[0]->Span(), "%s is not generic", nt->Name->Name);
}

// Whatever is not AssetRef, TableRef or ScriptRef ends up as a component reference, so another
// generic name needs its own branch before the last lookup.
types::Type* Checker::generic(std::string_view g, ast::NamedType* nt) {
  if (nt->Args.size() != 1) {
    errorf("VNS2021", nt->Span(), "%s needs exactly one type argument", g);
    return types::Invalid;
  }
  auto* a = ast::As<ast::NamedType>(nt->Args[0]);
  if (a == nullptr || a->Name == nullptr) {
    errorf("VNS2021", nt->Args[0]->Span(), "%s argument must be a type name", g);
    return types::Invalid;
  }
  if (g == "AssetRef") {
    if (a->Pkg == nullptr && a->Args.empty()) {
      // Asset kinds are tried before data types, so a data struct with the same name as an asset
      // kind is not reached.
      if (auto kind = types::AssetKind(a->Name->Name)) return universe_.AssetRef(*kind);
    }
    // Data and table references share the AssetRef type and differ by this prefix: an argument
    // Item gives "data:Item" here and "table:Item" under TableRef. recordOf takes the prefix apart
    // again, so the spellings must agree.
    if (auto d = dataArg(a, g)) return universe_.AssetRef("data:" + *d);
    return types::Invalid;
  }
  if (g == "TableRef") {
    if (auto d = dataArg(a, g)) return universe_.AssetRef("table:" + *d);
    return types::Invalid;
  }
  if (g == "ScriptRef") {
    if (auto s = scriptTarget(a)) return universe_.ScriptRef(*s);
    return types::Invalid;
  }
  if (auto c = component(a)) return universe_.ComponentRef(std::move(c));
  return types::Invalid;
}

// A component is named by its registered name, qualifier and all ("physics.Body2D"), and
// needs no import. An import in scope by the qualifier's name is taken as written for the
// component and counts as used by it: the engine module a newcomer imports to reach
// physics.Body2D is not reported as unused.
std::shared_ptr<const abi::Component> Checker::component(ast::NamedType* nt) {
  std::string name(nt->Name->Name);
  if (nt->Pkg != nullptr) name = std::string(nt->Pkg->Name) + "." + name;
  auto cs = host_->Components(name);
  // Only a single match decides. With several, the message lists their full names so that the user
  // can pick one.
  if (cs.size() == 1) {
    if (nt->Pkg != nullptr)
      if (resolver::Object* imp = lookup(nt->Pkg->Name); imp != nullptr && imp->Kind == resolver::ObjImport)
        use(nt->Pkg, imp);
    return cs[0];
  }
  if (cs.empty()) {
    errorf("VNS2021", nt->Span(), "unknown component %s", name);
    return nullptr;
  }
  std::string all;
  for (const auto& c : cs) {
    if (!all.empty()) all += ", ";
    all += c->Name;
  }
  errorf("VNS2021", nt->Span(), "component name %s is ambiguous, write one of: %s", name, all);
  return nullptr;
}

// Accepts a bare name that the host knows as a data struct. It reports failures itself, so generic
// returns Invalid without adding a message.
std::optional<std::string> Checker::dataArg(ast::NamedType* a, std::string_view g) {
  if (a->Pkg == nullptr && a->Args.empty() && host_->Struct(typexpr_detail::kDataModule, a->Name->Name))
    return std::string(a->Name->Name);
  if (g == "AssetRef") {
    errorf("VNS2021", a->Span(), "AssetRef argument must be Texture, Scene, Prefab, Mesh, Clip or a data type");
  } else {
    errorf("VNS2021", a->Span(), "TableRef argument must be a data type");
  }
  return std::nullopt;
}

// Undoes the prefixes made by generic: "table:Item" gives the name Item and sets table. The
// numbers 5 and 6 are the lengths of the prefixes. A failure returns a fresh Record, so the table
// flag is not left set without a type.
Checker::Record Checker::recordOf(const types::Type* t) {
  Record r;
  std::string_view asset = t->Asset;
  std::string_view name;
  if (asset.starts_with("data:")) {
    name = asset.substr(5);
  } else if (asset.starts_with("table:")) {
    name = asset.substr(6);
    r.table = true;
  } else {
    return Record{};
  }
  auto s = host_->Struct(typexpr_detail::kDataModule, name);
  if (!s) return Record{};
  r.type = universe_.HostStruct(*s, host_);
  return r;
}

// An empty optional means that s is no data field. A field that exists but has no usable type
// gives an invalid operand instead, which callers can tell apart. Tables are turned away because
// fields belong to their rows.
std::optional<Operand> Checker::dataField(ast::SelectorExpr* s, const types::Type* t) {
  Record r = recordOf(t);
  if (r.type == nullptr || r.table) return std::nullopt;
  const types::Field* f = r.type->Field(s->Sel->Name);
  if (f == nullptr) return std::nullopt;
  Selection& sel = a_.Selections[s];
  // operator[] may hand back an entry made earlier for s, so it is cleared before being filled.
  sel = Selection{};
  sel.Kind = SelData;
  sel.Field = *f;
  sel.Data = r.type;
  Operand x;
  if (f->Type == nullptr || f->Type == types::Invalid) return x;
  x.mode = modeValue;
  x.Type = f->Type;
  return x;
}

// A data reference offers Copy, a table offers Row, Has and Len. Other names return empty before
// anything is reported or recorded.
std::optional<Operand> Checker::dataMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x) {
  Record r = recordOf(x.Type);
  if (r.type == nullptr) return std::nullopt;
  std::string_view m = s->Sel->Name;
  std::vector<types::Type*> params;
  types::Type* res = nullptr;
  if (!r.table && m == "Copy") {
    res = r.type;
  } else if (r.table && m == "Row") {
    params = {types::String};
    res = r.type;
  } else if (r.table && m == "Has") {
    params = {types::String};
    res = types::Bool;
  } else if (r.table && m == "Len") {
    res = types::Int;
  } else {
    return std::nullopt;
  }
  noTypeArgs(c);
  // The same params list checks the arguments here and builds the signature below, so the recorded
  // call matches what was checked.
  argList(c->Span(), c->Args, Named{x.Type->Local, m}, paramsOf(params));
  abi::Signature sig;
  for (types::Type* p : params) sig.Params.push_back(types::ToABI(p));
  sig.Result = types::ToABI(res);
  Call& rec = recordCall(c, CallHostMethod);
  // The record's qualified name is part of the method name because Row or Copy alone would not
  // tell which record type the call is for.
  rec.Name = std::string(m) + "<" + r.type->Qualified() + ">";
  rec.Sig = std::move(sig);
  rec.Recv = s->X;
  return result(res);
}

}  // namespace vorn::script::checker::detail
