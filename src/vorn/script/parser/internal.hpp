// The parser's working state, shared by the top-level productions (parser.cpp) and
// those of statements and expressions (stmt.cpp). Not part of the package's interface.
#pragma once

#include <string_view>
#include <vector>

#include "vorn/script/ast/arena.hpp"
#include "vorn/script/ast/ast.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/lexer/lexer.hpp"
#include "vorn/script/token/token.hpp"

namespace vorn::script::parser::detail {

using token::Kind;

class Parser {
 public:
  Parser(source::FileID file, std::string_view src, lexer::Tokenized&& toks, ast::Arena& arena);

  ast::File* parseFile();
  std::vector<diag::Diagnostic> takeDiags() { return std::move(diags_); }

 private:
  // ---- token movement and spans ----
  void next();
  const token::Token& peek(int n) const;
  bool at(Kind k) const { return tok_->Kind == k; }
  uint32_t prevEnd() const;
  source::Span loc(uint32_t start) const;
  source::Span tokSpan() const { return {file_, tok_->Start, tok_->End}; }
  source::Span emptyAt() const { return {file_, tok_->Start, tok_->Start}; }
  template <class T>
  T* node(source::Span sp) {
    T* n = arena_.New<T>();
    n->Sp = sp;
    return n;
  }

  // ---- lists built on a shared scratch stack ----
  template <class T>
  class ListBuilder {
   public:
    explicit ListBuilder(Parser& p) : p_(p), mark_(p.scratch_.size()) {}
    ListBuilder(const ListBuilder&) = delete;
    ~ListBuilder() { p_.scratch_.resize(mark_); }
    void push(T* x) { p_.scratch_.push_back(x); }
    ast::List<T> finish();

   private:
    Parser& p_;
    size_t mark_;
  };
  template <class T>
  ast::List<T> list(const std::vector<T*>& v) {
    return arena_.List<T>(std::span<T* const>(v));
  }

  // ---- diagnostics ----
  template <class... A>
  void errorf(const char* code, source::Span sp, std::string_view format, A&&... args);
  void errorExpected(std::string_view what);
  std::string describe(const token::Token& t) const;
  bool expect(Kind k);

  // ---- nesting guard, recovery and separators ----
  bool enter();
  void leave() { --depth_; }
  void syncDecl();
  void syncStmt();
  void skipBraces();
  bool typeArgsEnd() const;
  void endDecl();
  void sep(Kind closer, std::string_view what);
  // Runs member until the closer or the end of the file, consuming one token whenever a
  // member consumed nothing, so that no input makes the loop run forever.
  template <class F>
  void members(Kind closer, F&& member) {
    while (!at(closer) && !at(Kind::Eof)) {
      int before = pos_;
      member();
      if (pos_ == before) next();
    }
  }
  static bool stmtListEnd(Kind k) { return k == Kind::Eof || k == Kind::RBrace || k == Kind::Case || k == Kind::Default; }

  // ---- doc comments ----
  std::string_view docBefore(uint32_t offset);

  // ---- top level ----
  void parseImport(std::vector<ast::Import*>& out);
  ast::Decl* parseTopDecl();
  ast::List<ast::Attr> parseAttrs();
  ast::AttrArg* parseAttrArg();
  void misplaced(ast::List<ast::Attr> attrs);
  ast::Ident* parseIdent();
  ast::ConstDecl* parseConst();
  ast::StructDecl* parseStruct();
  ast::EnumDecl* parseEnum();
  ast::FuncDecl* parseFunc(ast::List<ast::Attr> attrs, uint32_t start);
  void parseSignature(ast::List<ast::Param>& params, ast::TypeExpr*& result);
  ast::ScriptDecl* parseScript(ast::List<ast::Attr> attrs, uint32_t start);
  ast::SignalDecl* parseSignal(uint32_t start);
  ast::ScriptVar* parseScriptVar(ast::List<ast::Attr> attrs, uint32_t start);
  ast::TypeExpr* parseType();

  // ---- statements ----
  ast::BlockStmt* parseBlock();
  ast::List<ast::Stmt> parseStmtList();
  ast::Stmt* parseStmt();
  ast::VarStmt* parseVarStmt();
  // The part shared by script variables and local variable statements: "var", the name,
  // the type and an optional "= value"; the node spans from start.
  template <class V>
  V* parseVarRest(V* v, uint32_t start) {
    next();  // var
    v->Name = parseIdent();
    v->Type = parseType();
    if (at(Kind::Assign)) {
      next();
      v->Value = parseExpr();
    }
    v->Sp = loc(start);
    return v;
  }
  ast::ReturnStmt* parseReturn();
  ast::Stmt* parseSimpleStmt();
  ast::Expr* headExpr();
  ast::Stmt* parseIf();
  ast::ForStmt* parseFor();
  ast::Stmt* parseSwitch();
  ast::YieldStmt* parseYield();

  // ---- expressions ----
  ast::List<ast::Expr> parseExprList();
  ast::Expr* parseExpr() { return parseBinary(1); }
  ast::Expr* parseBinary(int minLevel);
  ast::Expr* parseUnary();
  ast::Expr* parsePrimary();
  bool looksLikeTypeArgs();
  ast::CallExpr* parseCall(ast::Expr* fun, ast::List<ast::TypeExpr> typeArgs);
  ast::List<ast::Expr> parseArgs();
  ast::CompositeLit* parseComposite(ast::TypeExpr* type, uint32_t start);
  ast::StartExpr* parseStart();
  ast::Expr* parseOperand();

  source::FileID file_;
  std::string_view src_;
  std::vector<token::Token> toks_;
  std::vector<lexer::Comment> comments_;
  int pos_ = 0;
  const token::Token* tok_ = nullptr;
  std::vector<diag::Diagnostic> diags_;
  uint32_t lastErrAt_ = 0;
  bool hasErr_ = false;
  int exprLev_ = 0;
  int depth_ = 0;
  bool depthReported_ = false;
  bool synced_ = false;
  int gtIndex_ = -1;

  ast::Arena& arena_;
  std::vector<ast::Node*> scratch_;
  // For each "<" token, the index of the ">" that closes it as a type-argument list, or
  // -1; filled on first use so that long chains of "<" cost linear time.
  std::vector<int32_t> closeOf_;
};

template <class T>
ast::List<T> Parser::ListBuilder<T>::finish() {
  auto& s = p_.scratch_;
  size_t n = s.size() - mark_;
  if (n == 0) return {};
  // The scratch holds Node pointers; the arena copy holds them as T again.
  auto out = p_.arena_.template NewList<T>(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<T*>(s[mark_ + i]);
  s.resize(mark_);
  return out;
}

template <class... A>
void Parser::errorf(const char* code, source::Span sp, std::string_view format, A&&... args) {
  // One position never receives two parser diagnostics in a row.
  if (hasErr_ && sp.Start == lastErrAt_) return;
  hasErr_ = true;
  lastErrAt_ = sp.Start;
  diags_.push_back(diag::Errorf(code, sp, format, std::forward<A>(args)...));
}

}  // namespace vorn::script::parser::detail
