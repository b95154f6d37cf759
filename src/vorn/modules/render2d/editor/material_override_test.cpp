// The material override inspector's edits over a scene document: a drag of an instance
// parameter is one undo step labelled after it, "Inherit material value" removes only
// that value, and a refused value is a notice that leaves the component alone.
#include <gtest/gtest.h>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/modules/render2d/editor/fixture_test.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace docns = vorn::editor::core::document;

// Calls change() directly with the flags Draw would take from a control, so no UI context is
// needed.
TEST(MaterialOverrideInspector, ADragIsOneStepAndInheritingRemovesOnlyThatValue) {
  auto types = r2detest::Types();
  ASSERT_NE(types, nullptr);
  vorn::vfs::testing::TempDir tmp;
  docns::Options o;
  o.Root = tmp / "p";
  o.Types = types;
  docns::Manager docs(std::move(o));
  auto sc = scene::New(types);
  const scene::NodeHandle n = sc->Create2D(sc->Root(), "glow");
  auto d = docs.New("scenes/a.vnscene", std::shared_ptr<scene::Scene>(std::move(sc)));
  ASSERT_TRUE(d) << d.error().Text();
  // From here on the scene is reached through the document, while the handle made before the move
  // is still used on it.
  scene::Scene& s = *(*d)->Scene();
  ASSERT_NE(scene::Add<MaterialOverride>(s, n), nullptr);
  auto id = asset::BuiltinShaderNamed("Additive");
  ASSERT_TRUE(id);
  auto art = asset::DecodeShader(*asset::BuiltinShader(*id));
  ASSERT_TRUE(art);
  auto sh = art->Runtime(*id, "Additive");
  auto m = render::material::Material::New("Additive", sh, sh->Variants[0].Mask, sh->Blend);
  ASSERT_NE(m, nullptr);
  const schema::TypeDescriptor* td = s.Registry()->ByName("engine.MaterialOverride");
  ASSERT_NE(td, nullptr);
  const schema::FieldDescriptor* values = td->Field("values");
  vorn::editor::core::context::Editor ed;
  overrideInspector in;
  // Draw would normally set the target. Without a document change() returns at once, and the node
  // names what it writes to.
  in.doc = *d;
  in.node = s.ID(n);
  // Looked up afresh for each call, because change() copies the component it is given and writes
  // the full list back.
  auto live = [&] { return scene::Get<MaterialOverride>(s, n); };
  auto drag = [&](const char* name, double v, bool restart, bool end) {
    schema::Value x{.Kind = schema::Kind::Float32, .F = v};
    in.change(ed, *live(), m.get(), td, values, name, &x, false, true, restart, end);
  };
  const int before = (*d)->History.Cursor();
  drag("Opacity", 0.3, true, false);
  drag("Opacity", 0.4, false, false);
  drag("Opacity", 0.5, false, true);
  // 0.3 opens the transaction, 0.4 reuses it because the name matches, and 0.5 is written before
  // the commit, so three values move the cursor by one.
  EXPECT_EQ((*d)->History.Cursor(), before + 1);
  EXPECT_EQ((*d)->History.Labels(1).first.at(0), "Material override Opacity");
  // Restart and end together make this single value a gesture of its own, separate from the
  // Opacity step.
  drag("Intensity", 2, true, true);
  EXPECT_TRUE(live()->ExplicitFor(m.get(), "Opacity"));
  EXPECT_TRUE(live()->ExplicitFor(m.get(), "Intensity"));
  auto eff = live()->Effective(m.get(), "Opacity");
  ASSERT_TRUE(eff);
  EXPECT_FLOAT_EQ(float(eff->F), 0.5f);

  // The same flags as the inherit button: a null value with reset, and all of changed, restart and
  // end.
  in.change(ed, *live(), m.get(), td, values, "Opacity", nullptr, true, true, true, true);
  EXPECT_FALSE(live()->ExplicitFor(m.get(), "Opacity"));
  EXPECT_TRUE(live()->ExplicitFor(m.get(), "Intensity")) << "inheriting one value removed another";

  // A value of the wrong kind is refused with a notice; the component stays.
  const size_t kept = live()->Values.size();
  schema::Value bad{.Kind = schema::Kind::String, .S = "bright"};
  // The restart opens a transaction before the value is refused, so this also covers closing one
  // in which nothing was written.
  in.change(ed, *live(), m.get(), td, values, "Intensity", &bad, false, true, true, true);
  ASSERT_FALSE(ed.Notices().empty());
  EXPECT_EQ(live()->Values.size(), kept);
  // This undo has to revert the inherit step. Had the refused edit left a step of its own, that
  // one would be undone instead and Opacity would still be missing.
  ASSERT_TRUE((*d)->History.Undo());
  EXPECT_TRUE(live()->ExplicitFor(m.get(), "Opacity")) << "undo brought the inherited value back";
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
