/*
 * Checks the field at three levels: layout alone, edits through the buffer, and whole frames of
 * input. The first two call the methods directly; the last queues clicks, keys and text on the
 * driver and then runs a frame, because the input reaches the field only when Draw runs. The bound
 * text is checked next to the buffer's cursor, since both must move together.
 */
#include "vorn/ui/widgets/multiline.hpp"

#include <gtest/gtest.h>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::widgets {
namespace {

std::vector<std::string> mlTexts(const Multiline& m) {
  std::vector<std::string> out;
  for (const auto& l : m.Lines()) out.push_back(l.text);
  return out;
}

TEST(Multiline, WrapRules) {
  uitest::Driver d;
  Multiline m;
  struct Case {
    std::string_view text;
    float width;
    std::vector<std::string> lines;
  };
  // At width 21 three characters fit and a fourth does not; at width 3 not even one fits, yet a
  // line still takes one character.
  const Case cases[] = {
      {"", 100, {""}},
      {"ab\n", 100, {"ab", ""}},
      {"abcdefgh", 21, {"abc", "def", "gh"}},
      {"ab cd", 21, {"ab ", "cd"}},  // the white space stays at the end of the upper line
      {"a", 3, {"a"}},
  };
  for (const Case& c : cases) {
    m.layout(d.Ctx(), c.text, c.width);
    EXPECT_EQ(mlTexts(m), c.lines) << c.text;
  }
  EXPECT_EQ(m.Height(d.Ctx(), "", 5, 200), d.Ctx().Theme.RowHeight);
  EXPECT_EQ(m.Height(d.Ctx(), "a\nb\nc", 2, 200), 2 * 14 + 6);
}

TEST(Multiline, EditsAndReplace) {
  uitest::Driver d;
  Multiline m;
  std::string text = "hello @wo";
  m.buffer(text).SetCursor(9, false);
  EXPECT_TRUE(m.ReplaceFirst(text, "@wo", "@world"));
  EXPECT_EQ(text, "hello @world");
  EXPECT_EQ(m.buffer(text).Cursor(), 12);
  EXPECT_FALSE(m.ReplaceFirst(text, "", "x"));
  EXPECT_FALSE(m.ReplaceFirst(text, "zz", "x"));
  m.buffer(text).SetCursor(2, false);
  EXPECT_TRUE(m.ReplaceFirst(text, "hello", "hi"));
  EXPECT_EQ(m.buffer(text).Cursor(), 2) << "inside the old text: the end of the replacement";
  m.buffer(text).SetCursor(text.size(), false);
  EXPECT_TRUE(m.RemoveBeforeCursor(text, U'd'));
  EXPECT_FALSE(m.RemoveBeforeCursor(text, U'x'));
  EXPECT_EQ(text, "hi @worl");
  m.buffer(text).SetCursor(0, false);
  EXPECT_FALSE(m.RemoveBeforeCursor(text, U'h'));
}

TEST(Multiline, KeysPasteHookAndOutsideChange) {
  uitest::Driver d;
  Multiline m;
  std::string text;
  bool hook = false;
  const std::function<bool()> paste = [&] { return hook; };
  auto frame = [&] { d.Frame([&](core::Context& c) { m.Draw(c, core::IDOf("ml"), text, paste, 0, 0, 200, 60); }); };
  d.Click(10, 10);
  frame();
  d.Type("one");
  frame();
  d.Key(40);  // plain Enter: nothing
  frame();
  d.Key(40, 1);  // Shift+Enter: a line break
  frame();
  d.Type("two");
  frame();
  EXPECT_EQ(text, "one\ntwo");
  d.Key(82);  // Up keeps the x
  frame();
  // From offset 7, the end of "two", Up lands at offset 3, the end of "one".
  EXPECT_EQ(m.buffer(text).Cursor(), 3);
  d.Clip.Value = "P";
  hook = true;
  // The hook answers true, so the field must leave the clipboard text out.
  d.Key(25, 2);
  frame();
  EXPECT_EQ(text, "one\ntwo");
  hook = false;
  d.Key(25, 2);
  frame();
  EXPECT_EQ(text, "oneP\ntwo");
  // A text changed from outside replaces the buffer's content, and the undo history goes with it.
  text = "changed";
  frame();
  EXPECT_EQ(m.buffer(text).Cursor(), 7);
  EXPECT_FALSE(m.buffer(text).Undo());
}

}  // namespace
}  // namespace vorn::ui::widgets
