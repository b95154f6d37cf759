// Coroutines, signals and calls between scripts: start and yield, emitting and
// connecting script and engine signals with their handlers, the methods of Coroutine and
// Connection values, members of other scripts through ScriptRef, GetScript, and the
// resolution of written script type names.
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {

namespace coro_detail {

// Gives the list as it stands in a signature, such as (int, float), and () when it is empty, so
// that the text can follow a handler or signal name directly.
std::string typesText(const std::vector<types::Type*>& list) {
  std::string out = "(";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += list[i]->Name;
  }
  return out + ")";
}

// The vectors hold pointers, so two types match when they are the same object, not when they
// merely have the same name. The lengths must agree as well.
bool sameTypes(const std::vector<types::Type*>& a, const std::vector<types::Type*>& b) {
  return a == b;  // element-wise identity
}

}  // namespace coro_detail

// Inside its own package the whole script is visible, even from other scripts and from plain
// functions. From another package the name has to be exported.
bool Checker::visible(const ScriptType* st, std::string_view name) const {
  return st->Pkg == st_.rp->Path || abi::Exported(name);
}

// Resolves the coroutine, checks the arguments as for a call and notes the target in Starts. Each
// failing path still checks the arguments, so mistakes inside them are reported and the names in
// them count as used.
Operand Checker::start(ast::StartExpr* se) {
  auto checkArgs = [&] {
    for (ast::Expr* a : se->Args) expr(a);
  };
  if (se->Name == nullptr) {
    checkArgs();
    return {};
  }
  resolver::Object* o = lookup(se->Name->Name);
  if (o == nullptr) {
    errorf("VNS2001", se->Name->Span(), "undefined: %s", se->Name->Name);
    checkArgs();
    return {};
  }
  // The use is recorded before the target is judged, so a name that turns out not to be a
  // coroutine is still a reference to its object.
  use(se->Name, o);
  Func* f = o->Kind == resolver::ObjFunc ? dataOf<Func>(o) : nullptr;
  // A coroutine runs on the instance that starts it, so the function being checked must belong to
  // the same script as f. The null tests come first because the later conditions read through f
  // and st_.fn.
  if (f == nullptr || !f->Decl->Coroutine || f->Script == nullptr || st_.fn == nullptr ||
      st_.fn->Script != f->Script) {
    errorf("VNS2052", se->Name->Span(), "start needs a coroutine method of this script, %s is not one", se->Name->Name);
    checkArgs();
    return {};
  }
  argList(se->Span(), se->Args, Named{{}, f->Name}, paramsOf(f));
  // An entry exists just for a start whose target was accepted. An argument error does not prevent
  // it.
  a_.Starts[se] = f;
  Operand x;
  x.mode = modeValue;
  x.Type = types::Coroutine;
  return x;
}

void Checker::yieldStmt(ast::YieldStmt* y) {
  // Checking goes on after this report, so a wrong value in the same statement is found too.
  if (st_.fn != nullptr && !st_.fn->Decl->Coroutine)
    errorf("VNS2050", y->Span(), "yield is only allowed in a coroutine, declare it as func %s(...) coroutine",
           st_.fn->Name);
  types::Type* req = nullptr;
  switch (y->Kind) {
    case ast::YieldKind::Wait:
    case ast::YieldKind::WaitUnscaled: req = types::Float; break;
    case ast::YieldKind::Frames:
    case ast::YieldKind::Fixed: req = types::Int; break;
    case ast::YieldKind::Await: req = types::Coroutine; break;
    // The remaining kinds need no value, so nothing is left to check.
    default: return;
  }
  Operand x = value(y->Value);
  if (x.invalid()) return;
  // An awaited handle is judged here and not by coerce, since its type is not Coroutine. It needs
  // both the Await mark on its type and a Done method in the host.
  if (y->Kind == ast::YieldKind::Await && x.Type->Kind == types::Kind::Handle) {
    if (!x.Type->Await || host_->HandleMethod(x.Type->Handle, "Done") == nullptr)
      errorf("VNS2057", y->Value->Span(), "%s cannot be awaited", x.Type->Name);
    return;
  }
  // The type is saved before coerce works on the operand, so the message can name what was
  // written.
  types::Type* given = x.Type;
  if (!coerce(y->Value, x, req))
    errorf("VNS2057", y->Value->Span(), "yield %s needs %s, a Coroutine or an awaitable handle, not %s",
           ast::String(y->Kind), req->Name, given->Name);
}

Operand Checker::hostSignal(ast::SelectorExpr* s, int index, std::string_view name,
                            const std::vector<abi::TypeRef>& params, std::shared_ptr<const abi::Component> comp,
                            std::string_view handle) {
  // The analysis owns the signal, and the operand and later the call record hold a plain pointer
  // to it. The pointer stays good when the list grows, because just the unique_ptr moves. A new
  // object is made per mention, so two mentions of one engine signal must not be compared by
  // address.
  auto owned = std::make_unique<HostSignal>();
  HostSignal* h = owned.get();
  a_.hostSignalOwn_.push_back(std::move(owned));
  h->Name = name;
  h->Index = index;
  h->Params = abiTypes(params);
  h->Comp = std::move(comp);
  h->Handle = handle;
  Operand x;
  // A signal is not a value. It has its own mode and the type void, and the expression in front of
  // the dot is kept as the receiver for a later Connect.
  x.mode = modeSignal;
  x.Type = types::Void;
  x.Host = h;
  x.Recv = s->X;
  return x;
}

// Handles Connect and Emit on a script signal and passes engine signals on. On an error the
// arguments are still checked, except where handler has already looked at them.
Operand Checker::callSignal(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x) {
  if (x.Host != nullptr) return callHostSignal(c, s, x);
  ScriptSignal* g = x.Signal;
  noTypeArgs(c);
  std::string_view m = s->Sel->Name;
  if (m == "Connect") {
    if (c->Args.size() != 1) {
      errorf("VNS2005", c->Span(), "Connect takes exactly one handler");
      args(c);
      return {};
    }
    std::optional<source::Span> declared;
    // The note of a mismatch should point at the signal name; the whole declaration stands in when
    // there is no name.
    if (g->Decl != nullptr) declared = g->Decl->Name != nullptr ? g->Decl->Name->Span() : g->Decl->Span();
    Handler h = handler(c->Args[0], g->Name, g->Params, declared);
    // The reason was already reported by handler. No call is recorded, so a connection in the
    // analysis has a method to run.
    if (h.fn == nullptr) return {};
    Call& r = recordCall(c, CallConnect);
    r.Signal = g;
    r.Recv = x.Recv;
    r.Handler = h.fn;
    r.HandlerRecv = h.recv;
    return result(types::Connection);
  }
  if (m == "Emit") {
    // A receiver means that the signal was reached through a reference, as scriptMember sets it.
    // So ref.Died.Emit() is refused, while a plain Died.Emit() inside the script goes on.
    if (x.Recv != nullptr) {
      errorf("VNS2055", s->Sel->Span(), "signal %s can be emitted only by its own script", g->Name);
      args(c);
      return {};
    }
    // An emit is checked like a call whose parameters are those of the signal.
    argList(c->Span(), c->Args, Named{g->Name, "Emit"}, paramsOf(g->Params));
    recordCall(c, CallEmit).Signal = g;
    return result(types::Void);
  }
  errorf("VNS2008", s->Sel->Span(), "signal %s has no method %s, use Emit or Connect", g->Name, m);
  args(c);
  return {};
}

Operand Checker::callHostSignal(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x) {
  HostSignal* h = x.Host;
  noTypeArgs(c);
  std::string_view m = s->Sel->Name;
  // This is refused before the arguments are matched against the signal, which is why it comes
  // first and differs from the message for an unknown method.
  if (m == "Emit") {
    errorf("VNS2055", s->Sel->Span(), "signal %s is emitted by the engine, scripts can only connect to it", h->Name);
    args(c);
    return {};
  }
  if (m == "Connect") {
    if (c->Args.size() != 1) {
      errorf("VNS2005", c->Span(), "Connect takes exactly one handler");
      args(c);
      return {};
    }
    // An engine signal has no declaration in script source, so there is no place for a note to
    // point at.
    Handler hd = handler(c->Args[0], h->Name, h->Params, std::nullopt);
    if (hd.fn == nullptr) return {};
    Call& r = recordCall(c, CallHostConnect);
    r.Host = h;
    r.Recv = x.Recv;
    r.Handler = hd.fn;
    r.HandlerRecv = hd.recv;
    return result(types::Connection);
  }
  errorf("VNS2008", s->Sel->Span(), "signal %s has no method %s, use Connect", h->Name, m);
  args(c);
  return {};
}

// Finds the method meant by the argument of Connect, either a bare name of this script or
// ref.Method, and compares it with the signal. A result without fn means that the error has been
// reported, so callers just stop.
Checker::Handler Checker::handler(ast::Expr* arg, std::string_view signal, const std::vector<types::Type*>& params,
                                  std::optional<source::Span> declared) {
  ast::Expr* a = unparen(arg);
  Handler h;
  if (auto* id = ast::As<ast::Ident>(a)) {
    resolver::Object* o = lookup(id->Name);
    Func* f = o != nullptr && o->Kind == resolver::ObjFunc ? dataOf<Func>(o) : nullptr;
    // A plain function of the package also resolves to a function object, but has no script. The
    // method must belong to the script whose function is being checked, since a bare name carries
    // no receiver.
    if (f != nullptr && f->Script != nullptr && st_.fn != nullptr && st_.fn->Script == f->Script) {
      use(id, o);
      h.fn = f;
    }
  } else if (auto* s = ast::As<ast::SelectorExpr>(a); s != nullptr && s->Sel != nullptr) {
    Operand x = expr(s->X);
    // The type is examined just for a real value. If the left side failed or is something else,
    // h.fn stays null and the common message below follows.
    if (x.mode == modeValue && x.Type->Kind == types::Kind::ScriptRef) {
      ScriptType* st = a_.ScriptByName(x.Type->Script);
      if (st != nullptr && visible(st, s->Sel->Name)) {
        auto it = st->Methods.find(s->Sel->Name);
        if (it != st->Methods.end()) {
          if (resolver::Object* o = st->scope_->LookupLocal(s->Sel->Name)) use(s->Sel, o);
          h.fn = it->second;
          // The reference is kept so that the connection knows on which instance the method runs.
          // For a bare name it stays empty.
          h.recv = s->X;
        }
      }
    }
  }
  if (h.fn == nullptr) {
    errorf("VNS2055", arg->Span(), "Connect needs a method name of this script or ref.Method");
    return Handler{};
  }
  Func* f = h.fn;
  // These methods are run by other means, so a signal must not call them, even if the parameters
  // would fit.
  if (f->Decl->Coroutine || (f->Script != nullptr && f->Script->IsLifecycle(f))) {
    errorf("VNS2055", arg->Span(), "%s cannot handle a signal, use a plain method", f->Name);
    return Handler{};
  }
  std::vector<types::Type*> fp = funcParams(f);
  // The match is exact, without conversions: a signal (n int) does not accept a handler with a
  // float parameter, nor one that leaves the parameter out. A handler must also return nothing.
  if (coro_detail::sameTypes(params, fp) && f->Result == types::Void) return h;
  std::vector<types::Type*> sp(params.begin(), params.end());
  diag::Diagnostic d = diag::Errorf("VNS2054", arg->Span(), "handler %s%s does not match signal %s%s", f->Name,
                                    coro_detail::typesText(fp), signal, coro_detail::typesText(sp));
  if (declared) d = d.WithNote(*declared, "signal %s%s", signal, coro_detail::typesText(sp));
  report(std::move(d));
  return Handler{};
}

// The checks run from missing to not exported to not callable, so the message names the first
// thing that stands in the way. The use and the call are recorded after they have passed.
Operand Checker::callScriptMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x) {
  std::string_view m = s->Sel->Name;
  ScriptType* st = a_.ScriptByName(x.Type->Script);
  Func* f = nullptr;
  if (st != nullptr) {
    auto it = st->Methods.find(m);
    if (it != st->Methods.end()) f = it->second;
  }
  if (f == nullptr) {
    errorf("VNS2008", s->Sel->Span(), "%s has no method %s", x.Type->Name, m);
    args(c);
    return {};
  }
  if (!visible(st, m)) {
    errorf("VNS2009", s->Sel->Span(), "%s.%s is not exported", st->Name, m);
    args(c);
    return {};
  }
  // IsLifecycle also covers the engine event handlers, so these cannot be called from another
  // script either.
  if (st->IsLifecycle(f) || f->Decl->Coroutine) {
    errorf("VNS2059", s->Sel->Span(),
           "%s.%s cannot be called through a ScriptRef, lifecycle methods and coroutines run only on their own "
           "instance",
           st->Name, m);
    args(c);
    return {};
  }
  if (resolver::Object* o = st->scope_->LookupLocal(m)) use(s->Sel, o);
  noTypeArgs(c);
  argList(c->Span(), c->Args, Named{{}, f->Name}, paramsOf(f));
  Call& r = recordCall(c, CallScriptMethod);
  r.Func = f;
  r.Recv = s->X;
  return result(f->Result);
}

// Serves both Coroutine and Connection values. What is not a coroutine is taken for a connection,
// so the caller must pass no other type.
Operand Checker::callHandle(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x) {
  noTypeArgs(c);
  std::string_view m = s->Sel->Name;
  CallKind kind;
  types::Type* res = types::Void;
  bool coroutine = x.Type->Kind == types::Kind::Coroutine;
  if (coroutine && m == "Stop") {
    kind = CallStop;
  } else if (coroutine && m == "Running") {
    kind = CallRunning;
    res = types::Bool;
  } else if (!coroutine && m == "Disconnect") {
    kind = CallDisconnect;
  } else if (!coroutine && m == "Connected") {
    kind = CallConnected;
    res = types::Bool;
  } else {
    errorf("VNS2008", s->Sel->Span(), "%s has no method %s", x.Type->Name, m);
    args(c);
    return {};
  }
  // Extra arguments do not stop the call from being recorded, so x.Running(1) still gives a bool
  // and causes no errors further on.
  if (!c->Args.empty()) {
    errorf("VNS2005", c->Span(), "%s takes no arguments", m);
    args(c);
  }
  recordCall(c, kind).Recv = s->X;
  return result(res);
}

Operand Checker::getScript(ast::CallExpr* c, ast::SelectorExpr* s) {
  if (c->TypeArgs.size() != 1) {
    errorf("VNS2021", c->Span(), "GetScript needs one script type argument, like GetScript<Enemy>()");
    args(c);
    return {};
  }
  if (!c->Args.empty()) {
    errorf("VNS2005", c->Span(), "GetScript takes no arguments");
    args(c);
  }
  // The argument must be a plain type name. A slice type, for example, is not one and is refused
  // here, before scriptTarget reads the name.
  auto* nt = ast::As<ast::NamedType>(c->TypeArgs[0]);
  if (nt == nullptr || nt->Name == nullptr) {
    errorf("VNS2058", c->TypeArgs[0]->Span(), "GetScript argument must be a script type");
    return {};
  }
  auto name = scriptTarget(nt);
  if (!name) return {};
  Call& r = recordCall(c, CallGetScript);
  r.Target = *name;
  r.Recv = s->X;
  Operand x;
  x.mode = modeValue;
  // The reference type carries the full dotted name of the script, the same key with which
  // ScriptByName finds it again when a member is used.
  x.Type = universe_.ScriptRef(*name);
  return x;
}

Operand Checker::scriptMember(ast::SelectorExpr* s, ScriptType* st) {
  std::string_view name = s->Sel->Name;
  resolver::Object* o = st->scope_->LookupLocal(name);
  // The implicit node lives in the scope of the script, but it is not a member that others can
  // reach, so it is reported as missing.
  if (o == nullptr || o->Kind == resolver::ObjNode) {
    errorf("VNS2008", s->Sel->Span(), "%s has no field, signal or method %s", st->Name, name);
    return {};
  }
  if (!visible(st, name)) {
    errorf("VNS2009", s->Sel->Span(), "%s.%s is not exported", st->Name, name);
    return {};
  }
  use(s->Sel, o);
  if (o->Kind == resolver::ObjField) {
    ScriptField* f = dataOf<ScriptField>(o);
    Selection& sel = a_.Selections[s];
    // The entry is cleared first, so that nothing from an earlier check of the same expression
    // remains in it.
    sel = Selection{};
    sel.Kind = SelScriptField;
    sel.Script = st;
    sel.ScriptField = f;
    // The selection is kept even when the field has no valid type, but the operand comes back
    // empty and no further error is raised here.
    if (f == nullptr || f->Type == types::Invalid) return {};
    Operand x;
    x.mode = modeValue;
    x.Type = f->Type;
    // A field reached through a reference can be assigned to, like a variable.
    x.Addr = true;
    return x;
  }
  if (o->Kind == resolver::ObjSignal) {
    ScriptSignal* g = dataOf<ScriptSignal>(o);
    Selection& sel = a_.Selections[s];
    sel = Selection{};
    sel.Kind = SelScriptSignal;
    sel.Script = st;
    sel.Signal = g;
    Operand x;
    x.mode = modeSignal;
    x.Type = types::Void;
    x.Signal = g;
    x.Recv = s->X;
    return x;
  }
  // What is left is a method. Calls go through callScriptMethod and handlers through handler, so a
  // method that arrives here was written as a value.
  errorf("VNS2024", s->Span(), "method %s must be called", name);
  return {};
}

// Turns a written type name into the full name of a script. A name with a package is looked up
// through its import, a bare name first in scope and then among the packages this one depends on.
std::optional<std::string> Checker::scriptTarget(ast::NamedType* nt) {
  if (!nt->Args.empty()) {
    errorf("VNS2058", nt->Args[0]->Span(), "%s is not generic", nt->Name->Name);
    return std::nullopt;
  }
  resolver::Object* o = nullptr;
  if (nt->Pkg != nullptr) {
    resolver::Object* imp = lookup(nt->Pkg->Name);
    // Engine modules are imports too, but they declare no scripts. An import with an empty target
    // leads to no package and is refused as well.
    if (imp == nullptr || imp->Kind != resolver::ObjImport || imp->Host || imp->Target.empty()) {
      errorf("VNS2058", nt->Span(), "%s.%s is not a script type", nt->Pkg->Name, nt->Name->Name);
      return std::nullopt;
    }
    use(nt->Pkg, imp);
    o = member(nt->Name, imp);
    if (o == nullptr) return std::nullopt;
  } else {
    o = lookup(nt->Name->Name);
    // The search over other packages starts just when the name is unknown in scope. A struct of
    // that name in scope therefore hides a script of a dependency and ends in the error below.
    if (o == nullptr) o = uniqueScript(nt);
    if (o == nullptr) return std::nullopt;
    use(nt->Name, o);
  }
  if (o->Kind != resolver::ObjScript) {
    errorf("VNS2058", nt->Span(), "%s is not a script type", nt->Name->Name);
    return std::nullopt;
  }
  return ScriptFullName(o->Pkg, o->Name);
}

resolver::Object* Checker::uniqueScript(ast::NamedType* nt) {
  std::string_view name = nt->Name->Name;
  std::vector<std::pair<const std::string*, resolver::Object*>> found;
  auto consider = [&](const std::string& path) {
    auto it = table_.Packages.find(path);
    if (it == table_.Packages.end()) return;
    resolver::Object* o = it->second->Scope->LookupLocal(name);
    // From its own package a script is accepted whether exported or not, from a dependency just
    // when exported. An unexported one there is passed over and cannot make the name ambiguous.
    if (o != nullptr && o->Kind == resolver::ObjScript && (path == st_.rp->Path || o->Exported()))
      found.emplace_back(&it->first, o);
  };
  consider(st_.rp->Path);
  for (const auto& dep : st_.rp->Deps) consider(dep);
  // One match is enough to use the bare name without a package. With two or more, none is
  // preferred, not even the one of the own package.
  if (found.size() == 1) return found[0].second;
  if (found.empty()) {
    errorf("VNS2058", nt->Span(), "unknown script type %s, import the package that declares it", name);
    return nullptr;
  }
  std::string all;
  for (const auto& [path, o] : found) {
    if (!all.empty()) all += ", ";
    // The candidates are listed with their short package names, so that the message shows how to
    // write each one.
    all += types::shortPkg(*path) + "." + std::string(name);
  }
  errorf("VNS2058", nt->Span(), "script name %s is ambiguous, write one of: %s", name, all);
  return nullptr;
}

}  // namespace vorn::script::checker::detail
