/*
 * Drives a Buffer through typing, pasting, deleting and moving, then checks the text, the caret
 * and the undo steps left behind. Grouping is tested through Undo(), since one call takes back a
 * whole run of typing or deleting.
 */
#include "vorn/ui/textedit/textedit.hpp"

#include <gtest/gtest.h>

namespace vorn::ui::textedit {
namespace {

// Makes one Insert per byte, like single keystrokes; a multi-byte character would arrive in broken
// pieces, so s must be ASCII.
void typeEach(Buffer& b, std::string_view s) {
  for (char c : s) b.Insert(std::string_view(&c, 1));
}

TEST(Buffer, TypingMergesIntoWordStepsEndedByBlanks) {
  Buffer b;
  typeEach(b, "hello");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.String(), "");
  // Snapshots are taken before "a", before the blank and before "c", holding "", "ab" and "ab ".
  typeEach(b, "ab cd");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.String(), "ab ");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.String(), "ab");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.String(), "");
  EXPECT_FALSE(b.Undo());
}

TEST(Buffer, PastesAndDeletionsFormTheirOwnSteps) {
  Buffer b;
  typeEach(b, "ab");
  b.Insert("xy");  // a paste after typing is a step of its own
  EXPECT_EQ(b.String(), "abxy");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.String(), "ab");

  b.Set("abcdef");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.Delete(DirLeft, false));
  EXPECT_EQ(b.String(), "abc");
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.String(), "abcdef");

  // Each change of kind, from delete to type to delete, starts a new step, hence three.
  b.Set("abcdef");
  b.Delete(DirLeft, false);
  b.Insert("z");
  b.Delete(DirLeft, false);
  int steps = 0;
  while (b.Undo()) ++steps;
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(b.String(), "abcdef");
}

TEST(Buffer, SanitisesInsertedTextBySingleOrMultiLine) {
  struct Case {
    bool multi;
    std::string_view in;
    std::string_view out;
  };
  // In single-line mode CR and LF each become a blank and the tab is dropped; the invalid byte
  // 0xFF turns into U+FFFD.
  for (const Case& c : {Case{false, "a\r\nb\tc", "a  bc"}, Case{true, "a\r\nb\tc", "a\nb\tc"},
                        Case{true, "a\rb", "a\nb"}, Case{false, "\x7f", ""}, Case{false, "\t", ""},
                        Case{false, "\x01x\xff", "x\xef\xbf\xbd"}}) {
    Buffer b;
    b.Multiline = c.multi;
    b.Insert(c.in);
    EXPECT_EQ(b.String(), c.out) << c.in;
    if (c.out.empty()) {
      EXPECT_EQ(b.HistoryLen(), 0) << "nothing inserted takes no snapshot";
    }
  }
}

TEST(Buffer, MaxLenCutsInsertion) {
  Buffer b;
  b.MaxLen = 5;
  b.Set("abcd");
  // Four of five places are taken, so one of the three characters goes in.
  b.Insert("xyz");
  EXPECT_EQ(b.String(), "abcdx");
  b.Insert("q");
  EXPECT_EQ(b.String(), "abcdx");
}

TEST(Buffer, MovesAndWords) {
  Buffer b;
  b.Set("foo_bar baz");
  EXPECT_EQ(b.wordLeft(11), 8);
  EXPECT_EQ(b.wordLeft(8), 0);
  EXPECT_EQ(b.wordRight(0), 7);
  ASSERT_TRUE(b.Delete(DirLeft, true));
  EXPECT_EQ(b.String(), "foo_bar ");

  b.Set("0123456789");
  b.SetCursor(2, false);
  b.SetCursor(6, true);
  b.Move(DirLeft, false, false);
  EXPECT_EQ(b.Cursor(), 2);
  EXPECT_EQ(b.Anchor(), 2);
  // The anchor is still 2 from the collapse above, so this selects 2 to 6 again.
  b.SetCursor(6, true);
  b.Move(DirLeft, false, true);
  EXPECT_EQ(b.Cursor(), 5);
  EXPECT_EQ(b.Anchor(), 2);
  b.SetCursor(-4, false);
  EXPECT_EQ(b.Cursor(), 0);

  b.Set("abcdef");
  b.SetCursor(3, false);
  b.Delete(DirHome, false);
  EXPECT_EQ(b.String(), "def");
  b.SetCursor(1, false);
  b.Delete(DirEnd, false);
  EXPECT_EQ(b.String(), "d");
  b.SetCursor(1, false);
  EXPECT_FALSE(b.Delete(DirRight, false));
}

TEST(Buffer, CopyCutCompositionAndHistoryLimit) {
  Buffer b;
  b.Set("hello");
  EXPECT_EQ(b.Copy(), "");
  EXPECT_EQ(b.Cut(), "");
  EXPECT_EQ(b.HistoryLen(), 0);
  b.SetCursor(1, false);
  b.SetCursor(3, true);
  EXPECT_EQ(b.Copy(), "el");
  EXPECT_EQ(b.Cut(), "el");
  EXPECT_EQ(b.String(), "hlo");
  b.Composition("abc", 10);
  EXPECT_EQ(b.CompositionCursor(), 3);
  b.Insert("x");
  EXPECT_TRUE(b.CompositionRunes().empty());

  Buffer h;
  h.HistoryLimit = 3;
  // Two characters at once never merge, so ten snapshots are pushed and the last three remain.
  for (int i = 0; i < 10; ++i) h.Insert("ab");
  EXPECT_EQ(h.HistoryLen(), 3);
  const uint64_t rev = h.Revision();
  h.Set("x");
  EXPECT_GT(h.Revision(), rev);
  EXPECT_EQ(h.HistoryLen(), 0);
}

}  // namespace
}  // namespace vorn::ui::textedit
