/*
 * Checks the label table against the texture import settings: each labelled setting's key follows
 * from its name, fifteen settings are labelled, and an unlabelled name gives null.
 */
#include "vorn/modules/render2d/editor/labels.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/texture_settings.hpp"

namespace {

namespace ed = vorn::modules::render2d::editor;

TEST(ImageSettingLabels, EveryTextureSettingHasItsLabel) {
  int labelled = 0;
  for (const auto& spec : vorn::asset::TextureSettings()) {
    const vorn::i18n::Text* t = ed::SettingLabel(spec.Name);
    if (t == nullptr) continue;
    ++labelled;
    // The atlas setting is the one exception: its key ends in atlas_group.
    const std::string key = spec.Name == "atlas" ? "atlas_group" : spec.Name;
    EXPECT_EQ(t->Key, "editor.image." + key) << spec.Name;
  }
  EXPECT_EQ(labelled, 15);
  ASSERT_NE(ed::SettingLabel("atlas"), nullptr);
  EXPECT_EQ(ed::SettingLabel("atlas")->String(), "Atlas group");
  EXPECT_EQ(ed::SettingLabel("normal_y")->En, "Normal green channel / Y");
  EXPECT_EQ(ed::SettingLabel("premultiply"), nullptr);
}

}  // namespace
