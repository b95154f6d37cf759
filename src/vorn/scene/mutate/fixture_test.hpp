// Scene documents over the document tests' component types, with the script overlay in
// place and prefab documents served from memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/render/material/schema.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace mutate_fixture {

namespace mutate = vorn::scene::mutate;

// The overlay is put on the types object of the stage fixture on the first call. Later calls
// return the same pointer without setting it again.
inline std::shared_ptr<vorn::scene::Types> Types() {
  static std::shared_ptr<vorn::scene::Types> t = [] {
    auto types = stage::Shared().types;
    types->SetOverlay(std::make_shared<vorn::scene::scriptcomp::Overlay>());
    return types;
  }();
  return t;
}

// Load is given the address of assets. That member is declared before d so that the document is
// destroyed first, and a Doc should stay where it was built.
struct Doc {
  stage::Assets assets;
  std::unique_ptr<mutate::Document> d;

  explicit Doc(std::string_view text, mutate::Env env = {}) {
    // Types given by the caller are kept, but a resolver in env is replaced.
    if (!env.Types) env.Types = Types();
    env.Resolver = &assets;
    auto r = mutate::Document::Load(text, "scenes/test.vnscene", std::move(env));
    // EXPECT_TRUE does not stop the test, so after a failed load d is null and must not be used
    // through the arrow.
    EXPECT_TRUE(r) << r.error().Text();
    if (r) d = std::move(*r);
  }
  mutate::Document* operator->() { return d.get(); }
  mutate::Result apply(std::vector<mutate::Op> ops) {
    auto r = d->Apply("Edit", ops);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? std::move(*r) : mutate::Result{};
  }
  // An operation that unexpectedly succeeds is reported and gives an empty error, since r.error()
  // may only be read when there is no value.
  vorn::core::errs::Error fail(std::vector<mutate::Op> ops) {
    auto r = d->Apply("Edit", ops);
    EXPECT_FALSE(r);
    return r ? vorn::core::errs::Error() : r.error();
  }
};

// The cause of a transaction's error: the failing operation's own error.
inline vorn::core::errs::Error Cause(const vorn::core::errs::Error& e) {
  // Errors not raised by a single operation, such as that of a damaged document, pass through
  // unchanged.
  if (auto* op = e.As<mutate::OpError>()) return op->Err;
  return e;
}

// Player links to Enemy, which stands later in the text, and has Gun as a child. World is the 3D
// node beside the 2D ones.
inline constexpr std::string_view kScene = R"(scene version=1 {
  node "11111111111111111111111111111111" name="Player" {
    transform {
      position=[1, 2]
      rotation=0
      scale=[1, 1]
    }
    component "stage.Sprite" {
      order=3
      offset=[4, 5]
      links=[node("22222222222222222222222222222222")]
    }
    node "33333333333333333333333333333333" name="Gun" {}
  }
  node "22222222222222222222222222222222" name="Enemy" {}
  node "44444444444444444444444444444444" name="World" space="3d" {}
}
)";

// A compiled shader with one float parameter "Speed", formerly "Velocity".
inline std::shared_ptr<const vorn::render::material::Shader> Shader() {
  namespace mat = vorn::render::material;
  namespace sh = vorn::render::shader;
  static std::shared_ptr<const mat::Shader> s = [] {
    sh::Param speed;
    speed.Name = "Speed";
    speed.Kind = sh::Kind::Float;
    speed.Former = {"Velocity"};
    const sh::Kind kinds[] = {sh::Kind::Float};
    auto layout = sh::Std140(kinds);
    speed.Offset = layout.Offsets[0];
    auto out = std::make_shared<mat::Shader>();
    out->Name = "Test";
    out->Variants.push_back(mat::Variant{0, {}});
    out->Schema = mat::NewSchema({speed}, layout.Size, 0);
    return out;
  }();
  return s;
}

// The value is written under the former name, so it reaches Speed only through the shader's Former
// list.
inline constexpr std::string_view kMaterial =
    "material version=1 shader=asset(\"5a000000000000000000000000000001\") {\n  params {\n    Velocity=2\n  }\n}\n";

}  // namespace mutate_fixture
