/*
 * Exercises the dock tree in three ways: edits called directly on it, its saved text form, and
 * pointer input run through Draw. The tree tests read nodes back through Root and Node, and lay
 * the tree out first where rectangles matter. In the drawing tests, input set on the driver takes
 * effect at the next frame() call, so each gesture is a series of moves and frames. The pixel
 * positions rely on a tab strip 24 high and a gap 4 wide.
 */
#include "vorn/ui/dock/dock.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::dock {
namespace {

std::vector<std::string> v(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// Empty columns leave no nodes behind: with only one filled group the tree is a single tab node,
// and with none it is an empty tab node, so there is still a root.
TEST(DockTree, ColumnsNormalizeAndRatios) {
  auto t = Tree::ColumnsWithRatios({{}, {}, v({"scene"}), {}, {}, 0.22f, 0.78f});
  const Node* root = t->Node(t->Root());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Kind, KindTabs);
  EXPECT_EQ(root->Tabs, v({"scene"}));
  EXPECT_TRUE(t->Changed());
  auto empty = Tree::ColumnsWithRatios({});
  EXPECT_TRUE(empty->Node(empty->Root())->Tabs.empty());
  // Ratios at or beyond the ends of the range, and NaN, fall back to the defaults 0.22 and 0.78
  // instead of being clamped.
  for (float bad : {0.0f, 1.0f, -3.0f, NAN}) {
    auto f = Tree::ColumnsWithRatios({v({"a"}), v({"b"}), v({"c"}), v({"d"}), v({"e"}), bad, bad});
    const Node* r = f->Node(f->Root());
    EXPECT_FLOAT_EQ(r->Ratio, 0.22f);
    EXPECT_FLOAT_EQ(f->Node(r->Second)->Ratio, 0.78f);
    EXPECT_TRUE(f->Validate().has_value());
  }
}

TEST(DockTree, UndockDockAndActive) {
  auto t = Tree::New(v({"a"}));
  EXPECT_TRUE(t->Undock("a"));
  EXPECT_TRUE(t->Node(t->Root())->Tabs.empty());
  t->DockPanel("a", t->Root(), SideLeft);  // an empty target takes it as a tab
  EXPECT_EQ(t->Node(t->Root())->Tabs, v({"a"}));
  t->DockPanel("b", t->Root(), SideLeft);
  const Node* r = t->Node(t->Root());
  ASSERT_EQ(r->Kind, KindSplit);
  // The newcomer gets 0.3 of the width, and SideLeft makes it the first child.
  EXPECT_FLOAT_EQ(r->Ratio, 0.3f);
  EXPECT_EQ(t->Node(r->First)->Tabs, v({"b"}));
  // Undocking the last tab of a non-root node: the sibling takes the parent's place.
  EXPECT_TRUE(t->Undock("b"));
  EXPECT_EQ(t->Node(t->Root())->Tabs, v({"a"}));
  EXPECT_EQ(t->Node(t->Root())->Parent, 0u);
  // Removing a tab before the active one keeps the same panel shown.
  t->DockPanel("b", t->Root(), SideCenter);
  t->DockPanel("c", t->Root(), SideCenter);
  EXPECT_TRUE(t->Activate("c"));
  t->Undock("a");
  EXPECT_EQ(t->Node(t->Root())->ActivePanel().first, "c");
  t->Undock("c");  // the active last tab: the new last one shows
  EXPECT_EQ(t->Node(t->Root())->ActivePanel().first, "b");
  // An unknown panel is reported by false.
  EXPECT_FALSE(t->Undock("zz"));
  // Retain keeps what the predicate wants.
  t->EnsurePanel("x");
  t->Retain([](std::string_view p) { return p == "x"; });
  EXPECT_EQ(t->Panels(), v({"x"}));
}

TEST(DockTree, InitialSizesAndLayout) {
  auto t = Tree::New(v({"a"}));
  t->DockPanel("b", t->Root(), SideRight);
  const NodeID split = t->Root();
  const NodeID first = t->Node(split)->First;
  // Refused in turn: a share below one half, a share of the whole, a zero size and an infinite
  // size.
  for (auto [size, share] : {std::pair{300.0f, 0.49f}, {300.0f, 1.0f}, {0.0f, 0.5f}, {INFINITY, 0.5f}})
    EXPECT_FALSE(t->SetInitialSplitSize(split, first, size, share));
  ASSERT_TRUE(t->SetInitialSplitSize(split, first, 300, 0.5f));
  // The gap takes 4 of the 163, and the 159 left is one short of two children at the MinSize of
  // 80. The ratio therefore stays at 0.7, the value from docking on the right.
  t->Layout({0, 0, 163, 100});  // 159 of room: stays pending
  EXPECT_FLOAT_EQ(t->Node(split)->Ratio, 0.7f);
  // The room is now 404 - 4 = 400. The wanted 300 exceeds the allowed share of 0.5 * 400 = 200, so
  // 200 is used and the ratio becomes 0.5.
  t->Layout({0, 0, 404, 100});
  EXPECT_FLOAT_EQ(t->Node(split)->Ratio, 0.5f);
  // PanelAt and PanelRect.
  auto [p, ok] = t->PanelAt({10, 50});
  EXPECT_TRUE(ok);
  EXPECT_EQ(p, "a");
  EXPECT_FALSE(t->PanelAt({10, 5}).second) << "the tab strip shows no panel";
  // The second child starts after 200 of first child and 4 of gap; its content begins below the 24
  // of tab strip, leaving 76 of the 100.
  EXPECT_EQ(t->PanelRect("b").first, (Rect{204, 24, 200, 76}));
  ASSERT_TRUE(t->Maximize("a"));
  EXPECT_FALSE(t->PanelRect("b").second);
  EXPECT_FALSE(t->Maximize("nope"));
  // Removing the maximised panel must also end the maximised view, or it would name a panel that
  // is gone.
  t->Undock("a");
  EXPECT_EQ(t->Maximized(), "");
}

TEST(DockTree, FloatClampAndLargest) {
  auto t = Tree::New(v({"a", "b"}));
  uitest::Driver d(1280, 720);
  // Draw hands the tree its bounds, which the clamping of the floating window below needs.
  d.Frame([&](core::Context& c) { t->Draw(c, {0, 0, 1280, 720}, [](std::string_view, Rect) {}); });
  t->Float("a", {0, 0});
  ASSERT_EQ(t->Floats().size(), 1u);
  // The window is placed 60 left of and 12 above the given point. The -12 is clamped to 0 so that
  // the title bar stays reachable, while x may stay negative.
  EXPECT_EQ(t->Floats()[0].Rect, (Rect{-60, 0, 560, 380}));
  // A title bar hides the docked panel below it from PanelAt.
  EXPECT_FALSE(t->PanelAt({100, 5}).second);
  EXPECT_EQ(t->PanelAt({100, 50}).first, "a");
  EXPECT_EQ(t->Largest(), t->Root());
}

TEST(DockBlock, SaveLoadRoundTrip) {
  auto t = Tree::ColumnsWithRatios({v({"hier"}), v({"assets"}), v({"scene", "game"}), v({"console"}), v({"insp"}),
                                    0.2f, 0.75f});
  t->Activate("game");
  const NodeID split = t->Root();
  ASSERT_TRUE(t->SetInitialSplitSize(split, t->Node(split)->First, 250, 0.6f));
  t->Float("log", {400, 300});
  const std::string saved = t->Save();
  EXPECT_TRUE(saved.starts_with("dock version=2 {")) << saved;
  auto back = Tree::Load(saved);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  // Comparing the second save with the first covers the whole text without listing its fields
  // here.
  EXPECT_EQ((*back)->Save(), saved);
  EXPECT_EQ((*back)->Panels(), t->Panels());

  // A tree without panels has to survive the round trip too, as one empty tab node.
  auto e = Tree::New({});
  auto eb = Tree::Load(e->Save());
  ASSERT_TRUE(eb.has_value());
  EXPECT_TRUE((*eb)->Node((*eb)->Root())->Tabs.empty());
}

TEST(DockBlock, LoadRules) {
  struct Case {
    std::string_view src;
    std::string_view err;  // empty: loads
  };
  // Version 2.9 loads while 3 is refused, and a missing version or active is accepted. A panel may
  // appear only once in the whole tree, even across two tab nodes.
  const Case cases[] = {
      {"dock version=3 { tabs active=0 { panels = [\"a\"] } }", "layout was written by a newer editor"},
      {"dock version=2.9 { tabs active=0 { panels = [\"a\"] } }", ""},
      {"dock { tabs { panels = [\"a\"] } }", ""},
      {"dock version=2 { }", "not a dock layout"},
      {"dock { box { } }", "unknown layout block"},
      {"dock { split axis=x { tabs { panels = [\"a\"] } } }", "split needs exactly two children"},
      {"dock { split { tabs { panels = [\"a\"] } tabs { panels = [\"a\"] } } }", "panel is empty or listed twice"},
      {"dock { tabs { panels = [\"\"] } }", "panel is empty or listed twice"},
  };
  for (const Case& c : cases) {
    auto t = Tree::Load(c.src);
    if (c.err.empty()) {
      EXPECT_TRUE(t.has_value()) << c.src << ": " << t.error().Text();
    } else {
      ASSERT_FALSE(t.has_value()) << c.src;
      EXPECT_NE(t.error().Text().find(c.err), std::string::npos) << t.error().Text();
    }
  }
  // Several repairs in one input: the out-of-range active=5 becomes 0, the empty tab node is
  // removed, and the floating "a" is dropped because "a" is already docked.
  auto t = Tree::Load(
      "dock { split ratio=1.5 axis=\"y\" { tabs active=5 { panels = [\"a\", \"b\"] } tabs { panels = [] } } "
      "float \"a\" { rect = [1, 2, 300, 200] } float \"c\" { rect = [1, 2, 300, 200] } }");
  ASSERT_TRUE(t.has_value()) << t.error().Text();
  const Node* r = (*t)->Node((*t)->Root());
  EXPECT_EQ(r->Kind, KindTabs) << "the empty tab node went and its sibling took the root";
  EXPECT_EQ(r->Active, 0);
  ASSERT_EQ((*t)->Floats().size(), 1u);
  EXPECT_EQ((*t)->Floats()[0].Panel, "c");
  auto s = Tree::Load("dock { split ratio=1.5 axis=\"y\" { tabs { panels = [\"a\"] } tabs { panels = [\"b\"] } } }");
  ASSERT_TRUE(s.has_value());
  // A ratio that is out of range in a file is clamped, here from 1.5 to 0.95, unlike the ratios
  // given to ColumnsWithRatios. The quoted axis name is read as AxisX and does not fail the load.
  EXPECT_FLOAT_EQ((*s)->Node((*s)->Root())->Ratio, 0.95f);
  EXPECT_EQ((*s)->Node((*s)->Root())->Axis, AxisX);
}

// One tab node with "a" and "b" filling a 400 by 300 window; drawn holds the panels whose content
// was drawn in the last frame only.
struct DragRig {
  uitest::Driver d{400, 300};
  std::unique_ptr<Tree> t = Tree::New(v({"a", "b"}));
  std::vector<std::string> drawn;
  void frame() {
    drawn.clear();
    d.Frame([&](core::Context& c) {
      t->Draw(c, {0, 0, 400, 300}, [&](std::string_view p, Rect) { drawn.emplace_back(p); });
    });
  }
};

TEST(DockDraw, TabDragSplitsFloatsAndMaximises) {
  DragRig r;
  r.frame();
  EXPECT_EQ(r.drawn, v({"a"}));
  // Press the first tab, drag it to the left edge of the body: a split with it on the left.
  r.d.Move(20, 12).Press();
  r.frame();
  // More than 6 pixels from the press, so the drag starts; 10 from the left edge is within the 80
  // wide edge zone.
  r.d.Move(10, 150);
  r.frame();
  EXPECT_TRUE(r.t->Dragging());
  r.d.Release();
  r.frame();
  const Node* root = r.t->Node(r.t->Root());
  ASSERT_EQ(root->Kind, KindSplit);
  EXPECT_FLOAT_EQ(root->Ratio, 0.3f);
  EXPECT_EQ(r.t->Node(root->First)->Tabs, v({"a"}));
  EXPECT_TRUE(r.t->Validate().has_value());
  // Shift-dragging floats the panel at the pointer (a second press later than a double click).
  r.d.Time += 1;
  r.frame();
  r.d.Move(20, 12).Press();
  r.frame();
  r.d.Move(200, 200);
  // Bit 1 of the modifiers asks for floating and has to be held still at the release, when the
  // choice is made.
  r.d.Hold(1);
  r.frame();
  EXPECT_TRUE(r.t->Dragging());
  r.d.Release();
  r.frame();
  ASSERT_EQ(r.t->Floats().size(), 1u);
  EXPECT_EQ(r.t->Floats()[0].Panel, "a");
  // A double click on the docked tab maximises its panel; only it is drawn.
  r.d.Hold(0);
  r.d.Time += 1;
  r.d.Move(20, 12).Press().Release();
  r.frame();
  r.d.Press().Release();
  r.frame();
  EXPECT_EQ(r.t->Maximized(), "b");
  // The double click is noticed while the normal layout is being drawn, so the maximised view
  // shows from the next frame.
  r.frame();
  EXPECT_EQ(r.drawn, v({"b"}));
}

}  // namespace
}  // namespace vorn::ui::dock

namespace vorn::ui::dock {
namespace {

TEST(DockDraw, FloatButtonsCloseHookAndSplitterLimits) {
  DragRig r;
  r.t->DockPanel("c", r.t->Root(), SideRight);
  r.frame();
  r.t->Float("b", {200, 100});
  r.frame();
  ASSERT_EQ(r.t->Floats().size(), 1u);
  const Rect f = r.t->Floats()[0].Rect;
  // The close button asks OnClose first; a handled close leaves the window.
  bool asked = false;
  r.t->OnClose = [&](std::string_view p) {
    asked = p == "b";
    return true;
  };
  // The close button is the rightmost square of the title bar and the dock button the 24 wide
  // square to its left, hence the extra 24 further down.
  r.d.Move(f.X + f.W - 5, f.Y + 5).Press().Release();
  r.frame();
  EXPECT_TRUE(asked);
  EXPECT_EQ(r.t->Floats().size(), 1u);
  // The dock button puts it back as a tab of the first tab node.
  r.d.Time += 1;
  r.d.Move(f.X + f.W - 24 - 5, f.Y + 5).Press().Release();
  r.frame();
  EXPECT_TRUE(r.t->Floats().empty());
  EXPECT_NE(r.t->FindPanel("b"), 0u);
  // A splitter drag keeps both children at least MinSize wide.
  r.frame();
  const Node* root = r.t->Node(r.t->Root());
  ASSERT_EQ(root->Kind, KindSplit);
  // The middle of the 4 wide gap: with a width of 400 and a ratio of 0.7 that is 396 * 0.7 + 2 =
  // 279.2.
  const float bx = root->Rect.X + (root->Rect.W - 4) * root->Ratio + 2;
  r.d.Move(bx, 150);
  r.frame();
  r.d.Press();
  r.frame();
  r.d.Move(399, 150);
  r.frame();
  r.d.Release();
  r.frame();
  root = r.t->Node(r.t->Root());
  // Moving to 399 asks for a ratio above 1; the limit leaves 80 of the 396 to the second child,
  // about 0.798.
  EXPECT_NEAR(root->Ratio, 1 - 80.0f / 396, 1e-5f);
  EXPECT_TRUE(r.t->Validate().has_value());
}

}  // namespace
}  // namespace vorn::ui::dock
