/*
 * Checks that components, component sets, single values and presets survive the way through the
 * clipboard or through bytes, and that a paste arrives as one undoable step. Most tests share the
 * scene, document, history and clipboard that the Hub fixture sets up, and reach them through an
 * Env whose add hook counts its calls. They typically copy from node 1, paste onto a few others,
 * then look at field values, the history label and cursor, and the notices. State builds up within
 * a test, so earlier pastes and undos decide what later lines see. Plain-text parsing is tested
 * apart, without a scene.
 */
#include <gtest/gtest.h>

#include <map>

#include "vorn/editor/core/clipboard/fixture_test.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace clip_components_test {

using namespace clip_fixture;
namespace cmds = vorn::editor::core::history::commands;
using schema::Kind;
using schema::Value;

// GoogleTest builds a new fixture object for each test, so the hook counts start empty and cover
// that test alone.
class ClipComponents : public Hub {
 protected:
  // The editor's environment with an add hook that counts the nodes it ran on, per type.
  clip::Env env() {
    clip::Env e = clip::EnvOf(ed);
    // The hook has two stages: the outer call gets the type and returns the function that is later
    // run with a node. Only the inner one counts, so merely asking for a hook leaves the numbers
    // alone. The name is copied because the inner function can be called after the reference t has
    // gone out of scope.
    e.OnAdd = [this](const schema::TypeDescriptor& t, scene::Scene&) -> clip::Env::AddHook {
      std::string name = t.FullName;
      return [this, name](scene::Scene&, scene::NodeHandle) { ++hooked[name]; };
    };
    return e;
  }
  bool has(char c, const schema::TypeDescriptor& t) { return s().GetByType(node(c), t.ID) != nullptr; }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    // Only warnings are kept, so notices of other levels do not upset the counts in the tests.
    for (const auto& n : ed.Notices())
      if (n.Level == ctx::LevelWarning) out.push_back(n.Text);
    return out;
  }
  // Keyed by the type's full name. Reading a type whose hook has not run gives 0, since operator[]
  // creates the entry.
  std::map<std::string, int> hooked;
};

TEST_F(ClipComponents, ComponentPastedOntoThreeNodesIsOneStep) {
  const auto& T = Shared();
  clip::Env e = env();
  ASSERT_TRUE(e.CopyComponent(s(), stage::NodeOf('1'), T.body->ID));
  EXPECT_EQ(e.Peek(), clip::KindComponent);
  // The text form is the head, one line feed and the document; this pins the exact start that
  // other readers rely on.
  EXPECT_TRUE(board->Text().starts_with("vorn-component\nprefab version=1 {\n"));

  // Boss has a body already (its fields are set, its read-only tag kept); Enemy and World
  // lack one and get the required health first.
  const NodeID targets[] = {stage::NodeOf('2'), stage::NodeOf('5'), stage::NodeOf('4'), stage::NodeOf('9')};
  // Four targets are given but only three receive anything. Node 9 neither fails the paste nor
  // shows up in the hook count below.
  ASSERT_TRUE(e.PasteComponent(*doc, targets));
  // Two bodies, two required healths and the field edits on Boss together move the cursor by just
  // one.
  EXPECT_EQ(doc->History.Cursor(), 1);
  EXPECT_EQ(top(), "Paste clip.Body");
  for (char c : {'2', '5', '4'}) {
    SCOPED_TRACE(c);
    EXPECT_FLOAT_EQ(float(field(node(c), *T.body, "mass").F), 4.0f);
    EXPECT_TRUE(has(c, *T.health));
  }
  EXPECT_EQ(field(node('5'), *T.body, "tag").I, 5) << "read-only fields keep their value";
  EXPECT_EQ(field(node('2'), *T.body, "tag").I, 0) << "a new component starts from its default";
  EXPECT_EQ(field(node('2'), *T.health, "max").I, 100) << "required components take their defaults";
  // Boss already has a body, so the paste only sets its fields and does not come to the required
  // components. Its health keeps 60 rather than the default 100.
  EXPECT_EQ(field(node('5'), *T.health, "max").I, 60);
  // The two are Enemy and World. Boss is not counted, because setting fields on an existing
  // component is not an add.
  EXPECT_EQ(hooked["clip.Body"], 2) << "the add hook runs on the nodes that received the component";

  // A single undo has to remove the added body and the health that came with it, and also return
  // the mass on Boss from 4 to 1.
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_FALSE(has('2', *T.body));
  EXPECT_FALSE(has('2', *T.health));
  EXPECT_FALSE(has('4', *T.body));
  EXPECT_FLOAT_EQ(float(field(node('5'), *T.body, "mass").F), 1.0f);

  // The clipboard still holds the component here, so the refusal can only come from the empty node
  // list.
  auto none = e.PasteComponent(*doc, std::span<const NodeID>{});
  ASSERT_FALSE(none);
  EXPECT_EQ(edit_fixture::MsgOf(none.error()), "select the nodes to paste the component onto");
}

TEST_F(ClipComponents, SpacesAndRequirementsThatCannotBeMet) {
  const auto& T = Shared();
  clip::Env e = env();
  // A 2D-only component skips the 3D node without a word.
  ASSERT_TRUE(e.CopyComponent(s(), stage::NodeOf('1'), T.sprite->ID));
  const NodeID both[] = {stage::NodeOf('4'), stage::NodeOf('5')};
  ASSERT_TRUE(e.PasteComponent(*doc, both));
  EXPECT_TRUE(has('5', *T.sprite));
  EXPECT_FALSE(has('4', *T.sprite));
  EXPECT_TRUE(warnings().empty());
  // Takes the sprite off node 5 again, so that the second half can show it arriving as a
  // requirement of Aim.
  ASSERT_TRUE(doc->History.Undo());

  // Aim fits any node but needs a sprite, which the 3D node cannot carry: one warning
  // names that node, the other node still gets it.
  ASSERT_TRUE(doc->History.Exec(std::make_unique<cmds::Mutation>(
      "add", cmds::EnvFor(s()),
      vorn::scene::mutate::Tx{"add", {cmds::AddComp(s(), stage::NodeOf('1'), *T.aim, {})}})));
  // Node 1 serves as the source, and the step above gave it an Aim with default values just for
  // this copy.
  ASSERT_TRUE(e.CopyComponent(s(), stage::NodeOf('1'), T.aim->ID));
  ASSERT_TRUE(e.PasteComponent(*doc, both));
  auto w = warnings();
  // The list was empty after the sprite paste, so this one warning belongs to Aim alone. A wrong
  // space is passed over silently, while an unmet requirement is reported.
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].starts_with("World: ")) << w[0];
  EXPECT_TRUE(has('5', *T.aim));
  // The sprite was not in the payload; it was added to node 5 because Aim requires it.
  EXPECT_TRUE(has('5', *T.sprite));
  EXPECT_FALSE(has('4', *T.aim));
}

TEST_F(ClipComponents, ComponentPayloadsReadBack) {
  const auto& T = Shared();
  clip::Env e = env();
  // The transient field does not travel; every saved one does.
  static_cast<stage::Sprite*>(s().GetByType(node('3'), T.sprite->ID))->scratch = 9;
  auto bytes = e.EncodeComponent(s(), stage::NodeOf('3'), T.sprite->ID);
  ASSERT_TRUE(bytes) << bytes.error().Text();
  auto back = e.decodeComponent(*bytes);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->Type, T.sprite);
  // Each field has an entry, the transient one included, so the reader can count on a complete
  // list of values.
  ASSERT_EQ(back->Values.size(), T.sprite->Fields.size());
  // Collected by field name, so the checks do not depend on the order of the values.
  std::map<std::string, Value> by;
  for (const auto& v : back->Values) by[T.sprite->FieldByID(v.Field)->Name] = v.Value;
  EXPECT_EQ(by["order"].I, 4);
  // A reference to another node comes back with the same id, although the payload carries one
  // component and not the scene it points into.
  EXPECT_EQ(by["target"].Node, stage::NodeOf('1'));
  EXPECT_EQ(by["scratch"].F, 0.0) << "transient fields come back with the default";

  auto body = e.decodeComponent(*e.EncodeComponent(s(), stage::NodeOf('5'), T.body->ID));
  ASSERT_TRUE(body);
  // Index 1 relies on tag being the second field of the body type. The value travels, and it is
  // pasteInto that later skips it on an existing component.
  EXPECT_EQ(body->Values[1].Value.I, 5) << "read-only fields travel in the payload";

  // A 3D component travels on a 3D scratch node.
  auto mesh = e.EncodeComponent(s(), stage::NodeOf('4'), T.mesh->ID);
  EXPECT_FALSE(mesh) << "World has no mesh";
  ASSERT_TRUE(doc->History.Exec(std::make_unique<cmds::Mutation>(
      "add", cmds::EnvFor(s()), vorn::scene::mutate::Tx{"add", {cmds::AddComp(s(), stage::NodeOf('4'), *T.mesh, {})}})));
  mesh = e.EncodeComponent(s(), stage::NodeOf('4'), T.mesh->ID);
  ASSERT_TRUE(mesh) << mesh.error().Text();
  auto meshBack = e.decodeComponent(*mesh);
  ASSERT_TRUE(meshBack) << meshBack.error().Text();
  EXPECT_EQ(meshBack->Type, T.mesh);

  // Unknown types, empty and plain clipboards read as nothing.
  const std::string foreign =
      "prefab version=1 {\n  node \"" + stage::Hex('8') + "\" name=\"component\" {\n    component \"nope.Thing\" {}\n  }\n}\n";
  auto refused = e.decodeComponent(foreign);
  // The document is well formed and only its type is unknown. Decoding reports that as an error of
  // its own, while ReadComponent below turns the same text into an empty result.
  ASSERT_FALSE(refused);
  EXPECT_EQ(edit_fixture::MsgOf(refused.error()), "clipboard component type is not loaded in this editor");
  auto noNode = e.decodeComponent("prefab version=1 {}\n");
  ASSERT_FALSE(noNode);
  EXPECT_EQ(edit_fixture::MsgOf(noNode.error()), "the fragment holds no node");
  board->SetText("vorn-component\n" + foreign);
  EXPECT_FALSE(e.ReadComponent());
  board->SetText("");
  EXPECT_FALSE(e.ReadComponent());
  board->SetText("vorn-component\n" + *bytes);
  // SetText supplies no typed payload, so this goes through the head line of the text.
  ASSERT_TRUE(e.ReadComponent()) << "the plain-text form reads back";
  // The clipboard still holds a readable component. The refusal arises because a default Env has
  // no clipboard attached.
  auto pasteNone = clip::Env{}.PasteComponent(*doc, std::vector<NodeID>{stage::NodeOf('5')});
  EXPECT_EQ(edit_fixture::MsgOf(pasteNone.error()), "clipboard does not hold a component");
}

TEST_F(ClipComponents, PeekClassifiesByTypeThenByText) {
  clip::Env e = env();
  // want is what Peek should report; the two flags tell whether ReadComponent and readComponents
  // accept the same text.
  struct Case {
    std::string text;
    clip::Kind want;
    bool component, components;
  };
  const std::string doc1 = "prefab version=1 {\n  node \"" + stage::Hex('8') +
                           "\" name=\"component\" {\n    component \"stage.Health\" {}\n  }\n}\n";
  // Peek is more lenient than the readers: a head without its line feed, or with spaces before it,
  // still decides the kind but cannot be read. The two heads also have to be kept apart although
  // "vorn-component" is the start of "vorn-components".
  const Case cases[] = {
      {"", clip::KindNone, false, false},
      {"  \n\t", clip::KindNone, false, false},
      {"hello", clip::KindText, false, false},
      {"  prefab {", clip::KindFragment, false, false},
      {"vorn-component\n" + doc1, clip::KindComponent, true, false},
      {"vorn-component" + doc1, clip::KindComponent, false, false},  // no line feed after the head
      {"vorn-components\n" + doc1, clip::KindComponents, false, true},
      {"  vorn-components\n" + doc1, clip::KindComponents, false, false},  // the reader does not trim
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    board->SetText(c.text);
    EXPECT_EQ(e.Peek(), c.want);
    EXPECT_EQ(e.ReadComponent().has_value(), c.component);
    EXPECT_EQ(e.readComponents().has_value(), c.components);
  }
  const std::string bytes = "x";
  // The payload is a lone "x", which is no valid value. Peek still answers KindValue, so it goes
  // by the type offered and does not decode the content.
  board->SetData(clip::MimeValue, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), 1), "t");
  EXPECT_EQ(e.Peek(), clip::KindValue);
  EXPECT_EQ(clip::Env{}.Peek(), clip::KindNone) << "no clipboard";
}

TEST_F(ClipComponents, ValuesPasteByNameAndKindElseAsText) {
  const auto& T = Shared();
  clip::Env e = env();
  const schema::FieldDescriptor& order = *T.sprite->Field("order");
  // The text "12" deliberately differs from the real value 3, so each result below shows whether
  // the payload or the text was used.
  ASSERT_TRUE(e.CopyValue(s(), stage::NodeOf('1'), T.sprite->ID, order.ID, "12"));
  EXPECT_EQ(e.Peek(), clip::KindValue);
  Value v;
  ASSERT_TRUE(e.ReadValue(order, v));
  EXPECT_EQ(v.I, 3) << "the same name and kind take the copied value";
  ASSERT_TRUE(e.ReadValue(*T.health->Field("max"), v));
  EXPECT_EQ(v.I, 12) << "another name reads the text";
  // The names differ and "12" does not read as an asset, so both ways fail. The value left over
  // from the previous call is cleared to Invalid.
  EXPECT_FALSE(e.ReadValue(*T.sprite->Field("texture"), v));
  EXPECT_EQ(v.Kind, Kind::Invalid);

  // Asset kinds: empty on either side fits, two different kinds do not.
  ASSERT_TRUE(e.CopyValue(s(), stage::NodeOf('1'), T.sprite->ID, T.sprite->Field("texture")->ID, "tex"));
  // A copy of the descriptor, so changing its asset kind does not alter the shared one.
  schema::FieldDescriptor target = *T.sprite->Field("texture");
  EXPECT_TRUE(e.ReadValue(target, v));
  target.AssetKind = "";
  EXPECT_TRUE(e.ReadValue(target, v));
  target.AssetKind = "mesh";
  EXPECT_FALSE(e.ReadValue(target, v)) << "a texture is no mesh; the text does not read as an asset";
  // Same name, other kind: the text decides.
  schema::FieldDescriptor asFloat = order;
  asFloat.Kind = Kind::Float64;
  ASSERT_TRUE(e.CopyValue(s(), stage::NodeOf('1'), T.sprite->ID, order.ID, "1,5"));
  // The result is 1.5 from the text and not 3 from the payload, and it shows that a comma is read
  // as a decimal sign in a single number.
  ASSERT_TRUE(e.ReadValue(asFloat, v));
  EXPECT_EQ(v.F, 1.5);

  // 42 is used first as a field id and then as a type id. Each is refused with its own message.
  auto bad = e.CopyValue(s(), stage::NodeOf('1'), T.sprite->ID, 42, "x");
  EXPECT_EQ(edit_fixture::MsgOf(bad.error()), "unknown field");
  auto unknown = e.CopyValue(s(), stage::NodeOf('1'), 42, order.ID, "x");
  EXPECT_EQ(edit_fixture::MsgOf(unknown.error()), "component type is not registered");
  EXPECT_EQ(edit_fixture::MsgOf(clip::Env{}.CopyValue(s(), stage::NodeOf('1'), T.sprite->ID, order.ID, "x").error()),
            "clipboard is unavailable");
}

TEST(ClipText, PlainTextReadsForTheFieldKind) {
  const auto& T = Shared();
  const auto& sp = *T.sprite;
  struct Case {
    const char* field;
    std::string text;
    bool ok;
    Value want;
  };
  // Halves round away from zero for integers: 2.5 gives 3 and -2.5 gives -3. A comma is a decimal
  // sign for one number but a separator for a vector, so "1,5" is 1.5 for weight and {1, 5} for
  // offset. Too small becomes 0, as with 1e-400, while too large is refused, as with 1e400. The
  // alpha row expects 0.1 rounded to 32 bits, not the double 0.1.
  const Case cases[] = {
      {"visible", " TRUE ", true, Value{.Kind = Kind::Bool, .I = 1}},
      {"visible", "f", true, Value{.Kind = Kind::Bool, .I = 0}},
      {"visible", "yes", false, {}},
      {"order", "2.5", true, Value{.Kind = Kind::Int32, .I = 3}},
      {"order", "-2.5", true, Value{.Kind = Kind::Int32, .I = -3}},
      {"order", "2147483647", true, Value{.Kind = Kind::Int32, .I = 2147483647}},
      {"order", "3000000000", false, {}},  // does not fit 32 bits: refused, never wrapped
      {"order", "-2147483649", false, {}},
      {"big", "1e30", false, {}},
      {"big", "-9007199254740992", true, Value{.Kind = Kind::Int64, .I = -9007199254740992}},
      {"order", "nan", false, {}},
      {"weight", "inf", false, {}},
      {"weight", "1,5", true, Value{.Kind = Kind::Float64, .F = 1.5}},
      {"weight", "+2", true, Value{.Kind = Kind::Float64, .F = 2}},
      {"weight", "1e-400", true, Value{.Kind = Kind::Float64, .F = 0}},
      {"weight", "1e400", false, {}},
      {"alpha", "0.1", true, Value{.Kind = Kind::Float32, .F = double(0.1f)}},
      {"alpha", "1e300", false, {}},
      {"offset", "1,5", true, Value{.Kind = Kind::Vec2, .V = {1, 5}}},
      {"offset", " 2;\t-3 ", true, Value{.Kind = Kind::Vec2, .V = {2, -3}}},
      {"offset", "1 2 3", false, {}},
      {"label", "  hi there ", true, Value{.Kind = Kind::String, .S = "hi there"}},
      {"blend", "multiply", true, Value{.Kind = Kind::Enum, .I = 2}},
      {"blend", "Screen", false, {}},
      {"texture", "abc", false, {}},
      {"visible", "   ", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
    auto [v, ok] = clip::parseText(*sp.Field(c.field), c.text);
    ASSERT_EQ(ok, c.ok);
    // A refused row has no expected value, so only the flag is compared.
    if (!ok) continue;
    EXPECT_EQ(v.Kind, c.want.Kind);
    EXPECT_EQ(v.I, c.want.I);
    // Compared exactly, without a tolerance, so the table must give the stored double bit for bit.
    EXPECT_EQ(v.F, c.want.F);
    EXPECT_EQ(v.V.X, c.want.V.X);
    EXPECT_EQ(v.V.Y, c.want.V.Y);
    EXPECT_EQ(v.S, c.want.S);
  }
  auto [red, ok] = clip::parseText(*sp.Field("tint"), "#ff000080");
  ASSERT_TRUE(ok);
  // The last two hex digits are the alpha: 80 is 128 of 255, about 0.502.
  EXPECT_FLOAT_EQ(red.C.A, 128.0f / 255.0f);
}

TEST_F(ClipComponents, ComponentSetsPasteAsOneStep) {
  const auto& T = Shared();
  clip::Env e = env();
  // 42 belongs to no registered type and stands in the middle of the list, so the copy must go on
  // past it to reach Health.
  const schema::TypeID types[] = {T.sprite->ID, T.body->ID, 42, T.health->ID};
  ASSERT_TRUE(e.CopyComponents(s(), stage::NodeOf('1'), types));
  EXPECT_EQ(e.Peek(), clip::KindComponents);
  auto set = e.readComponents();
  ASSERT_TRUE(set);
  ASSERT_EQ(set->size(), 3u) << "the unregistered type is left out";
  EXPECT_EQ((*set)[0].Type, T.sprite);

  // Body comes before Health: its requirement adds Health with defaults, Health's own
  // entry then sets the copied values.
  const NodeID targets[] = {stage::NodeOf('2'), stage::NodeOf('5')};
  ASSERT_TRUE(e.PasteComponents(*doc, targets));
  EXPECT_EQ(doc->History.Cursor(), 1);
  EXPECT_EQ(top(), "Paste Components");
  EXPECT_EQ(field(node('2'), *T.health, "max").I, 40);
  // Boss had its own health with max 60, so here the entry overwrites an existing component, while
  // node 2 received a new one.
  EXPECT_EQ(field(node('5'), *T.health, "max").I, 40);
  EXPECT_TRUE(has('5', *T.sprite));
  // One undo reverses the whole set over both nodes, the additions as well as the overwritten 60.
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_FALSE(has('2', *T.health));
  EXPECT_FALSE(has('5', *T.sprite));
  EXPECT_EQ(field(node('5'), *T.health, "max").I, 60);

  auto empty = e.CopyComponents(s(), stage::NodeOf('1'), std::span<const schema::TypeID>{});
  EXPECT_EQ(edit_fixture::MsgOf(empty.error()), "the node has no components to copy");
  // The head is right and the document loads, but its only type is unknown. That leaves an empty
  // set, which counts as no components.
  board->SetText("vorn-components\nprefab version=1 {\n  node \"" + stage::Hex('8') +
                 "\" name=\"components\" {\n    component \"nope.Thing\" {}\n  }\n}\n");
  auto nothing = e.PasteComponents(*doc, targets);
  EXPECT_EQ(edit_fixture::MsgOf(nothing.error()), "clipboard does not hold components");
}

TEST_F(ClipComponents, ComponentAndScriptPresets) {
  const auto& T = Shared();
  clip::Env e = env();
  auto body = e.EncodeComponent(s(), stage::NodeOf('1'), T.body->ID);
  ASSERT_TRUE(body);
  const NodeID world[] = {stage::NodeOf('4')};
  // World has no body yet, so applying the preset adds one along with the health it requires, just
  // as a paste would.
  ASSERT_TRUE(e.ApplyComponentData(*doc, world, *body, "Apply Preset Heavy"));
  EXPECT_EQ(top(), "Apply Preset Heavy");
  EXPECT_TRUE(has('4', *T.health));
  EXPECT_FLOAT_EQ(float(field(node('4'), *T.body, "mass").F), 4.0f);

  // A script preset: attached enabled where missing, its properties set where present.
  schema::PropertyBag props;
  props.Set("speed", Value{.Kind = Kind::Float64, .F = 4});
  ASSERT_TRUE(doc->History.Exec(std::make_unique<cmds::AddScript>(stage::NodeOf('1'), "stage.Mover", props)));
  auto preset = e.EncodeScript(s(), stage::NodeOf('1'), "stage.Mover");
  ASSERT_TRUE(preset) << preset.error().Text();
  auto decoded = e.decodeScript(*preset);
  ASSERT_TRUE(decoded) << decoded.error().Text();
  EXPECT_EQ(decoded->first, "stage.Mover");
  const NodeID player[] = {stage::NodeOf('1')};
  // Raises the speed to 9 after the preset was taken at 4. Node 1 then has the script with another
  // value, so applying the preset must change it and undo must bring the 9 back.
  ASSERT_TRUE(doc->Props->Set(nullptr, player, T.mover->ID, T.mover->Field("speed")->ID,
                              Value{.Kind = Kind::Float64, .F = 9}));
  const NodeID both[] = {stage::NodeOf('1'), stage::NodeOf('5')};
  ASSERT_TRUE(e.ApplyScriptData(*doc, both, *preset, "Apply Preset Fast"));
  EXPECT_EQ(top(), "Apply Preset Fast");
  for (char c : {'1', '5'}) {
    SCOPED_TRACE(c);
    auto* sc = static_cast<scene::scriptcomp::ScriptComponent*>(s().GetByType(node(c), scene::scriptcomp::ScriptTypeID));
    ASSERT_NE(sc, nullptr);
    // Node 1 already had the script. Still one attachment means that its properties were set and
    // no second copy was attached.
    ASSERT_EQ(sc->Attachments->size(), 1u);
    EXPECT_TRUE((*sc->Attachments)[0].Enabled);
    EXPECT_EQ(field(node(c), *T.mover, "speed").F, 4.0);
  }
  // Both outcomes belong to one step: undo detaches the script from node 5 and resets the speed on
  // node 1.
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(s().GetByType(node('5'), scene::scriptcomp::ScriptTypeID), nullptr);
  EXPECT_EQ(field(node('1'), *T.mover, "speed").F, 9.0);

  auto missing = e.EncodeScript(s(), stage::NodeOf('2'), "stage.Mover");
  EXPECT_EQ(edit_fixture::MsgOf(missing.error()), "the node has no script stage.Mover");
  // No compiled type exists for this name. Attaching and encoding work with the name alone, and
  // only applying the preset needs the type.
  ASSERT_TRUE(doc->History.Exec(std::make_unique<cmds::AddScript>(stage::NodeOf('2'), "stage.Gone")));
  auto gone = e.EncodeScript(s(), stage::NodeOf('2'), "stage.Gone");
  ASSERT_TRUE(gone);
  // Noted before the refused call, so the comparison below shows that no history step was left
  // behind.
  const size_t entries = size_t(doc->History.Cursor());
  auto refused = e.ApplyScriptData(*doc, both, *gone, "Apply");
  EXPECT_EQ(edit_fixture::MsgOf(refused.error()), "script stage.Gone is not compiled, the preset cannot be applied");
  EXPECT_EQ(size_t(doc->History.Cursor()), entries);
  // The bytes of a component preset load without trouble but carry no attachment, so the script
  // reader has to refuse them itself.
  auto noScript = e.decodeScript(*body);
  EXPECT_EQ(edit_fixture::MsgOf(noScript.error()), "the preset holds no script");
}

TEST_F(ClipComponents, EditorPasteDispatchesComponentPayloads) {
  const auto& T = Shared();
  clip::Env e = env();
  ASSERT_TRUE(e.CopyComponent(s(), stage::NodeOf('1'), T.sprite->ID));
  ed.Select({});
  // With nothing selected the call still succeeds; the refusal reaches the user as a notice
  // instead of an error.
  ASSERT_TRUE(clip::Paste(ed));
  EXPECT_EQ(ed.Notices().back().Text, "Select the nodes to paste the component onto");
  select({'5'});
  ASSERT_TRUE(clip::Paste(ed));
  EXPECT_TRUE(has('5', *T.sprite));
  const schema::TypeID types[] = {T.body->ID};
  ASSERT_TRUE(e.CopyComponents(s(), stage::NodeOf('1'), types));
  // The selection is still node 5, so the set is added to the node that received the sprite a
  // moment ago.
  ASSERT_TRUE(clip::Paste(ed));
  EXPECT_EQ(top(), "Paste Components");
  EXPECT_FLOAT_EQ(float(field(node('5'), *T.body, "mass").F), 4.0f);
  ASSERT_TRUE(e.CopyValue(s(), stage::NodeOf('1'), T.sprite->ID, T.sprite->Field("order")->ID, "3"));
  // A copied field value has no meaning for the scene as a whole. Paste again returns success and
  // explains itself in a notice.
  ASSERT_TRUE(clip::Paste(ed));
  EXPECT_EQ(ed.Notices().back().Text, "The clipboard holds nothing that can be pasted into the scene");
}

}  // namespace clip_components_test
