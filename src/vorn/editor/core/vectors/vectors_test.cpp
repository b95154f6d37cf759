// Debug vector overlays: the master switch, per-layer switches, 3D views, the scale
// commands' check marks, and a refused command id.
#include "vorn/editor/core/vectors/vectors.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/render/debug/debug.hpp"

namespace vorn::editor::core::vectors {
namespace {

// Registers the real drawer and commands over two small layers, "a" and "b". Each notes its id and
// adds one line, so both the line count and the order of drawing can be checked.
class Vectors : public ::testing::Test {
 protected:
  void SetUp() override {
    ed.Commands = cmds.get();
    for (const char* id : {"a", "b"})
      ed.Vectors.push_back({id, {"", id}, [this, id](context::VectorSink& s) {
                              drawn.push_back(id);
                              s.Line({0, 0}, {1, 0}, {});
                            }});
    ASSERT_TRUE(Register(ed, *shapes));
  }
  // Overlays of one view; the lines it added.
  int64_t draw(bool mode3D = false) {
    render::debug::Draw d;
    shape::OverlayCtx c;
    c.Debug = &d;
    c.Mode3D = mode3D;
    shape::Set{shapes.get(), nullptr, {}}.Overlays(c);
    // A line counts as two in these totals, so the sum is halved; dropped ones are included so
    // that a line that found no room still counts.
    return (d.Counts().World + int64_t(d.Dropped())) / 2;
  }

  std::unique_ptr<command::Registry> cmds = command::Registry::New();
  context::Editor ed;
  // Members are destroyed in reverse order, so the registry with the drawer goes before the editor
  // the drawer refers to.
  std::unique_ptr<shape::Registry> shapes = shape::NewRegistry();
  std::vector<std::string> drawn;
};

TEST_F(Vectors, SwitchesDecideWhatDraws) {
  ed.Overlay.Set("vectors.a", true);
  ed.Overlay.Set("vectors.b", true);
  // Both layers are on here, so the zero comes from the master switch alone.
  EXPECT_EQ(draw(), 0);  // master switch off
  ASSERT_TRUE(cmds->Run("view.vectors"));
  EXPECT_EQ(draw(), 2);
  EXPECT_EQ(draw(true), 0);
  ed.Overlay.Set("vectors.a", false);
  // The list grows with every draw and still holds the ids of the earlier one.
  drawn.clear();
  EXPECT_EQ(draw(), 1);
  EXPECT_EQ(drawn, std::vector<std::string>{"b"});
}

TEST_F(Vectors, ScaleCommandsCheckTheEffectiveScale) {
  auto checked = [&] {
    std::vector<int> on;
    for (int i = 0; i < 6; ++i)
      if (cmds->Get("vectors.scale." + std::to_string(i)).first.Checked()) on.push_back(i);
    return on;
  };
  // No scale has been chosen yet, but index 2, which is 0.1, is checked: the mark follows the
  // effective scale.
  EXPECT_EQ(checked(), std::vector<int>{2});
  ASSERT_TRUE(cmds->Run("vectors.scale.5"));
  EXPECT_EQ(checked(), std::vector<int>{5});
  EXPECT_EQ(cmds->Get("vectors.scale.0").first.Name, "Scale 0.02");
  ASSERT_TRUE(cmds->Run("view.vectors.fixed"));
  EXPECT_TRUE(ed.Overlay.Fixed);
}

TEST_F(Vectors, ASecondRegistrationIsRefused) {
  // The new shape registry is empty, so the refusal comes from the command ids already taken in
  // SetUp.
  auto again = std::make_unique<shape::Registry>();
  EXPECT_FALSE(Register(ed, *again));
}

}  // namespace
}  // namespace vorn::editor::core::vectors
