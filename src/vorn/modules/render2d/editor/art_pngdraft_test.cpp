// Drawing on a colour PNG over a real project: the draft made from its slices, opened by
// name beside the image viewer, saved as a linked drawing while the PNG stays
// byte-identical, and the checks that refuse a draft whose inputs changed.
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

namespace artsrc = asset::importers::artsource;

class ArtPNGDraft : public Project {
 protected:
  void seed() override {
    put("assets/hero.png", halvesPNG());
    put("assets/hero.png.meta", metaText("\n"));
  }
  void SetUp() override {
    Project::SetUp();
    registerImageViewer();
  }
  // Two 16 × 16 slices with fixed ids and the "filter" setting, lines ended by eol.
  static std::string metaText(std::string_view eol) {
    asset::SourceMeta m;
    m.ID = AssetID{0x1e40, 1};
    m.Importer = "texture";
    m.Version = 1;
    m.Settings.Set("filter", format::vntext::String("nearest"));
    m.Subs.push_back({.Name = "left", .ID = AssetID{0x1e40, 2}, .Rect = {0, 0, 16, 16}});
    m.Subs.push_back({.Name = "right", .ID = AssetID{0x1e40, 3}, .Rect = {16, 0, 16, 16}});
    std::string out;
    for (char c : asset::MarshalSourceMeta(m))
      if (c == '\n') out.append(eol);
      else out.push_back(c);
    return out;
  }
  AssetID pngID() const { return AssetID{0x1e40, 1}; }
  AssetID slice(int i) const { return AssetID{0x1e40, uint64_t(2 + i)}; }
  // The PNG opened for drawing, its panel drawn once.
  std::shared_ptr<artPanel> draw(AssetID selected) {
    auto st = editSourceArt(ed, selected);
    EXPECT_TRUE(st) << (st ? "" : st.error().Text());
    if (!st) return nullptr;
    auto p = plugin->docks->active;
    if (p) frame(*p);
    return p;
  }
  // Saves through the document manager and answers the path question.
  void save(artPanel& p, std::string_view path) {
    auto st = ed.SaveAsset(p.doc);
    ASSERT_FALSE(st);
    ASSERT_EQ(st.error().Text(), docns::ErrSaveWaiting().Text());
    answer(0, {std::string(path)});
  }
};

TEST_F(ArtPNGDraft, AColourPNGIsDrawnAsADraftAndSavedAsALinkedDrawing) {
  const std::string png = get("assets/hero.png");
  ASSERT_TRUE(canEditSourceArt(ed, pngID()));
  auto p = draw(slice(1));
  ASSERT_TRUE(p && p->model) << lastNotice();
  EXPECT_EQ(p->doc->Handler, kArtPNGHandler);
  EXPECT_TRUE(p->model->Draft);
  // One frame per slice; the selected slice's frame is the active one.
  const art::Info info = p->model->Session->Document->GetInfo();
  ASSERT_EQ(info.Frames.size(), 2u);
  EXPECT_EQ(p->model->Session->Frame, info.Frames[1].Id);
  auto draft = plugin->pngDrafts.at(p->docID);
  ASSERT_TRUE(draft->selectFrame(pngID()));
  EXPECT_EQ(p->model->Session->Frame, info.Frames[0].Id) << "the PNG itself selects the first frame";
  EXPECT_EQ(draft->selectFrame(AssetID{7, 7}).error().Text(), "The selected art frame is no longer available.");
  // The drawing stays in memory until saved: the question proposes the PNG's stem.
  stroke(*p);
  auto st = ed.SaveAsset(p->doc);
  ASSERT_FALSE(st);
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Title, "Save editable image source");
  EXPECT_EQ(qs[0].Values, std::vector<std::string>{"assets/hero.vnart"});
  auto model = p->model;
  qs[0].Submit({" assets/hero.vnart "});
  ASSERT_TRUE(exists("assets/hero.vnart")) << lastNotice();
  EXPECT_EQ(lastNotice(), "Saved linked drawing: assets/hero.vnart");
  EXPECT_EQ(get("assets/hero.png"), png) << "the PNG is never rewritten";
  auto meta = asset::ParseSourceMeta(get("assets/hero.png.meta"), "hero.png.meta");
  ASSERT_TRUE(meta);
  auto link = artsrc::TextureLinkOf(&*meta);
  ASSERT_TRUE(link && *link);
  const AssetID drawing = idOf("assets/hero.vnart");
  EXPECT_EQ((*link)->Source, drawing);
  ASSERT_EQ((*link)->Frames.size(), 2u);
  EXPECT_EQ((*link)->Frames[1].Asset, slice(1));
  EXPECT_EQ(docs->AssetDoc(pngID())->Metadata->Code->Bytes(), get("assets/hero.png.meta"))
      << "the open settings follow the saved text";
  auto newMeta = asset::ParseSourceMeta(get("assets/hero.vnart.meta"), "hero.vnart.meta");
  ASSERT_TRUE(newMeta);
  EXPECT_EQ(newMeta->Settings.String("filter", ""), "nearest") << "a new drawing keeps the PNG's filter";
  // The drawing, with its history, moved onto the saved source.
  EXPECT_EQ(vorn::editor::core::artedit::FromBinding(*docs->AssetDoc(drawing)), model);
  EXPECT_FALSE(model->Draft);
  EXPECT_TRUE(plugin->pngDrafts.empty());
  EXPECT_EQ(plugin->docks->active->asset, drawing);
  // Opening the PNG for drawing again opens its linked drawing.
  ASSERT_TRUE(editSourceArt(ed, pngID()));
  EXPECT_TRUE(plugin->pngDrafts.empty());
  EXPECT_EQ(docs->AssetDoc(pngID())->Binding.Model, nullptr);
}

TEST_F(ArtPNGDraft, TheImageViewerStaysThePNGsOwnOpener) {
  auto d = ed.OpenAsset(pngID());
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)->Handler, "test.image");
  auto p = draw(pngID());
  ASSERT_TRUE(p && p->model);
  EXPECT_EQ(p->doc, *d);
  EXPECT_EQ((*d)->Handler, kArtPNGHandler);
  // A later plain open keeps the drawing it is open for (and builds another panel, which
  // the document's save then belongs to).
  auto again = ed.OpenAsset(slice(0));
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ((*d)->Handler, kArtPNGHandler);
  EXPECT_EQ(p->model->Session->Frame, p->model->Session->Document->GetInfo().Frames[0].Id);
  frame(*p);  // the registered panel, drawn focused, is the docks' active one again
  p.reset();
  save(*plugin->docks->active, "assets/hero.vnart");
  EXPECT_EQ(lastNotice(), "Saved linked drawing: assets/hero.vnart");
  EXPECT_EQ(plugin->docks->active->asset, idOf("assets/hero.vnart"));
  // Saved, the PNG opens in its viewer again.
  EXPECT_FALSE((*d)->HandlerAsked);
  ASSERT_TRUE(ed.OpenAsset(pngID()));
  EXPECT_EQ((*d)->Handler, "test.image");
}

TEST_F(ArtPNGDraft, OpeningIsRefusedUntilTheSettingsAreSettled) {
  // Line ends alone do not count as a difference.
  put("assets/hero.png.meta", metaText("\r\n"));
  ASSERT_EQ(changed("assets/hero.png"), "");
  {
    auto p = draw(pngID());
    ASSERT_TRUE(p && p->model) << "CR LF metadata is accepted";
    p->close(true);
    reg->RunTicks();
  }
  auto d = ed.OpenAsset(pngID());
  ASSERT_TRUE(d);
  (*d)->Metadata->Code->Replace(0, 0, " ");
  auto st = editSourceArt(ed, pngID());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "Save or resolve the image import settings before creating a linked art source.");
  EXPECT_EQ((*d)->Binding.Model, nullptr);
}

TEST_F(ArtPNGDraft, AnInputChangedSinceOpeningStopsTheSave) {
  const std::string png = get("assets/hero.png");
  auto p = draw(pngID());
  ASSERT_TRUE(p && p->model);
  stroke(*p);
  put("assets/hero.png", png + "x");
  auto st = ed.SaveAsset(p->doc);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "The image source or its metadata changed outside the editor. Resolve the conflict before linking.");
  EXPECT_TRUE(ed.TakeQuestions().empty());
  // Changed while the question was open: verified again, nothing written.
  put("assets/hero.png", png);
  save(*p, "assets/hero.vnart");
  EXPECT_TRUE(exists("assets/hero.vnart")) << lastNotice();
}

TEST_F(ArtPNGDraft, ARecoveryCopyComesBackOnlyForTheSameInputs) {
  // A copy left by an editor that stopped with an unsaved stroke (the file is kept aside
  // while this editor closes its drawing, which discards the copies it owns).
  const std::string file = docs->RecoveryStore().AssetFile(pngID());
  auto crash = [&] {
    auto p = draw(pngID());
    ASSERT_TRUE(p && p->model);
    stroke(*p);
    ASSERT_TRUE(docs->WriteAssetRecovery(p->doc));
    std::filesystem::copy_file(file, file + ".kept", std::filesystem::copy_options::overwrite_existing);
    p->close(true);
    reg->RunTicks();
    std::filesystem::rename(file + ".kept", file);
  };
  crash();
  auto p = draw(pngID());
  ASSERT_TRUE(p && p->model);
  ASSERT_TRUE(p->model->PendingRecovery);
  EXPECT_EQ(ed.SaveAsset(p->doc).error().Text(), "art: resolve recovery and finish the current gesture before saving");
  ASSERT_TRUE(p->model->Recover()) << "the same inputs";
  EXPECT_EQ(p->model->Session->Document->GetInfo().Frames.size(), 3u) << "the stroke is back";
  p->close(true);
  reg->RunTicks();
  // The PNG's .meta changed after the copy was written: the copy is refused.
  crash();
  auto m = asset::ParseSourceMeta(get("assets/hero.png.meta"), "m");
  ASSERT_TRUE(m);
  m->Settings.Set("filter", format::vntext::String("linear"));
  put("assets/hero.png.meta", asset::MarshalSourceMeta(*m));
  ASSERT_EQ(changed("assets/hero.png"), "");
  p = draw(pngID());
  ASSERT_TRUE(p && p->model) << lastNotice();
  ASSERT_TRUE(p->model->PendingRecovery);
  auto st = p->model->Recover();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "art: recovery conflicts with source on disk");
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
