// The animation events page: names for new events, the first problem of the table, and
// the page through the UI driver adding an event and showing a live validation message.
#include <gtest/gtest.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/pages.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/modules/animation/editor/editor.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::animation::editor {
namespace {

TEST(AnimationEventsPage, NamesAndTheFirstProblem) {
  EXPECT_EQ(NextName({}), "Event1");
  EXPECT_EQ(NextName({{"Event1", PayloadNone}, {"Event3", PayloadNone}}), "Event2");
  struct Row {
    std::vector<EventDesc> events;
    std::string want;
  } rows[] = {
      {{{"Jump", PayloadNone}, {"Jump", PayloadInt}}, "Event Jump is declared twice"},
      {{{"jump", PayloadNone}, {"Jump", PayloadNone}}, ""},
      {{{"", PayloadNone}, {"Jump", PayloadNone}, {"Jump", PayloadNone}}, "An event needs a name"},
      {{{"Odd", PayloadKind(4)}}, "Event Odd has an unknown payload"},
      {{{"Hit", PayloadFloat}, {"Footstep", PayloadNone}}, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(ValidationMessage(Settings{r.events}), r.want);
}

TEST(AnimationEventsPage, AddAnEventThenClearItsName) {
  ui::uitest::Driver ui(400, 400);
  vorn::editor::core::context::Editor ed;
  ed.UI = &ui.Ctx();
  auto s = std::make_shared<Settings>();
  engine::module::SectionValue v(s);
  std::string dump;
  auto frame = [&] {
    bool changed = false;
    auto& l = ui.Frame([&](ui::core::Context& c) {
      c.Cursor() = {0, 0, 400, 24, 4, 2};
      changed = Draw(ed, v);
    });
    dump = ui::uitest::DumpLayer(l, 0);
    return changed;
  };
  EXPECT_FALSE(frame());
  // The add button is the row after the heading and the two notes.
  const float y = 3 * (24 + 2) + 12;
  ui.Move(200, y).Press();
  frame();
  ui.Release();
  EXPECT_TRUE(frame());
  ASSERT_EQ(s->Events.size(), 1u);
  EXPECT_EQ(s->Events[0].Name, "Event1");
  EXPECT_EQ(s->Events[0].Payload, PayloadNone);
  s->Events[0].Name.clear();
  frame();
  EXPECT_NE(dump.find("\"An event needs a name\""), std::string::npos) << dump;
  // Another kind of value draws nothing.
  engine::module::SectionValue other(std::make_shared<int>(3));
  ed.UI = &ui.Ctx();
  bool changed = true;
  ui.Frame([&](ui::core::Context&) { changed = Draw(ed, other); });
  EXPECT_FALSE(changed);
}

// Registered, the page is listed in the settings navigation as "Animation", the module's
// own word, with its search keywords; the section's title stays as it was.
TEST(AnimationEventsPage, TheHookRegistersThePageUnderTheAnimationLabel) {
  auto section = std::make_shared<engine::module::Section>();
  section->ID = "animation";
  section->Title = "Animation events";
  engine::module::Sections sections{{section}};
  vorn::editor::core::context::Editor ed;
  ed.Sections = &sections;
  vorn::editor::ext::Registry reg(vorn::editor::ext::Deps{.Editor = &ed});
  ASSERT_TRUE(reg.Run("animation", Hook()));
  const auto& pages = ed.Pages->All();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Section, "animation");
  EXPECT_EQ(pages[0].Label.Key, "editor.animation.title");
  EXPECT_EQ(pages[0].Label.En, "Animation");
  EXPECT_EQ(pages[0].Title, "Animation events");
  EXPECT_FALSE(ed.Pages->Relabel("audio", {"", "Audio"})) << "no page of that section";
}

}  // namespace
}  // namespace vorn::modules::animation::editor
