#include "vorn/scene/scene.hpp"

#include <gtest/gtest.h>

#include "vorn/core/strs/interner.hpp"
#include "vorn/scene/fixture_test.hpp"

namespace {

namespace scene = vorn::scene;
namespace ids = vorn::core::ids;
using scenetest::SceneFixture;
using H = scene::NodeHandle;

// ---- nodes and hierarchy ----------------------------------------------------------------

TEST_F(SceneFixture, NewSceneHoldsOnlyTheRoot) {
  for (int64_t cap : {int64_t(0), int64_t(-5), int64_t(3)}) {
    auto sc = scene::New(types, nullptr, cap);
    const H root = sc->Root();
    EXPECT_TRUE(sc->IsAlive(root));
    EXPECT_EQ(sc->Name(root), "root");
    // The root sees every layer, which is not the default mask: it has a layer table entry.
    EXPECT_EQ(sc->nodeFlags(root), 0x0F | scene::flagLayers);
    EXPECT_EQ(sc->Layers(root), ~uint64_t(0));
    EXPECT_EQ(sc->PreOrder(), std::vector<H>{root});
    EXPECT_EQ(sc->Revision(), 0u);
    EXPECT_EQ(sc->StructureRevision(), 0u);
    EXPECT_FALSE(sc->Dirty());
    EXPECT_EQ(sc->interner().Lookup("root"), std::optional<uint32_t>(1));
  }
}

TEST_F(SceneFixture, CreateNamesCountsAndTellsInOrder) {
  record();
  const H a = s->Create({}, "a");
  ASSERT_TRUE(s->IsAlive(a));
  EXPECT_EQ(s->Parent(a), s->Root());
  EXPECT_EQ(s->nodeFlags(a), 0x0B);
  EXPECT_EQ(s->Layers(a), 1u);
  EXPECT_EQ(s->Revision(), 2u);
  EXPECT_EQ(s->StructureRevision(), 1u);
  EXPECT_TRUE(s->Dirty());
  EXPECT_EQ(log(), (std::vector<std::string>{"NodeRenamed:a", "NodeCreated:a"}));
  s->MarkSaved();
  EXPECT_FALSE(s->Dirty());

  // A stale parent gives nothing; an identity already present gives its node.
  EXPECT_EQ(s->Create(H{a.Index, a.Gen + 1}, "x"), H{});
  EXPECT_EQ(s->Create(H{999999, 1}, "x"), H{});
  const H b = s->Create(a, "b");
  EXPECT_EQ(s->CreateWithID({}, "again", s->ID(b)), b);
  EXPECT_EQ(s->Name(b), "b");
  EXPECT_EQ(s->Handle(s->ID(b)), b);
  // A parent queued for destruction still takes children; they go with it.
  s->Destroy(a);
  const H late = s->Create(a, "late");
  EXPECT_TRUE(s->IsAlive(late));
  s->Flush();
  EXPECT_FALSE(s->IsAlive(late));
  EXPECT_EQ(s->PreOrder(), std::vector<H>{s->Root()});
}

TEST_F(SceneFixture, PreOrderIsParentsFirstInSiblingOrder) {
  const H a = s->Create({}, "a"), b = s->Create({}, "b");
  const H a1 = s->Create(a, "a1"), a2 = s->Create(a, "a2");
  const H a11 = s->Create(a1, "a11");
  EXPECT_EQ(s->PreOrder(), (std::vector<H>{s->Root(), a, a1, a11, a2, b}));
  EXPECT_EQ(s->ChildCount(a), 2);
  EXPECT_EQ(s->FirstChild(a), a1);
  EXPECT_EQ(s->NextSibling(a1), a2);
  EXPECT_EQ(s->PrevSibling(a2), a1);
  std::vector<H> kids;
  s->Children(a, [&](H c) {
    kids.push_back(c);
    return false;  // stops after the first
  });
  EXPECT_EQ(kids, std::vector<H>{a1});
}

TEST_F(SceneFixture, DestroyIsQueuedAndTellsTheSubtreeAtOnce) {
  const H a = s->Create({}, "a");
  const H c1 = s->Create(a, "c1"), c2 = s->Create(a, "c2");
  const H g = s->Create(c1, "g");
  s->SetPosition(c1, {3, 4});
  record();
  for (H ignored : {s->Root(), H{}, H{77, 3}}) s->Destroy(ignored);
  EXPECT_EQ(s->Pending(), 0);
  EXPECT_TRUE(events.empty());

  const uint64_t rev = s->Revision(), srev = s->StructureRevision();
  s->Destroy(a);
  EXPECT_EQ(log(), (std::vector<std::string>{"NodeDestroyed:a", "NodeDestroyed:c1", "NodeDestroyed:g",
                                             "NodeDestroyed:c2"}));
  EXPECT_EQ(s->Revision(), rev + 1);
  EXPECT_EQ(s->StructureRevision(), srev + 1);
  EXPECT_FALSE(s->IsAlive(a));
  EXPECT_FALSE(s->IsAlive(g));
  // Record, name, identity and transform stay readable until the flush.
  EXPECT_EQ(s->Name(c1), "c1");
  EXPECT_FALSE(s->ID(c1).IsZero());
  EXPECT_EQ(s->Local(c1).Position.X, 3.0f);
  s->Destroy(c2);  // already queued with its parent
  EXPECT_EQ(s->Pending(), 1);

  clearLog();
  const ids::NodeID gid = s->ID(g);
  s->Flush();
  EXPECT_EQ(log(), std::vector<std::string>{"HierarchyChanged:"});
  EXPECT_TRUE(s->ID(g).IsZero());
  EXPECT_EQ(s->Name(g), "");
  EXPECT_EQ(s->Handle(gid), H{});
  EXPECT_EQ(s->PreOrder(), std::vector<H>{s->Root()});

  // Freed slots come back with a higher generation: old handles stay stale.
  const H n = s->Create({}, "n");
  EXPECT_FALSE(s->IsAlive(a) || s->IsAlive(c1) || s->IsAlive(c2) || s->IsAlive(g));
  EXPECT_TRUE(n.Index == g.Index || n.Index == c2.Index || n.Index == c1.Index || n.Index == a.Index);
}

// Destroying a child and then its parent finalises the child's subtree first; every
// node is freed once, and a pass between Destroy and Flush does not keep freed nodes in
// the order.
TEST_F(SceneFixture, ChildThenParentDestroyFreesEachNodeOnce) {
  const H p = s->Create({}, "p");
  const H c = s->Create(p, "c");
  s->Create(c, "cc");
  const H other = s->Create({}, "other");
  s->Destroy(c);
  s->Destroy(p);
  s->UpdateTransforms();
  EXPECT_EQ(s->PreOrder().size(), 5u);
  s->Flush();
  EXPECT_EQ(s->PreOrder(), (std::vector<H>{s->Root(), other}));
  EXPECT_EQ(s->Stats().Nodes, 2);
}

TEST_F(SceneFixture, ReparentChecksAndQueues) {
  const H a = s->Create({}, "a"), b = s->Create(a, "b");
  const H dead = s->Create({}, "dead");
  s->Destroy(dead);
  struct refusal {
    const char* name;
    H node, parent;
    const char* text;
  };
  const refusal cases[] = {
      {"root", s->Root(), a, "scene.bad_reparent: the root node cannot be reparented"},
      {"stale node", H{999, 1}, a, "scene.dead_node: node is not alive"},
      {"stale parent", b, H{999, 1}, "scene.dead_node: new parent is not alive"},
      {"under itself", a, a, "scene.bad_reparent: reparenting would create a cycle node=a parent=a"},
      {"under a descendant", a, b, "scene.bad_reparent: reparenting would create a cycle node=a parent=b"},
  };
  for (const auto& c : cases) {
    auto st = s->Reparent(c.node, c.parent, -1);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Text(), c.text) << c.name;
  }
  EXPECT_EQ(s->Pending(), 1);  // the destruction only
  // A node queued for destruction passes the checks; its move is skipped.
  EXPECT_TRUE(s->Reparent(dead, a, 0));
  s->Flush();
  EXPECT_EQ(s->ChildCount(a), 1);
}

TEST_F(SceneFixture, ReparentIndexesCountAfterTheNodeLeft) {
  struct tc {
    int64_t index;
    std::vector<std::string> order;
  };
  for (const tc& c : {tc{0, {"m", "x", "y", "z"}}, tc{1, {"x", "m", "y", "z"}}, tc{2, {"x", "y", "m", "z"}},
                      tc{3, {"x", "y", "z", "m"}}, tc{9, {"x", "y", "z", "m"}}, tc{-1, {"x", "y", "z", "m"}}}) {
    auto sc = scene::New(types);
    const H p = sc->Create({}, "p");
    for (const char* n : {"x", "y", "z"}) sc->Create(p, n);
    const H m = sc->Create({}, "m");
    ASSERT_TRUE(sc->Reparent(m, p, c.index));
    sc->Flush();
    std::vector<std::string> got;
    sc->Children(p, [&](H h) {
      got.emplace_back(sc->Name(h));
      return true;
    });
    EXPECT_EQ(got, c.order) << "index " << c.index;
    EXPECT_EQ(sc->validate(), "");
  }
}

TEST_F(SceneFixture, MovedNodeKeepsItsNameAndOwnsTheNameEntry) {
  const H p = s->Create({}, "p"), q = s->Create({}, "q");
  const H there = s->Create(q, "Gun");
  const H moved = s->Create(p, "Gun");
  record();
  const uint64_t srev = s->StructureRevision();
  ASSERT_TRUE(s->Reparent(moved, q, -1));
  EXPECT_EQ(s->StructureRevision(), srev);
  s->Flush();
  EXPECT_EQ(log(), (std::vector<std::string>{"NodeReparented:Gun", "HierarchyChanged:"}));
  EXPECT_EQ(s->StructureRevision(), srev + 1);
  EXPECT_EQ(s->Name(moved), "Gun");
  EXPECT_EQ(s->Child(q, "Gun"), moved);
  EXPECT_EQ(s->Child(p, "Gun"), H{});
  // Renaming either of the two to that name now numbers it.
  EXPECT_EQ(s->SetName(there, "Gun"), "Gun_2");
}

// Two moves queued before one flush can together close a cycle that each alone did not:
// the flush refuses the one that would, keeps the tree whole and reports it.
TEST_F(SceneFixture, QueuedMovesCannotCloseACycle) {
  const H a = s->Create({}, "a"), b = s->Create({}, "b");
  const H b1 = s->Create(b, "b1");
  ASSERT_TRUE(s->Reparent(a, b1, -1));
  ASSERT_TRUE(s->Reparent(b, a, -1));
  s->Flush();
  EXPECT_EQ(s->Parent(a), b1);
  EXPECT_EQ(s->Parent(b), s->Root());
  ASSERT_EQ(s->FlushErrors().size(), 1u);
  EXPECT_EQ(s->FlushErrors()[0].Text(), "scene.bad_reparent: reparenting would create a cycle node=b parent=a");
  EXPECT_EQ(s->PreOrder().size(), 4u);
  s->Flush();
  EXPECT_TRUE(s->FlushErrors().empty());
}

TEST_F(SceneFixture, FlushWithNothingToDoChangesNothing) {
  s->Create({}, "a");
  s->Flush();
  record();
  const uint64_t rev = s->Revision(), srev = s->StructureRevision();
  s->Flush();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(s->Revision(), rev);
  // A flush that only applies component changes leaves the structure revision and
  // sends no HierarchyChanged.
  scene::Add<scenetest::Marker>(*s, s->Root());
  s->Flush();
  EXPECT_EQ(log(), std::vector<std::string>{"ComponentAdded:root"});
  EXPECT_EQ(s->StructureRevision(), srev);
}

// Subscribers that queue work while a flush tells them about moves: nothing is lost.
TEST_F(SceneFixture, WorkQueuedDuringAFlushWaitsForTheNextOne) {
  const H a = s->Create({}, "a"), b = s->Create({}, "b");
  const H victim = s->Create({}, "victim");
  auto off = s->Events()->Subscribe([&](const scene::Event& e) {
    if (e.Kind == scene::EventKind::NodeReparented) s->Destroy(victim);
  });
  ASSERT_TRUE(s->Reparent(a, b, -1));
  s->Flush();
  EXPECT_FALSE(s->IsAlive(victim));
  EXPECT_EQ(s->Pending(), 1);
  s->Flush();
  EXPECT_EQ(s->Name(victim), "");
  off();
}

TEST_F(SceneFixture, DeepChainsAreWalkedWithoutRecursion) {
  constexpr int depth = 100000;
  const H top = s->Create({}, "top");
  H h = top;
  for (int i = 0; i < depth; i++) h = s->Create(h, "n");
  EXPECT_EQ(s->PreOrder().size(), size_t(depth) + 2);
  s->SetPosition(top, {1, 0});
  EXPECT_EQ(s->WorldPosition(h).X, 1.0f);
  EXPECT_EQ(s->Path(h).size(), 4 + 2 * size_t(depth));
  EXPECT_EQ(s->Find(s->Root(), s->Path(h)), h);
  EXPECT_FALSE(s->Reparent(top, h, -1));  // the cycle check walks the whole chain
  vorn::core::rewind::Hasher hs;
  s->Hash(hs);
  s->Destroy(top);
  s->Flush();
  EXPECT_EQ(s->PreOrder().size(), 1u);
}

// ---- names and paths ------------------------------------------------------------------------

TEST_F(SceneFixture, NamesAreUniqueAmongSiblings) {
  const H p = s->Create({}, "p"), q = s->Create({}, "q");
  EXPECT_EQ(names({s->Create(p, ""), s->Create(p, ""), s->Create(p, ""), s->Create(q, "")}),
            (std::vector<std::string>{"Node", "Node_2", "Node_3", "Node"}));

  struct tc {
    std::vector<std::string> siblings;
    const char* wanted;
    const char* got;
  };
  const tc cases[] = {
      {{"Enemy_2"}, "Enemy_2", "Enemy_3"},
      {{"Enemy", "Enemy_2"}, "Enemy", "Enemy_3"},
      {{"Tile_a"}, "Tile_a", "Tile_a_2"},
      {{"Tile_"}, "Tile_", "Tile__2"},
      {{"_5"}, "_5", "_5_2"},
      {{"Node_-1"}, "Node_-1", "Node_2"},
      {{"Node_+4"}, "Node_+4", "Node_2"},
      {{"Big_99999999999999999999"}, "Big_99999999999999999999", "Big_99999999999999999999_2"},
      {{"Free"}, "Other", "Other"},
  };
  for (const auto& c : cases) {
    const H parent = s->Create({}, "parent");
    for (const auto& n : c.siblings) s->Create(parent, n);
    EXPECT_EQ(s->SetName(s->Create(parent, "x"), c.wanted), c.got) << c.wanted;
    s->Destroy(parent);
  }
  s->Flush();
}

TEST_F(SceneFixture, RenamingToItsOwnNameStillTells) {
  const H a = s->Create({}, "a");
  record();
  const uint64_t rev = s->Revision();
  EXPECT_EQ(s->SetName(a, "a"), "a");
  EXPECT_EQ(s->Revision(), rev + 1);
  EXPECT_EQ(log(), std::vector<std::string>{"NodeRenamed:a"});
  EXPECT_EQ(s->SetName(H{a.Index, a.Gen + 1}, "b"), "");
}

// Freed numbers are given out again: the numbering remembers where the taken run ends,
// but a name that goes frees its number.
TEST_F(SceneFixture, NumberingReusesFreedNames) {
  const H p = s->Create({}, "p");
  std::vector<H> hs;
  for (int i = 0; i < 6; i++) hs.push_back(s->Create(p, "Bullet"));
  EXPECT_EQ(s->Name(hs[5]), "Bullet_6");
  s->SetName(hs[2], "Shell");  // frees Bullet_3
  EXPECT_EQ(s->Name(s->Create(p, "Bullet")), "Bullet_3");
  s->Destroy(hs[4]);  // Bullet_5
  s->Flush();
  EXPECT_EQ(s->Name(s->Create(p, "Bullet")), "Bullet_5");
  EXPECT_EQ(s->Name(s->Create(p, "Bullet")), "Bullet_7");

  // A numbered name given before its base was ever used still frees its number.
  const H q = s->Create({}, "q");
  const H five = s->Create(q, "Foo_5");
  std::vector<std::string> got;
  for (int i = 0; i < 5; i++) got.emplace_back(s->Name(s->Create(q, "Foo")));
  EXPECT_EQ(got, (std::vector<std::string>{"Foo", "Foo_2", "Foo_3", "Foo_4", "Foo_6"}));
  s->SetName(five, "Bar");  // frees Foo_5 without a flush
  EXPECT_EQ(s->Name(s->Create(q, "Foo")), "Foo_5");
}

TEST_F(SceneFixture, FindAndPath) {
  const H level = s->Create({}, "Level");
  const H player = s->Create(level, "Player");
  const H gun = s->Create(player, "Gun");
  const int64_t interned = s->interner().Len();
  struct tc {
    H from;
    const char* path;
    H want;
  };
  const tc cases[] = {
      {gun, "/", s->Root()},       {player, "", player},          {s->Root(), "Level/Player", player},
      {gun, "..", player},         {s->Root(), "..", H{}},        {level, "./Player//Gun/", gun},
      {gun, "/Level/Player/Gun", gun}, {level, "Nobody/Gun", H{}}, {H{999, 1}, "..", H{}},
  };
  for (const auto& c : cases) EXPECT_EQ(s->Find(c.from, c.path), c.want) << c.path;
  EXPECT_EQ(s->interner().Len(), interned);  // lookups never intern

  EXPECT_EQ(s->Path(gun), "/Level/Player/Gun");
  EXPECT_EQ(s->Path(s->Root()), "/");
  EXPECT_EQ(s->Path(H{}), "");
  EXPECT_EQ(s->Path(H{gun.Index, gun.Gen + 1}), "/");
}

// ---- events ---------------------------------------------------------------------------------

TEST_F(SceneFixture, SubscribersAreCalledInOrderAndRemovable) {
  scene::Events* ev = s->Events();
  EXPECT_EQ(ev->Len(), 0);
  std::vector<int> calls;
  std::function<void()> off1, off2, off3;
  off1 = ev->Subscribe([&](const scene::Event&) {
    calls.push_back(1);
    off1();  // removes itself while running
  });
  off2 = ev->Subscribe([&](const scene::Event&) { calls.push_back(2); });
  off3 = ev->Subscribe([&](const scene::Event&) { calls.push_back(3); });
  EXPECT_EQ(ev->Len(), 3);
  s->SetName(s->Root(), "root");
  // The second moved into the first place and was skipped for this event.
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  calls.clear();
  off1();  // twice: nothing
  EXPECT_EQ(ev->Len(), 2);
  s->SetName(s->Root(), "root");
  EXPECT_EQ(calls, (std::vector<int>{2, 3}));
  off2();
  off3();
  // An unsubscriber outliving its scene does nothing.
  auto late = s->Events()->Subscribe([](const scene::Event&) {});
  s.reset();
  late();
  EXPECT_EQ(scene::String(scene::EventKind(9)), "Unknown");
  EXPECT_EQ(scene::String(scene::EventKind(255)), "Unknown");
  EXPECT_EQ(scene::String(scene::EventKind::SpaceChanged), "SpaceChanged");
}

TEST_F(SceneFixture, NestedDispatchStopsAtFiveLevels) {
  int calls = 0;
  std::function<void()> added;
  auto off = s->Events()->Subscribe([&](const scene::Event& e) {
    calls++;
    if (e.Kind == scene::EventKind::NodeCreated) s->Create({}, "more");
    if (!added) added = s->Events()->Subscribe([](const scene::Event&) {});
  });
  s->Create({}, "first");
  // Each creation sends two events; the chain of creations from NodeCreated stops where
  // events are dropped, while every creation itself completes.
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(s->PreOrder().size(), 7u);
  EXPECT_EQ(s->Events()->Len(), 2);
  off();
  added();
}

// ---- node references -----------------------------------------------------------------------

TEST_F(SceneFixture, NodeReferencesResolveByIdentity) {
  const H a = s->Create({}, "a");
  scene::NodeRef r{};
  EXPECT_TRUE(r.IsZero());
  EXPECT_FALSE(r.Resolve(s.get()).Ok);
  r.Set(s.get(), a);
  EXPECT_EQ(r.Resolve(s.get()).Handle, a);
  EXPECT_FALSE(r.Resolve(nullptr).Ok);

  const ids::NodeID id = s->ID(a);
  s->Destroy(a);
  EXPECT_FALSE(r.Resolve(s.get()).Ok);  // already before the flush
  EXPECT_EQ(r.ID, id);
  s->Flush();
  const H again = s->CreateWithID({}, "a", id);  // reloaded
  EXPECT_EQ(r.Resolve(s.get()).Handle, again);

  // The same identity keeps the cache; another drops it.
  r.SetNodeRefID(id);
  EXPECT_TRUE(r.ok);
  r.SetNodeRefID(ids::NodeID{5, 6});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.handle.IsZero());
  EXPECT_EQ(r.rev, 0u);

  s->Destroy(again);
  r.Set(s.get(), again);
  EXPECT_TRUE(r.IsZero());
}

TEST_F(SceneFixture, StaleHandlesGiveNeutralValuesEverywhere) {
  const H a = s->Create({}, "a");
  s->Destroy(a);
  s->Flush();
  for (H h : {a, H{}, H{123456, 7}, H{0, 99}}) {
    EXPECT_FALSE(s->IsAlive(h));
    EXPECT_TRUE(s->ID(h).IsZero());
    EXPECT_EQ(s->Name(h), "");
    EXPECT_EQ(s->Parent(h), H{});
    EXPECT_EQ(s->ChildCount(h), 0);
    EXPECT_EQ(s->Layers(h), 0u);
    EXPECT_FALSE(s->Enabled(h));
    EXPECT_EQ(s->World(h), vorn::core::mathx::Mat3Identity());
    EXPECT_EQ(s->World4(h), vorn::core::mathx::Mat4Identity());
    EXPECT_EQ(s->RenderWorld(h), vorn::core::mathx::Mat3Identity());
    EXPECT_EQ(s->Local(h), scene::Identity2D);
    EXPECT_EQ(s->Local3D(h), scene::Identity3D);
    EXPECT_FALSE(s->PresentationLocal(h).Has);
    s->SetPosition(h, {1, 1});
    s->SetEnabled(h, false);
    s->SetLayers(h, 3);
    s->SetPresentationLocal(h, scene::Identity2D);
    s->DropPresentationLocal(h);
    EXPECT_EQ(scene::Get<scenetest::Marker>(*s, h), nullptr);
    EXPECT_EQ(scene::Add<scenetest::Marker>(*s, h), nullptr);
    scene::Remove<scenetest::Marker>(*s, h);
  }
}

}  // namespace

namespace {
// What the identity and name indexes answer for every node in the tree, as text.
std::string indexAnswers(scene::Scene& sc) {
  std::string out;
  for (H h : sc.PreOrder()) {
    out += sc.Path(h);
    out += sc.Handle(sc.ID(h)) == h ? " id" : " ID-MISSING";
    if (h == sc.Root()) {
      out += '\n';
      continue;
    }
    // A node moved beside a sibling of its name takes the entry from it.
    const H named = sc.Child(sc.Parent(h), sc.Name(h));
    if (named == h)
      out += " name";
    else if (!named.IsZero() && sc.Parent(named) == sc.Parent(h) && sc.Name(named) == sc.Name(h))
      out += " name-shared";
    else
      out += " NAME-MISSING";
    out += '\n';
  }
  return out;
}
}  // namespace

// The identity and name indexes keep node slots and read their keys from the node records,
// so an entry whose record changed under it, or a table rehashed or shifted on erase with
// stale keys, loses nodes. Many nodes churned by renames, moves, destruction, reuse of
// freed slots and numbered names, with a keyframe taken midway and restored after later
// changes. Moved nodes have names of their own, so no move lands beside a namesake.
TEST_F(SceneFixture, IndexesFindEveryNodeThroughChurnAndRestore) {
  std::vector<H> live;
  uint64_t rnd = 0x9E3779B97F4A7C15ull;
  auto next = [&](size_t n) {
    rnd = rnd * 6364136223846793005ull + 1442695040888963407ull;
    return size_t(rnd >> 33) % n;
  };
  int named = 0;
  auto fresh = [&] { return "n" + std::to_string(named++); };
  for (int i = 0; i < 300; i++) {
    const H parent = live.empty() || i % 3 == 0 ? H{} : live[next(live.size())];
    live.push_back(s->Create(parent, fresh()));
  }
  std::shared_ptr<vorn::core::rewind::Key> key;
  std::string atKey;
  for (int round = 0; round < 40; round++) {
    for (int k = 0; k < 25; k++) {
      const H h = live[next(live.size())];
      if (!s->IsAlive(h)) continue;
      switch (next(4)) {
        case 0:
          s->SetName(h, fresh());
          break;
        case 1:
          (void)s->Reparent(h, next(5) == 0 ? H{} : live[next(live.size())], -1);
          break;
        case 2:
          if (next(3) == 0) s->Destroy(h);
          break;
        default:
          live.push_back(s->Create(h, fresh()));
          s->Create(h, "dup");  // numbered among its siblings; never moved
      }
    }
    s->Flush();
    ASSERT_EQ(s->validate(), "") << "round " << round;
    const std::string answers = indexAnswers(*s);
    ASSERT_EQ(answers.find("MISSING"), std::string::npos) << answers;
    if (round == 15) {
      key = s->Capture(nullptr);
      atKey = answers;
    }
  }
  s->Restore(*key);
  s->Flush();
  EXPECT_EQ(s->validate(), "");
  EXPECT_EQ(indexAnswers(*s), atKey);
}

// The root has no parent, so it never has a name entry: renaming it must leave the name
// index alone, or the index holds the root under a zero parent that lookups then find.
TEST_F(SceneFixture, RenamingTheRootKeepsItOutOfTheNameIndex) {
  const H child = s->Create(H{}, "Stage");
  EXPECT_EQ(s->SetName(s->Root(), "Stage"), "Stage");
  s->SetName(s->Root(), "World");
  s->Flush();
  EXPECT_EQ(s->validate(), "");
  EXPECT_EQ(s->Name(s->Root()), "World");
  EXPECT_TRUE(s->Child(H{}, "World").IsZero());
  EXPECT_EQ(s->Child(s->Root(), "Stage"), child);
}
