// Package declarations: struct fields and layout, enumerations, constants settled on
// demand with cycle detection, function signatures, and engine types by module path.
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {

void Checker::collect(const std::string& path) {
  enter(path);
  for (const auto& o : st_.rp->Scope->Objects()) {
    if (o->Ident != nullptr) def(o->Ident, o.get());
  }
  decls([&](ast::Decl* d) {
    if (auto* sd = ast::As<ast::StructDecl>(d)) {
      structFields(sd);
    } else if (auto* ed = ast::As<ast::EnumDecl>(d)) {
      if (resolver::Object* o = declObj(ed->Name, ed)) st_.pkg->Enums.push_back(o->Type);
    }
  });
  decls([&](ast::Decl* d) {
    auto* sd = ast::As<ast::StructDecl>(d);
    if (sd == nullptr) return;
    resolver::Object* o = declObj(sd->Name, sd);
    if (o == nullptr) return;
    if (!o->Type->Layout()) {
      errorf("VNS2017", sd->Name->Span(), "struct %s contains itself by value", sd->Name->Name);
      return;
    }
    tooWide(sd, o->Type);
  });
  decls([&](ast::Decl* d) {
    if (auto* cd = ast::As<ast::ConstDecl>(d)) {
      if (resolver::Object* o = declObj(cd->Name, cd)) constObj(o);
    } else if (auto* fd = ast::As<ast::FuncDecl>(d)) {
      if (resolver::Object* o = declObj(fd->Name, fd)) {
        Func* f = signature(fd, nullptr);
        o->Data = f;
        st_.pkg->Funcs.push_back(f);
      }
    }
  });
  decls([&](ast::Decl* d) {
    if (auto* sd = ast::As<ast::ScriptDecl>(d)) {
      if (resolver::Object* o = declObj(sd->Name, sd)) scriptHeader(o, sd);
    }
  });
}

// A struct wider than a module can describe is refused here, before anything walks its
// slots: nesting by doubling makes 2^40 slots in 40 short lines. Only the narrowest struct
// of a chain is reported, the one whose own fields all fit, so the message names where
// the limit is crossed and gives the exact count.
void Checker::tooWide(ast::StructDecl* d, const types::Type* t) {
  if (t->Slots() <= types::kMaxSlots) return;
  int64_t n = 0;
  for (const types::Field& f : t->Fields) {
    if (f.Type->Slots() > types::kMaxSlots) return;
    n += f.Type->Slots();
  }
  errorf("VNS2029", d->Name->Span(), "%s cannot be compiled: %v", t->Name,
         diag::Sprintf("it is %d value slots, the limit is %d", n, types::kMaxSlots));
}

void Checker::structFields(ast::StructDecl* d) {
  resolver::Object* o = declObj(d->Name, d);
  if (o == nullptr) return;
  types::Type* t = o->Type;
  core::strs::StringSet names;
  for (ast::Field* f : d->Fields) {
    types::Type* ft = typeExpr(f->Type);
    if (f->Name == nullptr) continue;
    if (!names.emplace(f->Name->Name).second) {
      errorf("VNS4006", f->Name->Span(), "field %s is declared twice", f->Name->Name);
      continue;
    }
    t->Fields.push_back(types::Field{std::string(f->Name->Name), ft, 0, -1});
    def(f->Name, newObject(resolver::ObjField, f->Name->Name, f->Name, f, ft));
  }
  st_.pkg->Structs.push_back(t);
}

// ---- constants ---------------------------------------------------------------------------
//
// A constant is settled when its value is first needed. Settling the constants a value
// names before the value itself is checked keeps the expression check from recursing
// into another constant's declaration: constObj walks the constants depth-first with an
// explicit stack, and by the time a value is checked every constant it names is settled
// (or known to be part of a cycle, which is reported where the cycle closes).

void Checker::constObj(resolver::Object* root) {
  uint8_t& rs = constState_[root];
  if (rs == 1) {
    constCycle(root);
    return;
  }
  if (rs == 2) return;
  rs = 1;
  struct Frame {
    resolver::Object* o;
    std::vector<resolver::Object*> deps;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{root, constDeps(root)});
  while (!stack.empty()) {
    Frame& fr = stack.back();
    if (fr.next < fr.deps.size()) {
      resolver::Object* d = fr.deps[fr.next++];
      uint8_t& ds = constState_[d];
      if (ds == 1) {
        constCycle(d);
      } else if (ds == 0) {
        ds = 1;
        auto deps = constDeps(d);
        stack.push_back(Frame{d, std::move(deps)});  // fr may dangle from here on
      }
      continue;
    }
    resolver::Object* o = fr.o;
    stack.pop_back();
    settleConst(o);
  }
}

void Checker::constCycle(resolver::Object* o) {
  source::Span sp = o->Span();
  errorf("VNS2026", sp, "initialization cycle: constant %s refers to itself", o->Name);
  o->Type = types::Invalid;
  o->Const = nullptr;
  constState_[o] = 2;
}

// The package constants that checking o's value settles, in the order the check meets
// them. Names are resolved the way the expression check resolves them: from the
// constant's file scope, through imports of script packages for pkg.Name.
std::vector<resolver::Object*> Checker::constDeps(resolver::Object* o) {
  std::vector<resolver::Object*> deps;
  auto* d = ast::As<ast::ConstDecl>(o->Decl);
  auto pit = table_.Packages.find(o->Pkg);
  if (d == nullptr || d->Value == nullptr || pit == table_.Packages.end()) return deps;
  const resolver::Package& rp = *pit->second;
  auto sit = rp.FileScopes.find(o->File);
  const resolver::Scope& scope = sit != rp.FileScopes.end() ? *sit->second : *rp.Scope;
  auto isConst = [](const resolver::Object* x) { return x != nullptr && x->Kind == resolver::ObjConst; };

  std::vector<ast::Node*> stack{d->Value};
  std::vector<ast::Node*> kids;
  while (!stack.empty()) {
    ast::Node* n = stack.back();
    stack.pop_back();
    kids.clear();
    switch (n->Tag()) {
      case ast::NodeTag::Ident: {
        resolver::Object* x = scope.Lookup(static_cast<ast::Ident*>(n)->Name);
        if (isConst(x)) deps.push_back(x);
        continue;
      }
      case ast::NodeTag::SelectorExpr: {
        auto* s = static_cast<ast::SelectorExpr*>(n);
        if (auto* id = ast::As<ast::Ident>(s->X)) {
          resolver::Object* imp = scope.Lookup(id->Name);
          if (imp != nullptr && imp->Kind == resolver::ObjImport) {
            if (imp->Host || imp->Target.empty() || s->Sel == nullptr) continue;
            auto tp = table_.Packages.find(imp->Target);
            if (tp == table_.Packages.end()) continue;
            resolver::Object* m = tp->second->Scope->LookupLocal(s->Sel->Name);
            if (isConst(m) && m->Exported()) deps.push_back(m);
            continue;
          }
        }
        kids.push_back(s->X);
        break;
      }
      case ast::NodeTag::CompositeLit:
        for (ast::Element* e : static_cast<ast::CompositeLit*>(n)->Elems) kids.push_back(e->Value);
        break;
      case ast::NodeTag::CallExpr: {
        auto* c = static_cast<ast::CallExpr*>(n);
        kids.push_back(c->Fun);
        for (ast::Expr* a : c->Args) kids.push_back(a);
        break;
      }
      case ast::NodeTag::StartExpr:
        for (ast::Expr* a : static_cast<ast::StartExpr*>(n)->Args) kids.push_back(a);
        break;
      default:
        if (ast::IsExprTag(n->Tag()))
          ast::ForEachChild(n, [](void* ctx, ast::Node* c) { static_cast<std::vector<ast::Node*>*>(ctx)->push_back(c); },
                            &kids);
        break;
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (*it != nullptr) stack.push_back(*it);
  }
  return deps;
}

void Checker::settleConst(resolver::Object* o) {
  auto* d = ast::As<ast::ConstDecl>(o->Decl);
  State saved = st_;
  enter(o->Pkg);
  auto sit = st_.rp->FileScopes.find(o->File);
  st_.scope = sit != st_.rp->FileScopes.end() ? sit->second : st_.rp->Scope;
  st_.fn = nullptr;
  Package* owner = st_.pkg;

  types::Type* t = types::Invalid;
  types::ConstPtr c;
  types::Type* written = d->Type != nullptr ? typeExpr(d->Type) : nullptr;
  Operand x = value(d->Value);
  if (x.invalid() || written == types::Invalid) {
    // already reported
  } else if (!x.Const) {
    errorf("VNS2010", d->Value->Span(), "value of constant %s is not a constant expression", o->Name);
  } else if (written != nullptr) {
    if (assign(d->Value, written, "constant declaration", x)) {
      t = written;
      auto it = a_.Types.find(d->Value);
      c = it != a_.Types.end() ? it->second.Const : x.Const;
    }
  } else {
    t = x.Type;
    c = x.Const;
  }
  if (t != types::Invalid) {
    switch (t->Kind) {
      case types::Kind::Bool:
      case types::Kind::Int:
      case types::Kind::Float:
      case types::Kind::String:
      case types::Kind::Enum:
      case types::Kind::UntypedInt:
      case types::Kind::UntypedFloat:
        break;
      default:
        errorf("VNS2027", d->Value->Span(), "constants of type %s are not allowed", t->Name);
        t = types::Invalid;
        c = nullptr;
    }
  }
  uint8_t& s = constState_[o];
  if (s == 1) {
    o->Type = t;
    o->Const = t != types::Invalid ? c : nullptr;
    s = 2;
    owner->Consts.push_back(o);
  }
  st_ = std::move(saved);
}

// ---- functions ------------------------------------------------------------------------------

Func* Checker::signature(ast::FuncDecl* d, ScriptType* script) {
  if (!d->Attrs.empty()) errorf("VNS3005", d->Attrs[0]->Span(), "attributes on functions are not supported yet");
  std::string_view name = d->Name != nullptr ? d->Name->Name : std::string_view("_");
  if (d->Coroutine) {
    a_.Coroutines[d] = true;
    if (script == nullptr || d->Result != nullptr)
      errorf("VNS2053", d->Name != nullptr ? d->Name->Span() : d->Span(),
             "coroutine %s must be a script method without a result", name);
  }
  auto owned = std::make_unique<Func>();
  Func* f = owned.get();
  a_.funcOwn_.push_back(std::move(owned));
  f->Name = name;
  f->Pkg = st_.rp->Path;
  f->Decl = d;
  f->Script = script;
  f->Result = types::Void;
  for (ast::Param* p : d->Params) {
    types::Type* t = typeExpr(p->Type);
    std::string_view pname = p->Name != nullptr ? p->Name->Name : std::string_view("_");
    resolver::Object* o = newObject(resolver::ObjParam, pname, p->Name, p, t);
    o->Index = int(f->Locals.size());
    if (pname != "_") {
      for (resolver::Object* q : f->Params) {
        if (q->Name == pname) {
          errorf("VNS2018", p->Name->Span(), "parameter %s is declared twice", pname);
          break;
        }
      }
    }
    f->Params.push_back(o);
    f->Locals.push_back(o);
    def(p->Name, o);
  }
  if (d->Result != nullptr) f->Result = typeExpr(d->Result);
  return f;
}

types::Type* Checker::hostType(std::string_view module, std::string_view name) {
  if (auto e = host_->Enum(module, name)) return universe_.HostEnum(*e);
  if (auto s = host_->Struct(module, name)) return universe_.HostStruct(*s, host_);
  std::string full = std::string(module) + "." + std::string(name);
  if (const abi::HandleDef* h = host_->Handle(full)) return universe_.Handle(h->Name, h->Await);
  return nullptr;
}

}  // namespace vorn::script::checker::detail
