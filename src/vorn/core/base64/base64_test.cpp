/*
 * Checks the codec both ways on inputs of every length modulo three, and that malformed text is
 * refused rather than repaired.
 */
#include "vorn/core/base64/base64.hpp"

#include <gtest/gtest.h>

namespace vorn::core::base64 {
namespace {

std::vector<uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, RoundTripsTheRFCVectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Encode(B(plain)), text);
    auto back = Decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, B(plain));
  }
}

TEST(Base64, RefusesAnythingButCanonicalPaddedText) {
  // The leftover bits matter in "Zh==": h is 33, whose low four bits fall under the padding and
  // are not zero, so only "Zg==" stands for "f".
  for (std::string_view bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zg==Zg==", "Z===", "=Zm9", "Zm-_", "Zh==", "Zm9=",
                               "Zm8=Zm9v"})
    EXPECT_FALSE(Decode(bad)) << bad;
}

}  // namespace
}  // namespace vorn::core::base64
