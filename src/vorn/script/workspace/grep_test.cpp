// Script text search: literal, whole-word and pattern queries, columns in characters,
// Windows line ends, the match limit, overlays, and replacement templates.
#include <gtest/gtest.h>

#include "vorn/script/workspace/workspace.hpp"
#include "vorn/vfs/memfs/memfs.hpp"

namespace vorn::script::workspace::greptest {

namespace memfs = vorn::vfs::memfs;

std::shared_ptr<Workspace> openWith(const std::map<std::string, std::string>& files) {
  auto m = std::make_shared<memfs::Files>();
  for (const auto& [p, t] : files) (*m)[p] = vfs::Bytes(t.begin(), t.end());
  auto w = workspace::Open(Config{.Root = "", .FS = std::make_shared<memfs::Source>(m)});
  EXPECT_TRUE(w) << w.error().Text();
  return w ? *w : nullptr;
}

std::string describe(const GrepResult& r) {
  std::string out;
  for (const auto& m : r.Matches)
    out += m.Path + ":" + std::to_string(m.Line) + ":" + std::to_string(m.Col) + "+" + std::to_string(m.Offset) + "/" +
           std::to_string(m.Len) + " ";
  return out;
}

TEST(WorkspaceGrep, QueriesByOption) {
  auto w = openWith({{"scripts/a.vns", "axb a.b\nmove(remove moved)\n\xc3\xa9move Move\n"}});
  ASSERT_TRUE(w);
  struct Case {
    const char* query;
    GrepOptions opts;
    const char* want;
  } cases[] = {
      {"a.b", {}, "scripts/a.vns:1:5+4/3 "},  // literal: axb does not match
      {"a.b", {.Regexp = true}, "scripts/a.vns:1:1+0/3 scripts/a.vns:1:5+4/3 "},
      // Not inside remove or moved. Word characters are ASCII: the two-byte letter before
      // the third line's move is a boundary, and the column there is the byte offset.
      {"move", {.Word = true}, "scripts/a.vns:2:1+0/4 scripts/a.vns:3:2+2/4 scripts/a.vns:3:7+7/4 "},
      {"move", {.Case = true, .Word = true}, "scripts/a.vns:2:1+0/4 scripts/a.vns:3:2+2/4 "},
      {"MOVE", {}, "scripts/a.vns:2:1+0/4 scripts/a.vns:2:8+7/4 scripts/a.vns:2:13+12/4 scripts/a.vns:3:2+2/4 "
                   "scripts/a.vns:3:7+7/4 "},
      {"^mo", {.Regexp = true}, "scripts/a.vns:2:1+0/2 "},  // "^" is the start of each line
      {"x*", {.Regexp = true}, "scripts/a.vns:1:2+1/1 "},   // empty matches are skipped
      {"a|ax", {.Regexp = true}, "scripts/a.vns:1:1+0/1 scripts/a.vns:1:5+4/1 "},  // leftmost-first, not longest
  };
  for (const auto& c : cases) {
    auto r = w->Grep(c.query, c.opts, 0);
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(describe(*r), c.want) << c.query;
    EXPECT_FALSE(r->Truncated);
  }
  auto empty = w->Grep("", {}, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Matches.empty());
  auto bad = w->Grep("(a", {.Regexp = true}, 0);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Text().find("missing )"), std::string::npos) << bad.error().Text();
}

TEST(WorkspaceGrep, LinesWithoutCarriageReturnsAndTheLastLine) {
  auto w = openWith({{"scripts/w.vns", "one end\r\ntwo end\r\nend"}});
  ASSERT_TRUE(w);
  auto r = w->Grep("end$", {.Regexp = true}, 0);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Matches.size(), 3u);
  EXPECT_EQ(r->Matches[0].Text, "one end");
  EXPECT_EQ(r->Matches[0].Len, 3);
  EXPECT_EQ(r->Matches[2].Line, 3);
  EXPECT_EQ(r->Matches[2].Text, "end");
}

TEST(WorkspaceGrep, LimitMarksTruncatedEvenAtTheExactCount) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "hit hit\n";
  auto w = openWith({{"scripts/a.vns", text}, {"scripts/b.vns", "no\n"}});
  ASSERT_TRUE(w);
  auto exact = w->Grep("hit", {}, 2000);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->Matches.size(), 2000u);
  EXPECT_TRUE(exact->Truncated);
  auto some = w->Grep("hit", {}, 3);
  ASSERT_TRUE(some);
  EXPECT_EQ(describe(*some), "scripts/a.vns:1:1+0/3 scripts/a.vns:1:5+4/3 scripts/a.vns:2:1+0/3 ");
  EXPECT_TRUE(some->Truncated);
  auto all = w->Grep("hit", {}, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Matches.size(), 2000u);
  EXPECT_FALSE(all->Truncated);
}

TEST(WorkspaceGrep, SearchesOverlaysNotDeletedFiles) {
  auto w = openWith({{"scripts/gone.vns", "needle\n"}, {"scripts/kept.vns", "hay\n"}});
  ASSERT_TRUE(w);
  w->SetOverlay("scripts/draft.vns", "a needle\n");
  w->SetOverlay("scripts/kept.vns", "needle in kept\n");
  w->Removed({"scripts/gone.vns"});
  auto r = w->Grep("needle", {}, 0);
  ASSERT_TRUE(r);
  // Ordered by file id: the order in which the workspace first met each path.
  EXPECT_EQ(describe(*r), "scripts/kept.vns:1:1+0/6 scripts/draft.vns:1:3+2/6 ");
}

TEST(WorkspaceGrep, HostileTextsGiveBoundedWork) {
  // A long line of one letter against a pattern that backtracks exponentially in a
  // backtracking engine, and invalid UTF-8: linear time, no crash.
  std::string line(20000, 'a');
  auto w = openWith({{"scripts/h.vns", line + "\n\xff\xfe bad \xc3\n"}});
  ASSERT_TRUE(w);
  auto r = w->Grep("(a+)+b", {.Regexp = true}, 0);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Matches.empty());
  auto bad = w->Grep("bad", {}, 0);
  ASSERT_TRUE(bad);
  ASSERT_EQ(bad->Matches.size(), 1u);
  EXPECT_EQ(bad->Matches[0].Col, 4);  // each invalid byte counts as one character
}

TEST(WorkspaceGrep, OnePassOverATextFindsWhatEachLineFinds) {
  const std::string text = "foo bar\nbaz foo\n\nfoox\nafoo a\n\xc3\xa9" "a \xff\nend";
  for (const char* pattern : {"^a", "a$", "\\bfoo\\b", "[^x]+", "\\s+", ".*", "x*", "FOO", "a|ab", "o\\n?b", "\\W", "$",
                              "^", "\xc3\xa9", "[[:^alpha:]]+", "\\Bo", "(a)(b)?"}) {
    for (bool icase : {false, true}) {
      auto re = Pattern(pattern, {.Regexp = true, .Case = !icase});
      ASSERT_TRUE(re) << pattern;
      auto whole = (*re)->FindInLines(text);
      ASSERT_TRUE(whole) << pattern;
      std::vector<Regexp::Span> byLine;
      for (size_t start = 0;;) {
        size_t nl = text.find('\n', start);
        std::string_view line = std::string_view(text).substr(start, (nl == std::string::npos ? text.size() : nl) - start);
        for (auto m : (*re)->FindAll(line)) byLine.push_back({m.Start + start, m.End + start});
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      ASSERT_EQ(whole->size(), byLine.size()) << pattern;
      for (size_t i = 0; i < byLine.size(); ++i) {
        EXPECT_EQ((*whole)[i].Start, byLine[i].Start) << pattern << " #" << i;
        EXPECT_EQ((*whole)[i].End, byLine[i].End) << pattern << " #" << i;
      }
    }
  }
  // Queries that could mean something else across a whole text are searched by line.
  for (const char* pattern : {"\\Afoo", "foo\\z", "(?-m)^foo", "(?s).x"}) {
    auto re = Pattern(pattern, {.Regexp = true});
    ASSERT_TRUE(re) << pattern;
    EXPECT_FALSE((*re)->FindInLines(text)) << pattern;
  }
  auto lit = Pattern("(?i)", {});
  EXPECT_TRUE((*lit)->FindInLines(text));
  EXPECT_FALSE((*lit)->FindInLines("a\r\nb"));
}

TEST(WorkspaceGrep, ReplacementTemplates) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* repl;
    bool expand;
    const char* want;
  } cases[] = {
      {"(\\w+)_old", "name_old x_old", "$1", true, "name x"},
      {"(\\w+)_old", "name_old", "$1", false, "$1"},
      {"(\\w+)_old", "name_old", "${1}_new", true, "name_new"},
      {"(\\w+)_old", "name_old", "$1_new", true, ""},  // $1_new names a group that does not exist
      {"(?P<stem>\\w+)_old", "name_old", "$stem!", true, "name!"},
      {"(\\w+)_old", "name_old", "$$1 $ ${", true, "$1 $ ${"},
      {"(a)$|(a)", "ab", "[$1|$2]", true, "[|a]b"},  // the groups of the match found
  };
  for (const auto& c : cases) {
    auto re = Pattern(c.pattern, {.Regexp = true, .Case = true});
    ASSERT_TRUE(re) << c.pattern;
    std::string out;
    size_t at = 0;
    for (const auto& r : (*re)->Replacements(c.text, c.repl, c.expand)) {
      out.append(c.text + at, r.Start - at);
      out += r.Text;
      at = r.End;
    }
    out += std::string(c.text).substr(at);
    EXPECT_EQ(out, c.want) << c.pattern << " " << c.repl;
  }
}

}  // namespace vorn::script::workspace::greptest
