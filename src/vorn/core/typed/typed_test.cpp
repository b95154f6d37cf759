/*
 * Checks that a value stored in Ptr or Shared comes back only under the exact type it was stored
 * with, and only as const if it was stored as const. The second test also follows ownership, using
 * a weak pointer to see when the last holder is gone.
 */
#include "vorn/core/typed/typed.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vorn::core::typed {
namespace {

struct Base {
  int B = 1;
};
struct Derived : Base {
  int D = 2;
};

TEST(Typed, PtrFindsOnlyTheStoredTypeAndKeepsConst) {
  Derived d;
  const Derived cd;
  Ptr p = &d;
  EXPECT_EQ(p.As<Derived>(), &d);
  EXPECT_EQ(p.As<const Derived>(), &d);
  // A base or an unrelated type is another form, even where a conversion exists.
  EXPECT_EQ(p.As<Base>(), nullptr);
  EXPECT_EQ(p.As<int>(), nullptr);

  Ptr c = &cd;
  EXPECT_EQ(c.As<Derived>(), nullptr);
  EXPECT_EQ(c.As<const Derived>(), &cd);

  Ptr none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.As<Derived>(), nullptr);
  // A typed null carries no tag, so it counts as empty just like the default value.
  Derived* null = nullptr;
  EXPECT_FALSE(Ptr(null));
  p = nullptr;
  EXPECT_EQ(p.As<Derived>(), nullptr);
}

TEST(Typed, SharedOwnsItsValueAndChecksItsType) {
  std::weak_ptr<const std::string> watch;
  {
    Shared kept;
    {
      auto s = std::make_shared<const std::string>("hero");
      watch = s;
      Shared v = s;
      ASSERT_TRUE(v);
      EXPECT_EQ(v.As<std::string>(), nullptr);  // stored as const
      EXPECT_EQ(v.As<int>(), nullptr);
      ASSERT_NE(v.As<const std::string>(), nullptr);
      EXPECT_EQ(*v.Get<const std::string>(), "hero");
      kept = v;
    }
    // A copy keeps the value after the first holder and the original pointer are gone.
    EXPECT_FALSE(watch.expired());
    auto again = kept.As<const std::string>();
    // Clearing the holder leaves again as the only owner, so the string lives until this block
    // closes.
    kept = nullptr;
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(*again, "hero");
  }
  EXPECT_TRUE(watch.expired());

  Shared made = Shared::Make(Derived{});
  ASSERT_NE(made.Get<const Derived>(), nullptr);
  EXPECT_EQ(made.Get<const Derived>()->D, 2);
  EXPECT_EQ(made.Get<const Base>(), nullptr);

  // Stored as non-const, the value can be read in both forms, and a write through the holder
  // reaches the caller's own int.
  auto mut = std::make_shared<int>(3);
  Shared m = mut;
  *m.Get<int>() = 4;
  EXPECT_EQ(*mut, 4);
  EXPECT_EQ(*m.Get<const int>(), 4);
  EXPECT_FALSE(Shared(std::shared_ptr<int>()));
}

}  // namespace
}  // namespace vorn::core::typed
