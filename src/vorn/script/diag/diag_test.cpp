/*
 * Checks diagnostics from the formatter up to the printed output, mostly by comparing whole
 * strings. The first tests build values directly and need no source text. The Printed tests share
 * a fixture whose manager holds one small file; their spans are byte offsets into it, so an edit
 * to that text shifts the expected lines, columns and markers. The last test counts the writes
 * that reach a stream buffer.
 */
#include "vorn/script/diag/diag.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

namespace vorn::script::diag {
namespace {

using source::Span;

TEST(Sprintf, Verbs) {
  // got is computed while the table is built; the loop compares afterwards. The last two rows fix
  // the error forms: a wrong argument type or a missing argument shows up inside the text and does
  // not stop the formatting.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("100%"), "100%"},  // no arguments: unchanged
      {Sprintf("%s and %d", "a", 42), "a and 42"},
      {Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {Sprintf("%q", char32_t(U'é')), "'é'"},
      {Sprintf("%q", "\x01"), "\"\\x01\""},
      {Sprintf("\\%c", char32_t('q')), "\\q"},
      {Sprintf("\\u%04X", 0xD800u), "\\uD800"},
      {Sprintf("%04X", 0x1Fu), "001F"},
      {Sprintf("%d%%", -7), "-7%"},
      {Sprintf("%g %g", 0.5, 1e6), "0.5 1e+06"},
      {Sprintf("%5s|%-3d|", "ab", 1), "   ab|1  |"},
      {Sprintf("%v %v", true, uint64_t(9)), "true 9"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%s %s", "x"), "x %!s(MISSING)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Diagnostic, ConstructorsAndNotes) {
  auto d = Errorf("VNS1101", Span{1, 2, 3}, "expected %s, found %s", "';'", "newline");
  EXPECT_EQ(d.Severity, Severity::Error);
  EXPECT_EQ(d.Message, "expected ';', found newline");
  EXPECT_EQ(Warnf("VNS2031", Span{}, "50%").Message, "50%");
  EXPECT_EQ(Warnf("VNS2031", Span{}, "x").Severity, Severity::Warning);

  // Each step keeps its own value: d, one and two must hold 0, 1 and 2 notes, so a note list
  // shared between copies would show.
  auto one = d.WithNote(Span{1, 0, 1}, "first");
  auto two = one.WithNote(Span{}, "second %d", 2);
  EXPECT_TRUE(d.Notes.empty());
  ASSERT_EQ(one.Notes.size(), 1u);
  ASSERT_EQ(two.Notes.size(), 2u);
  EXPECT_EQ(two.Notes[1].Message, "second 2");
  // The enum has a fixed underlying type, so 7 is a valid value without a name.
  EXPECT_EQ(String(Severity(7)), "error");
  EXPECT_EQ(String(Severity::Info), "info");
}

TEST(Diagnostic, SortAndCount) {
  // e10 and e10b tie on file, start and severity; their ends, 11 and 12, do not count, so their
  // input order must survive. nofile leads because its file is 0.
  std::vector<Diagnostic> list = {
      Warnf("W", Span{1, 10, 11}, "w10"),
      Errorf("E", Span{1, 10, 11}, "e10"),
      Errorf("E", Span{1, 2, 3}, "e2"),
      Errorf("E", Span{0, 50, 50}, "nofile"),
      Errorf("E", Span{1, 10, 12}, "e10b"),
  };
  Sort(list);
  std::vector<std::string> got;
  for (auto& d : list) got.push_back(d.Message);
  EXPECT_EQ(got, (std::vector<std::string>{"nofile", "e2", "e10", "e10b", "w10"}));
  EXPECT_EQ(Count(list), 4);
  EXPECT_TRUE(HasErrors(list));
  std::vector<Diagnostic> warn = {Warnf("W", Span{}, "w")};
  EXPECT_FALSE(HasErrors(warn));
  EXPECT_EQ(Count(warn), 0);
}

struct Printed : testing::Test {
  // m must stay ahead of f, whose initialiser calls it: members are set up in the order of their
  // declaration.
  source::Manager m;
  // The six lines start at byte offsets 0, 13, 14, 52, 62 and 67. In the last one é and ö take two
  // bytes each, so byte offsets and columns drift apart there.
  source::FileID f = m.Add("game/player.vns",
                           "package game\n"
                           "\n"
                           "func Speed() int { return lenght(x) }\n"
                           "\t\tfoo bar\n"
                           "   \t\n"
                           "héllo wörld\n");
};

TEST_F(Printed, HeaderSnippetAndMarker) {
  // Line 3, column 27: "lenght", six characters.
  auto d = Errorf("VNS2001", Span{f, 40, 46}, "undefined: %s", "lenght");
  EXPECT_EQ(Format(&m, d),
            "game/player.vns:3:27: error VNS2001: undefined: lenght\n"
            "    func Speed() int { return lenght(x) }\n"
            "                              ^~~~~~\n");
  // A five-character span: a caret and four tildes.
  EXPECT_EQ(Format(&m, Errorf("VNS2001", Span{f, 19, 24}, "m")),
            "game/player.vns:3:6: error VNS2001: m\n"
            "    func Speed() int { return lenght(x) }\n"
            "         ^~~~~\n");
}

TEST_F(Printed, MarkerEdgeCases) {
  // Tabs before the column are kept so the marker lines up at any tab width.
  EXPECT_EQ(Format(&m, Errorf("VNS1101", Span{f, 54, 57}, "m")),
            "game/player.vns:4:3: error VNS1101: m\n"
            "    \t\tfoo bar\n"
            "    \t\t^~~\n");
  // A span running onto the next line gets a single marker.
  EXPECT_EQ(Format(&m, Errorf("VNS1101", Span{f, 58, 70}, "m")),
            "game/player.vns:4:7: error VNS1101: m\n"
            "    \t\tfoo bar\n"
            "    \t\t    ^\n");
  // An empty span too.
  EXPECT_EQ(Format(&m, Errorf("VNS1101", Span{f, 0, 0}, "m")),
            "game/player.vns:1:1: error VNS1101: m\n"
            "    package game\n"
            "    ^\n");
  // A blank line gives no snippet.
  EXPECT_EQ(Format(&m, Errorf("VNS1101", Span{f, 63, 64}, "m")), "game/player.vns:5:2: error VNS1101: m\n");
  EXPECT_EQ(Format(&m, Errorf("VNS1101", Span{f, 13, 13}, "m")), "game/player.vns:2:1: error VNS1101: m\n");
  // Columns count characters: "wörld" starts at column 7 and is five characters wide.
  EXPECT_EQ(Format(&m, Errorf("", Span{f, 74, 80}, "m")),
            "game/player.vns:6:7: error: m\n"
            "    héllo wörld\n"
            "          ^~~~~\n");
}

TEST_F(Printed, MissingPlaces) {
  auto d = Errorf("", Span{}, "no place");
  EXPECT_EQ(Format(&m, d), "error: no place\n");
  EXPECT_EQ(Format(nullptr, Errorf("VNS1001", Span{f, 0, 1}, "m")), "error VNS1001: m\n");
  // File 9 was never added to the manager, so the place is dropped as it is with a null manager.
  EXPECT_EQ(Format(&m, Errorf("VNS1001", Span{9, 0, 1}, "m")), "error VNS1001: m\n");
  auto noted = Warnf("VNS4006", Span{f, 5, 9}, "dup").WithNote(Span{}, "previous declaration").WithNote(Span{f, 0, 7}, "here");
  EXPECT_EQ(Format(&m, noted),
            "game/player.vns:1:6: warning VNS4006: dup\n"
            "    package game\n"
            "         ^~~~\n"
            "  note: previous declaration\n"
            "  game/player.vns:1:1: note: here\n"
            "    package game\n"
            "    ^~~~~~~\n");
}

// Sets up no buffer area, so output arrives here at once: a block in xsputn, a single character in
// overflow. Counting both catches output sent in pieces.
struct CountingBuf : std::streambuf {
  int writes = 0;
  std::string data;
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    ++writes;
    data.append(s, size_t(n));
    return n;
  }
  int overflow(int c) override {
    ++writes;
    data += char(c);
    return c;
  }
};

TEST_F(Printed, PrintIsOneWrite) {
  std::vector<Diagnostic> list = {Errorf("VNS1", Span{f, 0, 1}, "a"), Errorf("VNS2", Span{}, "b"),
                                  Warnf("VNS3", Span{f, 14, 18}, "c")};
  CountingBuf buf;
  std::ostream out(&buf);
  Print(out, &m, list);
  EXPECT_EQ(buf.writes, 1);
  EXPECT_EQ(buf.data, Format(&m, list[0]) + Format(&m, list[1]) + Format(&m, list[2]));
  CountingBuf empty;
  std::ostream out2(&empty);
  Print(out2, &m, {});
  // An empty list may cause one write of zero bytes or none at all; both pass.
  EXPECT_LE(empty.writes, 1);
  EXPECT_EQ(empty.data, "");
}

}  // namespace
}  // namespace vorn::script::diag
