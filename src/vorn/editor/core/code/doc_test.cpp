/*
 * Tests the document model itself: undo grouping, dirty tracking, mapping of positions between
 * revisions, line states and the bracket index. Time comes from a global fake clock that the
 * key-typing helper advances, so grouping does not depend on how fast the tests run. State that is
 * updated edit by edit is compared with a Doc freshly built from the same text, or with a plain
 * comparison of whole strings. Long random runs use fixed seeds, so a failing step can be
 * reproduced.
 */
#include "vorn/editor/core/code/doc.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>

namespace vorn::editor::core::code {
namespace {

// A controlled clock: tests move it by hand.
int64_t gFakeNow = 0;
// Doc::Clock is a plain function pointer and cannot carry state, so the time lives in a global.
int64_t fakeNow() { return gFakeNow; }
constexpr int64_t kMs = 1'000'000;

// Resets the shared clock to 1000 ms. Edits made without typeKeys all happen at that same instant,
// so a pause never splits them.
Doc fakeDoc(std::string_view text) {
  Doc d(text);
  d.Now = &fakeNow;
  gFakeNow = 1'000 * kMs;
  return d;
}

// The clock advances before each key, the first one too, so the gap also separates this call from
// the previous one. Keys go in byte by byte, so multi-byte characters have to be typed through
// Type directly.
void typeKeys(Doc& d, std::string_view keys, int64_t gapMs) {
  for (char c : keys) {
    gFakeNow += gapMs * kMs;
    d.Type(std::string(1, c));
  }
}

// Empties the undo history as it counts, so the document is left at its oldest reachable text.
int undoSteps(Doc& d) {
  int n = 0;
  while (d.Undo()) ++n;
  return n;
}

TEST(CodeDoc, NewNormalisesLineEndsAndStartsClean) {
  Doc d("a\r\nb\rc");
  EXPECT_EQ(d.Bytes(), "a\nb\nc");
  EXPECT_EQ(d.Lines(), 3);
  // The constructor normalises before it marks the text saved, so converted line ends do not count
  // as a change.
  EXPECT_FALSE(d.Dirty());
  EXPECT_EQ(d.Rev(), 0u);
}

TEST(CodeDoc, TypingGroupsByTimeKindAndSeals) {
  struct Case {
    const char* name;
    void (*run)(Doc&);
    int steps;
  } cases[] = {
      {"fast run", [](Doc& d) { typeKeys(d, "abc", 100); }, 1},
      {"pause of 300 ms", [](Doc& d) { typeKeys(d, "ab", 100); typeKeys(d, "c", 300); }, 2},
      {"caret move between keys",
       [](Doc& d) {
         typeKeys(d, "ab", 10);
         // The caret stays where it is, but SetCursor still seals the group, so "c" becomes a
         // second step.
         d.SetCursor(d.Cursor(), false);
         typeKeys(d, "c", 10);
       },
       2},
      {"two-byte characters",
       [](Doc& d) {
         // No time passes between the two calls, so the two expected steps do not come from a
         // pause.
         d.Type("\xc3\xa9");
         d.Type("\xc3\xa9");
       },
       2},
      {"deleting after typing",
       [](Doc& d) {
         typeKeys(d, "abc", 10);
         d.Delete(false, false);
         d.Delete(false, false);
       },
       2},
      {"saved between keys",
       [](Doc& d) {
         typeKeys(d, "a", 10);
         // Saving seals the group; without that "b" would join "a" and undo would jump past the
         // saved text.
         d.MarkSaved();
         typeKeys(d, "b", 10);
       },
       2},
      {"replace is always its own step",
       [](Doc& d) {
         // Plain edits do not merge, even at the same instant.
         d.Replace(0, 0, "x");
         d.Replace(1, 0, "y");
       },
       2},
      {"a line feed starts a group that later keys join", [](Doc& d) { typeKeys(d, "a\nb", 10); }, 2},
  };
  for (const auto& c : cases) {
    Doc d = fakeDoc("");
    c.run(d);
    EXPECT_EQ(undoSteps(d), c.steps) << c.name;
    // Each case starts from an empty text, so undoing all steps has to end there again.
    EXPECT_EQ(d.Bytes(), "") << c.name;
  }
}

TEST(CodeDoc, UndoRestoresSelectionsAndRedoIsClearedByNewEdits) {
  Doc d = fakeDoc("hello world");
  d.Select(0, 5);
  d.ReplaceSelection("bye");
  EXPECT_EQ(d.Bytes(), "bye world");
  EXPECT_EQ(d.Sel, (Selection{0, 3}));
  // Moves the caret away first, to show that undo brings back the selection from before the edit
  // and not the latest caret.
  d.SetCursor(9, false);
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(d.Bytes(), "hello world");
  EXPECT_EQ(d.Sel, (Selection{0, 5}));
  ASSERT_TRUE(d.Redo());
  EXPECT_EQ(d.Sel, (Selection{0, 3}));
  ASSERT_TRUE(d.Undo());
  // A new edit after an undo has to drop the redo step.
  d.Type("x");
  EXPECT_FALSE(d.CanRedo());
}

TEST(CodeDoc, HistoryKeepsTheNewestThousandSteps) {
  Doc d = fakeDoc("");
  // Replace makes one step per call, where typed keys would merge. The 1001st push drops the
  // oldest step, so its "x" can no longer be undone.
  for (int i = 0; i < 1001; ++i) d.Replace(d.Len(), 0, "x");
  EXPECT_EQ(undoSteps(d), 1000);
  EXPECT_EQ(d.Bytes(), "x");
}

TEST(CodeDoc, DirtyFollowsTheHashOfTheText) {
  Doc d = fakeDoc("abc");
  d.SetCursor(3, false);
  d.Type("d");
  EXPECT_TRUE(d.Dirty());
  // Typing at 3 makes the unsaved range 3 to 4, and the deletion shrinks it to 3 to 3. That still
  // counts as a range, but there is nothing left to compare, so the text is clean.
  d.Delete(false, false);
  EXPECT_FALSE(d.Dirty());
  // Normalised to "abc\n", which is one byte longer than the text until the line feed is typed.
  d.SetSaved("abc\r\n");
  EXPECT_TRUE(d.Dirty());
  d.Type("\n");
  EXPECT_FALSE(d.Dirty());
}

// Dirty answers from the edited range alone; after every step of a seeded mix of edits,
// undo, redo, saves and outside saved texts it must still say whether the text differs
// from the saved one.
TEST(CodeDoc, DirtyAgreesWithTheSavedTextThroughRandomEdits) {
  std::mt19937 rng(76);
  Doc d = fakeDoc("one two\nthree four\nfive");
  std::string saved = d.Bytes();
  // Both ends are included, so an edit can also land at the very end of the text.
  auto pick = [&](int64_t n) { return int64_t(rng() % uint64_t(n + 1)); };
  const std::string_view pieces[] = {"x", "", "ab", "\n", "two", "o"};
  for (int step = 0; step < 3000; ++step) {
    const int op = int(rng() % 10);
    if (op < 4) {
      const int64_t at = pick(d.Len());
      // Removes up to 3 bytes without reaching past the end; the empty piece makes some of these
      // edits pure deletions.
      d.Replace(at, pick(std::min<int64_t>(3, d.Len() - at)), pieces[rng() % std::size(pieces)]);
    } else if (op < 6) {
      d.Undo();
    } else if (op < 8) {
      d.Redo();
    } else if (op == 8 && rng() % 8 == 0) {
      d.MarkSaved();
      saved = d.Bytes();
    } else if (rng() % 8 == 0) {
      // A saved text that happens to equal the current one, or an older one.
      saved = rng() % 2 == 0 ? d.Bytes() : saved + "z";
      // Widens the unsaved range to the whole text, so the next Dirty has to narrow it by
      // comparing.
      d.SetSaved(saved);
    }
    ASSERT_EQ(d.Dirty(), d.Bytes() != saved) << "step " << step;
    // Also checks that the text outside the unsaved range matches the saved one, which a correct
    // answer from Dirty alone would not prove.
    ASSERT_TRUE(d.Validate()) << "step " << step;
  }
}

TEST(CodeDoc, CoalescedSnapshotsUndoInOneStep) {
  Doc d = fakeDoc("v0");
  d.ReplaceSnapshot("v1", true);
  // Joins the open snapshot group, so the single undo below leads to "v0" and not to "v1".
  d.ReplaceSnapshot("v2", true);
  EXPECT_EQ(d.Sel, (Selection{2, 2}));
  const uint64_t rev = d.Rev();
  // The same text again is ignored, so the revision stays.
  d.ReplaceSnapshot("v2", true);
  EXPECT_EQ(d.Rev(), rev);
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(d.Bytes(), "v0");
  EXPECT_FALSE(d.CanUndo());

  Doc e = fakeDoc("v0");
  e.ReplaceSnapshot("v1", true);
  // Moving the caret seals the snapshot group, so "v2" has to start its own step although
  // coalescing is asked for.
  e.SetCursor(0, false);
  e.ReplaceSnapshot("v2", true);
  EXPECT_EQ(undoSteps(e), 2);
}

TEST(CodeDoc, ReplaceRangesIsOneStepAndRefusesMismatchedLists) {
  Doc d = fakeDoc("aa bb cc");
  // Two ranges but one text: refused before anything is applied, so the revision stays 0.
  EXPECT_EQ(d.ReplaceRanges({{0, 2}, {6, 8}}, {"X"}), 0);
  EXPECT_EQ(d.Rev(), 0u);
  // Both ranges are offsets into the original text, although the first replacement shortens it by
  // one byte.
  EXPECT_EQ(d.ReplaceRanges({{0, 2}, {6, 8}}, {"X", "Y\r\nZ"}), 2);
  EXPECT_EQ(d.Bytes(), "X bb Y\nZ");
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(d.Bytes(), "aa bb cc");
  EXPECT_FALSE(d.CanUndo());
}

TEST(CodeDoc, MapsPositionsAcrossRevisions) {
  Doc d = fakeDoc("0123456789");
  const uint64_t r0 = d.Rev();
  d.Replace(4, 0, "abc");  // insertion at 4
  // A position right at the insertion point moves behind the inserted text, while one before it
  // stays.
  EXPECT_EQ(d.Map(r0, 4), (std::pair<int64_t, bool>{7, true}));
  EXPECT_EQ(d.Map(r0, 2), (std::pair<int64_t, bool>{2, true}));
  EXPECT_FALSE(d.MapSpan(r0, 3, 6).Ok);  // the insertion lies inside
  EXPECT_EQ(d.Unmap(r0, 8), (std::pair<int64_t, bool>{5, true}));
  EXPECT_FALSE(d.Unmap(r0, 5).second);  // inserted text did not exist then
  EXPECT_TRUE(d.MapSpan(d.Rev(), 1, 2).Ok);
  EXPECT_FALSE(d.Map(d.Rev() + 1, 0).second);
  // Together with the first insertion, r0 is now 514 revisions back, further than the log reaches,
  // so even an untouched position cannot be mapped.
  for (int i = 0; i < 513; ++i) d.Replace(0, 0, "y");
  EXPECT_FALSE(d.Map(r0, 2).second);
}

TEST(CodeDoc, LineColumnsCountCodePoints) {
  Doc d = fakeDoc("x\na\xc3\xa9z");
  EXPECT_EQ(d.LineCol(5), (std::pair<int64_t, int64_t>{1, 2}));
  EXPECT_EQ(d.Offset(1, 2), 5);
  EXPECT_EQ(d.Offset(1, 99), 6);
  EXPECT_EQ(d.Offset(7, -3), 2);
}

// ---- line states and brackets

TEST(CodeDocStates, CommentOpenerReachesEveryFollowingLine) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line" + std::to_string(i) + "\n";
  Doc d = fakeDoc(text);
  d.SetCursor(0, false);
  d.Type("/*");
  for (int i = 1; i < d.Lines(); ++i) EXPECT_TRUE(d.LineState(i).Comment()) << i;
  d.SetCursor(d.LineEnd(0), false);
  d.Type("*/");
  for (int i = 1; i < d.Lines(); ++i) EXPECT_FALSE(d.LineState(i).Comment()) << i;
  // Every state equals a document built from the same text.
  Doc fresh(d.Bytes());
  for (int i = 0; i < d.Lines(); ++i) EXPECT_EQ(d.LineState(i), fresh.LineState(i)) << i;
}

TEST(CodeDocStates, StatesAgreeWithARebuildAfterEditsAndUndo) {
  Doc d = fakeDoc("func a() {\n\tif x {\n\t\ty()\n\t}\n}\n");
  // Offset 11 is the start of the second line, right after the first line feed.
  d.SetCursor(11, false);
  d.Type("(");
  d.SetCursor(2, false);
  d.Newline();
  d.Select(3, 20);
  d.ReplaceSelection("{\n/*\n");
  for (int round = 0; round < 3; ++round) {
    Doc fresh(d.Bytes());
    ASSERT_EQ(d.Lines(), fresh.Lines());
    for (int i = 0; i < d.Lines(); ++i) EXPECT_EQ(d.LineState(i), fresh.LineState(i)) << "round " << round << " line " << i;
    // Undoing after each comparison lets the next round check the states that undo itself
    // produced.
    d.Undo();
  }
}

TEST(CodeDocStates, BracketMatching) {
  struct Case {
    const char* text;
    std::vector<int64_t> unmatched;
  } cases[] = {
      {"( [ )", {2}}, {")", {0}}, {"(", {0}}, {"\"(\" // (", {}}, {"f(a[1]) {\n}", {}},
  };
  for (const auto& c : cases) {
    Doc d(c.text);
    std::vector<int64_t> bad;
    // In "( [ )" the closer pairs with the "(" across the open "[", so only offset 2 is unmatched.
    // Brackets in strings and comments do not count.
    for (int64_t i = 0; i < d.Len(); ++i)
      if (d.Unmatched(i)) bad.push_back(i);
    EXPECT_EQ(bad, c.unmatched) << c.text;
  }
  Doc pair("()");
  // The caret is at the end of the text, so the bracket before it is the one found.
  auto hit = pair.BracketAt(2);
  EXPECT_EQ(hit.Pos, 1);
  EXPECT_EQ(hit.Partner, 0);
  EXPECT_EQ(hit.State, BracketMatched);
  Doc two("()[]");
  EXPECT_EQ(two.BracketAt(2).Pos, 2);  // the bracket after the caret first
  Doc lone("x)");
  EXPECT_EQ(lone.BracketAt(2).State, BracketUnmatched);
  EXPECT_EQ(lone.BracketAt(0).State, BracketNone);
}

TEST(CodeDocStates, BlocksAndGuides) {
  //               0         1
  //               0123456789012345678
  Doc d("a {\n\t  b {\n\t\t}\n}\nc { }");
  const auto& g = d.Guides();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[1].Level, 1);  // a tab and two spaces: width 6
  EXPECT_EQ(g[1].Depth, 1);
  const int64_t innerOpen = g[1].Open, innerClose = g[1].Close;
  // A block holds the positions after its "{" up to and including the offset of its "}". The
  // offset of the inner "{" itself therefore still belongs to the outer block.
  EXPECT_EQ(d.BlockAt(innerOpen + 2).first.Open, innerOpen);
  EXPECT_EQ(d.BlockAt(innerClose).first.Open, innerOpen);
  EXPECT_EQ(d.BlockAt(innerOpen).first.Open, g[0].Open);
  EXPECT_FALSE(d.BlockAt(g[2].Open + 1).second);  // one-line block
}


// The bracket index is kept up to date edit by edit: after every edit it must answer as a
// document built from the same text does.
void expectBracketsAsFresh(Doc& d, const std::string& what) {
  Doc fresh(d.Bytes());
  ASSERT_EQ(d.Guides(), fresh.Guides()) << what;
  // Runs up to and including the length, since a caret can stand behind the last byte.
  for (int64_t i = 0; i <= d.Len(); ++i) {
    // BracketHit has no comparison operator, so its fields are compared as tuples.
    const BracketHit x = d.BracketAt(i), y = fresh.BracketAt(i);
    ASSERT_EQ(std::tuple(x.Pos, x.Partner, x.State), std::tuple(y.Pos, y.Partner, y.State)) << what << " at " << i;
    ASSERT_EQ(d.Unmatched(i), fresh.Unmatched(i)) << what << " at " << i;
  }
}

// Mixes nested blocks with brackets in a string, a line comment and a block comment, so an edit
// can turn those into real brackets or hide real ones.
constexpr std::string_view kBracketFixture =
    "func a(x) {\n\tif x[0] {\n\t\ty(\"{\", [1, 2])\n\t}\n}\n// } not a bracket\nfunc b() {\n\t/* ( */ z()\n"
    "\tif q {\n\t\tw {\n\t\t}\n\t}\n}\n";

TEST(CodeDocStates, BracketIndexFollowsEditsAsARebuild) {
  struct Case {
    const char* name;
    void (*run)(Doc&);
  } cases[] = {
      {"opener typed into the first block", [](Doc& d) { d.Replace(11, 0, "("); }},
      {"closer typed early", [](Doc& d) { d.Replace(0, 0, "}"); }},
      {"comment opened at the top", [](Doc& d) { d.Replace(0, 0, "/*"); }},
      {"string quote on a middle line", [](Doc& d) { d.Replace(d.LineStart(2), 0, "\""); }},
      {"lines with brackets removed", [](Doc& d) { d.Replace(d.LineStart(1), d.LineStart(4) - d.LineStart(1), ""); }},
      {"block split by new lines", [](Doc& d) { d.Replace(d.LineStart(9), 0, "\t}\n\n{\n"); }},
      {"everything replaced", [](Doc& d) { d.Replace(0, d.Len(), "(\n[\n"); }},
      {"text appended", [](Doc& d) { d.Replace(d.Len(), 0, "x {\n"); }},
  };
  for (const auto& c : cases) {
    Doc d = fakeDoc(kBracketFixture);
    (void)d.Guides();  // builds the index, so the edit must keep it
    c.run(d);
    expectBracketsAsFresh(d, c.name);
    // The undo changes the text through apply as well, so the index has to follow it without a
    // rebuild.
    d.Undo();
    expectBracketsAsFresh(d, std::string(c.name) + ", undone");
  }
}

TEST(CodeDocStates, BracketIndexSurvivesALongRunOfRandomEdits) {
  Doc d = fakeDoc(kBracketFixture);
  (void)d.Guides();
  uint32_t seed = 12345;
  auto next = [&](uint32_t m) {
    seed = seed * 1664525u + 1013904223u;
    // Drops the low 8 bits, because in a generator modulo a power of two the low bits repeat after
    // short periods.
    return (seed >> 8) % m;
  };
  constexpr std::string_view kPieces[] = {"{", "}", "(", ")", "[", "]", "\n", "\t", "/*", "*/", "\"", "//", "x {\n}\n"};
  for (int step = 0; step < 400; ++step) {
    const int64_t at = next(uint32_t(d.Len() + 1));
    if (next(3) == 0)
      d.Replace(at, next(12), "");
    else
      d.Replace(at, 0, kPieces[next(std::size(kPieces))]);
    expectBracketsAsFresh(d, "step " + std::to_string(step));
    // A failed ASSERT only leaves the helper, so the loop has to stop here or later steps would
    // fail on top of the first one.
    if (::testing::Test::HasFatalFailure()) return;
  }
  expectBracketsAsFresh(d, "the end");
}

}  // namespace
}  // namespace vorn::editor::core::code
