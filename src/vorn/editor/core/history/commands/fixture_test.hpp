// A scene document over the document tests' component types, as the editor's commands
// see it: a history target owning the scene loaded from text with its ids kept.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace edit_fixture {

namespace cmds = vorn::editor::core::history::commands;
namespace hist = vorn::editor::core::history;

// The message of a coded error, the whole text of any other.
inline std::string MsgOf(const vorn::core::errs::Error& e) {
  const auto* c = e.As<vorn::core::errs::Coded>();
  return c ? c->Msg : e.Text();
}

// The overlay for script components is set on the type table shared with the document tests. The
// static runs that step once per process, and later calls return the same table.
inline std::shared_ptr<vorn::scene::Types> Types() {
  static std::shared_ptr<vorn::scene::Types> t = [] {
    auto types = stage::Shared().types;
    types->SetOverlay(std::make_shared<vorn::scene::scriptcomp::Overlay>());
    return types;
  }();
  return t;
}

// Ids repeat one digit so that NodeOf('1') names "Player". Tests rely on details here: the orders
// of 3, the child "Gun" under "Player", the missing components and 3D space of "World", and the
// order of the nodes under the root.
inline constexpr std::string_view kScene = R"(scene version=1 {
  node "11111111111111111111111111111111" name="Player" {
    transform {
      position=[1, 2]
      rotation=0
      scale=[1, 1]
    }
    component "stage.Sprite" {
      order=3
    }
    node "33333333333333333333333333333333" name="Gun" {}
  }
  node "22222222222222222222222222222222" name="Enemy" {
    component "stage.Sprite" {
      order=3
    }
  }
  node "44444444444444444444444444444444" name="World" space="3d" {}
  node "55555555555555555555555555555555" name="Boss" {
    component "stage.Sprite" {
      order=7
    }
  }
}
)";

struct Doc : hist::Target {
  std::unique_ptr<vorn::scene::Scene> scene;
  // Holds the address of this Doc as its target, so a Doc must stay where it was built.
  hist::History history{this};

  explicit Doc(std::string_view text = kScene) {
    // Called before the load, so the script overlay is in place when the scene is read.
    Types();
    auto r = stage::LoadKept(text);
    scene = std::move(r.Scene);
  }
  vorn::scene::Scene* Scene() override { return scene.get(); }
  vorn::scene::NodeHandle node(char c) { return scene->Handle(stage::NodeOf(c)); }
  const vorn::schema::TypeDescriptor& sprite() {
    return *scene->Registry()->ByNativeType<stage::Sprite>();
  }
  // The name must be a field of Sprite, as the result is dereferenced unchecked.
  const vorn::schema::FieldDescriptor& field(std::string_view name) { return *sprite().Field(name); }
  // A failed read marks the test as failed and returns -1.
  int64_t order(char c) {
    auto v = scene->GetProperty(node(c), sprite().ID, field("order").ID);
    EXPECT_TRUE(v) << v.error().Text();
    return v ? v->I : -1;
  }
  // Only builds the command; the order changes when the caller runs it.
  std::unique_ptr<cmds::Mutation> setOrder(char c, int64_t v) {
    return cmds::SetField(*scene, stage::NodeOf(c), sprite(), field("order"), "Order",
                          vorn::schema::Value{.Kind = vorn::schema::Kind::Int32, .I = v});
  }
};

}  // namespace edit_fixture
