// Component and script types shared by the document tests, and a scene type table with
// them registered next to the engine's own holder types.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/curve/curve.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace stage {

namespace schema = vorn::schema;
namespace ids = vorn::core::ids;
namespace mathx = vorn::core::mathx;
namespace curve = vorn::core::curve;
namespace scene = vorn::scene;
namespace sceneio = vorn::scene::sceneio;
namespace vt = vorn::format::vntext;

// The names and numbers are repeated by hand in the fixture's RegisterEnum call, so a change here
// needs the same change there.
enum class Blend : uint8_t { Normal = 0, Add = 1, Multiply = 2 };

// Has the shape of an asset reference through its three methods alone: a kind name, and reading
// and writing of the id. It has no base class, and the fixture makes no registration call for it.
struct TexRef {
  ids::AssetID ID;
  std::string_view AssetKind() const { return "texture"; }
  ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(ids::AssetID id) { ID = id; }
};

// The node counterpart of TexRef, without a kind.
struct NodeLink {
  ids::NodeID ID;
  ids::NodeID NodeRefID() const { return ID; }
  void SetNodeRefID(ids::NodeID id) { ID = id; }
};

// Registered as a plain struct and not as a component, because it serves as the value of a Sprite
// field.
struct Point {
  float x;
  float y;
  static void vorn_fields(schema::FieldList<Point>& f) {
    VORN_FIELD(x);
    VORN_FIELD(y);
  }
};

// A 2D component with a field of most kinds.
struct Sprite {
  // The plain members have no initializers: Sprite{} zeroes them, while a bare "Sprite s;" leaves
  // them indeterminate.
  bool visible;
  int32_t order;
  int64_t big;
  float alpha;
  double weight;
  mathx::Vec2 offset;
  mathx::Color tint;
  mathx::Rect region;
  std::string label;
  Blend blend;
  TexRef texture;
  NodeLink target;
  std::vector<NodeLink> links;
  std::vector<Blend> blends;
  Point pivot;
  curve::Curve fade;
  int32_t hidden;   // omitempty
  float scratch;    // transient
  NodeLink locked;  // read-only
  static void vorn_fields(schema::FieldList<Sprite>& f) {
    VORN_FIELD(visible);
    // The option text starts with the field's name and the options follow. Here layer is the
    // field's former name; the type has one of its own, stage.OldSprite, given at registration.
    VORN_FIELD(order, "order,former=layer");
    VORN_FIELD(big);
    VORN_FIELD(alpha);
    VORN_FIELD(weight);
    VORN_FIELD(offset);
    VORN_FIELD(tint);
    VORN_FIELD(region);
    VORN_FIELD(label);
    VORN_FIELD(blend);
    VORN_FIELD(texture);
    VORN_FIELD(target);
    VORN_FIELD(links);
    VORN_FIELD(blends);
    VORN_FIELD(pivot);
    VORN_FIELD(fade);
    VORN_FIELD(hidden, "hidden,omitempty");
    VORN_FIELD(scratch, "scratch,transient");
    VORN_FIELD(locked, "locked,readonly");
  }
};

// A 3D component.
struct Mesh {
  TexRef mesh;
  mathx::Vec3 size;
  mathx::Quat turn;
  mathx::Vec4 extra;
  static void vorn_fields(schema::FieldList<Mesh>& f) {
    // The option names the kind mesh for this field, although TexRef::AssetKind answers texture.
    VORN_FIELD(mesh, "mesh,asset=mesh");
    VORN_FIELD(size);
    VORN_FIELD(turn);
    VORN_FIELD(extra);
  }
};

// A component with a declared default and checked literals.
struct Health {
  int32_t max;
  float regen;
  static void vorn_fields(schema::FieldList<Health>& f) {
    VORN_FIELD(max);
    VORN_FIELD(regen);
  }
};

// The type table is built from reg, and members are initialised in declaration order, so reg has
// to stay ahead of types.
struct Fixture {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::shared_ptr<schema::TypeDescriptor> mover;

  // Failed expectations in here are recorded against the test that first calls Shared(), and they
  // do not stop the constructor.
  Fixture() {
    EXPECT_TRUE(schema::RegisterEnum<Blend>(*reg, "stage.Blend", {{"Normal", 0}, {"Add", 1}, {"Multiply", 2}}));
    EXPECT_TRUE(schema::RegisterStruct<Point>(*reg));
    EXPECT_TRUE(scene::RegisterComponent<Sprite>(*types, {schema::Space(schema::SpaceKind::TwoD),
                                                           schema::FormerName("stage.OldSprite")}));
    EXPECT_TRUE(scene::RegisterComponent<Mesh>(*types, {schema::Space(schema::SpaceKind::ThreeD)}));
    EXPECT_TRUE(scene::RegisterComponent<Health>(*types, {schema::CheckedLiterals()}));
    schema::TypeDescriptor* h = reg->ByNativeType(schema::NativeOf<Health>());
    // Set on the descriptor after registration and before the freeze. A default Health has max 100
    // and regen 0.5 instead of zeros, and each call makes a new object, so no two users share one.
    h->Default = [] { return std::shared_ptr<void>(std::make_shared<Health>(Health{100, 0.5f})); };
    EXPECT_TRUE(scene::RegisterComponent<scene::scriptcomp::ScriptComponent>(
        *types, {schema::Name("engine.Script"),
                 schema::FullClone<scene::scriptcomp::ScriptComponent>(scene::scriptcomp::cloneScripts)}));
    // One call brings in both holder types, since RegisterUnknown also registers
    // engine.PrefabInstance.
    EXPECT_TRUE(sceneio::RegisterUnknown(*types));
    // Native types have to be registered before this point. The script type below goes in through
    // SetDynamic, which is expected to succeed on a frozen registry.
    EXPECT_TRUE(reg->Freeze());
    // Fills in what the script fields have in common. Extras such as enum entries or a default are
    // added to the returned descriptor by hand.
    auto field = [](std::string name, schema::Kind k, std::vector<std::string> former = {}) {
      schema::FieldDescriptor f;
      f.Name = std::move(name);
      f.Kind = k;
      f.Former = std::move(former);
      f.Flags = schema::FlagsDefault;
      return f;
    };
    schema::FieldDescriptor mode = field("mode", schema::Kind::Enum);
    mode.Enum = {{"Walk", 0}, {"Run", 1}};
    // The one script field with a former name, velocity, and with a declared default, 2.5.
    schema::FieldDescriptor speed = field("speed", schema::Kind::Float64, {"velocity"});
    speed.Default = schema::Value{.Kind = schema::Kind::Float64, .F = 2.5};
    speed.HasDefault = true;
    auto t = schema::NewScriptType(
        "stage.Mover", {"stage.Walker"},
        {speed, field("steps", schema::Kind::Int32), mode, field("skin", schema::Kind::AssetRef),
         field("follow", schema::Kind::NodeRef), field("dir", schema::Kind::Vec2)});
    EXPECT_TRUE(t) << t.error().Text();
    mover = *t;
    EXPECT_TRUE(reg->SetDynamic(std::vector<schema::TypeRef>{mover}));
  }

  // Each call gives a separate scene, but all of them use the same type table.
  std::unique_ptr<scene::Scene> NewScene() const { return scene::New(types); }
};

// The function is inline, so its static is one object for the whole test program, built on the
// first call. It is const because tests share it.
inline const Fixture& Shared() {
  static const Fixture t;
  return t;
}

// Prefab documents by asset id, with the decoded-value cache of a real loader when
// asked for; counts how often each prefab is read.
class Assets final : public vorn::asset::Resolver, public vorn::asset::Decoder {
 public:
  explicit Assets(bool cache = false) : cache_(cache) {}
  // Stores a new blob each time, so a reader still holding the previous one keeps its bytes
  // unchanged.
  void Put(ids::AssetID id, std::string text) {
    docs_[id] = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
  }
  // Removes the document only. A value already decoded from it stays in the cache until Forget is
  // called.
  void Drop(ids::AssetID id) { docs_.erase(id); }
  void Forget() { decoded_.clear(); }
  std::set<ids::AssetID> textures;
  int Reads(ids::AssetID id) const {
    auto it = reads_.find(id);
    return it == reads_.end() ? 0 : it->second;
  }

  // Stays at 1 even after Put or Drop, so this number does not tell a caller that a document
  // changed.
  uint32_t Generation() const override { return 1; }
  bool Mesh(const ids::AssetID&, vorn::render::mesh::Mesh&) override { return false; }
  // Answers only whether the id was put in textures; the region is left as the caller passed it.
  bool Texture(const ids::AssetID& id, vorn::render::texture::Region&) override { return textures.contains(id); }
  vorn::asset::Blob Prefab(const ids::AssetID& id) override {
    // Counted before the lookup, so asking for a prefab that does not exist counts as a read too.
    reads_[id]++;
    auto it = docs_.find(id);
    return it == docs_.end() ? nullptr : it->second;
  }
  vorn::asset::Blob Scene(const ids::AssetID&) override { return nullptr; }
  // Drops the callback, so no reload is ever announced, and the function it returns does nothing.
  std::function<void()> Subscribe(std::function<void(const vorn::asset::Reloaded&)>) override {
    return [] {};
  }
  vorn::asset::DecodeResult Decoded(const ids::AssetID& id, std::string_view key,
                                    const std::function<vorn::asset::DecodeResult()>& make) override {
    // Without the cache, make runs on every call. With it, results are stored per asset and key,
    // so one asset can have several decoded forms, and whatever make returned the first time is
    // handed out again.
    if (!cache_) return make();
    auto k = id.String() + "/" + std::string(key);
    auto it = decoded_.find(k);
    if (it != decoded_.end()) return it->second;
    // The right side is evaluated first, so make has finished, including any nested Decoded calls,
    // before the entry is created.
    return decoded_[k] = make();
  }

 private:
  bool cache_;
  std::map<ids::AssetID, std::shared_ptr<const std::vector<uint8_t>>> docs_;
  std::map<ids::AssetID, int> reads_;
  std::map<std::string, vorn::asset::DecodeResult> decoded_;
};

// An id of 32 copies of one hex digit; any other character fails the calling test.
inline ids::AssetID Asset(char c) {
  auto id = ids::ParseAssetID(std::string(32, c));
  if (!id) {
    ADD_FAILURE() << "not a hex digit for an asset id: " << c;
    return {};
  }
  return *id;
}
// The character must be a hex digit, because the parse result is dereferenced without a check.
inline ids::NodeID NodeOf(char c) { return *ids::ParseNodeID(std::string(32, c)); }

// A node id text of one hex digit repeated.
inline std::string Hex(char c) { return std::string(32, c); }

// Loads text as a whole document with ids kept; fails the test on an error.
inline sceneio::Loaded LoadKept(std::string_view text, sceneio::LoadOptions opts = {.KeepIDs = true},
                                sceneio::Library* lib = nullptr, vorn::asset::Resolver* res = nullptr) {
  // Only the default options keep ids; a caller that passes its own has to set KeepIDs itself. The
  // result is returned even when the expectation fails.
  sceneio::Loaded r = sceneio::Load(text, "test.vnscene", Shared().types, res, opts, lib);
  EXPECT_FALSE(r.Err) << r.Err.Text();
  return r;
}

// The warnings of a report, one message each.
inline std::vector<std::string> Messages(const sceneio::Report& r) {
  std::vector<std::string> out;
  for (const auto& d : r.Warnings) out.push_back(d.Msg);
  return out;
}

}  // namespace stage
