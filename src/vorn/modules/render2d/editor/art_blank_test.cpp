// The untitled drawing of the "art" workspace over a real project: made on entering the
// workspace without a drawing, saved the first time through the checked save target onto a
// new or replaced drawing, with the panel and history moving onto the new asset.
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

class ArtBlank : public Project {
 protected:
  // Enters the "art" workspace and answers the untitled drawing's panel.
  std::shared_ptr<artPanel> enter() {
    EXPECT_TRUE(reg->SelectWorkspace("art"));
    reg->RunTicks();
    auto p = plugin->docks->active;
    if (p) frame(*p);
    return p;
  }
  size_t artPanels() const {
    size_t n = 0;
    for (const auto& a : docs->AssetDocuments()) n += a->Handler == "render2d.art" ? 1 : 0;
    return n;
  }
};

TEST_F(ArtBlank, EnteringTheWorkspaceMakesOneDraftThatSavesOntoANewAsset) {
  put("assets/drawing.vnart", drawing(4, 4));
  rescan();
  auto p = enter();
  ASSERT_TRUE(p && p->model) << lastNotice();
  EXPECT_EQ(p->asset, kArtBlankID);
  EXPECT_TRUE(p->model->Draft);
  EXPECT_TRUE(p->doc->Transient);
  // Saving without a stroke still asks.
  auto st = ed.SaveAsset(p->doc);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), docns::ErrSaveWaiting().Text());
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Values, std::vector<std::string>{"assets/drawing 2.vnart"});
  EXPECT_TRUE(qs[0].DestructiveWhen({"assets/drawing.vnart"}));
  stroke(*p);
  qs[0].Submit(qs[0].Values);
  EXPECT_EQ(lastNotice(), "art: document revision changed");
  EXPECT_FALSE(exists("assets/drawing 2.vnart"));
  // Saved after the stroke: the drawing moves onto the new asset with its history.
  auto model = p->model;
  ASSERT_TRUE(model->History->CanUndo());
  ASSERT_TRUE(p->doc->Binding.Actions[docns::EditSaveAs]());
  qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  qs[0].Submit({" assets/drawing 2.vnart "});
  ASSERT_TRUE(exists("assets/drawing 2.vnart")) << lastNotice();
  EXPECT_EQ(lastNotice(), "Saved drawing: assets/drawing 2.vnart");
  const AssetID id = idOf("assets/drawing 2.vnart");
  const AssetDocument* saved = docs->AssetDoc(id);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(vorn::editor::core::artedit::FromBinding(*saved), model);
  EXPECT_FALSE(model->Draft);
  EXPECT_TRUE(model->History->CanUndo()) << "the draft's history came along";
  EXPECT_EQ(docs->AssetDoc(kArtBlankID), nullptr);
  EXPECT_EQ(artPanels(), 1u);
  EXPECT_EQ(plugin->docks->active->asset, id);
  EXPECT_EQ(plugin->blank, nullptr);
}

TEST_F(ArtBlank, ReplacingAnExistingDrawingAsksFirst) {
  put("assets/drawing.vnart", drawing(32, 32));
  rescan();
  const std::string meta = get("assets/drawing.vnart.meta");
  auto p = enter();
  ASSERT_TRUE(p && p->model);
  stroke(*p);
  (void)ed.SaveAsset(p->doc);
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  qs[0].Submit({"assets/drawing.vnart"});
  auto confirm = ed.TakeQuestions();
  ASSERT_EQ(confirm.size(), 1u) << lastNotice();
  EXPECT_EQ(confirm[0].Title, "Replace existing drawing?");
  confirm[0].Then(0);
  EXPECT_EQ(lastNotice(), "Saved drawing: assets/drawing.vnart");
  EXPECT_EQ(get("assets/drawing.vnart.meta"), meta);
}

class ArtBlankTaken : public Project {
 protected:
  void seed() override {
    put("assets/taken.vnart", drawing(4, 4));
    put("assets/taken.vnart.meta", "meta version=1 {\n  id = \"" + kArtBlankID.String() +
                                       "\"\n  importer = \"artsource\"\n  settings {}\n}\n");
  }
};

TEST_F(ArtBlankTaken, AProjectSourceWithTheBlankIdentityPreventsTheDraft) {
  ASSERT_TRUE(reg->SelectWorkspace("art"));
  reg->RunTicks();
  EXPECT_EQ(plugin->blank, nullptr);
  EXPECT_EQ(docs->AssetDoc(kArtBlankID) == nullptr || !docs->AssetDoc(kArtBlankID)->Transient, true);
  EXPECT_NE(lastNotice().find("art: the blank canvas identity is already used by a project"), std::string::npos)
      << lastNotice();
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
