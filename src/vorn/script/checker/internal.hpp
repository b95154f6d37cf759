// The checker's working record: one Checker per Check call, its position inside the
// packages (State) and the operand that every expression check returns. Private to the
// checker package; the files of the package each implement one group of operations.
//
// Rules of the checker:
//  1. Checking never stops. Every problem is a coded diagnostic appended through errorf;
//     a failed expression gives the invalid operand, which every enclosing check accepts
//     without a further report, so one fault gives one diagnostic.
//  2. expr records the operand of every expression whose mode is neither invalid nor
//     signal in Types; coerce records it again after converting an untyped constant.
//  3. Depth: the parser bounds nesting, but chains of selectors, index expressions and
//     calls (x.a.b.c, f()()) are built in a loop and are as deep as the text is long.
//     Left-deep operator chains are checked in a loop; every other nesting goes through
//     the depth guard of expr and stmt, which refuses input deeper than kMaxDepth.
//  4. Constants are settled on demand. constObj settles the constants a value refers to
//     first, depth-first with its own stack, so a long chain of constants that refer to
//     each other does not recurse once per constant.
//  5. State is saved and restored around every jump to another package (constObj) and
//     every scope opened is closed before the operation that opened it returns.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/script/checker/checker.hpp"

namespace vorn::script::checker::detail {

// The deepest nesting of expressions and statements the checker follows.
inline constexpr int kMaxDepth = 1024;

// What an expression denotes.
enum Mode : uint8_t {
  modeInvalid = 0,  // an error was reported (or a parser placeholder); Type is invalid
  modeValue = 1,    // a value
  modeNoValue = 2,  // a call of a function without result
  modeType = 3,     // a type name; Type is the named type
  modeFunc = 4,     // a function or built-in named without being called
  modeSignal = 5,   // a script or engine signal named without Emit or Connect
};

// The result of checking one expression. The default value is the invalid operand.
struct Operand {
  Mode mode = modeInvalid;
  types::Type* Type = types::Invalid;
  types::ConstPtr Const;
  bool Addr = false;
  ScriptSignal* Signal = nullptr;
  HostSignal* Host = nullptr;
  ast::Expr* Recv = nullptr;  // the owner's expression of a signal selected from a value

  bool invalid() const { return mode == modeInvalid; }
};

// The position inside the packages; every operation reads it.
struct State {
  Package* pkg = nullptr;
  resolver::Package* rp = nullptr;
  resolver::ScopePtr scope;
  Func* fn = nullptr;
  int loops = 0;   // for statements around the current statement
  int breaks = 0;  // for and switch statements around the current statement
};

// ---- constant folding (pure functions) ---------------------------------------------

using Folded = std::expected<types::ConstPtr, std::string>;

Folded foldUnary(token::Kind op, const types::Const& c);
// f32: the operands' type is float, so results are rounded to 32-bit precision and
// overflow beyond the largest float32.
Folded foldBinary(token::Kind op, const types::Const& a, const types::Const& b, bool f32);
Folded foldInt(token::Kind op, int64_t a, int64_t b);
Folded foldFloat(token::Kind op, bool f32, double a, double b);
// The bool constant of a comparison operator for the sign of a three-way comparison;
// null for any other operator.
types::ConstPtr compare(token::Kind op, int sign);
// The constant of a conversion T(c); null when the result is not constant.
types::ConstPtr convertConst(const types::Const& c, const types::Type* t);
// The nearest float32 of a double, without undefined behaviour for values beyond the
// float32 range (they round to the largest float or to infinity as the hardware would).
float toF32(double v);
// The longest string constant folding builds.
inline constexpr size_t kMaxConstString = size_t(1) << 20;

// The checker record of a resolver object (Object::Data); null when it holds another.
template <class T>
T* dataOf(const resolver::Object* o) {
  if (o == nullptr) return nullptr;
  return o->Data.As<T>();
}

ast::Expr* unparen(ast::Expr* e);
void reserveMaps(Analysis& a);

// A callee's name in diagnostics: qual "." name, or name alone when qual is empty. Kept
// in parts so that nothing is built unless it is reported.
struct Named {
  std::string_view qual;
  std::string_view name;
  std::string text() const;
};

// The context of an assignability check as the diagnostic names it: the word, then the
// callee's or field's name when there is one ("argument to log.Info", "field X").
struct Context {
  std::string_view word;
  Named what;
  Context(const char* w) : word(w) {}  // NOLINT: a plain word converts
  Context(std::string_view w, Named n) : word(w), what(n) {}
  std::string text() const;
};

// The parameter types of a call, read from a script function, a host signature or a
// list of checker types without building a list per call.
struct Params {
  const std::vector<resolver::Object*>* objs = nullptr;
  const std::vector<abi::TypeRef>* refs = nullptr;
  const std::vector<types::Type*>* list = nullptr;
  size_t size() const { return objs ? objs->size() : refs ? refs->size() : list ? list->size() : 0; }
};

// The terminating-statement rule (syntax only): a return, or a block, if, endless for
// or switch that cannot run past its end.
bool isTerminating(ast::Stmt* s);
// A break that leaves the statement the list belongs to (nested for and switch
// statements are not looked into).
bool hasBreak(ast::List<ast::Stmt> list);
// The list is not empty and its last statement is terminating.
bool terminating(ast::List<ast::Stmt> list);

class Checker {
 public:
  Checker(Analysis& a, const abi::Surface* host);

  // Steps 6 to 8 of Check: collect every package, check every body, report unused
  // imports.
  void run();

 private:
  // ---- driver (check.cpp) ----
  template <class... A>
  void errorf(const char* code, source::Span sp, std::string_view format, A&&... args) {
    a_.Diagnostics.push_back(diag::Errorf(code, sp, format, std::forward<A>(args)...));
  }
  template <class... A>
  void warnf(const char* code, source::Span sp, std::string_view format, A&&... args) {
    a_.Diagnostics.push_back(diag::Warnf(code, sp, format, std::forward<A>(args)...));
  }
  void report(diag::Diagnostic d) { a_.Diagnostics.push_back(std::move(d)); }
  void def(ast::Ident* id, resolver::Object* o);
  void use(ast::Ident* id, resolver::Object* o);
  void enter(const std::string& path);
  // Calls visit with every declaration of the current package, files in resolver order,
  // with scope set to the declaring file's scope.
  template <class F>
  void decls(F&& visit) {
    for (const auto& file : st_.rp->Files) {
      auto it = st_.rp->FileScopes.find(file.get());
      for (ast::Decl* d : file->Decls) {
        st_.scope = it != st_.rp->FileScopes.end() ? it->second : st_.rp->Scope;
        visit(d);
      }
    }
  }
  resolver::Object* declObj(const ast::Ident* name, const ast::Decl* d) const;
  void bodies(const std::string& path);
  void body(Func* f, const resolver::ScopePtr& parent);
  void unusedImports();
  resolver::Object* newObject(resolver::ObjKind kind, std::string_view name, ast::Ident* ident, ast::Node* decl,
                              types::Type* type);
  // Inserts an object the analysis owns; the earlier object of that name, or null.
  static resolver::Object* insertInto(resolver::Scope& s, resolver::Object* o);
  resolver::Object* lookup(std::string_view name) const { return st_.scope->Lookup(name); }
  void openScope() { st_.scope = resolver::NewScope(st_.scope); }
  void closeScope() { st_.scope = st_.scope->Parent; }

  // ---- package declarations (decls.cpp) ----
  void collect(const std::string& path);
  void structFields(ast::StructDecl* d);
  void tooWide(ast::StructDecl* d, const types::Type* t);
  void constObj(resolver::Object* o);
  std::vector<resolver::Object*> constDeps(resolver::Object* o);
  void settleConst(resolver::Object* o);
  void constCycle(resolver::Object* o);
  Func* signature(ast::FuncDecl* d, ScriptType* script);
  types::Type* hostType(std::string_view module, std::string_view name);

  // ---- script declarations (scripts.cpp) ----
  void scriptHeader(resolver::Object* obj, ast::ScriptDecl* d);
  bool insert(resolver::Scope& s, resolver::Object* o);
  void fieldDefault(ScriptField* f, ast::ScriptVar* v);
  std::optional<types::ConstPtr> laneConst(ast::Expr* e, types::Type* vt);
  void lifecycle(ScriptType* s, Func* f);
  void event(ScriptType* s, Func* f);

  // ---- attributes (attrs.cpp) ----
  void scriptAttrs(ScriptType* s, ast::List<ast::Attr> attrs);
  void fieldAttrs(ScriptField* f, ast::List<ast::Attr> attrs);
  std::vector<std::string> stringArgs(ast::Attr* a);
  void pauseArg(ScriptType* s, ast::Attr* a);
  void exportArgs(ScriptField* f, ast::Attr* a);
  bool gizmoFits(ScriptField* f, std::string_view gizmo, ast::AttrArg* arg);

  // ---- identifiers, literals, selectors, indexing (expr.cpp) ----
  Operand expr(ast::Expr* e);
  Operand value(ast::Expr* e);
  void record(ast::Expr* e, const Operand& x);
  Operand objectOperand(source::Span sp, resolver::Object* o);
  Operand ident(ast::Ident* id);
  Operand literal(ast::BasicLit* lit);
  resolver::Object* pkgOf(ast::Expr* x);
  resolver::Object* member(ast::Ident* sel, resolver::Object* imp);
  Operand selector(ast::SelectorExpr* s);
  Operand pkgMember(ast::SelectorExpr* s, resolver::Object* imp);
  Operand typeMember(ast::SelectorExpr* s, types::Type* t);
  Operand field(ast::SelectorExpr* s, const Operand& x);
  Operand noField(ast::SelectorExpr* s, const types::Type* t);
  Operand index(ast::IndexExpr* ix);

  // ---- operators, assignability, composites (ops.cpp) ----
  Operand unary(ast::UnaryExpr* u);
  Operand binary(ast::BinaryExpr* b);
  Operand binop(source::Span sp, token::Kind op, ast::Expr* xe, ast::Expr* ye, Operand& x, Operand& y);
  Operand badOp(source::Span sp, token::Kind op, const Operand& x, const Operand& y);
  Operand mismatch(source::Span sp, const Operand& x, const Operand& y);
  Operand fold(source::Span sp, token::Kind op, types::Type* result, const Operand& x, const Operand& y);
  Operand vectorOp(source::Span sp, token::Kind op, ast::Expr* xe, ast::Expr* ye, Operand& x, Operand& y);
  bool match(Operand& x, Operand& y, ast::Expr* xe, ast::Expr* ye);
  bool coerce(ast::Expr* e, Operand& x, types::Type* target);
  bool assign(ast::Expr* e, types::Type* target, const Context& context, Operand& x);
  Operand composite(ast::CompositeLit* lit);
  void compositeFields(ast::CompositeLit* lit, types::Type* t);

  // ---- calls (calls.cpp) ----
  Operand call(ast::CallExpr* c);
  Operand callObject(ast::CallExpr* c, source::Span sp, resolver::Object* o);
  Operand callFunc(ast::CallExpr* c, Func* f, CallKind kind);
  Operand callPackage(ast::CallExpr* c, ast::SelectorExpr* s, resolver::Object* imp);
  Operand callMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x);
  Operand callComponentMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x);
  Operand callHandleMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x);
  Operand intrinsic(ast::CallExpr* c, ast::SelectorExpr* s, std::string_view g);
  Operand builtin(ast::CallExpr* c, std::string_view b);
  Operand conversion(ast::CallExpr* c, types::Type* t);
  void noTypeArgs(ast::CallExpr* c);
  void argList(source::Span sp, ast::List<ast::Expr> args, Named name, const Params& params);
  types::Type* paramAt(const Params& p, size_t i);
  void args(ast::CallExpr* c);
  std::vector<types::Type*> abiTypes(const std::vector<abi::TypeRef>& refs);
  static std::vector<types::Type*> funcParams(const Func* f);
  static Params paramsOf(const Func* f) { return Params{&f->Params, nullptr, nullptr}; }
  static Params paramsOf(const abi::Signature& s) { return Params{nullptr, &s.Params, nullptr}; }
  static Params paramsOf(const std::vector<types::Type*>& l) { return Params{nullptr, nullptr, &l}; }
  static Operand result(types::Type* t);
  Call& recordCall(ast::CallExpr* c, CallKind kind);

  // ---- type expressions and data access (typexpr.cpp) ----
  types::Type* typeExpr(ast::TypeExpr* t);
  types::Type* namedType(ast::NamedType* nt);
  types::Type* namedObject(ast::NamedType* nt, resolver::Object* o);
  void noArgs(ast::NamedType* nt);
  types::Type* generic(std::string_view g, ast::NamedType* nt);
  std::shared_ptr<const abi::Component> component(ast::NamedType* nt);
  std::optional<std::string> dataArg(ast::NamedType* a, std::string_view g);
  struct Record {
    types::Type* type = nullptr;  // null: not a data reference
    bool table = false;
  };
  Record recordOf(const types::Type* t);
  std::optional<Operand> dataField(ast::SelectorExpr* s, const types::Type* t);
  std::optional<Operand> dataMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x);

  // ---- statements (stmt.cpp) ----
  void stmts(ast::List<ast::Stmt> list);
  void block(ast::List<ast::Stmt> list);
  void stmt(ast::Stmt* s);
  void declare(ast::Ident* id, types::Type* t);
  void shortVar(ast::ShortVarStmt* s);
  void assignStmt(ast::AssignStmt* s);
  void exprStmt(ast::ExprStmt* s);
  void returnStmt(ast::ReturnStmt* s);
  void cond(ast::Expr* e);
  void forStmt(ast::ForStmt* s);
  void switchStmt(ast::SwitchStmt* s);

  // ---- coroutines, signals, script references (coro.cpp) ----
  Operand start(ast::StartExpr* se);
  void yieldStmt(ast::YieldStmt* y);
  Operand hostSignal(ast::SelectorExpr* s, int index, std::string_view name, const std::vector<abi::TypeRef>& params,
                     std::shared_ptr<const abi::Component> comp, std::string_view handle);
  Operand callSignal(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x);
  Operand callHostSignal(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x);
  struct Handler {
    Func* fn = nullptr;  // null: not acceptable (reported)
    ast::Expr* recv = nullptr;
  };
  Handler handler(ast::Expr* arg, std::string_view signal, const std::vector<types::Type*>& params,
                  std::optional<source::Span> declared);
  Operand callScriptMethod(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x);
  Operand callHandle(ast::CallExpr* c, ast::SelectorExpr* s, const Operand& x);
  Operand getScript(ast::CallExpr* c, ast::SelectorExpr* s);
  Operand scriptMember(ast::SelectorExpr* s, ScriptType* st);
  std::optional<std::string> scriptTarget(ast::NamedType* nt);
  resolver::Object* uniqueScript(ast::NamedType* nt);
  bool visible(const ScriptType* st, std::string_view name) const;

  // Counts one level of nesting for expr and stmt; false (after reporting) beyond
  // kMaxDepth.
  struct DepthGuard {
    Checker& c;
    bool ok;
    DepthGuard(Checker& ch, source::Span sp);
    ~DepthGuard() { --c.depth_; }
  };

  Analysis& a_;
  const abi::Surface* host_;
  resolver::Table& table_;
  types::Interner& universe_;
  std::unordered_map<const resolver::Object*, uint8_t> constState_;
  State st_;
  int depth_ = 0;
  bool deepReported_ = false;
};

}  // namespace vorn::script::checker::detail
