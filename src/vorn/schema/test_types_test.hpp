// Records shared by the registry's tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/schema/registry.hpp"

namespace game {

namespace schema = vorn::schema;
namespace ids = vorn::core::ids;
namespace mathx = vorn::core::mathx;
namespace curve = vorn::core::curve;

enum class Mode : uint8_t { Off = 0, On = 1 };
enum class Signed8 : int8_t { A = 0 };
enum class Wide : uint64_t { A = 0 };
enum class Plain32 : int32_t { A = 0 };  // never registered: an int32 field

// An asset reference whose storage is its identifier.
struct TexRef {
  ids::AssetID ID;
  std::string_view AssetKind() const { return "texture"; }
  ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(ids::AssetID id) { ID = id; }
};

// An asset reference that keeps more than its identifier: read through its accessors.
struct SkinRef {
  uint32_t loads;
  ids::AssetID id;
  std::string_view AssetKind() const { return "skin"; }
  ids::AssetID AssetRefID() const { return id; }
  void SetAssetRefID(ids::AssetID v) { id = v; }
};

// A node reference with a cached handle, dropped when the identifier changes.
struct NodeLink {
  ids::NodeID ID;
  uint64_t handle;
  bool ok;
  ids::NodeID NodeRefID() const { return ID; }
  void SetNodeRefID(ids::NodeID id) {
    if (id == ID) return;
    ID = id;
    handle = 0;
    ok = false;
  }
};

struct Inner {
  float a;
  float b;
  float c;
  static void vorn_fields(schema::FieldList<Inner>& f) {
    VORN_FIELD(a);
    VORN_FIELD(b);
    VORN_FIELD(c);
  }
};

struct Base {
  int32_t hp;
  float armor;
  static void vorn_fields(schema::FieldList<Base>& f) {
    VORN_FIELD(hp);
    VORN_FIELD(armor, "armor,min=0");
  }
};

// One field of every kind.
struct Everything {
  bool alive;
  int32_t lives;
  int64_t score;
  float speed;
  double weight;
  mathx::Vec2 pos;
  mathx::Color tint;
  mathx::Rect box;
  std::string name;
  Mode mode;
  TexRef lut;
  NodeLink target;
  std::vector<int32_t> ints;
  Inner inner;
  mathx::Vec3 v3;
  mathx::Vec4 v4;
  mathx::Quat rot;
  curve::Curve falloff;
  Plain32 plain;
  std::vector<Inner> inners;
  std::vector<Mode> modes;
  std::vector<bool> flags;
  int32_t unlisted;  // not described
  static void vorn_fields(schema::FieldList<Everything>& f) {
    VORN_FIELD(alive);
    VORN_FIELD(lives);
    VORN_FIELD(score);
    VORN_FIELD(speed, "speed,min=0,gizmo=radius");
    VORN_FIELD(weight);
    VORN_FIELD(pos);
    VORN_FIELD(tint);
    VORN_FIELD(box);
    VORN_FIELD(name);
    VORN_FIELD(mode);
    VORN_FIELD(lut);
    VORN_FIELD(target);
    VORN_FIELD(ints);
    VORN_FIELD(inner);
    VORN_FIELD(v3);
    VORN_FIELD(v4);
    VORN_FIELD(rot);
    VORN_FIELD(falloff);
    VORN_FIELD(plain);
    VORN_FIELD(inners);
    VORN_FIELD(modes);
    VORN_FIELD(flags);
  }
};

// A registry with Mode, Inner and Everything registered.
inline std::shared_ptr<schema::Registry> everythingRegistry() {
  auto r = schema::NewRegistry();
  EXPECT_TRUE(schema::RegisterEnum<Mode>(*r, "game.Mode", {{"Off", 0}, {"On", 1}}));
  EXPECT_TRUE(schema::RegisterStruct<Inner>(*r));
  auto d = schema::Register<Everything>(*r);
  EXPECT_TRUE(d) << d.error().Text();
  return r;
}

}  // namespace game
