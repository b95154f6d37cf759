/*
 * Parses small scripts and compares the results with exact text, so a change in tree shape, spans,
 * messages or recovery shows up as a string difference. Source text goes through ParseSource into
 * a Result; one helper flattens its tree into an S-expression, another flattens its diagnostics
 * into a single line. Most tests are tables of source and expected text run through those helpers,
 * and the rest look at fields the dump leaves out, such as spans and doc comments. Statement tests
 * wrap their text in a fixed function, which shifts the expected offsets by the length of that
 * wrapper.
 */
#include "vorn/script/parser/parser.hpp"

#include <gtest/gtest.h>

namespace vorn::script::parser {
namespace {

using ast::As;
using ast::Node;
using token::Kind;

// A compact S-expression of a tree: (Tag label children...).
std::string Dump(Node* n) {
  // Guards against a null node. Absent optional parts do not show up as "nil" in the expected
  // trees: "for {}" dumps as a ForStmt with just its block.
  if (n == nullptr) return "nil";
  std::string out = "(" + std::string(ast::TagName(n->Tag()));
  // As yields null when the node has another type, so these tests act as a type switch that adds
  // the label fitting the node. A node with no matching line is told apart by its tag and children
  // alone.
  if (auto* id = As<ast::Ident>(n)) out += " " + std::string(id->Name);
  // Raw is the spelling in the source, so 1.0 stays "1.0" and a string literal keeps its quotes in
  // the dump.
  if (auto* l = As<ast::BasicLit>(n)) out += " " + std::string(l->Raw);
  if (auto* b = As<ast::BinaryExpr>(n)) out += " " + token::String(b->Op);
  if (auto* u = As<ast::UnaryExpr>(n)) out += " " + token::String(u->Op);
  if (auto* a = As<ast::AssignStmt>(n)) out += " " + token::String(a->Op);
  if (auto* i = As<ast::IncDecStmt>(n)) out += i->Inc ? " ++" : " --";
  if (auto* b = As<ast::BranchStmt>(n)) out += " " + token::String(b->Tok);
  // The kind replaces the call in the tree: "yield wait(0.5)" dumps as (YieldStmt wait (BasicLit
  // 0.5)), with no CallExpr.
  if (auto* y = As<ast::YieldStmt>(n)) out += " " + std::string(ast::String(y->Kind));
  // Keeps a default clause distinct from a case clause, since neither its tag nor its children
  // would show the difference.
  if (auto* c = As<ast::CaseClause>(n); c && c->Default) out += " default";
  if (auto* f = As<ast::FuncDecl>(n); f && f->Coroutine) out += " coroutine";
  if (auto* i = As<ast::Import>(n)) out += " \"" + std::string(i->Path) + "\"";
  // Children come in the order ast::Children gives them, so the expected strings depend on that
  // order as well as on the parser.
  for (Node* c : ast::Children(n)) out += " " + Dump(c);
  return out + ")";
}

// Writes each diagnostic as code@offset message, joined by " | ", for example "VNS1101@19 expected
// identifier, found literal 5". The offset is the byte where the primary span starts, counted from
// 0. An empty string means there were no diagnostics.
std::string Diags(const Result& r) {
  std::string out;
  for (const auto& d : r.Diags) {
    if (!out.empty()) out += " | ";
    out += d.Code + "@" + std::to_string(d.Primary.Start) + " " + d.Message;
  }
  return out;
}

// Keeps the manager beside the result, because tests that check spans read the text back from it.
// Each instance has a manager of its own, so its single source gets id 1, which those tests pass
// to Source.
struct ParsedFile {
  source::Manager m;
  Result r;
  explicit ParsedFile(std::string src) { r = ParseSource(m, "demo/main.vns", std::move(src)); }
  ast::File* file() const { return r.File.get(); }
  std::string diags() const { return Diags(r); }
  // The body statements of the first function declared in the file.
  std::string body() const {
    // Looks at file-level declarations only, so methods inside a script are not found. The
    // fallback words cannot be mistaken for a tree, since a dumped block starts with "(".
    for (auto* d : r.File->Decls) {
      if (auto* f = As<ast::FuncDecl>(d)) return f->Body ? Dump(f->Body) : "nobody";
    }
    return "nofunc";
  }
};

// Parses a function body and returns the dump of its block and the diagnostics.
ParsedFile Body(std::string stmts) { return ParsedFile("package demo\nfunc F() {\n" + stmts + "\n}\n"); }

// Even an empty source yields a File node, so callers can read its fields without a null check on
// the tree. Its span is empty, at offset 0 of file 1.
TEST(Parser, EmptySource) {
  ParsedFile p("");
  EXPECT_EQ(p.file()->Package, nullptr);
  EXPECT_TRUE(p.file()->Imports.empty());
  EXPECT_TRUE(p.file()->Decls.empty());
  EXPECT_EQ(p.file()->Sp, (source::Span{1, 0, 0}));
  EXPECT_EQ(p.file()->ID, 1u);
  EXPECT_EQ(p.diags(), "VNS1102@0 file must start with a package clause");
}

// One valid file that touches each kind of top-level declaration, so a failure here with the error
// tests passing points at tree building. It includes trailing commas in parameters, a signed
// attribute argument and a bare yield directly before "}".
TEST(Parser, WholeFile) {
  ParsedFile p(
      "package demo\n"
      "\n"
      "import \"game/rules\"\n"
      "import (\n\t\"game/a\"\n\t\"game/b\"\n)\n"
      "\n"
      "const Speed float = 3.5\n"
      "type Pair struct { A int; B []string }\n"
      "enum Dir {\n\tUp\n\tDown\n}\n"
      "func Sum(a int, b int,) int { return a + b }\n"
      "@hide\n"
      "script Player {\n"
      "\tsignal Hit(amount int)\n"
      "\t@export(min = 0, max = -1.5, \"x\")\n"
      "\tvar health int = 10\n"
      "\tvar refs []AssetRef<Texture>\n"
      "\tfunc Later() coroutine { yield }\n"
      "}\n");
  EXPECT_EQ(p.diags(), "");
  auto* f = p.file();
  EXPECT_EQ(f->Package->Name, "demo");
  // The single import and the two in the group land in one flat list, in source order. They are
  // not counted among the five declarations below.
  ASSERT_EQ(f->Imports.size(), 3u);
  EXPECT_EQ(f->Imports[2]->Path, "game/b");
  ASSERT_EQ(f->Decls.size(), 5u);
  EXPECT_EQ(Dump(f->Decls[0]), "(ConstDecl (Ident Speed) (NamedType (Ident float)) (BasicLit 3.5))");
  EXPECT_EQ(Dump(f->Decls[1]),
            "(StructDecl (Ident Pair) (Field (Ident A) (NamedType (Ident int))) (Field (Ident B) (SliceType "
            "(NamedType (Ident string)))))");
  EXPECT_EQ(Dump(f->Decls[2]), "(EnumDecl (Ident Dir) (Ident Up) (Ident Down))");
  EXPECT_EQ(Dump(f->Decls[3]),
            "(FuncDecl (Ident Sum) (Param (Ident a) (NamedType (Ident int))) (Param (Ident b) (NamedType (Ident "
            "int))) (NamedType (Ident int)) (BlockStmt (ReturnStmt (BinaryExpr + (Ident a) (Ident b)))))");
  // Attributes come before the name in the dump. The word coroutine after a method's parameters
  // sets a flag on the FuncDecl and does not appear as a result type.
  EXPECT_EQ(Dump(f->Decls[4]),
            "(ScriptDecl (Attr (Ident hide)) (Ident Player) (SignalDecl (Ident Hit) (Param (Ident amount) "
            "(NamedType (Ident int)))) (ScriptVar (Attr (Ident export) (AttrArg (Ident min) (BasicLit 0)) (AttrArg "
            "(Ident max) (UnaryExpr - (BasicLit 1.5))) (AttrArg (BasicLit \"x\"))) (Ident health) (NamedType (Ident "
            "int)) (BasicLit 10)) (ScriptVar (Ident refs) (SliceType (NamedType (Ident AssetRef) (NamedType (Ident "
            "Texture))))) (FuncDecl coroutine (Ident Later) (BlockStmt (YieldStmt next))))");
  // Spans: a declaration covers its first to its last token.
  auto* sum = As<ast::FuncDecl>(f->Decls[3]);
  // A view into text held by p's manager, so it is valid only while p lives and the source is not
  // replaced.
  std::string_view src = *p.m.Source(1);
  EXPECT_EQ(src.substr(sum->Sp.Start, sum->Sp.Len()), "func Sum(a int, b int,) int { return a + b }");
  auto* script = As<ast::ScriptDecl>(f->Decls[4]);
  // The span of a declaration with attributes starts at the first "@", not at its keyword.
  EXPECT_EQ(src.substr(script->Sp.Start, 5), "@hide");
  // The sign belongs to the value: "-1.5" is a UnaryExpr of 4 bytes.
  EXPECT_EQ(script->Vars[0]->Attrs[0]->Arg("max")->Value->Sp.Len(), 4u);
}

// Pins the code, position and wording of top-level diagnostics. The first line takes 13 bytes, so
// offsets count from there: in "const A = 1 const B = 2" the second const is 12 bytes into its
// line and is reported at 25. Cases with one expected entry also show that recovery adds no
// follow-up errors.
TEST(Parser, TopLevelErrors) {
  struct Case {
    const char* src;
    const char* diags;
  } cases[] = {
      // One diagnostic per position: the missing name, type and "=" are all at the 5.
      {"package demo\nconst 5\n", "VNS1101@19 expected identifier, found literal 5"},
      {"package demo\nvar x int = 3\n", "VNS1105@13 package-level var is not allowed, use const or a script field"},
      {"package demo\n@export const A = 1\n",
       "VNS1103@13 attributes are only allowed on scripts, script fields and functions"},
      {"package demo\n@export\n", "VNS1103@13 attributes are only allowed on scripts, script fields and functions"},
      // The struct body then runs to the end of the file.
      {"package demo\ntype T = int\n", "VNS1101@20 expected 'struct', found '=' | VNS1101@26 expected '}', found end of file"},
      {"package demo\nconst A = 1\nimport \"x\"\n", "VNS1104@25 imports must come before declarations"},
      {"package demo\nscript S { signal Done() int }\n", "VNS1101@38 signals do not return a value"},
      {"package demo\nenum E { A, B, C }\n", "VNS1101@23 expected ';' or newline after enum member, found ','"},
      {"package demo\nimport (\n\t5\n\t\"ok\"\n)\n", "VNS1101@23 expected import path, found literal 5"},
      {"package demo\nscript S { @export(min = (1), max = x) var v int }\n",
       "VNS3003@38 attribute argument must be a literal | VNS3003@49 attribute argument must be a literal"},
      {"package demo\nscript S { @hide signal Done() }\n",
       "VNS1103@24 attributes are only allowed on scripts, script fields and functions"},
      {"package demo\nscript S { const x = 1 }\n",
       "VNS1101@24 expected script field, signal or method, found keyword const"},
      {"package demo\nfunc F() int\n", "VNS1101@25 expected function body, found newline"},
      {"package demo\nconst A = 1 const B = 2\n",
       "VNS1101@25 expected ';' or newline after declaration, found keyword const"},
      {"package demo\n}\n", "VNS1101@13 expected declaration, found '}'"},
      {"import \"x\"\n", "VNS1102@0 file must start with a package clause"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed
  // source tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(ParsedFile(c.src).diags(), c.diags) << c.src;
}

// Checks what stays in the tree after an error: a piece is replaced by a bad node, dropped, or
// kept despite the diagnostic, and what follows it is still parsed.
TEST(Parser, TopLevelRecovery) {
  ParsedFile var("package demo\nvar x int = 3\nconst A = 1\n");
  // The refused var leaves a BadDecl in its place, and the const on the next line is parsed as
  // usual.
  ASSERT_EQ(var.file()->Decls.size(), 2u);
  EXPECT_TRUE(ast::Is<ast::BadDecl>(var.file()->Decls[0]));

  ParsedFile attr("package demo\n@export const A = 1\n");
  ASSERT_EQ(attr.file()->Decls.size(), 1u);
  // Only the misplaced attribute is dropped; the const it stood on survives as a normal
  // declaration.
  EXPECT_TRUE(ast::Is<ast::ConstDecl>(attr.file()->Decls[0]));

  ParsedFile late("package demo\nconst A = 1\nimport \"x\"\n");
  // A late import is reported but still recorded, so later users of the tree can see the
  // dependency.
  ASSERT_EQ(late.file()->Imports.size(), 1u);
  EXPECT_EQ(late.file()->Imports[0]->Path, "x");

  ParsedFile sig("package demo\nscript S { signal Done(a int) int }\n");
  auto* s = As<ast::ScriptDecl>(sig.file()->Decls[0]);
  ASSERT_EQ(s->Signals.size(), 1u);
  // The refused result type does not cost the signal its parameter list.
  EXPECT_EQ(s->Signals[0]->Params.size(), 1u);

  ParsedFile en("package demo\nenum E { A, B, C\nD }\n");
  // After the unexpected comma the rest of the line is skipped, which loses B and C; D on the next
  // line is picked up again.
  EXPECT_EQ(Dump(en.file()->Decls[0]), "(EnumDecl (Ident E) (Ident A) (Ident D))");

  ParsedFile group("package demo\nimport (\n\t5\n\t\"ok\"\n)\n");
  // The broken entry of the group is left out rather than kept as an import with an empty path.
  ASSERT_EQ(group.file()->Imports.size(), 1u);
  EXPECT_EQ(group.file()->Imports[0]->Path, "ok");

  ParsedFile arg("package demo\nscript S { @export(min = (1)) var v int }\n");
  auto* a = As<ast::ScriptDecl>(arg.file()->Decls[0])->Vars[0]->Attrs[0]->Args[0];
  EXPECT_EQ(a->Key->Name, "min");
  EXPECT_TRUE(ast::Is<ast::BadExpr>(a->Value));
  // The bad node covers the whole rejected expression "(1)", 3 bytes, and the key before it is
  // kept.
  EXPECT_EQ(a->Value->Sp.Len(), 3u);
}

// A doc comment is a run of // lines directly above a declaration or its attributes. A blank line
// in between, a comment that trails code, or a block comment gives no doc.
TEST(Parser, DocComments) {
  ParsedFile p(
      "package demo\n"
      "// One.\n"
      "//Two.\n"
      "//  Three.  \n"
      "@hide\n"
      "script S {\n"
      "\t// The field.\n"
      "\tvar v int\n"
      "\n"
      "\t// Not adjacent.\n"
      "\n"
      "\tfunc F() {}\n"
      "\tvar w int // trailing\n"
      "\t/* block */\n"
      "\tvar z int\n"
      "}\n"
      "const A = 1 // after code\n"
      "const B = 2\n"
      "type T struct {\n"
      "\t// Field doc.\n"
      "\tX int\n"
      "}\n");
  EXPECT_EQ(p.diags(), "");
  auto* s = As<ast::ScriptDecl>(p.file()->Decls[0]);
  // One space after the slashes is removed and trailing blanks are trimmed: "//  Three.  " becomes
  // " Three.", keeping its second space. Lines are joined with a newline and none is added at the
  // end.
  EXPECT_EQ(s->Doc, "One.\nTwo.\n Three.");
  EXPECT_EQ(s->Vars[0]->Doc, "The field.");
  EXPECT_EQ(s->Funcs[0]->Doc, "");
  EXPECT_EQ(s->Vars[1]->Doc, "");
  // Neither the comment trailing the previous field nor the block comment in between becomes the
  // doc of z.
  EXPECT_EQ(s->Vars[2]->Doc, "");
  EXPECT_EQ(As<ast::ConstDecl>(p.file()->Decls[2])->Doc, "");
  EXPECT_EQ(As<ast::StructDecl>(p.file()->Decls[3])->Fields[0]->Doc, "Field doc.");
}

TEST(Parser, GenericFieldAtLineEnd) {
  // No separator is inserted after ">", yet the line break ends the member.
  ParsedFile p("package demo\nscript S {\n\tvar a ComponentRef<Body>\n\tvar b int\n}\n");
  EXPECT_EQ(p.diags(), "");
  // Both fields must be present; an empty diagnostics string alone would not show that the second
  // one was kept.
  EXPECT_EQ(As<ast::ScriptDecl>(p.file()->Decls[0])->Vars.size(), 2u);
  // The same rule has to hold for a local var, where the line break ends a statement instead of a
  // script member.
  ParsedFile local = Body("var c AssetRef<Texture>\nx := 1");
  EXPECT_EQ(local.diags(), "");
}

// Pins the tree of each statement form. Some words are special only in context: "start Later(1,
// 2,)" is a StartExpr while "start(x)" is a plain call, and "yield wait" without parentheses
// awaits a variable named wait. "for {}" and "for ;; {}" give the same tree.
TEST(Parser, Statements) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"for i := 0; i < 3; i++ {}",
       "(BlockStmt (ForStmt (ShortVarStmt (Ident i) (BasicLit 0)) (BinaryExpr < (Ident i) (BasicLit 3)) (IncDecStmt ++ "
       "(Ident i)) (BlockStmt)))"},
      {"for {}", "(BlockStmt (ForStmt (BlockStmt)))"},
      {"for ok {}", "(BlockStmt (ForStmt (Ident ok) (BlockStmt)))"},
      {"for ;; {}", "(BlockStmt (ForStmt (BlockStmt)))"},
      {"if a { } else if b { } else { x-- }",
       "(BlockStmt (IfStmt (Ident a) (BlockStmt) (IfStmt (Ident b) (BlockStmt) (BlockStmt (IncDecStmt -- (Ident x))))))"},
      {"switch x {\ncase 1, 2:\n\ta()\n\tb()\ncase 3:\ndefault:\n\treturn\n}",
       "(BlockStmt (SwitchStmt (Ident x) (CaseClause (BasicLit 1) (BasicLit 2) (ExprStmt (CallExpr (Ident a))) "
       "(ExprStmt (CallExpr (Ident b)))) (CaseClause (BasicLit 3)) (CaseClause default (ReturnStmt))))"},
      {"yield\nyield wait(0.5)\nyield waitUnscaled(1.0)\nyield frames(2)\nyield fixed(3)\nyield other()\nyield wait",
       "(BlockStmt (YieldStmt next) (YieldStmt wait (BasicLit 0.5)) (YieldStmt waitUnscaled (BasicLit 1.0)) (YieldStmt "
       "frames (BasicLit 2)) (YieldStmt fixed (BasicLit 3)) (YieldStmt await (CallExpr (Ident other))) (YieldStmt "
       "await (Ident wait)))"},
      {"{ yield }", "(BlockStmt (BlockStmt (YieldStmt next)))"},
      {"start Later(1, 2,)\nstart(x)", "(BlockStmt (ExprStmt (StartExpr (Ident Later) (BasicLit 1) (BasicLit 2))) "
                                       "(ExprStmt (CallExpr (Ident start) (Ident x))))"},
      {"x += 2\ny %= 3\nz = nil", "(BlockStmt (AssignStmt += (Ident x) (BasicLit 2)) (AssignStmt %= (Ident y) "
                                  "(BasicLit 3)) (AssignStmt = (Ident z) (BasicLit nil)))"},
      {"var v []int = []int{1, 2}",
       "(BlockStmt (VarStmt (Ident v) (SliceType (NamedType (Ident int))) (CompositeLit (SliceType (NamedType (Ident "
       "int))) (Element (BasicLit 1)) (Element (BasicLit 2)))))"},
      {"break\ncontinue\nreturn x", "(BlockStmt (BranchStmt break) (BranchStmt continue) (ReturnStmt (Ident x)))"},
      {"a := b\n+ c", "(BlockStmt (ShortVarStmt (Ident a) (Ident b)) (ExprStmt (UnaryExpr + (Ident c))))"},
      {"a := b +\nc", "(BlockStmt (ShortVarStmt (Ident a) (BinaryExpr + (Ident b) (Ident c))))"},
  };
  for (const auto& c : cases) {
    auto p = Body(c.src);
    // Compares the text through a string_view, because == on two const char pointers would compare
    // addresses. This case expects a diagnostic, so it leaves the loop body before the shared
    // check for none. The offset is 24 bytes of wrapper plus 7 for "a := b" and its newline, which
    // makes 31.
    if (std::string_view(c.src) == "a := b\n+ c") {
      // A line break before an operator ends the statement; the unary "+" is refused.
      EXPECT_EQ(p.diags(), "VNS1101@31 expected expression, found '+'");
      continue;
    }
    EXPECT_EQ(p.diags(), "") << c.src;
    EXPECT_EQ(p.body(), c.tree) << c.src;
  }
}

// Offsets include the 24 bytes that Body puts in front: in "return 1, 2" the comma is at 8 and is
// reported at 32. A refused nested func is skipped with its whole body, so its return and closing
// brace raise nothing further.
TEST(Parser, StatementErrors) {
  struct Case {
    const char* src;
    const char* diags;
  } cases[] = {
      {"for i = 0 {}", "VNS1110@28 expected a loop condition, found a statement"},
      {"return 1, 2", "VNS1101@32 expected ';' or newline after statement, found ','"},
      {"if a {\n}\nelse {\n}", "VNS1113@33 else must be on the same line as the closing brace of the if block"},
      {"a.b := 1", "VNS1107@24 left side of := must be a single name"},
      {"a, b = 1, 2", "VNS1112@25 multiple assignment is not supported, assign one value per statement | VNS1101@32 "
                      "expected ';' or newline after statement, found ','"},
      {"x := +1", "VNS1101@29 expected expression, found '+'"},
      {"const c = 1\nx := 2", "VNS1106@24 const declarations are not allowed inside a function"},
      {"func g() {\n\treturn\n}\nx := 1", "VNS1106@24 func declarations are not allowed inside a function"},
      // The attributes are dropped; the declaration after them then misses its separator.
      {"@export var x int", "VNS1103@24 attributes are not allowed inside a function body | VNS1101@32 expected ';' or "
                            "newline after statement, found keyword var"},
      // The literal's own "}" then closes the function body.
      {"x := T{a: 1,\nb: 2\n}", "VNS1101@41 expected '}', found newline | VNS1101@44 expected declaration, found '}'"},
      {"x := T{1 + 2: 3}", "VNS1108@31 composite literal key must be a field name"},
      {"x := []int", "VNS1111@29 a slice type here must be followed by a composite literal"},
      // Without parentheses the "{" after the type name opens the body.
      {"if x == T{} {}", "VNS1101@36 expected ';' or newline after statement, found '{'"},
      {"switch {\ncase 1:\n}", "VNS1101@31 expected expression, found '{'"},
      {"switch x {\nfoo\ncase 1:\n}", "VNS1101@35 expected case or default, found identifier foo"},
      {"if a { } else x", "VNS1101@38 expected if or block after else, found identifier x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Body(c.src).diags(), c.diags) << c.src;

  // The dropped else branch and the declared placeholder name.
  EXPECT_EQ(Body("if a {\n}\nelse {\n}").body(), "(BlockStmt (IfStmt (Ident a) (BlockStmt)) (BadStmt))");
  // The invalid left side is replaced by the name "_", so the statement remains a ShortVarStmt
  // with its value and later passes need no special shape.
  EXPECT_EQ(Body("a.b := 1").body(), "(BlockStmt (ShortVarStmt (Ident _) (BasicLit 1)))");
  // The refused const becomes a BadStmt and parsing resumes at the next statement.
  EXPECT_EQ(Body("const c = 1\nx := 2").body(), "(BlockStmt (BadStmt) (ShortVarStmt (Ident x) (BasicLit 2)))");
  // Parentheses allow a composite literal in an if head.
  EXPECT_EQ(Body("if x == (T{}) {}").diags(), "");
}

// After a name, "<" may open type arguments or be a comparison. "a < b > (x)" is read as a call of
// a with type argument b, while "a < 3" is a comparison because 3 is no type. A callee with one
// dot can take type arguments; the longer chain a.b.c is read as two comparisons. The last cases
// pin precedence and left association: "a - b - c" groups as (a - b) - c.
TEST(Parser, TypeArgumentsAndComparisons) {
  struct Case {
    const char* src;
    const char* tree;
  } cases[] = {
      {"c := Get<SpriteRenderer>()",
       "(BlockStmt (ShortVarStmt (Ident c) (CallExpr (Ident Get) (NamedType (Ident SpriteRenderer)))))"},
      {"c := phys.Get<Body>()",
       "(BlockStmt (ShortVarStmt (Ident c) (CallExpr (SelectorExpr (Ident phys) (Ident Get)) (NamedType (Ident "
       "Body)))))"},
      {"c := a < b > (x)", "(BlockStmt (ShortVarStmt (Ident c) (CallExpr (Ident a) (NamedType (Ident b)) (Ident x))))"},
      {"c := a < 3", "(BlockStmt (ShortVarStmt (Ident c) (BinaryExpr < (Ident a) (BasicLit 3))))"},
      {"c := a.b.c < d > (e)",
       "(BlockStmt (ShortVarStmt (Ident c) (BinaryExpr > (BinaryExpr < (SelectorExpr (SelectorExpr (Ident a) (Ident "
       "b)) (Ident c)) (Ident d)) (ParenExpr (Ident e)))))"},
      {"c := x.y{A: 1}",
       "(BlockStmt (ShortVarStmt (Ident c) (CompositeLit (NamedType (Ident x) (Ident y)) (Element (Ident A) (BasicLit "
       "1)))))"},
      {"c := m[i].f(1)[2]",
       "(BlockStmt (ShortVarStmt (Ident c) (IndexExpr (CallExpr (SelectorExpr (IndexExpr (Ident m) (Ident i)) (Ident "
       "f)) (BasicLit 1)) (BasicLit 2))))"},
      {"c := !a || b && -c == d + e * f % g",
       "(BlockStmt (ShortVarStmt (Ident c) (BinaryExpr || (UnaryExpr ! (Ident a)) (BinaryExpr && (Ident b) (BinaryExpr "
       "== (UnaryExpr - (Ident c)) (BinaryExpr + (Ident d) (BinaryExpr % (BinaryExpr * (Ident e) (Ident f)) (Ident "
       "g))))))))"},
      {"c := a - b - c", "(BlockStmt (ShortVarStmt (Ident c) (BinaryExpr - (BinaryExpr - (Ident a) (Ident b)) (Ident c))))"},
  };
  for (const auto& c : cases) {
    auto p = Body(c.src);
    // Also shows that trying the type-argument reading and falling back to a comparison leaves no
    // diagnostics behind.
    EXPECT_EQ(p.diags(), "") << c.src;
    EXPECT_EQ(p.body(), c.tree) << c.src;
  }
}

// Cuts the source by each node's span, so a span that is one byte too long or short changes the
// text. Nodes are listed parent first, as Inspect visits them.
TEST(Parser, Spans) {
  ParsedFile p("package demo\nfunc F() {\n\tx := a.b + Get<T>(1)\n}\n");
  std::string_view src = *p.m.Source(1);
  std::vector<std::string> texts;
  ast::Inspect(p.file()->Decls[0], [&](Node* n) {
    // Identifiers count as expressions, hence "F" in the list. A type node does not, so T appears
    // once, for the identifier inside it, and not a second time for the type around it.
    if (ast::Is<ast::Expr>(n) || ast::Is<ast::Stmt>(n)) texts.push_back(std::string(src.substr(n->Sp.Start, n->Sp.Len())));
    // Returning true makes Inspect go on into the children; without it the nested nodes would be
    // missing.
    return true;
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"F", "{\n\tx := a.b + Get<T>(1)\n}", "x := a.b + Get<T>(1)", "x",
                                             "a.b + Get<T>(1)", "a.b", "a", "b", "Get<T>(1)", "Get", "T", "1"}));
}

// Nesting beyond kMaxNesting must be reported and must not stop the parse. The inputs go through
// different constructs, since each one that can nest has to count towards the same limit.
TEST(Parser, NestingGuard) {
  std::string deep = "package demo\nconst Answer = " + std::string(600, '(') + "42" + std::string(600, ')') + "\n";
  ParsedFile p(deep);
  int n1109 = 0;
  for (const auto& d : p.r.Diags) n1109 += d.Code == "VNS1109";
  // 600 parentheses pass the limit by far more than one level, yet the guard reports once and not
  // again for each further level.
  EXPECT_EQ(n1109, 1);
  EXPECT_EQ(p.r.Diags[0].Code, "VNS1109");
  EXPECT_EQ(p.r.Diags[0].Message, "nesting is deeper than 512 levels");

  // Exactly at the limit is fine: 511 parentheses plus the operand's own level.
  std::string ok = "package demo\nconst A = " + std::string(511, '(') + "1" + std::string(511, ')') + "\n";
  EXPECT_EQ(ParsedFile(ok).diags(), "");

  // Blocks, ifs and types count too; the parse still reaches the end of the file.
  std::string blocks = "package demo\nfunc F() {" + std::string(700, '{') + std::string(700, '}') + "}\nconst B = 1\n";
  ParsedFile b(blocks);
  // The 700 opened blocks are matched by 700 closing braces, so skipping the part that is too deep
  // must keep braces balanced. Otherwise the function would end early and const B would be lost or
  // extra errors would follow.
  EXPECT_EQ(b.r.Diags.size(), 1u);
  EXPECT_EQ(b.r.Diags[0].Code, "VNS1109");
  EXPECT_EQ(b.file()->Decls.size(), 2u);
  std::string ifs = "package demo\nfunc F() {";
  for (int i = 0; i < 600; ++i) ifs += "if x {";
  ifs += std::string(600, '}') + "}\n";
  EXPECT_EQ(ParsedFile(ifs).r.Diags[0].Code, "VNS1109");
  std::string types = "package demo\nconst C ";
  for (int i = 0; i < 600; ++i) types += "[]";
  types += "int = 1\n";
  EXPECT_EQ(ParsedFile(types).r.Diags[0].Code, "VNS1109");
  // Far beyond the limit on purpose: a recursive descent through 100000 operators could exhaust
  // the stack, so the guard has to stop descending and not just report.
  std::string unary = "package demo\nconst D = " + std::string(100000, '!') + "1\n";
  EXPECT_EQ(ParsedFile(unary).r.Diags[0].Code, "VNS1109");
  // A case body nests the next switch without a block in between.
  std::string switches = "package demo\nfunc F() {\n";
  for (int i = 0; i < 100000; ++i) switches += "switch x { case 1: ";
  // The switches are never closed, so other diagnostics may follow; only the first in sorted order
  // is checked.
  ParsedFile sw(switches + "\n}\n");
  EXPECT_EQ(sw.r.Diags[0].Code, "VNS1109");
  // The counterpart within the limit: 100 closed switches must parse without a diagnostic. With
  // 512 levels available, a switch together with its case can use about five at most.
  std::string fine = "package demo\nfunc F() {\n";
  for (int i = 0; i < 100; ++i) fine += "switch x {\ncase 1:\n";
  for (int i = 0; i < 100; ++i) fine += "}\n";
  EXPECT_EQ(ParsedFile(fine + "}\n").diags(), "");
}

// The parser stays silent at a character the lexer rejected.
TEST(Parser, LexerDiagnosticsAreMergedAndSorted) {
  // The first error is at 13 + 12 = 25. The second line takes 16 bytes, so the string that starts
  // 10 bytes into the third is at 13 + 16 + 10 = 39. The operand after the rejected "&" causes no
  // extra complaint about a missing separator.
  ParsedFile p("package demo\nconst A = 1 & 2\nconst B = \"x\n");
  EXPECT_EQ(p.diags(),
            "VNS1001@25 operator \"&\" is not supported, Vorn Script has no bitwise operators | VNS1008@39 newline in "
            "string literal");
}

TEST(Parser, ParseSourceReplacesText) {
  source::Manager m;
  auto a = ParseSource(m, "x.vns", "package a\n");
  auto b = ParseSource(m, "x.vns", "package b\n");
  // The path decides the id, so parsing new text under the same path does not register a second
  // file.
  EXPECT_EQ(a.File->ID, b.File->ID);
  EXPECT_EQ(a.File->Package->Name, "a");  // the first tree keeps its own text alive
  EXPECT_EQ(b.File->Package->Name, "b");
  // An id that was never issued still yields a File carrying that id, with the same diagnostic as
  // an empty source.
  auto none = ParseFile(m, 42);
  EXPECT_EQ(none.File->ID, 42u);
  EXPECT_EQ(Diags(none), "VNS1102@0 file must start with a package clause");
}

// Declares the result outside the inner scope, so the manager is destroyed before the tree is
// read. The nodes view their text instead of owning it, so this fails if that text belongs to the
// manager alone.
TEST(Parser, TreeOutlivesManager) {
  Result r;
  {
    source::Manager m;
    r = ParseSource(m, "x.vns", "package demo\nconst S = \"a\\tb\"\n");
  }
  auto* c = As<ast::ConstDecl>(r.File->Decls[0]);
  auto* lit = As<ast::BasicLit>(c->Value);
  EXPECT_EQ(lit->Raw, "\"a\\tb\"");
  // Raw keeps the quotes and the backslash escape as written, 6 bytes; Str is the decoded value, 3
  // bytes with a real tab in the middle.
  EXPECT_EQ(lit->Str, "a\tb");
  EXPECT_EQ(c->Name->Name, "S");
}

}  // namespace
}  // namespace vorn::script::parser
