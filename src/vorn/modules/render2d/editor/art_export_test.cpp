// Save As and the exports of the Save / Export menu over a real project, driven through the
// menu with the UI test driver: files created in one transaction and never overwritten, the
// destination's .meta kept on a replacement, stale dialogs refused.
#include <nlohmann/json.hpp>

#include "vorn/art/session.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

// Runs each test on a project with two drawings and a panel open on the first. Dialogs are not
// shown: they queue up in the editor, and a test takes them out and calls their callbacks by hand.
class ArtExport : public Project {
 protected:
  void seed() override {
    put("assets/hero.vnart", drawing(16, 32));
    put("assets/other.vnart", drawing(16, 32));
  }
  void SetUp() override {
    Project::SetUp();
    panel = openPanel("assets/hero.vnart");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use panel and
    // its model without testing them.
    ASSERT_TRUE(panel && panel->model);
  }
  // Opens the Save / Export menu and clicks its entry (0 copy, 1 Aseprite, 2 PNG, 3 sheet,
  // 4 palette); the dialog it queues stays queued.
  void menu(int entry) {
    const auto& th = drv.Ctx().Theme;
    auto draw = [&] {
      drv.Frame([&](ui::core::Context& c) {
        ui::core::RegionScope region(c, {0, 0, 300, 300});
        panel->authoringMenus(c, true, 8);
      });
    };
    // A frame is drawn after each of move, press and release, so the interface sees them as three
    // separate steps, as with a real mouse.
    auto click = [&](float x, float y) {
      drv.Move(x, y);
      draw();
      drv.Press();
      draw();
      drv.Release();
      draw();
    };
    click(th.Padding + 20, th.Padding + th.RowHeight / 2);
    // One more frame lets the opened popup be laid out before its rectangle is read.
    draw();
    const auto popup = drv.Ctx().PopupRect(drv.Ctx().ID("document-actions-popup"));
    ASSERT_GT(popup.H, 0) << "the menu did not open";
    // Aims at the middle of a row: entry 2 lies below the top padding and two full rows with their
    // spacing, plus half a row.
    click(popup.X + 30, popup.Y + th.Padding + float(entry) * (th.RowHeight + th.Spacing) + th.RowHeight / 2);
  }
  // The proposed value of the one queued dialog, which is then answered with the path.
  std::string exportVia(int entry, std::string path = {}) {
    menu(entry);
    auto qs = ed.TakeQuestions();
    EXPECT_EQ(qs.size(), 1u);
    // EXPECT_EQ does not stop the helper, so this return keeps qs[0] from being read out of an
    // empty list.
    if (qs.size() != 1) return {};
    const std::string proposed = qs[0].Values.at(0);
    qs[0].Submit({path.empty() ? proposed : path});
    return proposed;
  }
  // Any edit would do to change the revision; this one adds a second frame of 100 ms, which later
  // tests count to see whose content a file holds.
  void stroke() {
    art::Operation op;
    op.Kind = "add-frame";
    op.DurationMS = 100;
    panel->execute(op);
  }
  std::shared_ptr<artPanel> panel;
};

TEST_F(ArtExport, ProposedPathsFollowTheDrawingAndSkipTakenNames) {
  // Occupies the first PNG name, so the proposal for entry 2 has to move on to "hero-export 2.png"
  // while the other two stay unnumbered.
  put("assets/hero-export.png", "taken");
  struct row {
    int entry;
    std::string proposed;
  };
  for (const row& r : {row{0, "assets/hero-export.vnart"}, row{2, "assets/hero-export 2.png"},
                       row{4, "assets/hero-export.palette.json"}}) {
    menu(r.entry);
    auto qs = ed.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].Values, std::vector<std::string>{r.proposed});
  }
  AssetDocument transient;
  transient.Transient = true;
  EXPECT_EQ(artExportLocation(transient, "-copy"), (std::pair<std::string, std::string>{"assets", "drawing-copy"}));
}

TEST_F(ArtExport, APNGOfTheCurrentFrameCarriesTheChannelsImportSettings) {
  exportVia(2, "assets/frame.png");
  ASSERT_TRUE(exists("assets/frame.png")) << lastNotice();
  EXPECT_EQ(lastNotice(), "Exported: assets/frame.png");
  auto meta = asset::ParseSourceMeta(get("assets/frame.png.meta"), "m");
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->Settings.Get("auto_normal")->Bool());
  EXPECT_FALSE(meta->Settings.Get("auto_emission")->Bool());
  // The default role is read from a fresh .meta instead of being written into the test. Either
  // side may lack the setting, and both then compare as an empty string.
  auto fresh = pipe->NewSourceMeta("assets/any.png");
  ASSERT_TRUE(fresh);
  const auto* role = meta->Settings.Get("role");
  const auto* defaultRole = fresh->Settings.Get("role");
  EXPECT_EQ(role ? role->Str() : "", defaultRole ? defaultRole->Str() : "") << "albedo keeps the default role";
  EXPECT_FALSE(idOf("assets/frame.png").IsZero()) << "imported";
  // Switches the session to the normal channel, since the PNG export takes its channel from there.
  ASSERT_TRUE(panel->model->Session->Select("", "", "normal"));
  exportVia(2, "assets/normal.png");
  auto n = asset::ParseSourceMeta(get("assets/normal.png.meta"), "m");
  ASSERT_TRUE(n) << lastNotice();
  EXPECT_EQ(n->Settings.Get("role")->Str(), "normal");
  EXPECT_EQ(n->Settings.Get("colorspace")->Str(), "linear");
  // Wrong extensions are refused before anything is written.
  const std::pair<int, std::string> wrong[] = {{2, "art: pixel exports need .png"},
                                               {0, "art: editable copies need .vnart"},
                                               {4, "art: palettes need .json"}};
  for (const auto& [entry, err] : wrong) {
    exportVia(entry, "assets/wrong.txt");
    EXPECT_EQ(lastNotice(), err);
  }
  EXPECT_FALSE(exists("assets/wrong.txt"));
  // Called directly, because no menu entry passes an unknown kind.
  EXPECT_EQ(panel->exportTo("assets/x.png", "gif").error().Text(), "art: unknown export format");
}

TEST_F(ArtExport, ASheetWritesItsClipFrameListAndPivotsOrNothingAtAll) {
  stroke();
  art::Operation pivot;
  pivot.Kind = "slice";
  // The slice names no frame, so it serves as the pivot of both frames: 8 of 16 and 16 of 32 give
  // the 0.5,0.5 expected below.
  pivot.Slice = art::Slice{.Name = "pivot", .Rect = {{0, 0}, {16, 32}}, .Pivot = {8, 16}};
  panel->execute(pivot);
  ASSERT_FALSE(panel->err) << panel->err.Text();
  // Only the frame list is taken here, one of the five files of the export, yet none of the other
  // four may appear.
  put("assets/run.frames.json", "[]");
  exportVia(3, "assets/run.png");
  for (const char* f : {"assets/run.png", "assets/run.png.meta", "assets/run.vnanim", "assets/run.vnanim.meta"})
    EXPECT_FALSE(exists(f)) << f << ": an existing frame list stops the whole export";
  std::filesystem::remove(root + "/assets/run.frames.json");
  exportVia(3, "assets/run.png");
  ASSERT_TRUE(exists("assets/run.png")) << lastNotice();
  for (const char* f : {"assets/run.png.meta", "assets/run.vnanim", "assets/run.vnanim.meta", "assets/run.frames.json"})
    EXPECT_TRUE(exists(f)) << f;
  EXPECT_FALSE(exists("assets/run.frames.json.meta")) << "the frame list is no asset";
  auto meta = asset::ParseSourceMeta(get("assets/run.png.meta"), "m");
  ASSERT_TRUE(meta);
  ASSERT_EQ(meta->Subs.size(), 2u);
  const art::Info info = panel->model->Session->Document->GetInfo();
  EXPECT_EQ(meta->Subs[0].Name, "frame_" + info.Frames[0].Id + "_albedo");
  EXPECT_EQ(meta->Subs[0].ID, asset::importers::artsource::StableID(meta->ID, meta->Subs[0].Name));
  EXPECT_TRUE(meta->Subs[0].HasPivot);
  EXPECT_EQ(meta->Subs[0].Pivot, (std::array<float, 2>{0.5f, 0.5f}));
  auto list = nlohmann::json::parse(get("assets/run.frames.json"));
  EXPECT_EQ(list["frames"].size(), 2u);
  EXPECT_NE(get("assets/run.frames.json").find("\n  \"height\""), std::string::npos) << "indented by two";
  // The second frame's sub-asset ID must occur in the clip text, which shows that the map from
  // drawing frames to sheet frames reached the clip.
  EXPECT_NE(get("assets/run.vnanim").find(meta->Subs[1].ID.String()), std::string::npos)
      << "the clip shows the sheet's frames";
}

TEST_F(ArtExport, APaletteAndAnEditableCopyGetNoOrNewIdentities) {
  exportVia(4, "assets/colours.json");
  ASSERT_TRUE(exists("assets/colours.json")) << lastNotice();
  EXPECT_FALSE(exists("assets/colours.json.meta"));
  auto back = art::DecodePalette(
      std::span(reinterpret_cast<const uint8_t*>(get("assets/colours.json").data()), get("assets/colours.json").size()),
      "json");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), panel->model->Session->Document->GetInfo().Palette.size());
  // Without a path the proposed name itself is submitted, so the proposal is shown to be usable as
  // it stands.
  exportVia(0);
  ASSERT_TRUE(exists("assets/hero-export.vnart")) << lastNotice();
  EXPECT_NE(idOf("assets/hero-export.vnart"), panel->asset);
  // Exporting must not touch the saved or unsaved state of the drawing it came from.
  EXPECT_FALSE(panel->doc->Dirty());
}

TEST_F(ArtExport, SaveAsOntoAnotherDrawingKeepsItsMetaAndOpensIt) {
  stroke();
  const std::string metaBefore = get("assets/other.vnart.meta");
  ASSERT_TRUE(panel->doc->Binding.Actions.contains(docns::EditSaveAs));
  ASSERT_TRUE(panel->doc->Binding.Actions[docns::EditSaveAs]());
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Values, std::vector<std::string>{"assets/hero-copy.vnart"});
  EXPECT_TRUE(qs[0].DestructiveWhen({"assets/other.vnart"}));
  EXPECT_FALSE(qs[0].DestructiveWhen({"assets/hero-copy.vnart"}));
  qs[0].Submit({"assets/other.vnart"});
  auto confirm = ed.TakeQuestions();
  ASSERT_EQ(confirm.size(), 1u) << lastNotice();
  EXPECT_EQ(confirm[0].Title, "Replace existing drawing?");
  confirm[0].Then(1);
  // Read after the Cancel answer, so the comparison below measures the effect of Replace alone.
  const std::string untouched = get("assets/other.vnart");
  confirm[0].Then(0);
  EXPECT_EQ(get("assets/other.vnart.meta"), metaBefore) << "byte for byte";
  EXPECT_NE(get("assets/other.vnart"), untouched);
  EXPECT_TRUE(panel->doc->Dirty()) << "the source drawing keeps its unsaved state";
  const AssetID other = idOf("assets/other.vnart");
  const AssetDocument* opened = docs->AssetDoc(other);
  ASSERT_NE(opened, nullptr) << lastNotice();
  auto m = vorn::editor::core::artedit::FromBinding(*opened);
  ASSERT_TRUE(m);
  // Two frames mean that the unsaved edit was published, not the single frame of the file on disk.
  EXPECT_EQ(m->Session->Document->GetInfo().Frames.size(), 2u);
}

TEST_F(ArtExport, AStrokeWhileTheDialogIsOpenAndSavingInPlace) {
  panel->askSaveAs();
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  // The edit falls between capture and submission, so check() has to refuse the dialog's older
  // snapshot.
  stroke();
  qs[0].Submit({"assets/new.vnart"});
  EXPECT_EQ(lastNotice(), "art: document revision changed");
  EXPECT_FALSE(exists("assets/new.vnart"));
  // Onto its own path: confirmed, then an ordinary save.
  panel->askSaveAs();
  // The new dialog captured the state after the edit, so this submission passes the same check.
  qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  qs[0].Submit({"assets/hero.vnart"});
  auto confirm = ed.TakeQuestions();
  ASSERT_EQ(confirm.size(), 1u) << lastNotice();
  confirm[0].Then(0);
  EXPECT_FALSE(panel->doc->Dirty()) << lastNotice();
  const std::string saved = get("assets/hero.vnart");
  // The file is decoded rather than trusting the clean flag: both frames must really be on disk.
  auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()), {});
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)->GetInfo().Frames.size(), 2u);
}

TEST_F(ArtExport, TheAsepriteCopyIsAnAuxiliaryFileThatNeverBecomesAnAsset) {
  menu(1);
  auto warn = ed.TakeQuestions();
  ASSERT_EQ(warn.size(), 1u) << lastNotice();
  EXPECT_EQ(warn[0].Message.rfind("This is an unindexed interchange copy", 0), 0u);
  EXPECT_EQ(warn[0].Message.find("\n\n"), std::string::npos) << "only the identities diagnostic";
  warn[0].Then(0);
  auto path = ed.TakeQuestions();
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].Values, std::vector<std::string>{"assets/hero-export.aseprite"});
  // Asks the same question again, so one dialog can be answered with several paths.
  ed.Ask(path[0]);
  answer(0, {"assets/hero.ase"});
  EXPECT_EQ(lastNotice(), "The interchange copy must use .aseprite.");
  // The upper-case extension passes the name check, so it is the guard on the .meta path that has
  // to refuse this copy.
  put("assets/taken.ASEPRITE.meta", "x");
  ed.Ask(path[0]);
  answer(0, {"assets/taken.ASEPRITE"});
  EXPECT_FALSE(exists("assets/taken.ASEPRITE")) << "a .meta beside it refuses the copy";
  // The blanks around the path must be trimmed before the extension is compared and the file is
  // named.
  path[0].Submit({" assets/hero-export.aseprite "});
  ASSERT_TRUE(exists("assets/hero-export.aseprite")) << lastNotice();
  EXPECT_EQ(lastNotice(), "Created interchange copy: assets/hero-export.aseprite");
  // After a fresh scan of the project the copy must still be unknown to the pipeline and have no
  // .meta.
  rescan();
  EXPECT_FALSE(pipe->Lookup("assets/hero-export.aseprite").second);
  EXPECT_FALSE(exists("assets/hero-export.aseprite.meta"));
  EXPECT_FALSE(panel->doc->Dirty());
  // A drawing the format cannot hold is refused before any question.
  ASSERT_TRUE(panel->model->Session->Select("", "", "normal"));
  // Paints into the normal channel selected above, which gives the drawing content the Aseprite
  // encoder reports as an error.
  art::Operation fill;
  fill.Kind = "fill";
  fill.Points = {{1, 1}};
  panel->execute(fill);
  panel->askAsepriteExport();
  EXPECT_TRUE(ed.TakeQuestions().empty());
  EXPECT_EQ(lastNotice().rfind("Cannot export this drawing without losing data: ", 0), 0u) << lastNotice();
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
