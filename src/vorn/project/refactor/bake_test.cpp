#include "vorn/project/refactor/bake.hpp"

#include <gtest/gtest.h>

#include <map>

namespace prefabbake_test {

namespace refactor = vorn::project::refactor;
namespace prefab = vorn::scene::prefab;
namespace schema = vorn::schema;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

class MapLib final : public prefab::Library {
 public:
  std::shared_ptr<const prefab::Node> Prefab(const AssetID& id) override {
    auto it = trees.find(id);
    return it == trees.end() ? nullptr : it->second;
  }
  std::map<AssetID, std::shared_ptr<const prefab::Node>> trees;
};

NodeID nid(uint64_t n) { return NodeID{0, n}; }
std::string key(uint64_t n) { return nid(n).String(); }
schema::Value num(double v) { return schema::Value{.Kind = schema::Kind::Float64, .F = v}; }
schema::Value ref(NodeID id) { return schema::Value{.Kind = schema::Kind::NodeRef, .Node = id}; }

prefab::Comp comp(std::string owner, std::vector<prefab::Field> fields) {
  return prefab::Comp{std::move(owner), prefab::CompKind::Registered, std::move(fields), nullptr};
}
prefab::Node plain(uint64_t n, std::string name, std::vector<prefab::Comp> comps = {}) {
  prefab::Node out = prefab::NewNode(nid(n), name, false);
  for (auto& c : comps) out.Comps.push_back(std::move(c));
  return out;
}
prefab::Node instanceOf(uint64_t n, AssetID prefabID) {
  prefab::Node out = prefab::NewNode(nid(n), "Inst", false);
  out.Instance = std::make_shared<prefab::Instance>();
  out.Instance->Prefab = prefabID;
  return out;
}

const AssetID kQ{0, 0xa1}, kP{0, 0xa2}, kR{0, 0xa3};

// Q: a lid (0x12) under its root (0x11), whose follower aims at the lid.
// P: a root (0x21) with a sprite, a plain child (0x22) and an instance of Q (0x23).
// R: a root (0x31) with an instance of P (0x32).
struct Prefabs {
  MapLib lib;
  Prefabs() {
    prefab::Node q = plain(0x11, "Box", {comp("game.Follow", {{"target", ref(nid(0x12))}})});
    q.Children.push_back(plain(0x12, "Lid", {comp("engine.Sprite", {{"alpha", num(1)}})}));
    prefab::Node p = plain(0x21, "Crate", {comp("engine.Sprite", {{"alpha", num(1)}, {"order", num(0)}})});
    p.Children.push_back(plain(0x22, "Plain"));
    p.Children.push_back(instanceOf(0x23, kQ));
    p.Children.push_back(plain(0x24, "Last"));
    prefab::Node r = plain(0x31, "Stack");
    r.Children.push_back(instanceOf(0x32, kP));
    lib.trees[kQ] = std::make_shared<prefab::Node>(std::move(q));
    lib.trees[kP] = std::make_shared<prefab::Node>(std::move(p));
    lib.trees[kR] = std::make_shared<prefab::Node>(std::move(r));
  }
  // The id a node of the nested prefab has in the outer expansion.
  static NodeID outer(std::string_view path) { return prefab::KeyID(path); }
};

std::vector<std::string> names(const prefab::Node& n) {
  std::vector<std::string> out;
  for (const auto& c : n.Children) out.emplace_back(c.Name());
  return out;
}

TEST(PrefabBake, PlainNodes) {
  Prefabs f;
  // A property needs its component in the prefab; the same set adding the component
  // first is baked, since added components are handled before properties.
  prefab::Overrides prop;
  prop.Props.push_back({key(0x22), {"engine.Sprite", "alpha"}, num(0.5), false});
  refactor::baker b1(f.lib);
  auto refused = b1.bake(kP, false, prop);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "editor.command: component engine.Sprite is not in the prefab, apply the component first");
  prop.AddComps.push_back({key(0x22), comp("engine.Sprite", {{"alpha", num(0.25)}}), false});
  refactor::baker b2(f.lib);
  ASSERT_TRUE(b2.bake(kP, false, prop));
  const prefab::Node& p = *b2.models.at(kP);
  EXPECT_EQ(p.Children[0].Get("engine.Sprite", "alpha")->F, 0.5);

  // An added component whose owner exists merges field by field; removing a component
  // that is not there changes nothing; the stored model stays as it was.
  prefab::Overrides merge;
  merge.AddComps.push_back({key(0x21), comp("engine.Sprite", {{"alpha", num(0.1)}, {"tint", num(3)}}), false});
  merge.RemoveComps.push_back({key(0x21), "engine.Missing"});
  refactor::baker b3(f.lib);
  ASSERT_TRUE(b3.bake(kP, false, merge));
  const prefab::Comp* sprite = b3.models.at(kP)->CompOf("engine.Sprite");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->Get("alpha")->F, 0.1);
  EXPECT_EQ(sprite->Get("order")->F, 0);
  EXPECT_EQ(sprite->Get("tint")->F, 3);
  EXPECT_EQ(b3.models.at(kP)->Comps.size(), f.lib.trees[kP]->Comps.size());
  EXPECT_EQ(f.lib.trees[kP]->CompOf("engine.Sprite")->Get("alpha")->F, 1);

  // Child order: the named children first, the others after in their order; a name that
  // is no child is passed over. Added nodes go last; removed ones go.
  prefab::Overrides shape;
  prefab::Node added = plain(0x25, "Added");
  shape.AddNodes.push_back({key(0x21), std::move(added), false});
  shape.Remove.push_back(key(0x22));
  shape.Order.push_back({key(0x21), {key(0x24), key(0x99), key(0x25)}});
  refactor::baker b4(f.lib);
  ASSERT_TRUE(b4.bake(kP, false, shape));
  EXPECT_EQ(names(*b4.models.at(kP)), (std::vector<std::string>{"Last", "Added", "Inst"}));

  struct Refusal {
    std::string what;
    prefab::Overrides set;
    std::string want;
  };
  std::vector<Refusal> refusals;
  refusals.push_back({"root", {}, "editor.command: the prefab root cannot be removed"});
  refusals.back().set.Remove.push_back(key(0x21));
  refusals.push_back({"nested key through a plain node", {}, "editor.command: bad prefab key " + key(0x22) + "/" + key(0x12)});
  refusals.back().set.Props.push_back({key(0x22) + "/" + key(0x12), {"engine.Sprite", "alpha"}, num(1), false});
  refusals.push_back({"not an id", {}, "editor.command: bad prefab key xyz"});
  refusals.back().set.Remove.push_back("xyz");
  refusals.push_back({"not stored", {}, "editor.command: this node cannot be applied, it is not stored in the prefab"});
  refusals.back().set.Remove.push_back(key(0x77));
  for (auto& r : refusals) {
    refactor::baker b(f.lib);
    auto ok = b.bake(kP, false, r.set);
    EXPECT_EQ(ok ? "" : ok.error().Text(), r.want) << r.what;
  }
  refactor::baker none(f.lib);
  EXPECT_EQ(none.bake(AssetID{0, 0xff}, false, refusals[0].set).error().Text(),
            "editor.command: prefab 00000000 is not loaded");
}

TEST(PrefabBake, NestedInstancesWithAndWithoutNearest) {
  Prefabs f;
  const std::string x = key(0x23);
  // A property of the lid inside P's instance of Q, whose value names the lid by its
  // id in P's expansion.
  prefab::Overrides set;
  set.Props.push_back({x + "/" + key(0x12), {"engine.Sprite", "alpha"}, num(0.5), false});
  set.Props.push_back({x, {"game.Follow", "target"}, ref(Prefabs::outer(x + "/" + key(0x12))), false});

  // Without the option: overrides of the instance in P, keyed and valued inside Q.
  refactor::baker outer(f.lib);
  ASSERT_TRUE(outer.bake(kP, false, set));
  EXPECT_FALSE(outer.models.contains(kQ));
  const prefab::Node& inst = outer.models.at(kP)->Children[1];
  ASSERT_TRUE(inst.Instance);
  // Normalised: the follower already aims at the lid, so only the alpha stays (besides
  // the placement, which an instance always records).
  std::vector<prefab::PropOverride> props;
  for (const auto& o : inst.Instance->Overrides.Props)
    if (o.Prop.Owner != "transform") props.push_back({o.Node, o.Prop, o.Value, o.Orphan});
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].Node, key(0x12));
  EXPECT_EQ(props[0].Value.F, 0.5);
  ASSERT_EQ(outer.changed.size(), 1u);

  // With it: Q's own lid changes, and the reference is translated into Q's ids.
  prefab::Overrides retarget;
  retarget.Props.push_back({x, {"game.Follow", "target"}, ref(Prefabs::outer(x)), false});
  retarget.Props.push_back({x + "/" + key(0x12), {"engine.Sprite", "alpha"}, num(0.5), false});
  refactor::baker nearest(f.lib);
  ASSERT_TRUE(nearest.bake(kP, true, retarget));
  const prefab::Node& q = *nearest.models.at(kQ);
  EXPECT_EQ(q.Get("game.Follow", "target")->Node, nid(0x11));
  EXPECT_EQ(q.Children[0].Get("engine.Sprite", "alpha")->F, 0.5);
  EXPECT_TRUE(nearest.models.at(kP)->Children[1].Instance->Overrides.Empty());

  // Two levels: from R through P's instance of Q, the value passes both maps.
  const std::string y = key(0x32);
  prefab::Overrides deep;
  deep.Props.push_back({y + "/" + x, {"game.Follow", "target"}, ref(Prefabs::outer(y + "/" + x + "/" + key(0x12))), false});
  refactor::baker two(f.lib);
  ASSERT_TRUE(two.bake(kR, true, deep));
  EXPECT_EQ(two.models.at(kQ)->Get("game.Follow", "target")->Node, nid(0x12));

  EXPECT_EQ(refactor::Nearest(f.lib, kP, key(0x22)), kP);
  EXPECT_EQ(refactor::Nearest(f.lib, kP, x + "/" + key(0x12)), kQ);
  EXPECT_EQ(refactor::Nearest(f.lib, kR, y + "/" + x), kQ);
  EXPECT_EQ(refactor::Nearest(f.lib, kP, key(0x77)), std::nullopt);
}

TEST(PrefabBake, NodesAddedThroughANestedInstance) {
  Prefabs f;
  const std::string x = key(0x23);
  // P's instance of Q carries an added node (0x26) under Q's root.
  auto p = std::make_shared<prefab::Node>(f.lib.trees[kP]->Clone());
  p->Children[1].Instance->Overrides.AddNodes.push_back({key(0x11), plain(0x26, "Extra"), false});
  f.lib.trees[kP] = p;

  prefab::Overrides set;
  set.AddComps.push_back({x + "/" + key(0x26), comp("engine.Sprite", {{"alpha", num(2)}}), false});
  refactor::baker b(f.lib);
  ASSERT_TRUE(b.bake(kP, true, set));
  const auto& adds = b.models.at(kP)->Children[1].Instance->Overrides.AddNodes;
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].Node.Get("engine.Sprite", "alpha")->F, 2);
  EXPECT_FALSE(b.models.contains(kQ));
  EXPECT_EQ(refactor::Nearest(f.lib, kP, x + "/" + key(0x26)), kP);

  prefab::Overrides drop;
  drop.Remove.push_back(x + "/" + key(0x26));
  refactor::baker d(f.lib);
  ASSERT_TRUE(d.bake(kP, true, drop));
  EXPECT_TRUE(d.models.at(kP)->Children[1].Instance->Overrides.AddNodes.empty());
}

}  // namespace prefabbake_test
