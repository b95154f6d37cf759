// The particle preset panel in the real editor: a preset of the project opens in its panel
// (compared with a reference image), the Create menu's "Particle Preset (.vnpreset)…" makes
// a new preset from a built-in template and opens it, and closing a preset's document
// closes its panel.
//
// VORN_UPDATE_IMAGES=1 rewrites the reference image.
#include <gtest/gtest.h>

#include "cmd/vorn/cli/editor_e2e_test.hpp"
#include "vorn/art/art.hpp"
#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/modules/particles/editor/preset.hpp"

namespace vorn::cmd {
namespace {

using namespace edite2e;
namespace fs = std::filesystem;

constexpr const char* kBurstPresetID = "fe000000000000000000000000000001";

// On demand only, still and long-lived: the preview's burst of 8 at seed 42 stays as it
// is, so the picture does not depend on the frame times.
constexpr const char* kBurstPreset = R"(prefab version=1 {
  node "e1000000000000000000000000000099" name="Burst" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "particles.ParticleSystem2D" version=1 {
      playOnStart=false
      rate=0
      maxParticles=16
      shape=circle
      radius=0.8
      lifetime=[1000, 1000]
      speed=[0, 0]
      size=[0.35, 0.35]
      gravity=[0, 0]
      colorOverLife=[{ time=0 color=#ffb347ff }, { time=1 color=#47b3ffff }]
      sprite=asset("b1900000000000000000000000000010")
    }
  }
}
)";

TEST_F(EditorEndToEnd, APresetOpensInItsPanelAndTheCreateMenuMakesNewOnes) {
  fs::create_directories(root + "/assets/fx");
  clitest::WriteFile(root + "/assets/fx/burst.vnpreset", kBurstPreset);
  clitest::WriteFile(root + "/assets/fx/burst.vnpreset.meta", std::string("meta version=1 {\n  id=\"") +
                                                                  kBurstPresetID +
                                                                  "\"\n  importer=\"preset\"\n  settings {}\n}\n");
  Captured imp = clitest::Exec({"import"}, root);
  ASSERT_EQ(imp.code, 0) << imp.out << imp.err;
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* ws = s->App->Workspace();

  auto opened = ctx->OpenAssetPath("assets/fx/burst.vnpreset");
  ASSERT_TRUE(opened) << opened.error().Text();
  EXPECT_EQ((*opened)->Handler, "particles.preset");
  const std::string panel = std::string("particles.preset/") + kBurstPresetID;
  ASSERT_TRUE(ws->Has(panel)) << "the preset did not open in its panel";
  ASSERT_NE((*opened)->Source, nullptr);
  EXPECT_TRUE((*opened)->Source->ExplicitSave) << "presets are saved only when asked";
  ws->Show(panel);
  ASSERT_TRUE(ws->ToggleMaximize(panel));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(ctx->Notices().empty() || ctx->Notices().back().Level != editor::core::context::LevelError)
      << ctx->Notices().back().Text;
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/particle-preset-panel.png");
  ws->ToggleMaximize(panel);

  // "Particle Preset (.vnpreset)…" on the Create menu: the question proposes effect.vnpreset
  // with the Dust template; a submitted Spark preset is created and opens in its panel.
  const editor::core::services::CreateAction* create = nullptr;
  for (const auto& a : ctx->CreateActions->All())
    if (a.Key == "particles.create-preset") create = &a;
  ASSERT_NE(create, nullptr) << "no Create menu entry for presets";
  EXPECT_EQ(create->Name, "Particle Preset (.vnpreset)\u2026");
  ASSERT_TRUE(create->RunInFolder("assets/fx"));
  auto qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  ASSERT_EQ(qs[0].Values.size(), 2u);
  EXPECT_EQ(qs[0].Values[0], "assets/fx/effect.vnpreset");
  EXPECT_EQ(qs[0].Values[1], "Dust");
  qs[0].Submit({"assets/fx/effect.vnpreset", "Spark"});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(fs::exists(root + "/assets/fx/effect.vnpreset"));
  EXPECT_TRUE(fs::exists(root + "/assets/fx/effect.vnpreset.meta"));
  auto [made, known] = ctx->Pipeline->Lookup("assets/fx/effect.vnpreset");
  ASSERT_TRUE(known) << "the new preset was not imported";
  auto* doc = s->App->Documents()->AssetDoc(made);
  ASSERT_NE(doc, nullptr) << "the new preset was not opened";
  EXPECT_EQ(doc->Handler, "particles.preset");
  const std::string second = "particles.preset/" + made.String();
  EXPECT_TRUE(ws->Has(second));

  // Closing a preset's document elsewhere closes its panel.
  ASSERT_TRUE(s->App->Documents()->CloseAsset(made, true));
  ASSERT_TRUE(s->Step());
  EXPECT_FALSE(ws->Has(second));
  EXPECT_TRUE(ws->Has(panel));

  // "New Effect…" from the Create menu: a drawing and its preset side by side, the "vfx"
  // workspace, both open with the drawing last.
  const editor::core::services::CreateAction* effect = nullptr;
  for (const auto& a : ctx->CreateActions->All())
    if (a.Key == "particles.create-effect") effect = &a;
  ASSERT_NE(effect, nullptr) << "no Create menu entry for effects";
  EXPECT_TRUE(s->App->Commands()->Get("asset.new_effect").second);
  EXPECT_TRUE(s->App->Commands()->Enabled("asset.new_effect"));
  ASSERT_TRUE(effect->RunInFolder("assets/fx"));
  qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  ASSERT_EQ(qs[0].Values.size(), 2u);
  // effect.vnpreset, made above, takes the name "effect" for the pair too.
  EXPECT_EQ(qs[0].Values[0], "assets/fx/effect2.vnart");
  EXPECT_EQ(qs[0].Values[1], "Explosion");
  qs[0].Submit({" assets/fx/boom.vnart ", "Explosion"});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  for (const char* f : {"boom.vnart", "boom.vnart.meta", "boom.vnpreset", "boom.vnpreset.meta"})
    EXPECT_TRUE(fs::exists(root + "/assets/fx/" + f)) << f;
  EXPECT_EQ(ws->Current().ID, "vfx");
  auto [boomArt, artKnown] = ctx->Pipeline->Lookup("assets/fx/boom.vnart");
  auto [boomFx, fxKnown] = ctx->Pipeline->Lookup("assets/fx/boom.vnpreset");
  ASSERT_TRUE(artKnown && fxKnown) << "the effect's files were not imported";
  EXPECT_NE(s->App->Documents()->AssetDoc(boomFx), nullptr) << "the preset is not open";
  EXPECT_NE(s->App->Documents()->AssetDoc(boomArt), nullptr) << "the drawing is not open";
  // The preset draws the drawing's eight frames as its flipbook.
  const std::string boom = clitest::ReadFile(root + "/assets/fx/boom.vnpreset");
  size_t refs = 0;
  for (size_t at = boom.find("frames="); at != std::string::npos && (at = boom.find("asset(", at + 1)) != std::string::npos;)
    if (at < boom.find(']', boom.find("frames="))) ++refs;
  EXPECT_EQ(refs, 8u) << boom;
  EXPECT_NE(boom.find("frameFPS="), std::string::npos);

  // Refused answers leave the project as it was and say why.
  struct refused {
    const char* path;
    const char* name;
    const char* notice;
  };
  const refused answers[] = {
      {"assets/fx/loud.VNART", "Explosion", "Effect drawing path must end with .vnart."},
      {"assets/fx.vnart/loud", "Explosion", "Effect drawing path must end with .vnart."},
      {"assets/fx/loud.vnart", "Nope", "Unknown effect template: "},
  };
  for (const refused& r : answers) {
    ASSERT_TRUE(effect->RunInFolder("assets/fx"));
    qs = ctx->TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    qs[0].Submit({r.path, r.name});
    ASSERT_FALSE(ctx->Notices().empty());
    EXPECT_EQ(ctx->Notices().back().Text, r.notice) << r.path;
  }
  EXPECT_FALSE(fs::exists(root + "/assets/fx/loud.vnart"));

  // The open drawing's imported frames become the first preset's flipbook in one undo
  // step; its frame rate (12) stays. A drawing that is not open is refused.
  auto* burst = s->App->Documents()->AssetDoc(*core::ids::ParseAssetID(kBurstPresetID));
  ASSERT_NE(burst, nullptr);
  auto p = std::static_pointer_cast<modules::particles::editor::presetPanel>(burst->View);
  ASSERT_NE(p, nullptr);
  auto* drawing = s->App->Documents()->AssetDoc(boomArt);
  ASSERT_NE(drawing, nullptr);
  const std::string before = burst->Source->Code->Bytes();
  auto refused = p->assignDrawing(nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "The selected drawing is no longer open.");
  auto assigned = p->assignDrawing(drawing);
  ASSERT_TRUE(assigned) << assigned.error().Text();
  const std::string after = burst->Source->Code->Bytes();
  const size_t frames = after.find("frames=");
  ASSERT_NE(frames, std::string::npos) << after;
  EXPECT_EQ(after.substr(frames, after.find(']', frames) - frames),
            boom.substr(boom.find("frames="), boom.find(']', boom.find("frames=")) - boom.find("frames=")))
      << "the drawing's eight frames, as New Effect wrote them";
  ws->Show(panel);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(p->v.cfg.Frames.size(), 8u) << "the preview reads the flipbook";
  ASSERT_TRUE(burst->Source->Code->Undo());
  EXPECT_EQ(burst->Source->Code->Bytes(), before);

  // A stroke in progress, and unsaved metadata of the drawing, each refuse the assignment.
  auto model = editor::core::artedit::FromBinding(*drawing);
  ASSERT_NE(model, nullptr);
  art::Brush brush;
  brush.Size = 1;
  ASSERT_TRUE(model->Session->BeginGesture("pencil", {1, 1}, false, brush));
  auto stroke = p->assignDrawing(drawing);
  ASSERT_FALSE(stroke);
  EXPECT_EQ(stroke.error().Text(), "Finish the drawing gesture before assigning frames.");
  model->Session->CancelGesture();
  ASSERT_NE(drawing->Metadata, nullptr);
  const std::string meta = drawing->Metadata->Code->Bytes();
  drawing->Metadata->Code->ReplaceSnapshot(meta + "\n", false);
  auto unsaved = p->assignDrawing(drawing);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().Text(), "Save or resolve the drawing's metadata before assigning frames.");
  ASSERT_TRUE(drawing->Metadata->Code->Undo());
  ASSERT_FALSE(drawing->Metadata->Dirty());
  EXPECT_EQ(burst->Source->Code->Bytes(), before);

  // A frame added and not yet saved and imported is refused; once the drawing is saved
  // and imported the same request takes all nine frames.
  art::Operation add;
  add.Kind = "add-frame";
  add.Frame = model->Session->Document->GetInfo().Frames.back().Id;
  add.DurationMS = 100;
  ASSERT_TRUE(model->Execute(art::Background(), add));
  auto early = p->assignDrawing(drawing);
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().Text() == "Save the drawing and wait for import before assigning new frames." ||
              early.error().Text() == "Wait for the current drawing preview before assigning frames.")
      << early.error().Text();
  EXPECT_EQ(burst->Source->Code->Bytes(), before);
  ASSERT_TRUE(ctx->SaveAsset(drawing));
  core::errs::Status late = std::unexpected(core::errs::Plain("not tried"));
  for (int i = 0; i < 600 && !late; ++i) {
    ASSERT_TRUE(s->Step());
    late = p->assignDrawing(s->App->Documents()->AssetDoc(boomArt));
  }
  ASSERT_TRUE(late) << late.error().Text();
  auto nine = modules::particles::editor::particleNode(burst->Source->Code->Bytes(), "burst");
  ASSERT_TRUE(nine);
  const auto* list = nine->component->Field("frames");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->List().size(), 9u);

  // The same frames on a selected emitter of the open scene: one undo step, and a frame
  // rate of 0 becomes 12 for several frames.
  auto* sceneDoc = s->App->Documents()->Active();
  ASSERT_NE(sceneDoc, nullptr);
  scene::Scene& sc = *sceneDoc->Scene();
  const scene::NodeHandle fx = sc.Create2D(sc.Root(), "Flipbook");
  auto* emitter = scene::Add<modules::particles::ParticleSystem2D>(sc, fx);
  ASSERT_NE(emitter, nullptr);
  *emitter = modules::particles::DefaultParticleSystem2D();
  emitter->FrameFPS = 0;
  sc.UpdateTransforms();
  const core::ids::NodeID node = sc.ID(fx);
  const core::ids::NodeID one[] = {node};
  ctx->Select(one);
  ASSERT_TRUE(s->Step());
  const auto* td = sc.Registry()->ByName("particles.ParticleSystem2D");
  auto onNode = modules::particles::editor::assignSceneDrawing(ctx, sceneDoc, node, td,
                                                               s->App->Documents()->AssetDoc(boomArt));
  ASSERT_TRUE(onNode) << onNode.error().Text();
  emitter = scene::Get<modules::particles::ParticleSystem2D>(sc, sc.Handle(node));
  EXPECT_EQ(emitter->Frames.size(), 9u);
  EXPECT_EQ(emitter->FrameFPS, 12);
  ASSERT_TRUE(ctx->Undo());
  emitter = scene::Get<modules::particles::ParticleSystem2D>(sc, sc.Handle(node));
  EXPECT_TRUE(emitter->Frames.empty()) << "frames and frame rate were one step";
  EXPECT_EQ(emitter->FrameFPS, 0);
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
