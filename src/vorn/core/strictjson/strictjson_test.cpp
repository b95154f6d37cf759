/*
 * Checks the strict reader from both sides: nested values come back intact with surrounding space
 * ignored, and each refusal is matched on a fragment of its error text.
 */
#include "vorn/core/strictjson/strictjson.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorn::core::strictjson {
namespace {

TEST(StrictJSON, ReadsOneValueWithSurroundingSpace) {
  auto v = Parse(" {\"a\": [1, {\"a\": 2}], \"b\": {\"a\": 3}}\n");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ((*v)["a"][1]["a"], 2);
  EXPECT_EQ((*v)["b"]["a"], 3);
  // The same key in sibling and nested objects is fine.
  EXPECT_TRUE(Parse("[{\"k\": 1}, {\"k\": 2}]"));
}

TEST(StrictJSON, RefusesDuplicatesTrailingDataAndDeepNesting) {
  // The texts are owned strings because the nesting case is built at run time; the second member
  // need only occur somewhere in the message.
  const std::pair<std::string, std::string_view> cases[] = {
      {"{\"version\": \"1\", \"version\": \"2\"}", "duplicate key \"version\""},
      {"{\"a\": {\"x\": 1, \"x\": 1}}", "duplicate key \"x\""},
      {"{} {}", "parse error"},
      {"{\"a\": 1} x", "parse error"},
      {"{", "parse error"},
      {"", "parse error"},
      {std::string(65, '[') + std::string(65, ']'), "nesting deeper than 64 levels"},
  };
  for (const auto& [text, why] : cases) {
    auto v = Parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_NE(v.error().Text().find(why), std::string::npos) << text << ": " << v.error().Text();
  }
  // Sixty-four levels is exactly MaxDepth and must still parse, while the table's 65 must not.
  EXPECT_TRUE(Parse(std::string(64, '[') + std::string(64, ']')));
}

}  // namespace
}  // namespace vorn::core::strictjson
