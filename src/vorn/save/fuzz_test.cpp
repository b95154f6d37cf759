// Truncated and mutated save documents decode or fail with an error; every document that
// decodes encodes to text that decodes to the same text again.
#include <gtest/gtest.h>

#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/save/doc.hpp"

namespace vorn::save {
namespace fuzz_cases {

TEST(SaveFuzz, MutatedSavesDecodeOrFailCleanly) {
  const std::string id(32, '1');
  const std::string base = "save version=1 {\n  destroyed=[node(\"" + id + "\")]\n"
                           "  meta { name=\"s\" scene=asset(\"" + id + "\") date=\"2024-01-02T03:04:05Z\" playtime=1.5 }\n"
                           "  node \"" + id + "\" { hp=3 }\n  spawned \"x\" { path=\"a/b\" }\n"
                           "  global { coins=1 }\n  section \"physics\" version=2 x=1 { g=[0, -9.8] }\n}\n";
  core::strs::testing::Rng rng{7};
  for (int i = 0; i < 4000; i++) {
    const std::string text = rng.below(4) == 0 ? base.substr(0, rng.below(base.size()))
                                               : core::strs::testing::Mutate(base, rng, "{}[]()\"=, \n#.-0123456789:TZ");
    auto d = Decode(text, "fuzz");
    if (!d) continue;
    const std::string once = Encode(*d);
    auto again = Decode(once, "again");
    ASSERT_TRUE(again) << again.error().Text() << "\n" << text;
    ASSERT_EQ(Encode(*again), once) << text;
  }
}

}  // namespace fuzz_cases
}  // namespace vorn::save
