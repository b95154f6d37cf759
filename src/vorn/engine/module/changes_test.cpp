#include <gtest/gtest.h>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/module/changes.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/register.hpp"

namespace edits {
namespace schema = vorn::schema;
#define EDIT_TYPE(T) \
  struct T { \
    int32_t v; \
    static void vorn_fields(schema::FieldList<T>& f) { VORN_FIELD(v); } \
  };
EDIT_TYPE(A)
EDIT_TYPE(B)
EDIT_TYPE(C)
EDIT_TYPE(D)
EDIT_TYPE(E)
EDIT_TYPE(Plain)
#undef EDIT_TYPE
}  // namespace edits

namespace ids = vorn::core::ids;
namespace mod = vorn::engine::module;
namespace scene = vorn::scene;
namespace schema = vorn::schema;

namespace {

constexpr ids::NodeID n1{0, 1}, n2{0, 2};

TEST(ModuleChanges, MarksMergePerNodeAndType) {
  mod::ChangeSet cs;
  cs.Reset(nullptr);
  EXPECT_TRUE(cs.Empty());

  cs.MarkField(n1, 10, 100);
  cs.MarkField(n1, 10, 101);
  cs.MarkField(n1, 10, 100);  // once only
  cs.MarkField(n2, 10, 100);  // another node: another entry
  cs.MarkAdded(n1, 20);
  ASSERT_EQ(cs.Changes().size(), 3u);
  EXPECT_EQ(cs.Changes()[0].Fields, (std::vector<schema::FieldID>{100, 101}));
  EXPECT_EQ(cs.Changes()[1].Node, n2);
  EXPECT_TRUE(cs.Changes()[2].Added);
  EXPECT_FALSE(cs.Empty());
}

TEST(ModuleChanges, AddingAndRemovingCancelEachOther) {
  mod::ChangeSet cs;
  // Added, edited, then removed within one edit: nothing is left, fields dropped.
  cs.MarkAdded(n1, 10);
  cs.MarkField(n1, 10, 100);
  cs.MarkRemoved(n1, 10);
  ASSERT_EQ(cs.Changes().size(), 1u);
  EXPECT_FALSE(cs.Changes()[0].Added);
  EXPECT_FALSE(cs.Changes()[0].Removed);
  EXPECT_TRUE(cs.Changes()[0].Fields.empty());
  EXPECT_TRUE(cs.Empty());

  // Edited, removed, then added back: neither flag, the fields stay marked.
  cs.MarkField(n2, 10, 100);
  cs.MarkRemoved(n2, 10);
  cs.MarkAdded(n2, 10);
  ASSERT_EQ(cs.Changes().size(), 2u);
  EXPECT_FALSE(cs.Changes()[1].Added);
  EXPECT_FALSE(cs.Changes()[1].Removed);
  EXPECT_EQ(cs.Changes()[1].Fields, std::vector<schema::FieldID>{100});
  EXPECT_FALSE(cs.Empty());
}

TEST(ModuleChanges, ResetStartsAfreshWhileKeepingStorage) {
  mod::ChangeSet cs;
  cs.MarkField(n1, 10, 100);
  cs.MarkRemoved(n2, 20);
  auto sc = scene::New(mod::testing::newTypes());
  cs.Reset(sc.get());
  EXPECT_EQ(cs.Scene, sc.get());
  EXPECT_TRUE(cs.Changes().empty());
  EXPECT_TRUE(cs.Empty());
  // A reused entry carries nothing of its earlier use.
  cs.MarkAdded(n2, 30);
  cs.MarkField(n1, 40, 7);
  ASSERT_EQ(cs.Changes().size(), 2u);
  EXPECT_EQ(cs.Changes()[0].Type, 30u);
  EXPECT_TRUE(cs.Changes()[0].Fields.empty());
  EXPECT_TRUE(cs.Changes()[0].Added);
  EXPECT_FALSE(cs.Changes()[1].Removed);
  EXPECT_EQ(cs.Changes()[1].Fields, std::vector<schema::FieldID>{7});
}

// A scene whose types A to E have change hooks that record their runs, Plain has none.
struct Fixture {
  std::shared_ptr<scene::Types> types = mod::testing::newTypes();
  mod::Hooks hooks;
  std::unique_ptr<scene::Scene> s;
  std::vector<std::string> runs;
  size_t seen = 0;  // entries the last hook saw

  template <class T>
  schema::TypeID add(const char* name, bool hooked) {
    EXPECT_TRUE(scene::RegisterComponent<T>(*types));
    schema::TypeDescriptor* d = types->Schema()->ByNativeType(schema::NativeOf<T>());
    if (hooked)
      hooks.Edit(types->IndexOf(d->ID)).OnChanged = mod::changedHook{[this, name](mod::ChangeSet& cs) {
        runs.push_back(name);
        seen = cs.Changes().size();
      }};
    return d->ID;
  }

  schema::TypeID a = add<edits::A>("A", true), b = add<edits::B>("B", true), c = add<edits::C>("C", true),
                 d = add<edits::D>("D", true), e = add<edits::E>("E", true), plain = add<edits::Plain>("Plain", false);

  Fixture() { s = scene::New(types); }
};

TEST(ModuleChanges, RunChangedCallsEachTypesHookOnceInOrderOfFirstAppearance) {
  Fixture f;
  mod::ChangeSet cs;
  cs.Reset(f.s.get());
  cs.MarkField(n1, f.b, 1);
  cs.MarkField(n2, f.b, 1);  // a second node of B: still one run
  cs.MarkField(n1, f.plain, 1);  // no hook: passed over
  cs.MarkField(n1, 0x1234, 1);   // not registered: passed over
  cs.MarkAdded(n1, f.e);
  cs.MarkAdded(n2, f.a);
  cs.MarkRemoved(n1, f.d);
  cs.MarkAdded(n1, f.c);
  cs.MarkRemoved(n1, f.c);  // nothing marked, yet C still runs
  mod::RunChanged(f.hooks, &cs);
  EXPECT_EQ(f.runs, (std::vector<std::string>{"B", "E", "A", "D", "C"}));
  EXPECT_EQ(f.seen, cs.Changes().size());  // every hook sees the whole set
}

TEST(ModuleChanges, RunChangedDoesNothingWithoutSetSceneOrChanges) {
  Fixture f;
  mod::RunChanged(f.hooks, nullptr);

  mod::ChangeSet noScene;
  noScene.MarkField(n1, f.a, 1);
  mod::RunChanged(f.hooks, &noScene);

  mod::ChangeSet cancelled;
  cancelled.Reset(f.s.get());
  cancelled.MarkAdded(n1, f.a);
  cancelled.MarkRemoved(n1, f.a);
  mod::RunChanged(f.hooks, &cancelled);
  EXPECT_TRUE(f.runs.empty());
}

TEST(ModuleChanges, RunChangedOverFourTypesAllocatesNothing) {
  Fixture f;
  f.runs.reserve(16);
  mod::ChangeSet cs;
  cs.Reset(f.s.get());
  for (schema::TypeID t : {f.a, f.b, f.c, f.d}) {
    cs.MarkField(n1, t, 1);
    cs.MarkField(n2, t, 1);
  }
  uint64_t before = vorn::core::stats::HeapAllocObjects();
  mod::RunChanged(f.hooks, &cs);
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
  EXPECT_EQ(f.runs.size(), 4u);

  // A fifth type still runs, in its place.
  f.runs.clear();
  cs.MarkField(n1, f.e, 1);
  mod::RunChanged(f.hooks, &cs);
  EXPECT_EQ(f.runs, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

}  // namespace
