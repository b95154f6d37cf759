/*
 * Tests the prefab code from keys and trees up to expansion, diffing, text output, selection and
 * rebasing. Small builders make ids, values, records and instance nodes from single characters,
 * and an in-memory library hands prefab trees to the expander. Most tests build a small tree or
 * override set, run one operation and check the entries or counts that come out. The door tree is
 * the common prefab: expansion instantiates it, while the diff and rebase tests change copies of
 * it and compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "vorn/scene/prefab/author/rebase.hpp"
#include "vorn/scene/prefab/diff.hpp"
#include "vorn/scene/prefab/equal.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/prefab/select.hpp"
#include "vorn/scene/prefab/text.hpp"
#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab {
namespace prefab_cases {

using schema::Kind;
using schema::Value;

// Repeats one character to the 32 an id's text has, so hex('6') serves both as an id and as a
// one-segment key.
std::string hex(char c) { return std::string(32, c); }
// The parse result is dereferenced unchecked, so c must be a hex digit.
NodeID nid(char c) { return *core::ids::ParseNodeID(hex(c)); }
AssetID aid(char c) { return *core::ids::ParseAssetID(hex(c)); }
// F is a double, so the float is widened: 0.1f is stored as about 0.100000001, not as the double
// 0.1.
Value f32(float x) { return Value{.Kind = Kind::Float32, .F = double(x)}; }
Value str(std::string s) { return Value{.Kind = Kind::String, .S = std::move(s)}; }
Value ref(NodeID id) { return Value{.Kind = Kind::NodeRef, .Node = id}; }

// A record "game.R" with one field.
Comp rec(std::string field, Value v) {
  Comp c{"game.R", CompKind::Registered, {}, nullptr};
  c.Fields.push_back({std::move(field), std::move(v)});
  return c;
}

// A library in memory. A prefab that was not put returns null, which the expander takes as not
// available.
class Lib final : public Library {
 public:
  std::map<AssetID, std::shared_ptr<const Node>> trees;
  std::shared_ptr<const Node> Prefab(const AssetID& id) override {
    auto it = trees.find(id);
    return it == trees.end() ? nullptr : it->second;
  }
  // A second put under the same id replaces the tree; holders of the old pointer keep the old one.
  void put(AssetID id, Node n) { trees[id] = std::make_shared<const Node>(std::move(n)); }
};

// Builds an instance that is not yet expanded: it has no records or children of its own, and its
// key is the text of its local id.
Node instanceNode(char local, AssetID prefab, Overrides o = {}) {
  Node n;
  n.Local = nid(local);
  n.Key = hex(local);
  n.Instance = std::make_shared<Instance>();
  n.Instance->Prefab = prefab;
  n.Instance->Overrides = std::move(o);
  return n;
}

TEST(Keys, ParseDeriveAndSplit) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {hex('a'), true},
      {hex('A') + "/" + hex('b'), true},
      {"", false},
      {hex('a') + "/", false},
      {hex('a') + "//" + hex('b'), false},
      {"root", false},
      {hex('g'), false},
  };
  // Each segment must be a full id, so an empty text, a trailing or doubled slash, a plain word
  // and the non-hex g are all refused.
  for (const auto& c : cases) EXPECT_EQ(ParseKey(c.text).has_value(), c.ok) << c.text;

  // The id of a one-segment key is the segment itself, and the case of its digits makes no
  // difference.
  EXPECT_EQ(KeyID(hex('a')), nid('a'));
  EXPECT_EQ(KeyID(hex('A')), nid('a'));
  // The digest-derived id: the first 16 bytes of SHA-256("vorn.prefab/root").
  EXPECT_EQ(KeyID("root").String(), "5049b5523639ce0bbb3141752377379e");
  // A nested key's id comes from the whole path, not its last segment, so the same prefab node
  // gets another id in another instance.
  EXPECT_NE(KeyID(hex('a') + "/" + hex('b')), nid('b'));
  EXPECT_EQ(KeyInstance(hex('a')), "");
  EXPECT_EQ(KeyInstance(hex('a') + "/" + hex('b')), hex('a'));
  EXPECT_EQ(*KeyLocal(hex('a') + "/" + hex('b')), nid('b'));
  EXPECT_TRUE(KeyNested(hex('a') + "/" + hex('b')));
  // The split is at the last dot, because owners may contain dots themselves.
  EXPECT_EQ(ParsePropKey("script/a.b.c")->Owner, "script/a.b");
  // Owner and field must both be present, with a dot between them.
  EXPECT_FALSE(ParsePropKey(".x") || ParsePropKey("x.") || ParsePropKey("x"));
}

TEST(Trees, RecordsClonesAndDeepChains) {
  Node n = NewNode(nid('1'), "A", false);
  EXPECT_EQ(n.Name(), "A");
  EXPECT_EQ(n.Get("transform", "scale")->V, (core::mathx::Vec2{1, 1}));
  EXPECT_TRUE(n.RemoveComp("transform"));  // the removable check belongs to overrides
  EXPECT_EQ(n.CompOf("transform"), nullptr);
  Node empty;
  EXPECT_EQ(empty.Name(), "");
  EXPECT_EQ(NewNode(nid('1'), "B", true).Get("transform", "rotation")->Q, (core::mathx::Quat{0, 0, 0, 1}));

  auto inst = std::make_shared<const Instance>();
  Node origin = NewNode(nid('2'), "Root", false);
  origin.Origin = inst;
  Node copy = origin.Clone();
  // Comparing the pointers shows that Clone shares Origin and does not copy what it points to.
  EXPECT_EQ(copy.Origin, inst);

  // A chain far deeper than any stack would allow recursion for.
  Node chain = NewNode(nid('1'), "c", false);
  // Each child list gets just one entry, so no list grows after tip has pointed into it and the
  // pointer stays valid.
  Node* tip = &chain;
  for (int i = 0; i < 200000; i++) {
    tip->Children.push_back(Node{});
    tip = &tip->Children.back();
    tip->Key = "k";
  }
  // Clone, Find, Index and the destruction of both chains all have to cope with 200000 levels.
  Node copied = chain.Clone();
  EXPECT_NE(copied.Find("k"), nullptr);
  auto ix = Index(copied);
  // All nodes below the root share the key "k", so the index holds two keys: the root's and "k".
  EXPECT_EQ(ix.Nodes.size(), 2u);
}

TEST(Overrides, SortMergeAndOrphans) {
  Overrides o;
  // Unsorted and with b three times, to show that Sort both orders and removes duplicates.
  o.Remove = {"b", "a", "b", "b"};
  // Both entries name the same property, with the flagged one first, so only the flag can decide
  // their order.
  o.Props.push_back({"n", {"o", "f"}, f32(2), true});
  o.Props.push_back({"n", {"o", "f"}, f32(1), false});
  o.AddNodes.push_back({"p", NewNode(nid('2'), "second", false), false});
  o.AddNodes.push_back({"p", NewNode(nid('1'), "first", false), false});
  o.Sort();
  EXPECT_EQ(o.Remove, (std::vector<Key>{"a", "b"}));
  EXPECT_FALSE(o.Props[0].Orphan);  // unflagged before flagged
  EXPECT_EQ(o.AddNodes[0].Node.Name(), "second");  // equal parents keep their order

  Overrides only;
  // A child order alone makes the set non-empty, yet it can hold no orphan.
  only.Order.push_back({"p", {"a"}});
  EXPECT_FALSE(only.Empty());
  EXPECT_TRUE(only.Orphans().Empty());
  Overrides orph = o.Orphans();
  EXPECT_EQ(orph.Props.size(), 1u);
  EXPECT_TRUE(orph.Remove.empty());

  Overrides a;
  a.Merge(o);
  auto list = std::make_shared<std::vector<Value>>(std::vector<Value>{f32(1)});
  // The list is put into o after the merge into a, so only b receives it.
  o.Props[0].Value = Value{.Kind = Kind::List, .List = list};
  Overrides b;
  b.Merge(o);
  // The cast allows a write into b's list. Had Merge copied only the shared pointer, the 5 would
  // show up in list and the check below would fail.
  auto* items = const_cast<std::vector<Value>*>(b.Props[0].Value.List.get());
  (*items)[0] = f32(5);
  EXPECT_EQ(list->at(0).F, 1.0);  // merged entries are deep copies
}

TEST(Values, EqualityColourKeysAndMapping) {
  // Values of different kinds differ even when their numbers agree, NaN differs from itself, and
  // both zeros are equal. Neighbouring floats differ, since no tolerance is applied. A struct
  // without an object differs from one with an empty object.
  const struct {
    Value a, b;
    bool eq;
  } cases[] = {
      {Value{.Kind = Kind::Int32, .I = 1}, Value{.Kind = Kind::Int64, .I = 1}, false},
      {f32(0.1f), Value{.Kind = Kind::Float32, .F = 0.1}, true},  // equal once narrowed
      {Value{.Kind = Kind::Float64, .F = NAN}, Value{.Kind = Kind::Float64, .F = NAN}, false},
      {Value{.Kind = Kind::Float64, .F = -0.0}, Value{.Kind = Kind::Float64, .F = 0.0}, true},
      {f32(1), f32(std::nextafter(1.0f, 2.0f)), false},
      {Value{.Kind = Kind::Color, .C = {0.5f, 0, 0, 1}}, Value{.Kind = Kind::Color, .C = {0.5001f, 0, 0, 1}}, true},
      {Value{.Kind = Kind::Struct}, Value{.Kind = Kind::Struct}, true},
      {Value{.Kind = Kind::Struct}, Value{.Kind = Kind::Struct, .Obj = std::make_shared<schema::Object>()}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Equal(c.a, c.b), c.eq);
  EXPECT_EQ(ColorKey(1, 1, 1, 1), 0xffffffffu);
  // Red is in the top byte. Its 0.5 becomes 0xbc, or 188 of 255, where plain scaling would give
  // about 128. Colours are compared by this key, which is why 0.5 and 0.5001 count as equal above.
  EXPECT_EQ(ColorKey(0.5f, 0, 0, 1) >> 24, 0xbcu);

  auto list = std::make_shared<const std::vector<Value>>(std::vector<Value>{ref(nid('1')), ref(nid('2')), ref(nid('3'))});
  const Value v{.Kind = Kind::List, .List = list};
  // Only the id 2 is in the map, so the middle item becomes 9 and its neighbours stay. The source
  // list must still hold 2, since other values may share it.
  Mapped m = MapValue({{nid('2'), nid('9')}}, v);
  ASSERT_TRUE(m.Changed);
  EXPECT_EQ(m.Value.Items()[1].Node, nid('9'));
  EXPECT_EQ(m.Value.Items()[0].Node, nid('1'));
  EXPECT_EQ(list->at(1).Node, nid('2'));
  // An id mapped to itself counts as unchanged, although the map has an entry for it.
  EXPECT_FALSE(MapValue({{nid('1'), nid('1')}}, ref(nid('1'))).Changed);
}

// Prefab p1: root 1 (sprite R field "x" = 1, a reference to child 2) with children 2, 3.
Node door() {
  Node r = NewNode(nid('1'), "Door", false);
  r.Comps.push_back(rec("x", f32(1)));
  r.Comps.push_back(rec("to", ref(nid('2'))));
  // rec names every record "game.R", so the second is renamed to let the two be looked up
  // separately by owner.
  r.Comps.back().Owner = "game.Link";
  r.Children.push_back(NewNode(nid('2'), "Hinge", false));
  r.Children.push_back(NewNode(nid('3'), "Panel", false));
  return r;
}

TEST(Expansion, InstancesKeysIdsAndReferences) {
  Lib lib;
  lib.put(aid('1'), door());
  Node house = NewNode(nid('5'), "House", false);
  Overrides o;
  // Keys in an instance's own set are relative to its prefab: 1 is the prefab's root here, which
  // appears as node 6 once expanded.
  o.Props.push_back({hex('1'), {"node", "name"}, str("Back door"), false});
  // The prefab has no node 8, so this entry finds no target.
  o.Props.push_back({hex('8'), {"node", "name"}, str("Nobody"), false});
  house.Children.push_back(instanceNode('6', aid('1'), std::move(o)));
  auto e = Expand(&lib, house, nullptr);
  ASSERT_TRUE(e) << e.error().Text();
  EXPECT_TRUE(e->Orphans.Empty());  // the inner set's orphans are dropped
  const Node& d = e->Tree.Children[0];
  // The prefab's root takes over the key and local id of the instance node that it replaces.
  EXPECT_EQ(d.Key, hex('6'));
  EXPECT_EQ(d.Local, nid('6'));
  EXPECT_EQ(d.Name(), "Back door");
  // The expanded root keeps the very Instance object it came from, not a copy.
  EXPECT_EQ(d.Origin, house.Children[0].Instance);
  // The path is made of the instance's key and the node's own id. The prefab's root adds no
  // segment, so the hinge is 6/2 and not 6/1/2.
  const Key hingeKey = hex('6') + "/" + hex('2');
  EXPECT_EQ(d.Children[0].Key, hingeKey);
  EXPECT_EQ(d.Children[0].Local, KeyID(hingeKey));
  EXPECT_EQ(d.Get("game.Link", "to")->Node, KeyID(hingeKey));  // the reference followed the hinge

  // A set of the tree's own: an added record merges, orders, removals and orphans.
  Overrides top;
  // Keys in the outer set are paths in the expanded tree, so it can reach into an instance. The
  // hinge has no "game.R" yet, so it gains the whole record.
  top.AddComps.push_back({hingeKey, rec("y", f32(2)), false});
  top.AddComps.push_back({hex('6'), rec("x", f32(7)), false});  // the record exists: fields merge
  top.Remove.push_back(hex('6') + "/" + hex('3'));
  // No child 0 exists. The order passes over it without harm to node 6, which is still the first
  // child below.
  top.Order.push_back({hex('5'), {hex('0'), hex('6')}});
  // The same set removes the panel, so this rename has no target left and must come back as an
  // orphan.
  top.Props.push_back({hex('6') + "/" + hex('3'), {"node", "name"}, str("x"), false});
  top.Props.push_back({hex('7'), {"node", "name"}, str("y"), true});  // flagged: never applied
  auto e2 = Expand(&lib, house, &top);
  ASSERT_TRUE(e2);
  const Node& d2 = e2->Tree.Children[0];
  EXPECT_EQ(d2.Children.size(), 1u);
  EXPECT_EQ(d2.Get("game.R", "x")->F, 7.0);
  EXPECT_EQ(d2.Children[0].Get("game.R", "y")->F, 2.0);
  // Just the panel's rename is reported; the entry for node 7, which was flagged on input, is not
  // listed again.
  ASSERT_EQ(e2->Orphans.Props.size(), 1u);
  EXPECT_EQ(e2->Orphans.Props[0].Node, hex('6') + "/" + hex('3'));
  EXPECT_TRUE(e2->Orphans.Props[0].Orphan);

  // Empty set and no set agree.
  Overrides none;
  auto e3 = Expand(&lib, house, &none);
  // Diff lists the root's position, rotation and scale even when they are equal, so three entries
  // mean that the trees agree.
  EXPECT_EQ(Diff(e3->Tree, e->Tree).Props.size(), 3u);  // the root transform only

  // A missing prefab becomes a placeholder whose overrides are not applied.
  Node lone = instanceNode('4', aid('2'));
  auto m = Expand(&lib, lone, nullptr);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->Tree.Missing);
  EXPECT_EQ(m->Tree.Name(), "Missing prefab");
}

TEST(Expansion, DepthAndCycles) {
  Lib lib;
  // p1 holds p2 holds ... p9 holds p10 (a leaf).
  for (char c = '1'; c <= '9'; c++) {
    Node n = NewNode(nid(c), "P", false);
    n.Children.push_back(instanceNode(char(c + 1 == ':' ? 'a' : c + 1) , aid(char(c + 1 == ':' ? 'a' : c + 1))));
    lib.put(aid(c), std::move(n));
  }
  lib.put(aid('a'), NewNode(nid('a'), "Leaf", false));
  // Below p2 come p3 to p9 and then the leaf, which is eight levels and exactly the limit.
  // Starting at p1 adds one more, so the error names the leaf's prefab.
  EXPECT_TRUE(Expand(&lib, *lib.trees[aid('2')], nullptr));  // eight levels below
  auto deep = Expand(&lib, *lib.trees[aid('1')], nullptr);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().Text(), "prefab.depth: prefabs are nested deeper than 8 levels prefab=" + hex('a'));

  Lib cyc;
  Node a = NewNode(nid('a'), "A", false);
  a.Children.push_back(instanceNode('c', aid('b')));
  Node b = NewNode(nid('b'), "B", false);
  b.Children.push_back(instanceNode('d', aid('a')));
  cyc.put(aid('a'), std::move(a));
  cyc.put(aid('b'), std::move(b));
  // The tree arrives without a prefab id, so the expander cannot know that it is a. It enters b,
  // then a, and meets b a second time, which is why the error names b.
  EXPECT_EQ(Expand(&cyc, *cyc.trees[aid('a')], nullptr).error().Text(),
            "prefab.cycle: prefab contains an instance of itself prefab=" + hex('b'));
}

TEST(Diff, WhatExpansionMustDo) {
  Lib lib;
  Node base = door();
  base.Children[0].Children.push_back(NewNode(nid('4'), "Pin", false));
  Node live = base.Clone();
  auto identical = Diff(live, base);
  // Identical trees still give the three transform fields of the root and nothing else.
  EXPECT_EQ(identical.Props.size(), 3u);
  EXPECT_TRUE(identical.AddComps.empty() && identical.Remove.empty() && identical.Order.empty());

  // The smallest step a float can take must already count as a change.
  live.CompOf("game.R")->Set("x", f32(std::nextafter(1.0f, 2.0f)));
  live.Children.erase(live.Children.begin());  // the hinge and its pin
  Node added = NewNode(nid('9'), "New", false);
  live.Children.insert(live.Children.begin(), std::move(added));
  live.Children.push_back(NewNode(nid('8'), "Last", false));
  Node nested = NewNode(nid('7'), "Nested door", false);
  // A node with an Origin stands for an expanded instance, and Diff should write it back as an
  // instance.
  nested.Origin = std::make_shared<const Instance>(Instance{aid('1'), {}, {}, nullptr});
  nested.Children.push_back(NewNode(nid('6'), "Inside", false));
  live.Children.push_back(std::move(nested));
  live.RemoveComp("game.Link");
  Overrides d = Diff(live, base);
  // The root's three transform fields and the changed "game.R.x".
  ASSERT_EQ(d.Props.size(), 4u);
  EXPECT_EQ(d.Props[0].Prop.String(), "game.R.x");
  // Only the hinge is listed: its pin goes with it and needs no entry.
  EXPECT_EQ(d.Remove, std::vector<Key>{hex('2')});
  ASSERT_EQ(d.RemoveComps.size(), 1u);
  // A removed record gives one entry here and no property entries for its fields.
  EXPECT_EQ(d.RemoveComps[0].Owner, "game.Link");
  ASSERT_EQ(d.AddNodes.size(), 3u);
  // An added node is stored without a key and is known by its local id.
  EXPECT_TRUE(d.AddNodes[0].Node.Key.empty());
  const Node& carried = d.AddNodes[2].Node;
  ASSERT_TRUE(carried.Instance);
  // What lies inside the added instance is left out, since expanding its prefab brings it back.
  EXPECT_TRUE(carried.Children.empty() && carried.Comps.empty());
  ASSERT_EQ(d.Order.size(), 1u);
  // The new node 9 sits before the existing 3, so an order is needed. It lists all the parent's
  // children, old and new.
  EXPECT_EQ(d.Order[0].Children, (std::vector<Key>{hex('9'), hex('3'), hex('8'), hex('7')}));

  // Appending alone needs no order entry.
  Node appended = base.Clone();
  appended.Children.push_back(NewNode(nid('8'), "Last", false));
  EXPECT_TRUE(Diff(appended, base).Order.empty());
}

TEST(Text, TheOverrideExample) {
  Overrides o;
  const Key one = hex('1');
  // The kinds are added in the reverse of their printed order, and position before name, so the
  // expected text can only come from the printer's own sorting.
  o.Order.push_back({one, {hex('6'), hex('8')}});
  o.Remove.push_back(hex('5'));
  o.AddNodes.push_back({one, NewNode(nid('8'), "Lamp", false), false});
  // With the key empty, the printer falls back on the local id.
  o.AddNodes[0].Node.Key.clear();
  o.RemoveComps.push_back({hex('4'), "engine.SpriteRenderer"});
  o.Props.push_back({one, {"transform", "position"}, Value{.Kind = Kind::Vec2, .V = {4, 0}}, false});
  o.Props.push_back({one, {"node", "name"}, str("Door"), false});
  std::string out;
  formatOverrides(out, 0, o);
  // Entries sort by node, owner and field, which puts "node.name" before "transform.position". The
  // fields within the lamp's records are sorted by name too.
  EXPECT_EQ(out, "prop " + one + " node.name=\"Door\"\n"
                 "prop " + one + " transform.position=[4, 0]\n"
                 "remove-comp " + hex('4') + " engine.SpriteRenderer\n"
                 "add-node " + one + "\n"
                 "  node " + hex('8') + "\n"
                 "    node enabled=true layers=int64:1 name=\"Lamp\"\n"
                 "    transform position=[0, 0] rotation=f32:0 scale=[1, 1]\n"
                 "remove " + hex('5') + "\n"
                 "order " + one + " [" + hex('6') + ", " + hex('8') + "]\n");

  const struct {
    Value v;
    std::string text;
  } cases[] = {
      {f32(0.1f), "f32:0.1"},
      {Value{.Kind = Kind::Float64, .F = 0.1}, "f64:0.1"},
      {Value{.Kind = Kind::Vec2, .V = {1, 0.5f}}, "[1, 0.5]"},
      {Value{.Kind = Kind::Rect, .R = {0, 0, 2, 3}}, "r[0, 0, 2, 3]"},
      {Value{.Kind = Kind::Color, .C = {0.5f, 0, 0, 1}}, "#bc0000ff"},
      {str("a\n\"b\""), "\"a\\n\\\"b\\\"\""},
      {Value{.Kind = Kind::Enum, .I = 2}, "enum:2"},
      {Value{.Kind = Kind::Struct}, "{}"},
      {Value{.Kind = Kind::Struct, .Obj = std::make_shared<schema::Object>(schema::Object{0xab, {}})}, "{ab }"},
      {Value{}, "invalid"},
  };
  // Numbers print in their shortest form after a prefix for their kind, so the float and the
  // double 0.1 stay distinguishable. A struct without an object prints differently from one whose
  // object has no fields.
  for (const auto& c : cases) EXPECT_EQ(FormatValue(c.v), c.text);
  Value cv{.Kind = Kind::Curve};
  cv.Cv.Ease = core::curve::Easing::Linear;
  cv.Cv.Keys = {{0, 0, 0, 0, core::curve::Interp::Linear, core::curve::Tangent::Auto},
                {1, 1, 0, 0, core::curve::Interp::Linear, core::curve::Tangent::Auto}};
  EXPECT_EQ(FormatValue(cv), "curve(linear clamp clamp [0, 0, 0, 0]linear/auto [1, 1, 0, 0]linear/auto)");

  Overrides flagged;
  flagged.Props.push_back({one, {"node", "name"}, str("x"), true});
  std::string f;
  formatOverrides(f, 1, flagged);
  // Depth 1 indents by two spaces, and the flag is written at the end of the line.
  EXPECT_EQ(f, "  prop " + one + " node.name=\"x\" orphan\n");
}

TEST(Selection, Split) {
  const Key root = hex('1'), n = hex('2'), added = hex('9');
  // Split takes its set by value and empties it into the result, so each case builds a new one. It
  // holds seven entries, one of them flagged and one on the root's transform.
  auto set = [&] {
    Overrides o;
    o.Props.push_back({root, {"transform", "position"}, f32(1), false});
    o.Props.push_back({n, {"game.R", "x"}, f32(1), false});
    o.Props.push_back({n, {"game.R", "y"}, f32(1), true});
    o.RemoveComps.push_back({n, "game.Q"});
    o.AddNodes.push_back({n, NewNode(nid('9'), "Added", false), false});
    o.Remove.push_back(hex('3'));
    o.Order.push_back({n, {added}});
    return o;
  };
  auto count = [](const Overrides& o) {
    return o.Props.size() + o.AddComps.size() + o.RemoveComps.size() + o.AddNodes.size() + o.Remove.size() +
           o.Order.size();
  };
  // Level All picks five of the seven, leaving out the flagged entry and the root's transform.
  // Level Node on n gives three: the property x, the record removal and the child order. The node
  // added under n is not among them, as it answers to its own id. A level outside the enum acts
  // like All.
  const struct {
    Pick pick;
    size_t selected;
  } cases[] = {
      {{Level::All, {}, {}, {}}, 5},
      {{Level::Node, n, {}, {}}, 3},
      {{Level::Node, added, {}, {}}, 1},  // the added node by its own id
      {{Level::Node, hex('3'), {}, {}}, 1},
      {{Level::Component, n, "#order", {}}, 1},
      {{Level::Property, root, "transform", "position"}, 0},
      {{Level::Orphan, n, {}, {}}, 1},
      {{Level(9), {}, {}, {}}, 5},
  };
  for (const auto& c : cases) {
    SplitResult r = Split(c.pick, root, set());
    EXPECT_EQ(count(r.Selected), c.selected) << String(c.pick.Level) << " " << c.pick.Key;
    // Whatever the pick, the two halves must add up to the seven entries.
    EXPECT_EQ(count(r.Selected) + count(r.Rest), 7u);
  }
}

TEST(Rebase, CarriesASetOntoAChangedPrefab) {
  Lib lib;
  Node before = door();
  Node live = before.Clone();
  live.CompOf("game.R")->Set("x", f32(3));
  live.Children[1].CompOf("node")->Set("name", str("Board"));
  live.Children[1].Comps.push_back(rec("z", f32(1)));
  // Holds the changed x, the panel's new name and its added record, besides the root's transform
  // fields.
  Overrides set = Diff(live, before);

  // Rebasing onto the same prefab must report no conflict and keep the number of properties.
  auto same = author::Rebase(&lib, &before, before, set);
  ASSERT_FALSE(same.Err);
  EXPECT_TRUE(same.Conflicts.empty());
  EXPECT_EQ(same.Set.Props.size(), set.Props.size());

  Node after = door();
  after.CompOf("game.R")->Set("x", f32(2));
  after.Children.pop_back();  // the panel is gone
  auto r = author::Rebase(&lib, &before, after, set);
  ASSERT_FALSE(r.Err);
  // Only x conflicts: the prefab went from 1 to 2 while the instance had set 3, and all three
  // values are reported.
  ASSERT_EQ(r.Conflicts.size(), 1u);
  EXPECT_EQ(r.Conflicts[0].Before.F, 1.0);
  EXPECT_EQ(r.Conflicts[0].After.F, 2.0);
  EXPECT_EQ(r.Conflicts[0].Mine.F, 3.0);
  size_t orphans = 0;
  // The flag adds as 0 or 1, so the sum is the number of orphaned properties.
  for (const auto& p : r.Set.Props) orphans += p.Orphan;
  EXPECT_EQ(orphans, 1u);  // the panel's rename
  ASSERT_EQ(r.Set.AddComps.size(), 1u);
  // The record added to the panel is kept and flagged, not dropped with the panel.
  EXPECT_TRUE(r.Set.AddComps[0].Orphan);

  // An override that now equals the prefab disappears.
  Node agrees = door();
  agrees.CompOf("game.R")->Set("x", f32(3));
  // Null is passed for the earlier tree here, and the redundant entry must still go.
  auto gone = author::Rebase(&lib, nullptr, agrees, set);
  for (const auto& p : gone.Set.Props) EXPECT_NE(p.Prop.String(), "game.R.x");
}

}  // namespace prefab_cases
}  // namespace vorn::scene::prefab
