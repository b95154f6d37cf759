#include "vorn/editor/core/workspace/workspace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vorn/core/check/check.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::core::workspace {
namespace {

namespace dock = vorn::ui::dock;
using vorn::ui::uitest::Driver;

// A stand-in panel: records where it drew and runs an optional body.
class StandIn : public Panel {
 public:
  explicit StandIn(std::string id, std::string scope = "") : id(std::move(id)), scope(std::move(scope)) {}
  // Counts the draw and stores the rectangle before running the body, so both are up to date even
  // when the body throws. The crash test depends on this to find the Retry button.
  void Draw(services::Frame& f, Rect r) override {
    ++draws;
    last = r;
    focusedFlag = f.Focused;
    if (body) body(f, r);
  }
  std::string ID() const override { return id; }
  std::string Title() const override { return "T:" + id; }

  std::string id, scope;
  std::function<void(services::Frame&, Rect)> body;
  int draws = 0;
  Rect last{};
  bool focusedFlag = false;
};

class ScopedStandIn : public StandIn {
 public:
  using StandIn::StandIn;
  std::string Scope() const override { return scope; }
};

// Claims to handle its own closing and merely counts the requests, so a test can tell a request to
// close from the removal of the tab.
class CloserStandIn : public StandIn {
 public:
  using StandIn::StandIn;
  bool ClosesItself() const override { return true; }
  void RequestClose() override { ++closes; }
  int closes = 0;
};

// Drops questions and keeps notifications in arrival order as level and text pairs, which lets a
// test compare a whole notice at once.
struct RecordingNotices : services::Notices {
  void Ask(context::Question) override {}
  void Notify(context::Level l, std::string t) override { got.push_back({l, std::move(t)}); }
  std::vector<std::pair<context::Level, std::string>> got;
};

// State files kept in memory, counting writes.
struct MemFiles {
  std::map<std::string, std::string> files;
  int saves = 0;
  bool failSave = false;
  // The callbacks capture this, so the MemFiles object must keep its address and outlive the
  // workspace that holds them. The project path is ignored: there is one slot per kind of file.
  StateFiles get() {
    StateFiles f;
    f.LoadLayout = [this](std::string_view) { return find("layout"); };
    f.LoadWorkspaces = [this](std::string_view) { return find("workspaces"); };
    // Erasing a key that isn't there still returns success, which matches what the disk version is
    // expected to do with a missing layout.
    f.RemoveLayout = [this](std::string_view) { return files.erase("layout"), errs::Status{}; };
    f.SaveWorkspaces = [this](std::string_view, std::string_view b) -> errs::Status {
      // A failed save leaves both the stored text and the counter untouched, so saves counts
      // completed writes.
      if (failSave) return std::unexpected(errs::Plain("disk full"));
      ++saves;
      files["workspaces"] = std::string(b);
      return {};
    };
    return f;
  }
  // The flag separates a missing file from an empty one; both give an empty string.
  std::pair<std::string, bool> find(const std::string& k) {
    auto it = files.find(k);
    return it == files.end() ? std::pair<std::string, bool>{"", false} : std::pair{it->second, true};
  }
};

// One editor under test. mem is declared before w, so it is destroyed after the workspace whose
// file callbacks point into it.
struct Rig {
  Driver d{400, 300};
  MemFiles mem;
  std::unique_ptr<Workspace> w = Workspace::New("/proj", nullptr);
  std::map<std::string, std::shared_ptr<StandIn>> panels;
  RecordingNotices notices;

  Rig() {
    w->Files = mem.get();
    w->Notices = &notices;
  }
  std::shared_ptr<StandIn> add(std::string id, Slot slot, std::string near = "", int64_t order = 0) {
    auto p = std::make_shared<StandIn>(id);
    panels[id] = p;
    EXPECT_TRUE(w->Register({p, slot, std::move(near), order, false, ""}));
    return p;
  }
  // The rectangle passed to Draw has the driver's size, so pointer positions and panel rectangles
  // use the same coordinates.
  void frame() {
    d.Frame([&](ui::core::Context& c) { w->Draw(c, nullptr, true, d.Time, 0, 0, 400, 300); });
  }
  // Resets the draw counts, runs one frame and returns the rectangles of panels drawn in it. A
  // panel hidden behind another tab or absent from the tree has no entry, so the size of the map
  // is the number of panels on show.
  std::map<std::string, Rect> layout() {
    std::map<std::string, Rect> out;
    for (auto& [id, p] : panels) p->draws = 0;
    frame();
    for (auto& [id, p] : panels)
      if (p->draws) out[id] = p->last;
    return out;
  }
};

Preset named(std::string id, int64_t rev = 0) {
  Preset p;
  p.ID = std::move(id);
  p.Rev = rev;
  return p;
}


// The refusals run before the first good registration, so the later success for panel a also shows
// that a refused descriptor leaves nothing behind under its id.
TEST(Workspace, RegisterRefusals) {
  Rig g;
  auto p = std::make_shared<StandIn>("a");
  struct Case {
    Desc d;
    std::string want;
  } cases[] = {
      {{nullptr, 0, "", 0, false, ""}, "editor.panel: panel descriptor has no panel"},
      {{std::make_shared<StandIn>(""), 0, "", 0, false, ""}, "editor.panel: panel needs an id"},
      {{p, 6, "", 0, false, ""}, "editor.panel: panel has an unknown slot panel=a"},
      {{p, 3, "console", 0, false, ""}, "editor.panel: panel has both a slot and a near panel panel=a"},
  };
  for (auto& c : cases) EXPECT_EQ(g.w->Register(c.d).error().Text(), c.want);
  ASSERT_TRUE(g.w->Register({p, 3, "", 0, false, ""}));
  auto dup = g.w->Register({std::make_shared<StandIn>("a"), 1, "", 0, false, ""});
  EXPECT_EQ(dup.error().Text(), "editor.panel: duplicate panel id panel=a");
  EXPECT_EQ(g.w->Panel("a").first, p) << "the first registration stays";
  EXPECT_EQ(g.w->Scope("a"), "a");
  EXPECT_EQ(g.w->Scope("x"), "x");
}

// Three stand-in panels laid out by a preset's slots and drawn: each panel's content
// rectangle is the layout.
TEST(Workspace, StandInPanelsLayout) {
  Rig g;
  g.add("hierarchy", SlotLeftTop);
  g.add("scene", SlotCenter);
  g.add("inspector", SlotRight);
  g.add("console", SlotBottom, "", 5);
  Preset p;
  p.ID = "design";
  p.Slots = std::map<std::string, Slot>{{"hierarchy", 1}, {"scene", 3}, {"inspector", 5}};
  p.Explicit = true;
  ASSERT_TRUE(g.w->RegisterPreset(p));
  g.w->LoadLayout();
  // The splitter's width comes off before the ratio is applied. With a splitter 4 wide, the left
  // column would be (400 - 4) * 0.22 = 87.12, and the tolerance of 1 leaves room for rounding to
  // pixels.
  const float tab = g.d.Ctx().Theme.TabHeight, sp = g.d.Ctx().Theme.SplitterW;
  auto got = g.layout();
  ASSERT_EQ(got.size(), 3u) << "console is left out by the explicit preset";
  // Left column 22 % of the width, centre 78 % of the rest.
  const float leftW = (400 - sp) * 0.22f;
  EXPECT_NEAR(got["hierarchy"].W, leftW, 1);
  EXPECT_EQ(got["hierarchy"].Y, tab);
  EXPECT_NEAR(got["scene"].X, leftW + sp, 1);
  EXPECT_NEAR(got["inspector"].X + got["inspector"].W, 400, 0.01);
  EXPECT_GT(got["scene"].W, got["inspector"].W);
  // The scene reaches the bottom edge because no console takes height from it; only its tab strip
  // is subtracted.
  EXPECT_EQ(got["scene"].H, 300 - tab);
  // The same preset without Explicit places console below the centre.
  Rig h;
  // This rig registers neither hierarchy nor inspector although the preset still names them. Two
  // drawn panels therefore also show that slots for unregistered panels are skipped.
  h.add("scene", SlotCenter);
  h.add("console", SlotBottom);
  p.Explicit = false;
  ASSERT_TRUE(h.w->RegisterPreset(p));
  h.w->LoadLayout();
  auto two = h.layout();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_GT(two["console"].Y, two["scene"].Y + two["scene"].H);
}

// Both panels start as tabs of one node. The drag needs separate frames for press, move and
// release, because the workspace must see the button go down on the tab before the pointer leaves
// it.
TEST(Workspace, TabDraggedToTheLeftZoneSplitsAtThreeTenths) {
  Rig g;
  g.add("a", SlotCenter);
  g.add("b", SlotCenter);
  g.w->LoadLayout();
  g.frame();
  g.d.Move(20, 12).Press();
  g.frame();
  // A point near the left edge at half height, which selects the left drop zone.
  g.d.Move(10, 150);
  g.frame();
  EXPECT_TRUE(g.w->Dragging());
  g.d.Release();
  g.frame();
  const dock::Node* root = g.w->Tree->Node(g.w->Tree->Root());
  ASSERT_EQ(root->Kind, dock::KindSplit);
  EXPECT_FLOAT_EQ(root->Ratio, 0.3f);
  auto got = g.layout();
  EXPECT_EQ(got["a"].X, 0);
  // The dragged panel takes the smaller, left share: a splitter 4 wide would give (400 - 4) * 0.3
  // = 118.8.
  EXPECT_NEAR(got["a"].W, (400 - g.d.Ctx().Theme.SplitterW) * 0.3f, 1);
}

// Follows one panel through failure, the crash page, Retry and a second failure, while its
// neighbour must keep drawing in every frame.
TEST(Workspace, CrashPageRetryAndTheEditorGoesOn) {
  Rig g;
  auto bad = g.add("bad", SlotCenter);
  auto good = g.add("good", SlotRight);
  int crashes = 0;
  std::string crashText;
  g.w->OnCrash = [&](std::string_view id, std::string_view fault, std::string_view stack) {
    ++crashes;
    crashText = std::string(id) + ": " + std::string(fault);
    EXPECT_FALSE(stack.empty());
  };
  bool fail = true;
  bad->body = [&](services::Frame& f, Rect r) {
    auto& c = *f.UI;
    // Leave the UI in a mess before failing: ids, clips, a cursor and an open popup.
    c.PushID("mess");
    c.PushClip({r.X, r.Y, 5, 5});
    c.PushCursor({});
    c.OpenPopup(ui::core::IDOf("p"), {1, 1});
    const bool open = c.BeginPopup(ui::core::IDOf("p"), 50);
    if (open && fail) throw errs::Panic("broken draw");
    if (fail) throw errs::Panic("broken draw");
    // Drawing normally after Retry, it pops what it pushed.
    if (open) c.EndPopup();
    c.PopCursor();
    c.PopClip();
    c.PopID();
  };
  g.w->LoadLayout();
  // Stack depths taken just before and after the workspace draws. Equal values mean that whatever
  // the throwing panel left pushed was unwound before control came back to the caller.
  ui::core::Mark before{}, after{};
  auto frame = [&] {
    g.d.Frame([&](ui::core::Context& c) {
      before = c.Mark();
      g.w->Draw(c, nullptr, true, g.d.Time, 0, 0, 400, 300);
      after = c.Mark();
    });
  };
  frame();
  EXPECT_EQ(crashes, 1);
  EXPECT_EQ(crashText, "bad: broken draw");
  EXPECT_EQ(good->draws, 1) << "the other panel drew in the same frame";
  EXPECT_EQ(before.ids, after.ids);
  EXPECT_EQ(before.clips, after.clips);
  EXPECT_EQ(before.cursors, after.cursors);
  EXPECT_EQ(before.popups, after.popups);
  ASSERT_EQ(g.notices.got.size(), 1u);
  EXPECT_EQ(g.notices.got[0], (std::pair<context::Level, std::string>{context::LevelError, "panel bad crashed: broken draw"}));
  EXPECT_EQ(g.w->Failure("bad"), "broken draw");
  // From the next frame the crash page shows; no further notice while disabled.
  frame();
  frame();
  EXPECT_EQ(crashes, 1);
  EXPECT_EQ(g.notices.got.size(), 1u);
  EXPECT_EQ(good->draws, 3);
  // Find the Retry button on the page: a row below the two labels.
  const auto& list = g.d.Frame([&](ui::core::Context& c) { g.w->Draw(c, nullptr, true, g.d.Time, 0, 0, 400, 300); });
  std::string dump = ui::uitest::Dump(list);
  EXPECT_NE(dump.find("This panel crashed and was disabled."), std::string::npos);
  EXPECT_NE(dump.find("broken draw"), std::string::npos);
  EXPECT_NE(dump.find("Retry"), std::string::npos);
  // The crash page fills the rectangle the panel had. last still holds it from the failing draw,
  // since the disabled panel isn't called again.
  const Rect br = bad->last;
  const auto& th = g.d.Ctx().Theme;
  // Label row, wrapped text row, then the button.
  float y = br.Y + th.Padding + 2 * (th.RowHeight + th.Spacing) + th.RowHeight / 2;
  fail = false;
  g.d.Move(br.X + th.Padding + 10, y).Press().Release();
  frame();
  EXPECT_EQ(g.w->Failure("bad"), "") << "Retry clears the failure";
  // Read after the frame that handled the click, so the check below holds whether or not the panel
  // already drew in that frame.
  const int drawsBefore = bad->draws;
  frame();
  EXPECT_EQ(bad->draws, drawsBefore + 1) << "the panel draws again";
  // A new failure posts a new notice.
  fail = true;
  frame();
  EXPECT_EQ(g.notices.got.size(), 2u);
}

// A panel that leaves an id pushed is reported, once, as a problem row, and the panel
// drawn after it sees the ids it sees without it. A checked build stops at the report.
TEST(Workspace, APanelThatLeavesAnIDPushedIsReportedAndTheNextPanelsIDsAreUnchanged) {
  struct drawn {
    std::vector<std::string> order;
    ui::core::ID probe = 0;
  };
  // Builds the same two-panel editor with or without the leak, so the leak is the sole difference
  // between the runs. The bodies write to out by reference, so it must outlive the returned rig.
  auto rig = [](bool leak, drawn& out) {
    // Held by pointer because the workspace keeps addresses inside the rig, which must not move
    // when it is returned.
    auto g = std::make_unique<Rig>();
    g->add("leaky", SlotLeftTop)->body = [leak, &out](services::Frame& f, Rect) {
      out.order.push_back("leaky");
      f.UI->PushID("leaky");
      if (!leak) f.UI->PopID();
    };
    g->add("next", SlotRight)->body = [&out](services::Frame& f, Rect) {
      out.order.push_back("next");
      out.probe = f.UI->ID("probe");
    };
    g->w->LoadLayout();
    return g;
  };
  // In a checked build the leaking frame ends the process. EXPECT_DEATH runs it in a child
  // process, and the test returns because the rest needs frames that survive the leak.
  if (vorn::core::check::kEnabled) {
    drawn seen;
    auto g = rig(true, seen);
    EXPECT_DEATH(g->frame(), "leaky left PushID/PopID off by 1");
    return;
  }
  drawn clean, leaked;
  auto ok = rig(false, clean);
  ok->frame();
  auto bad = rig(true, leaked);
  bad->frame();
  // The leak matters to the second panel only if the leaky one draws first, so the order is
  // checked before the ids are compared.
  ASSERT_EQ(leaked.order, (std::vector<std::string>{"leaky", "next"}));
  // PushID changes the ids made after it, so equal probe ids show that the leaked entry was
  // removed before the next panel drew.
  EXPECT_EQ(leaked.probe, clean.probe);
  EXPECT_TRUE(ok->d.Ctx().Imbalances().empty());

  auto svc = engine::problems::New();
  svc->Add(StackProblems(bad->d.Ctx()));
  auto rows = svc->Collect();
  ASSERT_EQ(rows.List.size(), 1u);
  EXPECT_EQ(rows.List[0].Owner, "editor");
  EXPECT_EQ(rows.List[0].Code, "UI001");
  EXPECT_EQ(rows.List[0].Severity, engine::problems::Warning);
  EXPECT_EQ(rows.List[0].Message, "leaky left PushID/PopID unbalanced (+1)");
  // The same fault every frame stays one row, and the service is not asked again.
  const uint64_t rev = rows.Revision;
  bad->frame();
  bad->frame();
  EXPECT_EQ(svc->Collect().Revision, rev);
  EXPECT_EQ(svc->Collect().List.size(), 1u);
  EXPECT_EQ(leaked.probe, clean.probe);
}

// One tree is carried through the whole test, so each step relies on the visibility, focus and
// pointer position left by the one before.
TEST(Workspace, ShowFocusToggleAndClose) {
  Rig g;
  g.add("scene", SlotCenter);
  g.add("inspector", SlotRight);
  auto closer = std::make_shared<CloserStandIn>("script");
  ASSERT_TRUE(g.w->Register({closer, 0, "", 0, false, ""}));
  g.add("props", SlotNone, "inspector");
  g.w->LoadLayout();
  EXPECT_FALSE(g.w->Visible("props"));
  g.w->Show("props");
  EXPECT_EQ(g.w->Tree->FindPanel("props"), g.w->Tree->FindPanel("inspector")) << "joins its near panel";
  // Toggling a visible panel takes it out of the layout but keeps its registration, so the next
  // Toggle can bring it back.
  g.w->Toggle("props");
  EXPECT_FALSE(g.w->Visible("props"));
  EXPECT_TRUE(g.w->Has("props"));
  g.w->Toggle("props");
  EXPECT_TRUE(g.w->Visible("props"));
  g.w->Show("script");
  EXPECT_EQ(g.w->Tree->FindPanel("script"), g.w->Tree->FindPanel("scene")) << "no anchor: the first tab node";
  // Maximised panels: Show of another one ends it, of itself keeps it.
  ASSERT_TRUE(g.w->ToggleMaximize("scene"));
  g.w->Show("scene");
  EXPECT_EQ(g.w->Tree->Maximized(), "scene");
  g.w->Show("inspector");
  EXPECT_EQ(g.w->Tree->Maximized(), "");
  // Clicks focus the panel under the pointer; Focus from a draw wins over a click.
  g.frame();
  // Copied from the last frame, and used for the later clicks as well, so the layout must stay put
  // until they are done.
  const Rect ins = g.panels["inspector"]->last;
  g.d.Move(ins.X + 5, ins.Y + 5).Press().Release();
  g.frame();
  EXPECT_EQ(g.w->Focused(), "inspector");
  EXPECT_EQ(g.w->Hovered(), "inspector");
  // The pointer is still over inspector, so the next click would focus it. The body asks for scene
  // during that same frame, and scene must win.
  g.panels["inspector"]->body = [&](services::Frame&, Rect) { g.w->Focus("scene"); };
  g.d.Press().Release();
  g.frame();
  EXPECT_EQ(g.w->Focused(), "scene");
  // Without this the body would move focus back to scene in every later frame, and the click meant
  // to clear the focus could not be observed.
  g.panels["inspector"]->body = nullptr;
  g.d.Move(ins.X + 5, 5).Press(2).Release(2);  // middle click on a tab strip: no change
  g.frame();
  EXPECT_EQ(g.w->Focused(), "scene");
  g.d.Move(ins.X + 5, 5).Press().Release();  // a left click on no panel clears it
  g.frame();
  EXPECT_EQ(g.w->Focused(), "");
  // Closing a Closer's tab asks it and keeps the tab; another panel's tab goes.
  EXPECT_TRUE(g.w->Tree->OnClose("script"));
  EXPECT_EQ(closer->closes, 1);
  EXPECT_FALSE(g.w->Tree->OnClose("inspector"));
}

// Covers the save delay first, then a round trip through the file text into a second editor.
TEST(Workspace, SavedAfterTheDelayAndReloadedIdentically) {
  Rig g;
  g.add("scene", SlotCenter);
  g.add("inspector", SlotRight);
  g.add("console", SlotBottom);
  Preset design;
  design.ID = "design";
  design.Title = "Design";
  ASSERT_TRUE(g.w->RegisterPreset(design));
  Preset prog;
  prog.ID = "programming";
  prog.Rev = 2;
  prog.HideToolbar = true;
  ASSERT_TRUE(g.w->RegisterPreset(prog));
  g.w->LoadLayout();
  g.w->Tick(5);
  EXPECT_EQ(g.mem.saves, 0) << "the first layout install is not a user change";
  // Several changes within a second: one save a little over a second after the last.
  g.w->Tree->Undock("console");
  g.w->Tick(10);
  g.w->Tree->EnsurePanel("console");
  // The delay restarts at the tick that sees a new change, here 10.5. At 11.4 just 0.9 s have
  // passed, so nothing is written; at 11.6 it is 1.1 s and one save covers both changes.
  g.w->Tick(10.5);
  g.w->Tick(11.4);
  EXPECT_EQ(g.mem.saves, 0);
  g.w->Tick(11.6);
  EXPECT_EQ(g.mem.saves, 1);
  g.w->Tick(20);
  EXPECT_EQ(g.mem.saves, 1) << "nothing changed since";
  // User changes through presets: a user workspace, a title, a toolbar choice.
  auto id = g.w->SaveAs("My Layout!");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "user.my_layout");
  g.w->SetToolbar(false);
  ASSERT_TRUE(g.w->Rename("design", "Layout A"));
  // The first tick notices the changes and starts the delay, and the second, 1.5 s later, writes.
  // Three changes give one more save.
  g.w->Tick(30);
  g.w->Tick(31.5);
  EXPECT_EQ(g.mem.saves, 2);
  const std::string file = g.mem.files["workspaces"];
  EXPECT_EQ(file.substr(0, file.find('\n')), "workspaces version=1 {");
  // A preset without a title uses its id. The hidden toolbar is missing from the line because it
  // comes from the preset and not from a user choice, and the body is empty because the workspace
  // was never opened.
  EXPECT_NE(file.find("workspace \"programming\" title=\"programming\" rev=2 {}"), std::string::npos) << file;
  EXPECT_NE(file.find("workspace \"user.my_layout\" title=\"My Layout!\" user=true base=\"design\" toolbar=false {"),
            std::string::npos)
      << file;

  // A new editor over the same file: same titles, user workspaces, toolbar and layouts.
  Rig h;
  // Only the text passes between the two editors. Panels and presets must be registered again
  // before LoadLayout.
  h.mem.files = g.mem.files;
  h.add("scene", SlotCenter);
  h.add("inspector", SlotRight);
  h.add("console", SlotBottom);
  ASSERT_TRUE(h.w->RegisterPreset(design));
  ASSERT_TRUE(h.w->RegisterPreset(prog));
  h.w->LoadLayout();
  ASSERT_TRUE(h.w->Switch("user.my_layout"));
  EXPECT_FALSE(h.w->Toolbar());
  EXPECT_EQ(h.w->Current().Title, "My Layout!");
  EXPECT_EQ(h.w->Tree->Save(), g.w->Tree->Save());
  // Comparing the whole text also covers what isn't checked by name, such as the new title of
  // design.
  EXPECT_EQ(h.w->encode(), file);
}

// Follows the list of workspaces and the arrangement kept for each one across switches, a reset,
// saves and deletion.
TEST(Workspace, PresetsSwitchDeleteAndReset) {
  Rig g;
  g.add("scene", SlotCenter);
  g.add("inspector", SlotRight);
  g.add("console", SlotBottom);
  // Registered in the order c, a, b with sort orders 30, 0 and 10, so the sorted list differs from
  // the registration order and the two rules can be told apart.
  for (auto [id, order] : {std::pair{"c", 30}, {"a", 0}, {"b", 10}}) {
    Preset p;
    p.ID = id;
    p.Order = order;
    ASSERT_TRUE(g.w->RegisterPreset(p));
  }
  std::vector<std::string> ids;
  for (const auto& p : g.w->Presets()) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(g.w->Current().ID, "c") << "the first registered stays current";
  EXPECT_EQ(g.w->Current().Title, "c");
  EXPECT_EQ(g.w->RegisterPreset(named("a")).error().Text(), "editor.panel: duplicate workspace id workspace=a");
  g.w->LoadLayout();
  g.w->Tree->Undock("console");
  const std::string mine = g.w->Tree->Save();
  ASSERT_TRUE(g.w->Switch("a"));
  // Undocking console in c must not reach a, which has its own arrangement.
  EXPECT_TRUE(g.w->Visible("console"));
  ASSERT_TRUE(g.w->Switch("c"));
  EXPECT_EQ(g.w->Tree->Save(), mine) << "switching back restores the arrangement";
  EXPECT_FALSE(g.w->Switch("nope"));
  // Reset, then away and back: the rule-built arrangement.
  g.w->ResetLayout();
  // Leaving and returning shows that the reset also replaced the arrangement kept for c; otherwise
  // the undocked console would come back.
  ASSERT_TRUE(g.w->Switch("a"));
  ASSERT_TRUE(g.w->Switch("c"));
  EXPECT_TRUE(g.w->Visible("console"));
  // User workspaces.
  EXPECT_EQ(*g.w->SaveAs("My Layout!"), "user.my_layout");
  // A taken id gets a numeric suffix, while the title may repeat. A title without usable
  // characters, such as the one below, falls back to a fixed word.
  EXPECT_EQ(*g.w->SaveAs("My Layout!"), "user.my_layout_2");
  EXPECT_EQ(g.w->Current().Base, "c") << "saved from a user workspace keeps its base";
  EXPECT_EQ(*g.w->SaveAs("?!"), "user.workspace");
  EXPECT_EQ(g.w->SaveAs("   ").error().Msg(), "a workspace needs a name");
  // The id is looked up before the title is checked, so an unknown workspace with a blank title
  // reports the workspace.
  EXPECT_EQ(g.w->Rename("zz", "  ").error().Msg(), "unknown workspace");
  EXPECT_EQ(g.w->Delete("a").error().Text(), "editor.panel: only workspaces you saved can be deleted workspace=a");
  ASSERT_TRUE(g.w->Delete("user.workspace"));
  EXPECT_EQ(g.w->Current().ID, "c") << "deleting the current user workspace switches to its base";
}

// Feeds hand-written text straight to decode, first input it must refuse and then input it must
// accept in part.
TEST(Workspace, FileRefusalsForeignBlocksAndDepth) {
  Rig g;
  g.add("scene", SlotCenter);
  Preset design = named("design");
  ASSERT_TRUE(g.w->RegisterPreset(design));
  Preset prog = named("programming", 1);
  ASSERT_TRUE(g.w->RegisterPreset(prog));
  struct Case {
    std::string text, want;
  } refusals[] = {
      {"dock version=1 {}", "ui.bad_layout: not a workspaces file head=dock"},
      {"workspaces version=2 {}", "ui.bad_layout: workspaces were written by a newer editor version=2"},
  };
  for (const auto& c : refusals) EXPECT_EQ(g.w->decode(c.text).error().Text(), c.want);
  // Splits nested past the cap are refused before anything changes, and never recurse.
  std::string deep = "workspaces version=1 {\nworkspace \"design\" {\ndock version=1 {\n";
  for (int i = 0; i < 200; ++i) deep += "split axis=x ratio=0.5 {\n";
  // Closes the 200 splits and the three blocks around them, so the refusal can't come from
  // unbalanced braces.
  deep += std::string(200, '}') + "}\n}\n}\n";
  EXPECT_EQ(g.w->decode(deep).error().Code(), "ui.bad_layout");
  // Mixes entries with different fates: a registered preset, a user workspace, one whose preset
  // isn't registered, one without an id and a block of another kind. The head has no version and
  // is still accepted.
  const std::string file =
      "workspaces {\n"
      "  workspace \"programming\" title=\"Code\" toolbar=true {\n"
      "    dock version=1 {}\n"
      "  }\n"
      "  workspace \"user.review\" title=\"Review\" user=true base=\"design\" toolbar=1 {}\n"
      "  workspace \"mod.paint\" title=\"Paint\" {}\n"
      "  workspace \"\" {}\n"
      "  other {}\n"
      "}\n";
  ASSERT_TRUE(g.w->decode(file));
  std::vector<std::string> ids;
  for (const auto& p : g.w->Presets()) ids.push_back(p.ID + "=" + p.Title + "@" + std::to_string(p.Order));
  // The unregistered mod.paint isn't offered. The title stored in the file replaces the preset's,
  // and a user workspace gets order 1000, which puts it after these presets.
  EXPECT_EQ(ids, (std::vector<std::string>{"design=design@0", "programming=Code@0", "user.review=Review@1000"}));
  ASSERT_TRUE(g.w->Switch("user.review"));
  EXPECT_FALSE(g.w->Toolbar()) << "toolbar=1 reads as false, chosen by the user";
  ASSERT_TRUE(g.w->Switch("programming"));
  EXPECT_TRUE(g.w->Toolbar()) << "without rev the stored choice of a revised preset is ignored";
  const std::string out = g.w->encode();
  // A workspace with no registered preset is written back unchanged at the end, so saving doesn't
  // lose it. The unknown block isn't kept.
  EXPECT_NE(out.find("  workspace \"mod.paint\" title=\"Paint\" {}\n}\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("other"), std::string::npos);
}

// The new file must be written before the old one is removed. The first rig makes that write fail
// and expects the old layout to survive; the second lets it succeed.
TEST(Workspace, OldLayoutFileMigrates) {
  Rig g;
  g.add("scene", SlotCenter);
  g.add("inspector", SlotRight);
  ASSERT_TRUE(g.w->RegisterPreset(named("design")));
  auto t = dock::Tree::New(std::vector<std::string>{"inspector", "scene"});
  g.mem.files["layout"] = t->Save();
  g.mem.failSave = true;
  g.w->LoadLayout();
  EXPECT_TRUE(g.mem.files.contains("layout")) << "a failed write keeps the old file";
  Rig h;
  h.add("scene", SlotCenter);
  h.add("inspector", SlotRight);
  ASSERT_TRUE(h.w->RegisterPreset(named("design")));
  h.mem.files["layout"] = t->Save();
  h.w->LoadLayout();
  EXPECT_FALSE(h.mem.files.contains("layout"));
  EXPECT_TRUE(h.mem.files.contains("workspaces"));
  EXPECT_EQ(h.w->Tree->Save(), t->Save());
}

TEST(Workspace, DiskStateFilesWriteUnderTheProject) {
  // The process id keeps test processes running at the same time out of each other's directory,
  // and the removal below clears what an earlier run with the same id left.
  const auto dir = std::filesystem::temp_directory_path() / ("vorn-ws-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto f = DiskStateFiles();
  EXPECT_FALSE(f.LoadWorkspaces(dir.string()).second);
  // The directory doesn't exist at this point, so the save has to create it.
  ASSERT_TRUE(f.SaveWorkspaces(dir.string(), "workspaces version=1 {}\n"));
  EXPECT_EQ(f.LoadWorkspaces(dir.string()), (std::pair<std::string, bool>{"workspaces version=1 {}\n", true}));
  EXPECT_TRUE(f.RemoveLayout(dir.string())) << "a missing old file is no error";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn::editor::core::workspace
