// Blocks, statements and expressions.
#include <string_view>
#include <unordered_map>

#include "vorn/script/parser/internal.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::script::parser::detail {

namespace {

// The words that choose a yield kind when a parenthesised argument follows.
ast::YieldKind const* yieldWord(std::string_view w) {
  static const std::unordered_map<std::string_view, ast::YieldKind> words = {
      {"wait", ast::YieldKind::Wait},
      {"waitUnscaled", ast::YieldKind::WaitUnscaled},
      {"frames", ast::YieldKind::Frames},
      {"fixed", ast::YieldKind::Fixed},
  };
  // The result points into the static map, so it stays valid for the rest of the run. Null means
  // the word is an ordinary identifier as far as yield is concerned.
  auto it = words.find(w);
  return it == words.end() ? nullptr : &it->second;
}

}  // namespace

// ---- statements ------------------------------------------------------------------

ast::BlockStmt* Parser::parseBlock() {
  // Never returns null. When the nesting limit refuses the block, the braces are skipped unparsed
  // and an empty block stands in. leave() is called on that path too, because every enter() here
  // is paired with one whether or not it succeeded.
  uint32_t start = tok_->Start;
  if (!enter()) {
    leave();
    skipBraces();
    return node<ast::BlockStmt>(loc(start));
  }
  expect(Kind::LBrace);
  auto stmts = parseStmtList();
  expect(Kind::RBrace);
  auto* b = node<ast::BlockStmt>(loc(start));
  b->Stmts = stmts;
  leave();
  return b;
}

// Shared by blocks and case bodies. It stops in front of the token that ends the list and leaves
// that token to the caller, which is why parseBlock still expects its closing brace afterwards.
ast::List<ast::Stmt> Parser::parseStmtList() {
  ListBuilder<ast::Stmt> list(*this);
  while (!stmtListEnd(tok_->Kind)) {
    int before = pos_;
    if (ast::Stmt* s = parseStmt()) list.push(s);
    if (stmtListEnd(tok_->Kind)) {
      // the list ends here; no separator needed
    } else if (at(Kind::Semicolon)) {
      next();
    } else if (!typeArgsEnd()) {
      errorExpected("';' or newline after statement");
      syncStmt();
      if (at(Kind::Semicolon)) next();
    }
    // Guarantees progress. parseOperand reports an unexpected token without consuming it, so if
    // recovery stops at that same token the loop would otherwise spin on it forever.
    if (pos_ == before) next();
  }
  return list.finish();
}

// Returns null just for a stray semicolon, which is left in place for parseStmtList to consume as
// a separator. Wrong input yields a BadStmt after an error, so callers still get a node with a
// position.
ast::Stmt* Parser::parseStmt() {
  uint32_t start = tok_->Start;
  switch (tok_->Kind) {
    case Kind::Semicolon:
      return nullptr;
    case Kind::LBrace:
      return parseBlock();
    case Kind::At:
      errorf("VNS1103", tokSpan(), "attributes are not allowed inside a function body");
      parseAttrs();
      return node<ast::BadStmt>(loc(start));
    case Kind::Script: case Kind::Type: case Kind::Enum: case Kind::Const: case Kind::Func:
      errorf("VNS1106", tokSpan(), "%s declarations are not allowed inside a function", tok_->Text);
      next();
      syncStmt();
      // If recovery stopped at the body of the misplaced declaration, the body is passed over
      // whole. Otherwise its statements would be read as part of the enclosing function and cause
      // follow-up errors.
      if (at(Kind::LBrace)) skipBraces();
      return node<ast::BadStmt>(loc(start));
    case Kind::Var:
      return parseVarStmt();
    case Kind::Return:
      return parseReturn();
    case Kind::If:
      return parseIf();
    case Kind::Else:
      // parseIf takes an else that directly follows its block, so one that opens a statement was
      // cut off from its if. The rest of the branch is still parsed, so errors inside it get
      // reported, but the result is dropped.
      errorf("VNS1113", tokSpan(), "else must be on the same line as the closing brace of the if block");
      next();
      if (at(Kind::If)) {
        next();
        headExpr();
      }
      if (at(Kind::LBrace)) parseBlock();
      return node<ast::BadStmt>(loc(start));
    case Kind::For:
      return parseFor();
    case Kind::Switch:
      return parseSwitch();
    case Kind::Break:
    case Kind::Continue: {
      // The span and the keyword both come from the current token, so the node has to be filled
      // before next() moves on.
      auto* b = node<ast::BranchStmt>(tokSpan());
      b->Tok = tok_->Kind;
      next();
      return b;
    }
    case Kind::Yield:
      return parseYield();
    default:
      return parseSimpleStmt();
  }
}

ast::VarStmt* Parser::parseVarStmt() {
  uint32_t start = tok_->Start;
  return parseVarRest(arena_.New<ast::VarStmt>(), start);
}

ast::ReturnStmt* Parser::parseReturn() {
  uint32_t start = tok_->Start;
  next();
  auto* r = arena_.New<ast::ReturnStmt>();
  // A bare return leaves Value unset. Checking for the end of the list as well as for a semicolon
  // lets return stand last in a block with no separator after it.
  if (!stmtListEnd(tok_->Kind) && !at(Kind::Semicolon)) r->Value = parseExpr();
  r->Sp = loc(start);
  return r;
}

// Parses an expression first and lets the token after it decide the statement: assignment, :=, ++
// or --, or else a plain expression statement. The target of an assignment is accepted as parsed;
// of these forms, := alone checks its left side here.
ast::Stmt* Parser::parseSimpleStmt() {
  uint32_t start = tok_->Start;
  ast::Expr* x = parseExpr();
  if (at(Kind::Comma)) {
    errorf("VNS1112", tokSpan(), "multiple assignment is not supported, assign one value per statement");
    // The extra targets are parsed and thrown away so that one error is enough: "a, b = c"
    // continues as "a = c".
    while (at(Kind::Comma)) {
      next();
      parseExpr();
    }
  }
  if (token::IsAssign(tok_->Kind)) {
    auto* a = arena_.New<ast::AssignStmt>();
    a->Target = x;
    a->Op = tok_->Kind;
    next();
    a->Value = parseExpr();
    a->Sp = loc(start);
    return a;
  }
  if (at(Kind::Define)) {
    auto* name = ast::As<ast::Ident>(x);
    if (name == nullptr) {
      // A placeholder name keeps the tree well formed, so later code finds an identifier in Name
      // even after the error.
      errorf("VNS1107", x->Sp, "left side of := must be a single name");
      name = node<ast::Ident>(x->Sp);
      name->Name = "_";
    }
    next();
    auto* s = arena_.New<ast::ShortVarStmt>();
    s->Name = name;
    s->Value = parseExpr();
    s->Sp = loc(start);
    return s;
  }
  if (at(Kind::Inc) || at(Kind::Dec)) {
    auto* s = arena_.New<ast::IncDecStmt>();
    s->X = x;
    s->Inc = at(Kind::Inc);
    next();
    s->Sp = loc(start);
    return s;
  }
  auto* s = node<ast::ExprStmt>(x->Sp);
  s->X = x;
  return s;
}

// Parses an expression that is followed by a block. With exprLev_ at -1, parsePrimary leaves the
// brace in "if x {" alone instead of reading "x{" as a composite literal. Parentheses, brackets
// and arguments add one, giving 0, so "if (T{1}.ok) {" may use a literal inside them.
ast::Expr* Parser::headExpr() {
  int saved = exprLev_;
  exprLev_ = -1;
  ast::Expr* x = parseExpr();
  exprLev_ = saved;
  return x;
}

ast::Stmt* Parser::parseIf() {
  uint32_t start = tok_->Start;
  // An else-if chain recurses straight into parseIf with no block in between, so each link has to
  // count as a level or a long chain would recurse without bound.
  if (!enter()) {
    leave();
    next();  // if
    syncStmt();
    return node<ast::BadStmt>(loc(start));
  }
  next();
  auto* s = arena_.New<ast::IfStmt>();
  s->Cond = headExpr();
  s->Then = parseBlock();
  if (at(Kind::Else)) {
    next();
    if (at(Kind::LBrace)) {
      s->Else = parseBlock();
    } else if (at(Kind::If)) {
      s->Else = parseIf();
    } else {
      errorExpected("if or block after else");
    }
  }
  s->Sp = loc(start);
  leave();
  return s;
}

ast::ForStmt* Parser::parseFor() {
  uint32_t start = tok_->Start;
  next();
  auto* f = arena_.New<ast::ForStmt>();
  // Same brace rule as in headExpr, but set by hand because the header may hold up to three parts,
  // all of them in front of the body's brace.
  int saved = exprLev_;
  exprLev_ = -1;
  if (!at(Kind::LBrace)) {
    // The first part is parsed before its role is known. A semicolon after it makes it the init of
    // "init; cond; post"; without one it has to be a plain expression, which becomes the
    // condition. In "for ; ; {" all three parts stay unset, and so does the condition in "for {".
    ast::Stmt* init = nullptr;
    if (!at(Kind::Semicolon)) init = parseSimpleStmt();
    if (at(Kind::Semicolon)) {
      next();
      f->Init = init;
      if (!at(Kind::Semicolon)) f->Cond = parseExpr();
      expect(Kind::Semicolon);
      if (!at(Kind::LBrace)) f->Post = parseSimpleStmt();
    } else if (auto* es = ast::As<ast::ExprStmt>(init)) {
      f->Cond = es->X;
    } else if (init != nullptr) {
      errorf("VNS1110", init->Sp, "expected a loop condition, found a statement");
    }
  }
  // Must come before the body is parsed, or composite literals would be refused in the statements
  // inside it.
  exprLev_ = saved;
  f->Body = parseBlock();
  f->Sp = loc(start);
  return f;
}

ast::Stmt* Parser::parseSwitch() {
  uint32_t start = tok_->Start;
  // A case body holds statements directly, so switches nest without a block in
  // between; the switch counts as a level of its own, or such nesting would recurse
  // without bound.
  if (!enter()) {
    leave();
    next();  // switch
    syncStmt();
    return node<ast::BadStmt>(loc(start));
  }
  next();
  auto* s = arena_.New<ast::SwitchStmt>();
  // The tag is required: "switch {" reaches parseOperand at the brace and reports a missing
  // expression.
  s->Tag = headExpr();
  expect(Kind::LBrace);
  ListBuilder<ast::CaseClause> cases(*this);
  members(Kind::RBrace, [&] {
    if (at(Kind::Semicolon)) {
      next();
    } else if (at(Kind::Case) || at(Kind::Default)) {
      uint32_t cstart = tok_->Start;
      auto* c = arena_.New<ast::CaseClause>();
      c->Default = at(Kind::Default);
      next();
      if (!c->Default) c->Values = parseExprList();
      expect(Kind::Colon);
      // The body has no braces of its own, so parseStmtList also has to stop at the next case or
      // default, not just at the closing brace.
      c->Body = parseStmtList();
      c->Sp = loc(cstart);
      cases.push(c);
    } else {
      errorExpected("case or default");
      syncStmt();
      if (at(Kind::Semicolon)) next();
    }
  });
  s->Cases = cases.finish();
  expect(Kind::RBrace);
  s->Sp = loc(start);
  leave();
  return s;
}

ast::YieldStmt* Parser::parseYield() {
  uint32_t start = tok_->Start;
  next();
  auto* y = arena_.New<ast::YieldStmt>();
  const ast::YieldKind* word = at(Kind::Ident) ? yieldWord(tok_->Text) : nullptr;
  // The words are not reserved; they count only when "(" follows. So "yield wait(2)" gives Wait
  // with the value 2, "yield wait" awaits a variable called wait, and a bare "yield" gives Next
  // with no value.
  if (word != nullptr && peek(1).Kind == Kind::LParen) {
    y->Kind = *word;
    next();
    next();
    ++exprLev_;
    y->Value = parseExpr();
    --exprLev_;
    expect(Kind::RParen);
  } else if (stmtListEnd(tok_->Kind) || at(Kind::Semicolon)) {
    y->Kind = ast::YieldKind::Next;
  } else {
    y->Kind = ast::YieldKind::Await;
    y->Value = parseExpr();
  }
  y->Sp = loc(start);
  return y;
}

// ---- expressions -------------------------------------------------------------------

ast::List<ast::Expr> Parser::parseExprList() {
  ListBuilder<ast::Expr> list(*this);
  list.push(parseExpr());
  while (at(Kind::Comma)) {
    next();
    list.push(parseExpr());
  }
  return list.finish();
}

// Precedence climbing: takes operators of at least minLevel and hands tighter ones to the
// recursive call. Level 0 marks a token that is no binary operator and ends the loop whatever
// minLevel is.
ast::Expr* Parser::parseBinary(int minLevel) {
  ast::Expr* x = parseUnary();
  for (;;) {
    int level = token::Precedence(tok_->Kind);
    if (level < minLevel || level == 0) return x;
    Kind op = tok_->Kind;
    next();
    // Asking for level + 1 on the right makes equal operators group to the left. In "a - b - c"
    // the inner call returns just b, and the loop then builds (a - b) - c.
    ast::Expr* y = parseBinary(level + 1);
    auto* b = node<ast::BinaryExpr>(x->Sp.To(y->Sp));
    b->Op = op;
    b->X = x;
    b->Y = y;
    x = b;
  }
}

// Every operand of parseBinary passes through here, so counting levels at this point bounds nested
// parentheses as well as chains such as "- - - x". The prefix applies after suffixes but before
// binary operators: "-a.b * c" is (-(a.b)) * c.
ast::Expr* Parser::parseUnary() {
  if (!enter()) {
    leave();
    return node<ast::BadExpr>(tokSpan());
  }
  ast::Expr* x;
  if (at(Kind::Sub) || at(Kind::Not)) {
    uint32_t start = tok_->Start;
    Kind op = tok_->Kind;
    next();
    ast::Expr* operand = parseUnary();
    auto* u = node<ast::UnaryExpr>(loc(start));
    u->Op = op;
    u->X = operand;
    x = u;
  } else {
    x = parsePrimary();
  }
  leave();
  return x;
}

bool Parser::looksLikeTypeArgs() {
  // Scanning from a "<", another "<" raises a count and a ">" lowers it; the ">" that
  // brings it back to zero closes the list; identifiers, ".", ",", "[" and "]" are
  // passed over and any other token ends the scan without a match. That is bracket
  // matching within runs of passable tokens, done once for the whole file.
  if (closeOf_.empty()) {
    closeOf_.assign(toks_.size(), -1);
    std::vector<int32_t> open;
    for (size_t i = 0; i < toks_.size(); ++i) {
      switch (toks_[i].Kind) {
        case Kind::Lss:
          open.push_back(int32_t(i));
          break;
        case Kind::Gtr:
          if (!open.empty()) {
            closeOf_[size_t(open.back())] = int32_t(i);
            open.pop_back();
          }
          break;
        case Kind::Ident: case Kind::Period: case Kind::Comma: case Kind::LBrack: case Kind::RBrack:
          break;
        default:
          open.clear();
      }
    }
  }
  // Expects pos_ to be at the "<". In "f<T>(x)" the tokens are numbered 0 to 6 from f, so
  // closeOf_[1] is 3 and token 4 is "(", which makes it a call with type arguments. Without a "("
  // right after the closing ">", the "<" is a comparison.
  int32_t close = closeOf_[size_t(pos_)];
  return close >= 0 && size_t(close) + 1 < toks_.size() && toks_[size_t(close) + 1].Kind == Kind::LParen;
}

namespace {

// A name or a package-qualified name: what may stand before type arguments or a
// composite literal's braces.
bool isTypeName(const ast::Expr* x) {
  if (ast::Is<ast::Ident>(x)) return true;
  // One level of qualification at most: "a.b" passes, while "a.b.c" fails because its left part is
  // itself a selector.
  auto* s = ast::As<ast::SelectorExpr>(x);
  return s != nullptr && ast::Is<ast::Ident>(s->X);
}

}  // namespace

// Reads an operand and then wraps it in one suffix after another, so "a.b(c)[0]" becomes an index
// of a call of a selector. A token that cannot continue the operand is left for the caller.
ast::Expr* Parser::parsePrimary() {
  ast::Expr* x = parseOperand();
  for (;;) {
    switch (tok_->Kind) {
      case Kind::Lss: {
        // Returning here leaves the "<" unconsumed, and parseBinary then sees it as an operator.
        if (!isTypeName(x) || !looksLikeTypeArgs()) return x;
        next();
        ListBuilder<ast::TypeExpr> targs(*this);
        for (;;) {
          targs.push(parseType());
          if (!at(Kind::Comma)) break;
          next();
        }
        auto typeArgs = targs.finish();
        expect(Kind::Gtr);
        x = parseCall(x, typeArgs);
        break;
      }
      case Kind::Period: {
        next();
        ast::Ident* sel = parseIdent();
        auto* s = node<ast::SelectorExpr>(x->Sp.To(sel->Sp));
        s->X = x;
        s->Sel = sel;
        x = s;
        break;
      }
      case Kind::LParen:
        x = parseCall(x, {});
        break;
      case Kind::LBrack: {
        uint32_t istart = x->Sp.Start;
        next();
        ++exprLev_;
        ast::Expr* index = parseExpr();
        --exprLev_;
        expect(Kind::RBrack);
        auto* ix = node<ast::IndexExpr>(loc(istart));
        ix->X = x;
        ix->Index = index;
        x = ix;
        break;
      }
      case Kind::LBrace: {
        if (!isTypeName(x) || exprLev_ < 0) return x;
        auto* t = node<ast::NamedType>(x->Sp);
        if (auto* id = ast::As<ast::Ident>(x)) {
          t->Name = id;
        } else {
          // isTypeName has already established that x is a selector with an identifier on its
          // left, and both casts depend on that.
          auto* s = static_cast<ast::SelectorExpr*>(x);
          t->Pkg = static_cast<ast::Ident*>(s->X);
          t->Name = s->Sel;
        }
        x = parseComposite(t, x->Sp.Start);
        break;
      }
      default:
        return x;
    }
  }
}

ast::List<ast::Expr> Parser::parseArgs() {
  expect(Kind::LParen);
  ++exprLev_;
  ListBuilder<ast::Expr> args(*this);
  while (!at(Kind::RParen) && !at(Kind::Eof)) {
    args.push(parseExpr());
    // Without a comma the list is over, and expect() then reports whatever stands in place of the
    // ")". A trailing comma is accepted because the loop condition looks for ")" again.
    if (!at(Kind::Comma)) break;
    next();
  }
  auto out = args.finish();
  --exprLev_;
  expect(Kind::RParen);
  return out;
}

ast::CallExpr* Parser::parseCall(ast::Expr* fun, ast::List<ast::TypeExpr> typeArgs) {
  uint32_t cstart = fun->Sp.Start;
  auto args = parseArgs();
  auto* c = node<ast::CallExpr>(loc(cstart));
  c->Fun = fun;
  c->TypeArgs = typeArgs;
  c->Args = args;
  return c;
}

ast::CompositeLit* Parser::parseComposite(ast::TypeExpr* type, uint32_t start) {
  expect(Kind::LBrace);
  ++exprLev_;
  ListBuilder<ast::Element> elems(*this);
  while (!at(Kind::RBrace) && !at(Kind::Eof)) {
    uint32_t estart = tok_->Start;
    auto* e = arena_.New<ast::Element>();
    // A key cannot be told from a value until the colon shows up, so an expression is parsed first
    // and turned into the key afterwards. That is why something like "1: x" is reported here
    // instead of failing earlier.
    ast::Expr* v = parseExpr();
    if (at(Kind::Colon)) {
      next();
      auto* key = ast::As<ast::Ident>(v);
      if (key == nullptr) {
        errorf("VNS1108", v->Sp, "composite literal key must be a field name");
        key = node<ast::Ident>(v->Sp);
        key->Name = "_";
      }
      e->Key = key;
      e->Value = parseExpr();
    } else {
      e->Value = v;
    }
    e->Sp = loc(estart);
    elems.push(e);
    if (!at(Kind::Comma)) break;
    next();
  }
  auto list = elems.finish();
  --exprLev_;
  expect(Kind::RBrace);
  auto* c = node<ast::CompositeLit>(loc(start));
  c->Type = type;
  c->Elems = list;
  return c;
}

ast::StartExpr* Parser::parseStart() {
  uint32_t start = tok_->Start;
  next();  // the word "start"
  auto* s = arena_.New<ast::StartExpr>();
  s->Name = parseIdent();
  s->Args = parseArgs();
  s->Sp = loc(start);
  return s;
}

ast::Expr* Parser::parseOperand() {
  switch (tok_->Kind) {
    case Kind::Ident: {
      // "start" is not a keyword. It takes two tokens of lookahead to read "start run(x)" as a
      // start expression, while "start(x)" stays a call and "start" a plain name.
      if (tok_->Text == "start" && peek(1).Kind == Kind::Ident && peek(2).Kind == Kind::LParen) return parseStart();
      auto* id = node<ast::Ident>(tokSpan());
      id->Name = tok_->Text;
      next();
      return id;
    }
    case Kind::Int: case Kind::Float: case Kind::String: case Kind::True: case Kind::False: case Kind::Nil: {
      auto* lit = node<ast::BasicLit>(tokSpan());
      lit->Kind = tok_->Kind;
      lit->Raw = tok_->Text;
      lit->Str = arena_.Str(tok_->Value);
      next();
      return lit;
    }
    case Kind::LParen: {
      uint32_t pstart = tok_->Start;
      next();
      ++exprLev_;
      ast::Expr* inner = parseExpr();
      --exprLev_;
      expect(Kind::RParen);
      // The parentheses are kept in the tree, so "(a)" is not an identifier: parseSimpleStmt
      // refuses "(a) := 1", and a brace after it does not open a composite literal.
      auto* p = node<ast::ParenExpr>(loc(pstart));
      p->X = inner;
      return p;
    }
    case Kind::LBrack: {
      uint32_t lstart = tok_->Start;
      ast::TypeExpr* t = parseType();
      // exprLev_ is not consulted here, so a slice literal is allowed even in an if or for header:
      // its leading bracket already marks it as a type.
      if (at(Kind::LBrace)) return parseComposite(t, lstart);
      errorf("VNS1111", t->Sp, "a slice type here must be followed by a composite literal");
      return node<ast::BadExpr>(loc(lstart));
    }
    default:
      errorExpected("expression");
      // Nothing is consumed. The enclosing loops either stop at this token or, in parseStmtList,
      // step over it.
      return node<ast::BadExpr>(emptyAt());
  }
}

}  // namespace vorn::script::parser::detail
