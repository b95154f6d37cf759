/*
 * Checks that RunOnAdd and RunOnRemoving call a hook only if the table holds it and the node has
 * the component. The component is put on one of two nodes, and the hook table is filled in steps
 * between the calls. The recorded hooks write to a call list and to the component, and both are
 * compared at the end.
 */
#include <gtest/gtest.h>

#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/register.hpp"

namespace hooked {
namespace schema = vorn::schema;
struct Marker {
  int32_t hits;
  static void vorn_fields(schema::FieldList<Marker>& f) { VORN_FIELD(hits); }
};
}  // namespace hooked

namespace mathx = vorn::core::mathx;
namespace mod = vorn::engine::module;
namespace scene = vorn::scene;
namespace schema = vorn::schema;

namespace {

TEST(ModuleHooks, RunOnlyRecordedHooksOnAnExistingComponent) {
  auto types = mod::testing::newTypes();
  ASSERT_TRUE(scene::RegisterComponent<hooked::Marker>(*types));
  schema::TypeDescriptor* desc = types->Schema()->ByNativeType(schema::NativeOf<hooked::Marker>());
  ASSERT_NE(desc, nullptr);
  auto s = scene::New(types);
  scene::NodeHandle with = s->Create({}, "with");
  scene::NodeHandle without = s->Create({}, "without");
  ASSERT_TRUE(s->AddByType(with, desc->ID));

  mod::VisualFn visual = [] { return mathx::Checked<mathx::Rect>{{0, 0, 2, 3}, true}; };
  std::vector<std::string> calls;
  auto record = [&](std::string what) {
    // Copies what, since record has returned by the time the hook runs.
    return [&calls, what](scene::Scene&, scene::NodeHandle, const mod::VisualFn& v, void* comp) {
      static_cast<hooked::Marker*>(comp)->hits++;
      calls.push_back(what + (v ? " measured" : ""));
    };
  };

  // No entry, or an entry without that hook, runs nothing.
  mod::Hooks hooks;
  const uint32_t index = types->IndexOf(desc->ID);
  ASSERT_NE(index, 0u);
  EXPECT_FALSE(mod::RunOnAdd(hooks, s.get(), with, visual, *desc));
  // Creates the entry with OnAdd still empty, so the next call finds an entry but no hook.
  hooks.Edit(index).OnRemoving = mod::removeHook{record("removing")};
  EXPECT_FALSE(mod::RunOnAdd(hooks, s.get(), with, visual, *desc));

  hooks.Edit(index).OnAdd = mod::addHook{record("add")};
  EXPECT_FALSE(mod::RunOnAdd(hooks, nullptr, with, visual, *desc));
  EXPECT_FALSE(mod::RunOnAdd(hooks, s.get(), without, visual, *desc));
  EXPECT_TRUE(mod::RunOnAdd(hooks, s.get(), with, visual, *desc));
  // The null visual reaches the hook as an empty function, hence no " measured" in its record.
  EXPECT_TRUE(mod::RunOnRemoving(hooks, s.get(), with, nullptr, *desc));
  EXPECT_EQ(calls, (std::vector<std::string>{"add measured", "removing"}));
  // Two hooks ran and each added one, so both were given the stored component itself.
  EXPECT_EQ(static_cast<hooked::Marker*>(s->GetByType(with, desc->ID))->hits, 2);
}

}  // namespace
