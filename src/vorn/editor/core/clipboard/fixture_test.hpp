// A project with one open scene document, an editor hub over it and a clipboard the
// tests can make refuse writes, with component types that cover requirements, spaces,
// read-only and transient fields, node references and scripts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace clip_fixture {

namespace clip = vorn::editor::core::clipboard;
namespace ctx = vorn::editor::core::context;
namespace document = vorn::editor::core::document;
namespace services = vorn::editor::core::services;
namespace schema = vorn::schema;
namespace scene = vorn::scene;
namespace ids = vorn::core::ids;
using ids::NodeID;

// A body needs a health component on its node.
struct Body {
  // The field name comes from the member itself through the macro, which is why kScene can write
  // mass=4 in a "clip.Body" block.
  float mass;
  int32_t tag;
  static void vorn_fields(schema::FieldList<Body>& f) {
    VORN_FIELD(mass);
    VORN_FIELD(tag, "tag,readonly");
  }
};

// Aiming needs a sprite, which only 2D nodes can carry.
struct Aim {
  float reach;
  static void vorn_fields(schema::FieldList<Aim>& f) { VORN_FIELD(reach); }
};

// The constructor registers the component types, freezes the registry and then looks the
// descriptors up again by native type. The raw pointers own nothing, so they must not be used
// after reg is gone.
struct Types {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  // Held by shared pointer because this type is built here and handed to the registry, where the
  // others are looked up in it.
  std::shared_ptr<schema::TypeDescriptor> mover;
  schema::TypeDescriptor *sprite = nullptr, *mesh = nullptr, *health = nullptr, *body = nullptr, *aim = nullptr;

  Types() {
    using namespace stage;
    EXPECT_TRUE(schema::RegisterEnum<Blend>(*reg, "stage.Blend", {{"Normal", 0}, {"Add", 1}, {"Multiply", 2}}));
    EXPECT_TRUE(schema::RegisterStruct<Point>(*reg));
    EXPECT_TRUE(scene::RegisterComponent<Sprite>(*types, {schema::Space(schema::SpaceKind::TwoD)}));
    EXPECT_TRUE(scene::RegisterComponent<Mesh>(*types, {schema::Space(schema::SpaceKind::ThreeD)}));
    EXPECT_TRUE(scene::RegisterComponent<Health>(*types, {}));
    // The explicit name is the one scene text uses, so it has to match the "clip.Body" blocks in
    // kScene.
    EXPECT_TRUE(scene::RegisterComponent<Body>(*types, {schema::Name("clip.Body")}));
    EXPECT_TRUE(scene::RegisterComponent<Aim>(*types, {schema::Name("clip.Aim")}));
    // Scripts get their own clone function, passed in as a type option next to the name.
    EXPECT_TRUE(scene::RegisterComponent<scene::scriptcomp::ScriptComponent>(
        *types, {schema::Name("engine.Script"),
                 schema::FullClone<scene::scriptcomp::ScriptComponent>(scene::scriptcomp::cloneScripts)}));
    EXPECT_TRUE(sceneio::RegisterUnknown(*types));
    // The native types have to be registered before this point. What follows adjusts descriptors
    // through pointers or adds the script type through SetDynamic.
    EXPECT_TRUE(reg->Freeze());
    sprite = reg->ByNativeType(schema::NativeOf<Sprite>());
    mesh = reg->ByNativeType(schema::NativeOf<Mesh>());
    health = reg->ByNativeType(schema::NativeOf<Health>());
    // The lambda builds a new Health per call, so two components made from the default do not
    // share one object.
    health->Default = [] { return std::shared_ptr<void>(std::make_shared<Health>(Health{100, 0.5f})); };
    body = reg->ByNativeType(schema::NativeOf<Body>());
    // Requirements are given by registered name, so this string must match the name Health carries
    // in scene text.
    body->Requires = {"stage.Health"};
    aim = reg->ByNativeType(schema::NativeOf<Aim>());
    // Aim is registered with no space of its own; its limit to 2D nodes comes from this
    // requirement, since Sprite is registered for TwoD.
    aim->Requires = {"stage.Sprite"};
    schema::FieldDescriptor speed;
    speed.Name = "speed";
    speed.Kind = schema::Kind::Float64;
    speed.Flags = schema::FlagsDefault;
    // Copying speed carries its flags over, so the name and the kind both have to be replaced for
    // the second field.
    schema::FieldDescriptor steps = speed;
    steps.Name = "steps";
    steps.Kind = schema::Kind::Int32;
    auto t = schema::NewScriptType("stage.Mover", {}, {speed, steps});
    EXPECT_TRUE(t) << t.error().Text();
    mover = *t;
    EXPECT_TRUE(reg->SetDynamic(std::vector<schema::TypeRef>{mover}));
    types->SetOverlay(std::make_shared<scene::scriptcomp::Overlay>());
  }
};

// The static is built on first use and shared by the tests of one program. A test that changed a
// descriptor through its pointers would change it for the tests that run after it.
inline const Types& Shared() {
  static const Types t;
  return t;
}

// Player (with its child Gun) aims at Enemy; Gun aims at Player; Boss has no sprite but
// a body; World is a 3D node.
inline const std::string kScene = R"(scene version=1 {
  node "11111111111111111111111111111111" name="Player" {
    component "stage.Sprite" {
      order=3
      target=node("22222222222222222222222222222222")
    }
    component "stage.Health" {
      max=40
    }
    component "clip.Body" {
      mass=4
      tag=1
    }
    node "33333333333333333333333333333333" name="Gun" {
      component "stage.Sprite" {
        order=4
        target=node("11111111111111111111111111111111")
        links=[node("11111111111111111111111111111111"), node("22222222222222222222222222222222")]
      }
    }
  }
  node "22222222222222222222222222222222" name="Enemy" {
    component "stage.Sprite" {
      order=5
    }
  }
  node "55555555555555555555555555555555" name="Boss" {
    component "stage.Health" {
      max=60
    }
    component "clip.Body" {
      mass=1
      tag=5
    }
  }
  node "44444444444444444444444444444444" name="World" space="3d" {}
}
)";

// The in-memory clipboard, with a switch that makes every typed write fail.
class TestClipboard final : public services::DataClipboard {
 public:
  bool refuse = false;
  // Reads ignore refuse, so a test can still look at what was stored before writes were switched
  // off.
  std::pair<std::vector<uint8_t>, bool> Data(std::string_view type) override { return mem.Data(type); }
  bool SetData(std::string_view type, std::span<const uint8_t> bytes, std::string_view text) override {
    // Returning before mem is touched keeps the earlier contents, as a real refused write would
    // leave them to be pasted.
    if (refuse) return false;
    return mem.SetData(type, bytes, text);
  }
  // Plain text gets through even while refuse is set, because the interface has no result to
  // report a failure with.
  void SetText(std::string_view text) override { mem.SetText(text); }
  std::string Text() override { return mem.Text(); }

 private:
  services::MemoryClipboard mem;
};

// Writes kScene into the project directory, opens it through a document manager and wires an
// Editor to that manager, a selection service and the test clipboard. Tests then drive the
// commands through ed and check the outcome with the small readers below.
class Hub : public docs_fixture::Project {
 protected:
  void SetUp() override {
    // The base goes first: the file is written into the project it prepares, and root_ is read
    // from it.
    Project::SetUp();
    put("scenes/main.vnscene", kScene);
    document::Options o;
    o.Root = root_.string();
    o.Types = Shared().types;
    docs = std::make_unique<document::Manager>(std::move(o));
    auto d = docs->Open("scenes/main.vnscene");
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use doc without
    // checking it.
    ASSERT_TRUE(d) << d.error().Text();
    doc = *d;
    // The editor gets plain pointers to docs and sel but a share of board, so a test can set
    // ed.Clipboard to null and put the same board back later.
    ed.Docs = docs.get();
    ed.Selection = &sel;
    ed.Clipboard = board;
  }

  scene::Scene& s() { return *doc->Scene(); }
  // The character picks the node whose id repeats it: '1' is Player, '2' Enemy, '3' Gun, '4' World
  // and '5' Boss.
  scene::NodeHandle node(char c) { return s().Handle(stage::NodeOf(c)); }
  // Passes the nodes on in the order written, which lets tests select against scene order.
  void select(std::initializer_list<char> nodes) {
    std::vector<NodeID> v;
    for (char c : nodes) v.push_back(stage::NodeOf(c));
    ed.Select(v);
  }
  // Returns a copy, so a test can keep the ids while later commands change the selection.
  std::vector<NodeID> selected() { return {ed.Selected().begin(), ed.Selected().end()}; }
  // The names of a node's children, in order.
  std::vector<std::string> children(scene::NodeHandle h) {
    std::vector<std::string> out;
    s().Children(h, [&](scene::NodeHandle c) {
      // The name is copied into the list; returning true goes on to the next child.
      out.emplace_back(s().Name(c));
      return true;
    });
    return out;
  }
  // The name must be a field of t, because the lookup is dereferenced unchecked. A failed read
  // marks the test as failed and yields an empty value, so the remaining checks still run.
  schema::Value field(scene::NodeHandle h, const schema::TypeDescriptor& t, std::string_view name) {
    auto v = s().GetProperty(h, t.ID, t.Field(name)->ID);
    EXPECT_TRUE(v) << v.error().Text();
    return v ? *v : schema::Value{};
  }
  // The label of the newest history entry, which tests compare with the command's title.
  std::string top() { return doc->History.Top().first; }

  // Members are destroyed in reverse order, so ed goes before the selection service and the
  // manager it points to.
  std::unique_ptr<document::Manager> docs;
  document::SceneDocument* doc = nullptr;
  vorn::editor::core::selection::Service sel;
  std::shared_ptr<TestClipboard> board = std::make_shared<TestClipboard>();
  ctx::Editor ed;
};

}  // namespace clip_fixture
