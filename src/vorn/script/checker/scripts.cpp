// Script declarations: the script scope with the implicit node, signals, fields with
// their constant defaults, methods, the life-cycle methods and engine event handlers.
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {

// Fills the script's scope in a fixed order: the implicit node, then signals, fields and methods.
// All of them share one scope, so a method named like a field is a redeclaration, and the later
// one is the one reported.
void Checker::scriptHeader(resolver::Object* obj, ast::ScriptDecl* d) {
  auto owned = std::make_unique<ScriptType>();
  ScriptType* s = owned.get();
  // The container owns the ScriptType, while obj, the package and the analysis keep raw pointers
  // to it. Moving the unique_ptr does not move the object, so s stays valid.
  a_.scriptOwn_.push_back(std::move(owned));
  s->Name = d->Name->Name;
  s->Pkg = st_.rp->Path;
  s->FullName = ScriptFullName(s->Pkg, s->Name);
  s->Decl = d;
  obj->Data = s;
  st_.pkg->Scripts.push_back(s);
  a_.Scripts.push_back(s);
  // try_emplace keeps the first script under a full name. A second one with the same name is still
  // listed in Scripts but does not replace the first in this lookup.
  a_.scripts_.try_emplace(s->FullName, s);

  scriptAttrs(s, d->Attrs);

  s->scope_ = resolver::NewScope(st_.scope);
  resolver::Scope& scope = *s->scope_;
  insertInto(scope, newObject(resolver::ObjNode, "node", nullptr, nullptr, types::NodeRef));

  for (ast::SignalDecl* sd : d->Signals) {
    auto sig = std::make_unique<ScriptSignal>();
    ScriptSignal* g = sig.get();
    a_.signalOwn_.push_back(std::move(sig));
    g->Name = sd->Name != nullptr ? sd->Name->Name : std::string_view("_");
    g->Script = s;
    g->Decl = sd;
    for (ast::Param* p : sd->Params) {
      g->Params.push_back(typeExpr(p->Type));
      g->Names.emplace_back(p->Name != nullptr ? p->Name->Name : std::string_view("_"));
    }
    resolver::Object* o = newObject(resolver::ObjSignal, g->Name, sd->Name, sd, nullptr);
    o->Data = g;
    // Index is set only for a signal that enters the scope, so it equals the position in
    // s->Signals. With A, A, B declared, the second A is left out and B gets index 1.
    if (insert(scope, o)) {
      g->Index = int(s->Signals.size());
      s->Signals.push_back(g);
    }
    def(sd->Name, o);
  }

  for (size_t i = 0; i < d->Vars.size(); ++i) {
    ast::ScriptVar* v = d->Vars[i];
    auto fld = std::make_unique<ScriptField>();
    ScriptField* f = fld.get();
    a_.fieldOwn_.push_back(std::move(fld));
    f->Name = v->Name != nullptr ? v->Name->Name : std::string_view("_");
    f->Type = typeExpr(v->Type);
    f->Index = int(i);
    // Slot is the running total before this field, which then grows by the field's own size. From
    // a total of 0, fields taking 1, 3 and 1 slots start at 0, 1 and 4.
    f->Slot = s->Slots;
    f->Decl = v;
    s->Slots = types::AddSlots(s->Slots, f->Type->Slots());
    fieldAttrs(f, v->Attrs);
    if (v->Value != nullptr) fieldDefault(f, v);
    // Unlike a signal, a redeclared field still joins the list. That keeps f->Index equal to the
    // position in both s->Fields and d->Vars.
    s->Fields.push_back(f);
    resolver::Object* o = newObject(resolver::ObjField, f->Name, v->Name, v, f->Type);
    o->Index = int(i);
    o->Data = f;
    insert(scope, o);
    def(v->Name, o);
  }

  for (ast::FuncDecl* fd : d->Funcs) {
    Func* f = signature(fd, s);
    resolver::Object* o = newObject(resolver::ObjFunc, f->Name, fd->Name, fd, nullptr);
    o->Data = f;
    // A redeclared method stays out of Methods, but it still joins Funcs and passes through
    // lifecycle, so its signature is checked too.
    if (insert(scope, o)) s->Methods.try_emplace(f->Name, f);
    s->Funcs.push_back(f);
    def(fd->Name, o);
    lifecycle(s, f);
  }
}

bool Checker::insert(resolver::Scope& s, resolver::Object* o) {
  resolver::Object* prev = insertInto(s, o);
  if (prev == nullptr) return true;
  report(diag::Errorf("VNS4006", o->Span(), "%s redeclared in this script", o->Name)
             .WithNote(prev->Span(), "previous declaration"));
  return false;
}

// A default must be known at check time: nil, a scalar constant, or a vector literal whose
// components are constants. For nil, f->Default is left as it was.
void Checker::fieldDefault(ScriptField* f, ast::ScriptVar* v) {
  Operand x = value(v->Value);
  if (x.invalid()) return;
  if (x.Type == types::Nil) {
    assign(v->Value, f->Type, "field initializer", x);
    return;
  }
  if (x.Const) {
    if (assign(v->Value, f->Type, "field initializer", x)) {
      // Types is read after assign because coerce may have recorded the constant again in the
      // field's type.
      auto it = a_.Types.find(v->Value);
      f->Default = it != a_.Types.end() ? it->second.Const : x.Const;
    }
    return;
  }
  // composite and vectorOp return vectors without a constant, so a vector default gets this far
  // and is read from its literal instead. A sum of two vector literals is no literal itself and is
  // refused.
  if (f->Type->IsVector() && f->Type == x.Type) {
    if (auto c = laneConst(v->Value, f->Type)) {
      f->Default = *c;
    } else {
      errorf("VNS3006", v->Value->Span(),
             "initial value of %s must be a constant, every component of the %s literal must be a constant", f->Name,
             f->Type->Name);
    }
    return;
  }
  errorf("VNS3006", v->Value->Span(), "initial value of %s must be a constant", f->Name);
}

// Reads recorded results instead of checking again, so the literal must already have gone through
// composite, which fills Composites, and its elements through value. An empty result means not
// constant; components the literal leaves out stay 0.
std::optional<types::ConstPtr> Checker::laneConst(ast::Expr* e, types::Type* vt) {
  auto* lit = ast::As<ast::CompositeLit>(unparen(e));
  if (lit == nullptr) return std::nullopt;
  auto ct = a_.Composites.find(lit);
  // lanes has room for four numbers, so a type with more fields must be refused before the loop
  // writes to it.
  if (ct == a_.Composites.end() || ct->second != vt || vt->Fields.size() > 4) return std::nullopt;
  std::array<double, 4> lanes{};
  for (size_t i = 0; i < lit->Elems.size(); ++i) {
    ast::Element* el = lit->Elems[i];
    size_t lane = i;
    if (el->Key != nullptr) {
      // The field count stands for "no such field". The range test below refuses it before lanes
      // is indexed, and that same test catches positional elements past the last field.
      lane = vt->Fields.size();
      for (size_t k = 0; k < vt->Fields.size(); ++k) {
        if (vt->Fields[k].Name == el->Key->Name) {
          lane = k;
          break;
        }
      }
    }
    auto tv = a_.Types.find(el->Value);
    if (tv == a_.Types.end() || !tv->second.Const) return std::nullopt;
    const types::Const& c = *tv->second.Const;
    if (c.Kind != types::ConstKind::Int && c.Kind != types::ConstKind::Float) return std::nullopt;
    if (lane >= vt->Fields.size()) return std::nullopt;
    lanes[lane] = double(toF32(c.Float64()));
  }
  return types::LanesConst(lanes, int(vt->Fields.size()));
}

// Any name outside the four life-cycle names goes on to event. dt marks the two methods that must
// take a single Float parameter; the other two take none.
void Checker::lifecycle(ScriptType* s, Func* f) {
  Func** slot = nullptr;
  bool dt = false;
  if (f->Name == "Ready") {
    slot = &s->Ready;
  } else if (f->Name == "Update") {
    slot = &s->Update;
    dt = true;
  } else if (f->Name == "FixedUpdate") {
    slot = &s->FixedUpdate;
    dt = true;
  } else if (f->Name == "Reloaded") {
    slot = &s->Reloaded;
  } else {
    event(s, f);
    return;
  }
  *slot = f;
  source::Span at = f->Decl->Name != nullptr ? f->Decl->Name->Span() : f->Decl->Span();
  if (f->Decl->Coroutine)
    errorf("VNS2056", at, "lifecycle method %s cannot be a coroutine, start one from it instead", f->Name);
  bool fits = f->Result == types::Void &&
              (dt ? f->Params.size() == 1 && f->Params[0]->Type == types::Float : f->Params.empty());
  if (!fits) errorf("VNS2022", at, "%s must have the signature func %s%s", f->Name, f->Name, dt ? "(dt float)" : "()");
}

// The host decides which names are engine events. A method it does not know is an ordinary one and
// passes without a message.
void Checker::event(ScriptType* s, Func* f) {
  std::optional<abi::Signature> sig = host_->Event(f->Name);
  if (!sig) return;
  s->Events.push_back(f);
  source::Span at = f->Decl->Name != nullptr ? f->Decl->Name->Span() : f->Decl->Span();
  if (f->Decl->Coroutine)
    errorf("VNS2056", at, "event handler %s cannot be a coroutine, start one from it instead", f->Name);
  // The counts must agree before the loop indexes f->Params by the event's parameters. fits also
  // ends the loop at the first parameter that differs.
  bool fits = f->Result == types::Void && f->Params.size() == sig->Params.size();
  for (size_t i = 0; fits && i < sig->Params.size(); ++i)
    fits = f->Params[i]->Type == universe_.FromABI(sig->Params[i], host_);
  if (!fits)
    errorf("VNS2060", at, "%s handles the engine event %s and must have the signature func %s%s", f->Name, f->Name,
           f->Name, sig->String());
}

}  // namespace vorn::script::checker::detail
