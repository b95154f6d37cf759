/*
 * Turns one file's tokens into a syntax tree and a sorted list of diagnostics. The productions
 * share one cursor into the token list; one that meets a wrong token reports it, leaves a
 * placeholder or a gap in the tree and returns, and the separator check after the declaration or
 * member then skips to a place where parsing can resume. The loops over declarations and members
 * force one token of progress whenever a round consumed none. Nodes live in an arena, which the
 * returned file keeps alive together with the text and names they view.
 */
#include "vorn/script/parser/parser.hpp"

#include <algorithm>

#include "vorn/script/parser/internal.hpp"

namespace vorn::script::parser {

namespace ast = vorn::script::ast;
using detail::Parser;
using token::Kind;

// An id without a text is parsed as an empty file, so the caller still gets a tree, along with the
// diagnostic for the missing package clause.
Result ParseFile(const source::Manager& m, source::FileID id) {
  source::Text text = m.Source(id);
  if (!text) text = std::make_shared<const std::string>();
  auto arena = std::make_shared<ast::Arena>();
  // The tree views the source text (literals) and the interner (names).
  arena->Keep(text);
  arena->Keep(m.Interner());
  Parser p(id, *text, lexer::TokenizeAll(id, *text, m.Interner()), *arena);
  ast::File* f = p.parseFile();
  // The file pointer shares ownership of the arena while pointing at the File node. A copy of it
  // keeps the nodes, the source text and the interner alive; a raw node pointer doesn't.
  Result r{std::shared_ptr<ast::File>(arena, f), p.takeDiags()};
  // The parser's diagnostics were appended after the lexer's, so the list is not in text order
  // until here.
  diag::Sort(r.Diags);
  return r;
}

Result ParseSource(source::Manager& m, std::string path, std::string src) {
  source::FileID id = m.Add(std::move(path), std::move(src));
  return ParseFile(m, id);
}

namespace detail {

Parser::Parser(source::FileID file, std::string_view src, lexer::Tokenized&& toks, ast::Arena& arena)
    : file_(file),
      src_(src),
      toks_(std::move(toks.Tokens)),
      comments_(std::move(toks.Comments)),
      diags_(std::move(toks.Diags)),
      arena_(arena) {
  // Needs at least one token, which the closing EOF guarantees. tok_ points into toks_, so that
  // vector must not be resized from here on.
  tok_ = &toks_[0];
  scratch_.reserve(256);
}

// ---- token movement and spans -------------------------------------------------

void Parser::next() {
  // The end-of-file token is never passed.
  if (size_t(pos_) + 1 < toks_.size()) ++pos_;
  tok_ = &toks_[size_t(pos_)];
}

const token::Token& Parser::peek(int n) const {
  size_t i = size_t(pos_) + size_t(n);
  return i < toks_.size() ? toks_[i] : toks_.back();
}

uint32_t Parser::prevEnd() const { return pos_ > 0 ? toks_[size_t(pos_) - 1].End : tok_->Start; }

// Ends the span at the last consumed token. If nothing was consumed since start, that end may lie
// before it and the span becomes empty: start 4 with a previous end of 2 gives 4-4.
source::Span Parser::loc(uint32_t start) const { return {file_, start, std::max(start, prevEnd())}; }

// ---- diagnostics -----------------------------------------------------------------

std::string Parser::describe(const token::Token& t) const {
  // Must come first: an inserted separator has the kind of a semicolon and would otherwise be
  // shown as a ";" that the script doesn't contain.
  if (t.IsAuto()) return "newline";
  if (t.Kind == Kind::Eof) return "end of file";
  if (t.Kind == Kind::Ident) return "identifier " + std::string(t.Text);
  if (token::IsLiteral(t.Kind)) return "literal " + std::string(t.Text);
  if (token::IsKeyword(t.Kind)) return "keyword " + std::string(t.Text);
  return "'" + token::String(t.Kind) + "'";
}

void Parser::errorExpected(std::string_view what) {
  // The lexer has already reported a rejected character.
  if (at(Kind::Illegal)) return;
  errorf("VNS1101", tokSpan(), "expected %s, found %s", what, describe(*tok_));
}

bool Parser::expect(Kind k) {
  // On a mismatch nothing is consumed and callers carry on as if the token had been there, so a
  // declaration survives a missing bracket.
  if (at(k)) {
    next();
    return true;
  }
  errorExpected("'" + token::String(k) + "'");
  return false;
}

// ---- nesting guard, recovery and separators ------------------------------------

bool Parser::enter() {
  // The level is counted even when the guard refuses, so each enter() needs its leave() on both
  // outcomes. The error is reported once per file, since deeper levels would just repeat it.
  ++depth_;
  if (depth_ <= kMaxNesting) return true;
  if (!depthReported_) {
    depthReported_ = true;
    errorf("VNS1109", tokSpan(), "nesting is deeper than %d levels", kMaxNesting);
  }
  return false;
}

namespace {

bool isDeclStart(Kind k) {
  switch (k) {
    case Kind::At: case Kind::Import: case Kind::Script: case Kind::Type: case Kind::Enum:
    case Kind::Var: case Kind::Const: case Kind::Func:
      return true;
    default:
      return false;
  }
}

// "@" and "signal" are in the set because syncStmt also recovers inside script bodies, where they
// begin a member.
bool isStmtStart(Kind k) {
  switch (k) {
    case Kind::At: case Kind::Var: case Kind::Func: case Kind::Return: case Kind::If: case Kind::For:
    case Kind::Switch: case Kind::Break: case Kind::Continue: case Kind::Yield: case Kind::Signal:
      return true;
    default:
      return false;
  }
}

bool opens(Kind k) { return k == Kind::LParen || k == Kind::LBrack || k == Kind::LBrace; }

}  // namespace

// Skips to the next declaration, taking a separator with it. Semicolons and keywords inside
// brackets don't count: after a bad "foo { a; var b }" the scan passes the inner ";" and "var" and
// stops after the separator behind "}". synced_ tells the following endDecl not to ask for another
// one.
void Parser::syncDecl() {
  synced_ = true;
  int depth = 0;
  for (;;) {
    Kind k = tok_->Kind;
    if (k == Kind::Eof) return;
    if (k == Kind::Semicolon && depth == 0) {
      next();
      return;
    }
    if (opens(k)) {
      ++depth;
    } else if (k == Kind::RParen || k == Kind::RBrack || k == Kind::RBrace) {
      if (depth > 0) --depth;
    } else if (isDeclStart(k) && depth == 0) {
      return;
    }
    next();
  }
}

// Unlike syncDecl, this stops before the separator and leaves it to the caller, and it stops at an
// unmatched "}" so that the enclosing block can close. It may not move at all, so a loop around it
// needs its own guarantee of progress.
void Parser::syncStmt() {
  int depth = 0;
  for (;;) {
    Kind k = tok_->Kind;
    if (k == Kind::Eof) return;
    if (depth == 0 && (k == Kind::Semicolon || k == Kind::RBrace || isStmtStart(k))) return;
    if (opens(k)) {
      ++depth;
    } else if (k == Kind::RParen || k == Kind::RBrack || k == Kind::RBrace) {
      if (depth > 0) --depth;
    }
    next();
  }
}

void Parser::skipBraces() {
  if (!at(Kind::LBrace)) return;
  int depth = 0;
  for (;;) {
    Kind k = tok_->Kind;
    if (k == Kind::Eof) return;
    if (k == Kind::LBrace) {
      ++depth;
    } else if (k == Kind::RBrace && --depth == 0) {
      next();
      return;
    }
    next();
  }
}

bool Parser::typeArgsEnd() const {
  // The lexer inserts no separator after ">", as "a >" may continue on the next line. After "var
  // refs []AssetRef<Texture>" a line feed in the source is accepted instead, provided the token
  // just consumed is the ">" that parseType recorded.
  if (gtIndex_ < 0 || gtIndex_ != pos_ - 1) return false;
  size_t from = std::min<size_t>(toks_[size_t(gtIndex_)].End, src_.size());
  size_t to = std::min<size_t>(tok_->Start, src_.size());
  return from < to && src_.substr(from, to - from).find('\n') != std::string_view::npos;
}

void Parser::endDecl() {
  // Read and cleared together, so recovery in one declaration excuses its own missing separator
  // and not the next one's.
  bool wasSynced = synced_;
  synced_ = false;
  if (at(Kind::Semicolon)) {
    next();
    return;
  }
  if (at(Kind::Eof) || typeArgsEnd() || wasSynced) return;
  errorExpected("';' or newline after declaration");
  syncDecl();
  // syncDecl has set the flag again; left on, it would let the next declaration pass without a
  // separator.
  synced_ = false;
}

void Parser::sep(Kind closer, std::string_view what) {
  if (at(Kind::Semicolon)) {
    next();
    return;
  }
  // The closer may follow directly, so "{ A int; B int }" needs no separator after the last field.
  if (at(closer) || at(Kind::Eof) || typeArgsEnd()) return;
  errorExpected("';' or newline after " + std::string(what));
  syncStmt();
  if (at(Kind::Semicolon)) next();
}

// ---- doc comments ------------------------------------------------------------------

namespace {

std::string_view docText(std::string_view c) {
  if (c.starts_with("//")) c.remove_prefix(2);
  // One blank goes and deeper indentation stays, so three blanks after the slashes leave two.
  if (c.starts_with(' ')) c.remove_prefix(1);
  while (!c.empty() && (c.back() == ' ' || c.back() == '\t' || c.back() == '\r')) c.remove_suffix(1);
  return c;
}

}  // namespace

std::string_view Parser::docBefore(uint32_t offset) {
  // Finds the last comment before offset; the loop then walks back over the unbroken run of line
  // comments. For "// a", "// b" and func on three lines it keeps b, then a, and the join below
  // restores source order.
  auto it = std::lower_bound(comments_.begin(), comments_.end(), offset,
                             [](const lexer::Comment& c, uint32_t off) { return c.Start < off; });
  size_t limit = offset;
  std::vector<std::string_view> kept;
  for (auto i = it - comments_.begin(); i-- > 0;) {
    const lexer::Comment& c = comments_[size_t(i)];
    if (!c.Line) break;
    // adjacent: only blanks between the comment and the limit, with exactly one line feed.
    size_t end = std::min<size_t>(limit, src_.size());
    // A line comment ends at its line feed, so one feed means the very next line, and two mean a
    // blank line between, which cuts the doc off.
    int feeds = 0;
    bool adjacent = true;
    for (size_t j = c.End; j < end; ++j) {
      char ch = src_[j];
      if (ch == '\n') {
        ++feeds;
      } else if (ch != ' ' && ch != '\t' && ch != '\r') {
        adjacent = false;
        break;
      }
    }
    if (!adjacent || feeds != 1) break;
    // lineStart: nothing but blanks before the comment on its line.
    size_t j = c.Start;
    while (j > 0 && (src_[j - 1] == ' ' || src_[j - 1] == '\t' || src_[j - 1] == '\r')) --j;
    // A comment behind code on the same line is no doc comment and ends the run.
    if (j > 0 && src_[j - 1] != '\n') break;
    kept.push_back(docText(src_.substr(c.Start, c.End - c.Start)));
    limit = c.Start;
  }
  if (kept.empty()) return {};
  if (kept.size() == 1) return arena_.Str(kept[0]);
  std::string joined;
  for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
    if (k != kept.rbegin()) joined += '\n';
    joined += *k;
  }
  return arena_.Str(joined);
}

// ---- the top level ---------------------------------------------------------------------

ast::File* Parser::parseFile() {
  uint32_t start = tok_->Start;
  auto* f = arena_.New<ast::File>();
  f->ID = file_;
  std::vector<ast::Import*> imports;
  std::vector<ast::Decl*> decls;
  if (at(Kind::Package)) {
    next();
    f->Package = parseIdent();
    endDecl();
  } else {
    // Nothing is consumed here, so the imports and declarations that follow are still parsed.
    errorf("VNS1102", tokSpan(), "file must start with a package clause");
  }
  while (at(Kind::Import)) {
    parseImport(imports);
    endDecl();
  }
  while (!at(Kind::Eof)) {
    int before = pos_;
    if (at(Kind::Import)) {
      errorf("VNS1104", tokSpan(), "imports must come before declarations");
      parseImport(imports);
    } else if (ast::Decl* d = parseTopDecl()) {
      decls.push_back(d);
    }
    endDecl();
    if (pos_ == before) next();
  }
  f->Imports = list(imports);
  f->Decls = list(decls);
  f->Sp = {file_, start, std::max(start, toks_.back().Start)};
  return f;
}

void Parser::parseImport(std::vector<ast::Import*>& out) {
  next();  // import
  auto one = [&] {
    auto* imp = node<ast::Import>(tokSpan());
    imp->Path = arena_.Str(tok_->Value);
    out.push_back(imp);
    next();
  };
  if (at(Kind::LParen)) {
    next();
    members(Kind::RParen, [&] {
      if (at(Kind::String)) {
        one();
      } else {
        errorExpected("import path");
        syncStmt();
      }
      sep(Kind::RParen, "import");
    });
    expect(Kind::RParen);
  } else if (at(Kind::String)) {
    one();
  } else {
    // No skipping is needed here: endDecl asks for a separator at the same token, errorf drops
    // that second report, and syncDecl moves on.
    errorExpected("import path");
  }
}

ast::Decl* Parser::parseTopDecl() {
  uint32_t start = tok_->Start;
  // The offset is that of the first "@" if there is one, so a comment above the attributes becomes
  // the declaration's doc.
  std::string_view doc = docBefore(start);
  ast::List<ast::Attr> attrs = parseAttrs();
  ast::Decl* d = nullptr;
  if (at(Kind::Script)) {
    d = parseScript(attrs, start);
  } else if (at(Kind::Func)) {
    d = parseFunc(attrs, start);
  } else {
    misplaced(attrs);
    switch (tok_->Kind) {
      case Kind::Type: d = parseStruct(); break;
      case Kind::Enum: d = parseEnum(); break;
      case Kind::Const: d = parseConst(); break;
      case Kind::Var: {
        uint32_t vstart = tok_->Start;
        errorf("VNS1105", tokSpan(), "package-level var is not allowed, use const or a script field");
        // Parsed for its tokens alone: the result is dropped and a BadDecl over the same span
        // takes its place.
        parseVarStmt();
        return node<ast::BadDecl>(loc(vstart));
      }
      // Reached when attributes are the last thing in the file, as parseFile doesn't call this at
      // EOF.
      case Kind::Eof:
        return nullptr;
      default: {
        uint32_t bstart = tok_->Start;
        errorExpected("declaration");
        next();
        syncDecl();
        return node<ast::BadDecl>(loc(bstart));
      }
    }
  }
  if (!doc.empty()) {
    if (auto* c = ast::As<ast::ConstDecl>(d)) c->Doc = doc;
    if (auto* s = ast::As<ast::StructDecl>(d)) s->Doc = doc;
    if (auto* e = ast::As<ast::EnumDecl>(d)) e->Doc = doc;
    if (auto* fn = ast::As<ast::FuncDecl>(d)) fn->Doc = doc;
    if (auto* sc = ast::As<ast::ScriptDecl>(d)) sc->Doc = doc;
  }
  return d;
}

void Parser::misplaced(ast::List<ast::Attr> attrs) {
  if (attrs.empty()) return;
  errorf("VNS1103", attrs[0]->Sp, "attributes are only allowed on scripts, script fields and functions");
}

ast::List<ast::Attr> Parser::parseAttrs() {
  // Lists grow on one shared scratch stack, so builders must nest: b finishes and pops its
  // arguments before the attribute is pushed here, otherwise the two lists would mix.
  ListBuilder<ast::Attr> attrs(*this);
  while (at(Kind::At)) {
    uint32_t astart = tok_->Start;
    next();
    ast::Ident* name = parseIdent();
    ast::List<ast::AttrArg> args;
    if (at(Kind::LParen)) {
      next();
      ListBuilder<ast::AttrArg> b(*this);
      while (!at(Kind::RParen) && !at(Kind::Eof)) {
        b.push(parseAttrArg());
        if (!at(Kind::Comma)) break;
        next();
      }
      args = b.finish();
      expect(Kind::RParen);
    }
    auto* a = node<ast::Attr>(loc(astart));
    a->Name = name;
    a->Args = args;
    attrs.push(a);
    // An attribute may stand alone on the line above what it annotates.
    if (tok_->IsAuto()) next();
  }
  return attrs.finish();
}

namespace {

bool isAttrLiteral(const ast::Expr* e) {
  if (ast::Is<ast::BasicLit>(e)) return true;
  auto* u = ast::As<ast::UnaryExpr>(e);
  return u != nullptr && u->Op == Kind::Sub && ast::Is<ast::BasicLit>(u->X);
}

}  // namespace

ast::AttrArg* Parser::parseAttrArg() {
  uint32_t astart = tok_->Start;
  ast::Ident* key = nullptr;
  if (at(Kind::Ident) && peek(1).Kind == Kind::Assign) {
    key = parseIdent();
    next();  // =
  }
  // A unary expression, not a full one: for "(1 + 2)" it stops after 1, and parseAttrs reports the
  // missing ")" at the "+".
  ast::Expr* v = parseUnary();
  if (!isAttrLiteral(v)) {
    errorf("VNS3003", v->Sp, "attribute argument must be a literal");
    v = node<ast::BadExpr>(v->Sp);
  }
  auto* a = node<ast::AttrArg>(loc(astart));
  a->Key = key;
  a->Value = v;
  return a;
}

ast::Ident* Parser::parseIdent() {
  if (at(Kind::Ident)) {
    auto* id = node<ast::Ident>(tokSpan());
    id->Name = tok_->Text;
    next();
    return id;
  }
  // The placeholder "_" is a real node with an empty span, so callers can store the name without a
  // null check. No token is consumed.
  errorExpected("identifier");
  auto* id = node<ast::Ident>(emptyAt());
  id->Name = "_";
  return id;
}

ast::ConstDecl* Parser::parseConst() {
  uint32_t start = tok_->Start;
  next();
  auto* c = arena_.New<ast::ConstDecl>();
  c->Name = parseIdent();
  // The type is optional: anything but "=" after the name is read as one.
  if (!at(Kind::Assign)) c->Type = parseType();
  expect(Kind::Assign);
  c->Value = parseExpr();
  c->Sp = loc(start);
  return c;
}

ast::StructDecl* Parser::parseStruct() {
  uint32_t start = tok_->Start;
  next();
  auto* s = arena_.New<ast::StructDecl>();
  s->Name = parseIdent();
  expect(Kind::Struct);
  expect(Kind::LBrace);
  ListBuilder<ast::Field> fields(*this);
  members(Kind::RBrace, [&] {
    uint32_t fstart = tok_->Start;
    std::string_view fdoc = docBefore(fstart);
    auto* f = arena_.New<ast::Field>();
    f->Doc = fdoc;
    f->Name = parseIdent();
    f->Type = parseType();
    f->Sp = loc(fstart);
    fields.push(f);
    sep(Kind::RBrace, "field");
  });
  s->Fields = fields.finish();
  expect(Kind::RBrace);
  s->Sp = loc(start);
  return s;
}

ast::EnumDecl* Parser::parseEnum() {
  uint32_t start = tok_->Start;
  next();
  auto* e = arena_.New<ast::EnumDecl>();
  e->Name = parseIdent();
  expect(Kind::LBrace);
  ListBuilder<ast::Ident> names(*this);
  members(Kind::RBrace, [&] {
    // Members are split by separators, not commas: "{ Up, Down }" reports the comma, and recovery
    // runs on to "}", so just Up is kept.
    names.push(parseIdent());
    sep(Kind::RBrace, "enum member");
  });
  e->Members = names.finish();
  expect(Kind::RBrace);
  e->Sp = loc(start);
  return e;
}

ast::FuncDecl* Parser::parseFunc(ast::List<ast::Attr> attrs, uint32_t start) {
  next();  // func
  auto* f = arena_.New<ast::FuncDecl>();
  f->Name = parseIdent();
  f->Attrs = attrs;
  parseSignature(f->Params, f->Result);
  if (at(Kind::Coroutine)) {
    f->Coroutine = true;
    next();
  }
  if (at(Kind::LBrace)) {
    f->Body = parseBlock();
  } else {
    errorExpected("function body");
  }
  f->Sp = loc(start);
  return f;
}

void Parser::parseSignature(ast::List<ast::Param>& params, ast::TypeExpr*& result) {
  expect(Kind::LParen);
  ListBuilder<ast::Param> b(*this);
  while (!at(Kind::RParen) && !at(Kind::Eof)) {
    uint32_t pstart = tok_->Start;
    auto* p = arena_.New<ast::Param>();
    p->Name = parseIdent();
    p->Type = parseType();
    p->Sp = loc(pstart);
    b.push(p);
    if (!at(Kind::Comma)) break;
    next();
  }
  params = b.finish();
  expect(Kind::RParen);
  // These are the two kinds parseType can start with. Otherwise result isn't touched, and the null
  // that parseSignal passes in still means that no type was written.
  if (at(Kind::Ident) || at(Kind::LBrack)) result = parseType();
}

ast::ScriptDecl* Parser::parseScript(ast::List<ast::Attr> attrs, uint32_t start) {
  next();  // script
  auto* s = arena_.New<ast::ScriptDecl>();
  s->Name = parseIdent();
  s->Attrs = attrs;
  expect(Kind::LBrace);
  // Plain vectors, since the three lists grow interleaved, while a builder on the scratch stack
  // needs its items in one unbroken run.
  std::vector<ast::SignalDecl*> signals;
  std::vector<ast::ScriptVar*> vars;
  std::vector<ast::FuncDecl*> funcs;
  members(Kind::RBrace, [&] {
    uint32_t mstart = tok_->Start;
    std::string_view mdoc = docBefore(mstart);
    ast::List<ast::Attr> mattrs = parseAttrs();
    if (at(Kind::Var)) {
      auto* v = parseScriptVar(mattrs, mstart);
      v->Doc = mdoc;
      vars.push_back(v);
    } else if (at(Kind::Func)) {
      auto* f = parseFunc(mattrs, mstart);
      f->Doc = mdoc;
      funcs.push_back(f);
    } else if (at(Kind::Signal)) {
      misplaced(mattrs);
      auto* sg = parseSignal(mstart);
      sg->Doc = mdoc;
      signals.push_back(sg);
    } else {
      // No separator check after a member that was not one.
      errorExpected("script field, signal or method");
      // This may stop where it stands, for instance on "return"; members() then consumes that
      // token.
      syncStmt();
      if (at(Kind::Semicolon)) next();
      return;
    }
    sep(Kind::RBrace, "script member");
  });
  s->Signals = list(signals);
  s->Vars = list(vars);
  s->Funcs = list(funcs);
  expect(Kind::RBrace);
  s->Sp = loc(start);
  return s;
}

ast::SignalDecl* Parser::parseSignal(uint32_t start) {
  next();  // signal
  auto* s = arena_.New<ast::SignalDecl>();
  s->Name = parseIdent();
  ast::TypeExpr* result = nullptr;
  parseSignature(s->Params, result);
  if (result != nullptr) errorf("VNS1101", result->Sp, "signals do not return a value");
  s->Sp = loc(start);
  return s;
}

ast::ScriptVar* Parser::parseScriptVar(ast::List<ast::Attr> attrs, uint32_t start) {
  auto* v = arena_.New<ast::ScriptVar>();
  v->Attrs = attrs;
  return parseVarRest(v, start);
}

ast::TypeExpr* Parser::parseType() {
  if (!enter()) {
    // enter() has already counted this level, so it is given back here too. The token isn't
    // consumed; moving on is left to the callers.
    leave();
    return node<ast::BadType>(tokSpan());
  }
  uint32_t tstart = tok_->Start;
  ast::TypeExpr* t = nullptr;
  if (at(Kind::Ident)) {
    auto* nt = arena_.New<ast::NamedType>();
    nt->Name = parseIdent();
    if (at(Kind::Period)) {
      next();
      nt->Pkg = nt->Name;
      nt->Name = parseIdent();
    }
    if (at(Kind::Lss)) {
      next();
      ListBuilder<ast::TypeExpr> args(*this);
      for (;;) {
        args.push(parseType());
        if (!at(Kind::Comma)) break;
        next();
      }
      nt->Args = args.finish();
      // expect has stepped past the ">", so its index is one back. With nested arguments the outer
      // ">" is recorded last, and that is the one typeArgsEnd has to find.
      if (expect(Kind::Gtr)) gtIndex_ = pos_ - 1;
    }
    nt->Sp = loc(tstart);
    t = nt;
  } else if (at(Kind::LBrack)) {
    next();
    expect(Kind::RBrack);
    auto* st = arena_.New<ast::SliceType>();
    st->Elem = parseType();
    st->Sp = loc(tstart);
    t = st;
  } else {
    errorExpected("type");
    t = node<ast::BadType>(emptyAt());
  }
  leave();
  return t;
}

}  // namespace detail
}  // namespace vorn::script::parser
