/*
 * Covers property providers: registering one for a component type by name, then asking for a
 * property of a node by key. A provider comes in two forms, one handing out closures and one
 * handing out a function table with bound data, and both ways of asking are tried on a closure
 * provider. Registration has to happen before the schema registry is frozen, so the first test
 * registers, freezes and only then binds. The type table, registry and scene come from the
 * fixture.
 */
#include "vorn/scene/types.hpp"

#include <gtest/gtest.h>

#include "vorn/scene/fixture_test.hpp"

namespace {

namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace errs = vorn::core::errs;
using scenetest::SceneFixture;
using H = scene::NodeHandle;

// The returned provider keeps a reference to the caller's pointer, which must therefore outlive
// each call to it. A request for "Glow" overwrites that pointer with a new binding.
scene::PropertyResolver closureProvider(std::shared_ptr<scene::PropertyBinding>& made) {
  return [&made](scene::Scene&, H, std::string_view key) -> errs::Result<std::shared_ptr<scene::PropertyBinding>> {
    // An unknown key is a success holding null, not an error.
    if (key != "Glow") return nullptr;
    made = std::make_shared<scene::PropertyBinding>();
    made->Key = "Glow";
    made->Kind = schema::Kind::Float32;
    made->Get = [](scene::Scene&, H, schema::Value& out) {
      out = schema::Value{.Kind = schema::Kind::Float32, .F = 0.5};
      return true;
    };
    return made;
  };
}

TEST_F(SceneFixture, BoundPropertyRegistration) {
  std::shared_ptr<scene::PropertyBinding> made;
  EXPECT_EQ(types->RegisterProperties("scenetest.Knobs", nullptr).error().Text(),
            "invalid property provider for scenetest.Knobs");
  EXPECT_EQ(types->RegisterProperties("scenetest.Loose", closureProvider(made)).error().Text(),
            "invalid property provider for scenetest.Loose");
  EXPECT_EQ(types->RegisterProperties("no.Such", closureProvider(made)).error().Text(),
            "invalid property provider for no.Such");
  // The same name was refused above with a null provider, so a refused registration leaves no
  // entry behind.
  ASSERT_TRUE(types->RegisterProperties("scenetest.Knobs", closureProvider(made)));
  // Duplicates are found across both forms: a table provider cannot join a closure provider.
  EXPECT_EQ(types->RegisterBoundProperties("scenetest.Knobs",
                                           [](scene::Scene&, H, std::string_view) -> errs::Result<scene::BoundProperty> {
                                             return scene::BoundProperty{};
                                           })
                .error()
                .Text(),
            "duplicate property provider for scenetest.Knobs");
  ASSERT_TRUE(reg->Freeze());
  EXPECT_EQ(types->RegisterProperties("scenetest.Marker", closureProvider(made)).error().Text(),
            "property registration after schema freeze");

  // The first provider stays; closure bindings come back as the very object made.
  const H n = s->Create({}, "n");
  auto b = types->BindProperty(*s, n, typeOf<scenetest::Knobs>(), "Glow");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->Valid(*s, n));  // the binding has no Valid
  schema::Value v;
  ASSERT_TRUE(b->Get(*s, n, v));
  EXPECT_EQ(v.F, 0.5);
  EXPECT_FALSE(b->Set(*s, n, v));  // nor a Set
  auto p = types->ResolveProperty(*s, n, typeOf<scenetest::Knobs>(), "Glow");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->get(), made.get());
  // Two checks are needed: the result tells of errors, the pointer inside tells whether the key
  // exists.
  auto none = types->ResolveProperty(*s, n, typeOf<scenetest::Knobs>(), "Dim");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);

  // A type without a provider binds nothing and answers false.
  auto empty = types->BindProperty(*s, n, typeOf<scenetest::Marker>(), "Glow");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Access, nullptr);
  // Unlike the binding above, which has a getter but no validity check and counts as valid, one
  // without a table is invalid.
  EXPECT_FALSE(empty->Valid(*s, n));
  EXPECT_FALSE(empty->Get(*s, n, v));
}

TEST_F(SceneFixture, TableFormPropertiesResolveToClosures) {
  // Static storage, because the bindings keep only the table's address.
  static const scene::PropertyAccess access{
      nullptr,
      [](const scene::BoundProperty& b, scene::Scene&, H, schema::Value& out) {
        // Returning the generation shows that the bound data reaches the getter through the
        // closure.
        out = schema::Value{.Kind = schema::Kind::Int64, .I = int64_t(b.Generation)};
        return true;
      },
      nullptr};
  ASSERT_TRUE(types->RegisterBoundProperties(
      "scenetest.Marker", [](scene::Scene&, H, std::string_view key) -> errs::Result<scene::BoundProperty> {
        return scene::BoundProperty{std::string(key), schema::Kind::Int64, nullptr, 42, &access};
      }));
  const H n = s->Create({}, "n");
  auto p = types->ResolveProperty(*s, n, typeOf<scenetest::Marker>(), "Any");
  ASSERT_TRUE(p);
  ASSERT_NE(*p, nullptr);
  EXPECT_EQ((*p)->Key, "Any");
  schema::Value v;
  ASSERT_TRUE((*p)->Get(*s, n, v));
  EXPECT_EQ(v.I, 42);
  EXPECT_TRUE((*p)->Valid(*s, n));
  EXPECT_FALSE((*p)->Set(*s, n, v));
}

}  // namespace
