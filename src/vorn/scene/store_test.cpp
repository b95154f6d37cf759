#include "vorn/scene/store.hpp"

#include <gtest/gtest.h>

#include "vorn/scene/noderef.hpp"

namespace game {

namespace schema = vorn::schema;

struct Health {
  float hp;
  vorn::scene::NodeRef killer;
  static void vorn_fields(schema::FieldList<Health>& f) {
    VORN_FIELD(hp);
    VORN_FIELD(killer);
  }
};

struct Marker {
  int32_t n;
  static void vorn_fields(schema::FieldList<Marker>& f) { VORN_FIELD(n); }
};

struct Loose {
  int32_t x;
  static void vorn_fields(schema::FieldList<Loose>& f) { VORN_FIELD(x); }
};

}  // namespace game

namespace {

namespace scene = vorn::scene;
namespace schema = vorn::schema;

struct Fixture : ::testing::Test {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::unique_ptr<scene::Scene> s;
  schema::TypeID health = 0;

  void SetUp() override {
    ASSERT_TRUE(scene::RegisterComponent<game::Health>(*types));
    ASSERT_TRUE(scene::RegisterComponent<game::Marker>(*types));
    health = reg->ByNativeType<game::Health>()->ID;
    s = scene::New(types);
  }

  std::vector<int32_t> order() {
    std::vector<int32_t> out;
    for (const auto& m : scene::storeOf<game::Marker>(*s).Data()) out.push_back(m.n);
    return out;
  }
};

TEST_F(Fixture, RegistrationRecordsFactoriesInOrder) {
  std::vector<schema::TypeID> ids;
  types->Each([&](schema::TypeID id) { ids.push_back(id); });
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], health);
  EXPECT_TRUE(types->Has(health));

  // A refused registration leaves the table as it was and hands back the schema's error.
  auto st = scene::RegisterComponent<game::Marker>(*types);
  ASSERT_FALSE(st);
  EXPECT_TRUE(vorn::core::errs::Has(st.error(), "schema.duplicate"));
  ids.clear();
  types->Each([&](schema::TypeID id) { ids.push_back(id); });
  EXPECT_EQ(ids.size(), 2u);
}

TEST_F(Fixture, AddByTypeMakesTheStoreAndSeesPendingComponents) {
  const auto n = s->Create({}, "n");
  EXPECT_EQ(s->GetByType(n, health), nullptr);
  auto p = s->AddByType(n, health);
  ASSERT_TRUE(p);
  EXPECT_EQ(s->GetByType(n, health), *p);
  EXPECT_EQ(*s->AddByType(n, health), *p);
  EXPECT_EQ(s->Pending(), 1);
  static_cast<game::Health*>(*p)->hp = 7;
  s->Flush();
  EXPECT_EQ(static_cast<game::Health*>(s->GetByType(n, health))->hp, 7);
  EXPECT_EQ(s->Pending(), 0);

  std::vector<schema::TypeID> on;
  s->ComponentsOf(n, [&](schema::TypeID t) { on.push_back(t); });
  EXPECT_EQ(on, std::vector<schema::TypeID>{health});
}

TEST_F(Fixture, AddByTypeRefusals) {
  const auto n = s->Create({}, "n");
  s->Destroy(n);
  auto dead = s->AddByType(n, health);
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().Code(), "scene.dead_node");
  EXPECT_EQ(dead.error().Msg(), "cannot add a component to a destroyed node");

  ASSERT_TRUE(schema::RegisterStruct<game::Loose>(*reg));
  const auto m = s->Create({}, "m");
  auto loose = s->AddByType(m, reg->ByNativeType<game::Loose>()->ID);
  ASSERT_FALSE(loose);
  EXPECT_EQ(loose.error().Code(), "scene.unknown_component");
  EXPECT_EQ(loose.error().Text(),
            "scene.unknown_component: component type is registered in the schema but not as a scene component "
            "type=game.Loose");
  auto unknown = s->AddByType(m, 12345);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().Text().find("type=unknown"), std::string::npos);
}

TEST_F(Fixture, RemovalsAreTombstonesUntilFlushAndAdditionRevivesInPlace) {
  std::vector<scene::NodeHandle> ns;
  for (int i = 0; i < 4; i++) {
    ns.push_back(s->Create({}, "n"));
    scene::Add<game::Marker>(*s, ns.back())->n = i;
  }
  s->Flush();
  EXPECT_EQ(order(), (std::vector<int32_t>{0, 1, 2, 3}));

  scene::Remove<game::Marker>(*s, ns[1]);
  EXPECT_FALSE(scene::Has<game::Marker>(*s, ns[1]));
  EXPECT_EQ(scene::storeOf<game::Marker>(*s).Len(), 4);
  s->Flush();
  EXPECT_EQ(order(), (std::vector<int32_t>{0, 3, 2}));

  // Remove then add before the flush: the entry comes back where it was, zeroed.
  scene::Remove<game::Marker>(*s, ns[3]);
  game::Marker* back = scene::Add<game::Marker>(*s, ns[3]);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->n, 0);
  back->n = 9;
  s->Flush();
  EXPECT_EQ(order(), (std::vector<int32_t>{0, 9, 2}));

  // Add then remove before the flush leaves nothing.
  const auto extra = s->Create({}, "extra");
  scene::Add<game::Marker>(*s, extra);
  scene::Remove<game::Marker>(*s, extra);
  s->Flush();
  EXPECT_FALSE(scene::Has<game::Marker>(*s, extra));
  EXPECT_EQ(order().size(), 3u);
}

TEST_F(Fixture, PendingPointersStayValidAcrossManyAdditions) {
  std::vector<game::Marker*> ptrs;
  std::vector<scene::NodeHandle> ns;
  for (int i = 0; i < 150; i++) {
    ns.push_back(s->Create({}, "n"));
    ptrs.push_back(scene::Add<game::Marker>(*s, ns.back()));
  }
  for (int i = 0; i < 150; i++) ptrs[size_t(i)]->n = i;
  s->Flush();
  for (int i = 0; i < 150; i++) EXPECT_EQ(scene::Get<game::Marker>(*s, ns[size_t(i)])->n, i);
}

TEST_F(Fixture, IterationAndCollectSkipInactiveAndDestroyedNodes) {
  const auto a = s->Create({}, "a"), b = s->Create({}, "b"), c = s->Create({}, "c");
  for (auto h : {a, b, c}) scene::Add<game::Marker>(*s, h);
  s->Flush();
  s->UpdateTransforms();
  s->Destroy(b);
  int each = 0, all = 0;
  auto& st = scene::storeOf<game::Marker>(*s);
  st.Each([&](scene::NodeHandle, game::Marker*) { each++; });
  st.EachAll([&](scene::NodeHandle, game::Marker*) { all++; });
  EXPECT_EQ(each, 2);
  EXPECT_EQ(all, 3);

  std::vector<scene::NodeHandle> out(1);
  EXPECT_EQ(st.collect(out, false), 1);
  EXPECT_EQ(out[0], a);
  out.resize(5);
  EXPECT_EQ(st.collect(out, false), 2);

  // A component added in this frame is visible to lookups but not yet iterated.
  const auto d = s->Create({}, "d");
  scene::Add<game::Marker>(*s, d);
  EXPECT_TRUE(scene::Has<game::Marker>(*s, d));
  EXPECT_EQ(st.collect(out, true), 2);

  // Finalising a destroyed node drops its component without a trace.
  s->Flush();
  EXPECT_EQ(st.Len(), 3);
  EXPECT_EQ(st.count(), 3);
}

TEST_F(Fixture, UnregisteredRecordTypeIsAProgrammingError) {
  const auto n = s->Create({}, "n");
  EXPECT_THROW(scene::Add<game::Loose>(*s, n), vorn::core::errs::Panic);
}

TEST_F(Fixture, NodeReferenceFieldsReadAndWriteThroughTheSchema) {
  const auto n = s->Create({}, "n");
  game::Health* h = scene::Add<game::Health>(*s, n);
  h->killer.ok = true;
  const schema::FieldDescriptor* f = reg->ByNativeType<game::Health>()->Field("killer");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Kind, schema::Kind::NodeRef);
  schema::Value v{.Kind = schema::Kind::NodeRef, .Node = vorn::core::ids::NodeID{1, 2}};
  ASSERT_TRUE(f->Set(h, v));
  EXPECT_EQ(h->killer.ID, (vorn::core::ids::NodeID{1, 2}));
  EXPECT_FALSE(h->killer.ok);
}

}  // namespace
