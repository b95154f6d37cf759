#include "vorn/app/assembly/editors/editors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vorn/app/assembly/builtin/builtin.hpp"

namespace vorn::app::assembly::editors {
namespace {

// The editor variant keeps every entry in its order and gives the modules with an editor
// part theirs; a catalogue without those modules is unchanged.
TEST(EditorCatalog, ModulesCarryTheirEditorPartsAndNothingElseChanges) {
  const Catalog base = builtin::Default().Without({"engine"});
  const Catalog c = With(base);
  EXPECT_EQ(c.IDs(), base.IDs());
  const std::set<std::string> parts = {"audio", "animation", "render2d", "render3d", "physics", "camera", "gameplay", "debug", "particles", "input"};
  for (const auto& e : c.Entries()) EXPECT_EQ(e.Editor != nullptr, parts.contains(e.ID)) << e.ID;
  const Catalog none = With(base.Without({"audio", "animation", "render2d", "render3d", "physics", "camera", "gameplay", "debug", "particles", "input"}));
  for (const auto& e : none.Entries()) EXPECT_EQ(e.Editor, nullptr) << e.ID;
}

}  // namespace
}  // namespace vorn::app::assembly::editors
