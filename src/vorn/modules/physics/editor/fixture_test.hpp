// The physics editor part's test rig: the engine's and the physics module's types, an
// editor hub with a scene document open over them, the registries the hook writes into,
// a problems service with one source the test fills, and a UI driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::physics::editor::pedtest {

using H = scene::NodeHandle;
namespace ext = vorn::editor::ext;

// Holds everything the hook and the plug-in work on. The constructor hands out addresses of
// members and captures this, so a Rig must stay where it was built. Declaration order matters as
// well: reg comes last but for s, so it is destroyed before the registries whose addresses its
// Deps carried.
struct Rig {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<engine::module::Manifest> manifest;
  std::unique_ptr<engine::module::Sections> sections;
  vorn::editor::core::context::Editor ed;
  vorn::editor::core::command::Registry cmds;
  ext::inspect::Registry insp;
  ext::Gizmos gizmos;
  ext::Templates templates;
  std::shared_ptr<ext::Shapes> shapes = std::make_shared<ext::Shapes>();
  std::unique_ptr<vorn::editor::core::document::Manager> docs;
  engine::problems::Service problems;
  std::vector<engine::problems::Diagnostic> diags;
  // The revision the problem source reports. problem() raises it with each entry; a test that
  // edits diags directly has to raise it too for the change to show.
  uint64_t diagRev = 1;
  ui::uitest::Driver ui{600, 800};
  std::unique_ptr<ext::Registry> reg;
  // Borrowed: the scene belongs to the document that docs holds.
  scene::Scene* s = nullptr;

  // With withEditor false the registry gets a null editor while the other registries stay in
  // place; ed itself is filled in either way.
  explicit Rig(bool withEditor = true) {
    auto t = engine::base::NewTypes();
    // ASSERT macros return from the function and can't be used in a constructor, so EXPECT reports
    // the error text.
    EXPECT_TRUE(t) << t.error().Text();
    types = *t;
    engine::module::Registry r(types, nullptr);
    EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    EXPECT_TRUE(r.Add(physics::New()));
    auto m = r.Build();
    EXPECT_TRUE(m) << m.error().Text();
    manifest = *m;
    sections = std::make_unique<engine::module::Sections>(manifest->Sections());
    vorn::editor::core::document::Options o;
    o.Root = "/proj";
    o.Types = types;
    docs = std::make_unique<vorn::editor::core::document::Manager>(std::move(o));
    auto doc = docs->New("main.vnscene", scene::New(types, nullptr));
    EXPECT_TRUE(doc) << doc.error().Text();
    s = (*doc)->Scene();
    ed.Docs = docs.get();
    ed.Types = types;
    ed.Sections = sections.get();
    ed.Shapes = shapes;
    ed.UI = &ui.Ctx();
    ed.Commands = &cmds;
    ed.Problems = &problems;
    // The source is a pair of callbacks, one for the revision and one that appends to the list it
    // is given, so entries already in dst are kept.
    problems.Add({[this] { return diagRev; },
                  [this](std::vector<engine::problems::Diagnostic> dst) {
                    dst.insert(dst.end(), diags.begin(), diags.end());
                    return dst;
                  }});
    reg = std::make_unique<ext::Registry>(ext::Deps{withEditor ? &ed : nullptr, nullptr, &insp, &gizmos, &templates,
                                                    shapes.get(), &cmds, types->Schema()});
  }

  // An empty parent handle puts the node under the scene's root.
  H node(std::string_view name, core::mathx::Vec2 pos = {}, H parent = {}) {
    H n = s->Create2D(parent.IsZero() ? s->Root() : parent, name);
    s->SetPosition(n, pos);
    return n;
  }
  template <class T>
  T* add(H n, T value) {
    // Adds the component first and then replaces its whole value; the returned pointer lets a test
    // go on editing the component.
    T* c = scene::Add<T>(*s, n);
    *c = std::move(value);
    return c;
  }
  // A physics diagnostic about a node's component (the module files them so).
  void problem(H n, std::string_view comp, std::string msg, std::string owner = "physics") {
    engine::problems::Diagnostic d;
    d.Owner = std::move(owner);
    // The message doubles as the code. It is copied here before the next line moves it away, so
    // the two lines can't be swapped.
    d.Code = msg;
    d.Message = std::move(msg);
    d.Subject.Kind = engine::problems::SubjectComponent;
    d.Subject.Node = s->ID(n);
    d.Subject.Field = std::string(comp);
    diags.push_back(std::move(d));
    ++diagRev;
  }
};

// A plug-in over the rig's editor and schema.
inline std::unique_ptr<plugin> Plugin(Rig& r) {
  // The plug-in is given the address of r.ed, so the rig must outlive it. A failure is recorded
  // and gives null, which the caller has to expect.
  auto p = newPlugin(&r.ed, r.types->Schema());
  EXPECT_TRUE(p) << p.error().Text();
  return p ? std::move(*p) : nullptr;
}

}  // namespace vorn::modules::physics::editor::pedtest
