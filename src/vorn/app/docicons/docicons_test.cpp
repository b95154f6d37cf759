#include "vorn/app/docicons/docicons.hpp"

#include <gtest/gtest.h>

namespace {

namespace di = vorn::app::docicons;
using table = std::map<std::string, std::string>;

// The documentation's navigation shows these icons; the documentation panel looks pages
// and reference sections up here by identifier.
const table kTasks{
    {"install", "file.download"},       {"quickstart", "doc.project"},
    {"platformer", "doc.tutorial"},     {"platformer-effects", "render2d.point_light"},
    {"credits", "help.about"},          {"recipes", "doc.recipe"},
    {"editor", "view.dock"},            {"editor/agent", "panel.agent"},
    {"agents", "panel.agent"},          {"editor/icons", "view.grid"},
    {"cli", "panel.console"},           {"diagnostics", "panel.problems"},
    {"curves", "ui.curve"},             {"tween", "code.timer"},
    {"animation", "animation.player"},  {"animation/animator", "animation.animator"},
    {"animation/controller", "anim.graph"}, {"animation/clips", "anim.key"},
    {"animation/events", "anim.event"}, {"animation/time", "play.speed"},
    {"tween/timers", "code.timer"},     {"render2d/materials", "file.preset"},
    {"render2d/normal-mapping", "render2d.normals"}, {"render2d/art", "file.art"},
    {"render2d/image-viewer", "file.texture"}, {"render2d.PostProcess", "view.overlays"},
    {"camera.CameraBrain2D", "view.split"}, {"formats/overview", "file.data"},
    {"formats/vnanim", "anim.key"},     {"formats/vnctrl", "anim.graph"},
};
const table kReferences{
    {"vorn/builtin", "cat.node"},        {"events", "panel.events"},
    {"vorn/action", "panel.tasks"},      {"vorn/audio", "cat.audio"},
    {"vorn/camera", "cat.camera"},       {"vorn/curve", "ui.curve"},
    {"vorn/data", "file.data"},          {"vorn/debug", "panel.debug_draw"},
    {"vorn/input", "panel.input_devices"}, {"vorn/log", "panel.console"},
    {"vorn/math", "cat.transform"},      {"vorn/physics", "cat.physics"},
    {"vorn/rand", "shape.dice"},         {"vorn/save", "panel.saves"},
    {"vorn/scene", "file.scene"},        {"vorn/settings", "cat.settings"},
    {"vorn/testing", "status.ok"},       {"vorn/time", "play.speed"},
    {"vorn/timer", "code.timer"},        {"vorn/tween", "vec.velocity"},
    {"section/engine", "panel.settings"}, {"section/input", "panel.input_devices"},
    {"section/render2d", "cat.rendering"}, {"section/physics", "cat.physics"},
    {"section/debug", "panel.debug_draw"}, {"section/player", "play.start"},
    {"section/audio", "cat.audio"},      {"section/animation", "animation.player"},
    {"section/art", "file.art"},         {"section/update", "file.download"},
};

TEST(DocIcons, TheTwoTables) {
  const auto [tasks, refs] = di::Builtin();
  EXPECT_EQ(tasks.size(), 30u);
  EXPECT_EQ(refs.size(), 30u);
  EXPECT_EQ(tasks, kTasks);
  EXPECT_EQ(refs, kReferences);
}

// A caller may change what it got: the tables and later copies stay as they were.
TEST(DocIcons, EveryCallHandsOutFreshCopies) {
  auto [tasks, refs] = di::Builtin();
  tasks["install"] = "ui.close";
  tasks.erase("tween");
  refs.clear();
  const auto [again, refsAgain] = di::Builtin();
  EXPECT_EQ(again, kTasks);
  EXPECT_EQ(refsAgain, kReferences);
}

}  // namespace
