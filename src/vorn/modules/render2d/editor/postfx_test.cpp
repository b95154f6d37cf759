// The post-processing stack inspector: effects are added and reordered by colour phase,
// factory presets replace the stack as one undo step keeping the instance identifiers of
// effects they reuse, and a parameter drag over several frames is one undo step.
#include "vorn/modules/render2d/editor/postfx.hpp"

#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"
#include "vorn/modules/render2d/editor/material.hpp"

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace docns = vorn::editor::core::document;

// Reduces a stack to its order of types, so that a failed comparison prints readable names;
// identifiers and parameters are checked separately where they matter.
std::vector<std::string> typesOf(const std::vector<pfx::Instance>& list) {
  std::vector<std::string> out;
  for (const auto& in : list) out.push_back(in.TypeID);
  return out;
}

// Builds a stack with identifiers id0, id1 and so on by position. A type the registry refuses
// still gets an entry, made by hand, so tests can place unknown effects in the list.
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
      // The counter has already moved on in the NewInstance call, so n - 1 is this entry's own
      // position: in {"postfx.crt", "my.unknown"} the second becomes id1.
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
  // The three cases cover an insertion before the display effects, one at the end, and one into an
  // empty list.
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
  // "id0" is the identifier stack gave to the effect already in the list, so the addition must
  // fail although the type is valid.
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
  // In the second case the unknown type keeps position 1 while the two known effects trade
  // positions 0 and 2. The third is already in order and must come back unchanged.
  const orderCase orders[] = {
      {{"postfx.crt", "postfx.bloom"}, {"postfx.bloom", "postfx.crt"}, false},
      {{"postfx.crt", "my.unknown", "postfx.bloom"}, {"postfx.bloom", "my.unknown", "postfx.crt"}, false},
      {{"postfx.bloom", "postfx.vignette", "postfx.crt"}, {"postfx.bloom", "postfx.vignette", "postfx.crt"}, true},
  };
  for (const auto& c : orders) {
    auto l = stack(*reg, c.start);
    EXPECT_EQ(inPhaseOrder(*reg, l), c.ordered);
    // Checking the order before and after the repair ties the two functions together: whatever
    // restorePhaseOrder leaves must satisfy inPhaseOrder.
    restorePhaseOrder(*reg, l);
    EXPECT_EQ(typesOf(l), c.want);
    EXPECT_TRUE(inPhaseOrder(*reg, l));
  }
}

// Materials of a post-processing shader that declares the scene phase, or not.
struct phaseMaterials final : pfx::MaterialSource {
  // The map owns the materials. Material hands out plain pointers into it, so they stay valid
  // while the entry exists and is not replaced.
  std::map<AssetID, render::material::MaterialRef> byID;
  void add(AssetID id, bool sceneLinear) {
    auto sh = std::make_shared<render::material::Shader>();
    sh->Name = "fx";
    sh->Domain = render::shader::Domain::Postfx;
    // This flag is the one difference between the two kinds of material, so a change of place in
    // the tests comes from the declared phase alone.
    sh->Features = sceneLinear ? render::shader::FeatureSceneLinear : render::shader::Features(0);
    sh->Schema = render::material::NewSchema({}, 0, 0);
    render::material::Variant v;
    v.Sources = {"v", "f", "v", "f"};
    sh->Variants.push_back(v);
    byID[id] = render::material::Material::New("fx", sh, 0, render::shader::Blend::Premultiplied);
  }
  render::material::Material* Material(AssetID id) override {
    auto it = byID.find(id);
    // An identifier that was not added gives null, which stands for a material that cannot be
    // resolved.
    return it == byID.end() ? nullptr : it->second.get();
  }
};

TEST(PostStackPhases, AMaterialThatDeclaresTheScenePhaseMovesItsEffectToThatPhase) {
  auto reg = pfx::NewRegistry();
  phaseMaterials mats;
  const AssetID sceneLinear{7, 1}, display{7, 2};
  mats.add(sceneLinear, true);
  mats.add(display, false);
  auto list = stack(*reg, {"postfx.bloom", "postfx.vignette", "postfx.custom"});
  // A display material leaves the custom effect in the phase it already had, so it stays at index
  // 2.
  setEffectMaterial(*reg, list, 2, display, &mats);
  EXPECT_EQ(typesOf(list), (std::vector<std::string>{"postfx.bloom", "postfx.vignette", "postfx.custom"}));
  setEffectMaterial(*reg, list, 2, sceneLinear, &mats);
  EXPECT_EQ(typesOf(list), (std::vector<std::string>{"postfx.bloom", "postfx.custom", "postfx.vignette"}))
      << "goes to the end of the scene group, before the first display effect";
  // The material must have travelled with the effect from index 2 to index 1.
  EXPECT_EQ(list[1].Material.AssetRefID(), sceneLinear);
  EXPECT_TRUE(inPhaseOrder(*reg, list, &mats));
  auto l = stack(*reg, {"postfx.vignette", "postfx.custom"});
  // The material is set on the instance directly, bypassing setEffectMaterial, so the effect is
  // not moved. That produces a list which is out of order only when its materials can be looked
  // up.
  l[1].Material.SetAssetRefID(sceneLinear);
  EXPECT_TRUE(inPhaseOrder(*reg, l, nullptr)) << "without the materials the custom effect is of the display phase";
  EXPECT_FALSE(inPhaseOrder(*reg, l, &mats));
  restorePhaseOrder(*reg, l, &mats);
  EXPECT_EQ(typesOf(l), (std::vector<std::string>{"postfx.custom", "postfx.vignette"}));
  // Back to a display material: it leaves the scene group for the end.
  setEffectMaterial(*reg, list, 1, display, &mats);
  EXPECT_EQ(typesOf(list), (std::vector<std::string>{"postfx.bloom", "postfx.vignette", "postfx.custom"}));
  // Adding with the materials at hand places by the material's phase too.
  list = stack(*reg, {"postfx.vignette"});
  // Bloom is a scene effect by its type and uses no material, so passing a material source must
  // not change where it goes.
  ASSERT_TRUE(addEffect(*reg, list, "postfx.bloom", "b", &mats));
  EXPECT_EQ(typesOf(list), (std::vector<std::string>{"postfx.bloom", "postfx.vignette"}));
}

TEST(PostStatus, EveryObservedStateAndReasonHasItsLine) {
  struct statusCase {
    pfx::State state;
    const char* reason;
    const char* want;
  };
  // The table pairs a state and an exact reason with the expected line. The last two cases have
  // reasons without a text of their own, which are appended to the general "stack bypassed" line.
  const statusCase cases[] = {
      {pfx::StateActive, "", "Game View plan: active"},
      {pfx::StateNeutral, "neutral parameters", "Game View: neutral parameters"},
      {pfx::StateUnavailable, "effect type unavailable (disabled)", "Game View: unavailable effect type (disabled)"},
      {pfx::StateSkipped, "disabled", "Game View: effect disabled"},
      {pfx::StateSkipped, "preview bypass", "Game View: bypassed for preview"},
      {pfx::StateSkipped, "reduced motion", "Game View: disabled by Reduced Motion"},
      {pfx::StateSkipped, "component disabled", "Game View: component disabled"},
      {pfx::StateInvalid, "conflicting output owners", "Game View: multiple camera stacks own this output"},
      {pfx::StateIncompatible, "effect requires an opaque output", "Game View: this effect requires an opaque output"},
      {pfx::StateSkipped, "post-processing setting disabled", "Game View: post-processing disabled in player settings"},
      {pfx::StateIncompatible, "display effect requires a display output",
       "Game View: display effect bypassed on a linear output"},
      {pfx::StateInvalid, "postfx: v requires unavailable effect \"x\"",
       "Game View: stack bypassed \u00b7 postfx: v requires unavailable effect \"x\""},
      {pfx::StateSkipped, "Disabled", "Game View: stack bypassed \u00b7 Disabled"},  // reasons match exactly
  };
  for (const auto& c : cases) {
    pfx::Status st;
    st.State = c.state;
    st.Reason = c.reason;
    EXPECT_EQ(postStatusText(&st), c.want) << c.reason;
  }
  // A null status means the frame did not observe the effect, which reads the same as having no
  // frame.
  EXPECT_EQ(postStatusText(nullptr), "No recent Game View frame for this camera");
  // Without a game view nothing was observed.
  vorn::editor::core::context::Editor ed;
  // The callback is still unset here. Below it is set but returns an empty output; both must end
  // in the same line.
  EXPECT_EQ(gamePostStatus(ed, nullptr, {}, "x"), "No recent Game View frame for this camera");
  ed.GamePostOutput = [](vorn::editor::core::document::SceneDocument*) {
    return vorn::editor::core::services::PostOutput{};
  };
  EXPECT_EQ(gamePostStatus(ed, nullptr, {}, "x"), "No recent Game View frame for this camera");
}

class PostInspector : public ::testing::Test {
 protected:
  // Builds a scene with one camera, hands it to a document, then wires the inspector by hand with
  // the registry, type, field, document and node it needs, so tests can call its methods without
  // registering it or drawing first.
  void SetUp() override {
    types = r2detest::Types();
    ASSERT_NE(types, nullptr);
    docns::Options o;
    o.Root = tmp / "p";
    o.Types = types;
    docs = std::make_unique<docns::Manager>(std::move(o));
    auto sc = scene::New(types);
    cam = sc->Create2D(sc->Root(), "camera");
    // The scene moves into the document here. The handle cam stays usable because it is later
    // resolved against doc->Scene(), which is that same scene.
    auto d = docs->New("scenes/a.vnscene", std::shared_ptr<scene::Scene>(std::move(sc)));
    ASSERT_TRUE(d) << d.error().Text();
    doc = *d;
    // Tests write through this pointer to set a starting stack without making a history step.
    // After an edit or undo they read through component() instead.
    live = scene::Add<PostProcess>(*doc->Scene(), cam);
    *live = DefaultPostProcess();
    p.reg = std::shared_ptr<pfx::Registry>(pfx::NewRegistry());
    p.td = types->Schema()->ByName("render2d.PostProcess");
    ASSERT_NE(p.td, nullptr);
    p.field = p.td->Field("effects");
    p.doc = doc;
    p.node = doc->Scene()->ID(cam);
    p.ed = &ed;
    // The document is made active before the editor context is pointed at its manager, so the
    // first frame already finds it.
    docs->SetActive(doc->ID);
    ed.Docs = docs.get();
    ed.UI = &drv.Ctx();
    ed.DnD = &dnd;
  }
  // Looks the component up again on each call, so a test sees the state after an edit or undo and
  // does not depend on an older pointer.
  PostProcess* component() { return scene::Get<PostProcess>(*doc->Scene(), cam); }

  // One inspector frame inside a 380-pixel column; with a payload, it is dragged from
  // outside onto the row of the label the previous frame drew.
  ui::draw::List& frame() {
    return drv.Frame([&](ui::core::Context& c) {
      // The column starts at 10 and is 380 wide, so it ends at 390 inside the 400-pixel driver.
      c.PushCursor({10, 10, 380, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
      const vorn::core::ids::NodeID one[] = {doc->Scene()->ID(cam)};
      p.Draw(&ed, one, nullptr);
      c.PopCursor();
      // Drag and drop is advanced after the inspector has drawn, so the rows of this frame have
      // been seen before a drop is settled.
      dnd.Frame(c);
    });
  }
  void dropOn(std::string_view label, const vorn::editor::core::context::AssetPayload& a) {
    std::optional<ui::core::Vec2> at;
    const ui::draw::List& l = frame();
    // Layers are searched in order and the first text equal to the label wins, so a label that
    // appears twice would get the drop on its first row.
    for (int layer = 0; layer < ui::draw::kLayers && !at; ++layer)
      for (const auto& cmd : l.Stream(layer))
        if (cmd.kind == ui::draw::cmdText && l.TextOf(cmd) == label) {
          at = ui::core::Vec2{cmd.rect.X, cmd.rect.Y};
          break;
        }
    // A failed ASSERT leaves this helper but not the calling test, which would carry on and fail
    // at its own checks.
    ASSERT_TRUE(at) << "no row " << label;
    // The drop lands at x 370, near the right end of the column, and halfway down the label's text
    // line. The frame after it lets the inspector receive the payload.
    dnd.External("asset", a.Name, a, 370, at->Y + drv.Ctx().LineHeight() / 2);
    frame();
  }

  vorn::vfs::testing::TempDir tmp;
  std::shared_ptr<scene::Types> types;
  std::unique_ptr<docns::Manager> docs;
  docns::SceneDocument* doc = nullptr;
  scene::NodeHandle cam;
  PostProcess* live = nullptr;
  vorn::editor::core::context::Editor ed;
  postInspector p;
  ui::uitest::Driver drv{400, 1200, 1};
  ui::dnd::State dnd;
};

TEST_F(PostInspector, TheLUTAndMaterialPickersTakeFittingDropsAsOneStepEach) {
  live->Enabled = true;
  // The order fixes the indexes used below: color-grading at 1 holds the LUT and custom at 2 holds
  // the material.
  live->Effects = stack(*p.reg, {"postfx.bloom", "postfx.color-grading", "postfx.custom"});
  const std::string dump = ui::uitest::Dump(frame());
  for (const char* shown : {"LUT", "PostFX material", "No recent Game View frame for this camera", "id2"})
    EXPECT_NE(dump.find(shown), std::string::npos) << shown;
  // Steps are counted from here. Refused drops must leave the cursor alone and accepted ones must
  // move it by exactly one.
  const int before = doc->History.Cursor();
  const AssetID strip{9, 1}, region{9, 2}, fx{9, 3};
  // A sprite region is listed by texture pickers but refused as a drop; a material is no LUT.
  dropOn("LUT", {region, "spriteregion", "strip.png#a"});
  dropOn("LUT", {fx, "material", "fx.vnmat"});
  EXPECT_EQ(doc->History.Cursor(), before);
  dropOn("LUT", {strip, "texture", "strip.png"});
  EXPECT_EQ(component()->Effects[1].LUT.AssetRefID(), strip);
  EXPECT_EQ(doc->History.Cursor(), before + 1);
  // A texture dropped on the material picker is refused, so the accepted material after it brings
  // the count to before + 2 and not + 3.
  dropOn("PostFX material", {strip, "texture", "strip.png"});
  EXPECT_TRUE(component()->Effects[2].Material.AssetRefID().IsZero());
  dropOn("PostFX material", {fx, "material", "fx.vnmat"});
  EXPECT_EQ(component()->Effects[2].Material.AssetRefID(), fx);
  EXPECT_EQ(doc->History.Cursor(), before + 2);
  // The unresolved material stays visible as its own choice.
  EXPECT_NE(ui::uitest::Dump(frame()).find("Unresolved " + fx.Short()), std::string::npos);
  // One undo takes back the material, the latest of the two steps.
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_TRUE(component()->Effects[2].Material.AssetRefID().IsZero());
}

// "Preview without this effect" holds one effect out of the preview, changing nothing in
// the scene: a second effect's box moves the bypass to it, clicking again ends it.
TEST_F(PostInspector, PreviewWithoutThisEffectBypassesOneEffectAndWritesNothing) {
  live->Enabled = true;
  live->Effects = stack(*p.reg, {"postfx.bloom", "postfx.vignette"});
  const int before = doc->History.Cursor();
  // The n-th checkbox labelled so, clicked with the driver's mouse.
  auto clickBypass = [&](int n) {
    std::optional<ui::core::Vec2> at;
    const ui::draw::List& l = frame();
    int seen = 0;
    for (const auto& cmd : l.Stream(0))
      if (cmd.kind == ui::draw::cmdText && l.TextOf(cmd) == "Preview without this effect" && seen++ == n) {
        at = ui::core::Vec2{cmd.rect.X, cmd.rect.Y};
        break;
      }
    ASSERT_TRUE(at) << "no checkbox " << n;
    // Moving, pressing and releasing each get a frame of their own, so the interface sees hover,
    // press and release one after another, as with a real click.
    drv.Move(at->X + 4, at->Y + drv.Ctx().LineHeight() / 2);
    frame();
    drv.Press();
    frame();
    drv.Release();
    frame();
  };
  // The ASSERT inside the lambda ends just the lambda; this wrapper makes a missing checkbox stop
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(clickBypass(0));
  // The bypass is kept in the inspector as an instance identifier, not an index, and an empty
  // string means that nothing is bypassed.
  EXPECT_EQ(p.bypass, component()->Effects[0].InstanceID);
  ASSERT_NO_FATAL_FAILURE(clickBypass(1));
  EXPECT_EQ(p.bypass, component()->Effects[1].InstanceID) << "one effect at a time";
  ASSERT_NO_FATAL_FAILURE(clickBypass(1));
  EXPECT_EQ(p.bypass, "");
  EXPECT_EQ(doc->History.Cursor(), before) << "the preview writes nothing";
}

TEST_F(PostInspector, FactoryPresetsAreOneStepAndKeepTheIdentifiersTheyReuse) {
  live->Enabled = true;
  live->Effects = stack(*p.reg, {"postfx.vignette", "postfx.crt"});
  // CRT is the effect that the preset shares with this stack, so its identifier must survive while
  // vignette is dropped.
  const std::string crtID = live->Effects[1].InstanceID;
  const int before = doc->History.Cursor();
  ASSERT_TRUE(p.applyFactoryPreset(*component(), 3, "Pixel/CRT"));
  EXPECT_EQ(doc->History.Cursor(), before + 1);
  // Fetched again, because the edit stored a new copy of the component's data.
  PostProcess* now = component();
  ASSERT_EQ(typesOf(now->Effects), (std::vector<std::string>{"postfx.pixelate", "postfx.crt"}));
  EXPECT_EQ(now->Effects[1].InstanceID, crtID);
  EXPECT_TRUE(now->Effects[0].Enabled && now->Effects[1].Enabled);
  const pfx::Descriptor* pix = p.reg->Lookup("postfx.pixelate");
  ASSERT_NE(pix, nullptr);
  // Size is an integer parameter, so its value is read from I; the preset sets it to 3.
  for (const auto& f : pix->Fields)
    if (f.Name == "Size") EXPECT_EQ(EffectValue(now->Effects[0], f).I, 3);

  // "Original" keeps the list and turns the stack off, in one step named after it.
  ASSERT_TRUE(p.applyFactoryPreset(*component(), 0, "Original"));
  EXPECT_FALSE(component()->Enabled);
  EXPECT_EQ(component()->Effects.size(), 2u);
  EXPECT_EQ(doc->History.Labels(1).first.at(0), "Original");
  // The undo turns the stack on again, so the next preset starts from an enabled stack with two
  // effects.
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_TRUE(component()->Enabled);

  ASSERT_TRUE(p.applyFactoryPreset(*component(), 4, "Custom"));
  ASSERT_EQ(component()->Effects.size(), 1u);
  EXPECT_EQ(component()->Effects[0].TypeID, "postfx.custom");
  // A newly made custom effect starts disabled, so the preset itself must have switched it on. The
  // next line checks that it also assigned a material.
  EXPECT_TRUE(component()->Effects[0].Enabled);
  EXPECT_EQ(component()->Effects[0].Material.AssetRefID().String(), "b1900000000000000000000000000c08");
  // Valid indexes are 0 to 4, so 5 is the first one past the end.
  auto bad = p.applyFactoryPreset(*component(), 5, "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "unknown camera effects preset");
}

TEST_F(PostInspector, AParameterDragIsOneUndoStepAndAnotherParameterStartsANewOne) {
  // Written straight into the live component, so the starting stack is not a history step and the
  // later undos cannot remove it.
  live->Effects = stack(*p.reg, {"postfx.bloom"});
  const pfx::Descriptor* bloom = p.reg->Lookup("postfx.bloom");
  ASSERT_NE(bloom, nullptr);
  ASSERT_GE(bloom->Fields.size(), 2u);
  const pfx::Field& f0 = bloom->Fields[0];
  const pfx::Field& f1 = bloom->Fields[1];
  auto valueOf = [&](const pfx::Field& f, double x) {
    // The current value is taken as the base so that its kind stays right, and just the number is
    // replaced. For an integer field the cast drops the fraction, so 0.2 would become 0.
    schema::Value v = EffectValue(component()->Effects[0], f);
    if (v.Kind == schema::Kind::Int32 || v.Kind == schema::Kind::Int64)
      v.I = int64_t(x);
    else
      v.F = x;
    return v;
  };
  const int before = doc->History.Cursor();
  // The three flags are changed, began and ended. These calls play a drag over three frames: the
  // first begins it, the middle one continues it, and the last ends it and commits the single
  // step.
  p.editParameter(*component(), 0, f0, valueOf(f0, 0.2), true, true, false);
  p.editParameter(*component(), 0, f0, valueOf(f0, 0.3), true, false, false);
  p.editParameter(*component(), 0, f0, valueOf(f0, 0.4), true, false, true);
  EXPECT_EQ(doc->History.Cursor(), before + 1);
  EXPECT_EQ(doc->History.Labels(1).first.at(0), "Edit post effect");
  // The other field arrives with neither began nor ended, so it must open a gesture of its own,
  // and finish() is what commits it.
  p.editParameter(*component(), 0, f1, valueOf(f1, 1), true, false, false);
  p.finish();
  EXPECT_EQ(doc->History.Cursor(), before + 2) << "a second parameter merged into the first drag";
  ASSERT_TRUE(doc->History.Undo());
  ASSERT_TRUE(doc->History.Undo());
  // After both undos the first parameter must equal that of a newly built bloom, which shows that
  // the drag was taken back to its start and not to a middle value.
  EXPECT_EQ(EffectValue(component()->Effects[0], f0).F, EffectValue(stack(*p.reg, {"postfx.bloom"})[0], f0).F);
}

}  // namespace
}  // namespace vorn::modules::render2d::editor

namespace vorn::modules::render2d::editor {
namespace {

// A camera-effects preset as the editor saves one: the node with its effect stack.
class PostPresets : public PostInspector {
 protected:
  std::string presetOf(std::initializer_list<const char*> types) {
    // Spelled this->types because the parameter of the same name hides the fixture's type
    // registry.
    auto sc = scene::New(this->types);
    const scene::NodeHandle n = sc->Create2D(sc->Root(), "fx");
    auto* pp = scene::Add<PostProcess>(*sc, n);
    *pp = DefaultPostProcess();
    pp->Effects = stack(*p.reg, types);
    return scene::sceneio::SaveSubtree(*sc, n, "prefab");
  }
};

TEST_F(PostPresets, OnlyAValidEffectStackPresetIsReadIntoAPlan) {
  const std::string good = presetOf({"postfx.bloom", "postfx.vignette"});
  auto block = postPresetNode(good, "assets/presets/fx.vnpreset");
  ASSERT_TRUE(block) << block.error().Text();
  EXPECT_EQ(block->Label, "render2d.PostProcess");
  pfx::Plan plan;
  // ready is false, so the plan can be prepared without loaded textures or a graphics device.
  ASSERT_TRUE(p.readPresetPlan(ed, good, "assets/presets/fx.vnpreset", plan, false));
  // The plan holds one state for each effect of the stack, in stack order.
  ASSERT_EQ(plan.States.size(), 2u);
  EXPECT_EQ(plan.States[0].TypeID, "postfx.bloom");

  // A preset of another component is left to the other handlers.
  auto other = scene::New(types);
  const scene::NodeHandle n = other->Create2D(other->Root(), "cam");
  ASSERT_NE(scene::Add<Camera2D>(*other, n), nullptr);
  const std::string camera = scene::sceneio::SaveSubtree(*other, n, "prefab");
  auto notOurs = postPresetNode(camera, "c.vnpreset");
  ASSERT_FALSE(notOurs);
  EXPECT_TRUE(vorn::editor::core::preview::IsNoVisualizer(notOurs.error()));
  pfx::Plan unused;
  // The same refusal must come through readPresetPlan unchanged, so that callers can still
  // recognise it.
  auto st = p.readPresetPlan(ed, camera, "c.vnpreset", unused, false);
  ASSERT_FALSE(st);
  EXPECT_TRUE(vorn::editor::core::preview::IsNoVisualizer(st.error()));

  struct badCase {
    std::string text;
    const char* want;  // a part of the error
  };
  std::string extra = good, wrongField = good;
  // Inserts a second component just before the braces that close the node and the prefab, so the
  // text still parses but breaks the rule of one component.
  extra.insert(extra.rfind("  }\n}"), "    component \"nope.Thing\" {\n    }\n");
  // The search starts at the first "component", so an enabled value written on the node before it
  // is skipped. 12 is the length of "enabled=true".
  wrongField.replace(wrongField.find("enabled=true", wrongField.find("component")), 12, "enabled=3");
  // An empty want is found in every text, so those rows check just the failure. The truncated text
  // must name the file in its error.
  const badCase bad[] = {
      {extra, "single preset component"},
      {wrongField, ""},
      {"prefab { node", "fx.vnpreset"},
      {"prefab {\n}\n", ""},
  };
  for (const auto& c : bad) {
    pfx::Plan pl;
    auto r = p.readPresetPlan(ed, c.text, "fx.vnpreset", pl, false);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().Text().find(c.want), std::string::npos) << r.error().Text();
  }
}

TEST_F(PostPresets, TheCardIsOnlyForEffectStacks) {
  vorn::editor::core::preview::Card card;
  card.Entry.Source = "assets/presets/fx.vnpreset";
  // Five effects, one more than the card names, with bloom twice under different identifiers.
  card.Source = presetOf({"postfx.bloom", "postfx.vignette", "postfx.crt", "postfx.pixelate", "postfx.bloom"});
  // Without the service's font the labels draw nothing; what matters here is who takes it.
  auto built = postPresetCard(card);
  EXPECT_TRUE(built.Handled);
  EXPECT_FALSE(built.Err);
  // This text is well formed but its component is another one, so the card is declined and not
  // reported as an error.
  card.Source = "prefab { node \"x\" {\n component \"engine.Camera2D\" {\n }\n }\n}\n";
  built = postPresetCard(card);
  EXPECT_FALSE(built.Handled);
  // A text that cannot be parsed has no known component. The card takes it and carries the error,
  // so the problem is shown and not passed over.
  card.Source = "prefab {";
  built = postPresetCard(card);
  EXPECT_TRUE(built.Handled);
  EXPECT_TRUE(built.Err);
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
