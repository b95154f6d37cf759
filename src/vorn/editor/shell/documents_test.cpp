// The shell's asset document handlers over a project folder, with the data editing
// service and the animation panels played by stand-ins.
#include "vorn/editor/shell/documents.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/services/crashes_test.hpp"

#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/inspector/fakes_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::shell {
namespace {

namespace docns = core::document;
namespace ctxns = core::context;
namespace wsns = core::workspace;

// Distinct ids with no fixed meaning: the path and kind passed along with them decide what they
// are. kClip, for instance, is an animation clip in one test and a material in another.
const AssetID kRecord{0xda7a, 1}, kTable{0x7ab1e, 2}, kClip{0xc11b, 3}, kScript{0x5c1, 4}, kScene{0x5ce, 5},
    kStone{0x570e, 6};

// A panel that draws nothing, enough for the workspace to focus or show it by id.
struct DocStandIn : wsns::Panel {
  explicit DocStandIn(std::string id) : id(std::move(id)) {}
  void Draw(core::services::Frame&, wsns::Rect) override {}
  std::string ID() const override { return id; }
  std::string Title() const override { return id; }
  std::string id;
};

// One editable record or table, counting what it is asked.
struct FakeEditable final : DataEditable {
  bool dirty = false;
  int undos = 0, redos = 0;
  bool Dirty() const override { return dirty; }
  errs::Status Undo() override {
    ++undos;
    return {};
  }
  errs::Status Redo() override {
    ++redos;
    return {};
  }
};

// Both kinds of document share the save counter and the forgotten list, while docs counts record
// requests only. A set fail makes either request return that error, and throws takes precedence
// over it but affects records alone.
struct FakeData final : DataDocuments {
  FakeEditable record, table;
  errs::Error fail;
  bool throws = false;
  int docs = 0, saves = 0;
  std::vector<AssetID> forgotten;
  errs::Result<DataEditable*> Doc(AssetID) override {
    ++docs;
    if (throws) throw std::runtime_error("record decoder");
    if (fail) return std::unexpected(fail);
    return &record;
  }
  errs::Result<DataEditable*> Table(AssetID) override {
    if (fail) return std::unexpected(fail);
    return &table;
  }
  errs::Status SaveDoc(DataEditable*) override {
    ++saves;
    return {};
  }
  errs::Status SaveTable(DataEditable*) override {
    ++saves;
    return {};
  }
  void ForgetDoc(AssetID a) override { forgotten.push_back(a); }
  void ForgetTable(AssetID a) override { forgotten.push_back(a); }
};

// Records each jump to a location and answers the rest of the interface with empty results.
struct FakeNav final : core::services::ScriptNav {
  std::vector<ctxns::Location> went;
  std::pair<ctxns::Location, bool> Declaration(std::string_view, std::string_view) override { return {{}, false}; }
  void FindUsages(std::string_view, std::string_view) override {}
  void Goto(const ctxns::Location& l) override { went.push_back(l); }
  std::pair<std::optional<std::vector<ctxns::ScriptProblem>>, uint64_t> LiveProblems() override { return {}; }
  uint64_t LiveProblemRevision() override { return 0; }
  void Renamed(std::string_view, std::string_view) override {}
  std::vector<core::services::SearchItem> Symbols() override { return {}; }
};

// Plays both animation panels and accepts whatever it is asked. The two lists are separate so that
// a test can tell which panel was consulted.
struct FakeClips final : ClipPanel, ControllerPanel {
  std::vector<std::string> picked, asked;
  bool Pick(std::string_view p) override {
    picked.emplace_back(p);
    return true;
  }
  bool ShowsAsset(std::string_view p) override {
    asked.emplace_back(p);
    return true;
  }
};

class ShellDocuments : public docs_fixture::Project {
 protected:
  // Puts the files on disk, then wires editor, manager, UI and workspace together before the
  // registry is made over them. The handlers are left to start, so a test can choose its
  // dependencies first.
  void SetUp() override {
    docs_fixture::Project::SetUp();
    put("scenes/a.vnscene", std::string(edit_fixture::kScene));
    put("scripts/hero.vns", "fn Go() {}\n");
    put("anim/walk.vnanim", "anim version=1 length=1 {}\n");
    docs = make();
    ed.Docs = docs.get();
    ed.UI = &ui.Ctx();
    ed.Crashes = &sink;
    ws->Notices = &ed;
    // These are the three panel ids that the scene and animation openers focus or show.
    for (const char* id : {"scene", "animation", "animator"})
      ASSERT_TRUE(ws->Register({std::make_shared<DocStandIn>(id), wsns::SlotCenter}));
    reg = std::make_unique<ext::Registry>(ext::Deps{.Editor = &ed, .Workspace = ws.get()});
  }
  // Fills in the registry and workspace itself, overwriting what was passed, so a test names only
  // the dependencies it is about.
  void start(DocumentDeps d = {}) {
    d.Ext = reg.get();
    d.Workspace = ws.get();
    handlers = std::make_unique<DocumentHandlers>(std::move(d));
    ASSERT_TRUE(handlers->Register());
  }
  // The document comes back next to the error, not instead of it, so tests can inspect what a
  // failed open left behind.
  errs::WithPartial<docns::AssetDocument*> open(AssetID id, std::string path, std::string kind) {
    docns::AssetRequest r;
    r.Asset = id;
    r.Path = std::move(path);
    r.Kind = std::move(kind);
    return docs->OpenAsset(r);
  }
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& n : ed.Notices())
      if (n.Level == ctxns::LevelError) out.push_back(n.Text);
    return out;
  }

  // Members are destroyed in reverse order, so the handlers go before the registry, and the
  // registry before the workspace, manager and editor it points to.
  ui::uitest::Driver ui{400, 300};
  ctxns::Editor ed;
  std::unique_ptr<docns::Manager> docs;
  std::unique_ptr<wsns::Workspace> ws = wsns::Workspace::New("/proj", nullptr);
  std::unique_ptr<ext::Registry> reg;
  std::unique_ptr<DocumentHandlers> handlers;
  std::vector<std::string> crashes;
  vorn::editor::core::services::CrashList sink{crashes};
};

// Pins the capability sums as numbers: 17 is 1 + 16, 19 adds the edit bit 2, and 27 adds the
// preview bit 8 on top of that.
TEST_F(ShellDocuments, TheEightHandlersInOrderUnderTheEditor) {
  start();
  const auto all = docs->Handlers().All();
  struct Want {
    const char* id;
    uint8_t caps;
    bool text;
  } want[] = {{"editor.authoring-source", 17, true}, {"editor.scene", 27, false}, {"editor.prefab", 27, false},
              {"editor.script", 19, true},           {"editor.data", 19, false},  {"editor.table", 19, false},
              {"editor.animation", 19, false},       {"editor.controller", 19, false}};
  ASSERT_EQ(all.size(), std::size(want));
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].ID, want[i].id);
    EXPECT_EQ(all[i].Caps.Bits, want[i].caps) << want[i].id;
    EXPECT_EQ(all[i].TextSource, want[i].text) << want[i].id;
  }
  EXPECT_EQ(all[1].Name.Key, "editor.document.scene");
  EXPECT_EQ(all[7].Name.En, "Animation Controller");
  EXPECT_EQ(all[0].Extensions, (std::vector<std::string>{".cpp", ".hpp", ".h", ".vorn"})) << "native C++ and the project file";
  // The registry's own record for the owner must agree with the manager's list, since disabling
  // the owner relies on it.
  EXPECT_EQ(reg->owned("editor")->documents.size(), 8u);
  EXPECT_NE(ed.Fallback, nullptr);
}

TEST_F(ShellDocuments, TheFirstRefusalStopsTheRest) {
  docns::Handler taken;
  // Takes the id of the fourth table row, so the scene, prefab and project source rows get in
  // before the refusal.
  taken.ID = "editor.script";
  taken.Kinds = {"other"};
  taken.Caps = docns::CapView;
  ASSERT_TRUE(docs->Handlers().Register(taken));
  // Built by hand because start asserts that registration succeeds.
  handlers = std::make_unique<DocumentHandlers>(DocumentDeps{.Ext = reg.get(), .Workspace = ws.get()});
  auto st = handlers->Register();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "document handler \"editor.script\" is already registered");
  EXPECT_EQ(docs->Handlers().All().size(), 4u) << "three before it, and the one that was there";
}

TEST_F(ShellDocuments, AScenesAssetOpensItsSceneDocumentAndTheSceneView) {
  start();
  auto [d, err] = open(kScene, "scenes/a.vnscene", "scene");
  ASSERT_FALSE(err) << err.Text();
  ASSERT_NE(d->Scene, nullptr);
  // Shows that openScene copied the id across, and the next check that opening the scene also made
  // it the active one.
  EXPECT_EQ(d->ID, d->Scene->ID);
  EXPECT_EQ(docs->Active(), d->Scene);
  EXPECT_EQ(ws->Focused(), "scene");
}

TEST_F(ShellDocuments, ScriptsNeedTheSourceEditor) {
  start();
  auto [d, err] = open(kScript, "scripts/hero.vns", "script");
  EXPECT_EQ(err.Text(), "the source editor is unavailable");
  // The text document is attached even though the open failed, because openSource loads it before
  // it looks for the editor.
  ASSERT_NE(d->Source, nullptr);
  FakeNav nav;
  ed.Code = &nav;
  auto [again, err2] = open(kScript, "scripts/hero.vns", "script");
  ASSERT_FALSE(err2) << err2.Text();
  // Only the second open reached the editor, as the first one had none to go to.
  ASSERT_EQ(nav.went.size(), 1u);
  EXPECT_EQ(nav.went[0].Path, "scripts/hero.vns");
  EXPECT_EQ(nav.went[0].Line, 1);
  EXPECT_EQ(nav.went[0].Col, 1);
  EXPECT_EQ(nav.went[0].Offset, -1);
}

TEST_F(ShellDocuments, AClipTheNodeCanPlayOpensTheTimelineUnlessItsTextHasEdits) {
  FakeClips clips;
  FakeNav nav;
  ed.Code = &nav;
  // One fake serves as both panels, so picked and asked show which role was used.
  start({.Clips = &clips, .Controllers = &clips});
  auto [d, err] = open(kClip, "anim/walk.vnanim", "anim");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(clips.picked, std::vector<std::string>{"anim/walk.vnanim"});
  EXPECT_TRUE(ws->Visible("animation"));
  // The timeline took the clip, so the source editor was not involved and no note was written.
  EXPECT_TRUE(nav.went.empty());
  EXPECT_TRUE(d->Note.empty());

  // Its source open with unsaved edits: the source view, with the note about the timeline.
  auto s = docs->OpenScript("anim/walk.vnanim");
  ASSERT_TRUE(s);
  // Attached by hand because the timeline route never loaded the text. Typing into it then makes
  // the source dirty, which is what openAnimation looks at.
  d->Source = *s;
  (*s)->Code->Type("x");
  auto [again, err2] = open(kClip, "anim/walk.vnanim", "anim");
  ASSERT_FALSE(err2) << err2.Text();
  // Still one pick: with unsaved text the panel is not even asked.
  EXPECT_EQ(clips.picked.size(), 1u);
  EXPECT_EQ(nav.went.size(), 1u);
  EXPECT_EQ(again->Note, "Source view. The Timeline is available when this clip is bound to the selected node.");

}

TEST_F(ShellDocuments, WithoutTheAnimationPanelsAControllerOpensAsSource) {
  put("anim/walk.vnctrl", "controller version=1 {}\n");
  FakeNav nav;
  ed.Code = &nav;
  // No panels are passed, so the null check in openAnimation sends the controller to the source
  // view.
  start();
  auto [d, err] = open(AssetID{0xc7, 7}, "anim/walk.vnctrl", "animctrl");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(d->Note,
            "Source view. The Animator graph is available when this controller is bound to the selected node.");
  ASSERT_EQ(nav.went.size(), 1u);
  EXPECT_EQ(nav.went[0].Path, "anim/walk.vnctrl");
}

TEST_F(ShellDocuments, DataRecordsBindToTheDataServiceAndOpenOnePanel) {
  FakeData data;
  int inspectors = 0, drawn = 0;
  // Each call hands out a new draw function, and they share one counter to show whether the panel
  // really draws with it.
  start({.Data = &data, .Inspector = [&](AssetID) -> ext::DocumentDraw {
           ++inspectors;
           return [&](core::services::Frame&, wsns::Rect) { ++drawn; };
         }});
  const std::string id = ext::DocumentPanelID(kRecord);
  auto [d, err] = open(kRecord, "data/stone.vndata", "data");
  ASSERT_FALSE(err) << err.Text();
  auto [again, err2] = open(kRecord, "data/stone.vndata", "data");
  ASSERT_FALSE(err2);
  // Opening the same asset twice yields the same document object, and the checks below show that
  // it yields one panel too.
  EXPECT_EQ(again, d);
  EXPECT_TRUE(ws->Has(id));
  EXPECT_EQ(ws->Focused(), id);
  EXPECT_EQ(reg->owned("editor")->panels, std::vector<std::string>{id});
  EXPECT_TRUE(d->Caps.Has(docns::CapEditSource));

  // The generic Save, Undo and Redo reach the data service through the binding.
  EXPECT_FALSE(d->Dirty());
  // The binding asks the record each time instead of keeping a copy of the flag, so the change
  // shows at once.
  data.record.dirty = true;
  EXPECT_TRUE(d->Dirty());
  ASSERT_TRUE(ed.SaveAsset(d));
  ASSERT_TRUE(ed.UndoAsset(d));
  ASSERT_TRUE(ed.RedoAsset(d));
  // One save, one undo and one redo, each counted by the fake, prove that the calls went through
  // the binding.
  EXPECT_EQ(data.saves, 1);
  EXPECT_EQ(data.record.undos, 1);
  EXPECT_EQ(data.record.redos, 1);

  // The panel draws the first inspector made for it.
  auto [panel, ok] = ws->Panel(id);
  ASSERT_TRUE(ok);
  ui.Frame([&](ui::core::Context& c) {
    core::services::Frame f{&c, nullptr, 0, true};
    panel->Draw(f, {0, 0, 300, 200});
  });
  EXPECT_EQ(drawn, 1);

  // Discarding forgets the cached copy and unbinds the document.
  d->Binding.Discard();
  EXPECT_EQ(data.forgotten, std::vector<AssetID>{kRecord});
  // The fake record is still marked dirty here. The document reports clean only because its
  // binding is gone.
  EXPECT_FALSE(bool(d->Binding.Save));
  EXPECT_FALSE(d->Dirty());
  const int reads = data.docs;
  // Called directly on the unbound document: the service is asked again and a new binding is made,
  // which the close below needs.
  ASSERT_TRUE(handlers->OpenData(*d));
  EXPECT_EQ(data.docs, reads + 1);
  // Closing with its changes discarded forgets the copy as well.
  data.record.dirty = true;
  ASSERT_TRUE(docs->CloseAsset(kRecord, true));
  // The second entry comes from closing with discard, which runs the new binding's Discard.
  EXPECT_EQ(data.forgotten, (std::vector<AssetID>{kRecord, kRecord}));
  EXPECT_EQ(docs->AssetDoc(kRecord), nullptr);
}

TEST_F(ShellDocuments, UnreadableDataOpensReadOnlyWithItsReason) {
  FakeData data;
  data.fail = errs::Plain("data/stone.vndata:3:1: unexpected }");
  // A working table callback is supplied on purpose, so the generic panel found below can only
  // come from the load failure.
  start({.Data = &data, .OpenTable = [](AssetID) { return errs::Status{}; }});
  auto [d, err] = open(kRecord, "data/stone.vndata", "data");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_FALSE(d->Caps.Has(docns::CapEditSource));
  EXPECT_EQ(d->Note, "data/stone.vndata:3:1: unexpected }");
  EXPECT_FALSE(bool(d->Binding.Save));
  // A table that does not load opens in the generic panel, not the table panel.
  auto [t, err2] = open(kTable, "data/loot.vntable", "table");
  ASSERT_FALSE(err2) << err2.Text();
  // The table callback opens nothing here, so this panel shows that OpenTable returned early
  // through show.
  EXPECT_TRUE(ws->Has(ext::DocumentPanelID(kTable)));
  EXPECT_FALSE(t->Caps.Has(docns::CapEditSource));

  // Without a data editing service, records and tables open read-only alike.
  DocumentHandlers bare({.Ext = reg.get(), .Workspace = ws.get()});
  docns::AssetDocument plain;
  plain.Asset = kStone;
  plain.Path = "data/other.vndata";
  plain.Caps = docns::Capabilities{19};
  ASSERT_TRUE(bare.OpenData(plain));
  EXPECT_EQ(plain.Note, "data records are read-only: the data editing service is not available");
  // The edit bit 2 is cleared from 19, leaving view and reveal.
  EXPECT_EQ(plain.Caps.Bits, 17);
}

TEST_F(ShellDocuments, TablesOpenInTheTablePanel) {
  FakeData data;
  std::vector<AssetID> tables;
  errs::Error tableErr;
  // The callback reads tableErr by reference, so setting it later makes the next open fail without
  // new handlers.
  start({.Data = &data, .OpenTable = [&](AssetID a) -> errs::Status {
           tables.push_back(a);
           if (tableErr) return std::unexpected(tableErr);
           return {};
         }});
  auto [t, err] = open(kTable, "data/loot.vntable", "table");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(tables, std::vector<AssetID>{kTable});
  // The table panel replaces the generic one, so no document panel may exist for this asset.
  EXPECT_FALSE(ws->Has(ext::DocumentPanelID(kTable)));
  data.table.dirty = true;
  ASSERT_TRUE(ed.SaveAsset(t));
  EXPECT_EQ(data.saves, 1);
  tableErr = errs::Plain("table panel is busy");
  auto [again, err2] = open(kTable, "data/loot.vntable", "table");
  // The busy panel does not fail the open. Its text appears once among the error notices instead.
  EXPECT_FALSE(err2);
  EXPECT_EQ(errors(), std::vector<std::string>{"table panel is busy"});
}

// The throw comes from the data service inside the handler, and the registry turns it into an
// error for the caller and a crash entry for the owner.
TEST_F(ShellDocuments, AThrowingHandlerDisablesTheEditorsHandlers) {
  FakeData data;
  data.throws = true;
  start({.Data = &data});
  auto [d, err] = open(kRecord, "data/stone.vndata", "data");
  EXPECT_EQ(err.Text(), "document handler editor.data panicked: record decoder");
  EXPECT_EQ(crashes, std::vector<std::string>{"extension editor: record decoder"});
  // The handlers are looked for only after Flush, and by then the whole owner's set is gone, not
  // just the one that threw.
  reg->Flush();
  EXPECT_TRUE(docs->Handlers().All().empty());
  data.throws = false;
  // The service works again, yet the owner stays disabled. Loading and binding succeed here, and
  // it is the opener called by show that refuses.
  EXPECT_EQ(handlers->OpenData(*d).error().Text(), "document extension is disabled: record decoder");
  EXPECT_EQ(ed.Fallback->OpenFallback(d).error().Text(), "document extension is disabled: record decoder");
}

TEST_F(ShellDocuments, UnclaimedAssetsOpenTheFallbackPanelWithItsNote) {
  start();
  auto [d, err] = open(kStone, "assets/stone.vnmat", "material");
  ASSERT_FALSE(err) << err.Text();
  // No table row covers the material kind or its extension, so the manager names its own read-only
  // handler.
  EXPECT_EQ(d->Handler, "asset.readonly");
  ASSERT_TRUE(ed.Fallback->OpenFallback(d));
  const std::string id = ext::DocumentPanelID(kStone);
  auto [panel, ok] = ws->Panel(id);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ws->Focused(), id);
  auto& l = ui.Frame([&](ui::core::Context& c) {
    core::services::Frame f{&c, nullptr, 0, true};
    panel->Draw(f, {0, 0, 400, 300});
  });
  const std::string out = ui::uitest::DumpLayer(l, 0);
  EXPECT_NE(out.find("\"material · " + kStone.String() + "\""), std::string::npos) << out;
  // The panel spells out the capabilities, and there is no edit among them.
  EXPECT_NE(out.find("\"View · RevealSource\""), std::string::npos) << out;
  EXPECT_NE(out.find("Read-only asset information."), std::string::npos) << out;
}

TEST_F(ShellDocuments, TheReadOnlyView) {
  start();
  struct Case {
    uint8_t caps;
    // The two cases differ by the reveal bit 16 alone, so it must be what brings the button in.
    bool reveal;
  } cases[] = {{1, false}, {17, true}};
  for (const auto& c : cases) {
    docns::AssetDocument d;
    d.Asset = kStone;
    // The trailing slash checks that the title is still the last path component, rocks.
    d.Path = "assets/rocks/";
    d.Kind = "material";
    d.Note = "made by hand";
    d.Caps = docns::Capabilities{c.caps};
    auto& l = ui.Frame([&](ui::core::Context& ctx) {
      // ReadOnlyView draws into whatever layout is current, so the test has to push a cursor
      // before the call and pop it afterwards.
      ctx.PushCursor({0, 0, 300, ctx.Theme.RowHeight, ctx.Theme.Padding, ctx.Theme.Spacing});
      handlers->ReadOnlyView(d);
      ctx.PopCursor();
    });
    const std::string out = ui::uitest::DumpLayer(l, 0);
    // Offsets in the dumped layer stand for drawing order: title, path, kind with id, then note.
    const size_t title = out.find("\"rocks\""), path = out.find("\"assets/rocks/\""),
                 kind = out.find("\"material · " + kStone.String() + "\""), note = out.find("\"made by hand\"");
    ASSERT_NE(title, std::string::npos) << out;
    EXPECT_LT(title, path);
    EXPECT_LT(path, kind);
    EXPECT_LT(kind, note);
    EXPECT_EQ(out.find("\"Reveal Source\"") != std::string::npos, c.reveal) << out;
  }
}

// The inspector's asset area: a kind with a view (a module's or the shell's own) is drawn
// by it, a data record is left to the inspector's data view, any other known asset shows
// its read-only information, and an asset nobody knows draws nothing.
TEST_F(ShellDocuments, TheInspectorsAssetAreaPicksTheViewByKind) {
  insp_fakes::FakePipeline pipe;
  // kScene is left out on purpose, to be the asset that is unknown to the pipeline.
  pipe.paths = {{"assets/red.png", kStone}, {"data/hero.vndata", kRecord}, {"assets/rock.vnmat", kClip}};
  pipe.entries = {{kStone, {.Kind = "texture", .Name = "red"}},
                  {kRecord, {.Kind = "data", .Name = "hero"}},
                  {kClip, {.Kind = "material", .Name = "rock"}}};
  start();
  EXPECT_FALSE(handlers->AssetView(kStone)) << "no pipeline, nothing is known";
  ed.Pipeline = &pipe;
  std::vector<AssetID> viewed;
  // The only kind with a registered view, so the texture must go there and the material must fall
  // through to its document.
  ed.AssetViews["texture"] = [&](ctxns::Editor&, AssetID id) { viewed.push_back(id); };
  struct areaCase {
    AssetID asset;
    bool drawn;
    const char* text;  // what the area shows; empty: nothing of its own
  };
  // The record and the unknown asset both expect false, but for different reasons: the first is
  // excluded by its kind, the second has no entry.
  const areaCase cases[] = {
      {kStone, true, ""},
      {kRecord, false, ""},
      {kClip, true, "Read-only asset information."},
      {kScene, false, ""},
  };
  for (const auto& c : cases) {
    bool drawn = false;
    auto& l = ui.Frame([&](ui::core::Context& ctx) {
      ctx.PushCursor({0, 0, 300, ctx.Theme.RowHeight, ctx.Theme.Padding, ctx.Theme.Spacing});
      drawn = handlers->AssetView(c.asset);
      ctx.PopCursor();
    });
    EXPECT_EQ(drawn, c.drawn) << c.asset.String();
    const std::string out = ui::uitest::DumpLayer(l, 0);
    // An empty string would be found in any dump, so cases without text of their own skip the
    // search.
    if (*c.text != 0) EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  EXPECT_EQ(viewed, std::vector<AssetID>{kStone}) << "the texture went to its kind's view";
}

}  // namespace
}  // namespace vorn::editor::shell
