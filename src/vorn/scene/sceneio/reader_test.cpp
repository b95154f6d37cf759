/*
 * Writes small scene documents as text, loads them and compares the resulting scene, the warnings
 * and the error text with what the reader's rules call for. The text goes in through Load,
 * LoadParsed, LoadInto or LoadSpending, which share one loading routine but differ in when nodes
 * are built: a whole document read from bytes is built while it is parsed, a fragment only after
 * its text has parsed. References to nodes are settled after the last node is read, so their
 * results and errors come later than those of other fields. Expected messages are compared in full
 * and in order, so rewording one in the reader breaks tests here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace stage {
namespace reader_cases {

using H = scene::NodeHandle;

std::string doc(std::string_view body, std::string_view head = "scene version=1") {
  return std::string(head) + " {\n" + std::string(body) + "}\n";
}

// Gives the first node under the root. Documents with several top-level nodes use it too and reach
// the others from there with NextSibling.
H only(scene::Scene& s) { return s.FirstChild(s.Root()); }

// A missing version counts as 1, and 1.9 loads as 1 without a warning. The string "1" is no number
// and reads as 0, so that document is migrated and says so. Version -1 is also below 1 and goes to
// Migrate, which has no step starting there and fails the load.
TEST(Reader, VersionAndHeadRules) {
  struct Case {
    std::string text;
    std::string err;   // expected error text, or empty
    std::string warn;  // expected first warning, or empty
  } cases[] = {
      {"scene {}\n", "", ""},
      {"scene version=1.9 {}\n", "", ""},
      {"prefab version=1 {}\n", "", ""},
      {"scene version=\"1\" {}\n", "", "document was migrated from version 0"},
      {"scene version=0 {}\n", "", "document was migrated from version 0"},
      {"scene version=2 {}\n",
       "sceneio.version: document was written by a newer engine path=test.vnscene version=2 supported=1", ""},
      {"scene version=-1 {}\n", "sceneio.migrate: no migration for this version from=-1 to=0", ""},
      {"level version=1 {}\n", "sceneio.parse: unexpected document root path=test.vnscene head=level", ""},
  };
  // Load meets the head through its streaming sink, which stops at a version below 1 so that the
  // text is parsed again as a whole tree and migrated. LoadParsed hands its tree straight to
  // acceptDocument. Both have to end with the same error, scene and first warning.
  for (const auto& c : cases) {
    auto r = sceneio::Load(c.text, "test.vnscene", Shared().types, nullptr, {}, nullptr);
    EXPECT_EQ(r.Err ? r.Err.Text() : "", c.err) << c.text;
    // A scene is returned exactly when no error is expected: a failed load gives null, never a
    // partly built scene.
    EXPECT_EQ(r.Scene == nullptr, !c.err.empty()) << c.text;
    EXPECT_EQ(r.Report.Warnings.empty() ? "" : r.Report.Warnings[0].Msg, c.warn) << c.text;
    // A tree parsed beforehand goes through the same rules.
    auto tree = vt::Parse(c.text, "test.vnscene");
    ASSERT_TRUE(tree) << c.text;
    auto t = sceneio::LoadParsed(std::move(*tree), "test.vnscene", Shared().types, nullptr, {}, nullptr);
    EXPECT_EQ(t.Err ? t.Err.Text() : "", c.err) << c.text;
    EXPECT_EQ(t.Scene == nullptr, !c.err.empty()) << c.text;
    EXPECT_EQ(t.Report.Warnings.empty() ? "" : t.Report.Warnings[0].Msg, c.warn) << c.text;
  }
  auto bad = sceneio::Load("scene {", "x", Shared().types, nullptr, {}, nullptr);
  ASSERT_TRUE(bad.Err);
  EXPECT_TRUE(bad.Err.Text().starts_with("sceneio.parse: cannot parse the document: x:1:")) << bad.Err.Text();
  // A whole scene is built while its text is read: a fault after some nodes fails the
  // load the same way, and a fragment with such a fault leaves the scene it went into as
  // it was.
  const std::string cut = doc("  node name=\"A\" { }\n  node name=\"B\" { x= }\n");
  auto late = sceneio::Load(cut, "x", Shared().types, nullptr, {}, nullptr);
  ASSERT_TRUE(late.Err);
  EXPECT_EQ(late.Scene, nullptr);
  EXPECT_TRUE(late.Err.Text().starts_with("sceneio.parse: cannot parse the document: x:3:")) << late.Err.Text();
  auto s = Shared().NewScene();
  s->Flush();
  // A zero parent stands for the root. The fragment is parsed in full before its first node is
  // loaded, so A, which comes before the fault, must not be found under the root afterwards.
  auto into = sceneio::LoadInto(*s, {}, cut, "x", {}, nullptr);
  ASSERT_TRUE(into.Err);
  EXPECT_TRUE(s->Child(s->Root(), "A").IsZero());
}

// Version 0 documents write pos where version 1 has position. The inner node gives both, and the
// migrated value [3, 4] replaces the [9, 9] written as position.
TEST(Reader, MigrationMovesPosIntoPositionAtAnyDepth) {
  auto r = LoadKept(doc("  node \"" + Hex('1') + "\" {\n    transform { pos=[1, 2] }\n"
                        "    node \"" + Hex('2') + "\" {\n      transform { position=[9, 9] pos=[3, 4] }\n    }\n  }\n",
                        "scene version=0"));
  const H a = only(*r.Scene);
  EXPECT_EQ(r.Scene->Local(a).Position, (mathx::Vec2{1, 2}));
  EXPECT_EQ(r.Scene->Local(r.Scene->FirstChild(a)).Position, (mathx::Vec2{3, 4}));

  // Migrate is called directly here, with the versions as arguments: the root carries no version
  // attribute, and the call leaves it with version=1.
  vt::Node root = *vt::Parse("scene { transform3d { pos=[1, 2, 3] } }", "m");
  ASSERT_TRUE(sceneio::Migrate(root, 0, 1));
  EXPECT_EQ(root.Attr("version")->Int(), 1);
  EXPECT_TRUE(root.Blocks[0].Field("pos"));  // only 2D transforms change
  EXPECT_EQ(sceneio::Migrate(root, 1, 0).error().Text(), "sceneio.migrate: cannot migrate backwards from=1 to=0");
}

TEST(Reader, NodeAttributesAndTransforms) {
  auto r = LoadKept(doc("  node \"" + Hex('a') + "\" name=asset(\"" + Hex('b') +
                        "\") enabled=1 layers=2.9 odd=5 {\n"
                        "    transform { position=[1, 2, 3] rotation=0.5 }\n"
                        "    transform3d { position=[1, 2, 3] }\n"
                        "    sound { }\n"
                        "  }\n"
                        "  node space=\"3d\" {\n    transform { position=[1, 1] }\n"
                        "    transform3d { rotation=[0, 1, 0, 0] scale=[2, 2] }\n  }\n"
                        "  node space=\"4d\" { }\n"
                        "  light { }\n",
                        "scene version=1 space=\"3d\""));
  scene::Scene& s = *r.Scene;
  const H a = only(s);
  EXPECT_EQ(s.ID(a).String(), Hex('a'));
  EXPECT_EQ(s.Name(a), Hex('b'));
  EXPECT_FALSE(s.Enabled(a));  // an integer is no boolean
  EXPECT_EQ(s.Layers(a), 2u);
  EXPECT_EQ(s.Space(a), scene::Space::TwoD);  // no space attribute means 2D in a 3D document
  EXPECT_EQ(s.Local(a).Position, (mathx::Vec2{0, 0}));  // wrong length: the default
  EXPECT_EQ(s.Local(a).Rotation, 0.5f);
  EXPECT_EQ(s.Local(a).Scale, (mathx::Vec2{1, 1}));
  const H b = s.NextSibling(a);
  EXPECT_EQ(s.Name(b), "Node");
  EXPECT_EQ(s.Space(b), scene::Space::ThreeD);
  EXPECT_EQ(s.Local3D(b).Rotation, (mathx::Quat{0, 1, 0, 0}));
  EXPECT_EQ(s.Local3D(b).Scale, (mathx::Vec3{1, 1, 1}));
  EXPECT_EQ(s.DefaultSpace(), scene::Space::ThreeD);
  // The warnings come in document order. The light block directly under the root adds none,
  // because root blocks other than nodes are skipped silently, while the sound block inside a node
  // is reported as unknown.
  EXPECT_EQ(Messages(r.Report),
            (std::vector<std::string>{"transform position cannot be read as finite numbers, the default is used",
                                      "3d transform on a 2d node is ignored", "unknown block sound",
                                      "2d transform on a 3d node is ignored",
                                      "transform scale cannot be read as finite numbers, the default is used",
                                      "unknown node space 4d, loading as 2d"}));
  EXPECT_EQ(r.Report.Warnings[0].Pos.Line, 3);
  EXPECT_EQ(r.Report.Warnings[1].Pos.Line, 4);

  // The same unknown space that loads as 2d with a warning ends the load under Strict.
  auto strict = sceneio::Load(doc("  node space=\"4d\" { }\n"), "p", Shared().types, nullptr, {.Strict = true}, nullptr);
  EXPECT_EQ(strict.Err.Text(), "sceneio.parse: unknown node space path=p space=4d");
}

// Values a transform cannot hold keep the field's default, and the load says so where
// the field stands: a NaN would spread to every world transform below. (The text format
// has no infinities, and numbers it cannot hold fail the parse.)
TEST(Reader, NonFiniteTransformNumbersKeepTheDefaultWithAWarning) {
  struct tc {
    std::string field;
    bool threeD;
  };
  // One bad number refuses the whole field: position=[1, 2, NaN] leaves (0, 0, 0), not (1, 2, 0).
  // Each row breaks one field, so the other two must stay at the identity, whose 3D rotation is
  // (0, 0, 0, 1).
  for (const tc& c : std::vector<tc>{
           {"position=[NaN, 1]", false},
           {"rotation=NaN", false},
           {"rotation=\"half\"", false},
           {"scale=[NaN, NaN]", false},
           {"position=[1, 2, NaN]", true},
           {"rotation=[0, 0, 0, NaN]", true},
           {"scale=[NaN, 1, 1]", true},
       }) {
    const std::string block = c.threeD ? "transform3d" : "transform";
    auto r = LoadKept(doc(std::string("  node") + (c.threeD ? " space=\"3d\"" : "") + " {\n    " + block + " {\n      " +
                          c.field + "\n    }\n  }\n"));
    ASSERT_TRUE(r.Scene) << c.field << r.Err.Text();
    scene::Scene& s = *r.Scene;
    const H n = only(s);
    if (c.threeD) {
      const auto t = s.Local3D(n);
      EXPECT_EQ(t.Position, (mathx::Vec3{0, 0, 0})) << c.field;
      EXPECT_EQ(t.Rotation, (mathx::Quat{0, 0, 0, 1})) << c.field;
      EXPECT_EQ(t.Scale, (mathx::Vec3{1, 1, 1})) << c.field;
    } else {
      const auto t = s.Local(n);
      EXPECT_EQ(t.Position, (mathx::Vec2{0, 0})) << c.field;
      EXPECT_EQ(t.Rotation, 0.0f) << c.field;
      EXPECT_EQ(t.Scale, (mathx::Vec2{1, 1})) << c.field;
    }
    ASSERT_EQ(r.Report.Warnings.size(), 1u) << c.field;
    // The part before '=' is the field's name, so scale=[NaN, 1, 1] must give a message starting
    // with "transform scale".
    EXPECT_TRUE(r.Report.Warnings[0].Msg.starts_with("transform " + c.field.substr(0, c.field.find('=')) +
                                                     " cannot be read as finite numbers"))
        << r.Report.Warnings[0].Msg;
    EXPECT_EQ(r.Report.Warnings[0].Pos.Line, 4) << c.field;
  }
}

// The document has a reference to a later node, one to the node itself, one to an id found
// nowhere, a repeated id and a label that is no id. Loaded with and without KeepIDs, and then with
// Strict, it shows how each is settled.
TEST(Reader, IdentitiesAndReferences) {
  const std::string text = doc("  node \"" + Hex('1') + "\" name=\"A\" {\n"
                               "    component \"stage.Sprite\" { target=node(\"" + Hex('2') + "\") links=[node(\"" +
                               Hex('1') + "\"), node(\"" + Hex('9') + "\")] }\n  }\n"
                               "  node \"" + Hex('2') + "\" name=\"B\" { }\n"
                               "  node \"" + Hex('1') + "\" name=\"A again\" enabled=false { }\n"
                               "  node \"nothex\" name=\"C\" { }\n");
  // Kept ids: the duplicate identity applies to the first node.
  auto kept = LoadKept(text);
  scene::Scene& s = *kept.Scene;
  const H a = only(s);
  // Four node objects make three nodes: the second object with id 1 lands on A. Its enabled=false
  // is applied there, but its name is not, since creating a node under an id already in the scene
  // gives back the existing node unchanged.
  EXPECT_EQ(s.ChildCount(s.Root()), 3);
  EXPECT_FALSE(s.Enabled(a));
  EXPECT_EQ(s.Name(a), "A");
  const Sprite* sp = scene::Get<Sprite>(s, a);
  EXPECT_EQ(sp->target.ID.String(), Hex('2'));
  ASSERT_EQ(sp->links.size(), 2u);
  EXPECT_EQ(sp->links[1].ID.String(), Hex('9'));  // resolves nowhere: kept as written
  // A reference that resolves nowhere goes to the Unresolved list and not among the warnings. The
  // record names the component type and the field, here links, without the place in the list.
  ASSERT_EQ(kept.Report.Unresolved.size(), 1u);
  EXPECT_EQ(kept.Report.Unresolved[0].Target.String(), Hex('9'));
  EXPECT_EQ(kept.Report.Unresolved[0].Type, "stage.Sprite");
  EXPECT_EQ(kept.Report.Unresolved[0].Field, "links");
  EXPECT_EQ(Messages(kept.Report),
            (std::vector<std::string>{"duplicate node id " + Hex('1') + ", applied to the earlier node of that id",
                                      "malformed node id, generating a new one"}));
  EXPECT_EQ(kept.Report.Warnings[0].Pos.Line, 6);

  // New ids: references between the document's nodes follow them; no warning for the
  // malformed id.
  auto fresh = sceneio::Load(text, "t", Shared().types, nullptr, {}, nullptr);
  ASSERT_FALSE(fresh.Err);
  scene::Scene& f = *fresh.Scene;
  const H fa = only(f);
  EXPECT_NE(f.ID(fa).String(), Hex('1'));
  const Sprite* fs = scene::Get<Sprite>(f, fa);
  // The component is read before B exists. Its references wait until the whole document is loaded
  // and are then mapped from the written id to the id B was given.
  EXPECT_EQ(fs->target.ID, f.ID(f.NextSibling(fa)));
  // Without kept ids both objects with id 1 become nodes, so the order is A, B, A again, C. The
  // second one overwrites the first in the map from written ids to nodes, and so a reference to id
  // 1 leads to it, even from inside A.
  EXPECT_EQ(fs->links[0].ID, f.ID(f.NextSibling(f.NextSibling(fa))));  // the later node of that id
  EXPECT_TRUE(fresh.Report.Warnings.empty());

  // Without KeepIDs the malformed label is ignored even under Strict, so the load gets as far as
  // settling references and fails on id 9.
  auto strict = sceneio::Load(text, "t", Shared().types, nullptr, {.Strict = true}, nullptr);
  EXPECT_EQ(strict.Err.Text(), "sceneio.strict: node reference does not resolve path=t field=stage.Sprite.links target=" +
                                   Hex('9'));
  // With KeepIDs the malformed label fails as soon as its node is opened, before any reference is
  // settled. The repeated id ahead of it is a warning under Strict too, so it does not end the
  // load first.
  auto strictIDs = sceneio::Load(text, "t", Shared().types, nullptr, {.Strict = true, .KeepIDs = true}, nullptr);
  EXPECT_TRUE(strictIDs.Err.Text().starts_with("sceneio.parse: malformed node id path=t: ids.bad_format"))
      << strictIDs.Err.Text();
}

// The id {0, 5} is written as 31 zeros and a 5. The fragment's first object carries it, so with
// KeepIDs it is applied to the node that already exists, and only the second object makes a new
// one.
TEST(Reader, LoadIntoAnExistingSceneAndItsFailures) {
  auto s = Shared().NewScene();
  const H outside = s->CreateWithID({}, "Outside", ids::NodeID{0, 5});
  const H parent = s->Create({}, "Parent");
  s->Flush();
  const std::string frag =
      doc("  node \"" + std::string(31, '0') + "5\" name=\"Renamed\" layers=4 { }\n"
          "  node name=\"New\" {\n    component \"stage.Sprite\" { target=node(\"" + std::string(31, '0') + "5\") }\n  }\n",
          "prefab version=1 space=\"3d\"");
  auto r = sceneio::LoadInto(*s, parent, frag, "fragment", {.KeepIDs = true}, nullptr);
  ASSERT_FALSE(r.Err) << r.Err.Text();
  // Created lists the node of each object loaded, in document order, and that includes an existing
  // node an object was applied to.
  ASSERT_EQ(r.Created.size(), 2u);
  EXPECT_EQ(r.Created[0], outside);  // the existing node took the object
  EXPECT_EQ(s->Name(outside), "Outside");
  EXPECT_EQ(s->Layers(outside), 4u);
  EXPECT_EQ(s->Parent(r.Created[1]), parent);
  EXPECT_EQ(scene::Get<Sprite>(*s, r.Created[1])->target.ID, s->ID(outside));  // outside the document: kept
  EXPECT_TRUE(r.Report.Unresolved.empty());
  EXPECT_EQ(s->DefaultSpace(), scene::Space::TwoD);  // the root's space is not read

  // A 3D node under a 2D parent: the nodes made before stay.
  auto bad = sceneio::LoadInto(*s, parent, doc("  node name=\"Ok\" { }\n  node name=\"Cube\" space=\"3d\" { }\n"),
                               "fragment", {}, nullptr);
  ASSERT_TRUE(bad.Err);
  EXPECT_TRUE(bad.Err.Text().starts_with("sceneio.parse: node cannot be placed under its parent path=fragment "
                                         "node=Cube line=3: scene.space_mismatch"))
      << bad.Err.Text();
  // The list is handed over only at the end of a successful load. A caller that has to undo a
  // failed fragment cannot take its nodes from here, although Ok is already under the parent.
  EXPECT_TRUE(bad.Created.empty());
  EXPECT_FALSE(s->Child(parent, "Ok").IsZero());
}

// stage.OldSprite is a former name of stage.Sprite, and layer a former name of its field order.
// mod.Thing is registered nowhere, and a stage.Mesh on a 2D node is still added but warned about.
TEST(Reader, ComponentsFieldsAndUnknownTypes) {
  const std::string text =
      doc("  node \"" + Hex('1') + "\" {\n"
          "    component \"stage.OldSprite\" version=3 { layer=2 alpha=\"x\" nope=1 blend=Loud }\n"
          "    component \"stage.Health\" { max=7 }\n"
          "    component \"stage.Health\" { regen=2 }\n"
          "    component \"mod.Thing\" version=4 extra=1 {\n      a=1\n      b=[1, 2]\n      sub { c=3 }\n    }\n"
          "    component \"stage.Mesh\" { }\n"
          "  }\n");
  auto r = LoadKept(text);
  scene::Scene& s = *r.Scene;
  const H n = only(s);
  const Sprite* sp = scene::Get<Sprite>(s, n);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->order, 2);  // a former field name
  EXPECT_EQ(sp->blend, Blend::Normal);
  const Health* h = scene::Get<Health>(s, n);
  // For every component object loadComponent copies the type's default over the record before it
  // sets fields. The max=7 of the first stage.Health object is therefore lost, not merged with the
  // regen=2 of the second.
  EXPECT_EQ(h->max, 100);  // the second object refilled the default
  EXPECT_EQ(h->regen, 2.0f);
  // An unknown type is listed by name in Unknown and adds no warning. The text alpha="x" leaves no
  // message either.
  EXPECT_EQ(r.Report.Unknown, std::vector<std::string>{"mod.Thing"});
  EXPECT_EQ(Messages(r.Report), (std::vector<std::string>{
                                    "unknown field stage.OldSprite.nope",
                                    "sceneio.parse: unknown enum value Loud for field blend",
                                    "component stage.Mesh expects a 3d node",
                                }));
  // The unknown component comes back unchanged after the others, under current names.
  const std::string out = sceneio::Save(s);
  EXPECT_NE(out.find("    component \"stage.Sprite\" version=1 {\n      visible=false\n      order=2\n"),
            std::string::npos)
      << out;
  // The fields, the nested block and the version of the unknown component survive the save. Its
  // extra=1 does not, because storeUnknown keeps the label, version, fields and blocks but no
  // other attribute.
  EXPECT_NE(out.find("    component \"mod.Thing\" version=4 {\n      a=1\n      b=[1, 2]\n      sub {\n        c=3\n"
                     "      }\n    }\n  }\n"),
            std::string::npos)
      << out;

  // Strict turns the refused value of blend into the load's error. The unknown field nope stands
  // before it and does not end the load, as unknown fields are warnings in either mode.
  auto strict = sceneio::Load(text, "t", Shared().types, nullptr, {.Strict = true, .KeepIDs = true}, nullptr);
  EXPECT_EQ(strict.Err.Text(), "sceneio.parse: unknown enum value Loud for field blend");
  auto strictUnknown = sceneio::Load(doc("  node { component \"mod.Thing\" { } }\n"), "t", Shared().types, nullptr,
                                     {.Strict = true}, nullptr);
  EXPECT_EQ(strictUnknown.Err.Text(), "sceneio.strict: unknown component type path=t type=mod.Thing");
}

// Fields are found by name whatever their order: declaration order with gaps, far jumps
// both ways, a former name, a field given twice (the last wins) and an unknown one.
TEST(Reader, FieldsInAnyOrderLandOnTheirFields) {
  // declaredNear compares a name with the next four declared fields and looks it up by name when
  // none matches, then goes on after the field it found. The jumps here force both ways. layer is
  // found only by the lookup, which knows former names, and nope leaves the place unchanged, so
  // the fields after it are still found.
  const std::string text = doc("  node \"" + Hex('1') + "\" {\n"
                               "    component \"stage.Sprite\" { visible=true big=5 label=\"far\" alpha=0.5 "
                               "hidden=3 layer=9 region=[1, 2, 3, 4] nope=1 weight=2.5 big=6 }\n"
                               "  }\n");
  auto r = LoadKept(text);
  const Sprite* sp = scene::Get<Sprite>(*r.Scene, only(*r.Scene));
  ASSERT_NE(sp, nullptr);
  EXPECT_TRUE(sp->visible);
  EXPECT_EQ(sp->big, 6);
  EXPECT_EQ(sp->label, "far");
  EXPECT_EQ(sp->alpha, 0.5f);
  EXPECT_EQ(sp->hidden, 3);
  EXPECT_EQ(sp->order, 9);
  EXPECT_EQ(sp->region, (mathx::Rect{1, 2, 3, 4}));
  EXPECT_EQ(sp->weight, 2.5);
  EXPECT_EQ(Messages(r.Report), std::vector<std::string>{"unknown field stage.Sprite.nope"});
}

// 4294967297 is 2^32 + 1 and would become 1 if it were cut to 32 bits, so an order of 0 shows that
// it was refused and not wrapped. 1e39 is above the largest float, about 3.4e38, and 1e30 above
// the largest int64, about 9.2e18. Each refusal is a warning and the next field is still read.
TEST(Reader, ValuesThatDoNotFitAreRefusedWithTheFieldNamed) {
  auto r = LoadKept(doc("  node {\n    component \"stage.Sprite\" { order=4294967297 alpha=1e39 big=1e30 }\n  }\n"));
  const Sprite* sp = scene::Get<Sprite>(*r.Scene, only(*r.Scene));
  EXPECT_EQ(sp->order, 0);
  EXPECT_EQ(sp->alpha, 0.0f);
  EXPECT_EQ(sp->big, 0);
  EXPECT_EQ(Messages(r.Report),
            (std::vector<std::string>{
                "schema.bad_value: value does not fit the field field=order value=4294967297 want=int32",
                "schema.bad_value: value does not fit the field field=alpha value=1e+39 want=float32",
                "schema.bad_value: value does not fit the field field=big value=1e+30 want=int64",
            }));
}

TEST(Reader, DeferredValueIntoAReadOnlyFieldIsAWarning) {
  auto r = LoadKept(doc("  node \"" + Hex('1') + "\" {\n    component \"stage.Sprite\" { locked=node(\"" + Hex('1') +
                        "\") }\n  }\n"));
  EXPECT_TRUE(scene::Get<Sprite>(*r.Scene, only(*r.Scene))->locked.ID.IsZero());
  ASSERT_EQ(r.Report.Warnings.size(), 1u);
  EXPECT_EQ(r.Report.Warnings[0].Msg, "scene.read_only: field is read-only field=locked");
  EXPECT_EQ(r.Report.Warnings[0].Pos.Line, 0);
}

// The resolver knows only asset 3. In the record for asset 4, Type is the kind of asset wanted,
// not the component's type as it is for an unresolved node reference.
TEST(Reader, AssetReferencesAreCheckedWithTheResolver) {
  Assets assets;
  assets.textures.insert(Asset('3'));
  const std::string text = doc("  node {\n    component \"stage.Sprite\" { texture=asset(\"" + Hex('3') + "\") }\n  }\n"
                               "  node {\n    component \"stage.Sprite\" { texture=asset(\"" + Hex('4') + "\") }\n  }\n");
  auto r = sceneio::Load(text, "t", Shared().types, &assets, {}, nullptr);
  ASSERT_FALSE(r.Err);
  ASSERT_EQ(r.Report.Unresolved.size(), 1u);
  EXPECT_EQ(r.Report.Unresolved[0].Asset, Asset('4'));
  EXPECT_EQ(r.Report.Unresolved[0].Type, "texture");
  EXPECT_EQ(r.Report.Unresolved[0].Field, "texture");
  // The reference is kept either way; without a resolver nothing is checked.
  const scene::NodeHandle second = r.Scene->NextSibling(only(*r.Scene));
  EXPECT_EQ(scene::Get<Sprite>(*r.Scene, second)->texture.ID, Asset('4'));
  EXPECT_TRUE(sceneio::Load(text, "t", Shared().types, nullptr, {}, nullptr).Report.Unresolved.empty());
}

// The records of missing assets name no node, so one missing asset named from many nodes
// is one record (a big scene of sprites that all lack their texture would hold one each).
TEST(Reader, AMissingAssetIsReportedOncePerField) {
  Assets assets;
  std::string body;
  // Asset 4 is named three times and asset 5 once. With a resolver that knows neither, this makes
  // two records, in the order the assets are first met.
  for (char c : {'4', '5', '4', '4'})
    body += "  node {\n    component \"stage.Sprite\" { texture=asset(\"" + Hex(c) + "\") }\n  }\n";
  auto r = sceneio::Load(doc(body), "t", Shared().types, &assets, {}, nullptr);
  ASSERT_FALSE(r.Err);
  ASSERT_EQ(r.Report.Unresolved.size(), 2u);
  EXPECT_EQ(r.Report.Unresolved[0].Asset, Asset('4'));
  EXPECT_EQ(r.Report.Unresolved[1].Asset, Asset('5'));
  int kept = 0;
  for (scene::NodeHandle n = only(*r.Scene); !n.IsZero(); n = r.Scene->NextSibling(n))
    kept += scene::Get<Sprite>(*r.Scene, n)->texture.ID.IsZero() ? 0 : 1;
  // Merging the records does not touch the components: each of the four sprites keeps its own
  // reference.
  EXPECT_EQ(kept, 4);
}

TEST(Reader, CheckedLiteralsFailTheLoad) {
  const std::string text = doc("  node \"" + Hex('1') + "\" name=\"Hero\" {\n"
                               "    component \"stage.Health\" { max=1.5 }\n  }\n");
  // Without CheckLiterals the value 1.5 for an int32 field does not end the load.
  EXPECT_TRUE(sceneio::Load(text, "t", Shared().types, nullptr, {}, nullptr).Scene);
  // The error starts with the node's name and id. KeepIDs makes that id the written one; a
  // generated id could not be compared with a fixed text.
  auto r = sceneio::Load(text, "t", Shared().types, nullptr, {.KeepIDs = true, .CheckLiterals = true}, nullptr);
  EXPECT_EQ(r.Err.Text(), "Hero (" + Hex('1') + "): invalid int32 literal for stage.Health.max");
}

// The two saved texts are compared with each other and not with the input, because the writer
// fills in what was left out: the key [0, 1] comes back as [0, 1, -1, -1, bezier, auto]. What
// matters is that a second round changes nothing more.
TEST(Reader, ReadWriteReadReachesAFixedPoint) {
  const std::string text = doc(
      "  node \"" + Hex('1') + "\" name=\"Root\" enabled=true layers=3 {\n"
      "    transform { position=[1.5, -2] rotation=0.25 scale=[2, 2] }\n"
      "    component \"stage.Sprite\" { visible=true tint=#ff000080 offset=[0.1, 0.2] fade={ ease=linear keys=[[0, 1], [1, 0, 0, 0, step, free]] } "
      "target=node(\"" + Hex('2') + "\") pivot={ y=3 } blends=[Add] }\n"
      "    component \"mod.Kept\" version=0 { z=\"q\" }\n"
      "    node \"" + Hex('2') + "\" name=\"Child\" { }\n"
      "  }\n"
      "  node \"" + Hex('3') + "\" name=\"Solid\" space=\"3d\" {\n"
      "    transform3d { position=[1, 2, 3] rotation=[0, 0, 0.70710677, 0.70710677] }\n"
      "    component \"stage.Mesh\" { size=[1, 2, 3] }\n"
      "  }\n");
  auto first = LoadKept(text);
  const std::string once = sceneio::Save(*first.Scene);
  auto second = LoadKept(once);
  EXPECT_EQ(sceneio::Save(*second.Scene), once);
  EXPECT_NE(once.find("tint=#ff000080"), std::string::npos) << once;
  EXPECT_NE(once.find("fade={ ease=linear keys=[[0, 1, -1, -1, bezier, auto], [1, 0, 0, 0, step, free]] }"),
            std::string::npos)
      << once;
  // The unknown component keeps its version=0, since only the document's own version leads to a
  // migration. It is written ahead of the child nodes.
  EXPECT_NE(once.find("component \"mod.Kept\" version=0 {\n      z=\"q\"\n    }\n    node"), std::string::npos) << once;
}

// A text given up for its load: the pages read go back to the system while the scene
// grows, and nothing the scene keeps (deferred references, components kept as written,
// names) was a view of them. The scene is the one Load makes; a fault late in the text
// is reported as Load reports it.
TEST(Reader, ASpentTextLoadsAsTheKeptOneAndIsGivenBack) {
  // Gives 32 hexadecimal digits padded with zeros. Counting from 1 matters, because the reader
  // takes a zero id to mean that no id was given.
  auto id = [](int i) {
    char b[40];
    std::snprintf(b, sizeof b, "%032x", i + 1);
    return std::string(b);
  };
  const int n = 36000;  // over 3 MiB of text: pages are given back in 1 MiB steps
  std::string body;
  // A node takes about 96 bytes, so 36000 of them make some 3.4 million, above the 3145728
  // asserted below. Every thousandth refers to the node mirrored from the end: node 0 to 35999,
  // which is read last, and node 35000 to 999, whose text has long been given back by then.
  for (int i = 0; i < n; ++i) {
    body += "  node \"" + id(i) + "\" name=\"N" + std::to_string(i % 7) + "\" {\n";
    if (i % 1000 == 0)  // refers to a node read much later
      body += "    component \"stage.Sprite\" { target=node(\"" + id(n - 1 - i) + "\") }\n"
              "    component \"mod.Kept\" version=0 { z=\"kept " + std::to_string(i) + "\" }\n";
    body += "    transform { position=[" + std::to_string(i) + ", 1] }\n  }\n";
  }
  const std::string text = doc(body);
  ASSERT_GT(text.size(), size_t(3) << 20);
  // Kept ids make the two saved scenes comparable, as generated ones would differ from load to
  // load.
  const sceneio::LoadOptions opts{.KeepIDs = true};
  auto kept = sceneio::Load(text, "t", Shared().types, nullptr, opts, nullptr);
  ASSERT_TRUE(kept.Scene) << kept.Err.Text();

  // LoadSpending destroys the text it is given, so it works on a copy. The original is needed
  // again for the faulty text below.
  std::string spent = text;
  auto r = sceneio::LoadSpending(spent, "t", Shared().types, nullptr, opts, nullptr);
  ASSERT_TRUE(r.Scene) << r.Err.Text();
  EXPECT_EQ(r.Scene->validate(), "");
  EXPECT_EQ(sceneio::Save(*r.Scene), sceneio::Save(*kept.Scene));
  // Every whole page went back, the last ones once the reader was done, and reads as
  // zeros now.
  const size_t page = 4096, from = (uintptr_t(spent.data()) / page + 1) * page - uintptr_t(spent.data());
  // from is the offset of the first page boundary after the start and to that of the last one not
  // past the end, so only whole pages lie between them. With the data 16 bytes into a page, from
  // is 4080. Pages shared with other memory are not given back and still hold text.
  const size_t to = (uintptr_t(spent.data() + spent.size()) / page) * page - uintptr_t(spent.data());
  ASSERT_GT(to, from + (size_t(3) << 20));
  // The document has no zero bytes of its own, so each one counted comes from a page that was
  // given back and filled with zeros when read again. The count equals the length only if no whole
  // page was left out.
  EXPECT_EQ(std::count(spent.begin() + std::ptrdiff_t(from), spent.begin() + std::ptrdiff_t(to), '\0'),
            std::ptrdiff_t(to - from));

  // A fault in the last node, after pages went back: the same report as a kept text's.
  std::string bad = text;
  // The bracket of the last position is removed, which leaves "position=35999, 1]". The parser
  // meets the fault only after the nodes before it are built and their text is gone.
  bad.replace(bad.rfind("position=["), 10, "position=");
  const auto keptErr = sceneio::Load(bad, "t", Shared().types, nullptr, opts, nullptr);
  // Load has to come first, because this call wipes the pages of bad that it has passed. The equal
  // error texts below show that the reported position does not depend on them.
  const auto spentErr = sceneio::LoadSpending(bad, "t", Shared().types, nullptr, opts, nullptr);
  ASSERT_TRUE(keptErr.Err);
  EXPECT_EQ(spentErr.Err.Text(), keptErr.Err.Text());
  EXPECT_EQ(spentErr.Scene, nullptr);
}

}  // namespace reader_cases
}  // namespace stage
