// The records of the analysis that the corpus dumps do not show: definitions and
// references, the package lists, constants in settling order, script fields with slots
// and defaults, attributes, locals, and the driver's handling of missing hosts and
// import cycles.
#include "vorn/script/checker/checker.hpp"

#include <gtest/gtest.h>

#include "vorn/script/checker/harness_test.hpp"
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker {
namespace {

testing::Checked CheckBody(const std::string& body) {
  return testing::CheckSources({{"demo/main.vns", "package demo\n\n" + body}}, &testing::SharedCorpusHost());
}

// Tests compare this whole text, so an extra diagnostic fails them just as a missing one does.
// Notes follow their diagnostic as indented lines.
std::string Errs(const testing::Checked& c) { return testing::Lines(*c.Sources, c.All()); }

// The first node of type T whose source text is text.
template <class T>
T* Find(const testing::Checked& c, std::string_view text) {
  T* found = nullptr;
  for (const auto& [pkg, files] : c.Files) {
    for (const auto& f : files) {
      auto src = c.Sources->Source(f->ID);
      // Returning false once a node is found keeps the walk from going deeper, and the check at
      // the top keeps a later match from replacing the first one.
      ast::Inspect(f.get(), [&](ast::Node* n) {
        if (found != nullptr) return false;
        auto* t = ast::As<T>(n);
        // The span is half open, so End - Start is its length. The whole text of the node must
        // match: "sum" finds the identifier and not the statement "sum := a + b".
        if (t != nullptr && std::string_view(*src).substr(n->Sp.Start, n->Sp.End - n->Sp.Start) == text) found = t;
        return found == nullptr;
      });
    }
  }
  return found;
}

// Sources are keyed by folder, but packages by their path below game, so demo/main.vns is found as
// "game/demo". A path that was not analysed makes at() throw instead of handing back an empty
// package.
const Package& Pkg(const testing::Checked& c, const std::string& path = "game/demo") { return *c.A->Packages.at(path); }

// ---- driver ----------------------------------------------------------------------------

TEST(Driver, WithoutHostSurfaceNoEngineNameExists) {
  // The implicit node still exists without a host and keeps its type NodeRef. The call therefore
  // fails for the missing method, VNS5001, and not as an undefined name.
  auto c = testing::CheckSources(
      {{"demo/main.vns", "package demo\n\nimport \"vorn/log\"\n\nscript S {\n\tfunc Ready() {\n\t\tnode.Destroy()\n\t}\n}\n"}},
      nullptr);
  // A null host still leaves a surface object in the result, one that knows no modules, so readers
  // of the analysis can query it without a null check.
  ASSERT_NE(c.A->Surface, nullptr);
  EXPECT_FALSE(c.A->Surface->Module("vorn/log"));
  EXPECT_EQ(Errs(c),
            "demo/main.vns:3:8: error VNS4002: cannot find package \"vorn/log\"\n"
            "demo/main.vns:7:8: error VNS5001: NodeRef has no method Destroy\n");
}

TEST(Driver, NothingToCheck) {
  source::Manager m;
  resolver::PackageFiles none;
  auto a = Check(m, none, nullptr);
  EXPECT_TRUE(a->Packages.empty());
  EXPECT_TRUE(a->Diagnostics.empty());
  // A package without files and one whose file list holds a null pointer both get an entry in the
  // result. The null file must be passed over without a diagnostic.
  resolver::PackageFiles empty{{"game/empty", {}}, {"game/null", {nullptr}}};
  a = Check(m, empty, nullptr);
  EXPECT_EQ(a->Packages.size(), 2u);
  EXPECT_FALSE(a->HasErrors());
}

TEST(Driver, DefinitionsUsesAndReferencesInRecordingOrder) {
  auto c = CheckBody("func Add(a int, b int) int {\n\tsum := a + b\n\treturn sum\n}\n");
  EXPECT_EQ(Errs(c), "");
  std::string refs;
  for (const auto& r : c.A->References) refs += std::string(r.Def ? "def " : "use ") + r.Object->Name + " ";
  // The order follows the checking. The function name comes first, then each parameter after its
  // own type, then the result type. In sum := a + b the operands are used before sum is defined,
  // because the right side is checked before the new name comes into being.
  EXPECT_EQ(refs, "def Add use int def a use int def b use int use a use b def sum use sum ");
  const Func* f = Pkg(c).Funcs.at(0);
  // Parameters count as locals and come first: a has index 0, b index 1, and sum therefore index
  // 2.
  ASSERT_EQ(f->Locals.size(), 3u);
  EXPECT_EQ(f->Params.size(), 2u);
  EXPECT_EQ(f->Locals[2]->Kind, resolver::ObjVar);
  EXPECT_EQ(f->Locals[2]->Index, 2);
  EXPECT_EQ(f->Locals[2]->Type, types::Int);
  auto* sumUse = Find<ast::Ident>(c, "sum");  // the declaring identifier comes first
  ASSERT_NE(sumUse, nullptr);
  EXPECT_EQ(c.A->Defs.at(sumUse), f->Locals[2]);
  EXPECT_EQ(f->FullName(), "game/demo.Add");
}

TEST(Driver, Queries) {
  auto c = CheckBody("script Mover {\n\tsignal Moved()\n\tvar speed float\n\tfunc Ready() {\n\t}\n\tfunc Go() {\n\t}\n}\n");
  // Scripts are looked up by a dotted full name, game.demo.Mover, whereas a package path keeps its
  // slash, and so does the full name of a plain function, game/demo.Add.
  ScriptType* s = c.A->ScriptByName("game.demo.Mover");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(c.A->ScriptByName("game.demo.Nope"), nullptr);
  EXPECT_EQ(s->Field("speed"), s->Fields[0]);
  EXPECT_EQ(s->Field("Moved"), nullptr);
  EXPECT_EQ(s->Signal("Moved"), s->Signals[0]);
  EXPECT_TRUE(s->IsLifecycle(s->Ready));
  EXPECT_FALSE(s->IsLifecycle(s->Methods.at("Go")));
  // A null method gives false, so a failed lookup can be passed straight in.
  EXPECT_FALSE(s->IsLifecycle(nullptr));
  EXPECT_EQ(s->Ready->FullName(), "game.demo.Mover.Ready");
  EXPECT_EQ(c.A->TypeOf(Find<ast::Ident>(c, "Moved")), types::Invalid);  // a declaration, never checked
  EXPECT_EQ(ScriptFullName("game/enemies", "Boss"), "game.enemies.Boss");
}

// A component is named without an import; the engine module a newcomer imports by the
// component's qualifier counts as used by it, while an import nothing uses is still
// reported.
TEST(Driver, AQualifiedComponentUsesTheImportOfItsQualifier) {
  std::string err;
  // This host is built by hand instead of taken from the corpus, so that the component
  // physics.Body2D and the module vorn/physics share a qualifier while vorn/log is unrelated to
  // the component.
  auto host = testing::ReadHost("module vorn/physics\nmodule vorn/log\ncomponent physics.Body2D Body2D builtin\n", &err);
  ASSERT_TRUE(host) << err;
  const std::string body =
      "script Player {\n\tfunc Ready() {\n\t\tif node.Has<physics.Body2D>() {\n\t\t}\n\t}\n}\n";
  struct Case {
    std::string imports, want;
  } cases[] = {
      {"", ""},
      {"import \"vorn/physics\"\n\n", ""},
      {"import \"vorn/log\"\n\n", "demo/main.vns:3:8: warning VNS4008: \"vorn/log\" imported and not used\n"},
  };
  for (const auto& c : cases) {
    auto checked = testing::CheckSources({{"demo/main.vns", "package demo\n\n" + c.imports + body}}, host.get());
    EXPECT_EQ(Errs(checked), c.want) << c.imports;
  }
}

TEST(Driver, CyclicPackagesAreCollectedButTheirBodiesAreNot) {
  // Both bodies hold something to notice: missing is undefined in F, and G uses the import of
  // game/a. Since bodies are skipped in a cycle, missing is not reported, and vorn/log and game/a
  // count as unused. The import of game/b does count as used, because the constant A needs it
  // outside a body.
  auto c = testing::CheckSources(
      {{"a/a.vns", "package a\n\nimport \"game/b\"\nimport \"vorn/log\"\n\nconst A = b.B + 1\n\nfunc F() {\n\tlog.Info(missing)\n}\n"},
       {"b/b.vns", "package b\n\nimport \"game/a\"\n\nconst B = 1\n\nfunc G() int {\n\treturn a.A\n}\n"}},
      &testing::SharedCorpusHost());
  EXPECT_EQ(Errs(c),
            "a/a.vns:4:8: warning VNS4008: \"vorn/log\" imported and not used\n"
            "b/b.vns:3:8: error VNS4005: import cycle: game/a \xE2\x86\x92 game/b \xE2\x86\x92 game/a\n"
            "b/b.vns:3:8: warning VNS4008: \"game/a\" imported and not used\n");
  EXPECT_EQ(Pkg(c, "game/a").Funcs.size(), 1u);
  ASSERT_EQ(Pkg(c, "game/a").Consts.size(), 1u);
  // Constants are still worked out across the cycle: B is 1, so A = b.B + 1 gives 2.
  EXPECT_EQ(Pkg(c, "game/a").Consts[0]->Const->Int, 2);
}

TEST(Driver, MissingReturnPointsAtTheClosingBrace) {
  auto c = CheckBody("func Empty() int {\n}\n\nfunc Unknown() Nope {\n}\n");
  EXPECT_EQ(Errs(c),
            "demo/main.vns:4:1: error VNS2013: missing return at the end of Empty\n"
            "demo/main.vns:6:16: error VNS2001: undefined: Nope\n");
}

// ---- package declarations ------------------------------------------------------------------

TEST(Decls, ConstantsSettleOnFirstUse) {
  auto c = CheckBody("const A = B + 1\nconst B float = 1\nconst C = 1\nconst D Dir = Dir.Up\nconst E = 1.5\n\n"
               "enum Dir {\n\tUp\n}\n");
  EXPECT_EQ(Errs(c), "");
  const auto& consts = Pkg(c).Consts;
  std::string order;
  for (const auto* o : consts) order += o->Name + ":" + o->Type->Name + "=" + o->Const->String() + " ";
  // A is met first but needs B, so B settles before it and the list starts with B. B is declared
  // float, which makes B + 1 a float too, giving A:float=2. C and E have no declared type and stay
  // untyped.
  EXPECT_EQ(order, "B:float=1 A:float=2 C:untyped int=1 D:demo.Dir=0 E:untyped float=1.5 ");
  // The literal 1 was converted to the declared type. The text "1" alone would not show this,
  // since an integer constant prints the same way.
  EXPECT_EQ(consts[0]->Const->Kind, types::ConstKind::Float);
}

TEST(Decls, ConstantCycleIsReportedOnceForTheFirst) {
  // Settling A asks for B, which asks for A again while A is still unfinished. The error lands
  // there, on A, and B gets no report of its own.
  auto c = CheckBody("const A = B\nconst B = A\n");
  EXPECT_EQ(Errs(c), "demo/main.vns:3:7: error VNS2026: initialization cycle: constant A refers to itself\n");
  const auto& consts = Pkg(c).Consts;
  ASSERT_EQ(consts.size(), 1u);
  EXPECT_EQ(consts[0]->Name, "B");
  // The package list holds just B, but both names stay in the package scope with an invalid type,
  // so later uses can still find them.
  auto* scope = c.A->Symbols.Packages.at("game/demo")->Scope.get();
  EXPECT_EQ(scope->LookupLocal("A")->Type, types::Invalid);
  EXPECT_EQ(scope->LookupLocal("B")->Type, types::Invalid);
}

TEST(Decls, PackageListsLeaveOutRedeclaredNames) {
  auto c = CheckBody("type P struct {\n\tX Vec2\n\tT Transform2D\n\tS []P\n\tN int\n}\n\ntype P struct {\n}\n\n"
               "enum E {\n\tA\n}\n\nfunc F() {\n}\n\nfunc F() {\n}\n\nfunc Later() coroutine {\n}\n\n"
               "script S {\n}\n\nscript S {\n}\n");
  const Package& p = Pkg(c);
  ASSERT_EQ(p.Structs.size(), 1u);
  ASSERT_EQ(p.Enums.size(), 1u);
  EXPECT_EQ(p.Funcs.size(), 2u);  // F and Later
  EXPECT_EQ(p.Scripts.size(), 1u);
  EXPECT_EQ(c.A->Scripts.size(), 1u);
  const types::Type* t = p.Structs[0];
  // The slots add up from the field types: X takes 1, T takes 3, S and N take 1 each, so T starts
  // at 1, S at 4 and N at 5, with 6 in total. The slice of P inside P takes one slot, whatever the
  // size of P.
  EXPECT_EQ(t->Slots(), 6);
  std::string slots;
  for (const auto& f : t->Fields) slots += f.Name + "@" + std::to_string(f.Slot) + " ";
  EXPECT_EQ(slots, "X@0 T@1 S@4 N@5 ");
  ASSERT_EQ(p.Funcs[1]->Name, "Later");
  // Later is refused as a coroutine outside a script, yet it is still recorded as one. F has no
  // entry in the map at all, hence contains instead of a lookup.
  EXPECT_TRUE(c.A->Coroutines.at(p.Funcs[1]->Decl));
  EXPECT_FALSE(c.A->Coroutines.contains(p.Funcs[0]->Decl));
  EXPECT_NE(Errs(c).find("VNS2053: coroutine Later must be a script method without a result"), std::string::npos);
}

// ---- script declarations and attributes ------------------------------------------------------

TEST(Scripts, FieldsSignalsAndMethods) {
  auto c = CheckBody(
      "script S {\n"
      "\tsignal A()\n\tsignal A(n int)\n\tsignal B(x float, y Vec2)\n"
      "\tvar i int = 2\n\tvar t Transform2D\n\tvar s string = \"x\"\n\tvar f float = 2\n"
      "\tvar v Vec2 = Vec2{1, 2}\n\tvar w Vec2 = Vec2{Y: -3}\n\tvar r NodeRef = nil\n\tvar node int\n"
      "\tfunc Ready() {\n\t}\n\tfunc Ready() {\n\t\tn := node\n\t\tn.Destroy()\n\t}\n"
      "}\n");
  // The clash of the field node is with the implicit node, which has no place in the source. Its
  // note therefore shows a dash where the others show a position.
  EXPECT_EQ(Errs(c),
            "demo/main.vns:5:9: error VNS4006: A redeclared in this script\n"
            "  note demo/main.vns:4:9: previous declaration\n"
            "demo/main.vns:14:6: error VNS4006: node redeclared in this script\n"
            "  note -: previous declaration\n"
            "demo/main.vns:17:7: error VNS4006: Ready redeclared in this script\n"
            "  note demo/main.vns:15:7: previous declaration\n");
  const ScriptType& s = *Pkg(c).Scripts.at(0);
  std::string fields;
  for (const auto* f : s.Fields) {
    fields += f->Name + "#" + std::to_string(f->Index) + "@" + std::to_string(f->Slot);
    if (f->Default) fields += "=" + f->Default->String();
    fields += " ";
  }
  // After # stands the index and after @ the first slot. The transform t fills slots 1 to 3, so s
  // has index 2 but slot 4. Vec2{Y: -3} gets 0 for the missing X. Neither the nil of r nor a field
  // without an initial value has a stored default, so no = follows them.
  EXPECT_EQ(fields, "i#0@0=2 t#1@1 s#2@4=\"x\" f#3@5=2 v#4@6={1, 2} w#5@7={0, -3} r#6@8 node#7@9 ");
  EXPECT_EQ(s.Slots, 10);
  // The integer literal 2 is stored as a float, the type of the field.
  EXPECT_EQ(s.Fields[3]->Default->Kind, types::ConstKind::Float);
  EXPECT_EQ(s.Fields[4]->Default->N, 2);
  // The second A is left out and uses up no index, so B has index 1.
  ASSERT_EQ(s.Signals.size(), 2u);
  EXPECT_EQ(s.Signals[1]->Name, "B");
  EXPECT_EQ(s.Signals[1]->Index, 1);
  EXPECT_EQ(s.Signals[1]->Names, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(s.Funcs.size(), 2u);
  // Both declarations of Ready stay in Funcs, but the two ways to reach one differ: the table by
  // name keeps the first, while s.Ready points to the second.
  EXPECT_EQ(s.Methods.at("Ready"), s.Funcs[0]);
  EXPECT_EQ(s.Ready, s.Funcs[1]);
  // Inside a method, node is still the implicit node, not the field of that name.
  auto* n = Find<ast::ShortVarStmt>(c, "n := node");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(c.A->Defs.at(n->Name)->Type, types::NodeRef);
}

TEST(Scripts, EngineEventHandlers) {
  auto c = CheckBody("script S {\n\tfunc OnInput(action string) {\n\t}\n\tfunc OnCollision(other NodeRef) {\n\t}\n"
               "\tfunc OnOther() {\n\t}\n}\n");
  const ScriptType& s = *Pkg(c).Scripts.at(0);
  ASSERT_EQ(s.Events.size(), 2u);  // a handler with the wrong signature keeps its role
  EXPECT_EQ(s.Events[0]->Name, "OnInput");
  EXPECT_EQ(s.Events[1]->Name, "OnCollision");
  // Event handlers count as lifecycle methods. Signal connections and calls through a ScriptRef
  // rely on this to refuse them.
  EXPECT_TRUE(s.IsLifecycle(s.Events[1]));
  // A name that starts with On is not enough to make a method an event.
  EXPECT_FALSE(s.IsEvent(s.Methods.at("OnOther")));
}

TEST(Attributes, StoredValues) {
  auto c = CheckBody(
      "@hide\n@pause(\"whenPaused\")\n@former(\"a.B\", \"c.D\")\nscript S {\n"
      "\t@export(min = 10, max = 0, step = 2, unit = \"m\", display = \"D\", tip = \"T\", category = \"C\")\n"
      "\tvar n int\n"
      "\t@export(gizmo = \"vector\", space = \"world\", min = -1.5)\n\tvar v Vec2\n"
      "\t@persist\n\t@former(\"old\", \"\", \"old\")\n\tvar p int\n"
      "\t@export()\n\tvar e float\n"
      "}\n");
  // A reported limit is not treated alike in both cases: min 10 with max 0 on an int is stored as
  // written, while min on a Vec2 is dropped and the other hints of the same attribute are kept.
  EXPECT_EQ(Errs(c),
            "demo/main.vns:7:2: error VNS3003: min 10 is greater than max 0\n"
            "demo/main.vns:9:45: error VNS3003: min applies only to int and float fields\n");
  const ScriptType& s = *Pkg(c).Scripts.at(0);
  EXPECT_TRUE(s.Hidden);
  EXPECT_EQ(s.Pause, 2);
  EXPECT_EQ(s.Former, (std::vector<std::string>{"a.B", "c.D"}));
  const Hints& n = s.Fields[0]->Hints;
  EXPECT_TRUE(s.Fields[0]->Export);
  // The flags tell a limit of 0 from no limit: max = 0 is set here, and Max alone could not show
  // it.
  EXPECT_TRUE(n.HasMin && n.HasMax);
  EXPECT_EQ(n.Min, 10);
  EXPECT_EQ(n.Max, 0);
  EXPECT_EQ(n.Step, 2);
  EXPECT_EQ(n.Unit + n.Display + n.Tip + n.Category, "mDTC");
  const Hints& v = s.Fields[1]->Hints;
  EXPECT_EQ(v.Gizmo, "vector");
  EXPECT_EQ(v.Space, "world");
  EXPECT_FALSE(v.HasMin);
  EXPECT_TRUE(s.Fields[2]->Persist);
  EXPECT_FALSE(s.Fields[2]->Export);
  // Former names are kept in written order, with the empty one and the repeated one still in
  // place.
  EXPECT_EQ(s.Fields[2]->Former, (std::vector<std::string>{"old", "", "old"}));
  // An @export with empty parentheses still exports the field. It sets neither limit.
  EXPECT_TRUE(s.Fields[3]->Export);
  EXPECT_FALSE(s.Fields[3]->Hints.HasMin || s.Fields[3]->Hints.HasMax);
}

// ---- expressions, calls and statements --------------------------------------------------------

TEST(Expressions, RecordsAndAddressability) {
  auto c = CheckBody("func F(n int, v Vec2) float {\n\tx := (n) + 1\n\tw := Far().X\n\tv.X = 2\n\treturn float(x) + w\n}\n\n"
               "func Far() Vec2 {\n\treturn Vec2{}\n}\n");
  EXPECT_EQ(Errs(c), "");
  const auto& types = c.A->Types;
  auto* paren = Find<ast::ParenExpr>(c, "(n)");
  ASSERT_TRUE(types.contains(paren));
  // The parentheses and the expression inside them each have their own record, so a reader of the
  // analysis need not strip them first.
  ASSERT_TRUE(types.contains(paren->X));
  EXPECT_TRUE(types.at(paren->X).Addr);
  auto* one = Find<ast::BasicLit>(c, "1");
  EXPECT_EQ(types.at(one).Type, types::Int);  // converted where it met n
  EXPECT_EQ(types.at(one).Const->Int, 1);
  auto* lane = Find<ast::SelectorExpr>(c, "Far().X");
  // A lane of a call result belongs to a temporary value and has no address. The lane of v, a
  // parameter, has one, which is why v.X = 2 is accepted.
  EXPECT_FALSE(types.at(lane).Addr);
  EXPECT_EQ(c.A->Selections.at(lane).Kind, SelLane);
  EXPECT_TRUE(types.at(Find<ast::SelectorExpr>(c, "v.X")).Addr);
}

TEST(Expressions, FailedConversionArgumentStillGivesTheType) {
  // After the error x is still an int, so x + 1.5 is reported as a mismatch. That leaves y without
  // a valid type, and w = y adds no further error. The literal of z shows that the range is
  // checked after the sign is applied: 9223372036854775808 without the minus does not fit a signed
  // 64-bit integer.
  auto c = CheckBody("func F() {\n\tx := int(missing)\n\ty := x + 1.5\n\tz := -9223372036854775808\n\tw := z\n\tw = x\n\tw = y\n}\n");
  EXPECT_EQ(Errs(c),
            "demo/main.vns:4:11: error VNS2001: undefined: missing\n"
            "demo/main.vns:5:7: error VNS2003: mismatched types int and untyped float\n");
}

TEST(Statements, LocalsBlankAndRedeclared) {
  auto c = CheckBody("func F() int {\n\t_ := G()\n\ta := 1\n\ta := 2\n\t{\n\t\ta := 3\n\t\ta++\n\t}\n\treturn a\n}\n\n"
               "func G() int {\n\treturn 1\n}\n");
  const Func* f = Pkg(c).Funcs.at(0);
  // The three are the first a, the redeclared a and the a of the inner block. The inner one is no
  // redeclaration, since it sits in a block of its own, and a++ is enough to spare it the unused
  // warning.
  ASSERT_EQ(f->Locals.size(), 3u);  // no local for _
  EXPECT_EQ(f->Locals[1]->Index, 1);
  EXPECT_TRUE(f->Locals[0]->Used);   // the return finds the first a
  EXPECT_FALSE(f->Locals[1]->Used);  // the redeclared one is still a local
  EXPECT_EQ(Errs(c),
            "demo/main.vns:6:2: error VNS2018: a redeclared in this block\n"
            "  note demo/main.vns:5:2: previous declaration\n"
            "demo/main.vns:6:2: warning VNS2031: a declared and not used\n");
}

TEST(Statements, TerminatingStatements) {
  // The field complete says whether the end of the body cannot be reached. An if needs an else and
  // an ending in each branch. A for must have no condition and no break of its own; for true does
  // not count, as conditions are not evaluated. A break in a nested switch or loop leaves that one
  // alone. A switch needs a default, an ending in each case and no break.
  struct Case {
    const char* body;
    bool complete;
  } cases[] = {
      {"return 1", true},
      {"{\n\t\treturn 1\n\t}", true},
      {"if true {\n\t\treturn 1\n\t} else if false {\n\t\treturn 2\n\t} else {\n\t\treturn 3\n\t}", true},
      {"if true {\n\t\treturn 1\n\t} else if false {\n\t\treturn 2\n\t}", false},
      {"if true {\n\t} else {\n\t\treturn 3\n\t}", false},
      {"for {\n\t}", true},
      {"for true {\n\t}", false},
      {"for {\n\t\tif true {\n\t\t\tbreak\n\t\t}\n\t}", false},
      {"for {\n\t\tswitch 1 {\n\t\tcase 1:\n\t\t\tbreak\n\t\t}\n\t\tfor {\n\t\t\tbreak\n\t\t}\n\t}", true},
      {"switch 1 {\n\tcase 1:\n\t\treturn 1\n\tdefault:\n\t\treturn 2\n\t}", true},
      {"switch 1 {\n\tcase 1:\n\tdefault:\n\t\treturn 2\n\t}", false},
      {"switch 1 {\n\tcase 1:\n\t\treturn 1\n\t}", false},
      {"switch 1 {\n\tdefault:\n\t\tif true {\n\t\t\tbreak\n\t\t}\n\t\treturn 2\n\t}", false},
  };
  for (const auto& cs : cases) {
    auto c = CheckBody(std::string("func F() int {\n\t") + cs.body + "\n}\n");
    // The test looks for this one code, so other diagnostics that a body may raise do not disturb
    // the result.
    bool missing = Errs(c).find("VNS2013") != std::string::npos;
    EXPECT_EQ(!missing, cs.complete) << cs.body << "\n" << Errs(c);
  }
}

TEST(Statements, SwitchCasesAreComparedAfterConversion) {
  // In the second switch 1 and 1.0 are different literals but the same value once converted to the
  // float type of f, so the second is a duplicate. That switch has no default either, yet gets no
  // report of missing cases, unlike the one on the enum.
  auto c = CheckBody("enum E {\n\tA\n\tB\n\tC\n}\n\nfunc F(e E, f float) {\n\tswitch e {\n\tcase E.A, E.C:\n\t}\n"
               "\tswitch f {\n\tcase 1, 1.0:\n\tcase 2:\n\t}\n}\n");
  EXPECT_EQ(Errs(c),
            "demo/main.vns:10:9: error VNS2015: switch on demo.E is not exhaustive, missing B; add the cases or a default\n"
            "demo/main.vns:14:10: error VNS2016: duplicate case 1\n");
}

}  // namespace
}  // namespace vorn::script::checker
