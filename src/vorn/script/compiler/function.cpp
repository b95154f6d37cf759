// Function compilation: parameters in the first registers, locals and temporaries as a
// stack above them, statements and control flow through labels, the closing RET or
// FAULT, the line table and the register limit.
#include "vorn/script/compiler/internal.hpp"

namespace vorn::script::compiler::detail {

using token::Kind;

fn::fn(unit& un, checker::Func& fu) : u(un), f(fu), regs(fu.Locals.size(), -1) {}

int fn::alloc(int n) {
  const int r = top;
  top = r + n;
  b.Use(top);
  return r;
}

types::Type* fn::typ(const ast::Expr* e) const { return u.a.TypeOf(e); }

void fn::zero(int r, const types::Type* t) {
  for (int i = 0, n = t->Slots(); i < n; ++i) b.ABC(Op::LOADNIL, r + i, 0, 0);
}

void fn::line(source::Span sp) {
  if (u.opt.Sources == nullptr || !sp.Valid()) return;
  b.SetLine(u.opt.Sources->LineCol(sp.File, sp.Start).first);
}

int fn::localReg(ast::Expr* e) const {
  auto* id = ast::As<ast::Ident>(unparen(e));
  if (id == nullptr) return -1;
  auto it = u.a.Uses.find(id);
  if (it == u.a.Uses.end() || it->second == nullptr) return -1;
  const resolver::Object* o = it->second;
  if (o->Kind != resolver::ObjVar && o->Kind != resolver::ObjParam) return -1;
  const size_t i = size_t(o->Index);
  if (o->Index < 0 || i >= f.Locals.size() || f.Locals[i] != o) return -1;
  return regs[i];
}

types::Type* fn::declType(ast::Ident* name, ast::Expr* value) const {
  if (auto it = u.a.Defs.find(name); it != u.a.Defs.end() && it->second != nullptr && it->second->Type != nullptr)
    return it->second->Type;
  return value != nullptr ? typ(value) : types::Invalid;
}

void fn::declare(ast::Ident* name, ast::Expr* value, types::Type* t) {
  const int n = t->Slots();
  const int r = alloc(n);
  if (auto it = u.a.Defs.find(name); it != u.a.Defs.end() && it->second != nullptr) {
    const resolver::Object* o = it->second;
    const size_t i = size_t(o->Index);
    if (o->Index >= 0 && i < f.Locals.size() && f.Locals[i] == o) regs[i] = r;
  }
  if (value != nullptr) {
    fresh = r;  // the initializer cannot read the local it declares
    exprTo(value, r);
  } else {
    zero(r, t);
  }
  top = r + n;
}

void fn::stmts(ast::List<ast::Stmt> list) {
  for (ast::Stmt* s : list) stmt(s);
}

void fn::block(ast::List<ast::Stmt> list) {
  const int save = top;
  stmts(list);
  top = save;
}

void fn::stmt(ast::Stmt* s) {
  line(s->Sp);
  const int save = top;
  switch (s->Tag()) {
    case ast::NodeTag::VarStmt: {
      auto* v = static_cast<ast::VarStmt*>(s);
      declare(v->Name, v->Value, declType(v->Name, v->Value));
      return;  // the local keeps its registers
    }
    case ast::NodeTag::ShortVarStmt: {
      auto* v = static_cast<ast::ShortVarStmt*>(s);
      declare(v->Name, v->Value, declType(v->Name, v->Value));
      return;
    }
    case ast::NodeTag::AssignStmt: assign(static_cast<ast::AssignStmt*>(s)); break;
    case ast::NodeTag::IncDecStmt: incDec(static_cast<ast::IncDecStmt*>(s)); break;
    case ast::NodeTag::ExprStmt: {
      ast::Expr* x = unparen(static_cast<ast::ExprStmt*>(s)->X);
      if (auto* call = ast::As<ast::CallExpr>(x)) {
        callTo(call, 0, false);
      } else if (auto* st = ast::As<ast::StartExpr>(x)) {
        startTo(st, alloc(1), true);
      }
      break;
    }
    case ast::NodeTag::ReturnStmt: {
      auto* r = static_cast<ast::ReturnStmt*>(s);
      if (r->Value == nullptr) {
        b.ABC(Op::RET, 0, 0, 0);
        break;
      }
      const int reg = operand(r->Value);
      const int n = f.Result->Slots();
      // A value of no slots has no register to name: return from register 0.
      b.ABC(Op::RET, n == 0 ? 0 : reg, n, 0);
      break;
    }
    case ast::NodeTag::BlockStmt: block(static_cast<ast::BlockStmt*>(s)->Stmts); break;
    case ast::NodeTag::IfStmt: ifStmt(static_cast<ast::IfStmt*>(s)); break;
    case ast::NodeTag::ForStmt: forStmt(static_cast<ast::ForStmt*>(s)); break;
    case ast::NodeTag::SwitchStmt: switchStmt(static_cast<ast::SwitchStmt*>(s)); break;
    case ast::NodeTag::BranchStmt: branch(static_cast<ast::BranchStmt*>(s)); break;
    case ast::NodeTag::YieldStmt: yield(static_cast<ast::YieldStmt*>(s)); break;
    default: break;
  }
  top = save;
}

// Whether `target = value` may compute value straight into the target's one register:
// not for the forms that write their destination before they have read every operand.
bool fn::directAssignable(ast::Expr* target, ast::Expr* value) const {
  const checker::Analysis& a = u.a;
  value = unparen(value);
  if (logical(value)) return false;
  if (auto* lit = ast::As<ast::CompositeLit>(value)) {
    auto it = a.Composites.find(lit);
    if (it == a.Composites.end() || it->second == nullptr) return true;
    const types::Type* t = it->second;
    if (t->Kind == types::Kind::Slice) return lit->Elems.empty();
    // A struct literal computes its elements straight into its slots and zeroes the
    // slots no element names: either may overwrite the old value before an element
    // reads it (s = S{A: s.A + 1}, f = F{On: x && f.On}).
    return t->IsVector();
  }
  if (auto* call = ast::As<ast::CallExpr>(value)) {
    auto it = a.Calls.find(call);
    if (it == a.Calls.end() || it->second.Kind != checker::CallAppend) return true;
    // Appending to the target itself reads nothing of it after the first write.
    if (call->Args.empty()) return false;
    const int self = regOf(target);
    return self >= 0 && regOf(call->Args[0]) == self;
  }
  return true;
}

void fn::assign(ast::AssignStmt* s) {
  types::Type* t = typ(s->Target);
  place p;
  if (!placeOf(s->Target, p)) return;
  const int n = t->Slots();
  if (s->Op == Kind::Assign) {
    if (p.inRegister() && n == 1 && directAssignable(s->Target, s->Value)) {
      exprTo(s->Value, p.reg);
      return;
    }
    // A local's value is stored straight from its registers.
    const int r = regOf(s->Value);
    store(r >= 0 ? r : freshTo(s->Value, n), p);
    return;
  }
  const Kind op = token::AssignOp(s->Op);
  if (p.inRegister()) {
    const int r = operand(s->Value);
    arith(p.reg, op, p.reg, r, t, typ(s->Value));
    return;
  }
  const int tmp = alloc(n);
  load(tmp, p);
  const int r = operand(s->Value);
  arith(tmp, op, tmp, r, t, typ(s->Value));
  store(tmp, p);
}

void fn::incDec(ast::IncDecStmt* s) {
  types::Type* t = typ(s->X);
  place p;
  if (!placeOf(s->X, p)) return;
  const int one = alloc(1);
  if (t->Kind == types::Kind::Float)
    b.ABx(Op::LOADK, one, b.Const(bc::FloatK(1.0f)));
  else
    b.AsBx(Op::LOADI, one, 1);
  const Kind op = s->Inc ? Kind::Add : Kind::Sub;
  if (p.inRegister()) {
    arith(p.reg, op, p.reg, one, t, t);
    return;
  }
  const int tmp = alloc(1);
  load(tmp, p);
  arith(tmp, op, tmp, one, t, t);
  store(tmp, p);
}

void fn::branch(ast::BranchStmt* s) {
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    if (s->Tok == Kind::Break) {
      b.Jump(Op::JMP, 0, it->brk);
      return;
    }
    if (it->loop) {
      b.Jump(Op::JMP, 0, it->cont);
      return;
    }
  }
}

void fn::cond(ast::Expr* e, vasm::Label l) { jumpIf(e, false, l); }

void fn::jumpIf(ast::Expr* e, bool when, vasm::Label l) {
  ast::Expr* x = unparen(e);
  const bool isConst = folded(x);
  if (auto* bin = ast::As<ast::BinaryExpr>(x); bin != nullptr && !isConst && logical(bin)) {
    // The operands of a chain in a loop: a chain nests as deep as it is long.
    const size_t base = chain(bin), n = links.size() - base;
    if ((bin->Op == Kind::LAnd) != when) {
      // a && b is false when either is; a || b is true when either is
      for (size_t k = 0; k < n; ++k) jumpIf(links[base + k], when, l);
    } else {
      const vasm::Label skip = b.NewLabel();
      for (size_t k = 0; k + 1 < n; ++k) jumpIf(links[base + k], !when, skip);
      jumpIf(links[base + n - 1], when, l);
      b.Mark(skip);
    }
    links.resize(base);
    return;
  }
  if (auto* un = ast::As<ast::UnaryExpr>(x); un != nullptr && !isConst && un->Op == Kind::Not) {
    jumpIf(un->X, !when, l);
    return;
  }
  if (auto* bin = ast::As<ast::BinaryExpr>(x); bin != nullptr && !isConst && bin->Op == Kind::Neq) {
    // x != y jumps where x == y does not: no NOT of the comparison
    const int save = top;
    const int t = alloc(1);
    if (ast::Expr* other = nilCompareOther(bin)) {
      b.ABC(Op::ISNIL, t, operand(other), 0);
    } else {
      types::Type* tx = typ(bin->X);
      const int lr = operand(bin->X);
      const int rr = operand(bin->Y);
      equal(t, lr, rr, tx);
    }
    b.Jump(when ? Op::JMPNOT : Op::JMPIF, t, l);
    top = save;
    return;
  }
  const int save = top;
  const int r = operand(x);
  b.Jump(when ? Op::JMPIF : Op::JMPNOT, r, l);
  top = save;
}

// An else-if chain is compiled in a loop, as long as it is, with one end label.
void fn::ifStmt(ast::IfStmt* s) {
  const vasm::Label lend = b.NewLabel();
  bool ends = false;
  for (ast::IfStmt* cur = s; cur != nullptr;) {
    const vasm::Label lelse = b.NewLabel();
    cond(cur->Cond, lelse);
    if (cur->Then != nullptr) block(cur->Then->Stmts);
    if (cur->Else != nullptr) {
      b.Jump(Op::JMP, 0, lend);
      ends = true;
    }
    b.Mark(lelse);
    ast::Stmt* next = cur->Else;
    cur = ast::As<ast::IfStmt>(next);
    if (cur != nullptr)
      line(cur->Sp);
    else if (next != nullptr)
      stmt(next);
  }
  if (ends) b.Mark(lend);
}

void fn::forStmt(ast::ForStmt* s) {
  const int save = top;
  if (s->Init != nullptr) stmt(s->Init);
  const vasm::Label ltop = b.NewLabel(), lcont = b.NewLabel(), lend = b.NewLabel();
  b.Mark(ltop);
  if (s->Cond != nullptr) cond(s->Cond, lend);
  targets.push_back(target{lend, lcont, true});
  if (s->Body != nullptr) block(s->Body->Stmts);
  targets.pop_back();
  b.Mark(lcont);
  if (s->Post != nullptr) stmt(s->Post);
  b.Jump(Op::JMP, 0, ltop);
  b.Mark(lend);
  top = save;
}

void fn::switchStmt(ast::SwitchStmt* s) {
  types::Type* t = typ(s->Tag);
  // Every case is tested before any body runs and nothing in a case value can change a
  // local, so a local tag is compared in its own registers.
  int tag = regOf(s->Tag);
  if (tag < 0) tag = freshTo(s->Tag, t->Slots());
  const vasm::Label lend = b.NewLabel();
  std::vector<vasm::Label> labels;
  labels.reserve(s->Cases.size());
  int def = -1;
  for (size_t i = 0; i < s->Cases.size(); ++i) {
    const ast::CaseClause* c = s->Cases[i];
    labels.push_back(b.NewLabel());
    for (ast::Expr* v : c->Values) {
      const int save = top;
      const int r = operand(v);
      const int hit = alloc(1);
      equal(hit, tag, r, t);
      b.Jump(Op::JMPIF, hit, labels.back());
      top = save;
    }
    if (c->Default) def = int(i);
  }
  b.Jump(Op::JMP, 0, def >= 0 ? labels[size_t(def)] : lend);
  targets.push_back(target{lend, 0, false});
  for (size_t i = 0; i < s->Cases.size(); ++i) {
    b.Mark(labels[i]);
    block(s->Cases[i]->Body);
    b.Jump(Op::JMP, 0, lend);
  }
  targets.pop_back();
  b.Mark(lend);
}

void unit::function(checker::Func& f, int index) {
  fn c(*this, f);
  for (const resolver::Object* p : f.Params) {
    const int r = c.alloc(p->Type != nullptr ? p->Type->Slots() : 1);
    const size_t i = size_t(p->Index);
    if (p->Index >= 0 && i < f.Locals.size() && f.Locals[i] == p) c.regs[i] = r;
  }
  const int params = c.top;
  ast::FuncDecl* d = f.Decl;
  if (d != nullptr) c.line(d->Sp);
  if (d != nullptr && d->Body != nullptr) {
    c.stmts(d->Body->Stmts);
    source::Span sp = d->Body->Sp;
    if (sp.End > sp.Start) sp.Start = sp.End - 1;
    c.line(sp);
  }
  if (f.Result == nullptr || f.Result->Kind == types::Kind::Void)
    c.b.ABC(Op::RET, 0, 0, 0);
  else
    c.b.ABx(Op::FAULT, 0, c.b.Const(bc::StringK("missing return in " + f.FullName())));

  const int regsUsed = c.b.MaxReg();
  auto done = c.b.Finish();
  std::string err;
  if (!done)
    err = done.error().Text();
  else if (regsUsed > 255)
    err = diag::Sprintf("it needs %d registers, the limit is %d", regsUsed, 255);
  else if (done->Code.size() > size_t(bc::kMaxCode))  // the verifier would refuse the module
    err = diag::Sprintf("it has %d instructions, the limit is %d", int64_t(done->Code.size()), bc::kMaxCode);
  if (!err.empty()) {
    source::Span at = d != nullptr && d->Name != nullptr ? d->Name->Sp : source::Span{};
    diags.push_back(diag::Errorf("VNS2029", at, "%s cannot be compiled: %v", f.FullName(), err));
    return;
  }
  bc::Function& out = mod.Functions[size_t(index)];
  out.Name = f.Script != nullptr ? f.Script->Name + "." + f.Name : f.Name;
  if (opt.Sources != nullptr && d != nullptr) out.File = opt.Sources->Path(d->Sp.File);
  out.Params = uint8_t(params);
  out.Results = uint8_t(f.Result != nullptr ? f.Result->Slots() : 0);
  out.Registers = uint8_t(regsUsed);
  const auto owner = f.Script != nullptr ? scripts.find(f.Script) : scripts.end();
  out.Script = owner != scripts.end() ? int32_t(owner->second) : -1;
  out.Coroutine = d != nullptr && d->Coroutine;
  out.Code = std::move(done->Code);
  out.Consts = std::move(done->Consts);
  out.Lines = std::move(done->Lines);
}

}  // namespace vorn::script::compiler::detail
