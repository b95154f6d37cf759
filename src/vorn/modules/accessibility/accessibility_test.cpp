/*
 * Loads the accessibility module on its own and checks what the settings store and the cameras get
 * from it. Both tests follow the same path: create the types, load the module, then build a
 * settings store from the loaded set. The first then reads defaults and writes through a
 * transaction, while the second follows the provided ids back into the store.
 */
#include "vorn/modules/accessibility/accessibility.hpp"

#include <gtest/gtest.h>

#include "vorn/contracts/camera2d/camera2d.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::accessibility {
namespace {

namespace mod = vorn::engine::module;

TEST(AccessibilitySettings, AFreshProfileAndTheShakeRange) {
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  // Loading with this single module works because its Info lists no required modules.
  auto m = mod::Load(*types, std::make_shared<script::bind::Registry>(), {std::make_shared<Module>()});
  ASSERT_TRUE(m) << m.error().Text();
  auto made = (*m)->NewSettings();
  ASSERT_TRUE(made.Store) << (made.Err ? made.Err.Text() : "");
  auto& st = *made.Store;
  struct tc {
    const char* id;
    schema::Kind kind;
    int64_t i;
    double f;
  };
  // Each row gives the expected default in both number fields; the one its kind does not use is
  // expected to be 0.
  for (const tc& c : {tc{"accessibility.reducedMotion", schema::Kind::Bool, 0, 0},
                      tc{"accessibility.screenShake", schema::Kind::Float64, 0, 1.0},
                      tc{"accessibility.highContrast", schema::Kind::Bool, 0, 0},
                      tc{"accessibility.colorblindPalette", schema::Kind::Enum, 0, 0},
                      tc{"accessibility.subtitles", schema::Kind::Bool, 0, 0}}) {
    const auto k = st.Key(c.id);
    const auto* d = st.Desc(k);
    // Stops the test here, since the next line dereferences the descriptor.
    ASSERT_NE(d, nullptr) << c.id;
    EXPECT_EQ(d->Category, "Accessibility");
    const schema::Value& v = st.Value(k);
    EXPECT_EQ(v.Kind, c.kind) << c.id;
    EXPECT_EQ(v.I, c.i) << c.id;
    // Exact comparison of doubles is fine here: 0, 1.0 and the 0.5 used below have exact binary
    // forms.
    EXPECT_EQ(v.F, c.f) << c.id;
  }
  EXPECT_EQ(st.Desc(st.Key("accessibility.colorblindPalette"))->Choices.size(), 4u);
  auto tx = st.Begin();
  // 1.2 lies above the maximum of 1, so Set refuses it. The refusal must not spoil the
  // transaction: the 0.5 set next still has to apply.
  EXPECT_FALSE(tx.Set(st.Key("accessibility.screenShake"), {.Kind = schema::Kind::Float64, .F = 1.2}));
  EXPECT_TRUE(tx.Set(st.Key("accessibility.screenShake"), {.Kind = schema::Kind::Float64, .F = 0.5}));
  ASSERT_TRUE(tx.Apply());
  EXPECT_EQ(st.Value(st.Key("accessibility.screenShake")).F, 0.5);
}

// Cameras find the shake and reduced-motion settings through this provision; ids that name
// no registered setting would leave shake unscaled and motion uncut.
TEST(AccessibilitySettings, CamerasAreToldTheirTwoSettings) {
  auto types = engine::base::NewTypes();
  ASSERT_TRUE(types);
  auto m = mod::Load(*types, std::make_shared<script::bind::Registry>(), {std::make_shared<Module>()});
  ASSERT_TRUE(m) << m.error().Text();
  auto made = (*m)->NewSettings();
  ASSERT_TRUE(made.Store);
  const auto provided = (*m)->Provided(contracts::camera2d::AccessibilityKind);
  // Exactly one provision is expected, which also makes the access to element 0 below valid.
  ASSERT_EQ(provided.size(), 1u);
  const auto* a = provided[0].Value.Ptr<const contracts::camera2d::Accessibility>();
  ASSERT_NE(a, nullptr);
  for (const std::string& id : {a->ScreenShake, a->ReducedMotion}) EXPECT_NE(made.Store->Desc(made.Store->Key(id)), nullptr) << id;
  // The kinds matter as well as the ids: swapping the two strings in the provision would still
  // find two registered settings, and only these checks would notice.
  EXPECT_EQ(made.Store->Desc(made.Store->Key(a->ScreenShake))->Kind, schema::Kind::Float64);
  EXPECT_EQ(made.Store->Desc(made.Store->Key(a->ReducedMotion))->Kind, schema::Kind::Bool);
}

}  // namespace
}  // namespace vorn::modules::accessibility
