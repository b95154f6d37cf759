#include "vorn/app/brand/brand.hpp"

#include <gtest/gtest.h>

namespace vorn::app::brand {
namespace {

TEST(Brand, EmbeddedSizesAndWindowIcons) {
  for (int size : {16, 24, 32, 48, 64, 128, 180, 256, 512, 1024}) {
    auto p = PNG(size);
    ASSERT_TRUE(p) << size;
    EXPECT_TRUE(p->starts_with("\x89PNG\r\n\x1a\n")) << size;
  }
  EXPECT_FALSE(PNG(100));
  const auto icons = Window();
  const int want[] = {16, 24, 32, 48, 64, 128, 256};
  ASSERT_EQ(icons.size(), std::size(want));
  for (size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(icons[i].Width(), want[i]);
    EXPECT_EQ(icons[i].Height(), want[i]);
  }
  // The corners are transparent and the middle of the mark is opaque.
  EXPECT_EQ(icons[6].At(0, 0).A, 0);
  EXPECT_EQ(icons[6].At(128, 200).A, 255);
}

}  // namespace
}  // namespace vorn::app::brand
