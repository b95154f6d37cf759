/*
 * Runs hooks under an owner name against a registry built by a test rig and checks what is left
 * once that owner fails or is disabled. Control goes from Run, which calls the hook, to a fault in
 * a guarded callback or an explicit Disable, which only queues a request, and on to Flush, which
 * carries the requests out. Assertions on Pending therefore come before Flush, and assertions on
 * removed contributions after it. A hook that fails inside Run is the exception: its contributions
 * are gone when Run returns, with no Flush. Every test builds its own Rig, so no owner state
 * passes from one to the next.
 */
#include "vorn/editor/ext/ext.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "vorn/editor/ext/rig_test.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::editor::ext {
namespace {

using namespace rig;
using namespace exttest;

// Claims to close itself and throws when asked to. If the registry handed the panel out without a
// guard, the exception would leave RequestClose and fail the test that calls it.
class ClosingStandIn : public StandIn {
 public:
  using StandIn::StandIn;
  bool ClosesItself() const override { return true; }
  void RequestClose() override { throw std::runtime_error("close failed"); }
};

// Draws nothing and throws nothing, whatever its name suggests. It serves as a non-null inspector
// to register; in the tests that use it the failure comes from the hook's tail or from an unknown
// type name.
struct FailingCustom : inspect::Custom {
  void Draw(inspect::EditorCtx*, inspect::Nodes, const inspect::Done&) const override {}
};
// Throws a different text from each hook, because the two are guarded differently: a failed
// visibility question can be answered with a default, while a failed draw has to reach the caller
// as an exception.
struct ThrowingHooks : inspect::Custom {
  void Draw(inspect::EditorCtx*, inspect::Nodes, const inspect::Done&) const override { throw std::runtime_error("draw"); }
  bool FieldVisible(inspect::EditorCtx*, inspect::Nodes, const schema::FieldDescriptor&) const override {
    throw std::runtime_error("visible");
  }
};

// Produces an empty list of images. Only its name matters to the registry tests, which pass an
// empty one to be refused as invalid.
struct NullGen : core::services::ImageGenerator {
  explicit NullGen(std::string n) : n(std::move(n)) {}
  errs::Result<std::vector<std::vector<uint8_t>>> Generate(const std::function<bool()>&,
                                                          const core::services::ImageGeneration&) override {
    return std::vector<std::vector<uint8_t>>{};
  }
  std::string Name() override { return n; }
  std::string n;
};

// A returned error and an exception must leave the same state behind. The cases differ only in the
// tail that runs after three successful registrations and in the reason text that results.
TEST(ExtRegistry, FailingHookTakesBackWhatItRegistered) {
  struct Case {
    std::string name;
    std::function<errs::Status()> tail;
    std::string reason;
  } cases[] = {
      {"error", [] { return errs::Status(std::unexpected(errs::Plain("no licence"))); }, "no licence"},
      {"throw", []() -> errs::Status { throw std::runtime_error("half way"); },
       "editor.panel: extension panicked panic=half way"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig g;
    auto st = g.reg->Run("lights", MakeHook([&](Registry& r) -> errs::Status {
                           // These are expectations and not early returns, so the tail runs in any
                           // case and there is a panel, a command and an inspector to take back
                           // when it fails.
                           EXPECT_TRUE(r.Panel({std::make_shared<StandIn>("lamps"), 5, "", 0, false, ""}));
                           EXPECT_TRUE(r.Command(cmd("lights.on", [] { return errs::Status{}; })));
                           EXPECT_TRUE(r.Inspector("light.Lamp", std::make_shared<FailingCustom>()));
                           return c.tail();
                         }));
    ASSERT_FALSE(st);
    // The returned error passes through as it is, while the exception is wrapped: "half way"
    // becomes the value of the panic field behind the editor.panel code.
    EXPECT_EQ(st.error().Text(), c.reason);
    // No Flush comes before these checks. A failing hook is undone within Run itself, unlike a
    // fault in a callback, which waits in the queue.
    EXPECT_FALSE(g.ws->Has("lamps"));
    EXPECT_FALSE(g.cmds.Get("lights.on").second);
    EXPECT_FALSE(g.insp.Custom(g.id("light.Lamp")).second);
    EXPECT_EQ(g.reg->Disabled().at("lights"), c.reason);
    EXPECT_EQ(g.errorNotices(), std::vector<std::string>{"extension lights was disabled: " + c.reason});
    EXPECT_TRUE(g.crashes.empty()) << "a hook that fails while registering writes no crash report";
  }
}

TEST(ExtRegistry, HookOfAnotherTypeIsRefused) {
  Rig g;
  // The hook here is the plain engine base type, which holds no function the registry could call,
  // so Run has to refuse it by its type. The refusal disables the owner just as a failing hook
  // does.
  auto st = g.reg->Run("odd", std::make_shared<const engine::module::EditorHook>());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "editor.panel: editor hook of odd has the unsupported type vorn::engine::module::EditorHook module=odd");
  EXPECT_TRUE(g.reg->IsDisabled("odd"));
  // The current owner must be back to its default after a refused Run; otherwise the next
  // registration made outside a hook would be booked to "odd".
  EXPECT_EQ(g.reg->ext(), "editor");
}

TEST(ExtRegistry, OutsideAHookTheOwnerIsEditor) {
  Rig g;
  // No hook is running, so the command is booked to the default owner "editor". That name can be
  // disabled like any extension, and the flush then removes the command.
  ASSERT_TRUE(g.reg->Command(cmd("tools.x", [] { return errs::Status{}; })));
  EXPECT_EQ(g.cmds.Get("tools.x").first.Category, "editor");
  g.reg->Disable("editor", "bad");
  g.reg->Flush();
  EXPECT_FALSE(g.cmds.Get("tools.x").second);
}

TEST(ExtRegistry, FaultsQueueOneDisablingAndOneReport) {
  Rig g;
  int calls = 0;
  ASSERT_TRUE(g.reg->Run("spin", MakeHook([&](Registry& r) {
                           r.Tick([&] {
                             // The text carries the call number, so the recorded reason shows
                             // which fault won.
                             ++calls;
                             throw std::runtime_error("tick " + std::to_string(calls));
                           });
                           // A second tick of the same owner. It must still run in the frame in
                           // which the first one threw, since the owner is only queued at that
                           // point.
                           r.Tick([&] { ++calls; });
                           return errs::Status{};
                         })));
  // Two faults in one frame: both queued, the later tick of the owner still runs.
  g.reg->RunTicks();
  g.reg->Disable("spin", "second");
  // The first tick raises the count to 1 and throws, the second raises it to 2.
  EXPECT_EQ(calls, 2);
  // Pending counts requests and not owners: one from the throwing tick and one from the explicit
  // call, both for "spin".
  EXPECT_EQ(g.reg->Pending(), 2u);
  g.reg->Flush();
  // The earliest request decides the reason; "second" is dropped, and the two requests give a
  // single notice.
  EXPECT_EQ(g.reg->Disabled().at("spin"), "tick 1");
  EXPECT_EQ(g.errorNotices().size(), 1u);
  // Later frames run nothing of the owner and report nothing again.
  for (int i = 0; i < 5; ++i) {
    g.reg->RunTicks();
    g.reg->Flush();
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(g.crashes, std::vector<std::string>{"extension spin: tick 1"});
  EXPECT_EQ(g.errorNotices().size(), 1u);
}

TEST(ExtRegistry, DisabledOwnersCallbacksNeverRun) {
  Rig g;
  int overlays = 0, bounds = 0;
  ASSERT_TRUE(g.reg->Run("viz", MakeHook([&](Registry& r) -> errs::Status {
                           r.Overlay([&](const OverlayCtx&) { ++overlays; });
                           return r.Bounds("light.Lamp", [&](scene::Scene&, const AssetResolver*, scene::NodeHandle) {
                             ++bounds;
                             return std::pair<Shape, bool>{Shape{}, true};
                           });
                         })));
  // Something that outlives the owner's disabling (held by a caller) still runs nothing.
  const BoundsFunc held = *g.shapes.For(g.id("light.Lamp"));
  // Both functions are copied out before the disabling, because after the flush the overlay list
  // is empty and the bounds lookup returns null.
  auto overlay = g.shapes.Overlays().front().Fn;
  g.reg->Disable("viz", "stop");
  g.reg->Flush();
  EXPECT_TRUE(g.shapes.Overlays().empty());
  EXPECT_EQ(g.shapes.For(g.id("light.Lamp")), nullptr);
  OverlayCtx oc;
  overlay(oc);
  auto sc = scene::New(g.types);
  // The guard answers in place of the callback. The callback would have returned true, so a false
  // here shows that it was not reached.
  auto [shape, ok] = held(*sc, nullptr, scene::NodeHandle{});
  EXPECT_FALSE(ok);
  EXPECT_EQ(overlays + bounds, 0);
}

// A source art service that edits everything and shows nothing.
struct anyArt final : vorn::editor::core::services::SourceArt {
  errs::Result<std::pair<vorn::format::image::Image, std::string>> ImageContent(AssetID, std::string_view) override {
    return std::unexpected(errs::Plain("no content"));
  }
  bool CanEditSourceArt(AssetID) override { return true; }
  errs::Status EditSourceArt(AssetID) override { return {}; }
};

// What an owner set on the hub outside the registry is cleared by its own disable
// callbacks: those of a hook that fails half way too, and a throwing one is contained.
TEST(ExtRegistry, DisableCallbacksRunOnceForTheirOwnerOnly) {
  Rig g;
  std::vector<std::string> ran;
  ASSERT_TRUE(g.reg->Run("images", MakeHook([&](Registry& r) -> errs::Status {
                           // This writes to the hub directly, so the registry has no record of it
                           // and could not undo it. The disable callback below is what clears it.
                           g.ed.Art = std::make_shared<anyArt>();
                           // Registered ahead of the callback that clears the art, so a throw that
                           // escaped here would keep that one from running and leave the art set.
                           r.OnDisable([&] { throw std::runtime_error("late"); });
                           r.OnDisable([&] {
                             ran.push_back("images");
                             g.ed.Art = nullptr;
                           });
                           return errs::Status{};
                         })));
  ASSERT_TRUE(g.reg->Run("other", MakeHook([&](Registry& r) -> errs::Status {
                           r.OnDisable([&] { ran.push_back("other"); });
                           return errs::Status{};
                         })));
  EXPECT_FALSE(g.reg->Run("broken", MakeHook([&](Registry& r) -> errs::Status {
                            r.OnDisable([&] { ran.push_back("broken"); });
                            return std::unexpected(errs::Plain("no"));
                          })));
  // The callback of the broken hook has run by the time its Run returns, without a Flush, while
  // the two healthy owners are untouched.
  EXPECT_EQ(ran, std::vector<std::string>{"broken"});
  // Two requests for one owner must still run its callbacks once. "other" was never disabled, so
  // its name must not show up in the list either.
  g.reg->Disable("images", "stop");
  g.reg->Disable("images", "again");
  g.reg->Flush();
  EXPECT_EQ(ran, (std::vector<std::string>{"broken", "images"}));
  EXPECT_FALSE(g.ed.Art);
}

TEST(ExtRegistry, PanelWrappers) {
  Rig g;
  auto p = std::make_shared<StandIn>("plot");
  auto closing = std::make_shared<ClosingStandIn>("notes");
  ASSERT_TRUE(g.reg->Run("graphs", MakeHook([&](Registry& r) -> errs::Status {
                           if (auto st = r.Panel({p, 0, "inspector", 0, false, ""}); !st) return st;
                           return r.Panel({closing, 0, "", -1, false, ""});
                         })));
  auto menu = g.ws->Menu();
  ASSERT_EQ(menu.size(), 2u);
  // The fourth descriptor value is the menu order. An explicit -1 is kept and sorts first, while 0
  // counts as not set and becomes 500.
  EXPECT_EQ(menu[0].Order, -1);
  EXPECT_EQ(menu[1].Order, 500);
  auto* wrapped = g.ws->Panel("plot").first.get();
  ASSERT_NE(wrapped, nullptr);
  // The wrapper has to pass the panel's own answers on. This panel does not close itself, and
  // "notes" below does, so a wrapper with a fixed answer would fail one of the two checks.
  EXPECT_EQ(wrapped->Scope(), "plot");
  EXPECT_FALSE(wrapped->ClosesItself());

  // A close request that throws is caught and queues the owner.
  auto* closer = g.ws->Panel("notes").first.get();
  ASSERT_TRUE(closer->ClosesItself());
  closer->RequestClose();
  EXPECT_EQ(g.reg->Pending(), 1u);

  // Drawing passes the exception on to the workspace's guard after reporting it.
  p->throws = true;
  core::services::Frame f;
  // Unlike the close request, a draw must not swallow the exception: the workspace has its own
  // guard, which needs to see that the panel failed.
  EXPECT_THROW(g.ws->Panel("plot").first->Draw(f, {}), std::runtime_error);
  g.reg->Flush();
  EXPECT_FALSE(g.ws->Has("plot"));
  EXPECT_FALSE(g.ws->Has("notes"));
  // The close and the draw both failed, yet the owner gets one crash report.
  EXPECT_EQ(g.crashes.size(), 1u);
}

TEST(ExtRegistry, CommandWrappers) {
  Rig g;
  ASSERT_TRUE(g.reg->Run("tools", MakeHook([&](Registry& r) -> errs::Status {
                           auto d = cmd("tools.crash", []() -> errs::Status { throw std::runtime_error("kaput"); });
                           // An Enabled function that throws must read as false, so the command is
                           // shown as not available and does not bring down whoever asks.
                           d.Enabled = []() -> bool { throw std::runtime_error("enabled?"); };
                           return r.Command(d);
                         })));
  EXPECT_EQ(g.cmds.Get("tools.crash").first.Category, "tools");
  EXPECT_FALSE(g.cmds.Get("tools.crash").first.Enabled());
  auto st = g.cmds.Get("tools.crash").first.Run();
  ASSERT_FALSE(st);
  // The caller gets an error and not an exception. It names the command and carries the thrown
  // text in the panic field.
  EXPECT_EQ(st.error().Text(), "editor.command: command panicked command=tools.crash panic=kaput");
  g.reg->Flush();
  EXPECT_FALSE(g.cmds.Get("tools.crash").second);
  // Without a run function the command is refused.
  EXPECT_EQ(g.reg->Command(cmd("x", nullptr)).error().Text(), "editor.command: command needs a run function command=x");
}

TEST(ExtRegistry, SecondInspectorOrGizmoDisablesOnlyTheSecondOwner) {
  struct G : Gizmo {
    void Begin(core::gizmo::EditCtx*, Hit) override {}
    void Draw(core::gizmo::DrawCtx*) override {}
    void End(core::gizmo::EditCtx*) override {}
    std::pair<Hit, bool> HitTest(core::gizmo::HitCtx*) override { throw std::runtime_error("hit"); }
    void Update(core::gizmo::EditCtx*) override {}
  };
  Rig g;
  // One hook is run for two owners. For "b" it stops at the inspector, so the gizmo refusal needs
  // the separate owner "c", which tries nothing else.
  auto first = MakeHook([](Registry& r) -> errs::Status {
    if (auto st = r.Inspector("light.Lamp", std::make_shared<ThrowingHooks>()); !st) return st;
    return r.Gizmo("light.Lamp", std::make_shared<G>());
  });
  ASSERT_TRUE(g.reg->Run("a", first));
  auto st = g.reg->Run("b", first);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "editor.panel: custom inspector is already registered");
  // Taking back what "b" registered must not remove the inspector of "a", which sits under the
  // same component type.
  EXPECT_TRUE(g.insp.Custom(g.id("light.Lamp")).second);
  auto st2 = g.reg->Run("c", MakeHook([](Registry& r) { return r.Gizmo("light.Lamp", std::make_shared<G>()); }));
  EXPECT_EQ(st2.error().Text(), "editor.panel: a gizmo is already registered for this component");
  ASSERT_NE(g.gizmos.For(g.id("light.Lamp")), nullptr);
  EXPECT_EQ(g.gizmos.Order().size(), 1u);

  // The wrapped hooks give their neutral answers on a throw and queue the owner.
  core::gizmo::HitCtx hc;
  // The gizmo throws, and the guard reports no hit with part 0 and distance 0, so the scene view
  // simply finds nothing there.
  auto [h, ok] = g.gizmos.For(g.id("light.Lamp"))->HitTest(&hc);
  EXPECT_FALSE(ok);
  EXPECT_EQ(h.Part, 0);
  EXPECT_EQ(h.Dist, 0);
  const schema::FieldDescriptor& f = g.schemaReg->ByName("light.Lamp")->Fields[0];
  // A visibility hook that fails leaves the field shown; hiding it would keep the user from a
  // value for no reason they can see.
  EXPECT_TRUE(g.insp.FieldVisible(g.id("light.Lamp"), {}, f));
  auto c = g.insp.Custom(g.id("light.Lamp")).first;
  EXPECT_THROW(g.insp.DrawCustom(*c, {}, {}), std::runtime_error);
  g.reg->Flush();
  EXPECT_FALSE(g.insp.Custom(g.id("light.Lamp")).second);
  // Three faults were raised in the order hit, visible, draw. The first one is kept as the reason.
  EXPECT_EQ(g.insp.DisabledReason(g.id("light.Lamp")), "hit");
  EXPECT_EQ(g.gizmos.For(g.id("light.Lamp")), nullptr);
}

TEST(ExtRegistry, TypeLookupsAndRefusals) {
  Rig g;
  // Called outside a hook, so the refusal names the default owner in its module field. The type is
  // looked up in the schema before anything is stored.
  EXPECT_EQ(g.reg->Inspector("light.Nope", std::make_shared<FailingCustom>()).error().Text(),
            "schema.unknown_type: component is not registered type=light.Nope module=editor");
  EXPECT_EQ(g.reg->AssetDrop("", schema::SpaceKind::Any, nullptr).error().Text(),
            "editor.panel: asset drop needs a kind and a setup module=editor");
  EXPECT_EQ(g.reg->Panel({}).error().Text(), "editor.panel: panel descriptor has no panel module=editor");
}

TEST(ExtRegistry, WorkspacesAndImageGenerator) {
  Rig g;
  workspace::Preset outside;
  outside.ID = "x";
  EXPECT_EQ(g.reg->Workspace(outside).error().Text(), "editor.panel: a workspace is registered outside an extension");
  ASSERT_TRUE(g.reg->Run("fx", MakeHook([](Registry& r) -> errs::Status {
                           workspace::Preset a, b;
                           // An ID without the owner's prefix gets it, so "particles" becomes
                           // "fx.particles"; "fx.trails" already has it and stays as it is.
                           a.ID = "particles";
                           a.Order = 5;
                           b.ID = "fx.trails";
                           b.Order = 100;
                           if (auto st = r.Workspace(a); !st) return st;
                           if (auto st = r.Workspace(b); !st) return st;
                           if (auto st = r.ImageGenerator(std::make_shared<NullGen>("gen")); !st) return st;
                           // The slot holds one generator, even for the same owner. The refusal is
                           // checked but not returned, so the hook succeeds and "fx" stays
                           // enabled.
                           auto again = r.ImageGenerator(std::make_shared<NullGen>("gen2"));
                           EXPECT_EQ(again.error().Text(), "an image generator is already registered");
                           return errs::Status{};
                         })));
  const auto& presets = g.ws->Presets();
  ASSERT_EQ(presets.size(), 2u);
  // Trails was registered second but comes first. Particles moves from order 5 to 105, while
  // trails at 100 is not raised as well: at 200 it would sort behind.
  EXPECT_EQ(presets[0].ID, "fx.trails");
  EXPECT_EQ(presets[1].ID, "fx.particles");
  EXPECT_EQ(presets[1].Order, 105);
  EXPECT_EQ(presets[1].Owner, "fx");
  EXPECT_TRUE(g.reg->SelectWorkspace("fx.particles"));
  EXPECT_EQ(g.reg->CurrentWorkspace().ID, "fx.particles");

  g.reg->Disable("fx", "gone");
  g.reg->Flush();
  EXPECT_TRUE(g.ws->Presets().empty());
  EXPECT_EQ(g.ed.ImageGenerator, nullptr);
  // Disabling emptied the slot, so a new generator is accepted.
  EXPECT_TRUE(g.reg->ImageGenerator(std::make_shared<NullGen>("gen3")));
  // The slot is taken by "gen3" at this point, yet the answer is about the name: the generator is
  // validated before the slot is looked at.
  EXPECT_EQ(g.reg->ImageGenerator(std::make_shared<NullGen>("")).error().Text(), "invalid image generator");
}

TEST(ExtRegistry, SecondHookOfADisabledOwnerStillRuns) {
  Rig g;
  // The owner has registered nothing yet, so the flush only marks it as disabled. A later Run
  // under that name must still succeed and keep its command.
  g.reg->Disable("late", "x");
  g.reg->Flush();
  ASSERT_TRUE(g.reg->Run("late", MakeHook([](Registry& r) { return r.Command(cmd("late.cmd", [] { return errs::Status{}; })); })));
  EXPECT_TRUE(g.cmds.Get("late.cmd").second);
}

}  // namespace
}  // namespace vorn::editor::ext
