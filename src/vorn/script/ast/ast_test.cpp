/*
 * Builds small syntax trees by hand in an arena and checks what the tree's helpers report about
 * them. The fixture makes the nodes, each test links them through their fields and lists, and the
 * tag casts, Children, Arg and Inspect then read the result back. Expected child lists compare
 * node addresses, so both order and identity count. The last test leaves the tree aside and
 * exercises the arena's allocation directly.
 */
#include "vorn/script/ast/ast.hpp"

#include <gtest/gtest.h>

#include "vorn/script/ast/arena.hpp"

namespace vorn::script::ast {
namespace {

// Owns the arena, so the nodes it hands out last only as long as the fixture. An identifier keeps
// a view of the name it is given, not a copy; the tests pass string literals, which outlive it.
struct Fixture {
  Arena a;
  Ident* id(std::string_view name) {
    auto* i = a.New<Ident>();
    i->Name = name;
    return i;
  }
  NamedType* type(std::string_view name) {
    auto* t = a.New<NamedType>();
    t->Name = id(name);
    return t;
  }
  Param* param(std::string_view name) {
    auto* p = a.New<Param>();
    p->Name = id(name);
    p->Type = type("int");
    return p;
  }
  Attr* attr(std::string_view name) {
    auto* at = a.New<Attr>();
    at->Name = id(name);
    return at;
  }
};

TEST(Ast, KindsAreExclusive) {
  Fixture f;
  Node* nodes[] = {f.id("x"), f.a.New<BlockStmt>(), f.a.New<ConstDecl>(), f.type("int"), f.a.New<CaseClause>()};
  int expr = 0, stmt = 0, decl = 0, typ = 0;
  for (Node* n : nodes) {
    expr += Is<Expr>(n), stmt += Is<Stmt>(n), decl += Is<Decl>(n), typ += Is<TypeExpr>(n);
    EXPECT_LE(Is<Expr>(n) + Is<Stmt>(n) + Is<Decl>(n) + Is<TypeExpr>(n), 1) << TagName(n->Tag());
  }
  // The case clause derives straight from Node and falls in none of the four categories, so five
  // nodes give a total of 4.
  EXPECT_EQ(expr + stmt + decl + typ, 4);
  EXPECT_EQ(As<Ident>(nodes[0])->Name, "x");
  EXPECT_EQ(As<Ident>(nodes[1]), nullptr);
  EXPECT_EQ(As<Stmt>(nodes[1]), nodes[1]);
  // The cast selects one of the two As overloads; a bare nullptr would fit both equally.
  EXPECT_EQ(As<Ident>(static_cast<Node*>(nullptr)), nullptr);
  EXPECT_EQ(TagName(NodeTag::SliceType), "SliceType");
}

TEST(Ast, ChildrenOfFuncDecl) {
  Fixture f;
  auto* fn = f.a.New<FuncDecl>();
  auto *a1 = f.attr("a"), *a2 = f.attr("b");
  auto *p1 = f.param("x"), *p2 = f.param("y");
  fn->Attrs = f.a.List<Attr>({a1, a2});
  fn->Name = f.id("F");
  fn->Params = f.a.List<Param>({p1, p2});
  fn->Body = f.a.New<BlockStmt>();
  // Two attributes, the name, two parameters, the body.
  EXPECT_EQ(Children(fn), (std::vector<Node*>{a1, a2, fn->Name, p1, p2, fn->Body}));
  // A result type goes between the parameters and the body: two attributes, the name and two
  // parameters fill indexes 0 to 4, which puts it at 5 and moves the body to 6.
  fn->Result = f.type("int");
  auto kids = Children(fn);
  ASSERT_EQ(kids.size(), 7u);
  EXPECT_EQ(kids[5], fn->Result);
  EXPECT_EQ(kids[6], fn->Body);
}

TEST(Ast, ChildrenSkipAbsentParts) {
  Fixture f;
  auto* loop = f.a.New<ForStmt>();
  loop->Cond = f.id("ok");
  loop->Body = f.a.New<BlockStmt>();
  // Init and Post are still null and must leave no gap or null entry in the list.
  EXPECT_EQ(Children(loop), (std::vector<Node*>{loop->Cond, loop->Body}));

  auto* def = f.a.New<CaseClause>();
  def->Default = true;
  auto* s1 = f.a.New<BadStmt>();
  def->Body = f.a.List<Stmt>({s1});
  EXPECT_EQ(Children(def), (std::vector<Node*>{s1}));

  EXPECT_TRUE(Children(f.id("leaf")).empty());
  EXPECT_TRUE(Children(nullptr).empty());
}

TEST(Ast, AttrArgByKey) {
  Fixture f;
  auto mk = [&](Ident* key) {
    auto* a = f.a.New<AttrArg>();
    a->Key = key;
    a->Value = f.a.New<BasicLit>();
    return a;
  };
  auto *mx = mk(f.id("max")), *mn = mk(f.id("min")), *pos = mk(nullptr);
  auto* at = f.attr("export");
  at->Args = f.a.List<AttrArg>({mx, mn, pos});
  EXPECT_EQ(at->Arg("min"), mn);
  // No key matches here, so the search has to get past the argument whose Key is null as well.
  EXPECT_EQ(at->Arg("step"), nullptr);
}

TEST(Ast, YieldKindNames) {
  EXPECT_EQ(String(YieldKind::Next), "next");
  EXPECT_EQ(String(YieldKind::WaitUnscaled), "waitUnscaled");
  // 6 is one past the last enumerator, WaitUnscaled = 5.
  EXPECT_EQ(String(YieldKind(6)), "?");
}

TEST(Ast, InspectOrderAndPruning) {
  Fixture f;
  // x + y*z as a file-level constant.
  auto* mul = f.a.New<BinaryExpr>();
  mul->Op = token::Kind::Mul, mul->X = f.id("y"), mul->Y = f.id("z");
  auto* add = f.a.New<BinaryExpr>();
  add->Op = token::Kind::Add, add->X = f.id("x"), add->Y = mul;
  auto* c = f.a.New<ConstDecl>();
  c->Name = f.id("K"), c->Value = add;
  auto* file = f.a.New<File>();
  file->Package = f.id("demo");
  file->Decls = f.a.List<Decl>({c});

  std::vector<std::string> seen;
  // Identifiers are recorded by name and other nodes by type, so the list shows which leaf was
  // reached when.
  Inspect(file, [&](Node* n) {
    auto* id = As<Ident>(n);
    seen.push_back(id ? std::string(id->Name) : std::string(TagName(n->Tag())));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"File", "demo", "ConstDecl", "K", "BinaryExpr", "x", "BinaryExpr",
                                            "y", "z"}));

  int calls = 0;
  // Returning false at the root prunes everything below it, hence a single call; the null walk
  // afterwards must leave the count at 1.
  Inspect(file, [&](Node*) { return ++calls, false; });
  EXPECT_EQ(calls, 1);
  Inspect(nullptr, [&](Node*) { return ++calls, true; });
  EXPECT_EQ(calls, 1);
}

TEST(Ast, InspectHandlesVeryDeepTrees) {
  Fixture f;
  Expr* e = f.id("a");
  // Each round puts the tree so far under a new left operand, making it a million levels deep,
  // which a recursive walk could not be relied on to survive. A round adds an operator and an
  // identifier, so the total is 1 + 2 * 1,000,000 nodes.
  for (int i = 0; i < 1'000'000; ++i) {
    auto* b = f.a.New<BinaryExpr>();
    b->Op = token::Kind::Add, b->X = e, b->Y = f.id("a");
    e = b;
  }
  size_t n = 0;
  Inspect(e, [&](Node*) { return ++n, true; });
  EXPECT_EQ(n, 2'000'001u);
}

TEST(Arena, StableAddressesAndStrings) {
  Arena a;
  std::vector<Ident*> ids;
  for (int i = 0; i < 100000; ++i) ids.push_back(a.New<Ident>());
  ids[0]->Name = a.Str("first");
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_NE(ids[i], ids[i - 1]);
  EXPECT_EQ(ids[0]->Name, "first");
  EXPECT_LT(a.Blocks(), 20u);  // large blocks, not one allocation a node
  EXPECT_TRUE(a.List<Ident>(std::span<Ident* const>{}).empty());
  // 3 << 20 is 3,145,728 bytes, and the string must still come back in one piece.
  std::string big(3 << 20, 'x');  // bigger than any block
  EXPECT_EQ(a.Str(big).size(), big.size());
}

}  // namespace
}  // namespace vorn::script::ast
