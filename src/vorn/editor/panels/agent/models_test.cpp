#include <gtest/gtest.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/panels/agent/fixture_test.hpp"

namespace vorn::editor::panels::agent {
namespace {

using namespace fixture;

class AgentModels : public AgentPanel {
 protected:
  // Ticks and draws until the catalogue load has answered.
  void loaded() {
    for (int i = 0; i < 2000 && panel->LoadingModels(); ++i) {
      frame();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(panel->LoadingModels());
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& m : panel->FilteredModels()) out.push_back(m.ID.empty() ? m.Label : m.ID);
    return out;
  }
};

TEST(AgentPanelModels, EffortLabelsAndHelp) {
  EXPECT_EQ(Panel::EffortLabel(""), "CLI default");
  EXPECT_EQ(Panel::EffortLabel("xhigh"), "Extra high");
  EXPECT_EQ(Panel::EffortLabel("turbo"), "turbo") << "any other value as it is";
  EXPECT_EQ(Panel::EffortHelp("minimal"), Panel::EffortHelp(""));
  EXPECT_EQ(Panel::EffortHelp("medium"), "Medium balances speed and depth of reasoning.");
  EXPECT_EQ(Panel::EffortHelp("ultra"), Panel::EffortHelp("high"));
}

TEST_F(AgentModels, ClaudeHasAFixedListAndAClickedRowSetsTheModel) {
  catalogHost& h = own<catalogHost>();
  make(h);
  click("provider.settings");
  EXPECT_EQ(h.calls.load(), 0) << "no background load for claude";
  EXPECT_FALSE(panel->LoadingModels());
  EXPECT_EQ(ids(), (std::vector<std::string>{"CLI default", "sonnet", "opus", "haiku"}));
  EXPECT_EQ(shot().find("Loading models"), std::string::npos);
  click("settings.model");
  const std::string out = shot();
  for (const char* label : {"Sonnet", "Opus", "Haiku", "CLI default"}) EXPECT_NE(out.find(label), std::string::npos) << label;
  EXPECT_EQ(out.find("Opus \u00b7 opus"), std::string::npos) << "a label equal to its id is shown once";
  click("models.row.2");
  EXPECT_EQ(h.model, "opus");
  EXPECT_EQ(h.resets, 1) << "a new session";
  EXPECT_EQ(panel->ModelLabel(), "Opus");
  EXPECT_FALSE(panel->Spot("models.row.0") && drv.Ctx().PopupOpen(drv.Ctx().ID("model-picker")));
  // The "CLI default" row clears the model.
  click("settings.model");
  click("models.row.0");
  EXPECT_EQ(h.model, "");
  EXPECT_EQ(panel->ModelLabel(), "CLI default");
}

// The strip's settings button explains itself and looks pressed while its popup is open;
// the model text and the path field show their tooltips after half a second.
TEST_F(AgentModels, TheStripsButtonModelTextAndPathExplainThemselves) {
  richHost& h = own<richHost>();
  h.model = "model-name-longer-than-the-strip-holds-42";
  make(h);
  // The text of a frame after the pointer rested on the spot for a second.
  auto rest = [&](std::string_view spotName) {
    frame();
    const auto r = panel->Spot(spotName);
    EXPECT_TRUE(r) << spotName;
    if (!r) return std::string();
    drv.Move(r->X + r->W / 2, r->Y + r->H / 2);
    for (int i = 0; i < 60; ++i) frame();
    return shot();
  };
  // The fill of the box drawn exactly over the spot (a plain rectangle with the test theme's
  // square corners).
  auto boxAt = [&](std::string_view spotName, const std::string& drawn) {
    const auto r = panel->Spot(spotName);
    const std::string head = "rect " + vorn::core::strs::FormatFloat32(r->X) + "," + vorn::core::strs::FormatFloat32(r->Y) +
                             " " + vorn::core::strs::FormatFloat32(r->W) + "x" + vorn::core::strs::FormatFloat32(r->H) + " ";
    const size_t at = drawn.find(head);
    return at == std::string::npos ? std::string() : drawn.substr(at + head.size(), 9);
  };
  EXPECT_NE(rest("provider.settings").find("\"Agent settings\""), std::string::npos);
  const std::string model = rest("provider.model");
  EXPECT_NE(model.find("\"" + h.model + "\""), std::string::npos) << "the whole model name\n" << model;
  drv.Move(400, 500);
  const std::string closed = boxAt("provider.settings", shot());
  click("provider.settings");
  drv.Move(400, 500);
  const std::string open = boxAt("provider.settings", shot());
  ASSERT_FALSE(closed.empty()) << shot();
  EXPECT_NE(open, closed) << "pressed while the popup is open";
  EXPECT_NE(rest("settings.command").find("Executable name or full path."), std::string::npos);
}

TEST_F(AgentModels, ACodexCatalogueIsSearchedNarrowedAndTakesACustomID) {
  catalogHost& h = own<catalogHost>();
  h.provider = "codex";
  for (int i = 0; i < 10; ++i)
    h.catalog.push_back({"gpt-" + std::to_string(i), "GPT " + std::to_string(i), i == 3 ? "fast and small" : "", {}});
  make(h);
  click("provider.settings");
  ASSERT_TRUE(panel->LoadingModels());
  EXPECT_NE(shot().find("Loading models from Codex"), std::string::npos);
  h.released = 1;
  loaded();
  ASSERT_EQ(panel->Models().size(), 11u);
  EXPECT_EQ(h.lastProvider, "codex");
  click("settings.model");
  std::string out = shot();
  EXPECT_NE(out.find("Type to narrow the list"), std::string::npos) << "eleven entries and CLI default, eight shown";
  EXPECT_NE(out.find("GPT 0 \u00b7 gpt-0"), std::string::npos);
  // Up from the first row wraps to the last shown; Down from there to the first.
  drv.Key(82);
  frame();
  drv.Key(81);
  frame();
  drv.Key(81);
  frame();
  drv.Key(40);
  frame();
  EXPECT_EQ(h.model, "gpt-0") << "the second row";
  // A search by description, compared in lower case, without the CLI default row.
  click("settings.model");
  drv.Type("FAST");
  frame();
  EXPECT_EQ(ids(), std::vector<std::string>{"gpt-3"});
  // An id listed in another case offers no custom row; an unlisted one does, and Enter on
  // it applies the text with its case kept.
  const auto search = [&](std::string_view text) {
    drv.Key(0x04, ui::core::Context::WordMod());
    frame();
    drv.Type(text);
    return shot();
  };
  out = search("GPT-4");
  EXPECT_EQ(out.find("Use custom ID"), std::string::npos) << out;
  out = search(" My-Model ");
  EXPECT_NE(out.find("Use custom ID: My-Model"), std::string::npos) << out;
  drv.Key(40);
  frame();
  EXPECT_EQ(h.model, "My-Model");
  EXPECT_EQ(panel->ModelLabel(), "My-Model");
}

TEST_F(AgentModels, AFailedLoadStillTakesAModelByHand) {
  catalogHost& h = own<catalogHost>();
  h.provider = "codex";
  h.fail = "codex: not logged in";
  h.released = 1;
  make(h);
  click("provider.settings");
  loaded();
  EXPECT_TRUE(panel->ModelError());
  EXPECT_NE(shot().find("Could not load models."), std::string::npos);
  click("settings.model");
  EXPECT_EQ(ids(), std::vector<std::string>{"CLI default"});
  drv.Type("o3");
  frame();
  drv.Key(88);  // the keypad's Enter
  frame();
  EXPECT_EQ(h.model, "o3");
}

TEST_F(AgentModels, AClosedPopupCancelsItsLoadAndALaterOneStartsAfresh) {
  catalogHost& h = own<catalogHost>();
  h.provider = "codex";
  make(h);
  click("provider.settings");
  ASSERT_TRUE(panel->LoadingModels());
  drv.Key(41);  // Escape closes the popup
  frame();
  frame();
  EXPECT_FALSE(panel->LoadingModels());
  for (int i = 0; i < 2000 && h.cancelled.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(h.cancelled.load(), 1);
  click("provider.settings");
  for (int i = 0; i < 2000 && h.calls.load() < 2; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(h.calls.load(), 2);
  h.released = 2;
  loaded();
  ASSERT_FALSE(panel->Models().empty());
  EXPECT_EQ(panel->Models().back().ID, "answer-2") << "the first load's answer is never applied";
}

TEST_F(AgentModels, TheEffortChooserKeepsAnUnlistedEffortAndWarns) {
  catalogHost& h = own<catalogHost>();
  h.provider = "codex";
  h.model = "gpt-5";
  h.effort = "medium";
  h.catalog = {{"gpt-5", "GPT-5", "", {"low", "high"}}};
  h.released = 1;
  make(h);
  click("provider.settings");
  loaded();
  std::string out = shot();
  EXPECT_NE(out.find("This model does not list the selected effort."), std::string::npos);
  click("settings.effort");
  out = shot();
  for (const char* label : {"CLI default", "Low", "High", "Medium", "Custom level"})
    EXPECT_NE(out.find(label), std::string::npos) << label;
  EXPECT_EQ(out.find("Minimal"), std::string::npos) << "the model's own levels, not the fixed list";
  const int resets = h.resets;
  clickText("High");
  EXPECT_EQ(h.effort, "high");
  EXPECT_EQ(h.resets, resets + 1);
  EXPECT_EQ(shot().find("This model does not list"), std::string::npos);
  // Choosing what is stored starts nothing; "Custom level…" opens the custom field.
  click("settings.effort");
  clickText("High");
  EXPECT_EQ(h.resets, resets + 1);
  click("settings.effort");
  clickText("Custom level\u2026");
  click("settings.custom-effort");
  drv.Key(0x04, ui::core::Context::WordMod());
  frame();
  drv.Type("turbo");
  drv.Key(40);
  frame();
  frame();
  EXPECT_EQ(h.effort, "turbo");
  EXPECT_EQ(h.resets, resets + 2);
}

}  // namespace
}  // namespace vorn::editor::panels::agent
