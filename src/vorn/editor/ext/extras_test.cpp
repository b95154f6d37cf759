// Settings pages, vector layers, profiler sections, asset views and players, create
// actions, outside-file importers and thumbnail handlers of the extension registry.
#include <gtest/gtest.h>

#include "vorn/editor/ext/rig_test.hpp"

namespace vorn::editor::ext {
namespace {

using namespace rig;
namespace ctxns = core::context;
namespace pv = core::preview;

// The importer does nothing and returns an empty result. It serves the tests that stop at
// registration and never call it.
ctxns::ExternalFileImport importOf(std::string key, std::vector<std::string> exts) {
  return {std::move(key), std::move(exts),
          [](std::string_view, std::string_view) { return ctxns::ExternalFileImport::Result{}; }};
}

// A handler the service accepts as it is. The version is needed for that; the component is left
// empty for a handler found by kind and set for one found as a preset.
pv::Handler thumbOf(std::string component = {}) {
  pv::Handler h;
  h.Component = std::move(component);
  h.Version = "v1";
  h.Build = [](pv::Card&) { return pv::Built{true, {}}; };
  h.Render = [](const asset::Entry&, int) { return errs::Result<pv::Surface>(pv::Surface{}); };
  return h;
}

// Runs each refused call inside a hook of "lights", where the refusal also becomes the hook's
// failure. One run thus checks the message and that earlier registrations of the same hook are
// taken back.
TEST(ExtExtras, RegistrationsCheckTheirInputAndStoreNothingWhenRefused) {
  auto draw = [](Editor&, engine::module::SectionValue&) { return false; };
  auto vec = [](ctxns::VectorSink&) {};
  auto view = [](Editor&, AssetID) {};
  auto noop = [](Editor&) {};
  auto play = [](Editor&, AssetID) { return errs::Status{}; };
  auto playing = [](Editor&) { return AssetID{}; };
  auto run = [](vorn::core::ids::NodeID) { return errs::Status{}; };
  struct Case {
    std::string name;
    // The status returned here is what the hook returns, so each case must end with the call that
    // is refused.
    std::function<errs::Status(Registry&)> call;
    std::string want;
  } cases[] = {
      {"page without draw", [](Registry& r) { return r.SettingsPage("light", nullptr, {}); },
       "editor.panel: settings page needs a draw function module=lights"},
      {"page of no section", [&](Registry& r) { return r.SettingsPage("sky", draw, {}); },
       "editor.panel: settings page sky has no project section module=lights"},
      {"second page",
       [&](Registry& r) {
         // The first call has to succeed; otherwise the second would be refused for some other
         // reason than the duplicate.
         EXPECT_TRUE(r.SettingsPage("light", draw, {}));
         return r.SettingsPage("light", draw, {});
       },
       "editor.panel: settings page light is already registered module=lights"},
      {"vectors without id", [&](Registry& r) { return r.Vectors("", {"", "Beams"}, vec); },
       "editor.panel: vector layer needs an id and a draw function module=lights"},
      {"vectors without draw", [](Registry& r) { return r.Vectors("beams", {"", "Beams"}, nullptr); },
       "editor.panel: vector layer needs an id and a draw function module=lights"},
      {"second vectors",
       [&](Registry& r) {
         // Succeeds and also registers the command vectors.beams, which gives the last check of
         // the loop something that must have been removed again.
         EXPECT_TRUE(r.Vectors("beams", {"", "Beams"}, vec));
         return r.Vectors("beams", {"", "Beams"}, vec);
       },
       "editor.panel: vector layer beams is already registered module=lights"},
      {"view without kind", [&](Registry& r) { return r.AssetInspector("", view); },
       "editor.panel: asset inspector needs an artifact kind and a draw function module=lights"},
      {"second view",
       [&](Registry& r) {
         // Leaves a view behind for "lamp", so the check that the views are empty covers the
         // take-back and not just the refusal.
         EXPECT_TRUE(r.AssetInspector("lamp", view));
         return r.AssetInspector("lamp", view);
       },
       "editor.panel: asset inspector for lamp is already registered module=lights"},
      {"player without Stop", [&](Registry& r) { return r.AssetPlayer("lamp", {play, nullptr, playing}); },
       "editor.panel: asset player needs a kind and Play, Stop and Playing functions module=lights"},
      {"second player",
       [&](Registry& r) {
         // Complete, unlike the player without Stop above, so only the kind can be the reason for
         // the second refusal.
         EXPECT_TRUE(r.AssetPlayer("lamp", {play, noop, playing}));
         return r.AssetPlayer("lamp", {play, noop, playing});
       },
       "editor.panel: asset player for lamp is already registered module=lights"},
      {"action without name", [&](Registry& r) { return r.CreateAction({.Key = "lamp", .Run = run}); },
       "editor.panel: create action needs key, name and handler"},
      {"action without run", [](Registry& r) { return r.CreateAction({.Key = "lamp", .Name = "Lamp"}); },
       "editor.panel: create action needs key, name and handler"},
      {"second action",
       [&](Registry& r) {
         // The second action has another name but the same key, which shows that the key alone
         // decides.
         EXPECT_TRUE(r.CreateAction({.Key = "lamp", .Name = "Lamp", .Run = run}));
         return r.CreateAction({.Key = "lamp", .Name = "Other", .Run = run});
       },
       "editor.panel: duplicate create action lamp"},
      {"import without extensions", [](Registry& r) { return r.ExternalFileImport(importOf("ies", {})); },
       "editor.panel: external file import needs a key, extensions and handler"},
      {"thumbnail without version",
       [](Registry& r) {
         // Only the version is missing. This refusal comes from the preview service and not from
         // the registry, which is why its text has no editor.panel code.
         auto h = thumbOf();
         h.Version.clear();
         return r.Thumbnail("lamp", h);
       },
       "invalid thumbnail handler"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, because the refused call disables "lights" and would colour the
    // cases that follow.
    Rig g;
    auto st = g.reg->Run("lights", MakeHook([&](Registry& r) { return c.call(r); }));
    ASSERT_FALSE(st);
    // Where a message ends in module=lights, it also shows that the owner was the running hook and
    // not the default "editor".
    EXPECT_EQ(st.error().Text(), c.want);
    // What a refused call would have added is not there; what went before was taken back.
    EXPECT_TRUE(g.ed.AssetViews.empty());
    EXPECT_TRUE(g.ed.AssetPlayers.empty());
    EXPECT_TRUE(g.ed.CreateActions->All().empty());
    EXPECT_TRUE(g.ed.ExternalFileImports.empty());
    EXPECT_EQ(g.previews->Count(), 0u);
    // A layer and its toggle command are registered together, so the command must be gone even in
    // the case where the first layer was accepted.
    EXPECT_FALSE(g.cmds.Get("vectors.beams").second);
  }
}

// Most cases use a free key so that the extension is at fault. The last does the reverse: .x is
// free and only the key collides.
TEST(ExtExtras, OutsideFileExtensions) {
  struct Case {
    std::vector<std::string> exts;
    std::string key, want;
  } cases[] = {
      {{"."}, "ies", "invalid external file extension ."},
      {{"ies"}, "ies", "invalid external file extension ies"},
      {{".a/b"}, "ies", "invalid external file extension .a/b"},
      {{".a\\b"}, "ies", "invalid external file extension .a\\b"},
      {{".iesx", ".IESX"}, "ies", "duplicate external file extension .IESX"},
      {{".Ldt"}, "ldt", "external file extension is already registered .Ldt"},
      {{".x"}, "photometry", "duplicate external file import photometry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Rig g;
    // Gives every case the same importer to collide with. The .Ldt case differs from its .ldt only
    // in letter case.
    ASSERT_TRUE(g.reg->ExternalFileImport(importOf("photometry", {".ies", ".ldt"})));
    EXPECT_EQ(g.reg->ExternalFileImport(importOf(c.key, c.exts)).error().Text(), "editor.panel: " + c.want);
    // The one entry is the importer registered above; the refused one was not added.
    EXPECT_EQ(g.ed.ExternalFileImports.size(), 1u);
  }
}

TEST(ExtExtras, AnImporterWritesOnlyIntoTheProject) {
  Rig g;
  int calls = 0;
  AssetID made{7, 7};
  ASSERT_TRUE(g.reg->Run("lights", MakeHook([&](Registry& r) {
                           return r.ExternalFileImport({"ies", {".ies"}, [&](std::string_view, std::string_view) {
                                                          // Counts the calls that get past the folder check,
                                                          // so the test can tell a refusal before the import
                                                          // from one made afterwards.
                                                          ++calls;
                                                          return ctxns::ExternalFileImport::Result{made};
                                                        }});
                         })));
  const auto& imp = g.ed.ExternalFileImports.at(0).Import;
  // Three ways out of the project: an absolute path, a leading parent step, and one that appears
  // only after cleaning, where "assets/../../up" becomes "../up".
  for (const char* folder : {"/etc", "../elsewhere", "assets/../../up"}) {
    auto r = imp("/home/u/lamp.ies", folder);
    EXPECT_EQ(r.Err.Text(), "editor.panel: import folder " + std::string(folder) + " is outside the project");
  }
  // The folder is checked before the importer runs, so nothing can have been written by the time
  // the refusal is returned.
  EXPECT_EQ(calls, 0);
  // The source file may lie anywhere, here under an absolute path; only the destination is held to
  // the project.
  EXPECT_EQ(imp("/home/u/lamp.ies", "assets/lamps").ID, made);
}

TEST(ExtExtras, GuardedCallbacksGiveNeutralResultsAndQueueTheOwner) {
  Rig g;
  // The callbacks below return non-neutral values after this call, such as true or a nonzero ID. A
  // neutral result can therefore come only from the guard.
  auto boom = [] { throw std::runtime_error("boom"); };
  ASSERT_TRUE(g.reg->Run("lights", MakeHook([&](Registry& r) -> errs::Status {
                           if (auto st = r.SettingsPage("light", [&](Editor&, engine::module::SectionValue&) -> bool { boom(); return true; }, {}); !st)
                             return st;
                           if (auto st = r.AssetPlayer("lamp", {[&](Editor&, AssetID) -> errs::Status { boom(); return {}; },
                                                                [&](Editor&) { boom(); },
                                                                [&](Editor&) -> AssetID { boom(); return AssetID{1, 1}; }});
                               !st)
                             return st;
                           if (auto st = r.CreateAction({.Key = "lamp", .Name = "Lamp", .Run = [&](vorn::core::ids::NodeID) -> errs::Status { boom(); return {}; }}); !st)
                             return st;
                           return r.ExternalFileImport({"ies", {".ies"}, [&](std::string_view, std::string_view) {
                                                          boom();
                                                          return ctxns::ExternalFileImport::Result{AssetID{1, 1}};
                                                        }});
                         })));
  engine::module::SectionValue v;
  // The page's function would return true after the throw, but the guard reports no change.
  EXPECT_FALSE(g.ed.Pages->All().at(0).Draw(v));
  // Title and order come from the project section "light", since the registration passes neither
  // of them.
  EXPECT_EQ(g.ed.Pages->All().at(0).Title, "Lighting");
  EXPECT_EQ(g.ed.Pages->All().at(0).Order, 7);
  auto& player = g.ed.AssetPlayers.at("lamp");
  // Success, although Play threw: the guard returns its default status, and the fault is visible
  // only in the queue.
  EXPECT_TRUE(player.Play(g.ed, AssetID{1, 1}));
  EXPECT_TRUE(player.Playing(g.ed).IsZero());
  EXPECT_TRUE(g.ed.CreateActions->All().at(0).Run({}));
  auto r = g.ed.ExternalFileImports.at(0).Import("/tmp/a.ies", "assets");
  EXPECT_TRUE(r.ID.IsZero());
  EXPECT_FALSE(r.Pending);
  // Says "failed" and not "is disabled": the owner already has requests waiting, but it counts as
  // disabled only after the flush.
  EXPECT_EQ(r.Err.Text(), "editor.panel: external file import failed in extension lights");
  // One request each from the page, Play, Playing, the create action and the import. Stop is not
  // called in this test.
  EXPECT_EQ(g.reg->Pending(), 5u);
  // Five faults of one owner give one crash report.
  EXPECT_EQ(g.crashes, std::vector<std::string>{"extension lights: boom"});
  g.reg->Flush();
  EXPECT_TRUE(g.reg->IsDisabled("lights"));
  // Settings pages stay, drawn by nobody: their guard runs nothing for a disabled owner.
  EXPECT_EQ(g.ed.Pages->All().size(), 1u);
  // Players are recorded for their owner, so unlike the settings page they are removed by the
  // flush.
  EXPECT_TRUE(g.ed.AssetPlayers.empty());
}

TEST(ExtExtras, VectorLayersAndTheirToggle) {
  int drawn = 0;
  auto vec = [&](ctxns::VectorSink&) { ++drawn; };
  {
    // Without a command registry the layer is stored but off, so never drawn.
    Rig g;
    // Built with an editor but no command registry, which is the branch where no toggle can be
    // made.
    Registry bare(Deps{&g.ed});
    ASSERT_TRUE(bare.Vectors("beams", {"", "Beams"}, vec));
    EXPECT_EQ(g.ed.Vectors.size(), 1u);
    EXPECT_FALSE(g.ed.Overlay.On("vectors.beams"));
  }
  Rig g;
  ASSERT_TRUE(g.reg->Run("lights", MakeHook([&](Registry& r) -> errs::Status {
                           if (auto st = r.Vectors("beams", {"editor.lights.beams", "Beams"}, vec); !st) return st;
                           return r.Vectors("cones", {"", "Cones"}, vec);
                         })));
  auto [beams, ok] = g.cmds.Get("vectors.beams");
  ASSERT_TRUE(ok);
  // The order is 200 plus the number of layers including the new one, so beams gets 201 and cones
  // 202.
  EXPECT_EQ(beams.Order, 201);
  EXPECT_EQ(beams.Category, "Vectors");
  EXPECT_EQ(beams.Label(), "Beams");
  EXPECT_EQ(g.cmds.Get("vectors.cones").first.Order, 202);
  // A layer is switched on when it is registered, so the first run of its command turns it off.
  EXPECT_TRUE(g.ed.Overlay.On("vectors.beams"));
  EXPECT_TRUE(beams.Checked());
  ASSERT_TRUE(g.cmds.Run("vectors.beams"));
  EXPECT_FALSE(g.ed.Overlay.On("vectors.beams"));

  // A layer whose command cannot be registered is taken back whole.
  ASSERT_TRUE(g.cmds.Register(cmd("vectors.rays", [] { return errs::Status{}; })));
  EXPECT_FALSE(g.reg->Vectors("rays", {"", "Rays"}, vec));
  // Only beams and cones are left. The switch for rays was turned on before its command was
  // refused, so it has to be off again too.
  EXPECT_EQ(g.ed.Vectors.size(), 2u);
  EXPECT_FALSE(g.ed.Overlay.On("vectors.rays"));
}

TEST(ExtExtras, AThrowingAssetViewLeavesTheUIStacksAsTheyWere) {
  Rig g;
  ASSERT_TRUE(g.reg->Run("lights", MakeHook([](Registry& r) {
                           return r.AssetInspector("lamp", [](Editor& e, AssetID) {
                             auto& c = *e.UI;
                             // Four pushes on the ID, cursor and clip stacks and no pop, as a view
                             // leaves them when it fails inside nested layout.
                             c.PushID("outer");
                             c.PushCursor({1, 2, 3, 4, 5, 6});
                             c.PushClip({0, 0, 10, 10});
                             c.PushID("inner");
                             throw std::runtime_error("mid layout");
                           });
                         })));
  uint64_t before = 0, after = 0;
  g.ui.Frame([&](ui::core::Context& c) {
    // An ID depends on the stack it is made under. If "outer" and "inner" were still there after
    // the view, the same name would give another value.
    before = c.ID("probe");
    // Covers the cursor stack in the same way: the cursor pushed by the view must not be the
    // current one afterwards.
    const float y = c.Cursor().Y;
    g.ed.AssetViews.at("lamp")(g.ed, AssetID{1, 2});
    after = c.ID("probe");
    EXPECT_EQ(c.Cursor().Y, y);
  });
  EXPECT_EQ(before, after);
  // Restoring the stacks does not hide the fault; the owner is still queued for disabling.
  EXPECT_EQ(g.reg->Pending(), 1u);
}

TEST(ExtExtras, ThumbnailGuards) {
  Rig g;
  ASSERT_TRUE(g.reg->Run("lights", MakeHook([](Registry& r) -> errs::Status {
                           auto h = thumbOf();
                           // All three functions throw, because they do not cost the same: a
                           // failed render queues the owner, while a failed card or hover preview
                           // does not.
                           h.Render = [](const asset::Entry&, int) -> errs::Result<pv::Surface> {
                             throw std::runtime_error("no gpu");
                           };
                           h.Build = [](pv::Card&) -> pv::Built { throw std::runtime_error("no font"); };
                           h.Motion = [](pv::Card&) -> errs::Result<pv::Motion> { throw std::runtime_error("no frames"); };
                           if (auto st = r.Thumbnail("lamp", h); !st) return st;
                           // Registered by component, so the flush has to clear a second kind of
                           // entry, the one found through Preset.
                           return r.Thumbnail("preset", thumbOf("light.Lamp"));
                         })));
  const pv::Handler* h = g.previews->For("lamp");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Version, "v1") << "the module's version goes to the service unchanged";
  pv::Card card;
  auto built = h->Build(card);
  // Handled together with an error means that the card was claimed and failed, not that nobody
  // wanted it.
  EXPECT_TRUE(built.Handled);
  EXPECT_EQ(built.Err.Text(), "lights preview: no font");
  EXPECT_EQ(h->Motion(card).error().Text(), "lights hover preview: no frames");
  EXPECT_EQ(g.reg->Pending(), 0u) << "a card that fails costs only that card";
  // The text has the kind in front and not the owner, unlike the two card messages above.
  EXPECT_EQ(h->Render(asset::Entry{}, 128).error().Text(), "thumbnail lamp: no gpu");
  EXPECT_EQ(g.reg->Pending(), 1u);
  g.reg->Flush();
  EXPECT_EQ(g.previews->For("lamp"), nullptr);
  EXPECT_EQ(g.previews->Preset("light.Lamp"), nullptr);
  // The flush empties the service but keeps the owner's record, which still lists both pairs of
  // kind and component.
  EXPECT_EQ(g.reg->owned("lights")->thumbs,
            (std::vector<thumbnailRegistration>{{"lamp", ""}, {"preset", "light.Lamp"}}));

  // Without the preview service as thumbnail source, nothing is registered.
  Rig bare;
  // A thumbnail source without a preview service behind it. Registering then succeeds, and the
  // owner gets no record at all, as the null below shows.
  bare.ed.Thumbs = std::make_shared<core::services::NullThumbs>();
  EXPECT_TRUE(bare.reg->Thumbnail("lamp", thumbOf()));
  EXPECT_EQ(bare.reg->owned("editor"), nullptr);
}

TEST(ExtExtras, ProfilerSectionsAreGuarded) {
  Rig g;
  int draws = 0;
  // There is no status to check here, so the empty list is the only sign that a section without a
  // draw function was ignored.
  g.reg->Profiler({"", "Lamps"}, true, nullptr);
  EXPECT_TRUE(g.ed.Profiler->All().empty());
  ASSERT_TRUE(g.reg->Run("lights", MakeHook([&](Registry& r) {
                           r.Profiler({"", "Lamps"}, true, [&](Editor&) {
                             ++draws;
                             throw std::runtime_error("overflow");
                           });
                           return errs::Status{};
                         })));
  ASSERT_EQ(g.ed.Profiler->All().size(), 1u);
  // This reference is used again after the flush, which works because disabling the owner leaves
  // the section in the list.
  const auto& s = g.ed.Profiler->All()[0];
  EXPECT_TRUE(s.Play);
  EXPECT_EQ(s.Title.En, "Lamps");
  // The first draw throws inside the guard, and nothing escapes to the test. After the flush the
  // second draw reaches the guard only, so the count stays at 1.
  s.Draw();
  g.reg->Flush();
  s.Draw();
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(g.ed.Profiler->All().size(), 1u) << "profiler sections stay after the owner is disabled";
}

}  // namespace
}  // namespace vorn::editor::ext
