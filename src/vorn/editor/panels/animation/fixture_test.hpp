// What the animation panels' tests share: a type table with stand-ins of the animation
// module's Animation Player and Animator (only the asset fields the panels read) beside the
// scene tests' components, and animation files held in memory.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/editor/core/animedit/service.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace animpanel_fixture {

namespace ae = vorn::editor::core::animedit;
namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

// Identifiers written as 32 times one hexadecimal digit.
inline std::string hex(char c) { return std::string(32, c); }
inline AssetID asset(char c) { return *vorn::core::ids::ParseAssetID(hex(c)); }
inline NodeID node(char c) { return *vorn::core::ids::ParseNodeID(hex(c)); }

// Stand-ins of the animation module's two components: only the asset field the panel reads.
struct TestClipRef {
  AssetID ID;
  std::string_view AssetKind() const { return "anim"; }
  AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(AssetID id) { ID = id; }
};
struct TestPlayer {
  TestClipRef clip;
  static void vorn_fields(schema::FieldList<TestPlayer>& f) { VORN_FIELD(clip); }
};
struct TestAnimator {
  TestClipRef controller;
  static void vorn_fields(schema::FieldList<TestAnimator>& f) { VORN_FIELD(controller); }
};

inline std::shared_ptr<vorn::scene::Types> panelTypes() {
  static std::shared_ptr<vorn::scene::Types> types = [] {
    auto reg = schema::NewRegistry();
    auto t = vorn::scene::NewTypes(reg);
    EXPECT_TRUE(schema::RegisterEnum<stage::Blend>(*reg, "stage.Blend", {{"Normal", 0}, {"Add", 1}, {"Multiply", 2}}));
    EXPECT_TRUE(schema::RegisterStruct<stage::Point>(*reg));
    EXPECT_TRUE(vorn::scene::RegisterComponent<stage::Sprite>(*t, {schema::Space(schema::SpaceKind::TwoD)}));
    EXPECT_TRUE(vorn::scene::RegisterComponent<TestPlayer>(*t, {schema::Name("animation.AnimationPlayer")}));
    EXPECT_TRUE(vorn::scene::RegisterComponent<TestAnimator>(*t, {schema::Name("animation.Animator")}));
    EXPECT_TRUE(vorn::scene::sceneio::RegisterUnknown(*t));
    EXPECT_TRUE(reg->Freeze());
    return t;
  }();
  return types;
}

// Refuses every write while refuse is set.
class MemFiles final : public ae::Files {
 public:
  std::map<std::string, std::string, std::less<>> files;
  bool refuse = false;
  errs::Result<std::string> Read(std::string_view rel) override {
    auto it = files.find(rel);
    if (it == files.end()) return std::unexpected(errs::New("vfs.not_found", "no " + std::string(rel)));
    return it->second;
  }
  errs::Status Write(std::string_view rel, std::string_view data) override {
    if (refuse) return std::unexpected(errs::New("vfs.denied", "read-only"));
    files[std::string(rel)] = std::string(data);
    return {};
  }
};

}  // namespace animpanel_fixture
