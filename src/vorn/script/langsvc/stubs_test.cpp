// Library stubs: path forms, the header and anchors, documentation and examples as
// comments, the three kinds of stub, and the cache that follows the bindings.
#include <gtest/gtest.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/langsvc/fixture_test.hpp"

namespace vorn::script::langsvc::stubstest {

using fixture::Project;

// The 0-based line of a stub's text.
std::string lineOf(const Stub& s, int n) {
  auto lines = core::strs::Split(s.Text, "\n");
  // Callers subtract from anchor lines, so n may fall outside the text; the placeholder then makes
  // the comparison fail with no read out of bounds.
  return n >= 0 && size_t(n) < lines.size() ? lines[size_t(n)] : std::string("<none>");
}

// Three spellings of one path must give equal text but separate objects, and changed bindings must
// give a new stub. Comparing the pointers shows whether the cache answered.
TEST(LangsvcStubs, PathFormsAndTheCache) {
  Project p;
  p.snap();
  auto bare = p.svc->Stub("vorn/builtin");
  auto prefixed = p.svc->Stub("stub:vorn/builtin");
  auto full = p.svc->Stub("stub:vorn/builtin.vns");
  ASSERT_TRUE(bare && prefixed && full);
  EXPECT_EQ(bare->Path, "vorn/builtin");
  EXPECT_EQ(full->Path, "stub:vorn/builtin.vns");
  EXPECT_EQ(bare->Text, full->Text);
  EXPECT_NE(bare, full);  // each form is built and cached on its own
  EXPECT_EQ(p.svc->Stub("stub:vorn/builtin.vns"), full);
  EXPECT_EQ(p.svc->Stub("stub:vorn/nothing.vns"), nullptr);
  // Nothing is left once the scheme is cut off, and the empty name is no module.
  EXPECT_EQ(p.svc->Stub("stub:"), nullptr);

  // New bindings: the next lookup builds again; a stub handed out keeps its text.
  std::string err;
  auto other = checker::testing::ReadHost("module vorn/input\nfunc vorn/input Other () int\n", &err);
  ASSERT_TRUE(other) << err;
  // Fetched before the switch, so that the old stub can be checked after the cache has been
  // emptied.
  auto before = p.svc->Stub("stub:vorn/input.vns");
  p.ws->SetBindings(other.get());
  // The service builds from its latest snapshot, so one is taken between setting the bindings and
  // the next lookup.
  p.snap();
  auto after = p.svc->Stub("stub:vorn/input.vns");
  ASSERT_TRUE(before && after);
  EXPECT_NE(before, after);
  EXPECT_NE(before->Text.find("func Pressed"), std::string::npos);
  EXPECT_EQ(after->Text.find("func Pressed"), std::string::npos);
  EXPECT_NE(after->Text.find("func Other() int"), std::string::npos);
  // The table in other was declared after p and is destroyed first, so the workspace gets the
  // project's own table back before that.
  p.ws->SetBindings(p.host.get());
}

TEST(LangsvcStubs, ModuleStub) {
  Project p;
  auto s = p.snap();
  auto st = StubFor(s, "stub:vorn/input.vns");
  ASSERT_TRUE(st);
  EXPECT_EQ(lineOf(*st, 0), "// Library stub for vorn/input, generated from the engine bindings. Read-only.");
  EXPECT_EQ(lineOf(*st, 1), "// Ctrl+Click a declaration to open its native C++ source when it is known.");
  EXPECT_EQ(st->Lines.at(""), 2);
  EXPECT_EQ(lineOf(*st, 2), "package input");
  // Functions by name. The first declaration's documentation starts on line 4; an empty
  // example line is "//" and three spaces.
  EXPECT_EQ(lineOf(*st, 4), "// Axis reads two actions as one axis.");
  EXPECT_EQ(lineOf(*st, 5), "//");
  EXPECT_EQ(lineOf(*st, 6), "// Example:");
  EXPECT_EQ(lineOf(*st, 7), "//   a := input.Axis(\"left\", \"right\")");
  EXPECT_EQ(lineOf(*st, 8), "//   ");
  EXPECT_EQ(st->Lines.at("func:Axis"), 10);
  EXPECT_EQ(lineOf(*st, 10), "func Axis(negative string, string) float");
  const int pressed = st->Lines.at("func:Pressed");
  EXPECT_EQ(lineOf(*st, pressed - 1), "//   }");
  EXPECT_EQ(lineOf(*st, pressed), "func Pressed(action string) bool");
  EXPECT_EQ(st->Locs.at("func:Pressed"), "/proj/native/input/bind.cpp:42");
  // Constants are written without a native place, so the anchor has no entry at all.
  EXPECT_FALSE(st->Locs.contains("const:MaxPads"));
  const int dev = st->Lines.at("enum:Device");
  EXPECT_EQ(lineOf(*st, dev), "enum Device {");
  EXPECT_EQ(lineOf(*st, dev + 1), "\tKeyboard");
  EXPECT_EQ(lineOf(*st, dev + 3), "}");
  // The quotes inside the string value are escaped in the declaration.
  EXPECT_EQ(lineOf(*st, st->Lines.at("const:Label")), "const Label string = \"pad\\\"one\\\"\"");
  // An empty documentation line is a bare "//".
  EXPECT_EQ(lineOf(*st, st->Lines.at("const:MaxPads") - 2), "//");
  EXPECT_EQ(lineOf(*st, st->Lines.at("const:MaxPads") - 3), "// How many pads are read.");

  auto phys = StubFor(s, "vorn/physics");
  ASSERT_TRUE(phys);
  const int hit = phys->Lines.at("type:Hit");
  EXPECT_EQ(lineOf(*phys, hit - 1), "// Hit is what a cast found.");
  // The second field sits two lines below the anchor, and its type carries the package name even
  // inside that package's own stub.
  EXPECT_EQ(lineOf(*phys, hit + 2), "\tBody physics.Body");
  EXPECT_EQ(lineOf(*phys, phys->Lines.at("func:Cast")), "func Cast(Vec2, Vec2) physics.Hit");
}

TEST(LangsvcStubs, BuiltinStub) {
  Project p;
  auto st = StubFor(p.snap(), "vorn/builtin");
  ASSERT_TRUE(st);
  EXPECT_EQ(lineOf(*st, st->Lines.at("type:Vec2")), "type Vec2 struct { X, Y float }");
  EXPECT_EQ(lineOf(*st, st->Lines.at("type:Vec2") - 1), "// page Vec2");
  EXPECT_EQ(lineOf(*st, st->Lines.at("type:bool")), "type bool");
  EXPECT_EQ(lineOf(*st, st->Lines.at("func:append")), "func append(s []T, v T) []T");
  const int get = st->Lines.at("method:NodeRef.Get");
  EXPECT_EQ(lineOf(*st, get), "func (NodeRef) Get<Component>() ComponentRef<Component>");
  EXPECT_EQ(lineOf(*st, get - 1), "//   sr := node.Get<SpriteRenderer>()");
  const int ev = st->Lines.at("event:OnCollision");
  EXPECT_EQ(lineOf(*st, ev), "func OnCollision(other NodeRef, speed float)");
  // The event's own text is two lines up, since the general note about engine events fills the
  // line between.
  EXPECT_EQ(lineOf(*st, ev - 2), "// Called on contact.");
  EXPECT_EQ(lineOf(*st, st->Lines.at("method:Vec2.Length")), "func (Vec2) Length() float");
  EXPECT_EQ(lineOf(*st, st->Lines.at("method:NodeRef.Translate")), "func (NodeRef) Translate(by Vec2, time float)");
}

TEST(LangsvcStubs, ComponentsStub) {
  Project p;
  auto st = StubFor(p.snap(), "stub:engine/components.vns");
  ASSERT_TRUE(st);
  // Members are found by their own anchors inside the component block, and their comments are
  // indented with them.
  const int sr = st->Lines.at("component:engine.SpriteRenderer");
  EXPECT_EQ(lineOf(*st, sr - 1), "// Draws a sprite.");
  EXPECT_EQ(lineOf(*st, sr), "component engine.SpriteRenderer {");
  EXPECT_EQ(lineOf(*st, st->Lines.at("field:engine.SpriteRenderer.Visible") - 1), "\t// Whether it is drawn.");
  EXPECT_EQ(lineOf(*st, st->Lines.at("field:engine.SpriteRenderer.Frame")), "\tFrame int readonly");
  EXPECT_EQ(lineOf(*st, st->Lines.at("method:engine.SpriteRenderer.Play")), "\tfunc Play(clip string, speed float)");
  EXPECT_EQ(st->Locs.at("method:engine.SpriteRenderer.Play"), "/proj/native/render/sprite.cpp:9");
  EXPECT_TRUE(st->Lines.contains("component:extra.Health"));
}

}  // namespace vorn::script::langsvc::stubstest

namespace vorn::script::langsvc::stubstest {

// Checks that the stub headers, the fixed method texts and the completion details follow the
// language that is set.
TEST(LangsvcStubs, TextsOfTheServiceAreTranslated) {
  auto& bundle = i18n::Default();
  // The bundle outlives this test, so the old language has to return even when an ASSERT leaves
  // early; the destructor sees to that. The initialiser of back reads the language before it is
  // changed.
  struct restore {
    i18n::Bundle& b;
    std::string lang;
    ~restore() { b.SetLanguage(lang); }
  } back{bundle, bundle.Language()};
  bundle.SetLanguage("ru");
  Project p;
  auto s = p.snap();
  auto st = StubFor(s, "stub:vorn/builtin.vns");
  ASSERT_TRUE(st);
  EXPECT_EQ(lineOf(*st, 0),
            "// Заглушка библиотеки для встроенных типов, созданная по привязкам движка. Только для чтения.");
  // Going up from the declaration come the example line, its title, the separator and then the
  // description, four lines away.
  EXPECT_EQ(lineOf(*st, st->Lines.at("method:NodeRef.Has") - 4), "// Has сообщает, есть ли на узле компонент заданного типа.");
  auto comps = StubFor(s, "engine/components");
  EXPECT_EQ(lineOf(*comps, 1), "// Ctrl+щелчок по объявлению открывает его нативный исходник на C++, если он известен.");
  // Completion details: every snippet and the handler that does not fit.
  std::string text = fixture::kPlayer;
  text.insert(text.find("\t// OnHurt answers"), "\t^^\n");
  const uint32_t off = p.edit("scripts/player.vns", text);
  auto c = p.svc->complete(p.svc->Latest(), p.id("scripts/player.vns"), off);
  for (const auto& it : c.Items) {
    if (it.Kind != ItemSnippet) continue;
    // Russian letters in UTF-8 begin with byte D0 or D1, so finding either one shows translated
    // text without fixing its wording.
    EXPECT_NE(it.Detail.find_first_of("\xd0\xd1"), std::string::npos) << it.Label;  // Cyrillic
  }
  // Starts again from the fixture's text, so the first insertion is gone.
  text = fixture::kPlayer;
  text.insert(text.find("\t\tvar v Vec3"), "\t\tHurt.Connect(^^\n");
  const uint32_t conn = p.edit("scripts/player.vns", text);
  auto h = p.svc->complete(p.svc->Latest(), p.id("scripts/player.vns"), conn);
  ASSERT_EQ(h.Items.size(), 2u);
  // The second item is the handler whose parameters do not fit, and its detail quotes the signal's
  // signature.
  EXPECT_NE(h.Items[1].Detail.find("не подходит к signal Hurt(amount int)"), std::string::npos) << h.Items[1].Detail;
}

}  // namespace vorn::script::langsvc::stubstest
