/*
 * Checks the editing commands and caret motions of Doc by writing text, caret and anchor as one
 * marked string before and after each command. A case is parsed into a Doc, the command runs on
 * it, and the result is printed back in the same notation and compared. The command tables then
 * undo once and expect the original bytes, which holds a command to at most one history step.
 * Motion cases change only the selection and have no undo check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vorn/editor/core/code/doc.hpp"

namespace vorn::editor::core::code {
namespace {

// Texts with the selection marked: '|' is the caret (head), '^' the anchor when the
// selection is not empty.
Doc markedDoc(std::string marked) {
  // -1 stands for a marker that was not seen, because 0 is a valid offset.
  int64_t head = -1, anchor = -1;
  std::string text;
  for (char c : marked) {
    // Markers are not copied, so the size of text so far is the marker's offset in the plain text:
    // "a^bc|d" gives anchor 1, head 3 and "abcd".
    if (c == '|')
      head = int64_t(text.size());
    else if (c == '^')
      anchor = int64_t(text.size());
    else
      text += c;
  }
  Doc d(text);
  if (head < 0) head = 0;
  // Without '^' the anchor falls on the head, which makes the selection empty.
  d.Select(anchor < 0 ? head : anchor, head);
  return d;
}

std::string marked(const Doc& d) {
  std::string t = d.Bytes(), out;
  // The loop runs one step past the last byte so that a caret or anchor at the end of the text is
  // printed too.
  for (int64_t i = 0; i <= int64_t(t.size()); ++i) {
    if (i == d.Sel.Anchor && !d.Sel.Empty()) out += '^';
    if (i == d.Sel.Head) out += '|';
    if (i < int64_t(t.size())) out += t[size_t(i)];
  }
  return out;
}

struct CommandCase {
  const char* name;
  const char* before;
  std::function<void(Doc&)> run;
  const char* after;
};

void runCommandCases(const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    Doc d = markedDoc(c.before);
    // Taken before the command runs, since the undo check below needs the old bytes; the selection
    // after the undo is not compared.
    const std::string original = d.Bytes();
    c.run(d);
    EXPECT_EQ(marked(d), c.after) << c.name;
    // Whatever the command did is one step back to the original text (or no step).
    d.Undo();
    EXPECT_EQ(d.Bytes(), original) << c.name << " (undo)";
  }
}

TEST(CodeCommands, TypingNewlinesAndDeletion) {
  runCommandCases({
      {"brace dedents after tabs", "\t\t|", [](Doc& d) { d.Type("}"); }, "\t}|"},
      {"no dedent after text", "  x\t|", [](Doc& d) { d.Type("}"); }, "  x\t}|"},
      {"no dedent over a selection", "\t^\t|", [](Doc& d) { d.Type("}"); }, "\t}|"},
      {"typing replaces the selection", "a^bc|d", [](Doc& d) { d.Type("X"); }, "aX|d"},
      {"newline between braces", "\tif x {|}", [](Doc& d) { d.Newline(); }, "\tif x {\n\t\t|\n\t}"},
      {"newline inside the indent", "\t|\tx", [](Doc& d) { d.Newline(); }, "\t\n\t|\tx"},
      {"newline after a brace and blanks", "a {  |", [](Doc& d) { d.Newline(); }, "a {  \n\t|"},
      {"word backspace over blanks", "foo  |", [](Doc& d) { d.Delete(false, true); }, "|"},
      {"word backspace over punctuation", "a+=|", [](Doc& d) { d.Delete(false, true); }, "a|"},
      {"backspace at a line start joins", "a\n|b", [](Doc& d) { d.Delete(false, false); }, "a|b"},
      {"backspace a two-byte character", "a\xc3\xa9|", [](Doc& d) { d.Delete(false, false); }, "a|"},
      {"forward delete a word", "|foo.bar", [](Doc& d) { d.Delete(true, true); }, "|.bar"},
      {"backspace at 0 does nothing", "|ab", [](Doc& d) { d.Delete(false, false); }, "|ab"},
      {"cut", "a^bc|d", [](Doc& d) { EXPECT_EQ(d.Cut(), "bc"); }, "a|d"},
  });
}

// The comment cases expect a toggle by the whole selection: "a" has no marker, so both lines gain
// one and "//b" becomes "// //b". When both lines have one it is removed, with or without the
// blank after it.
TEST(CodeCommands, LineCommands) {
  runCommandCases({
      {"indent a selection", "^a\nb|", [](Doc& d) { d.Indent(); }, "^\ta\n\tb|"},
      {"indent skips a line the selection ends at", "^a\n|b", [](Doc& d) { d.Indent(); }, "^\ta|\nb"},
      {"indent moves the caret", "a|b", [](Doc& d) { d.Indent(); }, "\ta|b"},
      {"indent keeps a caret at column 0", "|ab", [](Doc& d) { d.Indent(); }, "|\tab"},
      {"unindent six spaces", "      x|", [](Doc& d) { d.Unindent(); }, "  x|"},
      {"unindent one tab only", "\t\tx|", [](Doc& d) { d.Unindent(); }, "\tx|"},
      {"comment", "^a\n//b|", [](Doc& d) { d.ToggleComment(); }, "^// a\n// //b|"},
      {"uncomment", "^// a\n//b|", [](Doc& d) { d.ToggleComment(); }, "^a\nb|"},
      {"comment skips blank lines", "^a\n  \n\tb|", [](Doc& d) { d.ToggleComment(); }, "^// a\n  \n\t// b|"},
      {"comment on blank lines does nothing", "  |", [](Doc& d) { d.ToggleComment(); }, "  |"},
      {"duplicate", "a|b\nc", [](Doc& d) { d.DuplicateLines(); }, "ab\na|b\nc"},
      {"delete the last line", "a\nb|", [](Doc& d) { d.DeleteLines(); }, "a|"},
      {"delete the only line", "a|", [](Doc& d) { d.DeleteLines(); }, "|"},
      {"delete a middle line keeps the column", "ab\nc|d\nef", [](Doc& d) { d.DeleteLines(); }, "ab\ne|f"},
      {"move up", "a\nb|", [](Doc& d) { d.ShiftLines(-1); }, "b|\na"},
      {"move down", "a|\nb", [](Doc& d) { d.ShiftLines(1); }, "b\na|"},
      {"first line up does nothing", "a|\nb", [](Doc& d) { d.ShiftLines(-1); }, "a|\nb"},
      {"last line down does nothing", "a\nb|", [](Doc& d) { d.ShiftLines(1); }, "a\nb|"},
      {"replace all", "aaa|", [](Doc& d) { EXPECT_EQ(d.ReplaceAll("a", "bb", {}), 3); }, "bbbbbb|"},
  });
}

TEST(CodeCommands, CaretMotion) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<Dir> moves;
    bool word;
    const char* after;
  } cases[] = {
      {"word right stops at the dot", "f|oo.bar", {DirRight}, true, "foo|.bar"},
      {"word right over punctuation", "foo|.bar", {DirRight}, true, "foo.|bar"},
      {"left at a line start", "ab\n|c", {DirLeft}, false, "ab|\nc"},
      {"right at a line end", "ab|\nc", {DirRight}, false, "ab\n|c"},
      {"left collapses a selection", "a^bc|d", {DirLeft}, false, "a|bcd"},
      {"up on the first line", "ab|c", {DirUp}, false, "|abc"},
      {"down on the last line", "a|bc", {DirDown}, false, "abc|"},
      {"down through a short line keeps the goal", "abcd|ef\nx\nabcdef", {DirDown, DirDown}, false, "abcdef\nx\nabcd|ef"},
      {"home toggles", "\t\tx|", {DirHome}, false, "\t\t|x"},
      {"home toggles back", "\t\t|x", {DirHome}, false, "|\t\tx"},
      {"end", "|ab\nc", {DirEnd}, false, "ab|\nc"},
      {"document ends", "a|b\nc", {DirDocEnd}, false, "ab\nc|"},
  };
  for (const auto& c : cases) {
    Doc d = markedDoc(c.before);
    // No selection call comes between the moves, so the goal column can carry over: the caret
    // starts at column 4, crosses the one-character line "x" and is back at column 4 on the third
    // line.
    for (Dir m : c.moves) d.Move(m, c.word, false);
    EXPECT_EQ(marked(d), c.after) << c.name;
  }
  Doc ext = markedDoc("ab|cd");
  ext.Move(DirRight, false, true);
  EXPECT_EQ(marked(ext), "ab^c|d");
  Doc pages = markedDoc("ab|c\nx\nabc\nabc");
  // Nine lines down is more than the text has; the caret should stop on the last line and keep
  // column 2.
  pages.MoveLines(9, false);
  EXPECT_EQ(marked(pages), "abc\nx\nabc\nab|c");
  Doc word = markedDoc("foo bar_1.x");
  // Offset 6 is the "r" of "bar_1"; the underscore and the digit belong to the word, the dot ends
  // it.
  word.SelectWord(6);
  EXPECT_EQ(marked(word), "foo ^bar_1|.x");
}

// This document runs on the default SystemNow clock, so "b" joins "a" only if the calls land
// within the grouping window. The paste has to leave its group sealed, or "c" would join too and
// one step would remain.
TEST(CodeCommands, PasteIsNeverJoinedByTyping) {
  Doc d("");
  d.Type("a");
  d.Paste("b");
  d.Type("c");
  int steps = 0;
  while (d.Undo()) ++steps;
  EXPECT_EQ(steps, 2);  // "a" and "b" typed as one byte each still join; "c" does not join the paste
}

}  // namespace
}  // namespace vorn::editor::core::code
