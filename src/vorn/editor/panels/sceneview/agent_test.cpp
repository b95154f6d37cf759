// The coding agent over the 2D view: the marker above the node it reports working on
// (only for five seconds, only in its document), the outline around its own selection and
// the ghost of a node it removed, fading over two seconds.
#include <gtest/gtest.h>

#include "vorn/editor/panels/sceneview/fixture_test.hpp"

namespace vorn::editor::panels::sceneview {
namespace {

class fakePresence final : public Presence {
 public:
  std::vector<Agent> agents;
  std::vector<Flash> flashes;
  std::span<const Agent> Present() const override { return agents; }
  std::span<const Flash> Flashes() const override { return flashes; }
};

class fakeAgentSelection final : public AgentSelection {
 public:
  std::vector<Item> items;
  std::span<const Item> Items() const override { return items; }
};

class Agent : public sceneview_fixture::SceneView {
 protected:
  // The 18 × 18 marker squares of the last frame (drawn as badges without an icon set).
  std::vector<Rect> markers() {
    std::vector<Rect> out;
    const auto badge = drv.Ctx().Theme.Badge;
    for (int l = 0; l < ui::draw::kLayers; ++l)
      for (const auto& c : drawn->Stream(l))
        if (c.kind == ui::draw::cmdRect && c.rect.W == 18 && c.rect.H == 18 && c.color.R == badge.R &&
            c.color.G == badge.G && c.color.B == badge.B)
          out.push_back(c.rect);
    return out;
  }
  // Pixels of the target in a colour, near enough.
  int64_t pixelsOf(vorn::core::mathx::Color col) {
    auto* t = panel->RenderTarget();
    std::vector<uint8_t> px(size_t(t->W * t->H * 4));
    EXPECT_TRUE(rig.dev->ReadPixels(t->Texture, 0, 0, t->W, t->H, px));
    auto near = [](uint8_t v, float want) { return std::abs(int(v) - int(want * 255 + 0.5f)) <= 40; };
    int64_t n = 0;
    for (size_t i = 0; i < px.size(); i += 4)
      if (near(px[i], col.R) && near(px[i + 1], col.G) && near(px[i + 2], col.B)) ++n;
    return n;
  }

  fakePresence pres;
  fakeAgentSelection asel;
};

// The marker sits above the node's bounds: 9 points left of their middle and 24 above
// their top edge, while the report is younger than five seconds and names this document.
TEST_F(Agent, TheMarkerFollowsTheReportedNodeForFiveSeconds) {
  presence = &pres;
  make(true);
  if (IsSkipped()) return;
  auto n = sprite("hero", {1, 1}, {2, 1}, {1, 1, 1, 1});
  frame();
  // The bounds span y 0.5 … 1.5; whichever edge is higher on screen carries the marker.
  const Vec2 a = at({1, 0.5f}), b = at({1, 1.5f});
  const Vec2 top = a.Y < b.Y ? a : b;
  struct Row {
    const char* name;
    std::string doc;
    double age;
    bool shown;
  } rows[] = {
      {"fresh report", "levels/intro.vnscene", 0.5, true},
      {"another document", "levels/other.vnscene", 0.5, false},
      {"five seconds old", "levels/intro.vnscene", 5.0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    pres.agents = {{"agent", {r.doc, scene->ID(n)}, 0}};
    timeShift = r.age - drv.Time;
    frame();
    const auto got = markers();
    if (!r.shown) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].X, top.X - 9, 1);
    EXPECT_NEAR(got[0].Y, top.Y - 24, 1);
  }
}

// The agent's selection is outlined in its presence colour a few points outside the
// node's outline, and a removed node's ghost shows until two seconds have passed.
TEST_F(Agent, SelectionOutlineAndGhostsDrawInTheAgentsColours) {
  presence = &pres;
  agentSel = &asel;
  make(true);
  if (IsSkipped()) return;
  drv.Ctx().Theme.Agent.Presence = {0, 1, 0, 1};
  drv.Ctx().Theme.Agent.DiffRemove = {1, 0, 1, 1};
  auto n = sprite("hero", {0, 0}, {1, 1}, {0.1f, 0.1f, 0.1f, 1});
  frame();
  frame();
  EXPECT_EQ(pixelsOf({0, 1, 0, 1}), 0);
  asel.items = {{doc->ID, scene->ID(n)}, {doc->ID + 100, scene->ID(n)}};
  pres.flashes = {{{"levels/intro.vnscene", {}}, 2, 0, {1, -1.5f, 1, 1}}};
  timeShift = 0.2 - drv.Time;
  frame();
  frame();
  EXPECT_GT(pixelsOf({0, 1, 0, 1}), 100) << "the outline around the agent's selection";
  EXPECT_GT(pixelsOf({1, 0, 1, 1}), 60) << "the fresh ghost";
  timeShift = 2 - drv.Time;
  frame();
  frame();
  EXPECT_EQ(pixelsOf({1, 0, 1, 1}), 0) << "the ghost is gone after two seconds";
}

}  // namespace
}  // namespace vorn::editor::panels::sceneview
