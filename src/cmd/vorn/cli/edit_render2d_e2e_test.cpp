// The 2D render editors in the real editor window: materials and post-processing previews,
// shaders from the Create menu, lights and camera effects, the profiler's lighting page
// and the pixel-art panel with its untitled drawing.
//
// VORN_UPDATE_IMAGES=1 rewrites the reference images.
#include <gtest/gtest.h>

#include "cmd/vorn/cli/editor_e2e_test.hpp"

namespace vorn::cmd {
namespace {

using namespace edite2e;
namespace fs = std::filesystem;
namespace shell = vorn::editor::shell;

// The material editor in the real editor on Mesa: a project material of a shader made
// from the new-shader template opens in its document panel, whose body is the material
// view with the shader's parameter and the offscreen preview of the material.
TEST_F(EditorEndToEnd, AMaterialOpensInTheMaterialEditorWithItsPreview) {
  fs::create_directories(root + "/assets/shaders");
  fs::create_directories(root + "/assets/materials");
  std::ofstream(root + "/assets/shaders/glow.vnshader") << modules::render2d::editor::kShaderTemplate;
  std::ofstream(root + "/assets/shaders/glow.vnshader.meta")
      << "meta version=1 {\n  id=\"5a0e0000000000000000000000000002\"\n  importer=\"shader\"\n  settings {}\n}\n";
  std::ofstream(root + "/assets/materials/glow.vnmat")
      << "material version=1 shader=asset(\"5a0e0000000000000000000000000002\") {\n  params {\n    Opacity=0.5\n  }\n}\n";
  std::ofstream(root + "/assets/materials/glow.vnmat.meta")
      << "meta version=1 {\n  id=\"5a0e0000000000000000000000000003\"\n  importer=\"material\"\n  settings {}\n}\n";
  auto s = open(false, "assets/materials/glow.vnmat");
  ASSERT_TRUE(s);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto [glow, known] = ctx->Pipeline->Lookup("assets/materials/glow.vnmat");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(glow);
  ASSERT_NE(doc, nullptr) << "the material opened no document";
  EXPECT_EQ(doc->Handler, "render2d.material");
  const std::string panel = editor::ext::DocumentPanelID(glow);
  ASSERT_TRUE(s->App->Workspace()->Has(panel));
  EXPECT_TRUE(ctx->Problems == nullptr || ctx->Problems->Collect().List.empty());
  // Maximised, the panel shows the whole view down to the preview.
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize(panel));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/material-editor-panel.png");
  s->Close();
}

// The engine's post-processing material opens in the built-in material view, its preview
// the material run as a full-screen pass over the sixteen tiles of the sample scene.
TEST_F(EditorEndToEnd, APostProcessingMaterialPreviewsOverTheSampleScene) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  const core::ids::AssetID tint = asset::BuiltinID(0xc08);
  auto doc = ctx->OpenAsset(tint);
  ASSERT_TRUE(doc) << doc.error().Text();
  const std::string panel = editor::ext::DocumentPanelID(tint);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->App->Workspace()->Has(panel));
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize(panel));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/material-postfx-panel.png");
  s->Close();
}

// The Create menu offers the new shader, include and material; a material with
// its own shader is written byte for byte from the templates and imported; an unsaved
// broken edit of that shader, once the material's editor shows it, is a SHD001 problem
// at its line, gone again when the text is mended.
TEST_F(EditorEndToEnd, TheCreateMenuMakesShadersIncludesAndMaterialsFromTemplates) {
  auto s = open(false);
  ASSERT_TRUE(s);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  std::vector<std::string> keys;
  for (const auto& a : ctx->CreateActions->All())
    if (a.Key.starts_with("render2d.")) keys.push_back(a.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"render2d.shader", "render2d.shader-include", "render2d.material",
                                            "render2d.material-from-shader", "render2d.pixel_art", "render2d.png"}));
  auto run = [&](std::string_view key, std::vector<std::string> values) {
    for (const auto& a : ctx->CreateActions->All())
      if (a.Key == key) {
        ASSERT_TRUE(a.RunInFolder ? a.RunInFolder("assets/fx") : a.Run({}));
      }
    auto qs = ctx->TakeQuestions();
    ASSERT_EQ(qs.size(), 1u) << key;
    ASSERT_TRUE(qs[0].Submit);
    qs[0].Submit(values);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  };
  auto slurp = [&](const std::string& rel) {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  run("render2d.shader-include", {"assets/fx/common.glsl"});
  EXPECT_EQ(slurp("assets/fx/common.glsl"), modules::render2d::editor::kShaderIncludeTemplate);
  run("render2d.material", {"assets/fx/Glow.vnmat"});
  EXPECT_EQ(slurp("assets/shaders/Glow.vnshader"), modules::render2d::editor::kShaderTemplate);
  auto [shader, hasShader] = ctx->Pipeline->Lookup("assets/shaders/Glow.vnshader");
  ASSERT_TRUE(hasShader) << "the new shader was not imported";
  EXPECT_EQ(slurp("assets/fx/Glow.vnmat"), modules::render2d::editor::materialTemplate(shader));
  auto [material, hasMaterial] = ctx->Pipeline->Lookup("assets/fx/Glow.vnmat");
  ASSERT_TRUE(hasMaterial);
  ASSERT_NE(ctx->Runtime, nullptr);
  EXPECT_NE(ctx->Runtime->Shader(shader), nullptr) << "the template shader did not import";

  auto shd001 = [&]() -> std::optional<engine::problems::Diagnostic> {
    if (ctx->Problems == nullptr) return std::nullopt;
    for (const auto& d : ctx->Problems->Collect().List)
      if (d.Code == "SHD001" && d.Subject.Asset == shader) return d;
    return std::nullopt;
  };
  auto script = ctx->Docs->OpenScript("assets/shaders/Glow.vnshader");
  ASSERT_TRUE(script);
  auto* code = (*script)->Code.get();
  const int64_t at = code->LineStart(5);
  code->Replace(at, code->LineEnd(5) - at, "uniform float Opacity = 1.0;");
  // The material's editor compiles its shader's current source.
  ctx->Open(editor::core::context::Location{.Path = "assets/fx/Glow.vnmat", .Target = editor::core::context::TargetAsset});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->App->Workspace()->Has(editor::ext::DocumentPanelID(material)));
  auto problem = shd001();
  ASSERT_TRUE(problem) << "the broken shader gave no SHD001 problem";
  EXPECT_EQ(problem->Subject.File, "assets/shaders/Glow.vnshader");
  EXPECT_EQ(problem->Subject.Line, 6);
  ASSERT_TRUE(code->Undo());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_FALSE(shd001()) << "the mended shader kept its problem";
  s->Close();
}

// The lighting editor and the post-processing inspector on Mesa: a selected spot light
// shows its range circle, cones and handles in the Scene View and its own fields and help
// in the inspector; a node with an effect stack
// shows the stack by phase in the inspector, each effect with its status line, the
// colour grading with its LUT picker and the custom effect with its material picker.
TEST_F(EditorEndToEnd, ALightsGizmoAndACamerasEffectStackShowInTheEditor) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  scene::Scene& sc = *doc->Scene();
  const scene::NodeHandle lightNode = sc.Create2D(sc.Root(), "Light");
  auto* light = scene::Add<modules::render2d::Light2D>(sc, lightNode);
  ASSERT_NE(light, nullptr);
  *light = modules::render2d::DefaultLight2D();
  light->Type = render::lighting::TypeSpot;
  light->Range = 0.8f;
  light->InnerAngle = 0.6f;
  light->OuterAngle = 1.2f;
  sc.UpdateTransforms();
  const core::ids::NodeID one[] = {sc.ID(lightNode)};
  ctx->Select(one);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "scene", "src/cmd/vorn/cli/testdata/lighting-gizmo-scene.png");
  // Its inspector shows the fields a spot light uses (no elevation, no cookie) and its
  // help texts.
  s->App->Workspace()->Show("inspector");
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize("inspector"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "inspector", "src/cmd/vorn/cli/testdata/lighting-inspector-panel.png");
  ASSERT_FALSE(s->App->Workspace()->ToggleMaximize("inspector")) << "restored, so the stack's shot maximizes it again";

  // A node of its own, so the stack is not below the camera's fields.
  const scene::NodeHandle camera = sc.Create2D(sc.Root(), "Effects");
  auto* post = scene::Add<modules::render2d::PostProcess>(sc, camera);
  ASSERT_NE(post, nullptr);
  *post = modules::render2d::DefaultPostProcess();
  auto reg = render::postfx::NewRegistry();
  for (const char* type : {"postfx.color-grading", "postfx.custom"}) {
    auto in = reg->NewInstance(type, std::string("fixed-") + type);
    ASSERT_TRUE(in);
    post->Effects.push_back(*in);
  }
  const core::ids::NodeID cam[] = {sc.ID(camera)};
  ctx->Select(cam);
  // The node and transform cards folded, so the effects' pickers and status lines show.
  ctx->Collapsed["node"] = true;
  ctx->Collapsed["transform"] = true;
  s->App->Workspace()->Show("inspector");
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize("inspector"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "inspector", "src/cmd/vorn/cli/testdata/postfx-inspector-panel.png");
  s->Close();
}

// A camera-effects preset opens in its own document view: the button to its text and
// its thumbnail, the stack run over the post-processing sample scene.
TEST_F(EditorEndToEnd, ACameraEffectsPresetOpensWithItsRenderedThumbnail) {
  fs::create_directories(root + "/assets/presets");
  std::ofstream(root + "/assets/presets/fx.vnpreset")
      << "prefab version=1 {\n  node \"c12db01abd8c613f43f58479be014683\" name=\"fx\" enabled=true layers=1 {\n"
         "    component \"render2d.PostProcess\" version=1 {\n      enabled=true\n"
         "      effects=[{ typeID=\"postfx.vignette\" instanceID=\"v1\" enabled=true version=1 parameters=[{ "
         "name=\"Intensity\" kind=float value=[0.9, 0, 0, 0] }] }, { typeID=\"postfx.pixelate\" instanceID=\"p1\" "
         "enabled=true version=1 parameters=[] }]\n    }\n  }\n}\n";
  std::ofstream(root + "/assets/presets/fx.vnpreset.meta")
      << "meta version=1 {\n  id=\"5a0e0000000000000000000000000009\"\n  importer=\"preset\"\n  settings {}\n}\n";
  auto s = open(false, "assets/presets/fx.vnpreset");
  ASSERT_TRUE(s);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto [fx, known] = ctx->Pipeline->Lookup("assets/presets/fx.vnpreset");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(fx);
  ASSERT_NE(doc, nullptr) << "the preset opened no document";
  EXPECT_EQ(doc->Handler, "render2d.postfx-preset");
  ASSERT_NE(doc->Source, nullptr);
  EXPECT_TRUE(doc->Source->ExplicitSave);
  ASSERT_TRUE(doc->Source->ValidateSave);
  // A text that is no camera-effects preset is not saved.
  EXPECT_FALSE(doc->Source->ValidateSave("prefab {\n}\n"));
  EXPECT_TRUE(doc->Source->ValidateSave(doc->Source->Code->Bytes()));
  const std::string panel = editor::ext::DocumentPanelID(fx);
  ASSERT_TRUE(s->App->Workspace()->Has(panel));
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize(panel));
  bool thumb = false;
  for (int i = 0; i < 60 && !thumb; ++i) {
    ASSERT_TRUE(s->Step());
    thumb = ctx->Thumbs->ByID(fx).second;
  }
  ASSERT_TRUE(thumb) << "the preset's thumbnail was never rendered";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/postfx-preset-panel.png");
  s->Close();
}

// A drawing named on the command line opens in the pixel-art panel, which switches the
// editor to the "art" workspace; the canvas shows the drawing with its pixel grid and the
// outline of a rectangle selection.
TEST_F(EditorEndToEnd, ADrawingOpensInThePixelArtPanel) {
  fs::create_directories(root + "/assets");
  auto drawing = art::New(16, 12, "rgba", {});
  ASSERT_TRUE(drawing);
  {
    const art::Info info = (*drawing)->GetInfo();
    auto edit = (*drawing)->Begin(info.Revision, "draw");
    ASSERT_TRUE(edit);
    art::Brush b;
    b.Size = 1;
    b.Paint.Color = {232, 57, 81, 255};
    ASSERT_TRUE((*edit)->Shape(info.Cels[0].Id, "rectangle", {1, 1}, {14, 10}, b, nullptr, true));
    b.Paint.Color = {255, 219, 110, 255};
    ASSERT_TRUE((*edit)->Shape(info.Cels[0].Id, "line", {2, 2}, {13, 9}, b, nullptr, false));
    auto change = (*edit)->Prepare();
    ASSERT_TRUE(change && *change);
    ASSERT_TRUE((*change)->Apply());
  }
  auto bytes = (*drawing)->Encode();
  ASSERT_TRUE(bytes);
  std::ofstream(root + "/assets/hero.vnart", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  std::ofstream(root + "/assets/hero.vnart.meta")
      << "meta version=1 {\n  id=\"a7700000000000000000000000000001\"\n  importer=\"artsource\"\n  settings {}\n}\n";
  auto s = open(false, "assets/hero.vnart");
  ASSERT_TRUE(s);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  auto [hero, known] = s->App->Context()->Pipeline->Lookup("assets/hero.vnart");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(hero);
  ASSERT_NE(doc, nullptr) << "the drawing opened no document";
  EXPECT_EQ(doc->Handler, "render2d.art");
  auto model = editor::core::artedit::FromBinding(*doc);
  ASSERT_NE(model, nullptr);
  auto* ws = s->App->Workspace();
  const std::string panel = "render2d.art/" + hero.String();
  ASSERT_TRUE(ws->Has(panel));
  EXPECT_EQ(ws->Focused(), panel);
  EXPECT_EQ(ws->Current().ID, "art");
  const art::Point corners[2] = {{4, 3}, {11, 8}};
  ASSERT_TRUE(model->Session->SetSelection("rectangle", corners, 0));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/pixel-art-panel.png");

  // The "art" workspace lays the canvas out among nine of the art docks (some as tabs
  // behind others), all showing the drawing; the other three open from the layout too.
  for (const char* id : {"art.tools", "art.options", "art.timeline", "art.layers", "art.palette", "art.color",
                         "art.channels", "art.preview", "art.properties"})
    EXPECT_TRUE(ws->Tree->Has(id)) << id;
  ws->Tree->Activate("art.tools");
  ASSERT_TRUE(s->Step());
  auto [all, shown] = ws->Tree->PanelRect(panel);
  ASSERT_TRUE(shown);
  for (const char* id : {"art.tools", "art.options", "art.timeline", "art.layers", "art.palette", "art.color",
                         "art.preview"}) {
    auto [r, in] = ws->Tree->PanelRect(id);
    ASSERT_TRUE(in) << id;
    const float x1 = std::max(all.X + all.W, r.X + r.W), y1 = std::max(all.Y + all.H, r.Y + r.H);
    all.X = std::min(all.X, r.X);
    all.Y = std::min(all.Y, r.Y);
    all.W = x1 - all.X;
    all.H = y1 - all.Y;
  }
  clitest::ExpectWindowPartLike(*s, all, "src/cmd/vorn/cli/testdata/art-workspace.png");
  for (const char* id : {"art.selection", "art.info", "art.asset_preview"}) {
    ws->Show(id);
    ASSERT_TRUE(s->Step());
    EXPECT_TRUE(ws->Tree->Has(id)) << id;
  }
  s->Close();
}

// The 2D render editor part's "Lighting" page at the end of the profiler panel: the
// renderer's lighting counters of the last frame and the output pass view's checkbox.
TEST_F(EditorEndToEnd, TheProfilersLightingPageShowsTheRenderersCounters) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  bool lighting = false;
  for (const auto& sec : ctx->Profiler->All()) lighting = lighting || sec.Title.En == "Lighting";
  ASSERT_TRUE(lighting) << "the render editors registered no lighting page";
  auto* prof = s->App->ProfilerPanel();
  ASSERT_NE(prof, nullptr);
  // The memory lines above the page read fixed figures, so the picture holds still.
  prof->Dependencies().Memory = [] {
    return editor::panels::profiler::MemStats{.Mapped = 96u << 20, .Live = 0, .Heap = 41u << 20, .Goal = 0,
                                               .Process = 0, .Tasks = 0, .GC = 0};
  };
  prof->SetPaused(true);
  s->App->Workspace()->Show("profiler");
  ASSERT_TRUE(s->App->Workspace()->ToggleMaximize("profiler"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto [r, shown] = s->App->Workspace()->Tree->PanelRect("profiler");
  ASSERT_TRUE(shown);
  e2eMouse(*s, SDL_MOUSEMOTION, int(r.X + r.W / 2), int(r.Y + r.H / 2));
  // Wheel down until the page stops moving: the lighting page is the last section.
  float last = -1;
  for (int i = 0; i < 40 && prof->Scroll() != last; ++i) {
    last = prof->Scroll();
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = -5;
    ev.wheel.preciseY = -5;
    ev.wheel.mouseX = int(r.X + r.W / 2);
    ev.wheel.mouseY = int(r.Y + r.H / 2);
    ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
    ASSERT_TRUE(s->Step());
    ASSERT_TRUE(s->Step());
  }
  EXPECT_GT(prof->Scroll(), 0) << "the profiler did not scroll";
  e2eComparePanel(*s, "profiler", "src/cmd/vorn/cli/testdata/profiler-lighting-panel.png");
  s->Close();
}

// The pixel-art files in the real editor: "asset.new_art" and the Create menu's entries
// are there, the command creates assets/sprite.vnart and opens it in the pixel-art panel,
// whose Save / Export menu and Save As reach the project through the pipeline.
TEST_F(EditorEndToEnd, NewPixelArtFromTheCommandOpensInThePanel) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  bool artEntry = false, pngEntry = false;
  for (const auto& a : ctx->CreateActions->All()) {
    artEntry = artEntry || a.Key == "render2d.pixel_art";
    pngEntry = pngEntry || a.Key == "render2d.png";
  }
  EXPECT_TRUE(artEntry && pngEntry);
  EXPECT_TRUE(s->App->Commands()->Get("asset.import_aseprite").second);
  bool drops = false;
  for (const auto& imp : ctx->ExternalFileImports) drops = drops || imp.Key == "render2d.aseprite";
  EXPECT_TRUE(drops) << "dropped .ase and .aseprite files import";
  ASSERT_TRUE(s->App->Commands()->Get("asset.new_art").second);
  ASSERT_TRUE(s->App->Commands()->Run("asset.new_art"));
  auto qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Values[0], "assets/sprite.vnart");
  qs[0].Submit({"assets/sprite.vnart", "24", "16", "indexed"});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(fs::exists(root + "/assets/sprite.vnart"));
  ASSERT_TRUE(fs::exists(root + "/assets/sprite.vnart.meta"));
  auto [id, known] = ctx->Pipeline->Lookup("assets/sprite.vnart");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(id);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Handler, "render2d.art");
  auto model = editor::core::artedit::FromBinding(*doc);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Session->Document->GetInfo().Canvas.Mode, "indexed");
  EXPECT_TRUE(s->App->Workspace()->Has("render2d.art/" + id.String()));
  // Save As through the editor's command writes a new drawing and opens it.
  ASSERT_TRUE(s->App->Commands()->Run("file.save_as"));
  qs = ctx->TakeQuestions();
  ASSERT_EQ(qs.size(), 1u) << ctx->LastNotice().first.Text;
  EXPECT_EQ(qs[0].Values[0], "assets/sprite-copy.vnart");
  qs[0].Submit(qs[0].Values);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(fs::exists(root + "/assets/sprite-copy.vnart"));
  EXPECT_TRUE(ctx->Pipeline->Lookup("assets/sprite-copy.vnart").second);
  s->Close();
}

// An editor killed with unsaved strokes in the untitled drawing of the "art" workspace:
// the next start offers that drawing's recovery, and saving it before recovering or
// discarding is refused.
TEST_F(EditorEndToEnd, AKilledEditorsUntitledDrawingIsOfferedAgain) {
  const auto blank = core::ids::ParseAssetID("e49fba64808b3ec18b53129d8c996c02");
  ASSERT_TRUE(blank);
  killedAfterRecovery([&blank](app::edit::Session& s) {
    if (!s.App->Workspace()->Switch("art")) return 10;
    for (int i = 0; i < 3; ++i)
      if (!s.Step()) return 11;
    auto* doc = s.App->Documents()->AssetDoc(*blank);
    if (doc == nullptr) return 12;
    auto model = editor::core::artedit::FromBinding(*doc);
    if (!model) return 13;
    art::Operation op;
    op.Kind = "add-frame";
    op.DurationMS = 100;
    return model->Execute(art::Background(), op) ? 0 : 14;
  });
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  while (!s->App->Modals().empty() && s->App->Modals()[0].kind == shell::modalLock) s->App->answer(0);
  ASSERT_TRUE(s->App->Workspace()->Switch("art"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* doc = s->App->Documents()->AssetDoc(*blank);
  ASSERT_NE(doc, nullptr) << "no untitled drawing";
  auto model = editor::core::artedit::FromBinding(*doc);
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->PendingRecovery) << "the recovery is offered";
  auto st = s->App->Context()->SaveAsset(doc);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "art: resolve recovery and finish the current gesture before saving");
  EXPECT_TRUE(s->App->Context()->TakeQuestions().empty());
  ASSERT_TRUE(model->Recover());
  EXPECT_EQ(model->Session->Document->GetInfo().Frames.size(), 2u) << "the stroke came back";
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
