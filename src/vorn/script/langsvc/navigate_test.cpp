// Hover, definition, references and implementation over the fixture: script places,
// stub anchors of engine modules, built-ins and components, and native sources confined
// to the native folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vorn/script/langsvc/fixture_test.hpp"

namespace vorn::script::langsvc::navtest {

using fixture::Project;

// Checks the service's navigation answers against the fixture's small script project, mostly on
// the player script named here. Each test that asks the service builds its own Project and turns a
// piece of source text into an offset with at, so the expectations depend on the fixture's wording
// and on which occurrence comes first. Calls ending in In answer from the snapshot passed to them;
// after an edit the tests use Hover and Definition, which take none. Two helpers tell script
// places from stub anchors, and the last tests follow anchors to native files and check which
// paths projectImpl accepts.
const std::string kPlayer = "scripts/player.vns";

TEST(LangsvcHover, MembersCallsAndAttributes) {
  Project p;
  auto s = p.snap();
  const source::FileID f = p.id(kPlayer);
  // Each row gives the text to find, a shift into it, and the expected signature, documentation
  // and symbol. The shift picks the name under the caret: 4 in "pos.X" lands on X, where 0 would
  // land on pos.
  const fixture::HoverCase cases[] = {
      {"Get<SpriteRenderer", 0, "func (NodeRef) Get<engine.SpriteRenderer>() ComponentRef<SpriteRenderer>",
       "Draws a sprite.", "engine.SpriteRenderer"},
      {"SpriteRenderer>", 3, "component engine.SpriteRenderer", "Draws a sprite.", "engine.SpriteRenderer"},
      {"Cast(", 0, "func vorn/physics.Cast(Vec2, Vec2) physics.Hit", "", "vorn/physics.Cast"},
      {"Pressed(\"jump\")", 0, "func vorn/input.Pressed(action string) bool",
       "Pressed reports whether the action is held.\n\nExample:\n  if input.Pressed(\"jump\") {\n  \tjump()\n  }",
       "vorn/input.Pressed"},
      {"Translate(h", 0, "func (NodeRef) Translate(by Vec2, time float)", "Translate moves the node.",
       "vorn/builtin.NodeRef.Translate"},
      {"Play(\"run\"", 0, "func (SpriteRenderer) Play(clip string, speed float)", "Play starts a clip.",
       "engine.SpriteRenderer.Play"},
      {"Visible = input", 0, "field Visible bool", "Whether it is drawn.", "engine.SpriteRenderer.Visible"},
      {"MaxPads)", 0, "const vorn/input.MaxPads int = 4", "How many pads are read.\n\nAt most four.", "vorn/input.MaxPads"},
      {"Damage)", 0, "field Damage int", "Damage dealt.", ""},
      {"pos.X", 4, "field X float", "", ""},     // a vector lane: no documentation
      {"Emit(h", 0, "func (signal Hurt) Emit(amount int)", "page Emit", ""},
      {"Connect(OnHurt", 0, "func (signal Hurt) Connect(handler func(amount int)) Connection", "page Connect", ""},
      {"GetScript<", 0, "func (NodeRef) GetScript<Brain>() ScriptRef<Brain>", "page GetScript", ""},
      {"export(min", 0, "@export", "page @export", "key:@export"},
      {"Mass", 0, "field Mass float", "", ""},  // a field of a host struct: no declaring node
  };
  fixture::expectHovers(p, kPlayer, cases);
  // The span is the identifier's, from either of its ends.
  const uint32_t strike = p.at(kPlayer, "Strike");
  auto first = p.svc->HoverIn(s, f, strike);
  // Strike has six letters, so strike + 6 is the exclusive end of its span. A caret there must
  // still find the name, as it does when the user has just typed it.
  auto behind = p.svc->HoverIn(s, f, strike + 6);  // on the "(" right behind the name
  ASSERT_TRUE(first && behind);
  EXPECT_EQ(first->Span, (source::Span{f, strike, strike + 6}));
  EXPECT_EQ(behind->Signature, "func Strike(damage int, at Vec2) combat.Hit");
  EXPECT_EQ(behind->Doc, "Strike makes a hit.");
  // Right behind a name, on the dot that follows it, the name is still chosen.
  auto dot = p.svc->HoverIn(s, f, p.at(kPlayer, "combat.Strike", 0, 6));
  // The shift of 6 skips "combat" and lands on the dot. The answer is the import, not Strike, so
  // the name on the left wins.
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->Signature, "import \"game/combat\"");
  // A file the snapshot did not parse: not even a keyword hover.
  EXPECT_FALSE(p.svc->HoverIn(s, 999, 0));
}

TEST(LangsvcHover, EnumMembersAndScriptReferences) {
  Project p;
  auto s = p.snap();
  const std::string brain = "scripts/ai/brain.vns";
  // Asked in the script that declares the enum, the member shows its value in the form of a
  // constant.
  auto slash = p.svc->HoverIn(s, p.id(brain), p.at(brain, "Slash"));
  ASSERT_TRUE(slash);
  EXPECT_EQ(slash->Signature, "const Slash = 0");
  // Calm is used in the player script but belongs to Brain, so the signature must name the script
  // as receiver.
  auto calm = p.svc->HoverIn(s, p.id(kPlayer), p.at(kPlayer, "Calm"));
  ASSERT_TRUE(calm);
  EXPECT_EQ(calm->Signature, "func (Brain) Calm() bool");
  // The blank identifier has no hover of its own.
  p.edit("scripts/ai/b.vns", "package ai\n\nfunc f() {\n\tfor _ := 0; false; {\n\t}\n}\n");
  // The file was edited after s was taken, so s cannot show the new text and the call without a
  // snapshot is used.
  EXPECT_FALSE(p.svc->Hover(p.id("scripts/ai/b.vns"), p.at("scripts/ai/b.vns", "_")));
}

// Compares a definition with a script place (the path and the named text there) or a
// stub anchor.
void expectScript(const std::optional<Location>& l, const Project& p, const std::string& path, std::string_view name,
                  int n = 0) {
  // A failed ASSERT leaves only this helper, not the calling test; it is here to keep the lines
  // below from reading an empty optional.
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->Native);
  EXPECT_EQ(l->Path, path);
  // n selects the occurrence of the name, with 0 as the default for the first. The span must cover
  // the name alone, from its first byte to just behind its last.
  const uint32_t at = p.at(path, name, n);
  EXPECT_EQ(l->Span, (source::Span{p.id(path), at, at + uint32_t(name.size())}));
}

void expectStub(const std::optional<Location>& l, std::string_view stub, std::string_view anchor) {
  ASSERT_TRUE(l) << anchor;
  EXPECT_TRUE(l->Native);
  // A stub anchor has no file in the project, so File stays 0 and the place is given by stub and
  // symbol together.
  EXPECT_EQ(l->File, 0u);
  EXPECT_EQ(l->Stub, stub);
  EXPECT_EQ(l->Symbol, anchor);
}

TEST(LangsvcDefinition, ScriptPlacesAndStubAnchors) {
  Project p;
  auto s = p.snap();
  const source::FileID f = p.id(kPlayer);
  // The snapshot and file are fixed here, so each check below names only the text under the caret
  // and, where needed, a shift into it.
  auto def = [&](std::string_view needle, int shift = 0) {
    return p.svc->DefinitionIn(s, f, p.at(kPlayer, needle, 0, shift));
  };
  expectScript(def("pos.X"), p, kPlayer, "pos");
  // OnHurt is used before this place in the file, so the expected occurrence is number 2, counted
  // from 0.
  expectScript(def("OnHurt)"), p, kPlayer, "OnHurt", 2);
  expectScript(def("Strike("), p, "scripts/combat/hit.vns", "Strike", 1);  // after its doc comment
  // Occurrence 0 of Damage is passed over here as well; the field's own name is the one wanted.
  expectScript(def("Damage)"), p, "scripts/combat/hit.vns", "Damage", 1);
  expectScript(def("combat.Strike"), p, "scripts/combat/hit.vns", "combat");  // the package clause
  // A caret on the module name leads to the stub as a whole, so there is no anchor. The next line
  // moves to the function name and gets one.
  expectStub(def("input.Pressed"), "stub:vorn/input.vns", "");
  expectStub(def("Pressed("), "stub:vorn/input.vns", "func:Pressed");
  expectStub(def("MaxPads)"), "stub:vorn/input.vns", "const:MaxPads");
  expectStub(def("float(input"), "stub:vorn/builtin.vns", "type:float");
  // The caret is on node, not on Position, so the answer is the type of node.
  expectStub(def("node.Position"), "stub:vorn/builtin.vns", "type:NodeRef");
  expectStub(def("ScriptRef<"), "stub:vorn/builtin.vns", "type:ScriptRef");
  expectStub(def("Translate("), "stub:vorn/builtin.vns", "method:NodeRef.Translate");
  expectStub(def("Play("), "stub:engine/components.vns", "method:engine.SpriteRenderer.Play");
  expectStub(def("SpriteRenderer>"), "stub:engine/components.vns", "component:engine.SpriteRenderer");
  // Get leads to the component in its type argument, not to a declaration of Get itself, and so
  // agrees with the check above it.
  expectStub(def("Get<"), "stub:engine/components.vns", "component:engine.SpriteRenderer");
  expectStub(def("Visible ="), "stub:engine/components.vns", "field:engine.SpriteRenderer.Visible");
  expectStub(def("Body.Mass"), "stub:vorn/physics.vns", "type:Body");  // a host struct's field of struct type
  EXPECT_FALSE(def("pos.X", 4));                                       // a vector lane
  EXPECT_FALSE(def("Emit("));                                          // a built-in operation
  // The fixture files checked so far do not serve for these two, so a file calling both len and
  // append is added. The append call is nested in the len call, and each must resolve on its own.
  p.edit("scripts/ai/l.vns", "package ai\n\nfunc f(s []int) int {\n\treturn len(append(s, 1))\n}\n");
  expectStub(p.svc->Definition(p.id("scripts/ai/l.vns"), p.at("scripts/ai/l.vns", "len")), "stub:vorn/builtin.vns",
             "func:len");
  expectStub(p.svc->Definition(p.id("scripts/ai/l.vns"), p.at("scripts/ai/l.vns", "append")), "stub:vorn/builtin.vns",
             "func:append");
}

TEST(LangsvcReferences, SortedByPathThenOffset) {
  Project p;
  auto s = p.snap();
  // The search starts from a use, not from the declaration, which must make no difference to the
  // list.
  auto refs = p.svc->ReferencesIn(s, p.id(kPlayer), p.at(kPlayer, "Damage)"));
  // The declaration and every selector use; composite keys are not field selections.
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].Path, "scripts/ai/brain.vns");
  EXPECT_EQ(refs[1].Path, "scripts/combat/hit.vns");
  // Searching for "Damage int" finds the declaration itself, where plain "Damage" could match
  // earlier text.
  EXPECT_EQ(refs[1].Span.Start, p.at("scripts/combat/hit.vns", "Damage int"));
  EXPECT_EQ(refs[2].Path, "scripts/player.vns");
  // From the declaration the same list comes back.
  auto fromDecl = p.svc->ReferencesIn(s, p.id("scripts/combat/hit.vns"), p.at("scripts/combat/hit.vns", "Damage int"));
  ASSERT_EQ(fromDecl.size(), 3u);
  EXPECT_EQ(fromDecl[2].Span, refs[2].Span);

  auto strike = p.svc->ReferencesIn(s, p.id(kPlayer), p.at(kPlayer, "Strike"));
  // Two entries are expected, the declaration in the combat package and the call in the player
  // script, so references cross package borders.
  ASSERT_EQ(strike.size(), 2u);
  EXPECT_EQ(strike[0].Path, "scripts/combat/hit.vns");
  EXPECT_EQ(strike[1].Path, "scripts/player.vns");
  EXPECT_TRUE(p.svc->ReferencesIn(s, p.id(kPlayer), p.at(kPlayer, "pos.X", 0, 4)).empty());  // a lane
  // An unknown file gives an empty list and no failure.
  EXPECT_TRUE(p.svc->ReferencesIn(s, 999, 0).empty());
}

TEST(LangsvcImplementation, NativeSourcesStayInTheNativeFolder) {
  Project p;
  p.snap();
  auto pressed = p.svc->Definition(p.id(kPlayer), p.at(kPlayer, "Pressed("));
  ASSERT_TRUE(pressed);
  // The same location is asked twice, before and after the root is set. This shows that the root
  // is consulted at the time of the request and is not stored in the location.
  EXPECT_FALSE(p.svc->Implementation(*pressed));  // no native folder set
  p.svc->SetNativeRoot(p.nativeDir);
  auto impl = p.svc->Implementation(*pressed);
  ASSERT_TRUE(impl);
  EXPECT_EQ(impl->Path, "/proj/native/input/bind.cpp");
  EXPECT_EQ(impl->Line, 42);
  // An implementation can also be asked for by stub and anchor directly, without a definition
  // request first.
  auto play = p.svc->StubImplementation("stub:engine/components.vns", "method:engine.SpriteRenderer.Play");
  ASSERT_TRUE(play);
  EXPECT_EQ(play->Line, 9);
  // Axis was registered outside the native folder; Translate has no recorded place.
  EXPECT_FALSE(p.svc->StubImplementation("stub:vorn/input.vns", "func:Axis"));
  EXPECT_FALSE(p.svc->StubImplementation("stub:vorn/builtin.vns", "method:NodeRef.Translate"));
  EXPECT_FALSE(p.svc->StubImplementation("stub:vorn/none.vns", "func:Pressed"));
  EXPECT_FALSE(p.svc->Implementation(Location{}));  // a script place has none

  // Each row is a recorded place, path and line joined by a colon, and whether it is accepted
  // under /proj/native. A line must be a positive number, and "+3" counts as one. Paths are judged
  // after ".." is resolved, so sub/../a.hpp stays inside while ../a.cpp leaves. The nativeX row
  // rules out a mere comparison of leading text, and the .txt row shows that the extension matters
  // too.
  struct Case {
    const char* loc;
    bool ok;
  } cases[] = {
      {"/proj/native/a.cpp:3", true},       {"/proj/native/sub/../a.hpp:+3", true},
      {"/proj/native/a.cpp:0", false},      {"/proj/native/a.cpp:x", false},
      {"/proj/native/a.cpp:", false},       {":3", false},
      {"/proj/native:3", false},            {"/proj/native/:3", false},
      {"/proj/nativeX/a.cpp:3", false},     {"/proj/native/../a.cpp:3", false},
      {"native/a.cpp:3", false},            {"/proj/native/a.txt:3", false},
      {"/proj/native/a.cpp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(projectImpl(c.loc, "/proj/native").has_value(), c.ok) << c.loc;
  // A trailing slash on the root changes nothing, and the path comes back in its resolved form,
  // without sub/...
  EXPECT_EQ(projectImpl("/proj/native/sub/../a.hpp:3", "/proj/native/")->Path, "/proj/native/a.hpp");
  EXPECT_FALSE(projectImpl("/proj/native/a.cpp:3", ""));
  // A relative path is accepted under a relative root, though the same path was refused under the
  // absolute one above.
  EXPECT_TRUE(projectImpl("native/a.cpp:3", "native"));
}

TEST(LangsvcImplementation, SymbolicLinksOutOfTheFolderAreRefused) {
  namespace fs = std::filesystem;
  // mkdtemp needs a template ending in six X and writes the chosen name into it, so the path is
  // kept in a string that can be modified.
  std::string t = (fs::temp_directory_path() / "vorn-impl-XXXXXX").string();
  const fs::path root = ::mkdtemp(t.data());
  fs::create_directories(root / "native");
  fs::create_directories(root / "outside");
  // The temporary stream is closed at the end of the statement, so the file exists before the
  // checks begin.
  std::ofstream(root / "native" / "in.cpp") << "x";
  std::ofstream(root / "outside" / "out.cpp") << "x";
  // One link points at a file, the other at a directory. Both have names inside the native folder
  // and targets outside it, so comparing the path text alone would accept them.
  fs::create_symlink(root / "outside" / "out.cpp", root / "native" / "link.cpp");
  fs::create_directory_symlink(root / "outside", root / "native" / "dir");
  const std::string native = (root / "native").string();
  // The ordinary file is the control: it shows that the refusals below come from the links and not
  // from the temporary folder.
  EXPECT_TRUE(projectImpl(native + "/in.cpp:1", native));
  EXPECT_FALSE(projectImpl(native + "/link.cpp:1", native));
  EXPECT_FALSE(projectImpl(native + "/dir/out.cpp:1", native));
  std::error_code ec;
  // The overload with an error code does not throw, so a failed cleanup cannot fail the test.
  fs::remove_all(root, ec);
}

}  // namespace vorn::script::langsvc::navtest
