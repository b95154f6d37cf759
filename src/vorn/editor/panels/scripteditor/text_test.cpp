#include <gtest/gtest.h>

#include "vorn/editor/panels/scripteditor/fixture_test.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"

namespace vorn::editor::panels::scripteditor {
namespace {

TEST(ScriptEditorExpand, TabsRunesAndInvalidBytes) {
  struct row {
    std::string line;
    std::vector<int32_t> disp;
    std::vector<int64_t> idx;
  };
  const row rows[] = {
      {"", {}, {0}},
      {"\tx", {' ', ' ', ' ', ' ', 'x'}, {0, 4, 5}},
      {"ab\tc", {'a', 'b', ' ', ' ', 'c'}, {0, 1, 2, 4, 5}},
      {"abcd\t", {'a', 'b', 'c', 'd', ' ', ' ', ' ', ' '}, {0, 1, 2, 3, 4, 8}},
      // Both bytes of a two-byte character map to its one column.
      {"\xc3\xa9z", {0xE9, 'z'}, {0, 0, 1, 2}},
      // An invalid byte is one replacement character.
      {"\xffq", {0xFFFD, 'q'}, {0, 1, 2}},
  };
  for (const auto& r : rows) {
    std::vector<int32_t> disp;
    std::vector<int64_t> idx;
    expand(r.line, disp, idx);
    EXPECT_EQ(disp, r.disp) << r.line;
    EXPECT_EQ(idx, r.idx) << r.line;
  }
}

}  // namespace
}  // namespace vorn::editor::panels::scripteditor
