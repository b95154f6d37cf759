/*
 * Exercises both check macros in either build: arguments must run once when checks are on and not
 * at all when they are off, and each kind of validator answer must reach the abort message.
 */
#include "vorn/core/check/check.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <string>

namespace vorn::core::check {
namespace {

struct Msg {
  std::string Text() const { return "pool slot 3 is free and live"; }
};

TEST(Check, ArgumentsAreNotEvaluatedWhenOff) {
  int calls = 0;
  [[maybe_unused]] auto count = [&] { return ++calls > 0; };
  VORN_ASSERT(count());
  VORN_VALIDATE(count());
  EXPECT_EQ(calls, kEnabled ? 2 : 0);
}

TEST(CheckDeathTest, FailuresAbortWithTheirMessage) {
  if (!kEnabled) GTEST_SKIP() << "checks are compiled out in this build";
  EXPECT_DEATH(VORN_ASSERT(1 + 1 == 3, "arithmetic"), "invariant failed: 1 \\+ 1 == 3: arithmetic");
  EXPECT_DEATH(VORN_VALIDATE(false), "validation failed");
  // std::expected is neither bool nor text, so it takes the branch that calls error().Text(),
  // which Msg supplies.
  std::expected<void, Msg> bad = std::unexpected(Msg{});
  EXPECT_DEATH(VORN_VALIDATE(bad), "pool slot 3 is free and live");
  // A validator that describes what is broken, empty when nothing is.
  VORN_VALIDATE(std::string());
  EXPECT_DEATH(VORN_VALIDATE(std::string("child list cut at slot 4")), "child list cut at slot 4");
}

}  // namespace
}  // namespace vorn::core::check
