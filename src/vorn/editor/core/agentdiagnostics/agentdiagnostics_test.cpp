/*
 * Checks the JSON that Snapshot builds from diagnostic rows and the byte limit that cut puts on a
 * text.
 */
#include "vorn/editor/core/agentdiagnostics/agentdiagnostics.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::agentdiagnostics {
namespace {

TEST(AgentDiagnostics, OrderLimitAndShape) {
  EXPECT_EQ(Snapshot({}), R"({"total":0,"diagnostics":null})");
  std::vector<Row> rows;
  // The lines run from 9 down to 2, the reverse of the expected order, and the play-blocking row
  // is pushed last although it must come out first.
  for (int i = 0; i < 8; ++i) rows.push_back(Row{.Code = "C", .File = "b.vns", .Line = 9 - i, .Message = "m"});
  rows.push_back(Row{.Code = "P", .File = "z.vns", .Message = "<blocks>", .BlocksPlay = true});
  const std::string s = Snapshot(rows);
  EXPECT_TRUE(s.starts_with(R"({"total":9,"diagnostics":[{"code":"P","file":"z.vns","message":"\u003cblocks\u003e","blocks_play":true},{"code":"C","file":"b.vns","line":2,)"))
      << s;
  EXPECT_EQ(s.find(R"("line":9)"), std::string::npos) << "the last in sort order is left out";
  EXPECT_EQ(Snapshot({Row{.Code = "X", .Message = "m"}}), R"({"total":1,"diagnostics":[{"code":"X","message":"m"}]})");
}

TEST(AgentDiagnostics, CutsByBytesAtCharacterBoundaries) {
  EXPECT_EQ(cut(std::string(400, 'a'), 380), std::string(380, 'a') + "\u2026");
  EXPECT_EQ(cut(std::string(380, 'a'), 380), std::string(380, 'a'));
  // The two-byte é fills bytes 380 and 381, so the limit falls inside it; it is kept whole and
  // only the b is lost.
  const std::string straddle = std::string(379, 'a') + "\u00e9" + "b";
  EXPECT_EQ(cut(straddle, 380), std::string(379, 'a') + "\u00e9\u2026") << "cut after the character holding byte 380";
  EXPECT_EQ(cut("a\xff\xfe" "b", 10), "a\uFFFDb") << "a run of bad bytes is one replacement";
}

}  // namespace
}  // namespace vorn::editor::core::agentdiagnostics
