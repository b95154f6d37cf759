/*
 * Checks that identifiers survive the trip between text and their two 64-bit words, and that
 * malformed text is refused with an exact error. Both identifier types are parsed and printed, so
 * the shared template is exercised through each alias.
 */
#include "vorn/core/ids/ids.hpp"

#include <gtest/gtest.h>

namespace ids = vorn::core::ids;
namespace errs = vorn::core::errs;

namespace {

TEST(IDs, ParseAndPrint) {
  auto id = ids::ParseNodeID("0123ABCDef0123456789abcdef012345");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->String(), "0123abcdef0123456789abcdef012345");
  // The first 16 digits fill Hi and the last 16 fill Lo, so text order and numeric order agree.
  EXPECT_EQ(id->Hi, 0x0123abcdef012345ull);
  EXPECT_EQ(id->Lo, 0x6789abcdef012345ull);
  EXPECT_EQ(id->Short(), "0123abcd");
  char digits[32];
  EXPECT_EQ(id->Format(digits), id->String());
  EXPECT_EQ(*ids::ParseNodeID("0123abcdef0123456789abcdef012345"), *id);

  // All zeros is well-formed input, not an error; only the short form treats it specially.
  auto zero = ids::ParseAssetID(std::string(32, '0'));
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->IsZero());
  EXPECT_EQ(zero->Short(), "nil");
  EXPECT_EQ(ids::AssetID{}.String(), std::string(32, '0'));
}

TEST(IDs, ParseErrors) {
  struct Case {
    std::string in;
    std::string text;
  };
  // The case with the leading space is 32 characters long, so it passes the length check and shows
  // that blanks are not trimmed.
  const Case cases[] = {
      {std::string(31, 'a'), "ids.bad_format: identifier must be 32 hex characters len=31"},
      {std::string(33, 'a'), "ids.bad_format: identifier must be 32 hex characters len=33"},
      {" " + std::string(31, 'a'), "ids.bad_format: identifier is not valid hex: invalid byte: ' '"},
      {std::string(31, 'a') + "g", "ids.bad_format: identifier is not valid hex: invalid byte: 'g'"},
      // Two bad bytes in the second half: the first is named.
      {std::string(20, 'a') + "x" + std::string(10, 'a') + "g",
       "ids.bad_format: identifier is not valid hex: invalid byte: 'x'"},
  };
  for (const auto& c : cases) {
    auto r = ids::ParseAssetID(c.in);
    ASSERT_FALSE(r);
    EXPECT_TRUE(errs::Has(r.error(), "ids.bad_format"));
    EXPECT_EQ(r.error().Text(), c.text);
  }
}

TEST(IDs, FreshIdentifiersDiffer) {
  auto a = ids::NewNodeID(), b = ids::NewNodeID();
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.IsZero());
  EXPECT_FALSE(b.IsZero());
  auto back = ids::ParseNodeID(a.String());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, a);
}

}  // namespace
