// Data types shared by the data package's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/schema/registry.hpp"

namespace game {

namespace schema = vorn::schema;
namespace ids = vorn::core::ids;
namespace mathx = vorn::core::mathx;

enum class Tier : uint8_t { Common = 0, Rare = 1 };

// Offers the same three accessors as data::Ref but with the kind "texture", so it stands for a
// reference to something other than a data record.
struct IconRef {
  ids::AssetID ID;
  std::string_view AssetKind() const { return "texture"; }
  ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(ids::AssetID id) { ID = id; }
};

// The numbers have no initializers: write Enemy{} to get zeros, as a plain local Enemy would hold
// indeterminate values.
struct Enemy {
  int32_t hp;
  int64_t xp;
  float speed;
  double weight;
  bool boss;
  std::string name;
  Tier tier;
  IconRef icon;
  mathx::Vec2 size;
  float rage;
  std::vector<int32_t> drops;
  std::vector<IconRef> icons;
  static void vorn_fields(schema::FieldList<Enemy>& f) {
    VORN_FIELD(hp, "hp,min=0,max=100");
    VORN_FIELD(xp);
    // A zeroed Enemy is below this minimum, so validating one reports speed until it is set.
    VORN_FIELD(speed, "speed,min=0.5");
    VORN_FIELD(weight);
    VORN_FIELD(boss);
    VORN_FIELD(name);
    VORN_FIELD(tier);
    VORN_FIELD(icon);
    VORN_FIELD(size);
    // The limit is there to be broken: a rage of 5 must go unreported because the field is
    // transient.
    VORN_FIELD(rage, "rage,transient,max=1");
    // On a list the limit holds for each item, not for the number of items.
    VORN_FIELD(drops, "drops,max=10");
    VORN_FIELD(icons);
  }
};

struct Item {
  std::string label;
  int32_t price;
  static void vorn_fields(schema::FieldList<Item>& f) {
    VORN_FIELD(label);
    VORN_FIELD(price);
  }
};

// Never registered.
struct Stray {
  int32_t x;
  static void vorn_fields(schema::FieldList<Stray>& f) { VORN_FIELD(x); }
};

// A frozen registry with Tier, Enemy and Item ("game.Enemy", "game.Item") as data types.
inline std::shared_ptr<schema::Registry> dataRegistry() {
  auto r = schema::NewRegistry();
  EXPECT_TRUE(schema::RegisterEnum<Tier>(*r, "game.Tier", {{"Common", 0}, {"Rare", 1}}));
  auto e = schema::RegisterData<Enemy>(*r);
  EXPECT_TRUE(e) << e.error().Text();
  auto i = schema::RegisterData<Item>(*r);
  EXPECT_TRUE(i) << i.error().Text();
  // Comes last, after the enum and both data types are registered.
  EXPECT_TRUE(r->Freeze());
  return r;
}

}  // namespace game
