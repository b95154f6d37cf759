// Calls: script functions and methods, engine functions, host methods of values,
// component and handle methods, the Get and Has intrinsics, the built-ins len and append,
// and conversions. Each resolved call is recorded in Calls with its kind.
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {

namespace calls_detail {

// The conversion matrix: may a value of type s be converted to t?
bool convertible(const types::Type* s, const types::Type* t) {
  using K = types::Kind;
  // An untyped source counts as numeric here, so it converts to Int, Float and String alike. Bool
  // is left out of num and is accepted only for String, or for its own type through the default
  // case.
  bool num = s->Kind == K::Int || s->Kind == K::Float || s->IsUntyped();
  // The target kind picks the rule, so the matrix is not symmetric. An Enum converts to Int but
  // not to Float or String, which means a script has to go through Int first.
  switch (t->Kind) {
    case K::Int: return num || s->Kind == K::Enum;
    case K::Float: return num;
    case K::String: return num || s->Kind == K::Bool || s->Kind == K::String;
    // Two different enum types do not convert into each other, since s == t compares type
    // identity. Float is refused as well; Int and UntypedInt are the only numeric sources.
    case K::Enum: return s->Kind == K::Int || s->Kind == K::UntypedInt || s == t;
    default: return s == t;
  }
}

}  // namespace calls_detail

// Replaces whatever was stored for the node with an empty Call, so no field of an earlier kind
// survives. Callers run it after checking the arguments, because nested calls add entries to the
// same map, and they fill the returned reference at once.
Call& Checker::recordCall(ast::CallExpr* c, CallKind kind) {
  Call& r = a_.Calls[c];
  r = Call{};
  r.Kind = kind;
  return r;
}

// A null or invalid type gives the default operand, which callers recognise with invalid() and
// pass over without a second error. Void gives modeNoValue, so a call without a result stays
// distinct from a failed one.
Operand Checker::result(types::Type* t) {
  Operand x;
  if (t == nullptr || t == types::Invalid) return x;
  if (t == types::Void) {
    x.mode = modeNoValue;
    x.Type = types::Void;
    return x;
  }
  x.mode = modeValue;
  x.Type = t;
  return x;
}

// A parameter whose type is unset still takes its place as Invalid. This keeps positions and count
// equal to the declaration, so the argument count check stays right.
std::vector<types::Type*> Checker::funcParams(const Func* f) {
  std::vector<types::Type*> out;
  out.reserve(f->Params.size());
  for (const resolver::Object* p : f->Params) out.push_back(p->Type != nullptr ? p->Type : types::Invalid);
  return out;
}

std::vector<types::Type*> Checker::abiTypes(const std::vector<abi::TypeRef>& refs) {
  std::vector<types::Type*> out;
  out.reserve(refs.size());
  for (const auto& r : refs) out.push_back(universe_.FromABI(r, host_));
  return out;
}

// Used on the error paths: the call itself is given up, but problems inside its arguments are
// still found. The operands are dropped.
void Checker::args(ast::CallExpr* c) {
  for (ast::Expr* a : c->Args) expr(a);
}

// Reports without stopping the caller, so the rest of the call is checked as if the type arguments
// were absent.
void Checker::noTypeArgs(ast::CallExpr* c) {
  if (!c->TypeArgs.empty())
    errorf("VNS2021", c->TypeArgs[0]->Span(), "type arguments are only allowed on Get and Has");
}

// Params is a view over one of three sources: objects of a script function, type references of a
// host signature, or a ready list. Host types are translated one at a time on request. The index
// must be below params.size(), which argList ensures by comparing the counts first.
types::Type* Checker::paramAt(const Params& p, size_t i) {
  if (p.objs) {
    types::Type* t = (*p.objs)[i]->Type;
    return t != nullptr ? t : types::Invalid;
  }
  if (p.refs) return universe_.FromABI((*p.refs)[i], host_);
  return (*p.list)[i];
}

// Returns no verdict, so callers record the call and give it its result type even when an argument
// was wrong. With three parameters and two arguments there is one count error, no pairing of
// arguments with parameters, and the surrounding expression is still checked against the declared
// result.
void Checker::argList(source::Span sp, ast::List<ast::Expr> list, Named name, const Params& params) {
  if (list.size() != params.size()) {
    errorf("VNS2005", sp, "%s expects %d arguments, got %d", name.text(), params.size(), list.size());
    for (ast::Expr* a : list) expr(a);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    Operand x = value(list[i]);
    types::Type* t = paramAt(params, i);
    // An argument that already failed, or a parameter whose type is unknown, is skipped so that
    // one mistake does not produce a second message.
    if (x.invalid() || t == types::Invalid) continue;
    assign(list[i], t, Context("argument to ", name), x);
  }
}

// The syntactic form of the callee decides the path: a bare name goes to callObject, a selector to
// a package member or a method of a value, and anything else is refused. Each failing path still
// checks the arguments and returns an invalid operand.
Operand Checker::call(ast::CallExpr* c) {
  if (auto* id = ast::As<ast::Ident>(c->Fun)) {
    resolver::Object* o = lookup(id->Name);
    if (o == nullptr) {
      errorf("VNS2001", id->Span(), "undefined: %s", id->Name);
      args(c);
      return {};
    }
    // Marked as used before its kind is known, so a variable called by mistake gets the "not a
    // function" error without an unused warning on top.
    use(id, o);
    return callObject(c, id->Span(), o);
  }
  if (auto* s = ast::As<ast::SelectorExpr>(c->Fun); s != nullptr && s->Sel != nullptr) {
    // The package test comes before s->X is checked as an expression, because an import name has
    // members but is handled apart from values.
    if (resolver::Object* imp = pkgOf(s->X)) return callPackage(c, s, imp);
    Operand x = expr(s->X);
    if (x.mode == modeSignal) return callSignal(c, s, x);
    if (x.mode == modeValue) {
      switch (x.Type->Kind) {
        case types::Kind::NodeRef:
        case types::Kind::AssetRef: return callMethod(c, s, x);
        case types::Kind::ComponentRef: return callComponentMethod(c, s, x);
        case types::Kind::Handle: return callHandleMethod(c, s, x);
        case types::Kind::Coroutine:
        case types::Kind::Connection: return callHandle(c, s, x);
        case types::Kind::ScriptRef: return callScriptMethod(c, s, x);
        default: break;
      }
    }
    // Reached by values of kinds without methods and by operands that are neither a value nor a
    // signal, such as the result of a void call. An operand that is already invalid adds no
    // message.
    if (!x.invalid()) errorf("VNS2006", s->Sel->Span(), "%s is not a function", s->Sel->Name);
    args(c);
    return {};
  }
  Operand x = expr(c->Fun);
  if (!x.invalid()) errorf("VNS2006", c->Fun->Span(), "expression is not callable");
  args(c);
  return {};
}

// Shared by bare names and by members of imported script packages, so both forms get the same
// rules. A type name in call position is a conversion.
Operand Checker::callObject(ast::CallExpr* c, source::Span sp, resolver::Object* o) {
  switch (o->Kind) {
    case resolver::ObjType:
      if (o->Type == nullptr) break;
      return conversion(c, o->Type);
    case resolver::ObjFunc:
      // The owning script separates the two kinds: a method reached by its bare name is CallSelf,
      // a package function is CallFunc.
      if (Func* f = dataOf<Func>(o)) return callFunc(c, f, f->Script != nullptr ? CallSelf : CallFunc);
      args(c);
      return {};
    case resolver::ObjBuiltin:
      return builtin(c, o->Name);
    default:
      break;
  }
  Operand x = objectOperand(sp, o);
  if (!x.invalid()) errorf("VNS2006", sp, "%s is not a function", o->Name);
  args(c);
  return {};
}

// Coroutines and engine event handlers are refused before the arguments are matched, and no call
// is recorded for them. Otherwise the declared result type is returned even if some argument did
// not fit.
Operand Checker::callFunc(ast::CallExpr* c, Func* f, CallKind kind) {
  noTypeArgs(c);
  if (f->Decl->Coroutine) {
    errorf("VNS2051", c->Span(), "coroutine %s is called without start, write start %s(...)", f->Name, f->Name);
    args(c);
    return {};
  }
  if (f->Script != nullptr && f->Script->IsEvent(f)) {
    errorf("VNS2061", c->Span(),
           "%s is an engine event handler and only the engine calls it, move the shared code into a plain method",
           f->Name);
    args(c);
    return {};
  }
  argList(c->Span(), c->Args, Named{{}, f->Name}, paramsOf(f));
  recordCall(c, kind).Func = f;
  return result(f->Result);
}

Operand Checker::callPackage(ast::CallExpr* c, ast::SelectorExpr* s, resolver::Object* imp) {
  // An import without a target ends here without a message; unusedImports passes over the same
  // imports.
  if (imp->Target.empty()) {
    args(c);
    return {};
  }
  std::string_view m = s->Sel->Name;
  if (imp->Host) {
    // In an engine module a function wins over an enum of the same name. When only the enum
    // exists, the call is a conversion to that enum type.
    if (const abi::Signature* sig = host_->Func(imp->Target, m)) {
      noTypeArgs(c);
      argList(c->Span(), c->Args, Named{imp->Name, m}, paramsOf(*sig));
      Call& r = recordCall(c, CallHost);
      r.Module = imp->Target;
      r.Name = m;
      r.Sig = *sig;
      return result(universe_.FromABI(sig->Result, host_));
    }
    if (auto e = host_->Enum(imp->Target, m)) return conversion(c, universe_.HostEnum(*e));
    errorf("VNS5001", s->Sel->Span(), "%s has no function %s", imp->Target, m);
    args(c);
    return {};
  }
  resolver::Object* o = member(s->Sel, imp);
  if (o == nullptr) {
    args(c);
    return {};
  }
  // The selection is stored before the member is called, so it remains even when callObject then
  // reports an error.
  Selection& sel = a_.Selections[s];
  sel = Selection{};
  sel.Kind = SelPackage;
  sel.Object = o;
  return callObject(c, s->Sel->Span(), o);
}

Operand Checker::callMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x) {
  std::string_view m = s->Sel->Name;
  // Get, Has and GetScript are taken by name before the host lookup and before noTypeArgs, since
  // they are the methods that need type arguments. For an asset reference, an empty result from
  // dataMethod means "not a data method" and the ordinary host lookup follows.
  if (x.Type->Kind == types::Kind::NodeRef) {
    if (m == "Get" || m == "Has") return intrinsic(c, s, m);
    if (m == "GetScript") return getScript(c, s);
  } else if (auto r = dataMethod(c, s, x)) {
    return *r;
  }
  noTypeArgs(c);
  const abi::Signature* sig = host_->Method(types::ToABI(x.Type).Kind, m);
  if (sig == nullptr) {
    errorf("VNS5001", s->Sel->Span(), "%s has no method %s", x.Type->Name, m);
    args(c);
    return {};
  }
  argList(c->Span(), c->Args, Named{{}, m}, paramsOf(*sig));
  Call& r = recordCall(c, CallHostMethod);
  r.Name = m;
  r.Sig = *sig;
  r.Recv = s->X;
  return result(universe_.FromABI(sig->Result, host_));
}

Operand Checker::callComponentMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x) {
  std::string_view m = s->Sel->Name;
  const auto& comp = x.Type->Component;
  noTypeArgs(c);
  // A missing component leaves sig null, so comp is set wherever the code gets past the error
  // block.
  const abi::Signature* sig = comp ? host_->ComponentMethod(comp->Name, m) : nullptr;
  if (sig == nullptr) {
    // Calling a field gets its own message, which tells the script author that the name exists but
    // is not a method.
    if (comp && comp->Field(m) != nullptr) {
      errorf("VNS2006", s->Sel->Span(), "%s is a field of %s, not a method", m, comp->Short);
    } else {
      errorf("VNS5001", s->Sel->Span(), "%s has no method %s", comp ? comp->Short : x.Type->Name, m);
    }
    args(c);
    return {};
  }
  argList(c->Span(), c->Args, Named{comp->Short, m}, paramsOf(*sig));
  Call& r = recordCall(c, CallComponentMethod);
  r.Name = m;
  r.Sig = *sig;
  r.Component = comp;
  r.Recv = s->X;
  return result(universe_.FromABI(sig->Result, host_));
}

Operand Checker::callHandleMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x) {
  std::string_view m = s->Sel->Name;
  noTypeArgs(c);
  const abi::Signature* sig = host_->HandleMethod(x.Type->Handle, m);
  if (sig == nullptr) {
    errorf("VNS5001", s->Sel->Span(), "%s has no method %s", x.Type->Name, m);
    args(c);
    return {};
  }
  argList(c->Span(), c->Args, Named{x.Type->Local, m}, paramsOf(*sig));
  // Handle methods share CallHostMethod with methods of built-in values; Recv carries the
  // expression that yields the handle.
  Call& r = recordCall(c, CallHostMethod);
  r.Name = m;
  r.Sig = *sig;
  r.Recv = s->X;
  return result(universe_.FromABI(sig->Result, host_));
}

// g is "Get" or "Has". Surplus arguments are reported but do not end the check, so the component
// is still resolved and later uses of the result keep their type.
Operand Checker::intrinsic(ast::CallExpr* c, ast::SelectorExpr* s, std::string_view g) {
  if (c->TypeArgs.size() != 1) {
    errorf("VNS2021", c->Span(), "%s needs one component type argument, like %s<SpriteRenderer>()", g, g);
    args(c);
    return {};
  }
  if (!c->Args.empty()) {
    errorf("VNS2005", c->Span(), "%s takes no arguments", g);
    args(c);
  }
  auto* nt = ast::As<ast::NamedType>(c->TypeArgs[0]);
  if (nt == nullptr) {
    errorf("VNS2021", c->TypeArgs[0]->Span(), "%s argument must be a component name", g);
    return {};
  }
  auto comp = component(nt);
  if (!comp) return {};
  Operand x;
  x.mode = modeValue;
  if (g == "Has") {
    Call& r = recordCall(c, CallHasComponent);
    r.Component = comp;
    r.Recv = s->X;
    x.Type = types::Bool;
  } else {
    Call& r = recordCall(c, CallGetComponent);
    r.Component = comp;
    r.Recv = s->X;
    // The type made here is what lets call route a following method call to callComponentMethod.
    x.Type = universe_.ComponentRef(comp);
  }
  return x;
}

// Handles two names: "len" has its own branch and whatever else arrives is treated as append.
Operand Checker::builtin(ast::CallExpr* c, std::string_view b) {
  noTypeArgs(c);
  if (b == "len") {
    if (c->Args.size() != 1) {
      errorf("VNS2005", c->Span(), "len expects 1 argument, got %d", c->Args.size());
      args(c);
      return {};
    }
    Operand x = value(c->Args[0]);
    if (x.invalid()) return {};
    Operand r;
    r.mode = modeValue;
    r.Type = types::Int;
    if (x.Type->Kind == types::Kind::Slice) {
      recordCall(c, CallLen);
      return r;
    }
    if (x.Type == types::String) {
      // The length of a constant string is itself a constant and no call is recorded: len("abc")
      // becomes the Int constant 3. Other strings and all slices are measured at run time through
      // CallLen.
      if (x.Const && x.Const->Kind == types::ConstKind::String) {
        r.Const = types::IntConst(int64_t(x.Const->Str.size()));
      } else {
        recordCall(c, CallLen);
      }
      return r;
    }
    errorf("VNS2004", c->Args[0]->Span(), "len is not defined on %s", x.Type->Name);
    return {};
  }
  // append
  if (c->Args.size() < 2) {
    errorf("VNS2005", c->Span(), "append needs a slice and at least one value");
    args(c);
    return {};
  }
  // Starts at index 1 because the first argument has been checked by then; checking it again could
  // report its errors twice.
  auto rest = [&] {
    for (size_t i = 1; i < c->Args.size(); ++i) expr(c->Args[i]);
  };
  Operand x = value(c->Args[0]);
  if (x.invalid()) {
    rest();
    return {};
  }
  if (x.Type->Kind != types::Kind::Slice) {
    errorf("VNS2004", c->Args[0]->Span(), "first argument to append must be a slice, not %s", x.Type->Name);
    rest();
    return {};
  }
  // Each further argument must be assignable to the element type, so append(xs, 1, 2) makes two
  // separate checks against Elem.
  for (size_t i = 1; i < c->Args.size(); ++i) {
    Operand v = value(c->Args[i]);
    assign(c->Args[i], x.Type->Elem, "append", v);
  }
  recordCall(c, CallAppend).Type = x.Type;
  Operand r;
  r.mode = modeValue;
  r.Type = x.Type;
  return r;
}

Operand Checker::conversion(ast::CallExpr* c, types::Type* t) {
  noTypeArgs(c);
  if (c->Args.size() != 1) {
    errorf("VNS2005", c->Span(), "conversion to %s needs exactly one argument", t->Name);
    args(c);
    return {};
  }
  Operand x = value(c->Args[0]);
  Operand r;
  r.mode = modeValue;
  r.Type = t;
  // A failed argument still yields an operand of type t, because the target is known whatever the
  // argument was. No call is recorded in that case. A conversion that is not allowed gives an
  // invalid operand instead.
  if (x.invalid()) return r;
  if (!calls_detail::convertible(x.Type, t)) {
    errorf("VNS2023", c->Span(), "cannot convert %s to %s", x.Type->Name, t->Name);
    return {};
  }
  // A conversion gives its argument no type from context, so an untyped one is recorded with its
  // default type and the node does not stay untyped in Types.
  if (x.Type->IsUntyped()) {
    Operand d = x;
    d.Type = types::Default(x.Type);
    d.Addr = false;
    record(c->Args[0], d);
  }
  recordCall(c, CallConvert).Type = t;
  // A constant argument makes the result constant too. Unlike len, the conversion is recorded as a
  // call even when its value is known.
  if (x.Const) r.Const = convertConst(*x.Const, t);
  return r;
}

}  // namespace vorn::script::checker::detail
