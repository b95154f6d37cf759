#include <gtest/gtest.h>

#include "vorn/editor/shell/shell.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::shell {
namespace {

using ui::uitest::Driver;
using ui::uitest::kGlyphAdvance;

// The geometry of the shell's dialogs in a window: a 400 wide window gives every dialog
// 360; wider windows give the prompt 460 to 680 by its title, the others their own widths.
TEST(ShellDialogs, GeometryFollowsTheWindow) {
  ctxns::Question q;
  q.Title = "Rename";
  q.Fields = {"Name"};
  {
    Driver d(400, 300);
    d.Frame([&](ui::core::Context& c) {
      EXPECT_EQ(layoutPrompt(c, q, "OK", "Cancel").Dialog.W, 360);
      EXPECT_EQ(aboutRect(c).W, 360);
      EXPECT_EQ(saveAsRect(c).W, 360);
    });
  }
  Driver d(1200, 900);
  d.Frame([&](ui::core::Context& c) {
    const auto& th = c.Theme;
    const promptLayout L = layoutPrompt(c, q, "OK", "Cancel");
    EXPECT_EQ(L.Dialog.W, 460);
    EXPECT_EQ(L.Dialog.X, (1200 - 460) / 2.0f);
    EXPECT_FLOAT_EQ(L.Dialog.Y, (900 - L.Dialog.H) / 3);
    // Title, then the field's label, then its input row.
    ASSERT_EQ(L.Offsets.size(), 1u);
    EXPECT_FLOAT_EQ(L.Offsets[0], 2 * (th.RowHeight + th.Spacing));
    EXPECT_FLOAT_EQ(L.ContentH, 3 * (th.RowHeight + th.Spacing) - th.Spacing);
    EXPECT_FALSE(L.Scrolls());
    // Side by side: Cancel in the corner, OK a spacing to its left.
    EXPECT_FLOAT_EQ(L.Cancel.X + L.Cancel.W, L.Dialog.X + L.Dialog.W - th.Padding);
    EXPECT_FLOAT_EQ(L.Cancel.Y + L.Cancel.H, L.Dialog.Y + L.Dialog.H - th.Padding);
    EXPECT_FLOAT_EQ(L.OK.X + L.OK.W + th.Spacing, L.Cancel.X);
    EXPECT_EQ(L.OK.W, 88);
    ctxns::Question wide = q;
    wide.Title = std::string(70, 'x');  // 490 of text
    EXPECT_FLOAT_EQ(layoutPrompt(c, wide, "OK", "Cancel").Dialog.W, 70 * kGlyphAdvance + 2 * th.Padding);
    wide.Title = std::string(200, 'x');
    EXPECT_EQ(layoutPrompt(c, wide, "OK", "Cancel").Dialog.W, 680);
    const auto sa = saveAsRect(c);
    EXPECT_EQ(sa.W, 460);
    EXPECT_EQ(sa.Y, 300);
    EXPECT_FLOAT_EQ(sa.H, 4 * th.RowHeight + 4 * th.Padding);
    EXPECT_EQ(aboutRect(c).W, 480);
  });
}

TEST(ShellDialogs, PromptScrollsAndStacksWhenTheWindowIsSmall) {
  ctxns::Question q;
  q.Title = "Many";
  for (int i = 0; i < 30; ++i) q.Fields.push_back("Field " + std::to_string(i));
  Driver d(1200, 300);
  d.Frame([&](ui::core::Context& c) {
    const auto& th = c.Theme;
    const promptLayout L = layoutPrompt(c, q, "OK", "Cancel");
    EXPECT_TRUE(L.Scrolls());
    EXPECT_FLOAT_EQ(L.Content.W, 460 - 2 * th.Padding - th.ScrollbarW - th.Spacing);
    EXPECT_FLOAT_EQ(L.Content.H, 300 - 40 - 2 * th.Padding - th.Spacing - th.RowHeight);
    EXPECT_EQ(L.Dialog.Y, std::max(0.0f, (300 - L.Dialog.H) / 3));
  });
  // Buttons that do not fit side by side are stacked, OK above Cancel, right-aligned.
  Driver narrow(220, 400);
  narrow.Frame([&](ui::core::Context& c) {
    const auto& th = c.Theme;
    const promptLayout L = layoutPrompt(c, ctxns::Question{.Title = "T", .Fields = {"A"}}, "OK", "Cancel");
    EXPECT_EQ(L.Dialog.W, 180);
    EXPECT_FLOAT_EQ(L.OK.Y + L.OK.H + th.Spacing, L.Cancel.Y);
    EXPECT_FLOAT_EQ(L.OK.X + L.OK.W, L.Cancel.X + L.Cancel.W);
  });
}

// Scancodes of the keys the prompt reads.
constexpr int kEnter = 40, kEscape = 41, kTab = 43, kDown = 81;

struct promptRun {
  Driver d{1000, 700};
  modal m;
  uint64_t id = ui::core::IDOf("editor.modal");
  int frame() {
    int r = -1;
    d.Frame([&](ui::core::Context& c) {
      if (!c.ModalOpen(id)) c.OpenModal(id);
      r = promptDialog(c, id, m);
    });
    return r;
  }
};

TEST(ShellDialogs, PromptFocusTypingTabAndDropDowns) {
  promptRun p;
  p.m.kind = modalAsk;
  p.m.focus = true;
  p.m.ask.Title = "New asset";
  p.m.ask.Fields = {"Name", "Kind"};
  p.m.ask.Choices = {{}, {"sprite", "sound"}};
  p.m.vals = {"old"};
  // First frame: field 0 takes the focus with its text selected; the drop-down's value,
  // missing from its list, becomes the list's first entry.
  EXPECT_EQ(p.frame(), -1);
  EXPECT_FALSE(p.m.focus);
  ASSERT_EQ(p.m.vals.size(), 2u);
  EXPECT_EQ(p.m.vals[1], "sprite");
  p.d.Type("hero");  // replaces the selected text
  EXPECT_EQ(p.frame(), -1);
  EXPECT_EQ(p.m.vals[0], "hero");
  p.d.Key(kTab);
  p.frame();
  p.d.Key(kDown);
  p.frame();
  EXPECT_EQ(p.m.vals[1], "sound");
  p.d.Key(kDown);  // wraps around
  p.frame();
  EXPECT_EQ(p.m.vals[1], "sprite");
  p.d.Key(kTab, 1);  // Shift+Tab back to the name
  p.frame();
  p.d.Key(kTab, 1);  // and wraps to the last field
  p.frame();
  p.d.Key(kEnter);  // Enter on a closed drop-down submits
  EXPECT_EQ(p.frame(), 0);
  EXPECT_EQ(p.m.vals, (std::vector<std::string>{"hero", "sprite"}));
}

TEST(ShellDialogs, PromptEnterHeldOnTheFirstFrameNeitherSubmitsNorFocuses) {
  promptRun p;
  p.m.kind = modalAsk;
  p.m.focus = true;
  p.m.ask.Fields = {"Name"};
  p.d.In().ApplyKeyDown(platform::input::Scancode{uint16_t(kEnter)}, platform::input::Keycode{0},
                        platform::input::Mods{0}, false);
  EXPECT_EQ(p.frame(), -1);
  EXPECT_TRUE(p.m.focus);
  p.d.In().ApplyKeyUp(platform::input::Scancode{uint16_t(kEnter)}, platform::input::Keycode{0},
                      platform::input::Mods{0});
  EXPECT_EQ(p.frame(), -1);
  EXPECT_FALSE(p.m.focus);
  p.d.Key(kEscape);  // Escape in a focused text field cancels
  EXPECT_EQ(p.frame(), 1);
  // Without choices lists Tab keeps the focus where it is.
  promptRun q;
  q.m.kind = modalAsk;
  q.m.focus = true;
  q.m.ask.Fields = {"A", "B"};
  q.frame();
  q.d.Key(kTab);
  q.frame();
  q.d.Type("z");
  q.frame();
  EXPECT_EQ(q.m.vals, (std::vector<std::string>{"z", ""}));
}

TEST(ShellDialogs, SaveAsAndAboutButtons) {
  Driver d(1000, 700);
  const uint64_t id = ui::core::IDOf("editor.modal");
  std::string input = "scenes/a-mine.vnscene";
  auto saveAs = [&] {
    int r = -1;
    d.Frame([&](ui::core::Context& c) {
      if (!c.ModalOpen(id)) c.OpenModal(id);
      r = saveAsDialog(c, id, input);
    });
    return r;
  };
  EXPECT_EQ(saveAs(), -1);
  d.Key(kEscape);  // Enter and Escape do nothing here
  EXPECT_EQ(saveAs(), -1);
  ui::core::Context& c = d.Ctx();
  const auto& th = c.Theme;
  const auto box = saveAsRect(c);
  const float right = box.X + box.W - th.Padding;
  const float by = box.Y + th.Padding + 2 * (th.RowHeight + th.Spacing);
  d.Click(right - 90 + 10, by + 2);
  EXPECT_EQ(saveAs(), 1);
  d.Click(right - 184 + 10, by + 2);
  EXPECT_EQ(saveAs(), 0);
  EXPECT_EQ(input, "scenes/a-mine.vnscene");

  auto about = [&] {
    int r = -1;
    d.Frame([&](ui::core::Context& c) { r = aboutDialog(c, id); });
    return r;
  };
  EXPECT_EQ(about(), -1);
  const auto ab = aboutRect(c);
  const float row = th.RowHeight + th.Spacing;
  d.Click(ab.X + th.Padding + 5, ab.Y + th.Padding + 4 * row + 2);  // the developer's site
  EXPECT_EQ(about(), 1);
  d.Click(ab.X + ab.W - th.Padding - 5, ab.Y + th.Padding + 6 * row + 2);  // Close
  EXPECT_EQ(about(), 0);
  d.Key(kEscape);
  EXPECT_EQ(about(), 0);
}

TEST(ShellDialogs, TheFocusedFieldIsScrolledIntoView) {
  promptRun p;
  p.d.Height = 300;
  p.m.kind = modalAsk;
  p.m.focus = true;
  for (int i = 0; i < 30; ++i) p.m.ask.Fields.push_back("Field " + std::to_string(i));
  p.m.ask.Choices.resize(30);
  p.m.ask.Choices[29] = {"a", "b"};  // a choices list lets Tab move the focus
  p.frame();
  EXPECT_EQ(p.d.Ctx().ModalScroll(), 0);
  for (int i = 0; i < 20; ++i) {
    p.d.Key(kTab);
    p.frame();
  }
  p.d.Type("x");
  p.frame();
  EXPECT_EQ(p.m.vals[20], "x");
  ui::core::Context& c = p.d.Ctx();
  const promptLayout L = layoutPrompt(c, p.m.ask, "OK", "Cancel");
  const float scroll = c.ModalScroll();
  EXPECT_GT(scroll, 0);
  // Field 20's input row lies inside the visible part of the content.
  EXPECT_GE(L.Offsets[20], scroll);
  EXPECT_LE(L.Offsets[20] + c.Theme.RowHeight, scroll + L.Content.H + 0.01f);
}

}  // namespace
}  // namespace vorn::editor::shell
