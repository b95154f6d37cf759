#include "vorn/script/source/source.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vorn::script::source {
namespace {

TEST(Span, Operations) {
  Span a{1, 4, 9};
  EXPECT_TRUE(a.Valid());
  EXPECT_FALSE((Span{0, 4, 9}).Valid());
  EXPECT_EQ(a.Len(), 5u);
  EXPECT_TRUE(a.Contains(4));
  EXPECT_TRUE(a.Contains(8));
  EXPECT_FALSE(a.Contains(9));
  EXPECT_FALSE((Span{1, 3, 3}).Contains(3));
  EXPECT_EQ(a.To(Span{1, 2, 5}), (Span{1, 2, 9}));
  EXPECT_EQ(a.To(Span{1, 10, 12}), (Span{1, 4, 12}));
  EXPECT_EQ(a.To(Span{2, 0, 100}), a);
}

TEST(Manager, IdentifiersAndReAdd) {
  Manager m;
  EXPECT_EQ(m.Add("a.vns", "x"), 1u);
  EXPECT_EQ(m.Add("b.vns", "y"), 2u);
  auto old = m.Source(1);
  EXPECT_EQ(m.Add("a.vns", "new\ntext"), 1u);  // same id, new text
  EXPECT_EQ(*old, "x");                         // a held text stays as it was
  EXPECT_EQ(*m.Source(1), "new\ntext");
  EXPECT_EQ(m.LineCount(1), 2);
  EXPECT_EQ(m.Files(), (std::vector<FileID>{1, 2}));
  EXPECT_EQ(m.Lookup("b.vns"), (std::pair<FileID, bool>{2, true}));
  EXPECT_EQ(m.Lookup("./b.vns"), (std::pair<FileID, bool>{0, false}));
  EXPECT_EQ(m.Path(2), "b.vns");
  // Identifiers never issued.
  for (FileID id : {0u, 3u}) {
    EXPECT_EQ(m.Path(id), "");
    EXPECT_EQ(m.Source(id), nullptr);
    EXPECT_EQ(m.LineCount(id), 0);
    EXPECT_EQ(m.LineCol(id, 0), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(m.Offset(id, 1, 1), 0u);
    EXPECT_EQ(m.Line(id, 1), "");
  }
}

TEST(Manager, LinesOfSmallTexts) {
  Manager m;
  auto empty = m.Add("e", "");
  EXPECT_EQ(m.LineCount(empty), 1);
  EXPECT_EQ(m.LineCol(empty, 0), (std::pair<int, int>{1, 1}));

  auto ab = m.Add("ab", "ab\n");
  EXPECT_EQ(m.LineCount(ab), 2);
  EXPECT_EQ(m.LineCol(ab, 2), (std::pair<int, int>{1, 3}));   // the line feed ends line 1
  EXPECT_EQ(m.LineCol(ab, 3), (std::pair<int, int>{2, 1}));   // the text's length: last line
  EXPECT_EQ(m.LineCol(ab, 99), (std::pair<int, int>{2, 1}));  // clamped

  auto crlf = m.Add("crlf", "a\r\nb");
  EXPECT_EQ(m.Line(crlf, 1), "a");
  EXPECT_EQ(m.Line(crlf, 2), "b");
  EXPECT_EQ(m.Line(crlf, 0), "");
  EXPECT_EQ(m.Line(crlf, 3), "");
  EXPECT_EQ(m.Line(m.Add("cr", "\r"), 1), "");
}

TEST(Manager, ColumnsCountCharacters) {
  Manager m;
  // The fifth character is the two-byte é (bytes 4 and 5); "x" follows at byte 6.
  auto id = m.Add("u", "\tabc\xC3\xA9x\n\xFF\xFEz");
  EXPECT_EQ(m.LineCol(id, 4), (std::pair<int, int>{1, 5}));
  EXPECT_EQ(m.LineCol(id, 5), (std::pair<int, int>{1, 5}));  // inside é
  EXPECT_EQ(m.LineCol(id, 6), (std::pair<int, int>{1, 6}));
  EXPECT_EQ(m.LineCol(id, 10), (std::pair<int, int>{2, 3}));  // invalid bytes count one each

  // Offset is the inverse; columns past the line's end stop at its line feed.
  EXPECT_EQ(m.Offset(id, 1, 1), 0u);
  EXPECT_EQ(m.Offset(id, 1, 0), 0u);
  EXPECT_EQ(m.Offset(id, 1, 5), 4u);
  EXPECT_EQ(m.Offset(id, 1, 6), 6u);
  EXPECT_EQ(m.Offset(id, 1, 50), 7u);
  EXPECT_EQ(m.Offset(id, 2, 3), 10u);
  EXPECT_EQ(m.Offset(id, 2, 50), 11u);
  EXPECT_EQ(m.Offset(id, 3, 1), 11u);  // past the last line: the text's length
  EXPECT_EQ(m.Offset(id, 0, 1), 0u);
  for (uint32_t off : {0u, 1u, 4u, 6u, 7u, 8u, 9u, 10u}) {
    auto [l, c] = m.LineCol(id, off);
    EXPECT_EQ(m.Offset(id, l, c), off) << off;
  }
}

TEST(Interner, SharesOneCopy) {
  Interner in;
  std::string a = "speed", b = "speed";
  auto x = in.Intern(a);
  auto y = in.Intern(b);
  EXPECT_EQ(x.data(), y.data());
  EXPECT_NE(x.data(), a.data());
  EXPECT_EQ(in.Intern("other"), "other");
  EXPECT_EQ(in.Size(), 2u);
  // Views stay valid however many texts follow.
  for (int i = 0; i < 10000; ++i) in.Intern("n" + std::to_string(i));
  EXPECT_EQ(x, "speed");
  Manager m;
  EXPECT_EQ(m.Interner().get(), m.Interner().get());
}

TEST(Manager, ReadersWhileAdding) {
  Manager m;
  m.Add("f", "a\nb\nc");
  std::jthread writer([&] {
    for (int i = 0; i < 2000; ++i) m.Add("p" + std::to_string(i % 50), std::string(i % 7, '\n'));
  });
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(m.LineCol(1, 4), (std::pair<int, int>{3, 1}));
    m.Line(2, 1);
    m.Files();
  }
}

}  // namespace
}  // namespace vorn::script::source
