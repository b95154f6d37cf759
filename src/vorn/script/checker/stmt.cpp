// Statements and control flow: block scopes, local variables, assignments, returns,
// conditions, loops, switches with duplicate and exhaustiveness checks, and the
// terminating-statement rule behind the missing-return check.
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {

// ---- terminating statements (syntax only) ---------------------------------------------

bool hasBreak(ast::List<ast::Stmt> list) {
  // Looks for a break that would leave the statement owning the list. An explicit stack replaces
  // recursion, so deep nesting does not use up the call stack, and the visiting order is
  // irrelevant because one hit settles the answer.
  std::vector<ast::Stmt*> stack(list.begin(), list.end());
  while (!stack.empty()) {
    ast::Stmt* s = stack.back();
    stack.pop_back();
    if (s == nullptr) continue;
    switch (s->Tag()) {
      case ast::NodeTag::BranchStmt:
        if (static_cast<ast::BranchStmt*>(s)->Tok == token::Kind::Break) return true;
        break;
      case ast::NodeTag::BlockStmt:
        for (ast::Stmt* k : static_cast<ast::BlockStmt*>(s)->Stmts) stack.push_back(k);
        break;
      case ast::NodeTag::IfStmt: {
        auto* i = static_cast<ast::IfStmt*>(s);
        if (i->Then != nullptr) stack.push_back(i->Then);
        stack.push_back(i->Else);
        break;
      }
      default:
        break;  // a break inside a nested for or switch leaves that statement
    }
  }
  return false;
}

bool isTerminating(ast::Stmt* s) {
  std::vector<ast::Stmt*> todo{s};  // every one of these must terminate
  // Only the final statement of a list decides. An empty list yields null, which fails at the top
  // of the loop.
  auto last = [](ast::List<ast::Stmt> list) -> ast::Stmt* { return list.empty() ? nullptr : list.back(); };
  while (!todo.empty()) {
    ast::Stmt* t = todo.back();
    todo.pop_back();
    if (t == nullptr) return false;
    switch (t->Tag()) {
      case ast::NodeTag::ReturnStmt:
        break;
      case ast::NodeTag::BlockStmt:
        todo.push_back(last(static_cast<ast::BlockStmt*>(t)->Stmts));
        break;
      case ast::NodeTag::IfStmt: {
        auto* i = static_cast<ast::IfStmt*>(t);
        if (i->Else == nullptr || i->Then == nullptr) return false;
        todo.push_back(last(i->Then->Stmts));
        todo.push_back(i->Else);
        break;
      }
      case ast::NodeTag::ForStmt: {
        auto* f = static_cast<ast::ForStmt*>(t);
        // A loop cannot be left at its end only if it has no condition and no break of its own. A
        // break inside a nested switch belongs to that switch, and hasBreak does not look in
        // there.
        if (f->Cond != nullptr || f->Body == nullptr || hasBreak(f->Body->Stmts)) return false;
        break;
      }
      case ast::NodeTag::SwitchStmt: {
        auto* sw = static_cast<ast::SwitchStmt*>(t);
        bool dflt = false;
        for (ast::CaseClause* c : sw->Cases) {
          dflt = dflt || c->Default;
          // A break leads to the code after the switch, so one clause containing it is enough to
          // fail. Otherwise the clause must end in a terminating statement, which an empty body
          // cannot do.
          if (hasBreak(c->Body)) return false;
          todo.push_back(last(c->Body));
        }
        // An enum switch that lists every member passes switchStmt without a default but does not
        // count as terminating, because this test sees syntax and no types.
        if (!dflt) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool terminating(ast::List<ast::Stmt> list) { return !list.empty() && isTerminating(list.back()); }

// ---- statements ---------------------------------------------------------------------------

void Checker::stmts(ast::List<ast::Stmt> list) {
  for (ast::Stmt* s : list) stmt(s);
}

// declare inserts into st_.scope, so opening and closing must stay paired for the names in list to
// end with the block.
void Checker::block(ast::List<ast::Stmt> list) {
  openScope();
  stmts(list);
  closeScope();
}

void Checker::stmt(ast::Stmt* s) {
  if (s == nullptr) return;
  // Has to be a named local that lives until the function returns, since it accounts for the
  // nesting of everything checked below. Past the limit the statement is skipped.
  DepthGuard guard(*this, s->Span());
  if (!guard.ok) return;
  switch (s->Tag()) {
    case ast::NodeTag::VarStmt: {
      auto* v = static_cast<ast::VarStmt*>(s);
      types::Type* t = typeExpr(v->Type);
      if (v->Value != nullptr) {
        // The initializer is checked before declare, so the new name is not yet visible in its own
        // value. The variable is declared with its written type even if the value does not fit,
        // which lets later uses be checked normally.
        Operand x = value(v->Value);
        assign(v->Value, t, "variable declaration", x);
      }
      declare(v->Name, t);
      break;
    }
    case ast::NodeTag::ShortVarStmt: shortVar(static_cast<ast::ShortVarStmt*>(s)); break;
    case ast::NodeTag::AssignStmt: assignStmt(static_cast<ast::AssignStmt*>(s)); break;
    case ast::NodeTag::IncDecStmt: {
      auto* d = static_cast<ast::IncDecStmt*>(s);
      Operand x = expr(d->X);
      if (x.invalid()) break;
      if (x.mode != modeValue || !x.Addr) {
        errorf("VNS2007", d->X->Span(), "cannot assign to this expression");
      } else if (x.Type != types::Int && x.Type != types::Float) {
        errorf("VNS2004", s->Span(), "increment and decrement are not defined on %s", x.Type->Name);
      }
      break;
    }
    case ast::NodeTag::ExprStmt: exprStmt(static_cast<ast::ExprStmt*>(s)); break;
    case ast::NodeTag::ReturnStmt: returnStmt(static_cast<ast::ReturnStmt*>(s)); break;
    case ast::NodeTag::IfStmt: {
      // An else-if chain is walked in a loop rather than one nesting level per branch.
      ast::Stmt* cur = s;
      // Each round handles one condition and its block. The loop ends with cur null or at a final
      // else that is not an if, which the call below checks.
      while (auto* i = ast::As<ast::IfStmt>(cur)) {
        cond(i->Cond);
        if (i->Then != nullptr) block(i->Then->Stmts);
        cur = i->Else;
      }
      if (cur != nullptr) stmt(cur);
      break;
    }
    case ast::NodeTag::ForStmt: forStmt(static_cast<ast::ForStmt*>(s)); break;
    case ast::NodeTag::SwitchStmt: switchStmt(static_cast<ast::SwitchStmt*>(s)); break;
    case ast::NodeTag::BlockStmt: block(static_cast<ast::BlockStmt*>(s)->Stmts); break;
    case ast::NodeTag::BranchStmt: {
      auto* b = static_cast<ast::BranchStmt*>(s);
      // Two counters are needed because a switch accepts break but not continue: switchStmt raises
      // breaks alone, forStmt raises both.
      if (b->Tok == token::Kind::Break && st_.breaks == 0) {
        errorf("VNS2014", s->Span(), "break is not in a loop or switch");
      } else if (b->Tok == token::Kind::Continue && st_.loops == 0) {
        errorf("VNS2014", s->Span(), "continue is not in a loop");
      }
      break;
    }
    case ast::NodeTag::YieldStmt: yieldStmt(static_cast<ast::YieldStmt*>(s)); break;
    default: break;
  }
}

void Checker::declare(ast::Ident* id, types::Type* t) {
  if (id == nullptr || id->Name == "_") return;
  resolver::Object* o = newObject(resolver::ObjVar, id->Name, id, id, t);
  // The index is the position the variable is about to take in Locals, so it must be read before
  // the push. The list spans the whole function, which gives variables in sibling blocks different
  // indices.
  o->Index = int(st_.fn->Locals.size());
  // A clash is reported, but the variable still gets its own local and definition, so checking
  // goes on.
  if (resolver::Object* prev = insertInto(*st_.scope, o)) {
    report(diag::Errorf("VNS2018", id->Span(), "%s redeclared in this block", id->Name)
               .WithNote(prev->Span(), "previous declaration"));
  }
  st_.fn->Locals.push_back(o);
  def(id, o);
}

// The type comes from the value, with types::Default choosing one for untyped constants. After a
// nil or invalid value the name is still declared, with the type Invalid, so later uses do not add
// an undefined-name error.
void Checker::shortVar(ast::ShortVarStmt* s) {
  Operand x = value(s->Value);
  types::Type* t = types::Invalid;
  if (!x.invalid()) {
    if (x.Type == types::Nil) {
      errorf("VNS2020", s->Value->Span(), "use of untyped nil in a variable declaration");
    } else {
      t = types::Default(x.Type);
      assign(s->Value, t, "variable declaration", x);
    }
  }
  declare(s->Name, t);
}

void Checker::assignStmt(ast::AssignStmt* s) {
  Operand t = expr(s->Target);
  // Both sides are checked before the first early return, so mistakes on the right are reported
  // even when the target is unusable.
  Operand v = value(s->Value);
  if (t.invalid()) return;
  if (t.mode != modeValue || !t.Addr) {
    errorf("VNS2007", s->Target->Span(), "cannot assign to this expression");
    return;
  }
  if (s->Op == token::Kind::Assign) {
    assign(s->Value, t.Type, "assignment", v);
    return;
  }
  if (v.invalid()) return;
  // binop takes t by reference and may settle its type, so the target's type is saved first.
  types::Type* target = t.Type;
  // A compound assignment is checked as its plain operator, and the result must have the target's
  // type. For a Float f and a vector v, v *= f passes, while f *= v yields a vector and is
  // refused.
  Operand r = binop(s->Sp, token::AssignOp(s->Op), s->Target, s->Value, t, v);
  if (!r.invalid() && r.Type != target)
    errorf("VNS2003", s->Span(), "cannot assign %s to %s", r.Type->Name, target->Name);
}

void Checker::exprStmt(ast::ExprStmt* s) {
  ast::Expr* x = unparen(s->X);
  if (auto* c = ast::As<ast::CallExpr>(x)) {
    expr(c);
    // expr has to run first because checking the call is what records its kind. A call without an
    // entry is left alone.
    auto it = a_.Calls.find(c);
    if (it == a_.Calls.end()) return;
    switch (it->second.Kind) {
      // Only these kinds are refused as statements; a call of another kind may drop its result.
      case CallLen:
      case CallAppend:
      case CallConvert:
      case CallGetComponent:
      case CallHasComponent:
      case CallConnected:
      case CallRunning:
      case CallGetScript:
        errorf("VNS2025", s->X->Span(), "result of this call is not used");
        break;
      default:
        break;
    }
    return;
  }
  // A start expression may stand alone as a statement with its value unused.
  if (ast::Is<ast::StartExpr>(x)) {
    expr(x);
    return;
  }
  if (!expr(s->X).invalid()) errorf("VNS2025", s->X->Span(), "value is not used");
}

void Checker::returnStmt(ast::ReturnStmt* s) {
  types::Type* r = st_.fn->Result;
  if (s->Value == nullptr) {
    if (r != types::Void) errorf("VNS2019", s->Span(), "missing return value of type %s", r->Name);
    return;
  }
  // Checked before the Void test, so mistakes inside the value are reported even where no value is
  // allowed.
  Operand x = value(s->Value);
  if (r == types::Void) {
    errorf("VNS2019", s->Value->Span(), "%s returns no value", st_.fn->Name);
    return;
  }
  assign(s->Value, r, "return", x);
}

// Nothing is converted here: the type must be Bool itself, so a number or nil is refused.
void Checker::cond(ast::Expr* e) {
  Operand x = value(e);
  if (!x.invalid() && x.Type != types::Bool) errorf("VNS2003", e->Span(), "condition must be bool, not %s", x.Type->Name);
}

void Checker::forStmt(ast::ForStmt* s) {
  // This scope holds the variables of Init, so the condition, the post statement and the body see
  // them and they end with the loop. The body opens a further scope through block.
  openScope();
  if (s->Init != nullptr) stmt(s->Init);
  if (s->Cond != nullptr) cond(s->Cond);
  if (s->Post != nullptr) {
    if (ast::Is<ast::ShortVarStmt>(s->Post))
      errorf("VNS2004", s->Post->Span(), "cannot declare in the post statement of a for loop");
    stmt(s->Post);
  }
  // The counters are raised for the body alone; Init and Post are checked as lying outside the
  // loop for break and continue.
  ++st_.loops;
  ++st_.breaks;
  if (s->Body != nullptr) block(s->Body->Stmts);
  --st_.loops;
  --st_.breaks;
  closeScope();
}

void Checker::switchStmt(ast::SwitchStmt* s) {
  // Stays Invalid when the value cannot be switched on. The cases and their bodies are still
  // checked then, but not compared with the tag.
  types::Type* tag = types::Invalid;
  Operand x = value(s->Tag);
  if (!x.invalid()) {
    if (x.Type == types::Nil) {
      errorf("VNS2020", s->Tag->Span(), "cannot switch on nil");
    } else {
      types::Type* t = types::Default(x.Type);
      assign(s->Tag, t, "switch", x);
      if (t->Comparable()) {
        tag = t;
      } else {
        errorf("VNS2004", s->Tag->Span(), "cannot switch on %s", t->Name);
      }
    }
  }
  // keys finds duplicates among constants of any kind, while values collects integers for the enum
  // test at the end.
  core::strs::StringSet keys;
  std::unordered_set<int64_t> values;
  bool dflt = false;
  ++st_.breaks;
  for (ast::CaseClause* c : s->Cases) {
    if (c->Default) {
      if (dflt) errorf("VNS2016", c->Span(), "multiple defaults in switch");
      dflt = true;
    }
    for (ast::Expr* e : c->Values) {
      Operand v = value(e);
      if (tag == types::Invalid || !assign(e, tag, "case", v)) continue;
      auto it = a_.Types.find(e);
      // A case that is not a constant is allowed, but it takes no part in the duplicate or
      // exhaustiveness checks.
      if (it == a_.Types.end() || !it->second.Const) continue;
      const types::Const& k = *it->second.Const;
      if (!keys.insert(k.Key()).second) errorf("VNS2016", e->Span(), "duplicate case %s", k.String());
      if (k.Kind == types::ConstKind::Int) values.insert(k.Int);
    }
    block(c->Body);
  }
  --st_.breaks;
  // A default covers whatever is not listed. Members and Values run in parallel: with members A, B
  // and C and cases for A and C, the message names B.
  if (tag->Kind == types::Kind::Enum && !dflt) {
    std::string missing;
    for (size_t i = 0; i < tag->Members.size() && i < tag->Values.size(); ++i) {
      if (values.contains(tag->Values[i])) continue;
      if (!missing.empty()) missing += ", ";
      missing += tag->Members[i];
    }
    if (!missing.empty())
      errorf("VNS2015", s->Tag->Span(), "switch on %s is not exhaustive, missing %s; add the cases or a default",
             tag->Name, missing);
  }
}

}  // namespace vorn::script::checker::detail
