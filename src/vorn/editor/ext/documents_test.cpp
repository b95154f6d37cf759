// Document handlers and asset document panels of the extension registry.
#include <gtest/gtest.h>

#include "vorn/editor/ext/rig_test.hpp"

namespace vorn::editor::ext {
namespace {

using namespace rig;
namespace docns = core::document;

const AssetID kLampAsset{0x1111, 0x2222};

// A handler the manager accepts when given an open function; the refusal cases each spoil one part
// of it. Its kind is the one the tests pass when they open the asset.
docns::Handler lampHandler(Opener open) {
  docns::Handler h;
  h.ID = "lights.lamp";
  h.Kinds = {"lamp"};
  h.Icon = "file.lamp";
  h.Caps = docns::CapView;
  h.Open = std::move(open);
  return h;
}

// A panel of the module's own, counting the times its factory made one.
class LampPanel : public StandIn {
 public:
  // The id depends on the asset alone, so two panels made for one asset carry the same id.
  explicit LampPanel(AssetID a) : StandIn("lamp/" + a.String()) {}
};

TEST(ExtDocuments, HandlerRefusalsLeaveNothingBehind) {
  struct Case {
    std::string name;
    std::function<docns::Handler()> make;
    bool noManager;
    std::string want;
  } cases[] = {
      {"no manager", [] { return lampHandler([](AssetDocument&) { return errs::Status{}; }); }, true,
       "editor.panel: document handler needs a document manager module=lights"},
      {"no open", [] { return lampHandler(nullptr); }, false,
       "editor.panel: document handler lights.lamp needs an open function module=lights"},
      {"no view capability",
       [] {
         auto h = lampHandler([](AssetDocument&) { return errs::Status{}; });
         h.Caps = docns::CapEditSource;
         return h;
       },
       false, "document handler requires an ID, a kind or extension, and View capability"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig g;
    // Taken from the editor before the hook runs. The rig's own docs still reaches the manager, so
    // the checks below can look into it.
    if (c.noManager) g.ed.Docs = nullptr;
    auto st = g.reg->Run("lights", MakeHook([&](Registry& r) { return r.DocumentHandler(c.make()); }));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.want);
    EXPECT_TRUE(g.docs->Handlers().All().empty());
    const Owned* o = g.reg->owned("lights");
    // Either the owner has no record at all or its record lists no documents; both mean nothing
    // was left.
    EXPECT_TRUE(o == nullptr || o->documents.empty());
  }
  // A second handler of one id is the manager's refusal, passed on unchanged.
  Rig g;
  auto ok = [](AssetDocument&) { return errs::Status{}; };
  // Registered outside Run, so the owner is "editor", as the last check of this test shows.
  ASSERT_TRUE(g.reg->DocumentHandler(lampHandler(ok)));
  auto again = lampHandler(ok);
  // Another kind, so that the id is the only thing the two handlers share.
  again.Kinds = {"bulb"};
  EXPECT_EQ(g.reg->DocumentHandler(again).error().Text(), "document handler \"lights.lamp\" is already registered");
  // The id appears once: the refused handler was not recorded.
  EXPECT_EQ(g.reg->owned("editor")->documents, std::vector<std::string>{"lights.lamp"});
}

TEST(ExtDocuments, OpeningTwiceFocusesOnePanelAndRunsTheFactoryEachTime) {
  Rig g;
  int made = 0;
  ASSERT_TRUE(g.reg->Run("lights", MakeHook([&](Registry& r) {
                           return r.DocumentHandler(lampHandler(r.DocumentPanelFactory([&](AssetDocument& d) {
                             ++made;
                             return std::make_shared<LampPanel>(d.Asset);
                           })));
                         })));
  const std::string id = "lamp/" + kLampAsset.String();
  for (int i = 0; i < 2; ++i) {
    auto [doc, err] = g.open(kLampAsset, "assets/desk.lamp", "lamp");
    ASSERT_FALSE(err) << err.Text();
    ASSERT_NE(doc, nullptr);
  }
  // The opener learns the id only from a finished panel, so the second opening makes one too,
  // finds the id registered and drops it.
  EXPECT_EQ(made, 2);
  ASSERT_TRUE(g.ws->Has(id));
  EXPECT_EQ(g.ws->Focused(), id);
  EXPECT_TRUE(g.ws->Visible(id));
  // Centre slot, order 500, hidden from the Window menu, with the document's icon.
  auto panels = g.ws->sorted();
  auto it = std::find_if(panels.begin(), panels.end(), [&](const workspace::Desc& d) { return d.Panel->ID() == id; });
  ASSERT_NE(it, panels.end());
  EXPECT_EQ(it->Slot, workspace::SlotCenter);
  EXPECT_EQ(it->Order, 500);
  EXPECT_TRUE(it->Hidden);
  EXPECT_EQ(it->Icon, "file.lamp");
  EXPECT_EQ(g.reg->owned("lights")->panels, std::vector<std::string>{id});
  // The factory's panel is registered behind the owner's guard.
  // (The guard names the panel's id as its scope; the bare panel names none.)
  EXPECT_EQ(g.ws->Panel(id).first->Scope(), id);

  // Closing has to clear both the workspace and the owner's list, or the owner would still claim a
  // panel that is gone.
  g.reg->ClosePanel(id);
  EXPECT_FALSE(g.ws->Has(id));
  EXPECT_TRUE(g.reg->owned("lights")->panels.empty());
}

TEST(ExtDocuments, OpenersRefuseWithoutWorkspaceOrPanel) {
  Rig g;
  // The openers are called directly with a bare document, without the manager.
  AssetDocument d;
  d.Asset = kLampAsset;
  EXPECT_EQ(g.reg->DocumentPanelFactory(nullptr)(d).error().Text(), "document panel requires a workspace and factory");
  EXPECT_EQ(g.reg->DocumentPanelFactory([](AssetDocument&) { return std::shared_ptr<workspace::Panel>(); })(d)
                .error()
                .Text(),
            "document panel factory returned no panel");
  // This registry has an editor but no workspace, so a valid factory meets the same refusal as a
  // missing one above.
  Registry bare(Deps{&g.ed});
  EXPECT_EQ(bare.DocumentInspector()(d).error().Text(), "document panel requires a workspace and factory");
}

TEST(ExtDocuments, AThrowingOpenDisablesItsOwnerAndItsOpenersRefuse) {
  Rig g;
  Opener opener;
  int opens = 0;
  ASSERT_TRUE(g.reg->Run("lights", MakeHook([&](Registry& r) {
                           // Carried out of the hook; it keeps the owner it was made under, so it
                           // can be tried after that owner is disabled.
                           opener = r.DocumentInspector();
                           return r.DocumentHandler(lampHandler([&](AssetDocument&) -> errs::Status {
                             ++opens;
                             throw std::runtime_error("no bulb");
                           }));
                         })));
  // A copy taken before the failure stands for a handler that was already resolved when its owner
  // went.
  const docns::Handler held = g.docs->Handlers().All().at(0);
  auto [doc, err] = g.open(kLampAsset, "assets/desk.lamp", "lamp");
  EXPECT_EQ(err.Text(), "document handler lights.lamp panicked: no bulb");
  EXPECT_EQ(g.crashes, std::vector<std::string>{"extension lights: no bulb"});
  // The handler list is checked after Flush, while the refusals that follow come from the disabled
  // check inside the wrapped functions.
  g.reg->Flush();
  EXPECT_TRUE(g.docs->Handlers().All().empty());
  // The failed open still hands back the document, which the calls below reuse.
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(opener(*doc).error().Text(), "document extension is disabled: no bulb");
  // A handler resolved before the owner went still opens nothing.
  EXPECT_EQ(held.Open(*doc).error().Text(), "document extension is disabled: no bulb");
  // The refusal comes before the module's function is reached, so it neither runs again nor causes
  // a second crash notice.
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(g.crashes.size(), 1u);
}

TEST(ExtDocuments, PanelTitles) {
  // Between them the cases take each return of DocumentTitle: an empty path, only slashes, and a
  // last segment with or without a slash before it.
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {{"", "."}, {"assets/lamps/", "lamps"}, {"///", "/"}, {"assets/desk.lamp", "desk.lamp"}, {"desk", "desk"}};
  for (const auto& c : cases) EXPECT_EQ(DocumentTitle(c.path), c.title) << c.path;
}

// The generic panel over a document with a binding that counts what it is asked.
struct PanelRig {
  Rig g;
  AssetDocument* doc = nullptr;
  int saves = 0, undos = 0, redos = 0;
  // The binding reads both flags at the moment it is called, so a test can flip them after opening
  // the document.
  bool dirty = false, saveFails = false;
  std::string id = DocumentPanelID(kLampAsset);

  // Returns nothing because the ASSERT macros need a void function. A failed one leaves only this
  // helper, not the test that called it.
  void openWith(docns::Capabilities caps, DocumentViewFunc view = {}) {
    ASSERT_TRUE(g.reg->Run("lights", MakeHook([&](Registry& r) {
                             auto h = lampHandler(view ? r.DocumentView(view) : r.DocumentInspector());
                             h.Caps = caps;
                             return r.DocumentHandler(h);
                           })));
    auto [d, err] = g.open(kLampAsset, "assets/desk.lamp", "lamp");
    ASSERT_FALSE(err) << err.Text();
    doc = d;
    // The binding is attached after the open and captures this, so the rig must not move while the
    // document lives.
    doc->Binding.Dirty = [this] { return dirty; };
    doc->Binding.Save = [this]() -> errs::Status {
      ++saves;
      // Returns before dirty is cleared, so the document still has unsaved changes after a failed
      // save.
      if (saveFails) return std::unexpected(errs::Plain("disk full"));
      dirty = false;
      return {};
    };
    doc->Binding.Undo = [this] {
      ++undos;
      return errs::Status{};
    };
    doc->Binding.Redo = [this] {
      ++redos;
      return errs::Status{};
    };
  }
  // Clicks the n-th button of the row in a panel of width w.
  void clickButton(int n, float w) {
    const auto& th = g.ui.Ctx().Theme;
    const float cw = w - 2 * th.Padding;
    const float bw = std::min(100.0f, (cw - 8) / 3);
    const float y = th.Padding + th.RowHeight + th.Spacing;
    // Aims 3 pixels inside the button's right edge, so a row that is too wide for the panel would
    // put the last click outside the clip.
    g.ui.Click(th.Padding + float(n) * (bw + 4) + bw - 3, y + 3);
    // The panel is drawn at the origin, so click positions and panel positions agree; the button
    // reacts during this draw.
    g.draw(id, {0, 0, w, 300});
  }
  // The pointer is good only as long as the workspace holds the panel, so tests fetch it anew for
  // each close.
  workspace::Panel* closer() {
    workspace::Panel* p = g.ws->Panel(id).first.get();
    EXPECT_TRUE(p->ClosesItself());
    return p;
  }
};
struct GenericPanel : ::testing::Test, PanelRig {};

TEST_F(GenericPanel, IdentityFollowsTheDocument) {
  // The bits are joined as int, hence the cast back to the byte that Capabilities takes.
  openWith(docns::Capabilities{uint8_t(docns::CapView.Bits | docns::CapEditSource.Bits)});
  auto panel = g.ws->Panel(id).first;
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->Title(), "desk.lamp");
  EXPECT_EQ(panel->Scope(), "lights.lamp");
  EXPECT_EQ(panel->Icon(), "file.lamp");
  EXPECT_EQ(panel->EditedDocument(), doc);
  EXPECT_FALSE(panel->Dirty());
  // Only the flag changes; the panel asks the document each time and keeps no copy.
  dirty = true;
  EXPECT_TRUE(panel->Dirty());
}

TEST_F(GenericPanel, ButtonsActOnTheDocumentAndFitANarrowPanel) {
  openWith(docns::Capabilities{uint8_t(docns::CapView.Bits | docns::CapEditSource.Bits)});
  dirty = true;
  // At 600 the buttons have their full width of 100; at 200 they shrink to 64 or less.
  for (float w : {600.0f, 200.0f}) {
    SCOPED_TRACE(w);
    // The counters run on from one width to the next, so each pass compares with its own start.
    const int s = saves, u = undos, r = redos;
    clickButton(2, w);
    EXPECT_EQ(redos, r + 1);
    clickButton(1, w);
    EXPECT_EQ(undos, u + 1);
    // The save in the pass before left the document clean.
    dirty = true;
    clickButton(0, w);
    EXPECT_EQ(saves, s + 1);
  }
  // A failing save is an error notice; the panel stays.
  saveFails = dirty = true;
  clickButton(0, 200);
  EXPECT_EQ(g.errorNotices(), std::vector<std::string>{"disk full"});
  EXPECT_TRUE(g.ws->Has(id));
}

TEST_F(GenericPanel, AViewOnlyDocumentShowsTheFallbackWithoutButtons) {
  struct Case {
    docns::Capabilities caps;
    bool reveal;
  } cases[] = {{docns::CapView, false},
               {docns::Capabilities{uint8_t(docns::CapView.Bits | docns::CapRevealSource.Bits)}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reveal);
    // A rig for each case, because a second handler with the same id would be refused in the first
    // one.
    PanelRig t;
    t.openWith(c.caps);
    t.doc->Note = "lamps glow";
    std::string revealed;
    struct revealLinks final : vorn::editor::core::services::PanelLinks {
      explicit revealLinks(std::string& out) : out(out) {}
      void RevealPath(std::string_view p) override { out = p; }
      std::string& out;
    };
    t.g.ed.Links = std::make_shared<revealLinks>(revealed);
    const std::string out = t.g.draw(t.id, {0, 0, 400, 300});
    // Searching with the quotes matches a whole label; the long fallback text further down is
    // matched by its beginning, so without them.
    EXPECT_NE(out.find("\"assets/desk.lamp\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"lamps glow\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"lamp · " + kLampAsset.String() + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("Read-only asset information."), std::string::npos) << out;
    EXPECT_EQ(out.find("\"Save\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"Reveal Source\"") != std::string::npos, c.reveal) << out;
  }
}

TEST_F(GenericPanel, TheModulesViewOrTheKindsAssetViewDrawsTheBody) {
  workspace::Rect seen{};
  // The inner function writes to seen on each draw, so seen has to outlive the panel's draws.
  openWith(docns::CapView, [&](AssetDocument&) -> DocumentDraw {
    return [&](core::services::Frame&, workspace::Rect r) { seen = r; };
  });
  // Drawn away from the origin, so a body placed without the panel's own offset would fail.
  g.draw(id, {10, 20, 300, 200});
  const auto& th = g.ui.Ctx().Theme;
  // Below the path label, inset by the padding, down to the panel's bottom edge.
  EXPECT_EQ(seen.X, 10 + th.Padding);
  // A document that can only be viewed has no button row, so the body follows the path label
  // directly.
  EXPECT_EQ(seen.Y, 20 + th.Padding + th.RowHeight + th.Spacing);
  EXPECT_EQ(seen.W, 300 - 2 * th.Padding);
  // The panel's bottom edge, 20 + 200.
  EXPECT_EQ(seen.Y + seen.H, 220);

  // Without a view of the module, an asset view for the kind draws the selected asset.
  PanelRig t;
  AssetID shown{};
  t.g.ed.AssetViews["lamp"] = [&](Editor&, AssetID a) { shown = a; };
  t.openWith(docns::CapView);
  t.g.draw(t.id, {0, 0, 300, 200});
  EXPECT_EQ(shown, kLampAsset);
}

TEST_F(GenericPanel, ClosingADirtyDocumentAsksFirst) {
  openWith(docns::Capabilities{uint8_t(docns::CapView.Bits | docns::CapEditSource.Bits)});
  AssetID stopped{};
  // Stop and Playing are given, and Playing names the lamp asset, so closing the document has to
  // call Stop.
  g.ed.AssetPlayers["lamp"] = {nullptr, [&](Editor&) { stopped = kLampAsset; }, [](Editor&) { return kLampAsset; }};
  dirty = true;
  // Each call makes a new question and takes it off the editor, so a count of one covers this
  // request alone.
  auto ask = [&] {
    closer()->RequestClose();
    auto qs = g.ed.TakeQuestions();
    EXPECT_EQ(qs.size(), 1u);
    return qs.empty() ? core::context::Question{} : qs[0];
  };
  auto q = ask();
  EXPECT_EQ(q.Title, "Unsaved asset changes");
  EXPECT_EQ(q.Message, "Save changes to assets/desk.lamp before closing?");
  EXPECT_EQ(q.Buttons, (std::vector<std::string>{"Save", "Discard changes", "Cancel"}));
  // Cancel, the third button: nothing is saved and nothing closes.
  q.Then(2);
  EXPECT_TRUE(g.ws->Has(id));
  saveFails = true;
  // Save is chosen but fails, so the panel and the document both stay and the error becomes a
  // notice.
  ask().Then(0);
  EXPECT_TRUE(g.ws->Has(id));
  EXPECT_EQ(g.errorNotices(), std::vector<std::string>{"disk full"});
  EXPECT_EQ(g.docs->AssetDoc(kLampAsset), doc);
  saveFails = false;
  ask().Then(0);
  // One failed and one successful save; cancelling added none.
  EXPECT_EQ(saves, 2);
  EXPECT_FALSE(g.ws->Has(id));
  EXPECT_EQ(g.docs->AssetDoc(kLampAsset), nullptr);
  EXPECT_EQ(stopped, kLampAsset) << "the kind's player was playing the closed asset";
}

TEST_F(GenericPanel, DiscardingClosesWithoutSavingAndACleanDocumentClosesAtOnce) {
  openWith(docns::Capabilities{uint8_t(docns::CapView.Bits | docns::CapEditSource.Bits)});
  bool discarded = false;
  // Shows that the discard choice reaches the document's binding through CloseAsset.
  doc->Binding.Discard = [&] { discarded = true; };
  dirty = true;
  closer()->RequestClose();
  auto qs = g.ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  qs[0].Then(1);
  EXPECT_TRUE(discarded);
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(g.ws->Has(id));

  // Opened again: a new panel; clean, it closes without a question.
  auto [d, err] = g.open(kLampAsset, "assets/desk.lamp", "lamp");
  ASSERT_FALSE(err);
  ASSERT_TRUE(g.ws->Has(id));
  closer()->RequestClose();
  EXPECT_TRUE(g.ed.TakeQuestions().empty());
  EXPECT_FALSE(g.ws->Has(id));
}

TEST_F(GenericPanel, TheQuestionAndTheFallbackSpeakRussian) {
  auto& bundle = i18n::Default();
  // The default bundle is shared by the whole process, so the language is put back on each way
  // out, a failed ASSERT included.
  struct restore {
    i18n::Bundle& b;
    std::string lang;
    ~restore() { b.SetLanguage(lang); }
  } back{bundle, bundle.Language()};
  // Set before the question and the draw, since the texts are translated when they are asked for.
  bundle.SetLanguage("ru");
  openWith(docns::Capabilities{uint8_t(docns::CapView.Bits | docns::CapRevealSource.Bits)});
  dirty = true;
  closer()->RequestClose();
  auto qs = g.ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Title, "Несохранённые изменения ассета");
  EXPECT_EQ(qs[0].Message, "Сохранить изменения в assets/desk.lamp перед закрытием?");
  EXPECT_EQ(qs[0].Buttons, (std::vector<std::string>{"Сохранить", "Отбросить изменения", "Отмена"}));
  // Drawn while the question is still unanswered; asking does not close the panel.
  const std::string out = g.draw(id, {0, 0, 400, 300});
  EXPECT_NE(out.find("\"Показать исходный файл\""), std::string::npos) << out;
}

TEST_F(GenericPanel, AnAnswerAfterThePanelWentDoesNothing) {
  openWith(docns::Capabilities{uint8_t(docns::CapView.Bits | docns::CapEditSource.Bits)});
  dirty = true;
  closer()->RequestClose();
  auto qs = g.ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  // Disabling the owner and flushing removes the panel, and with it the object that the question's
  // callback holds only weakly.
  g.reg->Disable("lights", "gone");
  g.reg->Flush();
  EXPECT_FALSE(g.ws->Has(id));
  // The weak pointer can no longer be locked, so choosing Save returns before it reaches the
  // document.
  qs[0].Then(0);
  EXPECT_EQ(saves, 0);
}

}  // namespace
}  // namespace vorn::editor::ext
