#include <gtest/gtest.h>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/scene/fixture_test.hpp"
#include "vorn/scene/tags.hpp"

namespace {

namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace vrewind = vorn::core::rewind;
using scenetest::Marker;
using scenetest::SceneFixture;
using H = scene::NodeHandle;

vrewind::Digest digest(scene::Scene& s) {
  vrewind::Hasher h;
  s.Hash(h);
  return h.Sum();
}

struct KeyFixture : SceneFixture {
  H a, b, c;
  void SetUp() override {
    SceneFixture::SetUp();
    a = s->Create({}, "a");
    b = s->Create(a, "b");
    c = s->Create3D({}, "c");
    scene::Add<Marker>(*s, a)->n = 1;
    scene::Add<Marker>(*s, b)->n = 2;
    scene::Add<scenetest::Path>(*s, b)->points = {1, 2, 3};
    s->SetPosition(b, {4, 5});
    s->Flush();
  }
};

TEST_F(KeyFixture, RestoreBringsBackWhatWasCaptured) {
  const auto before = digest(*s);
  auto key = s->Capture(nullptr);
  EXPECT_GT(key->Size(), 0);

  // Change everything a key holds.
  s->SetPosition(b, {9, 9});
  s->SetName(a, "renamed");
  scene::Get<Marker>(*s, a)->n = 100;
  scene::Get<scenetest::Path>(*s, b)->points.push_back(4);
  scene::Remove<Marker>(*s, b);
  const H d = s->Create(b, "d");
  scene::Add<Marker>(*s, d);
  s->Destroy(c);
  s->SetDefaultSpace(scene::Space::ThreeD);
  s->Flush();
  EXPECT_NE(digest(*s), before);

  record();
  const uint64_t srev = s->StructureRevision();
  s->Restore(*key);
  EXPECT_EQ(log(), std::vector<std::string>{"HierarchyChanged:"});
  EXPECT_EQ(s->StructureRevision(), srev + 1);
  EXPECT_EQ(digest(*s), before);
  EXPECT_EQ(s->Name(a), "a");
  EXPECT_EQ(s->Child(s->Root(), "a"), a);
  EXPECT_EQ(s->Local(b).Position.X, 4.0f);
  EXPECT_EQ(scene::Get<Marker>(*s, a)->n, 1);
  EXPECT_EQ(scene::Get<scenetest::Path>(*s, b)->points, (std::vector<float>{1, 2, 3}));
  EXPECT_FALSE(s->IsAlive(d));
  EXPECT_TRUE(s->IsAlive(c));
  EXPECT_EQ(s->DefaultSpace(), scene::Space::TwoD);
  EXPECT_EQ(s->validate(), "");

  // The key is not changed by a restore, nor by later changes of the scene.
  scene::Get<scenetest::Path>(*s, b)->points[0] = 50;
  s->Restore(*key);
  EXPECT_EQ(digest(*s), before);
  EXPECT_EQ(scene::Get<scenetest::Path>(*s, b)->points[0], 1.0f);
}

// Layer masks other than the default, 3D records and presentation overrides are kept
// apart from the node records, by slot: they follow their nodes through a return to the
// default, destruction, a slot reused by a new node, and a keyframe put back.
TEST_F(KeyFixture, StateKeptBySlotFollowsItsNodes) {
  const scene::Transform3D t3{{1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}};
  const scene::Transform2D shown{{7, 8}, 0.5f, {1, 1}};
  s->SetLayers(a, 6);
  s->SetLayers(b, 1);
  s->SetPresentationLocal(b, shown);
  s->SetLocal3D(c, t3);
  const H e = s->Create({}, "e");
  s->SetLayers(e, 0);
  s->Flush();
  const auto before = digest(*s);
  auto key = s->Capture(nullptr);
  EXPECT_EQ(s->validate(), "");

  s->SetLayers(a, 1);
  s->DropPresentationLocal(b);
  s->Destroy(c);
  s->Destroy(e);
  s->Flush();
  // The freed slots are taken again, by nodes that start from the defaults.
  const H d = s->Create3D({}, "d"), f = s->Create({}, "f");
  ASSERT_TRUE((d.Index == c.Index || d.Index == e.Index) && (f.Index == c.Index || f.Index == e.Index));
  s->Flush();
  for (H h : {a, d, f}) EXPECT_EQ(s->Layers(h), 1u);
  EXPECT_EQ(s->Local3D(d), scene::Identity3D);
  EXPECT_FALSE(s->PresentationLocal(b).Has);
  EXPECT_EQ(s->RenderWorld(b), s->World(b));
  EXPECT_EQ(s->validate(), "");

  s->Restore(*key);
  EXPECT_EQ(digest(*s), before);
  EXPECT_EQ(s->Layers(a), 6u);
  EXPECT_EQ(s->Layers(b), 1u);
  EXPECT_EQ(s->Layers(e), 0u);
  EXPECT_EQ(s->Layers(s->Root()), ~uint64_t(0));
  EXPECT_EQ(s->Local3D(c), t3);
  ASSERT_TRUE(s->PresentationLocal(b).Has);
  EXPECT_EQ(s->PresentationLocal(b).Local, shown);
  EXPECT_FALSE(s->IsAlive(d));
  EXPECT_EQ(s->validate(), "");
}

TEST_F(KeyFixture, PendingChangesAtCaptureTime) {
  const H n = s->Create({}, "n");
  scene::Add<Marker>(*s, n);           // pending: not in the key
  scene::Remove<Marker>(*s, b);        // a tombstone: comes back as one
  auto key = s->Capture(nullptr);
  s->Flush();
  s->Restore(*key);
  EXPECT_FALSE(scene::Has<Marker>(*s, n));
  EXPECT_FALSE(scene::Has<Marker>(*s, b));
  EXPECT_EQ(scene::storeOf<Marker>(*s)->Len(), 2);  // hidden but counted
  s->Flush();
  EXPECT_EQ(scene::storeOf<Marker>(*s)->Len(), 2);  // survives flushes
  EXPECT_EQ(scene::Add<Marker>(*s, b)->n, 0);       // revived in place, from zero
  s->Restore(*key);
  s->Destroy(b);
  s->Flush();
  EXPECT_EQ(scene::storeOf<Marker>(*s)->Len(), 1);  // gone with its node
}

// A key taken between a Destroy and its Flush: the queue is not in the key, so the
// restore queues the destruction again; the nodes do not linger, neither alive nor
// freed.
TEST_F(KeyFixture, KeyTakenBeforeAFlushKeepsTheDestructionQueued) {
  s->Destroy(a);
  auto key = s->Capture(nullptr);
  s->Flush();
  s->Restore(*key);
  EXPECT_FALSE(s->IsAlive(a));
  EXPECT_FALSE(s->IsAlive(b));
  EXPECT_EQ(s->Name(b), "b");
  EXPECT_EQ(s->Pending(), 1);
  s->Flush();
  EXPECT_EQ(s->Name(a), "");
  EXPECT_EQ(s->PreOrder(), (std::vector<H>{s->Root(), c}));
}

TEST_F(KeyFixture, StoresMadeAfterTheCaptureAreEmptied) {
  auto key = s->Capture(nullptr);
  scene::Add<scenetest::Knobs>(*s, a);
  s->Flush();
  s->Restore(*key);
  EXPECT_FALSE(scene::Has<scenetest::Knobs>(*s, a));
  std::vector<schema::TypeID> on;
  s->ComponentsOf(a, [&](schema::TypeID t) { on.push_back(t); });
  EXPECT_EQ(on, std::vector<schema::TypeID>{typeOf<Marker>()});
}

TEST_F(KeyFixture, HashCoversStateNotDerivedFlags) {
  const auto base = digest(*s);
  s->UpdateTransforms();  // active and dirty flags change
  EXPECT_EQ(digest(*s), base);
  s->SetEnabled(b, false);
  EXPECT_NE(digest(*s), base);
  s->SetEnabled(b, true);
  EXPECT_EQ(digest(*s), base);
  s->SetName(b, "other");
  EXPECT_NE(digest(*s), base);

  // A store holding only pending additions adds its name and a length of 0.
  auto sc = scene::New(types);
  const auto empty = digest(*sc);
  scene::Add<scenetest::Knobs>(*sc, sc->Create({}, "x"));
  auto sd = scene::New(types);
  sd->Create({}, "x");
  EXPECT_NE(digest(*sc), digest(*sd));
  (void)empty;
}

// Two scenes built the same way hash the same: the root's random identity is left out.
TEST_F(KeyFixture, EqualScenesHashEqual) {
  auto build = [&] {
    auto sc = scene::New(types);
    const H x = sc->CreateWithID({}, "x", {1, 2});
    scene::Add<Marker>(*sc, x)->n = 3;
    sc->Flush();
    return sc;
  };
  auto s1 = build(), s2 = build();
  EXPECT_NE(s1->ID(s1->Root()), s2->ID(s2->Root()));
  EXPECT_EQ(digest(*s1), digest(*s2));
}

TEST_F(KeyFixture, RestoreNeedsASceneKey) {
  struct otherKey : vrewind::Key {
    int64_t Size() const override { return 0; }
  } k;
  EXPECT_THROW(s->Restore(k), vorn::core::errs::Panic);
}

TEST_F(KeyFixture, TagIndexIsRebuiltAfterARestore) {
  auto sc = scene::New(scene::NewTypes(schema::NewRegistry()));
  auto t = scene::NewTypes(schema::NewRegistry());
  ASSERT_TRUE(scene::RegisterComponent<scene::Tags>(*t, {schema::Name("engine.Tags")}));
  auto ts = scene::New(t);
  const H n = ts->Create({}, "n");
  ts->AddTag(n, "T");
  ts->Flush();
  auto key = ts->Capture(nullptr);
  ts->RemoveTag(n, "T");
  EXPECT_FALSE(ts->HasTag(n, "T"));
  ts->Restore(*key);
  EXPECT_TRUE(ts->HasTag(n, "T"));
}

}  // namespace
