#include "vorn/app/assembly/editors/editors.hpp"

#include <gtest/gtest.h>

#include "vorn/app/assembly/builtin/builtin.hpp"

namespace vorn::app::assembly::editors {
namespace {

// The editor variant keeps every entry in its order and gives particles, render2d and audio
// their editor parts; a catalogue without them is unchanged.
TEST(EditorCatalog, ModulesWithEditorPartsCarryThemAndNothingElseChanges) {
  const Catalog base = builtin::Default().Without({"engine"});
  const Catalog c = With(base);
  EXPECT_EQ(c.IDs(), base.IDs());
  for (const auto& e : c.Entries()) EXPECT_EQ(e.Editor != nullptr, e.ID == "render2d" || e.ID == "audio" || e.ID == "particles") << e.ID;
  const Catalog none = With(base.Without({"render2d", "audio", "particles"}));
  for (const auto& e : none.Entries()) EXPECT_EQ(e.Editor, nullptr) << e.ID;
}

}  // namespace
}  // namespace vorn::app::assembly::editors
