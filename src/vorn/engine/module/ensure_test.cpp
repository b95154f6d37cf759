/*
 * Exercises the scene helpers of the component builder against a real scene and type registry. The
 * scene tests share a fixture that registers two small component types before creating its scene;
 * each test then builds its nodes, calls the helper and reads the component back through the
 * scene. Field lookup needs no scene, so its test registers a third type in a registry of its own.
 */
#include <gtest/gtest.h>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/register.hpp"

namespace ensured {
namespace schema = vorn::schema;
struct Health {
  int32_t hp;
  float regen;
  static void vorn_fields(schema::FieldList<Health>& f) {
    VORN_FIELD(hp);
    VORN_FIELD(regen);
  }
};
struct Tag {
  int32_t id;
  static void vorn_fields(schema::FieldList<Tag>& f) { VORN_FIELD(id); }
};
struct Motion {
  float speed;
  int32_t mode;
  float anger;
  float drift;
  // The second macro argument replaces the member's name as the field name, giving lookup an
  // upper-case start and a non-ASCII start to deal with.
  static void vorn_fields(schema::FieldList<Motion>& f) {
    VORN_FIELD(speed);
    VORN_FIELD(mode, "Mode");
    VORN_FIELD(anger, "ärger");
    VORN_FIELD(drift);
  }
};
}  // namespace ensured

namespace mod = vorn::engine::module;
namespace scene = vorn::scene;
namespace schema = vorn::schema;

namespace {

// Members initialise in declaration order, which matters here: types must exist before reg runs,
// and both components are registered before the scene is created from them. The descriptors are
// held as mutable pointers so that a test can install its own Default.
struct EnsureFixture {
  std::shared_ptr<scene::Types> types = mod::testing::newTypes();
  schema::TypeDescriptor* health = reg<ensured::Health>();
  schema::TypeDescriptor* tag = reg<ensured::Tag>();
  std::unique_ptr<scene::Scene> s = scene::New(types);

  template <class T>
  schema::TypeDescriptor* reg() {
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_TRUE(scene::RegisterComponent<T>(*types));
    return types->Schema()->ByNativeType(schema::NativeOf<T>());
  }
  // Null when the node has no Health, which the tests use to check for absence.
  ensured::Health* healthOf(scene::NodeHandle n) { return static_cast<ensured::Health*>(s->GetByType(n, health->ID)); }
};

TEST(ModuleEnsure, AddsAMissingComponentFilledFromTheDefault) {
  EnsureFixture f;
  f.health->Default = [] { return std::make_shared<ensured::Health>(ensured::Health{100, 1.5f}); };
  scene::NodeHandle fresh = f.s->Create({}, "fresh");
  scene::NodeHandle has = f.s->Create({}, "has");
  auto existing = f.s->AddByType(has, f.health->ID);
  ASSERT_TRUE(existing);
  // 7 differs from the default's 100, so a copy over the existing component would show.
  static_cast<ensured::Health*>(*existing)->hp = 7;

  mod::Ensure(*f.s, fresh, *f.health);
  ASSERT_NE(f.healthOf(fresh), nullptr);
  EXPECT_EQ(f.healthOf(fresh)->hp, 100);
  EXPECT_EQ(f.healthOf(fresh)->regen, 1.5f);

  mod::Ensure(*f.s, has, *f.health);  // already there: left alone
  EXPECT_EQ(f.healthOf(has)->hp, 7);
}

TEST(ModuleEnsure, WithoutADefaultTheStoresInitialStateStays) {
  EnsureFixture f;
  scene::NodeHandle n = f.s->Create({}, "n");
  // With no Default set, Ensure adds the component and skips the copy; Health has no initialisers
  // of its own, so the 0 comes from the scene's storage.
  mod::Ensure(*f.s, n, *f.health);
  ASSERT_NE(f.healthOf(n), nullptr);
  EXPECT_EQ(f.healthOf(n)->hp, 0);
}

TEST(ModuleEnsure, ADestroyedNodeGetsNothing) {
  EnsureFixture f;
  f.health->Default = [] { return std::make_shared<ensured::Health>(ensured::Health{100, 0}); };
  scene::NodeHandle queued = f.s->Create({}, "queued");
  scene::NodeHandle gone = f.s->Create({}, "gone");
  f.s->Destroy(gone);
  f.s->Flush();
  // No Flush follows, so this covers a node whose destruction is still pending, beside one already
  // removed.
  f.s->Destroy(queued);
  mod::Ensure(*f.s, queued, *f.health);
  mod::Ensure(*f.s, gone, *f.health);
  EXPECT_EQ(f.healthOf(queued), nullptr);
  EXPECT_EQ(f.healthOf(gone), nullptr);
}

TEST(ModuleEnsure, HasAnyLooksForAnyNamedComponent) {
  EnsureFixture f;
  scene::NodeHandle n = f.s->Create({}, "n");
  ASSERT_TRUE(f.s->AddByType(n, f.tag->ID));
  struct Case {
    std::vector<std::string> names;
    bool want;
  } cases[] = {
      {{}, false},
      {{"ensured.Health"}, false},                            // registered, not on the node
      {{"nowhere.Ghost", "ensured.Health"}, false},           // unregistered counts as absent
      {{"nowhere.Ghost", "ensured.Tag"}, true},
      {{"ensured.Tag", "ensured.Health"}, true},
      {{"Tag"}, false},                                       // full names only
  };
  // An empty list gives false because the loop in hasAny never runs.
  for (const auto& c : cases) EXPECT_EQ(mod::hasAny(*f.s, n, c.names), c.want) << ::testing::PrintToString(c.names);
}

TEST(ModuleEnsure, ScriptFieldTriesTheNameThenItsLowerCaseStart) {
  auto r = schema::NewRegistry();
  auto t = schema::Register<ensured::Motion>(*r, {schema::FormerName("ensured.OldMotion")});
  ASSERT_TRUE(t) << t.error().Text();
  const schema::TypeDescriptor& m = **t;
  struct Case {
    const char* name;
    const char* want;  // nullptr: not found
  } cases[] = {
      {"speed", "speed"}, {"Speed", "speed"}, {"Mode", "Mode"}, {"mode", nullptr},
      {"Ärger", "ärger"}, {"SPEED", nullptr}, {"", nullptr},    {"Drift", "drift"},
  };
  // The exact name wins, then only the first rune is lowered: "Speed" becomes "speed", but "SPEED"
  // becomes "sPEED" and misses. Nothing is ever raised, so "mode" does not find "Mode". "Ärger"
  // needs whole-rune decoding, as its first letter takes two bytes in UTF-8.
  for (const auto& c : cases) {
    const schema::FieldDescriptor* f = mod::scriptField(m, c.name);
    if (!c.want) {
      EXPECT_EQ(f, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->Name, c.want);
  }
}

}  // namespace
