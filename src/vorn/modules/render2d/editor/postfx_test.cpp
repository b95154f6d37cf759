// The post-processing stack inspector: effects are added and reordered by colour phase,
// factory presets replace the stack as one undo step keeping the instance identifiers of
// effects they reuse, and a parameter drag over several frames is one undo step.
#include "vorn/modules/render2d/editor/postfx.hpp"

#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace docns = vorn::editor::core::document;

std::vector<std::string> typesOf(const std::vector<pfx::Instance>& list) {
  std::vector<std::string> out;
  for (const auto& in : list) out.push_back(in.TypeID);
  return out;
}

std::vector<pfx::Instance> stack(const pfx::Registry& reg, std::initializer_list<const char*> types) {
  std::vector<pfx::Instance> out;
  int n = 0;
  for (const char* t : types) {
    auto in = reg.NewInstance(t, "id" + std::to_string(n++));
    if (in) {
      out.push_back(*in);
    } else {
      pfx::Instance unknown{};
      unknown.TypeID = t;
      unknown.InstanceID = "id" + std::to_string(n - 1);
      out.push_back(unknown);
    }
  }
  return out;
}

TEST(PostStackPhases, AddingAndRestoringKeepScenePhaseEffectsFirst) {
  auto reg = pfx::NewRegistry();
  struct addCase {
    std::initializer_list<const char*> start;
    const char* add;
    std::vector<std::string> want;
  };
  const addCase adds[] = {
      {{"postfx.vignette", "postfx.crt"}, "postfx.bloom", {"postfx.bloom", "postfx.vignette", "postfx.crt"}},
      {{"postfx.bloom", "postfx.vignette"}, "postfx.crt", {"postfx.bloom", "postfx.vignette", "postfx.crt"}},
      {{}, "postfx.custom", {"postfx.custom"}},
  };
  for (const auto& c : adds) {
    auto list = stack(*reg, c.start);
    ASSERT_TRUE(addEffect(*reg, list, c.add, "new"));
    EXPECT_EQ(typesOf(list), c.want) << c.add;
  }
  auto list = stack(*reg, {"postfx.custom"});
  EXPECT_FALSE(list[0].Enabled) << "a custom material effect starts disabled";
  auto dup = addEffect(*reg, list, "postfx.crt", "id0");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text(), "duplicate effect ID \"id0\"");
  auto unknown = addEffect(*reg, list, "postfx.nothing", "x");
  EXPECT_FALSE(unknown);

  struct orderCase {
    std::initializer_list<const char*> start;
    std::vector<std::string> want;
    bool ordered;
  };
  const orderCase orders[] = {
      {{"postfx.crt", "postfx.bloom"}, {"postfx.bloom", "postfx.crt"}, false},
      {{"postfx.crt", "my.unknown", "postfx.bloom"}, {"postfx.bloom", "my.unknown", "postfx.crt"}, false},
      {{"postfx.bloom", "postfx.vignette", "postfx.crt"}, {"postfx.bloom", "postfx.vignette", "postfx.crt"}, true},
  };
  for (const auto& c : orders) {
    auto l = stack(*reg, c.start);
    EXPECT_EQ(inPhaseOrder(*reg, l), c.ordered);
    restorePhaseOrder(*reg, l);
    EXPECT_EQ(typesOf(l), c.want);
    EXPECT_TRUE(inPhaseOrder(*reg, l));
  }
}

class PostInspector : public ::testing::Test {
 protected:
  void SetUp() override {
    types = r2detest::Types();
    ASSERT_NE(types, nullptr);
    docns::Options o;
    o.Root = tmp / "p";
    o.Types = types;
    docs = std::make_unique<docns::Manager>(std::move(o));
    auto sc = scene::New(types);
    cam = sc->Create2D(sc->Root(), "camera");
    auto d = docs->New("scenes/a.vnscene", std::shared_ptr<scene::Scene>(std::move(sc)));
    ASSERT_TRUE(d) << d.error().Text();
    doc = *d;
    live = scene::Add<PostProcess>(*doc->Scene(), cam);
    *live = DefaultPostProcess();
    p.reg = std::shared_ptr<pfx::Registry>(pfx::NewRegistry());
    p.td = types->Schema()->ByName("render2d.PostProcess");
    ASSERT_NE(p.td, nullptr);
    p.field = p.td->Field("effects");
    p.doc = doc;
    p.node = doc->Scene()->ID(cam);
    p.ed = &ed;
  }
  PostProcess* component() { return scene::Get<PostProcess>(*doc->Scene(), cam); }

  vorn::vfs::testing::TempDir tmp;
  std::shared_ptr<scene::Types> types;
  std::unique_ptr<docns::Manager> docs;
  docns::SceneDocument* doc = nullptr;
  scene::NodeHandle cam;
  PostProcess* live = nullptr;
  vorn::editor::core::context::Editor ed;
  postInspector p;
};

TEST_F(PostInspector, FactoryPresetsAreOneStepAndKeepTheIdentifiersTheyReuse) {
  live->Enabled = true;
  live->Effects = stack(*p.reg, {"postfx.vignette", "postfx.crt"});
  const std::string crtID = live->Effects[1].InstanceID;
  const int before = doc->History.Cursor();
  ASSERT_TRUE(p.applyFactoryPreset(*component(), 3, "Pixel/CRT"));
  EXPECT_EQ(doc->History.Cursor(), before + 1);
  PostProcess* now = component();
  ASSERT_EQ(typesOf(now->Effects), (std::vector<std::string>{"postfx.pixelate", "postfx.crt"}));
  EXPECT_EQ(now->Effects[1].InstanceID, crtID);
  EXPECT_TRUE(now->Effects[0].Enabled && now->Effects[1].Enabled);
  const pfx::Descriptor* pix = p.reg->Lookup("postfx.pixelate");
  ASSERT_NE(pix, nullptr);
  for (const auto& f : pix->Fields)
    if (f.Name == "Size") EXPECT_EQ(EffectValue(now->Effects[0], f).I, 3);

  // "Original" keeps the list and turns the stack off, in one step named after it.
  ASSERT_TRUE(p.applyFactoryPreset(*component(), 0, "Original"));
  EXPECT_FALSE(component()->Enabled);
  EXPECT_EQ(component()->Effects.size(), 2u);
  EXPECT_EQ(doc->History.Labels(1).first.at(0), "Original");
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_TRUE(component()->Enabled);

  ASSERT_TRUE(p.applyFactoryPreset(*component(), 4, "Custom"));
  ASSERT_EQ(component()->Effects.size(), 1u);
  EXPECT_EQ(component()->Effects[0].TypeID, "postfx.custom");
  EXPECT_TRUE(component()->Effects[0].Enabled);
  EXPECT_EQ(component()->Effects[0].Material.AssetRefID().String(), "b1900000000000000000000000000c08");
  auto bad = p.applyFactoryPreset(*component(), 5, "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "unknown camera effects preset");
}

TEST_F(PostInspector, AParameterDragIsOneUndoStepAndAnotherParameterStartsANewOne) {
  live->Effects = stack(*p.reg, {"postfx.bloom"});
  const pfx::Descriptor* bloom = p.reg->Lookup("postfx.bloom");
  ASSERT_NE(bloom, nullptr);
  ASSERT_GE(bloom->Fields.size(), 2u);
  const pfx::Field& f0 = bloom->Fields[0];
  const pfx::Field& f1 = bloom->Fields[1];
  auto valueOf = [&](const pfx::Field& f, double x) {
    schema::Value v = EffectValue(component()->Effects[0], f);
    if (v.Kind == schema::Kind::Int32 || v.Kind == schema::Kind::Int64)
      v.I = int64_t(x);
    else
      v.F = x;
    return v;
  };
  const int before = doc->History.Cursor();
  p.editParameter(*component(), 0, f0, valueOf(f0, 0.2), true, true, false);
  p.editParameter(*component(), 0, f0, valueOf(f0, 0.3), true, false, false);
  p.editParameter(*component(), 0, f0, valueOf(f0, 0.4), true, false, true);
  EXPECT_EQ(doc->History.Cursor(), before + 1);
  EXPECT_EQ(doc->History.Labels(1).first.at(0), "Edit post effect");
  p.editParameter(*component(), 0, f1, valueOf(f1, 1), true, false, false);
  p.finish();
  EXPECT_EQ(doc->History.Cursor(), before + 2) << "a second parameter merged into the first drag";
  ASSERT_TRUE(doc->History.Undo());
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(EffectValue(component()->Effects[0], f0).F, EffectValue(stack(*p.reg, {"postfx.bloom"})[0], f0).F);
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
