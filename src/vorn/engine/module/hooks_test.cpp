#include <gtest/gtest.h>

#include "vorn/engine/module/context.hpp"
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

TEST(ModuleHooks, RunOnlyBuilderMadeHooksOnAnExistingComponent) {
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
    return [&calls, what](scene::Scene&, scene::NodeHandle, const mod::VisualFn& v, void* comp) {
      static_cast<hooked::Marker*>(comp)->hits++;
      calls.push_back(what + (v ? " measured" : ""));
    };
  };

  // No hook, or a value of another form, runs nothing.
  EXPECT_FALSE(mod::RunOnAdd(s.get(), with, visual, *desc));
  desc->OnAdd = std::any(42);
  EXPECT_FALSE(mod::RunOnAdd(s.get(), with, visual, *desc));
  desc->OnAdd = mod::removeHook{record("wrong")};
  EXPECT_FALSE(mod::RunOnAdd(s.get(), with, visual, *desc));

  desc->OnAdd = mod::addHook{record("add")};
  desc->OnRemoving = mod::removeHook{record("removing")};
  EXPECT_FALSE(mod::RunOnAdd(nullptr, with, visual, *desc));
  EXPECT_FALSE(mod::RunOnAdd(s.get(), without, visual, *desc));
  EXPECT_TRUE(mod::RunOnAdd(s.get(), with, visual, *desc));
  EXPECT_TRUE(mod::RunOnRemoving(s.get(), with, nullptr, *desc));
  EXPECT_EQ(calls, (std::vector<std::string>{"add measured", "removing"}));
  EXPECT_EQ(static_cast<hooked::Marker*>(s->GetByType(with, desc->ID))->hits, 2);
}

}  // namespace
