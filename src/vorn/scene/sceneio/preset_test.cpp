/*
 * Builds the text of a single component object, parses it and compares the error
 * ValidatePresetFields returns with the exact text expected, or with an empty string when the
 * literals are accepted. The type descriptors come from the shared fixture registry, and no scene
 * is made.
 */
#include <gtest/gtest.h>

#include "vorn/scene/sceneio/fixture_test.hpp"

namespace stage {
namespace preset_cases {

// The rows give only the braces, and the head is added here: "{ max=3.0 }" for stage.Health is
// parsed as component "stage.Health" { max=3.0 }.
std::string check(std::string_view type, std::string_view object) {
  const schema::TypeDescriptor* t = Shared().reg->ByName(type);
  EXPECT_TRUE(t) << type;
  auto obj = vt::Parse("component \"" + std::string(type) + "\" " + std::string(object), "preset");
  EXPECT_TRUE(obj) << object;
  auto st = sceneio::ValidatePresetFields(*Shared().reg, *t, *obj);
  return st ? "" : st.error().Text();
}

// The int32 rows sit on the limits: 2147483647 and -2147483648 pass, 2147483648 is one too many,
// and 3.0 passes as a whole number where 3.5 does not. 1e39 is beyond single precision, so regen
// refuses it while weight takes it. order and layer name one field, so giving both is a duplicate.
TEST(Presets, LiteralsMustFitExactly) {
  const struct {
    std::string_view type, object, err;
  } cases[] = {
      {"stage.Health", "{}", ""},
      {"stage.Health", "{ max=2147483647 regen=1e38 }", ""},
      {"stage.Health", "{ max=-2147483648 }", ""},
      {"stage.Health", "{ max=3.0 }", ""},
      {"stage.Health", "{ max=2147483648 }", "invalid int32 literal for stage.Health.max"},
      {"stage.Health", "{ max=3.5 }", "invalid int32 literal for stage.Health.max"},
      {"stage.Health", "{ regen=1e39 }", "invalid float32 literal for stage.Health.regen"},
      {"stage.Sprite", "{ weight=1e39 }", ""},
      {"stage.Sprite", "{ blend=Add }", ""},
      {"stage.Sprite", "{ blend=1 }", ""},
      {"stage.Sprite", "{ blend=1.0 }", "invalid enum literal for stage.Sprite.blend"},
      {"stage.Sprite", "{ blend=add }", "invalid enum literal for stage.Sprite.blend"},
      {"stage.Sprite", "{ offset=[1, 2, 3] }", "invalid vec2 literal for stage.Sprite.offset"},
      {"stage.Sprite", "{ offset=[1, \"2\"] }", "invalid vec2 literal for stage.Sprite.offset"},
      {"stage.Sprite", "{ texture=\"not an id\" }", ""},
      {"stage.Sprite", "{ pivot={ x=1 z=2 } }", "invalid struct literal for stage.Sprite.pivot"},
      {"stage.Sprite", "{ fade={ keys=[[0, 1e39]] } }", "invalid curve literal for stage.Sprite.fade"},
      {"stage.Sprite", "{ blends=[Add, 7] }", "invalid list literal for stage.Sprite.blends"},
      {"stage.Sprite", "{ order=1 layer=2 }", "duplicate preset field stage.Sprite.layer"},
      {"stage.Sprite", "{ colour=#ffffffff }", "unknown preset field stage.Sprite.colour"},
      {"stage.Sprite", "{ visible=true\n  child { } }", "unexpected child block in preset component stage.Sprite"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.type, c.object), c.err) << c.object;
}

}  // namespace preset_cases
}  // namespace stage
