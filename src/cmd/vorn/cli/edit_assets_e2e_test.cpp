// The asset side of the editor on a new game, end to end in the real window: documents
// opened through the shell's handlers, the image viewer and its settings, texture drops,
// the Assets panel's thumbnails, renaming and copies, and the data table panel.
//
// VORN_UPDATE_IMAGES=1 rewrites the reference images.
#include <gtest/gtest.h>

#include "cmd/vorn/cli/editor_e2e_test.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::cmd {
namespace {

using namespace edite2e;
namespace fs = std::filesystem;
namespace shell = vorn::editor::shell;

// A data record named on the command line and a material opened by its path, as a search
// result opens it: both go through the shell's document handlers. The data record opens
// in its asset document panel, editable through the data editing service, which binds
// the document; the material in the material editor of the 2D render editor part.
TEST_F(EditorEndToEnd, AssetsOpenThroughTheShellsDocumentHandlers) {
  fs::create_directories(root + "/assets");
  std::ofstream(root + "/assets/boom.vndata") << "data version=1 type=\"audio.AudioEvent\" {\n  volume=0.5\n}\n";
  std::ofstream(root + "/assets/stone.vnmat") << "material version=1 shader=asset(\"b1900000000000000000000000000001\") {}\n";
  // Fixed identities, so the panels show the same text on every run.
  auto meta = [&](const char* path, const char* id, const char* importer, int version) {
    std::ofstream(root + "/" + path + ".meta") << "meta version=1 {\n  id=\"" << id << "\"\n  importer=\"" << importer
                                               << "\"\n  importerVersion=" << version << "\n  settings {}\n}\n";
  };
  meta("assets/boom.vndata", "da7a0000000000000000000000000b00", "data", 1);
  meta("assets/stone.vnmat", "5a0e0000000000000000000000000001", "material", 2);
  auto s = open(false, "assets/boom.vndata");
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto* ws = s->App->Workspace();
  auto [record, known] = ctx->Pipeline->Lookup("assets/boom.vndata");
  ASSERT_TRUE(known);
  EXPECT_EQ(record.String(), "da7a0000000000000000000000000b00");
  const std::string recordPanel = editor::ext::DocumentPanelID(record);
  ASSERT_TRUE(ws->Has(recordPanel)) << "the data record opened no panel";
  EXPECT_EQ(ws->Focused(), recordPanel);
  auto* doc = s->App->Documents()->AssetDoc(record);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Handler, "editor.data");
  EXPECT_EQ(doc->Note, "");
  EXPECT_TRUE(doc->Caps.Has(editor::core::document::CapEditSource));
  ASSERT_TRUE(doc->Binding.Dirty);
  EXPECT_FALSE(doc->Binding.Dirty());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, recordPanel, "src/cmd/vorn/cli/testdata/data-record-panel.png");

  ctx->Open(editor::core::context::Location{.Path = "assets/stone.vnmat", .Target = editor::core::context::TargetAsset});
  auto [stone, found] = ctx->Pipeline->Lookup("assets/stone.vnmat");
  ASSERT_TRUE(found);
  const std::string stonePanel = editor::ext::DocumentPanelID(stone);
  ASSERT_TRUE(ws->Has(stonePanel)) << "the material opened no panel";
  EXPECT_EQ(ws->Focused(), stonePanel);
  EXPECT_EQ(s->App->Documents()->AssetDoc(stone)->Kind, "material");
  EXPECT_EQ(s->App->Documents()->AssetDoc(stone)->Handler, "render2d.material");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  // Closing the panel closes the asset document (it has no unsaved changes).
  auto* closer = ws->Panel(stonePanel).first.get();
  ASSERT_TRUE(closer->ClosesItself());
  closer->RequestClose();
  EXPECT_FALSE(ws->Has(stonePanel));
  EXPECT_EQ(s->App->Documents()->AssetDoc(stone), nullptr);
  s->Close();
}

// A texture named on the command line opens in the image viewer of the 2D render editor
// part: its panel shows the imported pixels on the canvas with the size caption; the
// alpha channel shows the image's alpha as grey.
TEST_F(EditorEndToEnd, ATextureOpensInTheImageViewer) {
  fs::create_directories(root + "/assets");
  format::image::Image img(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      img.Set(x, y, {uint8_t(x * 16), uint8_t(y * 32), 160, uint8_t(x < 8 ? 255 : 64)});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(root + "/assets/brick.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(root + "/assets/brick.png.meta")
      << "meta version=1 {\n  id=\"b41c0000000000000000000000000001\"\n  importer=\"texture\"\n  settings {}\n}\n";
  auto s = open(false, "assets/brick.png");
  ASSERT_TRUE(s);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  auto [brick, known] = s->App->Context()->Pipeline->Lookup("assets/brick.png");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(brick);
  ASSERT_NE(doc, nullptr) << "the texture opened no document";
  EXPECT_EQ(doc->Handler, "render2d.image");
  auto* ws = s->App->Workspace();
  const std::string panel = ws->Focused();
  ASSERT_TRUE(ws->Has(panel));
  EXPECT_NE(panel.find(brick.String()), std::string::npos) << panel;
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/image-viewer-panel.png");
  // The document's view state: switching to the alpha channel shows it as grey, and the
  // caption names the image's size and zoom.
  auto st = std::static_pointer_cast<modules::render2d::editor::imageState>(doc->View);
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->caption.starts_with("16 \u00d7 8  \u00b7  ")) << st->caption;
  st->channel = modules::render2d::editor::ChannelA;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(st->display.channel, modules::render2d::editor::ChannelA);
  e2eComparePanel(*s, panel, "src/cmd/vorn/cli/testdata/image-viewer-alpha.png");
  s->Close();
}

// Headless (null device): an import setting edited in the image viewer is one undoable
// step of the texture's metadata document; saving writes it, the pipeline imports the
// texture again and the viewer's state reloads with the new setting.
TEST_F(EditorEndToEnd, AnImageViewerSettingIsOneStepAndReloadsAfterSaving) {
  fs::create_directories(root + "/assets");
  format::image::Image img(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) img.Set(x, y, {uint8_t(60 * x), 90, uint8_t(60 * y), 255});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(root + "/assets/tile.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(root + "/assets/relief.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(root + "/assets/relief.png.meta")
      << "meta version=1 {\n  id=\"4e190000000000000000000000000003\"\n  importer=\"texture\"\n  settings {\n"
         "    role=\"normal\"\n  }\n}\n";
  auto s = open(true, "assets/tile.png");
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto [tile, known] = ctx->Pipeline->Lookup("assets/tile.png");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(tile);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Handler, "render2d.image");
  auto st = std::static_pointer_cast<modules::render2d::editor::imageState>(doc->View);
  ASSERT_NE(st, nullptr);
  ASSERT_NE(doc->Metadata, nullptr);
  const std::string before = doc->Metadata->Code->Bytes();
  scene::mutate::Op op;
  op.Kind = "texture-setting";
  op.Path = "filter";
  op.Value = format::vntext::Ident("linear");
  op.HasValue = true;
  st->mutate(*ctx, *doc, "filter", true, true, true, std::span<const scene::mutate::Op>(&op, 1));
  EXPECT_EQ(st->message, "");
  EXPECT_TRUE(doc->Dirty());
  const std::string after = doc->Metadata->Code->Bytes();
  EXPECT_NE(after.find("filter"), std::string::npos) << after;
  // One step: one undo brings the text back and there is nothing more to undo.
  ASSERT_TRUE(doc->Metadata->Code->Undo());
  EXPECT_EQ(doc->Metadata->Code->Bytes(), before);
  EXPECT_FALSE(doc->Metadata->Code->CanUndo());
  ASSERT_TRUE(doc->Metadata->Code->Redo());
  EXPECT_EQ(doc->Metadata->Code->Bytes(), after);
  // The source pixels are never written; the metadata is, once saved.
  st->save(*ctx, *doc);
  EXPECT_EQ(st->message, "");
  EXPECT_TRUE(st->saved);
  EXPECT_FALSE(doc->Dirty());
  std::ifstream meta(root + "/assets/tile.png.meta");
  const std::string disk((std::istreambuf_iterator<char>(meta)), {});
  EXPECT_NE(disk.find("linear"), std::string::npos) << disk;
  // The watch runs only in the editor's own loop: import as it would, on this thread.
  const uint64_t rev = ctx->AssetRev;
  auto batch = s->Host->Pipeline->ImportAll();
  ASSERT_TRUE(batch) << batch.error().Text();
  s->applyBatch(*batch);
  ASSERT_NE(ctx->AssetRev, rev) << "the saved setting was never imported";
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(st->assetRevision, ctx->AssetRev) << "the viewer did not reload";
  ASSERT_TRUE(st->meta);
  const format::vntext::Value* filter = st->meta->Settings.Get("filter");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Ident(), "linear");
  // A surface channel linked to a compatible normal map is one step of its own too.
  auto [normal, hasNormal] = ctx->Pipeline->Lookup("assets/relief.png");
  ASSERT_TRUE(hasNormal);
  const std::string saved = doc->Metadata->Code->Bytes();
  const scene::mutate::Op link = scene::mutate::TextureChannel({}, "normal", normal);
  st->mutate(*ctx, *doc, "normal", true, true, true, std::span<const scene::mutate::Op>(&link, 1));
  EXPECT_EQ(st->message, "");
  EXPECT_NE(doc->Metadata->Code->Bytes().find(normal.String()), std::string::npos) << doc->Metadata->Code->Bytes();
  ASSERT_TRUE(doc->Metadata->Code->Undo());
  EXPECT_EQ(doc->Metadata->Code->Bytes(), saved);
  s->Close();
}

// Headless: a height source with "generate_normal" gets its normal candidate from the
// background job, shown as the viewer's third mode; a save after an edit waits for the
// candidate of the edited settings and then writes them.
TEST_F(EditorEndToEnd, AHeightSourcesSaveWaitsForItsNormalCandidate) {
  fs::create_directories(root + "/assets");
  format::image::Image img(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img.Set(x, y, {uint8_t(30 * x), uint8_t(30 * x), uint8_t(30 * x), 255});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(root + "/assets/bump.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(root + "/assets/bump.png.meta")
      << "meta version=1 {\n  id=\"4e190000000000000000000000000002\"\n  importer=\"texture\"\n  settings {\n"
         "    role=\"height\"\n    generate_normal=true\n  }\n}\n";
  auto s = open(true, "assets/bump.png");
  ASSERT_TRUE(s);
  auto step = [&] {
    ASSERT_TRUE(s->Step());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  step();
  auto* ctx = s->App->Context();
  ASSERT_NE(ctx->Pipeline, nullptr);
  auto [bump, known] = ctx->Pipeline->Lookup("assets/bump.png");
  ASSERT_TRUE(known);
  auto* doc = s->App->Documents()->AssetDoc(bump);
  ASSERT_NE(doc, nullptr);
  auto st = std::static_pointer_cast<modules::render2d::editor::imageState>(doc->View);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->role, "height");
  for (int i = 0; i < 400 && !st->candidate.good; ++i) step();
  ASSERT_TRUE(st->candidate.good) << st->message << st->candidate.err.Text();
  EXPECT_EQ(st->candidate.good->data.Width, 8);
  st->mode = 2;
  const auto shown = st->pixels();
  ASSERT_NE(shown, nullptr) << "source rect " << st->content.SourceRect[2] << "x" << st->content.SourceRect[3];
  EXPECT_EQ(shown->semantic, asset::SemanticNormal);
  // An edit makes the candidate stale; the save waits for the new one.
  scene::mutate::Op op;
  op.Kind = "texture-setting";
  op.Path = "height_strength";
  op.Value = format::vntext::Float32(3);
  op.HasValue = true;
  st->mutate(*ctx, *doc, "height_strength", true, true, true, std::span<const scene::mutate::Op>(&op, 1));
  ASSERT_EQ(st->message, "");
  step();  // the state sees the new metadata revision
  st->save(*ctx, *doc);
  EXPECT_TRUE(st->pendingSave) << st->message;
  EXPECT_TRUE(doc->Dirty());
  for (int i = 0; i < 400 && st->pendingSave; ++i) step();
  EXPECT_FALSE(st->pendingSave);
  EXPECT_TRUE(st->saved) << st->message;
  EXPECT_FALSE(doc->Dirty());
  std::ifstream meta(root + "/assets/bump.png.meta");
  const std::string disk((std::istreambuf_iterator<char>(meta)), {});
  EXPECT_NE(disk.find("height_strength"), std::string::npos) << disk;
  s->Close();
}

// The 2D render editor part's texture drop reaches the template registry the scene view
// drops through: a dropped 16 × 8 texture becomes a sprite node sized by the project's
// pixels per unit, as one undo step.
TEST_F(EditorEndToEnd, ADroppedTextureBecomesASpriteSizedByPixelsPerUnit) {
  fs::create_directories(root + "/assets");
  format::image::Image img(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) img.Set(x, y, {200, 100, 50, 255});
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(root + "/assets/plank.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  auto s = open(true);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  auto [plank, known] = ctx->Pipeline->Lookup("assets/plank.png");
  ASSERT_TRUE(known);
  float ppu = 64;
  if (auto v = ctx->Sections->Get("render2d"))
    if (auto st = engine::module::SectionAs<modules::render2d::Settings>(*v); st && st->PixelsPerUnit > 0)
      ppu = float(st->PixelsPerUnit);
  auto [tpl, ok] = s->App->Templates()->ForAsset("texture", scene::Space::TwoD, plank, "plank");
  ASSERT_TRUE(ok) << "no texture drop reached the template registry";
  auto* doc = s->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  const size_t steps = doc->History.Labels(50).first.size();
  auto made = editor::core::templates::InstantiatePlace(*ctx, {}, -1, {}, tpl);
  ASSERT_TRUE(made) << made.error().Text();
  ASSERT_EQ(made->size(), 1u);
  EXPECT_EQ(doc->History.Labels(50).first.size(), steps + 1);
  scene::Scene& sc = *doc->Scene();
  const scene::NodeHandle n = sc.Handle(made->front());
  EXPECT_EQ(sc.Name(n), "plank");
  auto* sr = static_cast<modules::render2d::SpriteRenderer*>(
      sc.GetByType(n, sc.Registry()->ByNativeType<modules::render2d::SpriteRenderer>()->ID));
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->Sprite.AssetRefID(), plank);
  EXPECT_FLOAT_EQ(sr->Size.X, 16 / ppu);
  EXPECT_FLOAT_EQ(sr->Size.Y, 8 / ppu);
  s->Close();
}

TEST_F(EditorEndToEnd, TheAssetsPanelShowsThumbnailsRenamesInPlaceAndPastesACopy) {
  fs::create_directories(root + "/assets/ui");
  e2eWriteTexture(root + "/assets/brick.png", 32, 32, 255, 90, "b41c0000000000000000000000000002");
  e2eWriteTexture(root + "/assets/sky.png", 64, 32, 60, 200, "b41c0000000000000000000000000003");
  std::ofstream(root + "/scenes/broken.vnscene")
      << "scene version=1 {\n  node \"" << std::string(32, '9')
      << "\" name=\"Ghost\" {\n    component \"engine.SpriteRenderer\" { sprite=asset(\"0badc0de000000000000000000000001\") }\n  }\n}\n";
  for (const char* x : {"x1", "x2"})
    std::ofstream(root + "/assets/ui/" + x + ".vndata") << "data version=1 type=\"audio.AudioEvent\" {\n  volume=0.5\n}\n";
  std::ofstream(root + "/assets/notes.vndata") << "data version=1 type=\"audio.AudioEvent\" {\n  volume=0.5\n}\n";
  std::ofstream(root + "/assets/notes.vndata.meta")
      << "meta version=1 {\n  id=\"da7a0000000000000000000000000c00\"\n  importer=\"data\"\n  importerVersion=1\n  settings {}\n}\n";
  auto s = open();
  ASSERT_TRUE(s);
  auto* panel = e2eAssetsShown(*s);
  ASSERT_NE(panel, nullptr);
  auto* ws = s->App->Workspace();
  // Maximised, the panel shows its folder tree beside the grid.
  ASSERT_TRUE(ws->Tree->Maximize("assets"));
  panel->SetFolder("assets");
  ASSERT_NO_FATAL_FAILURE(e2eUntilPreviewsRest(*s));
  auto* pipe = s->App->Context()->Pipeline;
  auto [brick, known] = pipe->Lookup("assets/brick.png");
  ASSERT_TRUE(known);
  auto [tile, drawn] = panel->TileRect(brick);
  ASSERT_TRUE(drawn) << "the brick's tile was not drawn";
  e2eComparePanel(*s, "assets", "src/cmd/vorn/cli/testdata/assets-panel.png");

  auto push = [&](SDL_Event ev) {
    ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
    ASSERT_TRUE(s->Step());
  };
  auto mouse = [&](uint32_t type, float x, float y) { push(clitest::MouseEvent(type, int(x), int(y))); };
  auto key = [&](SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0) {
    for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) push(clitest::KeyEvent(type, code, sym, mod));
  };
  const float cx = tile.Tile.X + tile.Tile.W / 2, cy = tile.Tile.Y + 20;
  mouse(SDL_MOUSEMOTION, cx, cy);
  mouse(SDL_MOUSEBUTTONDOWN, cx, cy);
  mouse(SDL_MOUSEBUTTONUP, cx, cy);
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(panel->Selection(), (std::vector<core::ids::AssetID>{brick}));
  key(SDL_SCANCODE_F2, SDLK_F2);
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(panel->Renaming(), brick);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "wall");
  push(text);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(fs::exists(root + "/assets/wall.png"));
  EXPECT_FALSE(fs::exists(root + "/assets/brick.png"));
  EXPECT_EQ(pipe->PathOf(brick).first, "assets/wall.png");

  // Copy, then paste into assets/ui: the file list goes through the window's clipboard.
  ASSERT_TRUE(s->App->Commands()->Run("assets.copy"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(panel->Paste("assets/ui"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(fs::exists(root + "/assets/ui/wall.png"));
  EXPECT_EQ(panel->Folder(), "assets/ui");

  // A batch rename from the panel's hook swaps two names through temporary ones.
  auto [x1, has1] = pipe->Lookup("assets/ui/x1.vndata");
  auto [x2, has2] = pipe->Lookup("assets/ui/x2.vndata");
  ASSERT_TRUE(has1 && has2);
  panel->Dependencies().BatchRename({x1, x2});
  auto* dlg = s->App->BatchRename();
  ASSERT_TRUE(dlg->Active());
  dlg->Rule().Pattern = "x{n}";
  dlg->SetNumbers(2, -1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  ASSERT_TRUE(dlg->CanApply());
  {
    const auto win = s->App->UI()->Size();
    const float w = std::min(win.X - 40, 720.0f), h = std::min(win.Y - 60, 520.0f);
    clitest::ExpectWindowPartLike(*s, {(win.X - w) / 2, std::max(0.1f * win.Y, 20.0f), w, h},
                                  "src/cmd/vorn/cli/testdata/batch-rename-dialog.png");
  }
  ASSERT_TRUE(dlg->Apply());
  key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_FALSE(dlg->Active());
  EXPECT_EQ(pipe->PathOf(x1).first, "assets/ui/x2.vndata");
  EXPECT_EQ(pipe->PathOf(x2).first, "assets/ui/x1.vndata");

  // Batch Rename Nodes… opens the same dialog on the scene's selected nodes.
  {
    auto* doc = s->App->Documents()->Active();
    ASSERT_NE(doc, nullptr);
    scene::Scene& sc = *doc->Scene();
    const scene::NodeHandle first = sc.FirstChild(sc.Root());
    const scene::NodeHandle second = sc.NextSibling(first);
    ASSERT_FALSE(first.IsZero() || second.IsZero()) << "the new game's scene has two top nodes";
    const core::ids::NodeID two[] = {sc.ID(first), sc.ID(second)};
    s->App->Context()->Select(two);
    ASSERT_TRUE(s->App->Commands()->Enabled("edit.batch_rename"));
    ASSERT_TRUE(s->App->Commands()->Run("edit.batch_rename"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
    ASSERT_TRUE(dlg->Active());
    EXPECT_EQ(dlg->Rule().Pattern, "{name}") << "the assets' rule is not carried over";
    ASSERT_EQ(dlg->Rows().size(), 2u);
    EXPECT_EQ(dlg->Rows()[0].From, sc.Name(first));
    EXPECT_EQ(dlg->Rows()[1].From, sc.Name(second));
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
    EXPECT_FALSE(dlg->Active());
    s->App->Context()->Select({});
  }

  // Find References on the main scene: the project file names it as the startup scene.
  ws->Tree->Restore();
  panel->Reveal("scenes/main.vnscene");
  ASSERT_TRUE(s->App->Commands()->Run("assets.find_references"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  EXPECT_TRUE(ws->Visible("references"));
  ASSERT_TRUE(ws->Tree->Maximize("references"));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "references", "src/cmd/vorn/cli/testdata/references-panel.png");

  // Missing References lists the scene that refers to an asset that is gone.
  ws->Tree->Restore();
  ws->Show("missing_references");
  ASSERT_TRUE(ws->Tree->Maximize("missing_references"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "missing_references", "src/cmd/vorn/cli/testdata/missing-references-panel.png");

  // The renamed texture starred from the asset menu's store shows in Favorites.
  ASSERT_NE(panel->Dependencies().Favorites, nullptr);
  ASSERT_TRUE(panel->Dependencies().Favorites->Toggle({.Kind = 0, .Label = "wall.png", .Asset = brick}));
  ws->Tree->Restore();
  ws->Show("favorites");
  ASSERT_TRUE(ws->Tree->Maximize("favorites"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "favorites", "src/cmd/vorn/cli/testdata/favorites-panel.png");
  ws->Tree->Restore();

  // Search Everywhere finds and opens a file, a node and a command, typed into its field.
  auto search = [&](const char* typed) {
    ASSERT_TRUE(s->App->Commands()->Run("search.everywhere"));
    ASSERT_TRUE(s->Step());
    // The field opens with the last query selected: typing replaces it.
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::snprintf(t.text.text, sizeof t.text.text, "%s", typed);
    push(t);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  };
  search("sky.png");
  {
    const auto win = s->App->UI()->Size();
    const float w = std::min(win.X - 40, 680.0f), h = std::min(win.Y - 60, 460.0f);
    clitest::ExpectWindowPartLike(*s, {(win.X - w) / 2, std::max(0.12f * win.Y, 20.0f), w, h},
                                  "src/cmd/vorn/cli/testdata/search-overlay.png");
  }
  key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto [sky, hasSky] = pipe->Lookup("assets/sky.png");
  ASSERT_TRUE(hasSky);
  EXPECT_NE(s->App->Documents()->AssetDoc(sky), nullptr) << "the file opened";
  search("Sprite");
  key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* ctx = s->App->Context();
  ASSERT_EQ(ctx->Selected().size(), 1u);
  auto* main = s->App->Documents()->Find("scenes/main.vnscene");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->Scene()->Name(main->Scene()->Handle(ctx->Selected()[0])), "Sprite");
  search("Maximize Panel");
  const std::string before(ws->Tree->Maximized());
  key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_NE(std::string(ws->Tree->Maximized()), before) << "the command ran";
  s->Close();
}

// A texture clicked in the Assets panel, with the window's mouse, shows its sprite-sheet
// view in the Inspector (the view the shell registers for textures), never the data view's
// parse error over the PNG's bytes; the Inspector is compared with its reference.
TEST_F(EditorEndToEnd, ClickingATextureInTheAssetsPanelShowsItsSheetViewInTheInspector) {
  e2eWriteTexture(root + "/assets/red.png", 16, 16, 255, 0, "b41c00000000000000000000000000e1");
  auto s = open();
  ASSERT_TRUE(s);
  auto* panel = e2eAssetsShown(*s);
  ASSERT_NE(panel, nullptr);
  auto* ws = s->App->Workspace();
  ws->Show("inspector");
  panel->SetFolder("assets");
  ASSERT_NO_FATAL_FAILURE(e2eUntilPreviewsRest(*s));
  auto [red, known] = s->App->Context()->Pipeline->Lookup("assets/red.png");
  ASSERT_TRUE(known);
  auto [tile, drawn] = panel->TileRect(red);
  ASSERT_TRUE(drawn) << "the texture's tile was not drawn";
  const float cx = tile.Tile.X + tile.Tile.W / 2, cy = tile.Tile.Y + 20;
  for (uint32_t type : {uint32_t(SDL_MOUSEMOTION), uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)})
    ASSERT_NO_FATAL_FAILURE(e2eMouse(*s, type, int(cx), int(cy)));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(panel->Selection(), (std::vector<core::ids::AssetID>{red}));
  ASSERT_TRUE(ws->Visible("inspector"));
  // The texts drawn inside the Inspector's rectangle.
  auto [area, placed] = ws->Tree->PanelRect("inspector");
  ASSERT_TRUE(placed);
  std::string inspector;
  const ui::draw::List& list = *s->App->UIList();
  for (int layer = 0; layer < ui::draw::kLayers; ++layer)
    for (const auto& cmd : list.Stream(layer))
      if (cmd.kind == ui::draw::cmdText && cmd.rect.X >= area.X && cmd.rect.X < area.X + area.W &&
          cmd.rect.Y >= area.Y && cmd.rect.Y < area.Y + area.H)
        inspector += std::string(list.TextOf(cmd)) + "\n";
  EXPECT_EQ(inspector.find("unexpected character"), std::string::npos) << inspector;
  EXPECT_NE(inspector.find("red.png"), std::string::npos) << "the texture's own view\n" << inspector;
  ASSERT_TRUE(ws->Tree->Maximize("inspector"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  e2eComparePanel(*s, "inspector", "src/cmd/vorn/cli/testdata/inspector-texture.png");
  s->Close();
}

// A data table named on the command line opens in the data table panel: the grid is
// compared with the reference image, a header clicked with the window's mouse sorts it,
// and the table goes out to the CSV file beside it, comes back changed and is saved.
TEST_F(EditorEndToEnd, ADataTableOpensInItsPanelSortsAndGoesThroughCSV) {
  fs::create_directories(root + "/assets/data");
  const std::string path = root + "/assets/data/sounds.vntable";
  clitest::WriteFile(path,
                     "table version=1 type=\"audio.AudioEvent\" {\n"
                     "  row \"boom\" {\n    volume=0.8\n    loop=true\n  }\n"
                     "  row \"click\" {\n    volume=0.2\n  }\n"
                     "  row \"alarm\" {\n    volume=0.5\n    pitch=2\n  }\n"
                     "}\n");
  auto s = open(false, "assets/data/sounds.vntable");
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto* app = s->App.get();
  auto* panel = app->DataTablePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->Shown(), nullptr) << "the table did not open in its panel";
  EXPECT_EQ(panel->Title(), "Table \u00b7 sounds");
  auto* ws = app->Workspace();
  EXPECT_EQ(ws->Focused(), "datatable");
  ASSERT_TRUE(ws->Tree->Maximize("datatable"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  // The Volume column's header, clicked with the window's mouse, sorts the rows by it.
  size_t volume = 0;
  for (size_t k = 0; k < panel->Columns().size(); ++k)
    if (panel->Columns()[k]->Name == "volume") volume = k + 1;
  ASSERT_GT(volume, 0u);
  auto [head, drawn] = panel->HeadRect(int(volume));
  ASSERT_TRUE(drawn);
  const int hx = int(head.X + head.W / 2), hy = int(head.Y + head.H / 2);
  e2eMouse(*s, SDL_MOUSEMOTION, hx, hy);
  e2eMouse(*s, SDL_MOUSEBUTTONDOWN, hx, hy);
  e2eMouse(*s, SDL_MOUSEBUTTONUP, hx, hy);
  EXPECT_EQ(panel->SortColumn(), int(volume));
  auto ids = [&] {
    std::vector<std::string> out;
    for (int i : panel->View()) out.push_back(panel->Shown()->Rows[size_t(i)].ID);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"click", "alarm", "boom"}));
  e2eComparePanel(*s, "datatable", "src/cmd/vorn/cli/testdata/datatable-panel.png");

  // Out to CSV, changed there, back in and saved.
  const size_t notices = app->Context()->Notices().size();
  panel->Act(editor::panels::datatable::ExportCSV);
  ASSERT_GT(app->Context()->Notices().size(), notices);
  EXPECT_EQ(app->Context()->Notices().back().Text, "Exported assets/data/sounds.csv");
  const std::string csvPath = root + "/assets/data/sounds.csv";
  std::string csv = clitest::ReadFile(csvPath);
  ASSERT_NE(csv.find("click"), std::string::npos) << csv;
  const size_t at = csv.find("0.2");
  ASSERT_NE(at, std::string::npos) << csv;
  csv.replace(at, 3, "0.3");
  clitest::WriteFile(csvPath, csv);
  panel->Act(editor::panels::datatable::ImportCSV);
  EXPECT_EQ(app->Context()->Notices().back().Text, "Imported assets/data/sounds.csv");
  EXPECT_EQ(panel->Title(), "Table \u00b7 sounds \u2022");
  panel->Act(editor::panels::datatable::SaveTable);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  const std::string saved = clitest::ReadFile(path);
  EXPECT_NE(saved.find("volume=0.3"), std::string::npos) << saved;
  EXPECT_EQ(panel->Title(), "Table \u00b7 sounds");
  // One Undo gives the imported rows back.
  panel->Act(editor::panels::datatable::UndoStep);
  EXPECT_EQ(panel->Title(), "Table \u00b7 sounds \u2022");
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
