#include "vorn/scene/store.hpp"

#include <gtest/gtest.h>

#include "vorn/scene/fixture_test.hpp"

namespace {

namespace scene = vorn::scene;
namespace schema = vorn::schema;
using scenetest::Marker;
using scenetest::SceneFixture;
using H = scene::NodeHandle;

struct StoreFixture : SceneFixture {
  std::vector<H> ns;

  // n nodes under the root, each with a committed Marker numbered from 0.
  void markers(int n) {
    for (int i = 0; i < n; i++) {
      ns.push_back(s->Create({}, "n"));
      scene::Add<Marker>(*s, ns.back())->n = i;
    }
    s->Flush();
    s->UpdateTransforms();
  }
  scene::ComponentStore<Marker>& store() { return *scene::storeOf<Marker>(*s); }
  std::vector<int32_t> order() {
    std::vector<int32_t> out;
    for (const auto& m : store().Data()) out.push_back(m.n);
    return out;
  }
  std::vector<int32_t> each() {
    std::vector<int32_t> out;
    store().Each([&](H, Marker* m) { out.push_back(m->n); });
    return out;
  }
};

TEST_F(StoreFixture, RegistrationRecordsFactoriesInOrder) {
  std::vector<schema::TypeID> ids;
  types->Each([&](schema::TypeID id) { ids.push_back(id); });
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids[0], typeOf<scenetest::Health>());
  EXPECT_TRUE(types->Has(typeOf<Marker>()));
  EXPECT_FALSE(types->Has(typeOf<scenetest::Loose>()));

  // A refused registration leaves the table as it was and hands back the schema's error.
  auto st = scene::RegisterComponent<Marker>(*types);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), "schema.duplicate");
  ids.clear();
  types->Each([&](schema::TypeID id) { ids.push_back(id); });
  EXPECT_EQ(ids.size(), 5u);
}

TEST_F(StoreFixture, AddTwiceInAFrameGivesOneComponent) {
  const H n = s->Create({}, "n");
  record();
  Marker* m = scene::Add<Marker>(*s, n);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(scene::Add<Marker>(*s, n), m);
  EXPECT_EQ(scene::Get<Marker>(*s, n), m);  // visible at once
  EXPECT_EQ(log(), std::vector<std::string>{"ComponentAdded:n"});
  EXPECT_EQ(events[0].Type, typeOf<Marker>());
  EXPECT_EQ(s->Pending(), 1);
  EXPECT_TRUE(each().empty());  // iterated only after the flush
  m->n = 7;
  s->Flush();
  s->UpdateTransforms();
  EXPECT_EQ(each(), std::vector<int32_t>{7});
  EXPECT_EQ(store().Len(), 1);
  EXPECT_EQ(s->Pending(), 0);
}

// The transitions of one node's component between two flushes, from a committed entry
// or from nothing.
TEST_F(StoreFixture, RemoveAndAddBeforeTheFlush) {
  struct tc {
    const char* name;
    bool committed;          // the node starts with a committed component
    std::vector<char> ops;   // 'a' add, 'r' remove
    std::vector<std::string> events;
    bool hasAfter;
  };
  const tc cases[] = {
      {"add then remove", false, {'a', 'r'}, {"ComponentAdded", "ComponentRemoved"}, false},
      {"remove twice", true, {'r', 'r'}, {"ComponentRemoved"}, false},
      {"remove absent", false, {'r'}, {}, false},
      {"remove then add", true, {'r', 'a'}, {"ComponentRemoved", "ComponentAdded"}, true},
      {"add, remove, add", false, {'a', 'r', 'a'}, {"ComponentAdded", "ComponentRemoved", "ComponentAdded"}, true},
  };
  for (const auto& c : cases) {
    clearLog();
    auto sc = scene::New(types);
    s.swap(sc);
    const H n = s->Create({}, "n");
    if (c.committed) scene::Add<Marker>(*s, n)->n = 5;
    s->Flush();
    record();
    for (char op : c.ops) {
      if (op == 'a') scene::Add<Marker>(*s, n);
      if (op == 'r') scene::Remove<Marker>(*s, n);
    }
    std::vector<std::string> kinds;
    for (const auto& e : events) kinds.emplace_back(scene::String(e.Kind));
    EXPECT_EQ(kinds, c.events) << c.name;
    EXPECT_EQ(s->validate(), "") << c.name;
    s->Flush();
    EXPECT_EQ(scene::Has<Marker>(*s, n), c.hasAfter) << c.name;
    if (c.hasAfter) {
      EXPECT_EQ(scene::Get<Marker>(*s, n)->n, 0) << c.name;  // back from zero
    }
    EXPECT_EQ(s->validate(), "") << c.name;
    unsubscribe();
  }
}

TEST_F(StoreFixture, RemovedEntriesStayUntilTheFlushAndSwapOut) {
  markers(4);  // A B C D = 0 1 2 3
  scene::Remove<Marker>(*s, ns[1]);
  EXPECT_FALSE(scene::Has<Marker>(*s, ns[1]));
  EXPECT_EQ(each(), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(store().Len(), 4);   // still in the dense lists
  EXPECT_EQ(store().count(), 4);
  s->Flush();
  EXPECT_EQ(order(), (std::vector<int32_t>{0, 3, 2}));

  auto sc = scene::New(types);
  s.swap(sc);
  ns.clear();
  markers(4);
  scene::Remove<Marker>(*s, ns[1]);
  scene::Remove<Marker>(*s, ns[3]);
  s->Flush();
  EXPECT_EQ(order(), (std::vector<int32_t>{0, 2}));
}

// Reviving and removing again moves the removal to the end of the queue, which decides
// the order the flush swaps entries out in.
TEST_F(StoreFixture, ARemovalTakenBackLeavesTheQueue) {
  markers(5);  // 0 1 2 3 4
  scene::Remove<Marker>(*s, ns[1]);
  scene::Remove<Marker>(*s, ns[2]);
  scene::Add<Marker>(*s, ns[1])->n = 11;  // revived in place
  scene::Remove<Marker>(*s, ns[1]);       // queued after 2
  s->Flush();
  // 2 goes first (4 moves into its place), then 1 (3 moves in).
  EXPECT_EQ(order(), (std::vector<int32_t>{0, 3, 4}));
}

TEST_F(StoreFixture, ManyAdditionsKeepTheirPointers) {
  std::vector<Marker*> ptrs;
  for (int i = 0; i < 150; i++) {
    ns.push_back(s->Create({}, "n"));
    ptrs.push_back(scene::Add<Marker>(*s, ns.back()));
  }
  for (int i = 0; i < 150; i++) ptrs[size_t(i)]->n = i;
  s->Flush();
  for (int i = 0; i < 150; i++) EXPECT_EQ(scene::Get<Marker>(*s, ns[size_t(i)])->n, i);
  std::vector<int32_t> want(150);
  for (int i = 0; i < 150; i++) want[size_t(i)] = i;
  EXPECT_EQ(order(), want);
}

TEST_F(StoreFixture, NodesQueuedForDestructionShowNoComponents) {
  markers(3);
  s->Destroy(ns[1]);
  EXPECT_EQ(scene::Get<Marker>(*s, ns[1]), nullptr);
  EXPECT_EQ(scene::Add<Marker>(*s, ns[1]), nullptr);
  EXPECT_EQ(each(), (std::vector<int32_t>{0, 2}));
  int all = 0;
  store().EachAll([&](H, Marker*) { all++; });
  EXPECT_EQ(all, 3);
  std::vector<H> out(5);
  EXPECT_EQ(store().collect(out, true), 2);

  // A component added before the Destroy of its node goes without ComponentRemoved.
  const H late = s->Create({}, "late");
  scene::Add<Marker>(*s, late);
  record();
  s->Destroy(late);
  s->Flush();
  EXPECT_EQ(log(), (std::vector<std::string>{"NodeDestroyed:late", "HierarchyChanged:"}));
  EXPECT_EQ(store().Len(), 2);
  EXPECT_EQ(store().count(), 2);
}

TEST_F(StoreFixture, IterationSeesChangesMadeDuringIt) {
  markers(4);
  const H fresh = s->Create({}, "fresh");
  std::vector<int32_t> seen;
  store().Each([&](H h, Marker* m) {
    seen.push_back(m->n);
    if (m->n == 0) {
      scene::Remove<Marker>(*s, ns[2]);  // ahead: skipped
      scene::Add<Marker>(*s, fresh);     // added: not visited
      scene::Remove<Marker>(*s, h);      // itself: the record stays valid
      m->n = 100;
    }
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 3}));
  // Inactive nodes are skipped by Each, not by EachAll.
  s->Flush();
  s->SetEnabled(ns[1], false);
  s->UpdateTransforms();
  EXPECT_EQ(each(), (std::vector<int32_t>{3, 0}));  // 3, then the fresh one
}

TEST_F(StoreFixture, TypedAccessToATypeThatIsNoComponent) {
  const H n = s->Create({}, "n");
  // Neither a record type registered only as a plain record nor one never registered
  // gets a store; the access path answers none instead of throwing.
  EXPECT_EQ(scene::Add<scenetest::Loose>(*s, n), nullptr);
  EXPECT_EQ(scene::Get<scenetest::Stray>(*s, n), nullptr);
  EXPECT_FALSE(scene::Has<scenetest::Stray>(*s, n));
  scene::Remove<scenetest::Stray>(*s, n);
}

// ---- by type ------------------------------------------------------------------------------

TEST_F(StoreFixture, AddByTypeMakesTheStoreOnFirstUse) {
  const H n = s->Create({}, "n");
  scene::Add<Marker>(*s, n);  // the scene's first store
  EXPECT_EQ(s->GetByType(n, typeOf<scenetest::Health>()), nullptr);
  auto p = s->AddByType(n, typeOf<scenetest::Health>());
  ASSERT_TRUE(p);
  EXPECT_EQ(s->GetByType(n, typeOf<scenetest::Health>()), *p);
  EXPECT_EQ(*s->AddByType(n, typeOf<scenetest::Health>()), *p);
  std::vector<schema::TypeID> on;
  s->ComponentsOf(n, [&](schema::TypeID t) { on.push_back(t); });
  EXPECT_EQ(on, (std::vector<schema::TypeID>{typeOf<Marker>(), typeOf<scenetest::Health>()}));
  EXPECT_EQ(s->Pending(), 2);
  s->RemoveByType(n, typeOf<scenetest::Health>());
  s->RemoveByType(n, typeOf<scenetest::Knobs>());  // no store: nothing
  EXPECT_EQ(s->GetByType(n, typeOf<scenetest::Health>()), nullptr);
}

TEST_F(StoreFixture, AddByTypeRefusals) {
  const H n = s->Create({}, "n");
  s->Destroy(n);
  auto dead = s->AddByType(n, typeOf<Marker>());
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().Text(), "scene.dead_node: cannot add a component to a destroyed node");
  // The store was made all the same.
  std::vector<H> out(1);
  EXPECT_TRUE(scene::storeOf<Marker>(*s) != nullptr);

  const H m = s->Create({}, "m");
  auto loose = s->AddByType(m, typeOf<scenetest::Loose>());
  ASSERT_FALSE(loose);
  EXPECT_EQ(loose.error().Text(),
            "scene.unknown_component: component type is registered in the schema but not as a scene component "
            "type=scenetest.Loose");
  auto unknown = s->AddByType(m, 12345);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(),
            "scene.unknown_component: component type is registered in the schema but not as a scene component "
            "type=unknown");
}

TEST_F(StoreFixture, PropertiesByType) {
  const H n = s->Create({}, "n");
  const schema::TypeID knobs = typeOf<scenetest::Knobs>();
  const schema::TypeDescriptor* d = reg->ByNativeType<scenetest::Knobs>();
  const schema::FieldID speed = d->Field("speed")->ID, ticks = d->Field("ticks")->ID, seen = d->Field("seen")->ID;
  EXPECT_EQ(s->GetProperty(n, knobs, speed).error().Text(), "scene.no_component: node does not have this component");
  ASSERT_TRUE(s->AddByType(n, knobs));
  EXPECT_EQ(s->GetProperty(n, knobs, 42).error().Text(), "schema.bad_field: unknown field");

  s->MarkSaved();
  record();
  // A transient field tells but leaves the document clean; a saved one dirties it.
  ASSERT_TRUE(s->SetProperty(n, knobs, ticks, schema::Value{.Kind = schema::Kind::Int64, .I = 3}));
  EXPECT_FALSE(s->Dirty());
  ASSERT_TRUE(s->SetProperty(n, knobs, speed, schema::Value{.Kind = schema::Kind::Float64, .F = 2.5}));
  EXPECT_TRUE(s->Dirty());
  EXPECT_EQ(s->GetProperty(n, knobs, speed)->F, 2.5);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Kind, scene::EventKind::PropertyChanged);
  EXPECT_EQ(events[1].Field, speed);

  clearLog();
  auto ro = s->SetProperty(n, knobs, seen, schema::Value{.Kind = schema::Kind::Float64, .F = 1});
  EXPECT_EQ(ro.error().Text(), "scene.read_only: field is read-only field=seen");
  // The field's setter refuses a value its storage cannot hold: no event.
  auto bad = s->SetProperty(n, knobs, ticks, schema::Value{.Kind = schema::Kind::Int64, .I = int64_t(1) << 40});
  EXPECT_FALSE(bad);
  EXPECT_TRUE(events.empty());
}

TEST_F(StoreFixture, WithComponentAndInRect) {
  markers(5);
  std::vector<H> two(2), none;
  EXPECT_EQ(s->WithComponent(typeOf<Marker>(), none), 0);
  EXPECT_EQ(s->WithComponent(typeOf<Marker>(), two), 2);
  EXPECT_EQ(two, (std::vector<H>{ns[0], ns[1]}));
  EXPECT_EQ(s->WithComponent(typeOf<scenetest::Health>(), two), 0);
  const H pendingOnly = s->Create({}, "p");
  scene::Add<scenetest::Health>(*s, pendingOnly);
  EXPECT_EQ(s->WithComponent(typeOf<scenetest::Health>(), two), 0);

  // InRect: active 2D nodes only, bounds included.
  s->SetPosition(ns[0], {1, 1});
  s->SetPosition(ns[1], {2, 2});   // on the edge
  s->SetPosition(ns[2], {5, 5});   // outside
  s->SetPosition(ns[3], {1, 1});
  s->SetEnabled(ns[3], false);
  s->SetPosition(ns[4], {std::nanf(""), 1});
  const H three = s->Create3D({}, "three");
  const H under = s->Create(three, "under");
  s->Destroy(pendingOnly);
  s->UpdateTransforms();
  std::vector<H> out(8);
  const int64_t n = s->InRect(out, {0, 0, 2, 2});
  out.resize(size_t(n));
  EXPECT_EQ(out, (std::vector<H>{ns[0], ns[1]}));
  (void)under;
}

TEST_F(StoreFixture, StatsCountNodesAndComponents) {
  scene::Stats st = s->Stats();
  EXPECT_EQ(st.Nodes, 1);
  EXPECT_EQ(st.Alive, 1);
  EXPECT_EQ(st.PendingOps, 0);
  EXPECT_EQ(st.Components, 0);
  markers(2);
  s->Destroy(ns[0]);
  scene::Add<scenetest::Health>(*s, ns[1]);
  st = s->Stats();
  EXPECT_EQ(st.Nodes, 3);
  EXPECT_EQ(st.Alive, 2);
  EXPECT_EQ(st.PendingOps, 2);
  EXPECT_EQ(st.Components, 3);
}

// Destroying a node touches only the stores it has been in; a scene with more stores
// than the node mask has bits still frees every component.
TEST_F(StoreFixture, DestructionDropsEveryComponent) {
  const H a = s->Create({}, "a"), b = s->Create({}, "b");
  scene::Add<Marker>(*s, a);
  scene::Add<scenetest::Health>(*s, a);
  scene::Add<scenetest::Knobs>(*s, b);
  s->Flush();
  scene::Remove<scenetest::Health>(*s, a);  // a tombstone at destruction time
  s->Destroy(a);
  s->Flush();
  EXPECT_EQ(scene::storeOf<Marker>(*s)->Len(), 0);
  EXPECT_EQ(scene::storeOf<scenetest::Health>(*s)->Len(), 0);
  EXPECT_EQ(scene::storeOf<scenetest::Knobs>(*s)->Len(), 1);
}

// Records that own memory keep their values through everything that moves them: more
// additions than a pending chunk holds, growth of the dense list, swap-removal, revival
// (which empties the record) and a keyframe taken and put back around further changes.
TEST_F(StoreFixture, RecordsThatOwnMemoryMoveIntact) {
  using scenetest::Path;
  std::vector<H> hs;
  for (int i = 0; i < 150; i++) {
    hs.push_back(s->Create({}, "p"));
    scene::Add<Path>(*s, hs.back())->points = {float(i), float(i) + 0.5f};
  }
  s->Flush();
  for (size_t i = 0; i < hs.size(); i += 3) s->Destroy(hs[i]);
  scene::Remove<Path>(*s, hs[1]);
  scene::Add<Path>(*s, hs[1]);  // revived before the flush: empty again
  s->Flush();
  auto expect = [&](const char* when) {
    for (size_t i = 0; i < hs.size(); i++) {
      if (i % 3 == 0) {
        EXPECT_EQ(scene::Get<Path>(*s, hs[i]), nullptr) << when << i;
        continue;
      }
      const Path* p = scene::Get<Path>(*s, hs[i]);
      ASSERT_NE(p, nullptr) << when << i;
      EXPECT_EQ(p->points, i == 1 ? std::vector<float>{} : (std::vector<float>{float(i), float(i) + 0.5f}))
          << when << i;
    }
  };
  expect("after the flush: ");
  const auto key = s->Capture(nullptr);
  for (size_t i = 2; i < hs.size(); i += 3) s->Destroy(hs[i]);
  scene::Get<Path>(*s, hs[4])->points.assign(100, 1.0f);
  s->Flush();
  s->Restore(*key);
  expect("after the restore: ");
  EXPECT_EQ(s->validate(), "");
}

template <int N>
struct Many {
  int32_t v;
  static void vorn_fields(schema::FieldList<Many>& f) { VORN_FIELD(v); }
};

template <int... N>
bool registerMany(scene::Types& t, std::integer_sequence<int, N...>) {
  return (bool(scene::RegisterComponent<Many<N>>(t, {schema::Name("scenetest.Many" + std::to_string(N))})) && ...);
}
template <int... N>
void addMany(scene::Scene& s, scene::NodeHandle h, std::integer_sequence<int, N...>) {
  (scene::Add<Many<N>>(s, h), ...);
}
template <int... N>
int64_t countMany(scene::Scene& s, std::integer_sequence<int, N...>) {
  return (scene::storeOf<Many<N>>(s)->count() + ...);
}

// A node that has been in more stores than the node's store mask has bits: the stores
// from the 32nd on are all asked, and nothing is left behind.
TEST(StoreMask, MoreStoresThanMaskBits) {
  auto types = scene::NewTypes(schema::NewRegistry());
  using seq = std::make_integer_sequence<int, 70>;
  ASSERT_TRUE(registerMany(*types, seq{}));
  auto s = scene::New(types);
  const H a = s->Create({}, "a"), b = s->Create({}, "b");
  addMany(*s, a, seq{});
  scene::Add<Many<69>>(*s, b);
  s->Flush();
  EXPECT_EQ(countMany(*s, seq{}), 71);
  s->Destroy(a);
  s->Flush();
  EXPECT_EQ(countMany(*s, seq{}), 1);
  EXPECT_TRUE(scene::Has<Many<69>>(*s, b));
  EXPECT_EQ(s->validate(), "");
}

}  // namespace
