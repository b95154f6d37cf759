// A module editor part that registers one of every contribution the registry takes, run
// once well-behaved and once with every callback throwing.
#include <gtest/gtest.h>

#include "vorn/editor/ext/rig_test.hpp"

namespace vorn::editor::ext {
namespace {

using namespace rig;
namespace ctxns = core::context;
namespace docns = core::document;
namespace pv = core::preview;

// The asset the tests open and drop, and also what the module's Playing and Import answer, so a
// default AssetID coming back would show that an answer was lost.
const AssetID kDeskLamp{0xd35c, 0x1a39};

// The test module. Every callback it hands over counts its call in calls and, when
// throws is set, throws afterwards.
struct LampModule {
  bool throws = false;
  int calls = 0;
  struct board : workspace::Panel {
    // A plain pointer back to the module, as in the other nested types and the [this] captures:
    // the module must stay alive and in place for as long as its callbacks can run.
    LampModule* m;
    explicit board(LampModule* m) : m(m) {}
    void Draw(core::services::Frame&, workspace::Rect) override { m->hit(); }
    std::string ID() const override { return "lamps.board"; }
    std::string Title() const override { return "Lamps"; }
  };
  std::shared_ptr<board> panel = std::make_shared<board>(this);

  void hit() {
    // Counts before throwing, so faulting calls are included and the number in the message tells
    // which call it was: the first one after a reset to 0 throws "lamp fault 1".
    ++calls;
    if (throws) throw std::runtime_error("lamp fault " + std::to_string(calls));
  }

  // Overrides two of the virtual methods, and both count. FieldVisible answers false, the opposite
  // of the base class.
  struct custom : inspect::Custom {
    LampModule* m;
    explicit custom(LampModule* m) : m(m) {}
    void Draw(inspect::EditorCtx*, inspect::Nodes, const inspect::Done&) const override { m->hit(); }
    bool FieldVisible(inspect::EditorCtx*, inspect::Nodes, const schema::FieldDescriptor&) const override {
      m->hit();
      return false;
    }
  };
  // Counts in all five methods, although Reach::all calls only four of them; Draw is left out
  // there.
  struct gizmo : Gizmo {
    LampModule* m;
    explicit gizmo(LampModule* m) : m(m) {}
    void Begin(core::gizmo::EditCtx*, Hit) override { m->hit(); }
    void Draw(core::gizmo::DrawCtx*) override { m->hit(); }
    void End(core::gizmo::EditCtx*) override { m->hit(); }
    std::pair<Hit, bool> HitTest(core::gizmo::HitCtx*) override {
      m->hit();
      return {Hit{1, 2}, true};
    }
    void Update(core::gizmo::EditCtx*) override { m->hit(); }
  };
  // Does not call hit(), so it adds nothing to the count; the tests look only at whether it is
  // registered.
  struct generator : core::services::ImageGenerator {
    errs::Result<std::vector<std::vector<uint8_t>>> Generate(const std::function<bool()>&,
                                                            const core::services::ImageGeneration&) override {
      return std::vector<std::vector<uint8_t>>{};
    }
    std::string Name() override { return "lamp painter"; }
  };

  std::shared_ptr<const engine::module::EditorHook> hook() {
    // Registers in sequence and returns the first failing status at once, leaving the later
    // contributions out; a successful Run therefore means that each checked registration was
    // accepted.
    return MakeHook([this](Registry& r) -> errs::Status {
      auto ok = [](const errs::Status& s) { return !s ? s : errs::Status{}; };
      if (auto st = r.Panel({panel, workspace::SlotRight, "", 0, false, ""}); !st) return st;
      if (auto st = r.Inspector("light.Lamp", std::make_shared<custom>(this)); !st) return st;
      if (auto st = r.Gizmo("light.Lamp", std::make_shared<gizmo>(this)); !st) return st;
      if (auto st = r.Bounds("light.Lamp", [this](scene::Scene&, const AssetResolver*, scene::NodeHandle) {
            hit();
            return std::pair<Shape, bool>{Shape{}, true};
          });
          !st)
        return st;
      r.Overlay([this](const OverlayCtx&) { hit(); });
      if (auto st = r.AssetDrop("lamp", schema::SpaceKind::Any,
                                [this](scene::Scene&, scene::NodeHandle, AssetID) { hit(); });
          !st)
        return st;
      auto c = cmd("lamps.toggle", [this] {
        hit();
        return errs::Status{};
      });
      // Enabled and Run count separately, so asking whether the command is available and running
      // it make two calls.
      c.Enabled = [this] {
        hit();
        return true;
      };
      if (auto st = r.Command(c); !st) return st;
      if (auto st = r.ImageGenerator(std::make_shared<generator>()); !st) return st;
      workspace::Preset p;
      p.ID = "lighting";
      if (auto st = r.Workspace(p); !st) return st;
      r.Tick([this] { hit(); });

      docns::Handler h;
      h.ID = "lamps.lamp";
      h.Kinds = {"lamp"};
      h.Caps = docns::CapView;
      // Two levels of callback: the outer function runs when a document is opened and returns the
      // inner one, which runs on each draw of its panel. Each level counts one call.
      h.Open = r.DocumentView([this](AssetDocument&) -> DocumentDraw {
        hit();
        return [this](core::services::Frame&, workspace::Rect) { hit(); };
      });
      if (auto st = r.DocumentHandler(h); !st) return st;
      if (auto st = r.SettingsPage(
              "light",
              [this](Editor&, engine::module::SectionValue&) {
                hit();
                return true;
              },
              {{"", "glow"}});
          !st)
        return st;
      // Besides the drawing callback this yields a command named "vectors.beams", which the tests
      // find among the module's commands and as the switch of the layer.
      if (auto st = r.Vectors("beams", {"", "Beams"}, [this](ctxns::VectorSink&) { hit(); }); !st) return st;
      r.Profiler({"", "Lamps"}, false, [this](Editor&) { hit(); });
      if (auto st = r.AssetInspector("lamp", [this](Editor&, AssetID) { hit(); }); !st) return st;
      // The three functions are Play, Stop and Playing, in that order; Playing names the asset
      // that is being played.
      if (auto st = r.AssetPlayer("lamp", {[this](Editor&, AssetID) {
                                             hit();
                                             return errs::Status{};
                                           },
                                           [this](Editor&) { hit(); },
                                           [this](Editor&) {
                                             hit();
                                             return kDeskLamp;
                                           }});
          !st)
        return st;
      if (auto st = r.CreateAction({.Key = "lamp",
                                    .Name = "Lamp",
                                    .Run =
                                        [this](vorn::core::ids::NodeID) {
                                          hit();
                                          return errs::Status{};
                                        },
                                    .RunInFolder =
                                        [this](std::string_view) {
                                          hit();
                                          return errs::Status{};
                                        }});
          !st)
        return st;
      if (auto st = r.ExternalFileImport({"ies", {".ies"}, [this](std::string_view, std::string_view) {
                                            hit();
                                            return ctxns::ExternalFileImport::Result{kDeskLamp};
                                          }});
          !st)
        return st;
      pv::Handler t;
      t.Version = "lamp.v1";
      // The texture number 42 is looked for again in the test, to show that the surface comes back
      // through the guard unchanged.
      t.Render = [this](const asset::Entry&, int) {
        hit();
        return errs::Result<pv::Surface>(pv::Surface{42, {}});
      };
      return ok(r.Thumbnail("lamp", t));
    });
  }
};

// Every callback the module handed over, reached the way the editor reaches it and held
// where a caller could hold it past the owner's disabling.
struct Reach {
  Rig& g;
  BoundsFunc bounds;
  OverlayFunc overlay;
  DropSetup drop;
  command::Desc command;
  std::function<bool(engine::module::SectionValue&)> page;
  std::function<void(ctxns::VectorSink&)> vectors;
  std::function<void()> profiler, tick;
  ctxns::AssetView view;
  ctxns::AssetPlayer player;
  core::services::CreateAction action;
  ctxns::ExternalFileImport importer;
  pv::Handler thumb;
  docns::Handler handler;
  std::shared_ptr<workspace::Panel> panel;
  std::shared_ptr<const inspect::Custom> custom;

  // Has to be built after the module has run and before it is disabled: afterwards For returns
  // null for the bounds and the thumbnail, which are dereferenced here, and several of the lists
  // read with at(0) are empty.
  explicit Reach(Rig& g) : g(g) {
    const auto lamp = g.id("light.Lamp");
    bounds = *g.shapes.For(lamp);
    overlay = g.shapes.Overlays().at(0).Fn;
    drop = g.templates.DropFor("lamp", schema::SpaceKind::Any, true)->Setup;
    command = g.cmds.Get("lamps.toggle").first;
    page = g.ed.Pages->All().at(0).Draw;
    vectors = g.ed.Vectors.at(0).Draw;
    profiler = g.ed.Profiler->All().at(0).Draw;
    view = g.ed.AssetViews.at("lamp");
    player = g.ed.AssetPlayers.at("lamp");
    action = g.ed.CreateActions->All().at(0);
    importer = g.ed.ExternalFileImports.at(0);
    thumb = *g.previews->For("lamp");
    handler = g.docs->Handlers().All().at(0);
    // Panel and inspector are held by shared_ptr, so both objects survive their removal from the
    // registries and can still be called.
    panel = g.ws->Panel("lamps.board").first;
    custom = g.insp.Custom(lamp).first;
  }

  // Calls each of them once; exceptions that a guard passes on to the editor's own guard
  // are swallowed here as that guard would.
  void all() {
    auto sc = scene::New(g.types);
    // Used for the drop, the panel's Draw and the inspector's Draw, whose guards let the exception
    // through. The other calls are made bare: if one of their guards let a fault out, the test
    // would fail. Only the type that hit() throws is caught.
    auto swallow = [](auto&& fn) {
      try {
        fn();
      } catch (const std::runtime_error&) {
      }
    };
    core::gizmo::EditCtx edit;
    core::gizmo::HitCtx hitCtx;
    (void)bounds(*sc, nullptr, scene::NodeHandle{});
    OverlayCtx oc;
    overlay(oc);
    swallow([&] { drop(*sc, scene::NodeHandle{}, kDeskLamp); });
    (void)command.Enabled();
    (void)command.Run();
    engine::module::SectionValue v;
    (void)page(v);
    ctxns::VectorSink sink;
    vectors(sink);
    profiler();
    // Ticks are run through the registry rather than through a held copy, so this follows whatever
    // the registry still has.
    g.reg->RunTicks();
    view(g.ed, kDeskLamp);
    (void)player.Play(g.ed, kDeskLamp);
    player.Stop(g.ed);
    (void)player.Playing(g.ed);
    (void)action.Run({});
    (void)action.RunInFolder("assets");
    (void)importer.Import("/home/u/desk.ies", "assets");
    (void)thumb.Render(asset::Entry{}, 64);
    AssetDocument d;
    d.Asset = kDeskLamp;
    d.Path = "assets/desk.lamp";
    (void)handler.Open(d);
    core::services::Frame f{&g.ui.Ctx()};
    swallow([&] { panel->Draw(f, {}); });
    swallow([&] { custom->Draw(&g.ed, {}, {}); });
    (void)custom->FieldVisible(&g.ed, {}, g.schemaReg->ByName("light.Lamp")->Fields[0]);
    // The gizmo registry hands out no ownership: a removed gizmo is out of reach.
    if (Gizmo* gizmo = g.gizmos.For(g.id("light.Lamp"))) {
      gizmo->Begin(&edit, {});
      gizmo->Update(&edit);
      gizmo->End(&edit);
      (void)gizmo->HitTest(&hitCtx);
    }
  }
};

// The callbacks Reach::all calls: bounds, overlay, drop, Enabled, Run, page, vectors,
// profiler, tick, view, Play, Stop, Playing, Run, RunInFolder, Import, Render, the
// document's view, the panel, the inspector's Draw and FieldVisible, and four gizmo calls.
constexpr int kReached = 25;

TEST(ExtModule, EveryContributionReachesItsService) {
  Rig g;
  LampModule m;
  ASSERT_TRUE(g.reg->Run("lamps", m.hook()));
  // Points at the registry's own record of what the module contributed, so the panel list read
  // again further down includes the document panel opened in between.
  const Owned* o = g.reg->owned("lamps");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->panels, std::vector<std::string>{"lamps.board"});
  // The module registers only lamps.toggle itself; the second command comes from its vector layer.
  EXPECT_EQ(o->commands, (std::vector<std::string>{"lamps.toggle", "vectors.beams"}));
  EXPECT_EQ(o->documents, std::vector<std::string>{"lamps.lamp"});
  EXPECT_EQ(o->assets, std::vector<std::string>{"lamp"});
  EXPECT_EQ(o->players, std::vector<std::string>{"lamp"});
  EXPECT_EQ(o->createActions, std::vector<std::string>{"lamp"});
  EXPECT_EQ(o->externalImports, std::vector<std::string>{"ies"});
  EXPECT_EQ(o->thumbs, (std::vector<thumbnailRegistration>{{"lamp", ""}}));
  EXPECT_TRUE(o->imageGenerator);
  EXPECT_EQ(g.ws->Presets().at(0).Owner, "lamps");
  EXPECT_EQ(g.shapes.AllBounds().at(0).Owner, "lamps");
  EXPECT_EQ(g.templates.Drops().at(0).Owner, "lamps");
  EXPECT_EQ(g.ed.Pages->All().at(0).Keywords.at(0).En, "glow");
  EXPECT_EQ(g.previews->For("lamp")->Version, "lamp.v1");

  // Opening an asset of the module's kind opens its panel, drawing the module's view.
  auto [doc, err] = g.open(kDeskLamp, "assets/desk.lamp", "lamp");
  ASSERT_FALSE(err) << err.Text();
  const std::string id = DocumentPanelID(kDeskLamp);
  ASSERT_TRUE(g.ws->Has(id));
  EXPECT_EQ(g.ws->Focused(), id);
  // The document panel is booked to the module that draws it, so it can be closed together with
  // the module's other contributions.
  EXPECT_EQ(o->panels, (std::vector<std::string>{"lamps.board", id}));
  // Opening the document has already made a call, so the draw is measured as a difference.
  const int before = m.calls;
  g.draw(id, {0, 0, 300, 200});
  EXPECT_EQ(m.calls, before + 1);

  // Everything runs, answering what the module answers.
  Reach reach(g);
  // Drops the calls made by opening and drawing, so the total can be compared with kReached
  // exactly.
  m.calls = 0;
  reach.all();
  EXPECT_EQ(m.calls, kReached);
  // Checked after the count because these calls raise it further. They show that the guards hand
  // the module's answers on unchanged.
  EXPECT_EQ(reach.player.Playing(g.ed), kDeskLamp);
  EXPECT_EQ(reach.importer.Import("/home/u/desk.ies", "assets").ID, kDeskLamp);
  EXPECT_EQ(reach.thumb.Render(asset::Entry{}, 64)->Texture, 42u);
  EXPECT_TRUE(g.crashes.empty());
  EXPECT_FALSE(g.reg->IsDisabled("lamps"));
}

TEST(ExtModule, AThrowingModuleIsReportedOnceDisabledAndTakenBack) {
  Rig g;
  LampModule m;
  ASSERT_TRUE(g.reg->Run("lamps", m.hook()));
  // Opened while the module still behaves, so that a live document panel exists to be taken away
  // later.
  auto [doc, err] = g.open(kDeskLamp, "assets/desk.lamp", "lamp");
  ASSERT_FALSE(err) << err.Text();
  Reach reach(g);
  // Reset before throwing starts, so the first callback in Reach::all, the bounds, faults as "lamp
  // fault 1"; that text is expected in the crash, the notice and the disabled reasons.
  m.calls = 0;
  m.throws = true;
  reach.all();
  // A fault does not cut off the callbacks that follow it in the same frame; each of the 25 still
  // runs and throws.
  EXPECT_EQ(m.calls, kReached) << "every callback faulted once, in one frame";
  // 25 faults lead to one report, and it carries the first message.
  EXPECT_EQ(g.crashes, std::vector<std::string>{"extension lamps: lamp fault 1"});
  // The checks on disabling and removal come after this call, when no callback of the module is
  // running any more.
  g.reg->Flush();
  EXPECT_EQ(g.reg->Disabled().at("lamps"), "lamp fault 1");
  EXPECT_EQ(g.errorNotices(), std::vector<std::string>{"extension lamps was disabled: lamp fault 1"});

  // Taken back.
  const auto lamp = g.id("light.Lamp");
  EXPECT_FALSE(g.ws->Has("lamps.board"));
  EXPECT_FALSE(g.ws->Has(DocumentPanelID(kDeskLamp)));
  EXPECT_FALSE(g.cmds.Get("lamps.toggle").second);
  EXPECT_FALSE(g.cmds.Get("vectors.beams").second);
  EXPECT_EQ(g.gizmos.For(lamp), nullptr);
  EXPECT_FALSE(g.insp.Custom(lamp).second);
  // The inspector registry hides the entry instead of erasing it and keeps the owner's reason
  // beside the type.
  EXPECT_EQ(g.insp.DisabledReason(lamp), "lamp fault 1");
  EXPECT_EQ(g.shapes.For(lamp), nullptr);
  EXPECT_TRUE(g.shapes.Overlays().empty());
  EXPECT_TRUE(g.templates.Drops().empty());
  EXPECT_TRUE(g.ws->Presets().empty());
  EXPECT_EQ(g.ed.ImageGenerator, nullptr);
  EXPECT_TRUE(g.docs->Handlers().All().empty());
  EXPECT_TRUE(g.ed.AssetViews.empty());
  EXPECT_TRUE(g.ed.AssetPlayers.empty());
  EXPECT_TRUE(g.ed.CreateActions->All().empty());
  EXPECT_TRUE(g.ed.ExternalFileImports.empty());
  EXPECT_EQ(g.previews->For("lamp"), nullptr);
  // Kept, guarded, and the vector layer switched off.
  EXPECT_EQ(g.ed.Pages->All().size(), 1u);
  EXPECT_EQ(g.ed.Vectors.size(), 1u);
  // The layer's entry stays in the list, so its switch has to be off for it not to be drawn.
  EXPECT_FALSE(g.ed.Overlay.On("vectors.beams"));
  EXPECT_EQ(g.ed.Profiler->All().size(), 1u);

  // Nothing of the module runs again, also through what callers still hold, and nothing
  // more is reported.
  const int before = m.calls;
  // The module would still throw, and some of these calls swallow exceptions, so the unchanged
  // call count is what proves that none of its code runs. Three frames also show that a repeated
  // Flush adds no second crash or notice.
  for (int frame = 0; frame < 3; ++frame) {
    reach.all();
    g.reg->Flush();
  }
  EXPECT_EQ(m.calls, before);
  EXPECT_EQ(g.crashes.size(), 1u);
  EXPECT_EQ(g.errorNotices().size(), 1u);
  // The same asset and kind opened earlier with the module's handler; with that handler gone the
  // open must still succeed, through another one.
  auto [again, openErr] = g.open(kDeskLamp, "assets/desk.lamp", "lamp");
  EXPECT_FALSE(openErr) << "the read-only handler answers now";
  EXPECT_EQ(again->Handler, "asset.readonly");
}

}  // namespace
}  // namespace vorn::editor::ext
