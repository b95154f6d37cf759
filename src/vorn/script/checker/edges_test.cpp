// Edge cases of the checking rules, each a short body and the exact diagnostics it must
// give (none for the accepted forms). The corpus covers every message once; these are
// the boundaries between accepted and refused forms.
#include <gtest/gtest.h>

#include "vorn/script/checker/harness_test.hpp"

namespace vorn::script::checker {
namespace {

// Feeds tables of short script bodies to the checker and compares the diagnostic text it gives
// with the text each row expects, an empty string meaning that nothing may be reported. Each test
// builds a local table and passes it to RunEdges, which wraps a row's source in a fixed frame,
// checks it beside a small second package and names the row on a mismatch. The expected positions
// are lines and columns of the wrapped source, so the frame and the tables must change together.
struct Edge {
  const char* name;
  const char* src;   // the declarations after the package clause and the imports
  const char* want;  // the diagnostic lines; without imports of its own the source starts on line 7
};

// Runs each edge as the file demo/main.vns; an edge's own imports (a first paragraph
// starting with "import") go above the three imports every edge has.
void RunEdges(std::span<const Edge> edges) {
  for (const auto& e : edges) {
    std::string body = e.src, imports;
    // A row that begins with import needs a blank line after its imports, because the split relies
    // on it. The first newline stays with imports so that the frame's own imports start on a fresh
    // line, and both newlines are dropped from body.
    if (body.starts_with("import")) {
      size_t end = body.find("\n\n");
      imports = body.substr(0, end + 1);
      body = body.substr(end + 2);
    }
    std::string src = "package demo\n\n" + imports +
                      "import \"vorn/log\"\nimport \"vorn/math\"\nimport \"vorn/physics\"\n\n" + body +
                      "\n\nfunc keep() {\n\tlog.Info(string(math.MaxLives))\n\tphysics.SetBodyType(nil, "
                      "physics.BodyType.Static)\n}\n";
    // The second package gives rows a script from elsewhere with one exported and one unexported
    // method. A row reaches it as game/rules, although its file is listed here as rules/rules.vns.
    auto c = testing::CheckSources(
        {{"demo/main.vns", src},
         {"rules/rules.vns", "package rules\n\nscript Gate {\n\tfunc Open() {\n\t}\n\tfunc close() {\n\t}\n}\n"}},
        &testing::SharedCorpusHost());
    // The whole text is compared, so an extra, missing or reordered diagnostic fails the row.
    // EXPECT rather than ASSERT lets the remaining rows still run.
    EXPECT_EQ(testing::Lines(*c.Sources, c.All()), e.want) << e.name;
  }
}

// The parenthesised type is blamed at column 7, the opening parenthesis, because value reports the
// expression it was given and not the name inside it. The later x = 1 adds no second message,
// which shows that a failed operand stays quiet.
TEST(Edges, NamesAndSelectors) {
  const Edge edges[] = {
      {"a local hides an import", "func F(log Vec2) float {\n\treturn log.X\n}", ""},
      {"a parenthesised type is not a value", "func F() {\n\tx := (int)\n\tx = 1\n}",
       "demo/main.vns:8:7: error VNS2024: int is a type, not a value\n"},
      {"unknown name on a node", "script S {\n\tfunc Ready() {\n\t\tx := node.Wings\n\t\tx = 1\n\t}\n}",
       "demo/main.vns:9:13: error VNS2008: NodeRef has no field Wings\n"},
      {"a float index", "func F(xs []int, f float) int {\n\treturn xs[f]\n}",
       "demo/main.vns:8:12: error VNS2003: cannot use value of type float as int in index\n"},
      {"an element of a returned slice is a place", "func G() []int {\n\treturn []int{1}\n}\n\nfunc F() {\n\tG()[0] = 2\n}", ""},
      {"a node reference compared with nil", "script S {\n\tfunc Ready() {\n\t\tif node.Parent() == nil {\n\t\t}\n\t}\n}", ""},
      {"a slice compared with nil", "func F(xs []int) bool {\n\treturn xs == nil\n}",
       "demo/main.vns:8:9: error VNS2003: mismatched types []int and nil\n"},
      {"transforms are not comparable", "func F(a Transform2D) bool {\n\treturn a == a\n}",
       "demo/main.vns:8:9: error VNS2004: values of type Transform2D cannot be compared\n"},
  };
  RunEdges(edges);
}

// The literal 1e39 is accepted on its own and refused when it meets a float operand, hence VNS2003
// and not the overflow code VNS2012.
TEST(Edges, Operators) {
  // The string in the len row holds three characters in five UTF-8 bytes, so N is 5 and M is 0.
  // The letter t can follow the hex escape directly because it is not a hex digit; a letter from a
  // to f would be read as part of the escape.
  const Edge edges[] = {
      {"a literal too large for float", "func F(f float) float {\n\treturn f * 1e39\n}",
       "demo/main.vns:8:9: error VNS2003: mismatched types float and untyped float\n"},
      {"float division by a constant zero", "func F(f float) float {\n\treturn f / 0\n}", ""},
      {"a float constant divided by a variable", "func F(f float) float {\n\treturn 1.5 / f\n}", ""},
      {"vector times an int variable", "func F(v Vec2, n int) Vec2 {\n\treturn v * n\n}",
       "demo/main.vns:8:9: error VNS2004: operator * is not defined on Vec2 and int\n"},
      {"scalar divided by a vector", "func F(v Vec2) Vec2 {\n\treturn 2 / v\n}",
       "demo/main.vns:8:9: error VNS2004: operator / is not defined on untyped int and Vec2\n"},
      {"vector times vector", "func F(v Vec2) Vec2 {\n\treturn v * v\n}",
       "demo/main.vns:8:9: error VNS2004: operator * is not defined on Vec2 and Vec2\n"},
      {"different vector types", "func F(v Vec2, w Vec3) Vec2 {\n\treturn v + w\n}",
       "demo/main.vns:8:9: error VNS2004: operator + is not defined on Vec2 and Vec3\n"},
      {"and of a bool and an int", "func F(b bool) bool {\n\treturn b && 1\n}",
       "demo/main.vns:8:9: error VNS2004: operator && is not defined on bool and untyped int\n"},
      {"len counts bytes", "const N = len(\"\xC3\xA9t\xC3\xA9\")\nconst M int = N - 5", ""},
      {"a huge float to int is not constant", "func F() int {\n\treturn int(1e30)\n}", ""},
      {"converting a vector to its own type", "func F(v Vec2) Vec2 {\n\treturn Vec2(v)\n}", ""},
      {"a generic type called", "func F(x int) {\n\tAssetRef(x)\n}",
       "demo/main.vns:8:2: error VNS2021: AssetRef needs a type argument\n"},
      {"a package called", "func F(x int) {\n\tphysics(x)\n}",
       "demo/main.vns:8:2: error VNS2024: use of package physics without a selector\n"},
  };
  RunEdges(edges);
}

// Several rows pin recovery. int<float> is reported once and still acts as int in x + 1, and a
// type from a failed import adds nothing to the message about the import itself.
TEST(Edges, Types) {
  // Enemy and Loot are declared neither in the rows nor in the frame, so these rows depend on what
  // the shared corpus host provides.
  const Edge edges[] = {
      {"an undefined element type", "func F(xs []Nope) {\n}", "demo/main.vns:7:13: error VNS2001: undefined: Nope\n"},
      {"every asset word", "script S {\n\tvar a AssetRef<AnimController>\n\tvar b AssetRef<AnimClip>\n\tvar c AssetRef<Mesh>\n}", ""},
      {"a qualified asset word", "script S {\n\tvar a AssetRef<physics.Texture>\n}",
       "demo/main.vns:8:17: error VNS2021: AssetRef argument must be Texture, Scene, Prefab, Mesh, Clip or a data type\n"},
      {"a type of a failed import", "import \"game/missing\"\n\nfunc F(x missing.T) {\n}",
       "demo/main.vns:3:8: error VNS4002: cannot find package \"game/missing\"\n"},
      {"type arguments on a plain type still give the type", "func F(x int<float>) int {\n\treturn x + 1\n}",
       "demo/main.vns:7:14: error VNS2021: int is not generic\n"},
      {"a data asset has no Row", "script S {\n\tvar e AssetRef<Enemy>\n\tfunc Ready() {\n\t\te.Row(\"a\")\n\t}\n}",
       "demo/main.vns:10:5: error VNS5001: AssetRef<Enemy> has no method Row\n"},
      {"table accessors check their arguments", "script S {\n\tvar t TableRef<Loot>\n\tfunc Ready() {\n\t\tn := t.Len(1)\n\t\tn = 2\n\t}\n}",
       "demo/main.vns:10:8: error VNS2005: TableRef.Len expects 0 arguments, got 1\n"},
      {"a table has no record fields", "script S {\n\tvar t TableRef<Loot>\n\tfunc Ready() {\n\t\tw := t.Weight\n\t\tw = 1\n\t}\n}",
       "demo/main.vns:10:10: error VNS2008: TableRef<Loot> has no field Weight\n"},
  };
  RunEdges(edges);
}

// In the duplicate case row both 1 and 1.0 become the same float, and the message points at column
// 10, the second of them.
TEST(Edges, Statements) {
  const Edge edges[] = {
      {"two parameters named _", "func F(_ int, _ int) {\n}", ""},
      {"continue in a switch in a loop", "func F(n int) {\n\tfor n > 0 {\n\t\tswitch n {\n\t\tcase 1:\n\t\t\tcontinue\n\t\t}\n\t\tn--\n\t}\n}", ""},
      {"members with one value are covered by one case",
       "func F(a math.Align) int {\n\tswitch a {\n\tcase math.Align.Left:\n\t\treturn 0\n\tcase math.Align.Right:\n\t\treturn 1\n\t}\n\treturn 2\n}",
       ""},
      {"an untyped case converted to the tag", "func F(f float) {\n\tswitch f {\n\tcase 1, 1.0:\n\t}\n}",
       "demo/main.vns:9:10: error VNS2016: duplicate case 1\n"},
  };
  RunEdges(edges);
}

TEST(Edges, CoroutinesAndSignals) {
  const Edge edges[] = {
      {"yield outside a coroutine still checks its operand", "script S {\n\tfunc Ready() {\n\t\tyield wait(later)\n\t}\n}",
       "demo/main.vns:9:3: error VNS2050: yield is only allowed in a coroutine, declare it as func Ready(...) coroutine\n"
       "demo/main.vns:9:14: error VNS2001: undefined: later\n"},
      {"an emit has no value", "script S {\n\tsignal Hit()\n\tfunc Ready() {\n\t\tx := Hit.Emit()\n\t\tx = 1\n\t}\n}",
       "demo/main.vns:10:8: error VNS2024: call does not return a value\n"},
      {"a handler of another package must be exported",
       "import \"game/rules\"\n\nscript S {\n\tsignal Hit()\n\tvar g ScriptRef<rules.Gate>\n\tfunc Ready() {\n\t\tHit.Connect(g.close)\n"
       "\t\tHit.Connect(g.Open)\n\t}\n}",
       "demo/main.vns:12:15: error VNS2055: Connect needs a method name of this script or ref.Method\n"},
      {"Running with an argument", "script S {\n\tvar co Coroutine\n\tfunc Ready() {\n\t\tif co.Running(1) {\n\t\t}\n\t}\n}",
       "demo/main.vns:10:6: error VNS2005: Running takes no arguments\n"},
      {"GetScript of a basic type", "script S {\n\tfunc Ready() {\n\t\tx := node.GetScript<int>()\n\t\tx = nil\n\t}\n}",
       "demo/main.vns:9:23: error VNS2058: int is not a script type\n"},
      {"start from a package function", "func F() {\n\tstart G()\n}\n\nscript S {\n\tfunc G() coroutine {\n\t}\n}",
       "demo/main.vns:8:8: error VNS2001: undefined: G\n"},
  };
  RunEdges(edges);
}

}  // namespace
}  // namespace vorn::script::checker
