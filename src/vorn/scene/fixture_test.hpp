// Component types and a scene fixture shared by the scene's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/scene/noderef.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace scenetest {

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

// Registered as a plain record, not as a component.
struct Loose {
  int32_t x;
  static void vorn_fields(schema::FieldList<Loose>& f) { VORN_FIELD(x); }
};

// Never registered anywhere.
struct Stray {
  int32_t x;
  static void vorn_fields(schema::FieldList<Stray>& f) { VORN_FIELD(x); }
};

// Tied to 2D nodes.
struct Body2D {
  float mass;
  static void vorn_fields(schema::FieldList<Body2D>& f) { VORN_FIELD(mass); }
};

// Covers three kinds of field: speed is plain, ticks is marked transient and seen readonly. In a
// tag, the text before the first comma is the field's name.
struct Knobs {
  float speed;
  int32_t ticks;
  float seen;
  static void vorn_fields(schema::FieldList<Knobs>& f) {
    VORN_FIELD(speed);
    VORN_FIELD(ticks, "ticks,transient");
    VORN_FIELD(seen, "seen,readonly");
  }
};

// A record with a list: copies must not share it.
struct Path {
  std::vector<float> points;
  static void vorn_fields(schema::FieldList<Path>& f) { VORN_FIELD(points); }
};

}  // namespace scenetest

namespace scenetest {

namespace scene = vorn::scene;

// Googletest builds a new fixture object for each test, so the registry, types and scene are not
// shared between tests. The member order matters: types is initialised from reg, and s is
// destroyed before both.
struct SceneFixture : ::testing::Test {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::unique_ptr<scene::Scene> s;
  std::vector<scene::Event> events;
  std::vector<std::string> told;  // "Kind:name" of each event, the name read when it came
  std::function<void()> unsubscribe;

  void SetUp() override {
    // A failed ASSERT returns from SetUp at once and leaves s null, because the scene is made only
    // after all the registrations.
    ASSERT_TRUE(scene::RegisterComponent<Health>(*types));
    ASSERT_TRUE(scene::RegisterComponent<Marker>(*types));
    ASSERT_TRUE(scene::RegisterComponent<Body2D>(*types, {schema::Space(schema::SpaceKind::TwoD)}));
    ASSERT_TRUE(scene::RegisterComponent<Knobs>(*types));
    ASSERT_TRUE(scene::RegisterComponent<Path>(*types));
    ASSERT_TRUE(schema::RegisterStruct<Loose>(*reg));
    s = scene::New(types);
  }
  void TearDown() override {
    // Null after a failed SetUp, or when a test has released the scene. Otherwise the test also
    // ends with a consistency check of the scene it leaves behind.
    if (s) {
      EXPECT_EQ(s->validate(), "");
    }
  }

  // The lookup result is dereferenced directly, so full must name a registered type.
  schema::TypeID id(const char* full) const { return reg->ByName(full)->ID; }
  template <class T>
  schema::TypeID typeOf() const {
    return reg->ByNativeType<T>()->ID;
  }
  void record() {
    events.clear();
    told.clear();
    // The callback captures this and stays subscribed until unsubscribe is called. Assigning over
    // unsubscribe does not call it, so a second record in one test would log each event twice.
    unsubscribe = s->Events()->Subscribe([this](const scene::Event& e) {
      events.push_back(e);
      told.push_back(std::string(scene::String(e.Kind)) + ":" + std::string(s->Name(e.Node)));
    });
  }
  std::vector<std::string> log() const { return told; }
  void clearLog() {
    events.clear();
    told.clear();
  }
  // Keeps the order and any duplicates of hs, so a test can compare the result with an expected
  // list.
  std::vector<std::string> names(const std::vector<scene::NodeHandle>& hs) const {
    std::vector<std::string> out;
    for (auto h : hs) out.emplace_back(s->Name(h));
    return out;
  }
};

}  // namespace scenetest
