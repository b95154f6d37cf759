// Expressions that name things: identifiers, literals, selectors (package members, type
// members, fields) and index expressions, and the two entries expr and value.
#include <cmath>
#include <limits>

#include "vorn/script/checker/internal.hpp"
#include "vorn/script/lexer/lexer.hpp"

namespace vorn::script::checker::detail {

Operand Checker::expr(ast::Expr* e) {
  if (e == nullptr) return {};
  // The guard lives until the function returns and so spans the nested calls below. Once it
  // refuses, the walk ends here with an empty operand and nothing is recorded for the node.
  DepthGuard guard(*this, e->Span());
  if (!guard.ok) return {};
  Operand x;
  switch (e->Tag()) {
    case ast::NodeTag::SelectorExpr: x = selector(static_cast<ast::SelectorExpr*>(e)); break;
    case ast::NodeTag::BasicLit: x = literal(static_cast<ast::BasicLit*>(e)); break;
    case ast::NodeTag::Ident: x = ident(static_cast<ast::Ident*>(e)); break;
    case ast::NodeTag::IndexExpr: x = index(static_cast<ast::IndexExpr*>(e)); break;
    // The inner call records the inner node and the line after the switch records the parentheses,
    // so both carry the same operand. The mode passes through as well, which is why (int) is still
    // a type.
    case ast::NodeTag::ParenExpr: x = expr(static_cast<ast::ParenExpr*>(e)->X); break;
    case ast::NodeTag::UnaryExpr: x = unary(static_cast<ast::UnaryExpr*>(e)); break;
    case ast::NodeTag::BinaryExpr: x = binary(static_cast<ast::BinaryExpr*>(e)); break;
    case ast::NodeTag::CompositeLit: x = composite(static_cast<ast::CompositeLit*>(e)); break;
    case ast::NodeTag::CallExpr: x = call(static_cast<ast::CallExpr*>(e)); break;
    case ast::NodeTag::StartExpr: x = start(static_cast<ast::StartExpr*>(e)); break;
    default: break;
  }
  record(e, x);
  return x;
}

// Checking a node again overwrites its entry, so the latest operand counts. Invalid operands and
// signals are left out; types and functions do get an entry.
void Checker::record(ast::Expr* e, const Operand& x) {
  if (x.mode == modeInvalid || x.mode == modeSignal || e == nullptr) return;
  TypeAndValue& tv = a_.Types[e];
  tv.Type = x.Type;
  tv.Const = x.Const;
  tv.Addr = x.Addr;
}

// A refused operand becomes an empty one after a message that suits its mode. The node was already
// recorded by expr, so a type name used as a value keeps its entry in a_.Types.
Operand Checker::value(ast::Expr* e) {
  Operand x = expr(e);
  switch (x.mode) {
    case modeValue:
    case modeInvalid:
      return x;
    case modeNoValue:
      errorf("VNS2024", e->Span(), "call does not return a value");
      break;
    case modeType:
      errorf("VNS2024", e->Span(), "%s is a type, not a value", x.Type->Name);
      break;
    case modeFunc:
      errorf("VNS2024", e->Span(), "function must be called");
      break;
    case modeSignal: {
      // An engine signal's name is preferred, then the script's own, then a plain word. For a
      // script signal Hit the advice reads Hit.Emit or Hit.Connect.
      std::string_view name = x.Host != nullptr ? std::string_view(x.Host->Name)
                              : x.Signal != nullptr ? std::string_view(x.Signal->Name)
                                                    : std::string_view("signal");
      errorf("VNS2024", e->Span(), "signal %s is not a value, use %s.Emit or %s.Connect", name, name, name);
      break;
    }
  }
  return {};
}

Operand Checker::ident(ast::Ident* id) {
  // This is tested before the lookup because a parameter may be declared under this name, and it
  // must not become readable.
  if (id->Name == "_") {
    errorf("VNS2024", id->Span(), "cannot use _ as a value");
    return {};
  }
  resolver::Object* o = lookup(id->Name);
  if (o == nullptr) {
    errorf("VNS2001", id->Span(), "undefined: %s", id->Name);
    return {};
  }
  use(id, o);
  return objectOperand(id->Span(), o);
}

// Shared by plain names and by members of script packages; sp is the name to blame in either case.
Operand Checker::objectOperand(source::Span sp, resolver::Object* o) {
  Operand x;
  switch (o->Kind) {
    case resolver::ObjConst:
      // The constant has to be settled before its type is read. If the name closes a cycle,
      // constObj reports it and leaves the type invalid, so the test below then ends quietly.
      constObj(o);
      if (o->Type == nullptr || o->Type == types::Invalid) return {};
      x.mode = modeValue;
      x.Type = o->Type;
      x.Const = o->Const;
      return x;
    case resolver::ObjType:
      if (o->Type == nullptr) return {};
      x.mode = modeType;
      x.Type = o->Type;
      return x;
    case resolver::ObjFunc:
    case resolver::ObjBuiltin:
      x.mode = modeFunc;
      return x;
    case resolver::ObjScript:
      errorf("VNS2024", sp, "script %s is not a value", o->Name);
      return {};
    case resolver::ObjImport:
      errorf("VNS2024", sp, "use of package %s without a selector", o->Name);
      return {};
    case resolver::ObjVar:
    case resolver::ObjParam:
    case resolver::ObjField:
      if (o->Type == nullptr || o->Type == types::Invalid) return {};
      x.mode = modeValue;
      x.Type = o->Type;
      // Variables, parameters and fields are places that can be assigned to. Constants and node
      // leave this flag unset.
      x.Addr = true;
      return x;
    case resolver::ObjNode:
      x.mode = modeValue;
      x.Type = types::NodeRef;
      return x;
    case resolver::ObjGeneric:
      errorf("VNS2021", sp, "%s needs a type argument", o->Name);
      return {};
    case resolver::ObjSignal:
      if (ScriptSignal* s = dataOf<ScriptSignal>(o)) {
        x.mode = modeSignal;
        x.Type = types::Void;
        x.Signal = s;
        return x;
      }
      return {};
  }
  return {};
}

Operand Checker::literal(ast::BasicLit* lit) {
  Operand x;
  x.mode = modeValue;
  switch (lit->Kind) {
    case token::Kind::Int: {
      auto v = lexer::ParseInt(lit->Raw);
      // The parsed number is unsigned and may exceed the signed range, so it is compared before
      // the cast: 9223372036854775807 passes and 9223372036854775808 is refused.
      if (!v || *v > uint64_t(std::numeric_limits<int64_t>::max())) {
        errorf("VNS2012", lit->Span(), "integer constant %s overflows int", lit->Raw);
        return {};
      }
      // Numbers stay untyped until their context gives them a type, whereas strings and booleans
      // have theirs at once.
      x.Type = types::UntypedInt;
      x.Const = types::IntConst(int64_t(*v));
      return x;
    }
    case token::Kind::Float: {
      auto v = lexer::ParseFloat(lit->Raw);
      // This catches only values that are not finite. 1e39 passes here and is refused later, when
      // it has to fit a float.
      if (!v || !std::isfinite(*v)) {
        errorf("VNS2012", lit->Span(), "float constant %s overflows", lit->Raw);
        return {};
      }
      x.Type = types::UntypedFloat;
      x.Const = types::FloatConst(*v);
      return x;
    }
    case token::Kind::String:
      x.Type = types::String;
      x.Const = types::StringConst(std::string(lit->Str));
      return x;
    case token::Kind::True:
    case token::Kind::False:
      x.Type = types::Bool;
      x.Const = types::BoolConst(lit->Kind == token::Kind::True);
      return x;
    case token::Kind::Nil:
      x.Type = types::Nil;
      return x;
    default:
      return {};
  }
}

// Returns null without a message for anything but an import, leaving selector to check the left
// side in the ordinary way. Because lookup sees the innermost name, a parameter called log hides
// the import and log.X becomes a field.
resolver::Object* Checker::pkgOf(ast::Expr* x) {
  auto* id = ast::As<ast::Ident>(x);
  if (id == nullptr) return nullptr;
  resolver::Object* o = lookup(id->Name);
  if (o == nullptr || o->Kind != resolver::ObjImport) return nullptr;
  use(id, o);
  return o;
}

resolver::Object* Checker::member(ast::Ident* sel, resolver::Object* imp) {
  auto it = table_.Packages.find(imp->Target);
  // A target package absent from the table is handled like an unknown name and gives the same
  // message.
  resolver::Object* m = it != table_.Packages.end() ? it->second->Scope->LookupLocal(sel->Name) : nullptr;
  if (m == nullptr) {
    errorf("VNS2001", sel->Span(), "undefined: %s.%s", imp->Name, sel->Name);
    return nullptr;
  }
  if (!m->Exported()) {
    errorf("VNS2009", sel->Span(), "%s.%s is not exported", imp->Name, sel->Name);
    return nullptr;
  }
  use(sel, m);
  return m;
}

Operand Checker::selector(ast::SelectorExpr* s) {
  if (s->Sel == nullptr) return {};
  // The package test must come first: passing an import to expr would report it as used without a
  // selector.
  if (resolver::Object* imp = pkgOf(s->X)) return pkgMember(s, imp);
  // This calls expr and not value because a type is a valid left side, as in an enumeration's
  // members.
  Operand x = expr(s->X);
  switch (x.mode) {
    case modeValue: return field(s, x);
    case modeType: return typeMember(s, x.Type);
    case modeInvalid: return {};
    default:
      errorf("VNS2024", s->X->Span(), "expression has no fields");
      return {};
  }
}

Operand Checker::pkgMember(ast::SelectorExpr* s, resolver::Object* imp) {
  // An import that resolved to nothing yields an empty operand without a message.
  if (imp->Target.empty()) return {};
  std::string_view name = s->Sel->Name;
  if (!imp->Host) {
    resolver::Object* m = member(s->Sel, imp);
    if (m == nullptr) return {};
    // The entry is reset before it is filled, so checking the same node twice leaves no field of
    // the earlier result behind.
    Selection& sel = a_.Selections[s];
    sel = Selection{};
    sel.Kind = SelPackage;
    sel.Object = m;
    return objectOperand(s->Sel->Span(), m);
  }
  const std::string& mod = imp->Target;
  if (const abi::Const* c = host_->Const(mod, name)) {
    types::Type* t = universe_.FromABI(c->Type, host_);
    if (t == types::Invalid) return {};
    Selection& sel = a_.Selections[s];
    sel = Selection{};
    sel.Kind = SelHostConst;
    sel.Object = imp;
    Operand x;
    x.mode = modeValue;
    x.Type = t;
    switch (c->Type.Kind) {
      case abi::Kind::Bool: x.Const = types::BoolConst(c->Bool); break;
      case abi::Kind::Float: x.Const = types::FloatConst(c->Float); break;
      case abi::Kind::String: x.Const = types::StringConst(c->Str); break;
      default: x.Const = types::IntConst(c->Int); break;
    }
    return x;
  }
  if (auto e = host_->Enum(mod, name)) {
    Operand x;
    x.mode = modeType;
    x.Type = universe_.HostEnum(*e);
    return x;
  }
  if (auto st = host_->Struct(mod, name)) {
    Operand x;
    x.mode = modeType;
    x.Type = universe_.HostStruct(*st, host_);
    return x;
  }
  // A function is always refused here, so a call must resolve its engine function before the
  // callee is checked as an expression.
  if (host_->Func(mod, name) != nullptr) {
    errorf("VNS2024", s->Span(), "function %s.%s must be called", imp->Name, name);
    return {};
  }
  errorf("VNS5001", s->Sel->Span(), "%s has no member %s", mod, name);
  return {};
}

// Handles the last step of physics.BodyType.Static: pkgMember yields BodyType as a type, and
// Static then becomes an integer constant of that type. Types other than enumerations have no
// members.
Operand Checker::typeMember(ast::SelectorExpr* s, types::Type* t) {
  if (t == types::Invalid) return {};
  if (t->Kind == types::Kind::Enum) {
    if (auto v = t->Member(s->Sel->Name)) {
      Selection& sel = a_.Selections[s];
      sel = Selection{};
      sel.Kind = SelEnum;
      sel.Value = *v;
      Operand x;
      x.mode = modeValue;
      x.Type = t;
      x.Const = types::IntConst(*v);
      return x;
    }
    errorf("VNS2008", s->Sel->Span(), "%s has no member %s", t->Name, s->Sel->Name);
    return {};
  }
  errorf("VNS2008", s->Sel->Span(), "type %s has no members", t->Name);
  return {};
}

Operand Checker::noField(ast::SelectorExpr* s, const types::Type* t) {
  errorf("VNS2008", s->Sel->Span(), "%s has no field %s", t->Name, s->Sel->Name);
  return {};
}

// Reference kinds are settled inside the switch and return there. What leaves it through default,
// such as structs and vectors, is looked up among the type's own fields. An asset reference tries
// its data fields first and then shares the method test of node references.
Operand Checker::field(ast::SelectorExpr* s, const Operand& x) {
  types::Type* t = x.Type;
  std::string_view name = s->Sel->Name;
  switch (t->Kind) {
    case types::Kind::AssetRef:
      if (auto r = dataField(s, t)) return *r;
      [[fallthrough]];
    case types::Kind::NodeRef:
      if (host_->Method(types::ToABI(t).Kind, name) != nullptr) {
        errorf("VNS2024", s->Span(), "method %s must be called", name);
        return {};
      }
      return noField(s, t);
    case types::Kind::ComponentRef: {
      const abi::Component* comp = t->Component.get();
      if (const abi::Field* f = comp != nullptr ? comp->Field(name) : nullptr) {
        Selection& sel = a_.Selections[s];
        sel = Selection{};
        sel.Kind = SelComponent;
        sel.Comp = f;
        types::Type* ft = universe_.FromABI(f->Type, host_);
        if (ft == types::Invalid) return {};
        Operand r;
        r.mode = modeValue;
        r.Type = ft;
        // A field the engine marks as read-only can be read but is not a place to assign to.
        r.Addr = !f->ReadOnly;
        return r;
      }
      if (auto idx = comp != nullptr ? comp->Signal(name) : std::nullopt) {
        const abi::SignalDef& sd = comp->Signals[size_t(*idx)];
        return hostSignal(s, *idx, sd.Name, sd.Params, t->Component, {});
      }
      return noField(s, t);
    }
    case types::Kind::ScriptRef: {
      // The reference holds only the script's name, so the script is looked up by it; an unknown
      // name ends as a missing field.
      ScriptType* st = a_.ScriptByName(t->Script);
      if (st == nullptr) return noField(s, t);
      return scriptMember(s, st);
    }
    case types::Kind::Handle: {
      auto [idx, sd] = host_->HandleSignal(t->Handle, name);
      if (sd != nullptr) return hostSignal(s, idx, sd->Name, sd->Params, nullptr, t->Handle);
      if (host_->HandleMethod(t->Handle, name) != nullptr) {
        errorf("VNS2024", s->Span(), "method %s must be called", name);
        return {};
      }
      return noField(s, t);
    }
    case types::Kind::Coroutine:
    case types::Kind::Connection:
    case types::Kind::Curve:
      return noField(s, t);
    default:
      break;
  }
  const types::Field* f = t->Field(name);
  if (f == nullptr) return noField(s, t);
  // Only structs of another package are held to the export rule. Inside its own package each field
  // is reachable, and a refused field leaves no selection.
  if (t->Kind == types::Kind::Struct && t->Pkg != st_.rp->Path && !abi::Exported(name)) {
    errorf("VNS2009", s->Sel->Span(), "field %s of %s is not exported", name, t->Name);
    return {};
  }
  Selection& sel = a_.Selections[s];
  sel = Selection{};
  // structFields gives declared fields a lane of -1, so they select as SelField; a lane of 0 or
  // more gives SelLane.
  sel.Kind = f->Lane >= 0 ? SelLane : SelField;
  sel.Field = *f;
  if (f->Type == nullptr || f->Type == types::Invalid) return {};
  Operand r;
  r.mode = modeValue;
  r.Type = f->Type;
  // A field is a place only if the value it is taken from is one.
  r.Addr = x.Addr;
  return r;
}

Operand Checker::index(ast::IndexExpr* ix) {
  Operand x = value(ix->X);
  // Both sides are checked before the first return, so a mistake in the index is reported even
  // when the indexed value has failed.
  Operand i = value(ix->Index);
  if (x.invalid()) return {};
  if (x.Type->Kind != types::Kind::Slice) {
    errorf("VNS2004", ix->X->Span(), "cannot index a value of type %s", x.Type->Name);
    return {};
  }
  // A bad index does not stop the check. For xs[f] with a float f there is one message, and the
  // result still has the element type, so the surrounding code adds none.
  if (assign(ix->Index, types::Int, "index", i)) {
    // The constant is read back from a_.Types and not from i, since assign may have converted it.
    // Only a constant index can be judged here.
    auto it = a_.Types.find(ix->Index);
    if (it != a_.Types.end() && it->second.Const && it->second.Const->Kind == types::ConstKind::Int &&
        it->second.Const->Int < 0)
      errorf("VNS2004", ix->Index->Span(), "index must not be negative");
  }
  Operand r;
  r.mode = modeValue;
  r.Type = x.Type->Elem;
  // An element is a place whatever the slice came from, so G()[0] = 2 is accepted.
  r.Addr = true;
  if (r.Type == nullptr || r.Type == types::Invalid) return {};
  return r;
}

}  // namespace vorn::script::checker::detail
