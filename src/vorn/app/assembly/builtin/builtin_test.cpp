/*
 * Tests the built-in catalogue from its entries through to a loaded manifest: consistency, order,
 * refusal of a repeated module, the first icon folder and the importers added by development
 * hooks. The loading tests make new type tables first, then pass them to Load, so no test sees
 * what another one registered.
 */
#include "vorn/app/assembly/builtin/builtin.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/asset/importers/dev.hpp"
#include "vorn/asset/pipeline/importer.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::app::assembly::builtin {
namespace {

namespace mt = vorn::engine::module::testing;

// Checks the order twice: first on the entries themselves, then on the manifest that loading them
// produced.
TEST(Builtin, DefaultIsConsistentAndKeepsItsOrderWhenLoaded) {
  Catalog a = Default(), b = Default();
  ASSERT_TRUE(a.Validate());
  EXPECT_EQ(a.IDs().front(), "engine");
  // Every requirement names an earlier entry.
  std::vector<std::string> seen;
  for (const auto& e : a.Entries()) {
    // An entry's own ID joins the seen list after its requirements are checked, so an entry that
    // required itself would fail here as well.
    for (const auto& r : e.Requires) EXPECT_NE(std::find(seen.begin(), seen.end(), r), seen.end()) << e.ID;
    seen.push_back(e.ID);
  }
  // Two catalogues build separate modules.
  auto ma = a.Modules(Options{}), mb = b.Modules(Options{});
  ASSERT_FALSE(ma.Err);
  ASSERT_FALSE(mb.Err);
  // Compares the pointers, not the contents: the same position in the two lists must hold two
  // different objects. The lists are equally long because both come from Default.
  for (size_t i = 0; i < ma.Modules.size(); ++i) EXPECT_NE(ma.Modules[i], mb.Modules[i]);

  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto loaded = a.Load(*types, std::make_shared<script::bind::Registry>(), Options{});
  ASSERT_TRUE(loaded) << loaded.error().Text();
  std::vector<std::string> order;
  for (const auto& i : (*loaded)->Modules) order.push_back(i.ID);
  // Sorting by requirements may only keep the written order. An entry moved above one it needs
  // would come out in another place and fail here.
  EXPECT_EQ(order, a.IDs());
}

// Adds a fake module whose ID is already in the catalogue and looks for "twice" in the error, so a
// load that failed for some other reason does not pass the test.
TEST(Builtin, AnExtraModuleRepeatingABuiltinIsRefused) {
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto loaded = Default().Load(*types, nullptr, Options{}, {mt::fake("engine", {}, true)});
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().Text().find("twice"), std::string::npos) << loaded.error().Text();
}

TEST(Builtin, IconSourcesStartWithTheEngine) {
  auto src = IconSources();
  ASSERT_FALSE(src.empty());
  EXPECT_EQ(src.front(), "engine/res/icons/src");
}

// The development hooks of the built-in modules add their importers: the ones whose files
// only a module knows (data records and tables, OBJ meshes, sounds).
TEST(Builtin, DevelopmentHooksAddTheModulesImporters) {
  // Stands in for the importer registry and notes the ID of each importer in the order of
  // registration; its three lookups return null.
  struct recording final : asset::importers::ImporterRegistry {
    std::vector<std::string> ids;
    core::errs::Status Register(std::shared_ptr<asset::pipeline::Importer> imp) override {
      ids.push_back(imp->ID());
      return {};
    }
    std::shared_ptr<asset::importers::script::ScriptImporter> Script() const override { return nullptr; }
    std::shared_ptr<asset::importers::ShaderImporter> Shader() const override { return nullptr; }
    std::shared_ptr<asset::importers::AudioImporter> Audio() const override { return nullptr; }
  };
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto loaded = Default().Load(*types, std::make_shared<script::bind::Registry>(), Options{});
  ASSERT_TRUE(loaded) << loaded.error().Text();
  const std::map<std::string, std::vector<std::string>> want = {
      {"data", {"data", "table"}}, {"render3d", {"obj"}}, {"audio", {"audio"}}};
  std::map<std::string, std::vector<std::string>> got;
  for (const auto& hook : (*loaded)->Dev()) {
    // Hooks of other owners are skipped, so a module that gains a development hook does not break
    // this test until it is added to the wanted map.
    if (!want.contains(hook.Owner)) continue;
    const auto* dev = dynamic_cast<const asset::importers::DevHook*>(hook.Fn.get());
    ASSERT_NE(dev, nullptr) << hook.Owner;
    // A new recorder for each hook keeps one owner's importers out of another's list.
    recording reg;
    ASSERT_TRUE(dev->Fn(reg, {})) << hook.Owner;
    got[hook.Owner] = reg.ids;
  }
  // Comparing whole maps also catches an owner whose hook never came up, since its key is then
  // missing from got.
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace vorn::app::assembly::builtin
