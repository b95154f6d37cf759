/*
 * Exercises how prefab instance blocks in scene text become live nodes and how they are written
 * back. Most of the cases follow one path: wrap a block in a scene document, load it against an
 * in-memory asset store and a library, inspect or edit the nodes, save, and often load the saved
 * text again to see that it comes out the same. The tests share one door prefab, stored under
 * asset 9, whose nodes a, b and c serve as the keys by which ids, overrides and removals are
 * recorded. Edits are therefore checked in terms of prefab keys, while the scene nodes carry ids
 * of their own.
 */
#include <gtest/gtest.h>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/prefab/text.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace stage {
namespace instances_cases {

using H = scene::NodeHandle;

// A door: the root with a sprite pointing at its hinge, and two children.
const std::string kDoor = "prefab version=1 {\n"
                          "  node \"" + Hex('a') + "\" name=\"Door\" {\n"
                          "    component \"stage.Sprite\" { label=\"door\" target=node(\"" + Hex('b') + "\") }\n"
                          "    node \"" + Hex('b') + "\" name=\"Hinge\" { }\n"
                          "    node \"" + Hex('c') + "\" name=\"Panel\" { }\n"
                          "  }\n"
                          "}\n";

std::string scene1(std::string_view block) { return "scene version=1 {\n" + std::string(block) + "}\n"; }

// With the defaults this is an instance of the door whose root gets scene id 1; entries must be
// whole lines ending in a newline, since the closing brace is appended directly after them.
std::string block(std::string_view entries, char prefab = '9', char root = '1') {
  return "  node \"" + Hex(root) + "\" prefab=asset(\"" + Hex(prefab) + "\") {\n" + std::string(entries) + "  }\n";
}

// Each test gets its own store and library, so a test may replace prefabs, even the door under 9,
// without affecting the others.
struct Instances : ::testing::Test {
  Assets assets;
  sceneio::Library lib{Shared().reg.get(), &assets};
  void SetUp() override { assets.Put(Asset('9'), kDoor); }

  // Ids are kept by default so that expected texts can name them; a test that wants new ids passes
  // its own options.
  sceneio::Loaded load(const std::string& text, sceneio::LoadOptions opts = {.KeepIDs = true}) {
    return LoadKept(text, opts, &lib, &assets);
  }
  std::string save(scene::Scene& s) { return sceneio::SaveWith(s, &lib); }
};

// The block gives an id for the root only, so the two children receive ids at load. Saving must
// write those down as id entries, or a second load could not give the children the same ids again.
TEST_F(Instances, AFreshInstanceLoadsAndSavesWithIdsAndPlacementOnly) {
  auto r = load(scene1(block("")));
  scene::Scene& s = *r.Scene;
  const H root = s.FirstChild(s.Root());
  EXPECT_EQ(s.ID(root).String(), Hex('1'));
  EXPECT_EQ(s.Name(root), "Door");
  const H hinge = s.FirstChild(root);
  EXPECT_EQ(s.Name(hinge), "Hinge");
  // The prefab's reference to its hinge names this instance's hinge.
  EXPECT_EQ(scene::Get<Sprite>(s, root)->target.ID, s.ID(hinge));
  const sceneio::PrefabInstance* pi = sceneio::InstanceOf(s, root);
  ASSERT_NE(pi, nullptr);
  EXPECT_TRUE(pi->Owner);
  EXPECT_EQ(pi->Prefab, Asset('9'));
  // One key for each node of the door: a, b and c.
  EXPECT_EQ(pi->Keys->size(), 3u);

  const std::string saved = save(s);
  // The ids of hinge and panel are not fixed, so they are read from the scene. The root's
  // position, rotation and scale are written even at their default values, which is why an
  // untouched instance still has three overrides.
  const std::string want = "  node \"" + Hex('1') + "\" prefab=asset(\"" + Hex('9') + "\") {\n"
                           "    id \"" + Hex('a') + "\" node=node(\"" + Hex('1') + "\") {}\n"
                           "    id \"" + Hex('b') + "\" node=node(\"" + s.ID(hinge).String() + "\") {}\n"
                           "    id \"" + Hex('c') + "\" node=node(\"" + s.ID(s.NextSibling(hinge)).String() + "\") {}\n"
                           "    override \"" + Hex('a') + "\" prop=\"transform.position\" value=[0, 0] {}\n"
                           "    override \"" + Hex('a') + "\" prop=\"transform.rotation\" value=0 {}\n"
                           "    override \"" + Hex('a') + "\" prop=\"transform.scale\" value=[1, 1] {}\n"
                           "  }\n";
  EXPECT_EQ(saved, scene1(want));
  // Loading the saved text keeps every id: the text is a fixed point.
  auto again = load(saved);
  EXPECT_EQ(save(*again.Scene), saved);
}

// Makes one edit of each kind, checks the override set computed from them, then checks that saving
// and loading rebuilds the same instance.
TEST_F(Instances, EditsBecomeOverridesAndLoadBack) {
  auto r = load(scene1(block("")));
  scene::Scene& s = *r.Scene;
  const H root = s.FirstChild(s.Root());
  const H hinge = s.FirstChild(root);
  const H panel = s.NextSibling(hinge);
  s.SetName(root, "Front door");
  s.SetPosition(root, {4, 0});
  scene::Remove<Sprite>(s, root);
  s.Destroy(panel);
  // A chosen id lets the expected text below name the added node as e.
  const H knob = s.CreateWithID(root, "Knob", NodeOf('e'));
  scene::Add<Health>(s, hinge)->max = 3;
  // Index 0 puts the knob ahead of the hinge. This differs from the prefab's child order and so
  // calls for an order entry.
  ASSERT_TRUE(s.Reparent(knob, root, 0));
  s.Flush();

  // The library is passed because the overrides are the difference between the live nodes and the
  // prefab's tree, which it supplies.
  auto in = sceneio::Overrides(s, root, &lib);
  ASSERT_TRUE(in) << in.error().Text();
  std::string text;
  vorn::scene::prefab::formatOverrides(text, 0, in->Overrides);
  const std::string a = Hex('a'), b = Hex('b');
  // Nodes from the prefab appear under their keys a, b and c, the added one under its scene id e.
  // Rotation and scale are listed though only the position was set, and the order list leaves out
  // c because that child was removed.
  EXPECT_EQ(text, "prop " + a + " node.name=\"Front door\"\n"
                  "prop " + a + " transform.position=[4, 0]\n"
                  "prop " + a + " transform.rotation=f32:0\n"
                  "prop " + a + " transform.scale=[1, 1]\n"
                  "add-comp " + b + "\n"
                  "  stage.Health max=int32:3 regen=f32:0\n"
                  "remove-comp " + a + " stage.Sprite\n"
                  "add-node " + a + "\n"
                  "  node " + Hex('e') + "\n"
                  "    node enabled=true layers=int64:1 name=\"Knob\"\n"
                  "    transform position=[0, 0] rotation=f32:0 scale=[1, 1]\n"
                  "remove " + Hex('c') + "\n"
                  "order " + a + " [" + Hex('e') + ", " + b + "]\n");

  const std::string saved = save(s);
  auto back = load(saved);
  scene::Scene& t = *back.Scene;
  const H r2 = t.FirstChild(t.Root());
  EXPECT_EQ(t.Name(r2), "Front door");
  EXPECT_EQ(t.Local(r2).Position, (mathx::Vec2{4, 0}));
  EXPECT_EQ(scene::Get<Sprite>(t, r2), nullptr);
  // Two children from the prefab, less the panel, plus the knob. The hinge is now second, which is
  // where the Health component is looked up below.
  ASSERT_EQ(t.ChildCount(r2), 2);
  EXPECT_EQ(t.Name(t.FirstChild(r2)), "Knob");  // the order entry put it first
  EXPECT_EQ(t.ID(t.FirstChild(r2)), NodeOf('e'));
  EXPECT_EQ(scene::Get<Health>(t, t.NextSibling(t.FirstChild(r2)))->max, 3);
  EXPECT_EQ(save(t), saved);
}

// Three entries that cannot be applied: one for a node d that the door lacks, one for a property
// name that is not known, and one of an unknown kind. The first is an orphan and is flagged as
// such; the other two are carried along as text.
TEST_F(Instances, UnknownEntriesAndOrphansAreKept) {
  const std::string entries =
      "    override \"" + Hex('d') + "\" prop=\"node.name\" value=\"Gone\" {}\n"
      "    override \"" + Hex('a') + "\" prop=\"nodename\" value=\"x\" {}\n"
      "    future \"" + Hex('a') + "\" x=1 {}\n";
  auto r = load(scene1(block(entries)));
  // Just the orphan gives a warning; the unread property and the unknown entry load silently.
  EXPECT_EQ(Messages(r.Report),
            std::vector<std::string>{"some overrides of Door lost their target in the prefab and are kept as unused"});
  const std::string saved = save(*r.Scene);
  EXPECT_NE(saved.find("    override \"" + Hex('d') + "\" prop=\"node.name\" value=\"Gone\" orphan=true {}\n"),
            std::string::npos)
      << saved;
  // Unread entries come back unchanged, after every entry.
  EXPECT_NE(saved.find("    override \"" + Hex('a') + "\" prop=\"nodename\" value=\"x\" {}\n"
                       "    future \"" + Hex('a') + "\" x=1 {}\n  }\n"),
            std::string::npos)
      << saved;
  auto again = load(saved);
  EXPECT_TRUE(again.Report.Warnings.empty());  // flagged entries are not applied again
  EXPECT_EQ(save(*again.Scene), saved);
}

// An instance whose prefab cannot be had still becomes one node, a placeholder that holds its
// block. Asset 8 is never stored, and the other two attributes are no asset ids: "not an id" has 9
// characters, hence len=9.
TEST_F(Instances, MissingAndUnreadablePrefabsKeepTheirBlockWhole) {
  struct Case {
    std::string what, prefabAttr, reason;
  } cases[] = {
      {"not imported", "asset(\"" + Hex('8') + "\")", "prefab " + Hex('8') + " is not imported"},
      {"malformed id", "\"not an id\"",
       "sceneio.parse: bad prefab reference path=test.vnscene line=2: ids.bad_format: identifier must be 32 hex "
       "characters len=9"},
      {"empty id", "\"\"",
       "sceneio.parse: bad prefab reference path=test.vnscene line=2: ids.bad_format: identifier must be 32 hex "
       "characters len=0"},
  };
  for (const auto& c : cases) {
    const std::string text = scene1("  node \"" + Hex('1') + "\" prefab=" + c.prefabAttr + " {\n"
                                    "    id \"" + Hex('a') + "\" node=node(\"" + Hex('1') + "\") {}\n"
                                    "    override \"" + Hex('a') + "\" prop=\"node.name\" value=\"Gate\" {}\n"
                                    "    whatever { x=1 }\n"
                                    "  }\n");
    auto r = load(text);
    scene::Scene& s = *r.Scene;
    const H n = s.FirstChild(s.Root());
    // The name comes from the block's own override of node.name, so the placeholder and the
    // warning can be recognized even though the prefab gave nothing.
    EXPECT_EQ(s.Name(n), "Gate") << c.what;
    EXPECT_EQ(s.ID(n), NodeOf('1')) << c.what;
    const sceneio::PrefabInstance* pi = sceneio::InstanceOf(s, n);
    ASSERT_NE(pi, nullptr) << c.what;
    EXPECT_TRUE(pi->Missing);
    EXPECT_FALSE(pi->Owner);
    ASSERT_EQ(r.Report.Missing.size(), 1u) << c.what;
    EXPECT_EQ(r.Report.Missing[0].Reason, c.reason) << c.what;
    EXPECT_EQ(Messages(r.Report), std::vector<std::string>{"prefab instance Gate is kept as is: " + c.reason}) << c.what;
    // Written back exactly as read, also after the placeholder itself was changed.
    s.SetPosition(n, {5, 5});
    // The input is parsed and written once before comparing, so the check concerns content and not
    // spacing. The new position must not show up, as a placeholder's block is written from what
    // was read.
    EXPECT_EQ(save(s), vt::Write(*vt::Parse(text, "t"))) << c.what;
    // OwnerRoot stops at a placeholder although its Owner flag is false, while Overrides refuses
    // it, having no prefab to compare with.
    EXPECT_EQ(sceneio::OwnerRoot(s, n)->Root, n);
    EXPECT_EQ(sceneio::Overrides(s, n, &lib).error().Text(), "scene.no_component: node is not a prefab instance node=Gate");

    // The same text under Strict fails the load instead of leaving a placeholder and a report
    // entry.
    auto strict = sceneio::Load(text, "t", Shared().types, &assets, {.Strict = true}, &lib);
    EXPECT_TRUE(strict.Err) << c.what;
  }
}

TEST_F(Instances, HostilePrefabsBecomePlaceholders) {
  // A prefab that holds itself, two that hold each other, nine levels, and a few lines
  // that would expand to 10^8 nodes.
  auto holder = [](char self, char inner, int copies) {
    std::string t = "prefab version=1 {\n  node \"" + Hex(self) + "\" name=\"P\" {\n";
    for (int i = 0; i < copies; i++) {
      // Room for 32 digits and the terminator. The format gives the prefab's own digit and then
      // the copy number padded to 31 places, so copy 3 of prefab 4 is a 4, thirty zeros and a 3,
      // and copies never share an id.
      char id[33];
      std::snprintf(id, sizeof id, "%c%031d", self, i);
      t += "    node \"" + std::string(id) + "\" prefab=asset(\"" + Hex(inner) + "\") { }\n";
    }
    return t + "  }\n}\n";
  };
  assets.Put(Asset('1'), holder('1', '1', 1));
  assets.Put(Asset('2'), holder('2', '3', 1));
  assets.Put(Asset('3'), holder('3', '2', 1));
  // 4 -> 5 -> ... -> e -> f: ten prefabs in a chain.
  const std::string chain = "456789abcdef";
  // The chain passes through 9, so the door is replaced for the rest of this test. Starting at 4,
  // prefab d lies nine links down, one past the limit of 8, and is the one the error names.
  for (size_t i = 0; i + 1 < chain.size(); i++) assets.Put(Asset(chain[i]), holder(chain[i], chain[i + 1], 1));
  assets.Put(Asset('f'), "prefab version=1 { node \"" + Hex('f') + "\" { } }\n");
  const struct {
    char prefab;
    std::string reasonStart;
  } cases[] = {
      {'1', "prefab.cycle: prefab contains an instance of itself prefab=" + Hex('1')},
      {'2', "prefab.cycle: prefab contains an instance of itself prefab=" + Hex('3')},
      {'4', "prefab.depth: prefabs are nested deeper than 8 levels prefab=" + Hex('d')},
  };
  for (const auto& c : cases) {
    auto r = load(scene1(block("", c.prefab)));
    // A failure at any level below leaves a single placeholder for the outer instance, not one for
    // each level reached.
    ASSERT_EQ(r.Report.Missing.size(), 1u) << c.prefab;
    EXPECT_EQ(r.Report.Missing[0].Reason, c.reasonStart) << c.prefab;
  }

  // Ten copies a level, eight levels deep: the node budget stops it.
  const std::string wide = "0123456";
  // Prefabs 0 to 5 hold ten copies of the next, so the levels have 1, 10, 100, 1000, 10000 and
  // 100000 nodes; the sixth alone is beyond the limit of 65536.
  for (size_t i = 0; i + 1 < wide.size(); i++) assets.Put(Asset(wide[i]), holder(wide[i], wide[i + 1], 10));
  assets.Put(Asset('6'), holder('6', '7', 0));
  // The fixture's library has already read prefabs 1 to 5 with their earlier content and would go
  // on using it, so the new content needs a library that has read nothing.
  sceneio::Library fresh(Shared().reg.get(), &assets);
  auto r = LoadKept(scene1(block("", '0')), {.KeepIDs = true}, &fresh, &assets);
  ASSERT_EQ(r.Report.Missing.size(), 1u);
  EXPECT_EQ(r.Report.Missing[0].Reason, "prefab.size: prefab instances expand to too many nodes limit=65536");
}

// Follows a prefab inside a prefab through its compiled template, through instantiation, through a
// scene instance and through flat saving.
TEST_F(Instances, NestedPrefabsTemplatesAndRoots) {
  // A house holding a door.
  assets.Put(Asset('7'), "prefab version=1 {\n  node \"" + Hex('5') + "\" name=\"House\" {\n"
                         "    node \"" + Hex('6') + "\" prefab=asset(\"" + Hex('9') + "\") {\n"
                         "      override \"" + Hex('a') + "\" prop=\"node.name\" value=\"Back door\" {}\n"
                         "    }\n  }\n}\n");
  auto t1 = lib.Template(Asset('7'));
  ASSERT_TRUE(t1) << t1.error().Text();
  sceneio::Library other(Shared().reg.get(), &assets);
  // Two libraries must produce the same text, so ids inside a template have to follow from the
  // keys and cannot be drawn at random.
  EXPECT_EQ(other.Template(Asset('7'))->Doc, t1->Doc);
  // The door's nodes carry ids derived from their keys; its root keeps the instance id.
  EXPECT_NE(t1->Doc.find("node \"" + Hex('6') + "\" name=\"Back door\" enabled=true layers=1 instanceOf=asset(\"" +
                         Hex('9') + "\")"),
            std::string::npos)
      << t1->Doc;
  // A node of the nested door has a path as its key: the instance id 6 in the house, a slash, then
  // the hinge's key b.
  EXPECT_NE(t1->Doc.find(vorn::scene::prefab::KeyID(Hex('6') + "/" + Hex('b')).String()), std::string::npos);

  auto s = Shared().NewScene();
  auto a = sceneio::Instantiate(*s, {}, *t1);
  auto b = sceneio::Instantiate(*s, {}, *t1);
  ASSERT_TRUE(a && b);
  // Each instantiation gives its nodes new ids, so one template can be placed in a scene
  // repeatedly.
  EXPECT_NE(s->ID(*a), s->ID(*b));
  EXPECT_EQ(s->Parent(*a), s->Root());
  const sceneio::PrefabInstance* pa = sceneio::InstanceOf(*s, *a);
  EXPECT_EQ(pa->Prefab, Asset('7'));
  EXPECT_FALSE(pa->Owner || pa->Nested);
  // Inside the house, the door's root is a nested instance root.
  const H door = s->FirstChild(*a);
  const H hinge = s->FirstChild(door);
  EXPECT_TRUE(sceneio::InstanceOf(*s, door)->Nested);
  // PrefabRoot gives the nearest instance root, here the door and not the house around it.
  EXPECT_EQ(*sceneio::PrefabRoot(*s, hinge), door);
  EXPECT_FALSE(sceneio::OwnerRoot(*s, hinge));  // no instance root above
  EXPECT_FALSE(sceneio::PrefabRoot(*s, s->Root()));
  // The sprite's reference was moved from the template's hinge id to the id this copy's hinge
  // received.
  EXPECT_EQ(scene::Get<Sprite>(*s, door)->target.ID, s->ID(hinge));

  // As a scene instance, the house's door is part of the prefab: nothing but the root's
  // placement is an override, and a rename inside the door is keyed by path.
  auto r = load(scene1(block("", '7')));
  scene::Scene& sc = *r.Scene;
  const H house = sc.FirstChild(sc.Root());
  const H door2 = sc.FirstChild(house);
  sc.SetName(sc.FirstChild(door2), "Pin");
  auto in = sceneio::Overrides(sc, house, &lib);
  ASSERT_TRUE(in);
  // Three placement values of the house, then the rename. The name "Back door" is not counted,
  // since the house prefab sets it itself.
  ASSERT_EQ(in->Overrides.Props.size(), 4u);
  EXPECT_EQ(in->Overrides.Props[3].Node, Hex('6') + "/" + Hex('b'));
  EXPECT_EQ(in->Overrides.Props[3].Value.S, "Pin");

  // SaveFlat writes the instance as plain nodes; without flatten the nested door is a
  // plain node too here, as it is part of the house.
  const std::string flat = sceneio::SaveFlat(sc, house, false);
  EXPECT_TRUE(flat.starts_with("prefab version=1 {\n  node \"" + Hex('1') + "\" name=\"House\"")) << flat;
  EXPECT_EQ(flat.find("prefab=asset"), std::string::npos);
}

TEST_F(Instances, AnInstanceAddedInsideAnInstanceIsItsOwnBlock) {
  auto r = load(scene1(block("")));
  scene::Scene& s = *r.Scene;
  const H root = s.FirstChild(s.Root());
  // Place a second door under the first one's hinge.
  auto t = lib.Template(Asset('9'));
  ASSERT_TRUE(t);
  // Only the prefab is set, so the encoded block carries no entries and stands for an unchanged
  // door.
  vorn::scene::prefab::Instance door;
  door.Prefab = Asset('9');
  const std::string inner = sceneio::EncodeInstance(*Shared().reg, NodeOf('2'), door);
  auto placed = sceneio::LoadInto(s, s.FirstChild(root), inner, "prefab", {.KeepIDs = true}, &lib);
  ASSERT_FALSE(placed.Err) << placed.Err.Text();
  const std::string saved = save(s);
  // The added door is stored under the key of its parent, the hinge b, and as an instance block of
  // its own rather than as plain nodes.
  EXPECT_NE(saved.find("    addNode \"" + Hex('b') + "\" {\n      node \"" + Hex('2') + "\" prefab=asset(\"" +
                       Hex('9') + "\") {\n"),
            std::string::npos)
      << saved;
  // Unpacking one level keeps the inner instance's block; unpacking all writes it flat.
  const std::string oneLevel = sceneio::SaveFlat(s, root, false);
  const std::string all = sceneio::SaveFlat(s, root, true);
  EXPECT_NE(oneLevel.find("node \"" + Hex('2') + "\" prefab=asset("), std::string::npos) << oneLevel;
  EXPECT_EQ(all.find("prefab=asset("), std::string::npos) << all;
  EXPECT_NE(all.find("node \"" + Hex('2') + "\" name=\"Door\""), std::string::npos) << all;

  auto back = load(saved);
  EXPECT_EQ(save(*back.Scene), saved);
  const H r2 = back.Scene->FirstChild(back.Scene->Root());
  // The path is first door, hinge, second door; the loaded node must again be an owner with id 2.
  const H inner2 = back.Scene->FirstChild(back.Scene->FirstChild(r2));
  EXPECT_TRUE(sceneio::InstanceOf(*back.Scene, inner2)->Owner);
  EXPECT_EQ(back.Scene->ID(inner2), NodeOf('2'));
}

// With KeepIDs off, the root does not take id 1 from the text. The key map has to be filled with
// the ids the nodes really got, as it is what ties a scene node to its prefab node.
TEST_F(Instances, WithoutKeptIdsKeysFollowTheNewIds) {
  auto r = load(scene1(block("")), {});
  scene::Scene& s = *r.Scene;
  const H root = s.FirstChild(s.Root());
  EXPECT_NE(s.ID(root), NodeOf('1'));
  const sceneio::PrefabInstance* pi = sceneio::InstanceOf(s, root);
  EXPECT_EQ(pi->Keys->at(s.ID(root)), Hex('a'));
  EXPECT_EQ(pi->Keys->at(s.ID(s.FirstChild(root))), Hex('b'));
}

}  // namespace instances_cases
}  // namespace stage
