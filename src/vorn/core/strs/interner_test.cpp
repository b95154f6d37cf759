#include "vorn/core/strs/interner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace strs = vorn::core::strs;

namespace {

TEST(Interner, EmptyStringIsZero) {
  strs::Interner in;
  EXPECT_EQ(in.Lookup(""), std::optional<strs::StringID>(0));
  EXPECT_EQ(in.Intern(""), 0u);
  EXPECT_EQ(in.Len(), 1);
  EXPECT_EQ(in.Intern("root"), 1u);
  EXPECT_EQ(in.Intern("root"), 1u);
  EXPECT_EQ(in.Len(), 2);
  EXPECT_EQ(in.String(1), "root");
  EXPECT_EQ(in.String(2), "");
  EXPECT_EQ(in.String(0xFFFFFFFF), "");
  EXPECT_EQ(in.Lookup("Root"), std::nullopt);
}

TEST(Interner, ManyStringsKeepTheirIdentifiers) {
  strs::Interner in;
  // Room for some of them first, then enough short strings that the table grows from the
  // reserved length many times; views must stay valid.
  in.Reserve(3001);
  for (int i = 1; i <= 5000; i++) ASSERT_EQ(in.Intern("n" + std::to_string(i)), strs::StringID(i));
  for (int i = 1; i <= 5000; i++) {
    const std::string s = "n" + std::to_string(i);
    ASSERT_EQ(in.String(strs::StringID(i)), s);
    ASSERT_EQ(in.Lookup(s), std::optional<strs::StringID>(i));
  }
  // Strings with embedded zero bytes are distinct strings.
  const std::string withNul("a\0b", 3);
  const auto id = in.Intern(withNul);
  EXPECT_NE(id, in.Intern("a"));
  EXPECT_EQ(in.String(id), withNul);

  // Lengths whose prefix takes one, two and three bytes, across block ends, and strings
  // longer than a block, which get blocks of their own between ordinary ones.
  std::vector<std::pair<strs::StringID, std::string>> kept;
  for (size_t len : {size_t(127), size_t(128), size_t(300), size_t(16383), size_t(16384), size_t(70000),
                     size_t(5), size_t(200000), size_t(1), size_t(65535), size_t(65536), size_t(9)}) {
    std::string s(len, char('a' + len % 26));
    s.back() = 'z';
    kept.emplace_back(in.Intern(s), s);
  }
  for (const auto& [kid, s] : kept) {
    ASSERT_EQ(in.String(kid), s) << s.size();
    ASSERT_EQ(in.Lookup(s), std::optional<strs::StringID>(kid)) << s.size();
  }
  EXPECT_EQ(in.String(1), "n1");
  EXPECT_EQ(in.String(5000), "n5000");

  strs::Interner moved = std::move(in);
  EXPECT_EQ(moved.String(77), "n77");
  EXPECT_EQ(moved.Intern("n77"), 77u);
}

// Index entries keep bits of the text's hash above the identifier, fewer as identifiers
// pass 2^16 and 2^17: every string stays found, before and after the table grows.
TEST(Interner, IdentifiersPastTheFirstWidthsStayFound) {
  strs::Interner in;
  in.Reserve(70000);
  for (int i = 1; i <= 140000; i++) ASSERT_EQ(in.Intern("m" + std::to_string(i)), strs::StringID(i));
  for (int i = 1; i <= 140000; i += 7) {
    const std::string s = "m" + std::to_string(i);
    ASSERT_EQ(in.Lookup(s), std::optional<strs::StringID>(i)) << s;
    ASSERT_EQ(in.Intern(s), strs::StringID(i)) << s;
  }
  EXPECT_EQ(in.Lookup("m0"), std::nullopt);
  EXPECT_EQ(in.Lookup("m140001"), std::nullopt);
  EXPECT_EQ(in.Len(), 140001);
}

}  // namespace
