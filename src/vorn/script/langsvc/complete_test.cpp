// Completion at every place the dispatch tells apart: members after "." of values,
// packages, coroutines, connections, signals, components and script references; type
// arguments of Get and GetScript; attributes and @export keys; Connect handlers; start
// and yield; plain names with their tiers; comments, strings and the typed prefix.
#include <gtest/gtest.h>

#include "vorn/script/langsvc/fixture_test.hpp"

namespace vorn::script::langsvc::completetest {

using fixture::find;
using fixture::labels;
using fixture::Project;

const std::string kPath = "scripts/player.vns";

// The player script with code (holding the caret "^^") inserted before the first
// occurrence of anchor.
std::string playerWith(std::string_view anchor, std::string_view code) {
  std::string s = fixture::kPlayer;
  size_t at = s.find(anchor);
  EXPECT_NE(at, std::string::npos) << anchor;
  s.insert(at, code);
  return s;
}

Completion completeIn(Project& p, const std::string& path, const std::string& text) {
  const uint32_t off = p.edit(path, text);
  return p.svc->complete(p.svc->Latest(), p.id(path), off);
}

Completion completeAt(Project& p, std::string_view anchor, std::string_view code) {
  return completeIn(p, kPath, playerWith(anchor, code));
}

const char* const kInUpdate = "\t\tvar v Vec3";

TEST(LangsvcComplete, MembersAfterADot) {
  Project p;
  struct Case {
    const char* code;
    const char* want;  // the labels in order
  } cases[] = {
      {"\t\tv.^^\n", ""},  // v is declared further down: not known here
      {"\t\tpos.^^\n", "X Y"},
      {"\t\tdash.^^\n", "Running Stop"},
      {"\t\tlink.^^\n", "Connected Disconnect"},
      {"\t\tHurt.^^\n", "Connect Emit"},
      {"\t\tsr.^^\n", "Finished Frame Visible"},
      {"\t\tnode.^^\n", "Get GetScript Has Position Translate"},
      {"\t\tinput.^^\n", "Axis Deadzone Device Label MaxPads Pressed"},
      {"\t\tcombat.^^\n", "Hit Kind Strike TestStrike"},  // helper is not exported
      {"\t\tcombat.Kind.^^\n", "Slash Stab"},
      {"\t\tbrain.^^\n", "Alert Calm Mood"},  // from another package: exported fields, signals, ordinary methods
      {"\t\th.^^\n", "Damage Point"},
      {"\t\thit.Body.^^\n", "Mass"},
      // The next line starts with a name: the tree has no node for the receiver.
      {"\t\tpos.^^\n\t\tpos = pos\n", "X Y"},
      {"\t\tHurt.^^\n\t\tpos = pos\n", "Connect Emit"},
      {"\t\tinput.^^\n\t\tpos = pos\n", "Axis Deadzone Device Label MaxPads Pressed"},
      {"\t\tSpeed.^^\n\t\tpos = pos\n", ""},
  };
  for (const auto& c : cases) {
    // pos, sr, h and hit are declared at the top of Update; insert after their lines.
    auto got = completeAt(p, kInUpdate, c.code);
    EXPECT_EQ(labels(got.Items), c.want) << c.code;
  }
  auto vec = completeAt(p, "\t\tSpeed = v.Z", "\t\tv.^^\n");
  ASSERT_EQ(labels(vec.Items), "X Y Z");
  EXPECT_EQ(vec.Items[0].Detail, "float");
  EXPECT_EQ(vec.Items[0].Kind, ItemField);

  auto sig = completeAt(p, kInUpdate, "\t\tHurt.^^\n");
  EXPECT_EQ(sig.Items[1].Detail, "Emit(amount int)");
  EXPECT_EQ(sig.Items[0].Detail, "Connect(handler func(amount int)) Connection");
  EXPECT_EQ(sig.Items[0].Doc, "page Connect");

  auto node = completeAt(p, kInUpdate, "\t\tnode.^^\n");
  const Item* tr = find(node.Items, "Translate");
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->Detail, "(by Vec2, time float)");
  EXPECT_EQ(tr->Doc, "Translate moves the node.");
  EXPECT_EQ(tr->Insert, "Translate(");
  EXPECT_EQ(find(node.Items, "Get")->Insert, "Get<");

  auto pkg = completeAt(p, kInUpdate, "\t\tinput.^^\n");
  const Item* pressed = find(pkg.Items, "Pressed");
  EXPECT_EQ(pressed->Detail, "(action string) bool");
  EXPECT_EQ(pressed->Doc, "Pressed reports whether the action is held.\n\nExample:\n  if input.Pressed(\"jump\") {\n  \tjump()\n  }");
  EXPECT_EQ(find(pkg.Items, "Label")->Detail, "string = \"pad\\\"one\\\"\"");
  EXPECT_EQ(find(pkg.Items, "Deadzone")->Detail, "float = 0.25");
  EXPECT_EQ(find(pkg.Items, "MaxPads")->Doc, "How many pads are read.\n\nAt most four.");
  EXPECT_EQ(find(pkg.Items, "Device")->Detail, "enum vorn/input.Device");

  auto comp = completeAt(p, kInUpdate, "\t\tsr.^^\n");
  EXPECT_EQ(find(comp.Items, "Visible")->Doc, "Whether it is drawn.");
  EXPECT_EQ(find(comp.Items, "Visible")->Kind, ItemProperty);
  EXPECT_EQ(find(comp.Items, "Finished")->Detail, "signal Finished()");
}

TEST(LangsvcComplete, ScriptReferencesShowPrivateMembersOnlyInTheirPackage) {
  Project p;
  const std::string path = "scripts/ai/brain.vns";
  std::string text = fixture::kBrain;
  text.insert(text.find("\t\tk := combat"), "\t\tvar other ScriptRef<Brain>\n\t\tother.^^\n");
  auto got = completeIn(p, path, text);
  EXPECT_EQ(labels(got.Items), "Alert Calm Mood secret think");
}

TEST(LangsvcComplete, TypeArgumentsOfGetAndGetScript) {
  Project p;
  auto comps = completeAt(p, kInUpdate, "\t\tnode.Get<^^\n");
  // Short names where they are unique, full names where they collide.
  EXPECT_EQ(labels(comps.Items), "Camera2D SpriteRenderer extra.Health game.Health");
  EXPECT_EQ(find(comps.Items, "SpriteRenderer")->Doc, "Draws a sprite.");
  EXPECT_EQ(find(comps.Items, "Camera2D")->Detail, "engine.Camera2D");
  auto scripts = completeAt(p, kInUpdate, "\t\tnode.GetScript<B^^\n");
  ASSERT_EQ(labels(scripts.Items), "Brain");
  EXPECT_EQ(scripts.Items[0].Insert, "Brain>()");
  EXPECT_EQ(scripts.Items[0].Detail, "game.ai.Brain");
  EXPECT_EQ(scripts.Items[0].Doc, "Brain decides.");
}

TEST(LangsvcComplete, AttributesAndExportKeys) {
  Project p;
  auto at = completeAt(p, "\tvar brain", "\t@^^\n");
  EXPECT_EQ(labels(at.Items), "export former hide pause");
  EXPECT_EQ(at.Items[0].Doc, "page @export");
  for (const char* code : {"\t@export(^^\n", "\t@export(min = 0, ^^\n", "\t@export(min = (1), ^^\n"}) {
    auto keys = completeAt(p, "\tvar brain", code);
    EXPECT_EQ(labels(keys.Items), "category display max min step tip unit") << code;
    EXPECT_EQ(find(keys.Items, "min")->Insert, "min=") << code;
  }
}

TEST(LangsvcComplete, ConnectOffersMatchingHandlersFirst) {
  Project p;
  auto got = completeAt(p, kInUpdate, "\t\tHurt.Connect(^^\n");
  // Life-cycle methods, coroutines and methods with a result are never handlers.
  ASSERT_EQ(labels(got.Items), "OnHurt OnHeal");
  EXPECT_EQ(got.Items[0].Detail, "func (Player) OnHurt(amount int)");
  EXPECT_EQ(got.Items[0].Doc, "OnHurt answers Hurt.");
  EXPECT_EQ(got.Items[1].Detail, "func (Player) OnHeal(amount float)   \xc2\xb7 does not match signal Hurt(amount int)");
  EXPECT_EQ(got.Items[0].Insert, "OnHurt");
}

TEST(LangsvcComplete, StartAndYield) {
  Project p;
  auto st = completeAt(p, kInUpdate, "\t\tstart ^^\n");
  ASSERT_EQ(labels(st.Items), "Dash");
  EXPECT_EQ(st.Items[0].Insert, "Dash(");
  EXPECT_EQ(st.Items[0].Detail, "func (Player) Dash(t float) coroutine");
  auto y = completeAt(p, "\t\tyield wait(t)", "\t\tyield ^^\n");
  EXPECT_EQ(labels(y.Items), "fixed frames wait waitUnscaled");
  EXPECT_EQ(find(y.Items, "wait")->Insert, "wait(${1:seconds})");
  EXPECT_EQ(find(y.Items, "wait")->Doc, "page yield wait");
}

TEST(LangsvcComplete, PlainNamesByTier) {
  Project p;
  // Inside a method: locals (later declarations first), parameters, the script's members,
  // package objects and imports, the universe, keywords; no declaration snippets.
  auto in = completeAt(p, kInUpdate, "\t\t^^\n");
  ASSERT_GE(in.Items.size(), 6u);
  EXPECT_EQ(labels({in.Items.begin(), in.Items.begin() + 6}), "dt h hit m pos sr");
  EXPECT_EQ(in.Items[6].rank, 1);
  for (const char* want : {"node", "Speed", "Dash", "MaxSpeed", "Player", "input", "combat", "float", "len", "if", "start"})
    EXPECT_NE(find(in.Items, want), nullptr) << want;
  EXPECT_EQ(find(in.Items, "v"), nullptr);  // declared after the caret
  EXPECT_EQ(find(in.Items, "signal")->Kind, ItemKeyword);
  EXPECT_EQ(find(in.Items, "Hurt"), nullptr);  // signals are not plain names here
  EXPECT_EQ(find(in.Items, "Speed")->Detail, "@export var Speed float = 4.5");
  EXPECT_EQ(find(in.Items, "Speed")->Doc, "Speed in units per second.");
  EXPECT_EQ(find(in.Items, "Ready")->Kind, ItemMethod);  // the declared method, not the snippet
  EXPECT_EQ(find(in.Items, "Ready")->Doc, "page Ready");
  EXPECT_EQ(find(in.Items, "input")->Detail, "import \"vorn/input\"");
  EXPECT_EQ(find(in.Items, "len")->Insert, "len(");

  // Between the methods of a script: the script-body snippets.
  auto body = completeAt(p, "\t// OnHurt answers", "\t^^\n");
  EXPECT_EQ(find(body.Items, "coroutine")->Kind, ItemSnippet);
  EXPECT_EQ(find(body.Items, "export")->Insert, "@export var ${1:Name} ${2:float}");
  EXPECT_EQ(find(body.Items, "Ready")->Kind, ItemMethod);  // the tier-1 method wins over the snippet
  EXPECT_EQ(find(body.Items, "script")->Kind, ItemKeyword);

  // At top level: the three top-level snippets.
  auto top = completeAt(p, "// MaxSpeed caps", "^^\n");
  EXPECT_EQ(find(top.Items, "script")->Kind, ItemSnippet);
  EXPECT_EQ(find(top.Items, "enum")->Insert, "enum $0 {\n}");
  EXPECT_EQ(find(top.Items, "node"), nullptr);
}

TEST(LangsvcComplete, PrefixOrdersExactCaseFirst) {
  Project p;
  const std::string base = "package combat\n\nfunc format() {\n}\n\nfunc use() {\n\tvar Format int = 1\n\tFormat = 2\n\t";
  auto upper = completeIn(p, "scripts/combat/x.vns", base + "For^^\n}\n");
  EXPECT_EQ(labels(upper.Items), "Format format for");
  EXPECT_EQ(upper.Prefix.End - upper.Prefix.Start, 3u);
  auto lower = completeIn(p, "scripts/combat/x.vns", base + "for^^\n}\n");
  EXPECT_EQ(labels(lower.Items), "format for Format");
  // A local hides a package function of the same name.
  auto same = completeIn(p, "scripts/combat/x.vns",
                         "package combat\n\nfunc val() int {\n\treturn 1\n}\n\nfunc use() {\n\tval := 2\n\tval = 3\n\tva^^\n}\n");
  ASSERT_EQ(labels(same.Items), "val var");
  EXPECT_EQ(same.Items[0].Kind, ItemVariable);
  // A reserved word is no prefix.
  auto go = completeIn(p, "scripts/combat/x.vns", base + "go^^\n}\n");
  EXPECT_EQ(go.Prefix.Start, go.Prefix.End);
  EXPECT_NE(find(go.Items, "Format"), nullptr);
}

TEST(LangsvcComplete, NothingInCommentsAndStrings) {
  Project p;
  struct Case {
    const char* code;
    bool items;
  } cases[] = {
      {"\t\t// note^^\n", false},  // at the end of a line comment
      {"\t\t^^// note\n", true},   // just before it
      {"\t\t/* a^^ */\n", false},
      {"\t\tx := \"ab^^\n", false},    // unterminated
      {"\t\tx := \"a^^b\"\n", false},  // inside
      {"\t\tx := \"ab\"^^\n", true},   // right after a terminated literal
  };
  for (const auto& c : cases) {
    auto got = completeAt(p, kInUpdate, c.code);
    EXPECT_EQ(!got.Items.empty(), c.items) << c.code;
  }
  // An offset past the text, or a file the snapshot did not parse.
  p.snap();
  auto past = p.svc->complete(p.svc->Latest(), p.id(kPath), 1u << 30);
  EXPECT_TRUE(past.Items.empty());
  EXPECT_EQ(past.Prefix, (source::Span{p.id(kPath), 1u << 30, 1u << 30}));
  EXPECT_TRUE(p.svc->complete(p.svc->Latest(), 999, 0).Items.empty());
}

TEST(LangsvcComplete, UniqueComponentMethod) {
  Project p;
  auto s = p.snap();
  auto play = uniqueCompMethod(*s, "Play");
  ASSERT_TRUE(play);
  EXPECT_EQ(play->comp->Name, "engine.SpriteRenderer");
  EXPECT_FALSE(uniqueCompMethod(*s, "Missing"));
}

}  // namespace vorn::script::langsvc::completetest
