// The interface hash: what other packages see of a package, and nothing else.
#include <gtest/gtest.h>

#include "vorn/script/compiler/harness_test.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::script::compiler {
namespace {

namespace bc = vorn::script::bytecode;

// Tests the interface hash from two sides. The first test writes the expected lines by hand and
// digests them, which fixes their format and order; the second makes one edit at a time to a base
// program and checks whether the hash moves. HashOf runs only the checker, since InterfaceHash
// works from the analysis and needs no compiled module. Digest takes the whole text in one write,
// which gives the same sum as writing it line by line, because SHA-256 depends only on the
// sequence of bytes.
bc::Hash Digest(const std::string& text) {
  core::digest::Sha256 h;
  h.Write(text);
  return h.Sum();
}


bc::Hash HashOf(const std::map<std::string, std::string>& files, const std::string& path = "game/demo") {
  auto c = checker::testing::CheckSources(files, &testing::CorpusTable());
  std::vector<diag::Diagnostic> errs;
  for (const auto& d : c.All())
    if (d.Severity == diag::Severity::Error) errs.push_back(d);
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. After
  // an error the hash is still computed, but the test is already marked as failed.
  EXPECT_EQ(checker::testing::Lines(*c.Sources, errs), "");
  return InterfaceHash(*c.A, path);
}

TEST(InterfaceHash, LinesOfTheExportedDeclarations) {
  const std::string src = R"(package demo

const MaxHealth int = 100
const hidden = 3

type Stats struct {
	hp    int
	Speed float
}

enum Team {
	Red
	Blue
}

func Damage(a int, b float) int {
	return a
}

func helper() {}

script Player {
	signal Died()
	signal Hit(n int, at Vec2)
	signal quiet()
	var Health int
	var mana int

	func Heal(n int) {}

	func Walk(n int, to Vec2) coroutine {
		yield
	}

	func Ready() {}

	func OnInput(s string) {}
}

script hidden2 {
	var X int
}
)";
  // The lines are in sorted order, not source order, and each ends with a newline, the last one
  // too. Stats lists the unexported hp because it takes part in the layout, while Player leaves
  // out mana and quiet. Ready and OnInput are missing despite their capital letters, since
  // life-cycle methods are not part of the interface.
  const std::string lines = "c MaxHealth int 0:100\n"
                            "e Team Red,Blue\n"
                            "f Damage(int,float)int\n"
                            "s Stats hp:int Speed:float\n"
                            "x Player v:Health:int s:Died() s:Hit(int,Vec2) m:Heal(int)void m:Walk(int,Vec2)void coroutine\n";
  EXPECT_EQ(HashOf({{"demo/main.vns", src}}), Digest(lines));
  // A package that exports nothing adds no lines, so its hash is the digest of empty text. That
  // differs from the unknown path below, where InterfaceHash returns a default hash before
  // digesting anything.
  EXPECT_EQ(HashOf({{"demo/main.vns", "package demo\n\nfunc helper() {}\n"}}), Digest(""));
  auto c = checker::testing::CheckSources({{"demo/main.vns", src}}, nullptr);
  EXPECT_EQ(InterfaceHash(*c.A, "game/nope"), bc::Hash{});
}

// Three structs enter the hash only because something exported reaches them: inner through the
// fields of Outer, secret through the result of Make, and shapes.Box through the method Box. The
// cases below search for exact pieces of this text, spaces and tabs included.
const char* const kBase = R"(package demo

import "game/shapes"

type Stats struct {
	hp    int
	Speed float
}

type inner struct {
	X int
}

type Outer struct {
	In inner
	All []inner
}

type secret struct {
	V int
}

enum Team {
	Red
	Blue
}

func Damage(a int, b float) int {
	return a
}

func Make(n int) secret {
	return secret{V: n}
}

script Player {
	signal Died()
	var Health int
	var mana int

	func Heal(n int) {}

	func Ready() {}

	func Box() shapes.Box {
		return shapes.Box{}
	}
}
)";

// Box is reached from the demo package and Unused is not, so an edit to Unused must leave the demo
// hash alone although it is exported here.
const char* const kShapes = R"(package shapes

type Box struct {
	W float
	H float
}

type Unused struct {
	Z int
}
)";

TEST(InterfaceHash, ChangesExactlyWithTheVisibleInterface) {
  const bc::Hash base = HashOf({{"demo/main.vns", kBase}, {"shapes/s.vns", kShapes}});
  struct Case {
    const char* name;
    const char* file;  // "demo" or "shapes"
    // Only the first occurrence is replaced, so the text must be long enough to hit the intended
    // place.
    const char* from;
    const char* to;
    bool changes;
  };
  // Swapping declarations changes nothing because the lines are sorted before digesting, but
  // swapping fields or enum members changes the text within one line: Red,Blue becomes Blue,Red.
  const Case cases[] = {
      {"a function body", "demo", "return a\n", "return a + 1\n", false},
      {"an unexported function", "demo", "func Make(", "func helper() {}\n\nfunc Make(", false},
      {"an unexported script field", "demo", "var mana int", "var mana float", false},
      {"two declarations swapped", "demo", "enum Team {\n\tRed\n\tBlue\n}\n\nfunc Damage(a int, b float) int {\n\treturn a\n}",
       "func Damage(a int, b float) int {\n\treturn a\n}\n\nenum Team {\n\tRed\n\tBlue\n}", false},
      {"a life-cycle method", "demo", "func Ready() {}", "func Update(dt float) {}\n\n\tfunc Ready() {}", false},
      {"an event handler", "demo", "func Ready() {}", "func OnInput(s string) {}\n\n\tfunc Ready() {}", false},
      {"a struct nothing exported reaches", "shapes", "Z int", "Z float", false},
      {"an exported function renamed", "demo", "func Damage(", "func Harm(", true},
      {"a parameter type", "demo", "Damage(a int, b float)", "Damage(a int, b int)", true},
      {"an exported signal added", "demo", "signal Died()", "signal Died()\n\tsignal Born()", true},
      {"a method made a coroutine", "demo", "func Heal(n int) {}", "func Heal(n int) coroutine {\n\t\tyield\n\t}", true},
      {"struct fields reordered", "demo", "hp    int\n\tSpeed float", "Speed float\n\thp    int", true},
      {"enum members reordered", "demo", "Red\n\tBlue", "Blue\n\tRed", true},
      {"an unexported field of an exported struct", "demo", "hp    int", "hp    float", true},
      // Structs reached by value decide the layouts that dependants compile against.
      {"an unexported struct inside an exported one", "demo", "X int", "X float", true},
      {"an unexported struct an exported function returns", "demo", "V int", "V int\n\tW float", true},
      {"another package's struct a method returns", "shapes", "H float", "H float\n\tD float", true},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case, so edits never add up and every hash is compared with the same
    // base.
    std::string demo = kBase, shapes = kShapes;
    std::string& f = std::string(c.file) == "demo" ? demo : shapes;
    const size_t at = f.find(c.from);
    // Without this check, a search text that no longer matches could not be told from an edit that
    // leaves the hash unchanged.
    ASSERT_NE(at, std::string::npos) << c.name;
    f.replace(at, std::string(c.from).size(), c.to);
    // The hash is that of game/demo even when the shapes file was edited, which shows whether a
    // change there reaches its dependant.
    const bc::Hash h = HashOf({{"demo/main.vns", demo}, {"shapes/s.vns", shapes}});
    EXPECT_EQ(h != base, c.changes) << c.name;
  }
}

}  // namespace
}  // namespace vorn::script::compiler
