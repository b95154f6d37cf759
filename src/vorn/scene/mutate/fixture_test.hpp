// Scene documents over the document tests' component types, with the script overlay in
// place and prefab documents served from memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace mutate_fixture {

namespace mutate = vorn::scene::mutate;

inline std::shared_ptr<vorn::scene::Types> Types() {
  static std::shared_ptr<vorn::scene::Types> t = [] {
    auto types = stage::Shared().types;
    types->SetOverlay(std::make_shared<vorn::scene::scriptcomp::Overlay>());
    return types;
  }();
  return t;
}

struct Doc {
  stage::Assets assets;
  std::unique_ptr<mutate::Document> d;

  explicit Doc(std::string_view text, mutate::Env env = {}) {
    env.Types = Types();
    env.Resolver = &assets;
    auto r = mutate::Document::Load(text, "scenes/test.vnscene", std::move(env));
    EXPECT_TRUE(r) << r.error().Text();
    if (r) d = std::move(*r);
  }
  mutate::Document* operator->() { return d.get(); }
  mutate::Result apply(std::vector<mutate::Op> ops) {
    auto r = d->Apply("Edit", ops);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? std::move(*r) : mutate::Result{};
  }
  vorn::core::errs::Error fail(std::vector<mutate::Op> ops) {
    auto r = d->Apply("Edit", ops);
    EXPECT_FALSE(r);
    return r ? vorn::core::errs::Error() : r.error();
  }
};

// The cause of a transaction's error: the failing operation's own error.
inline vorn::core::errs::Error Cause(const vorn::core::errs::Error& e) {
  if (auto* op = e.As<mutate::OpError>()) return op->Err;
  return e;
}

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

}  // namespace mutate_fixture
