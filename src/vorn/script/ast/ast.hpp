// The syntax tree of one Vorn Script source file as the parser builds it. Every node
// knows its source span and nothing else beyond its syntax: later stages keep types and
// resolved names in their own tables keyed by node identity. Nodes live in the arena of
// their file (arena.hpp) and are referenced, never copied.
//
// Node kinds: every node type derives from Node; expressions from Expr, statements from
// Stmt, declarations from Decl and written types from TypeExpr. File, Import, Attr,
// AttrArg, Element, CaseClause, Field, Param, ScriptVar and SignalDecl are plain nodes
// that stand only in fixed places. A pointer field may be null (the part is absent); a
// List is an ordered array of non-null pointers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/script/source/source.hpp"
#include "vorn/script/token/token.hpp"

namespace vorn::script::ast {

template <class T>
using List = std::span<T*>;

// The dynamic type of a node. The categories are contiguous ranges.
enum class NodeTag : uint8_t {
  // plain nodes
  File, Import, Attr, AttrArg, Element, CaseClause, Field, Param, ScriptVar, SignalDecl,
  // expressions
  BadExpr, BasicLit, BinaryExpr, CallExpr, CompositeLit, Ident, IndexExpr, ParenExpr,
  SelectorExpr, StartExpr, UnaryExpr,
  // statements
  AssignStmt, BadStmt, BlockStmt, BranchStmt, ExprStmt, ForStmt, IfStmt, IncDecStmt,
  ReturnStmt, ShortVarStmt, SwitchStmt, VarStmt, YieldStmt,
  // declarations
  BadDecl, ConstDecl, EnumDecl, FuncDecl, ScriptDecl, StructDecl,
  // written types
  BadType, NamedType, SliceType,
};

constexpr bool IsExprTag(NodeTag t) { return t >= NodeTag::BadExpr && t <= NodeTag::UnaryExpr; }
constexpr bool IsStmtTag(NodeTag t) { return t >= NodeTag::AssignStmt && t <= NodeTag::YieldStmt; }
constexpr bool IsDeclTag(NodeTag t) { return t >= NodeTag::BadDecl && t <= NodeTag::StructDecl; }
constexpr bool IsTypeTag(NodeTag t) { return t >= NodeTag::BadType && t <= NodeTag::SliceType; }

// The name of a node type ("CallExpr").
std::string_view TagName(NodeTag t);

// The position every node starts with.
struct Loc {
  source::Span Sp;
};

class Node : public Loc {
 public:
  source::Span Span() const { return Sp; }
  NodeTag Tag() const { return tag_; }
  static constexpr bool Matches(NodeTag) { return true; }

 protected:
  explicit Node(NodeTag t) : tag_(t) {}

 private:
  NodeTag tag_;
};

class Expr : public Node {
 public:
  static constexpr bool Matches(NodeTag t) { return IsExprTag(t); }

 protected:
  using Node::Node;
};
class Stmt : public Node {
 public:
  static constexpr bool Matches(NodeTag t) { return IsStmtTag(t); }

 protected:
  using Node::Node;
};
class Decl : public Node {
 public:
  static constexpr bool Matches(NodeTag t) { return IsDeclTag(t); }

 protected:
  using Node::Node;
};
class TypeExpr : public Node {
 public:
  static constexpr bool Matches(NodeTag t) { return IsTypeTag(t); }

 protected:
  using Node::Node;
};

// n as a T (a node type or one of the four kinds), or null when it is none or absent.
template <class T>
T* As(Node* n) {
  return n != nullptr && T::Matches(n->Tag()) ? static_cast<T*>(n) : nullptr;
}
template <class T>
const T* As(const Node* n) {
  return n != nullptr && T::Matches(n->Tag()) ? static_cast<const T*>(n) : nullptr;
}
template <class T>
bool Is(const Node* n) {
  return n != nullptr && T::Matches(n->Tag());
}

#define VORN_AST_NODE(Name, Base)                                          \
  static constexpr NodeTag kTag = NodeTag::Name;                           \
  static constexpr bool Matches(NodeTag t) { return t == kTag; }           \
  Name() : Base(kTag) {}

struct Ident;
struct Import;
struct Attr;
struct Param;
struct BlockStmt;

// ---- expressions ----------------------------------------------------------

struct BadExpr final : Expr {
  VORN_AST_NODE(BadExpr, Expr)
};

struct Ident final : Expr {
  VORN_AST_NODE(Ident, Expr)
  std::string_view Name;  // interned; "_" for a placeholder made after an error
};

struct BasicLit final : Expr {
  VORN_AST_NODE(BasicLit, Expr)
  token::Kind Kind = token::Kind::Illegal;  // Int, Float, String, True, False or Nil
  std::string_view Raw;                     // the token's source text
  std::string_view Str;                     // decoded value of a string literal
};

struct Element final : Node {
  VORN_AST_NODE(Element, Node)
  Ident* Key = nullptr;  // absent for a positional element
  Expr* Value = nullptr;
};

struct CompositeLit final : Expr {
  VORN_AST_NODE(CompositeLit, Expr)
  TypeExpr* Type = nullptr;
  List<Element> Elems;
};

struct ParenExpr final : Expr {
  VORN_AST_NODE(ParenExpr, Expr)
  Expr* X = nullptr;
};

struct SelectorExpr final : Expr {
  VORN_AST_NODE(SelectorExpr, Expr)
  Expr* X = nullptr;
  Ident* Sel = nullptr;
};

struct IndexExpr final : Expr {
  VORN_AST_NODE(IndexExpr, Expr)
  Expr* X = nullptr;
  Expr* Index = nullptr;
};

struct CallExpr final : Expr {
  VORN_AST_NODE(CallExpr, Expr)
  Expr* Fun = nullptr;
  List<TypeExpr> TypeArgs;  // between "<" and ">" of a generic call; empty otherwise
  List<Expr> Args;
};

struct UnaryExpr final : Expr {
  VORN_AST_NODE(UnaryExpr, Expr)
  token::Kind Op = token::Kind::Illegal;  // Sub or Not
  Expr* X = nullptr;
};

struct BinaryExpr final : Expr {
  VORN_AST_NODE(BinaryExpr, Expr)
  token::Kind Op = token::Kind::Illegal;
  Expr* X = nullptr;  // left
  Expr* Y = nullptr;  // right
};

struct StartExpr final : Expr {
  VORN_AST_NODE(StartExpr, Expr)
  Ident* Name = nullptr;  // the coroutine method started
  List<Expr> Args;
};

// ---- written types --------------------------------------------------------

struct BadType final : TypeExpr {
  VORN_AST_NODE(BadType, TypeExpr)
};

struct NamedType final : TypeExpr {
  VORN_AST_NODE(NamedType, TypeExpr)
  Ident* Pkg = nullptr;  // the package qualifier; absent for an unqualified name
  Ident* Name = nullptr;
  List<TypeExpr> Args;   // type arguments; empty otherwise
};

struct SliceType final : TypeExpr {
  VORN_AST_NODE(SliceType, TypeExpr)
  TypeExpr* Elem = nullptr;
};

// ---- statements -----------------------------------------------------------

struct BadStmt final : Stmt {
  VORN_AST_NODE(BadStmt, Stmt)
};

struct BlockStmt final : Stmt {
  VORN_AST_NODE(BlockStmt, Stmt)
  List<Stmt> Stmts;
};

struct VarStmt final : Stmt {
  VORN_AST_NODE(VarStmt, Stmt)
  Ident* Name = nullptr;
  TypeExpr* Type = nullptr;  // absent when not written
  Expr* Value = nullptr;     // absent when not written
};

// name := value, one name only.
struct ShortVarStmt final : Stmt {
  VORN_AST_NODE(ShortVarStmt, Stmt)
  Ident* Name = nullptr;
  Expr* Value = nullptr;
};

struct AssignStmt final : Stmt {
  VORN_AST_NODE(AssignStmt, Stmt)
  Expr* Target = nullptr;
  token::Kind Op = token::Kind::Assign;  // "=" or one of "+=" … "%="
  Expr* Value = nullptr;
};

struct IncDecStmt final : Stmt {
  VORN_AST_NODE(IncDecStmt, Stmt)
  Expr* X = nullptr;
  bool Inc = false;  // true for "++"
};

struct ExprStmt final : Stmt {
  VORN_AST_NODE(ExprStmt, Stmt)
  Expr* X = nullptr;
};

struct ReturnStmt final : Stmt {
  VORN_AST_NODE(ReturnStmt, Stmt)
  Expr* Value = nullptr;  // absent for a bare return
};

struct BranchStmt final : Stmt {
  VORN_AST_NODE(BranchStmt, Stmt)
  token::Kind Tok = token::Kind::Break;  // Break or Continue
};

struct IfStmt final : Stmt {
  VORN_AST_NODE(IfStmt, Stmt)
  Expr* Cond = nullptr;
  BlockStmt* Then = nullptr;
  Stmt* Else = nullptr;  // an IfStmt, a BlockStmt or absent
};

struct ForStmt final : Stmt {
  VORN_AST_NODE(ForStmt, Stmt)
  Stmt* Init = nullptr;
  Expr* Cond = nullptr;
  Stmt* Post = nullptr;
  BlockStmt* Body = nullptr;
};

struct CaseClause final : Node {
  VORN_AST_NODE(CaseClause, Node)
  List<Expr> Values;  // empty for default
  bool Default = false;
  List<Stmt> Body;
};

struct SwitchStmt final : Stmt {
  VORN_AST_NODE(SwitchStmt, Stmt)
  Expr* Tag = nullptr;
  List<CaseClause> Cases;
};

enum class YieldKind : uint8_t {
  Next = 0,          // a bare yield: resume on the next frame
  Wait = 1,          // yield wait(seconds)
  Frames = 2,        // yield frames(count)
  Fixed = 3,         // yield fixed(count of fixed steps)
  Await = 4,         // yield with any other expression: wait for that coroutine
  WaitUnscaled = 5,  // yield waitUnscaled(seconds of unscaled time)
};
// "next", "wait", "frames", "fixed", "await", "waitUnscaled"; "?" for other values.
std::string_view String(YieldKind k);

struct YieldStmt final : Stmt {
  VORN_AST_NODE(YieldStmt, Stmt)
  YieldKind Kind = YieldKind::Next;
  Expr* Value = nullptr;  // absent for a bare yield
};

// ---- declarations ---------------------------------------------------------

struct AttrArg final : Node {
  VORN_AST_NODE(AttrArg, Node)
  Ident* Key = nullptr;  // absent for a positional argument
  Expr* Value = nullptr;
};

struct Attr final : Node {
  VORN_AST_NODE(Attr, Node)
  Ident* Name = nullptr;  // the word after "@"
  List<AttrArg> Args;

  // The first keyed argument with exactly this key; positional arguments are skipped.
  AttrArg* Arg(std::string_view name) const;
};

struct BadDecl final : Decl {
  VORN_AST_NODE(BadDecl, Decl)
};

// Doc is the documentation comment written directly above a declaration, without the
// comment markers, lines joined by "\n"; empty when there is none.
struct ConstDecl final : Decl {
  VORN_AST_NODE(ConstDecl, Decl)
  std::string_view Doc;
  Ident* Name = nullptr;
  TypeExpr* Type = nullptr;  // absent when not written
  Expr* Value = nullptr;
};

struct Field final : Node {
  VORN_AST_NODE(Field, Node)
  std::string_view Doc;
  Ident* Name = nullptr;
  TypeExpr* Type = nullptr;
};

struct StructDecl final : Decl {
  VORN_AST_NODE(StructDecl, Decl)
  std::string_view Doc;
  Ident* Name = nullptr;
  List<Field> Fields;
};

struct EnumDecl final : Decl {
  VORN_AST_NODE(EnumDecl, Decl)
  std::string_view Doc;
  Ident* Name = nullptr;
  List<Ident> Members;  // in declaration order
};

struct Param final : Node {
  VORN_AST_NODE(Param, Node)
  Ident* Name = nullptr;
  TypeExpr* Type = nullptr;
};

struct FuncDecl final : Decl {
  VORN_AST_NODE(FuncDecl, Decl)
  std::string_view Doc;
  List<Attr> Attrs;
  Ident* Name = nullptr;
  List<Param> Params;
  TypeExpr* Result = nullptr;  // absent for a function without a result
  bool Coroutine = false;      // declared with "coroutine" after its signature
  BlockStmt* Body = nullptr;
};

struct ScriptVar final : Node {
  VORN_AST_NODE(ScriptVar, Node)
  std::string_view Doc;
  List<Attr> Attrs;
  Ident* Name = nullptr;
  TypeExpr* Type = nullptr;  // absent when not written
  Expr* Value = nullptr;     // the default value; absent when not written
};

struct SignalDecl final : Node {
  VORN_AST_NODE(SignalDecl, Node)
  std::string_view Doc;
  Ident* Name = nullptr;
  List<Param> Params;
};

// A script's members sit in three lists by kind; only the order within each is kept.
struct ScriptDecl final : Decl {
  VORN_AST_NODE(ScriptDecl, Decl)
  std::string_view Doc;
  List<Attr> Attrs;
  Ident* Name = nullptr;
  List<SignalDecl> Signals;
  List<ScriptVar> Vars;
  List<FuncDecl> Funcs;  // the script's methods
};

// ---- file -----------------------------------------------------------------

struct Import final : Node {
  VORN_AST_NODE(Import, Node)
  std::string_view Path;  // the decoded value of the import's string literal
};

struct File final : Node {
  VORN_AST_NODE(File, Node)
  source::FileID ID = 0;
  Ident* Package = nullptr;  // absent when the package clause is missing
  List<Import> Imports;
  List<Decl> Decls;  // in source order
};

#undef VORN_AST_NODE

// ---- walking --------------------------------------------------------------

// Calls fn with each direct child of n in the fixed child order of its node type;
// absent children are left out.
void ForEachChild(Node* n, void (*fn)(void* ctx, Node* child), void* ctx);

// The direct children of n in child order; empty for a leaf or an absent node.
std::vector<Node*> Children(Node* n);

// Depth-first pre-order visit: visit(n) and, when it returns true, the children of n in
// child order. An absent node is ignored. Walks with an explicit stack, so a tree of any
// depth is safe.
template <class F>
void Inspect(Node* n, F&& visit) {
  if (n == nullptr) return;
  std::vector<Node*> stack{n};
  std::vector<Node*> kids;
  while (!stack.empty()) {
    Node* cur = stack.back();
    stack.pop_back();
    if (!visit(cur)) continue;
    kids.clear();
    ForEachChild(cur, [](void* ctx, Node* c) { static_cast<std::vector<Node*>*>(ctx)->push_back(c); }, &kids);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
}

}  // namespace vorn::script::ast
