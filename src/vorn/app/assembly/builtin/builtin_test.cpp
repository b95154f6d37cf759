#include "vorn/app/assembly/builtin/builtin.hpp"

#include <gtest/gtest.h>

#include "vorn/app/assembly/editors/editors.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::app::assembly::builtin {
namespace {

namespace mt = vorn::engine::module::testing;

TEST(Builtin, DefaultIsConsistentAndKeepsItsOrderWhenLoaded) {
  Catalog a = Default(), b = Default();
  ASSERT_TRUE(a.Validate());
  EXPECT_EQ(a.IDs().front(), "engine");
  // Every requirement names an earlier entry.
  std::vector<std::string> seen;
  for (const auto& e : a.Entries()) {
    for (const auto& r : e.Requires) EXPECT_NE(std::find(seen.begin(), seen.end(), r), seen.end()) << e.ID;
    seen.push_back(e.ID);
  }
  // Two catalogues build separate modules.
  auto ma = a.Modules(Options{}), mb = b.Modules(Options{});
  ASSERT_FALSE(ma.Err);
  ASSERT_FALSE(mb.Err);
  for (size_t i = 0; i < ma.Modules.size(); ++i) EXPECT_NE(ma.Modules[i], mb.Modules[i]);

  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto loaded = a.Load(*types, std::make_shared<script::bind::Registry>(), Options{});
  ASSERT_TRUE(loaded) << loaded.error().Text();
  std::vector<std::string> order;
  for (const auto& i : (*loaded)->Modules) order.push_back(i.ID);
  EXPECT_EQ(order, a.IDs());
}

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

TEST(Builtin, EditorVariantKeepsTheEntries) {
  Catalog c = editors::With(Default().Without({"engine"}));
  EXPECT_EQ(c.IDs(), Default().Without({"engine"}).IDs());
}

}  // namespace
}  // namespace vorn::app::assembly::builtin
